// Semantic search over the stored chunk vectors, the sidebar's hybrid search, and reciprocal rank fusion.

#include "Index/IndexLog.h"
#include "Index/LexicalSentenceModel.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/UnicodeText.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <future>
#include <mutex>

namespace vesk {

std::vector<SearchHit> SearchEngine::semantic(const std::vector<float>& vector, const std::optional<QString>& provider,
                                              int limit, double minimumScore) const
{
    if (vector.empty() || limit < 1)
        return {};
    return semanticHits(nearestCandidates(vector, provider, limit, minimumScore, {}));
}

std::vector<ChunkVectorMatrix::Candidate> SearchEngine::nearestCandidates(const std::vector<float>& vector,
                                                                          const std::optional<QString>& provider,
                                                                          int limit, double minimumScore,
                                                                          const std::function<void()>& caughtUp) const
{
    try {
        return m_index->nearestChunks(vector, provider, limit, minimumScore, caughtUp);
    } catch (const Error& error) {
        const Failure why = failure(error);
        qCCritical(searchLog, "Semantic scan failed: %s", qUtf8Printable(why.kind));
        qCDebug(searchLog, "Semantic scan failed: %s", qUtf8Printable(why.detail));
        return {};
    }
}

std::vector<SearchHit> SearchEngine::semanticHits(const std::vector<ChunkVectorMatrix::Candidate>& candidates,
                                                 bool shortSnippets) const
{
    std::vector<SearchHit> hits;
    // Text and title only for the final candidates, read together (a statement per candidate would take the
    // index once for each); a chunk or note row gone since the scan drops out.
    struct Found {
        QString text;
        QString title;
    };
    QHash<QPair<QString, qint64>, Found> found;
    constexpr std::size_t perStatement = 200; // two bound values each, far below SQLite's limit
    for (std::size_t first = 0; first < candidates.size(); first += perStatement) {
        const std::size_t end = std::min(candidates.size(), first + perStatement);
        // The candidates drive the join, so each chunk is found through the primary key.
        QString sql = QStringLiteral("WITH wanted(path, ordinal) AS (VALUES ");
        SQLValues values;
        for (std::size_t i = first; i < end; ++i) {
            sql += i == first ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
            values.push_back(SQLValue::text(candidates[i].notePath));
            values.push_back(SQLValue::integer(candidates[i].ordinal));
        }
        sql += QStringLiteral(")\nSELECT c.note_path, c.ordinal, ") + QLatin1String(NoteIndex::chunkTextSQL)
            + QStringLiteral(", n.title FROM wanted w\n"
                             "CROSS JOIN chunks c ON c.note_path = w.path AND c.ordinal = w.ordinal\n"
                             "JOIN note_text t ON t.note_path = c.note_path\n"
                             "JOIN notes n ON n.relative_path = c.note_path");
        try {
            // Kept prepared: a search of the same pool size reads with the same statement.
            m_index->readQuery(sql, values, {}, [&](const Row& row) {
                found.insert({row.text(0), row.integer(1)}, Found{row.text(2), row.text(3)});
            });
        } catch (const Error&) {
            continue;
        }
    }
    for (const ChunkVectorMatrix::Candidate& candidate : candidates) {
        const auto it = found.constFind({candidate.notePath, candidate.ordinal});
        if (it == found.constEnd() || it->text.isEmpty())
            continue;
        SearchHit hit;
        hit.notePath = candidate.notePath;
        hit.title = it->title;
        hit.snippet = shortSnippets ? unicode::graphemePrefix(it->text, 400).toString() : it->text;
        hit.score = candidate.score;
        hit.mode = SearchHit::Mode::semantic;
        hit.chunkOrdinal = candidate.ordinal;
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::vector<SearchHit> SearchEngine::hybrid(const QString& text, const std::optional<std::vector<float>>& embedding,
                                            const std::optional<QString>& provider, int limit, VectorModel model) const
{
    const SearchQuery parsed = SearchQuery::parse(text);
    const int pool = limit > 30 ? limit : 30;
    if (!embedding || embedding->empty())
        return keyword(parsed, pool);

    // The vector scan runs on its own thread beside the keyword query: it holds the index only while the
    // stored vectors catch up, and the keyword query starts once they have (so it does not keep the scan
    // waiting for the index), while the scan goes on over memory.
    std::promise<void> caughtUp;
    std::future<void> scanStarted = caughtUp.get_future();
    auto signalled = std::make_shared<std::once_flag>();
    const auto signal = [&caughtUp, signalled] { std::call_once(*signalled, [&] { caughtUp.set_value(); }); };
    std::future<std::vector<ChunkVectorMatrix::Candidate>> scan =
        std::async(std::launch::async, [this, &embedding, &provider, pool, &signal] {
            // Signalled however the scan ends (an error before catching up included): the keyword query
            // waits for it.
            struct SignalOnExit {
                const decltype(signal)& done;
                ~SignalOnExit() { done(); }
            } signalOnExit {signal};
            return nearestCandidates(*embedding, provider, pool, 0, signal);
        });
    scanStarted.wait();
    std::vector<SearchHit> keywordHits = keyword(parsed, pool);

    QHash<QString, SearchHit> bestChunkOf;
    QStringList semanticList;
    // The chunk texts are cut to their snippets only for the hits that are kept.
    for (SearchHit& hit : semanticHits(scan.get(), false)) {
        if (bestChunkOf.contains(hit.notePath))
            continue;
        semanticList.append(hit.notePath);
        bestChunkOf.insert(hit.notePath, std::move(hit));
    }
    QStringList keywordList;
    QHash<QString, const SearchHit*> keywordHitOf;
    for (const SearchHit& hit : keywordHits) {
        keywordList.append(hit.notePath);
        if (!keywordHitOf.contains(hit.notePath))
            keywordHitOf.insert(hit.notePath, &hit);
    }

    std::vector<FusedEntry> ranked = reciprocalRankFusion({keywordList, semanticList}, rrfK);
    // A note whose title is the query leads here too, as it leads the keyword hits.
    QSet<QString> exactPaths;
    for (const ExactTitle& title : exactTitles(parsed, pool))
        exactPaths.insert(title.path);
    if (!exactPaths.isEmpty())
        std::stable_partition(ranked.begin(), ranked.end(), [&](const FusedEntry& entry) { return exactPaths.contains(entry.id); });
    std::vector<FusedEntry> fused = stylesheetsLast(std::move(ranked), [](const FusedEntry& entry) { return entry.id; });
    if (model == VectorModel::lexical) {
        // A lexical model's neighbours only spell like the query: every note that holds the query's words
        // leads, a stylesheet among them included, and a note only the model found must come near enough,
        // through a word or letter group it shares with the query. Features of unrelated words share the
        // model's dimensions: a one- or two-character Chinese query, whose vector has a handful of features,
        // came within 0.43 of English pages that hold no Chinese at all.
        const QString words = parsed.highlightWords().join(u' ');
        std::erase_if(fused, [&](const FusedEntry& entry) {
            if (keywordHitOf.contains(entry.id))
                return false;
            const auto found = bestChunkOf.constFind(entry.id);
            return found == bestChunkOf.constEnd() || found->score < lexicalFloor
                || !LexicalSentenceModel::sharesWordPiece(words, found->snippet);
        });
        std::stable_partition(fused.begin(), fused.end(),
                              [&](const FusedEntry& entry) { return keywordHitOf.contains(entry.id); });
    }
    if (limit >= 0 && fused.size() > std::size_t(limit))
        fused.resize(std::size_t(limit));

    std::vector<SearchHit> hits;
    hits.reserve(fused.size());
    for (const FusedEntry& entry : fused) {
        const SearchHit* chosen = keywordHitOf.value(entry.id);
        SearchHit hit = chosen ? *chosen : bestChunkOf.value(entry.id);
        if (!chosen)
            hit.snippet = unicode::graphemePrefix(hit.snippet, 400).toString();
        hit.score = entry.score;
        hit.mode = SearchHit::Mode::hybrid;
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::vector<SearchEngine::FusedEntry> SearchEngine::reciprocalRankFusion(const std::vector<QStringList>& lists, double k)
{
    QHash<QString, double> scores;
    QHash<QString, qsizetype> firstSeen;
    qsizetype counter = 0;
    for (const QStringList& list : lists) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            scores[list[i]] += 1.0 / (k + double(i + 1));
            if (!firstSeen.contains(list[i]))
                firstSeen.insert(list[i], counter++);
        }
    }
    std::vector<FusedEntry> result;
    result.reserve(std::size_t(scores.size()));
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        result.push_back(FusedEntry{it.key(), it.value()});
    std::sort(result.begin(), result.end(), [&](const FusedEntry& a, const FusedEntry& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return firstSeen.value(a.id) < firstSeen.value(b.id);
    });
    return result;
}

} // namespace vesk
