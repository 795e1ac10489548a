#pragma once

// The search service of an open vault. Keyword search turns a parsed query into ranked note-level hits in
// one of three ways: the FTS5 table ranked by bm25 with marked snippets, a LIKE scan ranked in memory when
// the index has no full-text table, or a listing by filters alone. Searches never fail: failures are logged
// and give no hits. The engine holds no mutable state; any thread may search at once. Its statements read on
// the index's read-only connections (NoteIndex::readQuery), so a search does not wait for the index's
// writes; the semantic scan's matrix and the passages' chunks are read on the index's own connection.

#include "Index/KeywordBackend.h"
#include "Index/NoteIndex.h"
#include "Index/RetrievedChunk.h"
#include "Index/SearchHit.h"
#include "Index/SearchQuery.h"
#include "Index/SQLValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

class NoteIndex;

class SearchEngine final {
public:
    static constexpr double rrfK = 60.0;

    // Document frequencies of a query's positive terms.
    struct Rarity {
        struct Frequency {
            SearchQuery::Term term;
            qint64 df = 0;
            friend bool operator==(const Frequency&, const Frequency&) = default;
        };
        std::vector<Frequency> frequencies;
        qint64 totalNotes = 0;
        // Lower-cased term text → ln(max(total, 1) / max(df, 1) + 1).
        QHash<QString, double> weights() const;
    };

    explicit SearchEngine(std::shared_ptr<NoteIndex> index);

    NoteIndex& index() const { return *m_index; }
    const std::shared_ptr<NoteIndex>& sharedIndex() const { return m_index; }
    KeywordBackend backend() const;

    // At most `limit` hits, best first.
    std::vector<SearchHit> keyword(const SearchQuery& query, int limit) const;
    std::vector<SearchHit> keyword(const QString& text, int limit) const { return keyword(SearchQuery::parse(text), limit); }
    // Any positive term suffices; nothing with the LIKE backend.
    std::vector<SearchHit> keywordAny(const SearchQuery& query, int limit) const;

    Rarity rarity(const SearchQuery& query) const;
    SearchQuery informativeTerms(const SearchQuery& query, const Rarity& rarity) const;
    SearchQuery rarestTerms(const SearchQuery& query, const Rarity& rarity) const;
    static bool isContraction(const SearchQuery::Term& term);

    // Stable reordering that moves stylesheets behind everything else.
    template <typename T, typename Path>
    static std::vector<T> stylesheetsLast(std::vector<T> items, Path&& path);
    static bool isStylesheetPath(const QString& path);
    // The snippet without its U+0001/U+0002 marks, and what the marks enclosed (UTF-16 offsets).
    static std::pair<QString, std::vector<HighlightRange>> parseMarkedSnippet(QString marked);

    // LIKE backend helpers.
    static std::pair<QString, std::vector<HighlightRange>> makeSnippet(const QString& body, const QStringList& words, int window);
    static double likeScore(const QString& title, const QString& body, const QStringList& words);
    // Backslash, "%" and "_" escaped for LIKE ... ESCAPE '\'.
    static QString likeEscaped(QString text);

    // ---- Semantic and hybrid search, passages for the assistant ----
    // Chunk-level hits of the stored vectors nearest to `vector` (cosine strictly above `minimumScore`), at
    // most `limit`, best first; the snippet is the chunk's first 400 characters. Never throws: a failed
    // scan is logged and gives no hits.
    std::vector<SearchHit> semantic(const std::vector<float>& vector, const std::optional<QString>& provider,
                                    int limit, double minimumScore) const;
    // Where the query vector of a hybrid search comes from, which decides how the two lists meet.
    enum class VectorModel {
        // A model of meaning (a provider's embeddings): the two lists are fused by reciprocal rank.
        semantic,
        // The on-device model, which is lexical: it finds what shares words or word pieces with the query,
        // so it cannot tell a paraphrase from a note that merely spells alike. Every keyword hit (the note
        // holds the query's words) comes first, then the notes only it found whose best chunk reaches
        // `lexicalFloor`.
        lexical,
    };
    // The cosine below which a note only the on-device model found is left out of the sidebar's search.
    // Measured with that model over a vault of 58 paraphrase queries, their notes and 214 saved pages: every
    // paraphrased note that entered the scan's best 30 scored 0.20 or more; chunks sharing no word with the
    // query (found through letter groups alone) scored 0.13 at the median and below 0.20 for nine in ten
    // short queries ("findme" reached 0.16, a page of cross-reference lists up to 0.37).
    static constexpr double lexicalFloor = 0.20;
    // The sidebar's search: keyword hits, joined by the semantic scan when a query vector is given (one hit
    // per note, at most `limit`) as `model` says; without a vector the keyword hits as they are.
    std::vector<SearchHit> hybrid(const QString& query, const std::optional<std::vector<float>>& embedding,
                                  const std::optional<QString>& provider, int limit,
                                  VectorModel model = VectorModel::semantic) const;
    struct FusedEntry {
        QString id;
        double score = 0;
        friend bool operator==(const FusedEntry&, const FusedEntry&) = default;
    };
    static std::vector<FusedEntry> reciprocalRankFusion(const std::vector<QStringList>& lists, double k);

    // Passages of notes for a question, best first, at most `limit`; runs on the shared serial search
    // queue and hands the result back through the future. Never fails.
    std::future<std::vector<RetrievedChunk>> retrieve(const QString& query,
                                                      const std::optional<std::vector<float>>& embedding,
                                                      int limit) const;
    std::vector<RetrievedChunk> retrieveSync(const QString& query, const std::optional<std::vector<float>>& embedding,
                                             int limit) const;
    // The best `take` chunks of one note for the words, weighted by rarity.
    std::vector<IndexedChunk> bestChunks(const QString& path, const QString& title, const QStringList& words,
                                         const QHash<QString, double>& weights, int take, bool padUnmatched) const;
    // Whole-word occurrences (a plural "s" or "es" accepted), case and accents ignored.
    static int occurrences(const QString& word, const QString& text);
    // Whether a chunk shows only pictures (image lines, with empty lines, rules and an "Attachments" heading).
    static bool isPictureOnly(const QString& text);

    // What a failed search logs: SQLite's own words for a query it refused, and the index named as the cause
    // only when it is one (closed, or its file damaged, which it then rebuilds). Never the index's sentence
    // for the user, which sends them to delete a file that may be sound. `kind` is the short public part.
    struct Failure {
        QString kind;
        QString detail;
    };
    static Failure failure(const Error& error);

    struct FilterClause {
        QString sql;
        SQLValues values;
    };
    static FilterClause filterClause(const SearchQuery& query, const QString& alias);

private:
    std::vector<ChunkVectorMatrix::Candidate> nearestCandidates(const std::vector<float>& vector,
                                                                const std::optional<QString>& provider, int limit,
                                                                double minimumScore,
                                                                const std::function<void()>& caughtUp) const;
    // With `shortSnippets` false, each snippet is the chunk's whole text.
    std::vector<SearchHit> semanticHits(const std::vector<ChunkVectorMatrix::Candidate>& candidates,
                                        bool shortSnippets = true) const;
    std::vector<SearchHit> candidates(const SearchQuery& query, int limit) const;
    // Exact titles first: the notes (at most `limit`) that match the query and whose title, as the full-text
    // index folds it, is the query's positive terms; by full-text row id. Empty without them or on failure.
    struct ExactTitle {
        QString path;
        qint64 rowid = 0;
    };
    std::vector<ExactTitle> exactTitles(const SearchQuery& query, int limit) const;
    std::vector<SearchHit> exactTitlesFirst(const SearchQuery& query, const QString& expression,
                                            std::vector<SearchHit> hits, int limit) const;
    std::vector<SearchHit> fullTextSearch(const SearchQuery& query, const QString& expression, int limit) const;
    // Gives each stylesheet hit whose snippet holds no match (its indexed text does not hold the words)
    // its title's marked snippet, when the title holds them.
    void titleSnippets(std::vector<SearchHit>& hits, const QString& expression) const;
    std::vector<SearchHit> metadataOnlySearch(const SearchQuery& query, int limit) const;
    std::vector<SearchHit> likeSearch(const SearchQuery& query, int limit) const;
    std::vector<SearchHit> applyLineFilter(std::vector<SearchHit> hits, const SearchQuery& query) const;

    std::shared_ptr<NoteIndex> m_index;
};

template <typename T, typename Path>
std::vector<T> SearchEngine::stylesheetsLast(std::vector<T> items, Path&& path)
{
    std::stable_partition(items.begin(), items.end(), [&](const T& item) { return !isStylesheetPath(path(item)); });
    return items;
}

} // namespace vesk
