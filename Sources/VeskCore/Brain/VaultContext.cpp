/*
 * Fills a model's context from a vault within a token budget and words what was included. Packing
 * first sums the indexed sizes. If they fit, the notes are read whole from disk and topped up with
 * pages and stylesheets from the index's stored text; otherwise search results are taken in order
 * until one no longer fits. The coverage recorded on the way drives both the summary line and the
 * prompt text, so it decides what the model is told about completeness.
 */
#include "Brain/VaultContext.h"

#include "Brain/ParallelNoteReads.h"
#include "Index/NoteIndex.h"
#include "Index/SQLValue.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QSet>

#include <climits>
#include <cmath>
#include <exception>

namespace vesk {

namespace {

// "3 pages", "1 stylesheet": the items whose count is above 0.
QStringList contextPhrases(const std::vector<std::pair<qint64, QString>>& items)
{
    QStringList phrases;
    for (const auto& [count, word] : items) {
        if (count > 0)
            phrases.append(QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s")));
    }
    return phrases;
}

// "a", "a and b", "a, b and c".
QString contextPhraseList(const QStringList& phrases)
{
    if (phrases.isEmpty())
        return {};
    if (phrases.size() == 1)
        return phrases.first();
    return phrases.mid(0, phrases.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + phrases.last();
}

// The middle of the summary: the notes phrase, then the included documents; the notes phrase is left out
// when there are documents and no notes at all.
QString contextMiddle(const QString& notesPhrase, qint64 noteCount, const QStringList& documents)
{
    if (documents.isEmpty())
        return notesPhrase;
    // With 12 notes, 3 pages and 1 stylesheet this reads "12 notes, 3 pages and 1 stylesheet";
    // with no notes it starts at the pages.
    QStringList all;
    if (noteCount != 0)
        all.append(notesPhrase);
    all.append(documents);
    return contextPhraseList(all);
}

// Runs one index read, keeping the rows read before a failure (a closed index fails at once).
void queryKeepingRows(const NoteIndex& index, const QString& sql, const SQLValues& values,
                      const std::function<void(const Row&)>& row)
{
    // Callers get no sign of a failure, only fewer rows or none, so whatever the row callback
    // fills must hold a usable value beforehand.
    try {
        index.query(sql, values, row);
    } catch (const std::exception&) {
    }
}

} // namespace

QString vaultcontext::Coverage::promptDescription() const
{
    if (const auto* whole = std::get_if<Whole>(&value)) {
        return QStringLiteral("You have been given the COMPLETE contents of the user's vault: every one of their ")
            + QString::number(whole->notes)
            + QStringLiteral(" notes, in full. This is the whole corpus, not a sample and not a set of search results. "
                             "You can therefore answer questions about the vault as a whole \u2014 count things, "
                             "summarise across notes, find duplicates and gaps, propose a reorganisation \u2014 and "
                             "you should do so directly rather than asking which notes to look at. If something "
                             "genuinely is not in these notes, say so; that is a real absence, not a limit of your "
                             "view.");
    }
    if (const auto* partial = std::get_if<Partial>(&value)) {
        const QString included = QString::number(partial->includedNotes);
        return QStringLiteral("You have been given ") + included + QStringLiteral(" of the user's ")
            + QString::number(partial->totalNotes)
            + QStringLiteral(" notes \u2014 the ones most relevant to this question, because the full vault does not "
                             "fit in your context. Answer directly from them, without commenting on how many notes "
                             "you can see. Only when the question is about the vault as a whole \u2014 counting "
                             "everything, reorganising all of it \u2014 say you are working from ")
            + included + QStringLiteral(" notes so the user knows the answer is partial.");
    }
    // Neither whole nor partial, so the text makes no claim about how much of the vault was given.
    return QStringLiteral("You have been given a set of the user's notes. Answer from them, and say so when they do "
                          "not contain the answer.");
}

QString VaultContext::summary() const
{
    const QStringList included =
        contextPhrases({{pageCount, QStringLiteral("page")}, {stylesheetCount, QStringLiteral("stylesheet")}});
    const QStringList leftOut =
        contextPhrases({{pagesLeftOut, QStringLiteral("page")}, {stylesheetsLeftOut, QStringLiteral("stylesheet")}});
    if (const auto* empty = std::get_if<Empty>(&coverage.value))
        return empty->reason;
    if (const auto* partial = std::get_if<Partial>(&coverage.value)) {
        const QString notes = QString::number(partial->includedNotes) + QStringLiteral(" of ")
            + QString::number(partial->totalNotes) + QStringLiteral(" notes");
        return QStringLiteral("Reading ") + contextMiddle(notes, partial->totalNotes, included)
            + QStringLiteral(" \u2014 the vault is too large to send at once");
    }
    // The returns above have dealt with the empty and partial cases; `std::get` would throw on any
    // alternative but Whole.
    const qint64 n = std::get<Whole>(coverage.value).notes;
    const QString notes = QString::number(n) + QStringLiteral(" note") + (n == 1 ? QString() : QStringLiteral("s"));
    // The division drops the remainder: 12,900 tokens show as "~12k" and anything below 1000 as
    // "~0k".
    QString line = QStringLiteral("Reading all ") + contextMiddle(notes, n, included) + QStringLiteral(" (~")
        + QString::number(estimatedTokens / 1000) + QStringLiteral("k tokens)");
    if (!leftOut.isEmpty())
        line += QStringLiteral(" (") + contextPhraseList(leftOut) + QStringLiteral(" left out)");
    return line;
}

namespace VaultContextPacker {

// Input tokens that may be spent: the window less room for the answer and a fixed overhead, scaled
// down to 85% because token counts are estimates. A window of 200,000 with 32,000 output reserves
// 25,000 and 12,500, leaving 162,500, which becomes 138,125.
qint64 budget(qint64 window, qint64 maxOutput)
{
    qint64 reserve = 0;
    qint64 overhead = 0;
    // The two branches meet at 8192, where an eighth is 1024 and a sixteenth is 512, so the budget
    // does not jump there.
    if (window >= 8192) {
        reserve = std::min(window / 8, maxOutput);
        overhead = window / 16;
    } else {
        reserve = std::min<qint64>(maxOutput, 1024);
        overhead = 512;
    }
    const double scaled = double(window - reserve - overhead) * 0.85;
    // The floor also catches small windows whose remainder is tiny or negative: 2048 with 1024
    // output leaves 512, scaled to 435, and still yields 2000.
    return std::max<qint64>(2000, qint64(std::trunc(scaled)));
}

// Counts three ASCII characters as one token and each other scalar as a whole one. "Café au lait"
// has 11 ASCII characters and one other, giving 3 + 1 = 4.
qint64 estimatedTokens(QStringView text)
{
    qint64 ascii = 0;
    qint64 others = 0;
    const char16_t* unit = text.utf16();
    const char16_t* const end = unit + text.size();
    while (unit < end) {
        const char16_t value = *unit++;
        if (value < 128) {
            ++ascii;
            continue;
        }
        ++others;
        if (QChar::isHighSurrogate(value) && unit < end && QChar::isLowSurrogate(*unit))
            ++unit; // one scalar in two code units
    }
    return ascii / 3 + others;
}

qint64 estimatedTokensForCharacters(qint64 count) { return count / 3; }

WholeVaultRead readWholeVault(const Vault& vault, const NoteIndex& index)
{
    // The list is one query; the files are read after it, with the index free for everyone else.
    struct Listed {
        QString path;
        QString title;
    };
    // The path breaks ties between equal modification times, which keeps the order stable.
    // Positions in this list also index `outcomes` below.
    std::vector<Listed> listed;
    queryKeepingRows(index,
                     QStringLiteral("SELECT relative_path, title FROM notes WHERE ")
                         + Vault::sqlIsNote(u"relative_path")
                         + QStringLiteral(" ORDER BY modified DESC, relative_path"),
                     {}, [&](const Row& row) { listed.push_back({row.text(0), row.text(1)}); });

    // Each note's outcome, worked out on the reading thread: no body when it cannot be delivered, an empty
    // body when it holds nothing to send.
    struct Outcome {
        std::optional<QString> body;
        qint64 tokens = 0;
    };
    const auto outcomes = readInParallel(qsizetype(listed.size()), [&](qsizetype i) -> Outcome {
        std::optional<QString> text;
        // A failed read has to end here: an exception escaping a worker thread would terminate the
        // process.
        try {
            text = AtomicWrite::read(vault.url(listed[std::size_t(i)].path));
        } catch (const std::exception&) {
            return {};
        }
        // A missing or zero-length file leaves without a body and is reported as undelivered; a
        // body that is only blank after trimming is passed over silently.
        if (!text || text->isEmpty())
            return {};
        QString body = unicode::trimmedWhitespaceAndNewlines(FrontmatterDoc(*text).body);
        const qint64 tokens = estimatedTokens(body);
        return {std::move(body), tokens};
    });

    WholeVaultRead result;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        if (!outcome.body) {
            result.undelivered.append(listed[i].path);
            continue;
        }
        if (outcome.body->isEmpty())
            continue;
        result.tokens += outcome.tokens;
        // The ordinal is the position in the list, so skipped notes leave gaps: if the second of
        // three is blank, the others get 0 and 2.
        result.chunks.push_back({listed[i].path, listed[i].title, int(i), *outcome.body, 1.0});
    }
    return result;
}

// Adds whole pages, then stylesheets, newest first, to a context whose token total already covers
// its notes. A document that does not fit is counted as left out and the loop goes on, so a
// smaller, older one may still get in.
void appendDocuments(VaultContext& context, const NoteIndex& index, qint64 budgetTokens)
{
    // Continues after the last note's ordinal, not the number of chunks, because the note ordinals
    // may have gaps.
    int nextOrdinal = context.chunks.empty() ? 0 : context.chunks.back().ordinal + 1;
    struct Kind {
        QString predicate;
        qint64* count;
        qint64* leftOut;
    };
    // The counters are pointers into `context`, so one loop serves both kinds and updates the
    // caller's totals directly.
    const Kind kinds[] = {
        {Vault::sqlIsPage(u"n.relative_path"), &context.pageCount, &context.pagesLeftOut},
        {Vault::sqlIsStylesheet(u"n.relative_path"), &context.stylesheetCount, &context.stylesheetsLeftOut},
    };
    for (const Kind& kind : kinds) {
        struct Candidate {
            QString path;
            QString title;
            qint64 length = 0;
        };
        std::vector<Candidate> candidates;
        queryKeepingRows(index,
                         QStringLiteral("SELECT n.relative_path, n.title, length(t.body) FROM notes n\n"
                                        "JOIN note_text t ON t.note_path = n.relative_path\nWHERE ")
                             + kind.predicate
                             + QStringLiteral(" AND EXISTS (SELECT 1 FROM chunks c WHERE c.note_path = "
                                              "n.relative_path)\nORDER BY n.modified DESC, n.relative_path"),
                         {}, [&](const Row& row) { candidates.push_back({row.text(0), row.text(1), row.integer(2)}); });
        for (const Candidate& candidate : candidates) {
            // The stored length screens out what cannot fit before the text is loaded.
            const qint64 screened = std::max<qint64>(candidate.length - 2000, 0) / 3;
            // The 2000 characters of slack allow for white space that trimming will remove. A
            // stored length of 32,000 screens as 10,000 tokens; a document that passes is measured
            // exactly below.
            if (context.estimatedTokens + screened > budgetTokens) {
                ++*kind.leftOut;
                continue;
            }
            QString body;
            queryKeepingRows(index, QStringLiteral("SELECT body FROM note_text WHERE note_path = ?"),
                             {SQLValue::text(candidate.path)}, [&](const Row& row) { body = row.text(0); });
            const QString text = unicode::trimmedWhitespaceAndNewlines(body);
            // A blank text, or one whose query failed, counts neither as included nor as left out.
            if (text.isEmpty())
                continue;
            const qint64 tokens = estimatedTokens(text);
            if (context.estimatedTokens + tokens > budgetTokens) {
                ++*kind.leftOut;
                continue;
            }
            context.chunks.push_back({candidate.path, candidate.title, nextOrdinal++, text, 1.0});
            context.estimatedTokens += tokens;
            ++*kind.count;
        }
    }
}

VaultContext pack(const Vault& vault, const NoteIndex& index, const SearchEngine& search, const QString& query,
                  const std::optional<std::vector<float>>& embedding, qint64 budgetTokens)
{
    // One aggregate over the stored sizes decides between the whole vault and retrieval.
    qint64 noteCount = 0;
    qint64 totalBytes = 0;
    queryKeepingRows(index,
                     QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM notes WHERE ")
                         + Vault::sqlIsNote(u"relative_path"),
                     {}, [&](const Row& row) {
                         noteCount = row.integer(0);
                         totalBytes = row.integer(1);
                     });
    if (noteCount < 1 && index.documentCount() < 1)
        return {{}, VaultContext::Coverage::empty(QStringLiteral("This vault has no notes yet.")), 0, {}};

    // Compares recorded sizes at three bytes to a token, without opening a file: a budget of
    // 100,000 admits up to 300,002 bytes.
    if (totalBytes / 3 <= budgetTokens) {
        WholeVaultRead read = readWholeVault(vault, index);
        // Taken before the chunks are moved into the context. Only notes with text to send are
        // counted, so this can be lower than `noteCount`.
        const qint64 notes = qint64(read.chunks.size());
        VaultContext context{std::move(read.chunks), VaultContext::Coverage::whole(notes), read.tokens,
                             std::move(read.undelivered)};
        appendDocuments(context, index, budgetTokens);
        // A vault without notes whose documents were all too large or blank has nothing to show
        // here. It falls through to retrieval, which can still send parts of them.
        if (noteCount != 0 || !context.chunks.empty())
            return context;
    }

    // Both branches give 400 at a budget of 40,000; above that the limit grows by one chunk per
    // 100 tokens, so 138,125 allows 1381. The cap keeps the conversion to `int` in range.
    const int limit = budgetTokens < 40000 ? 400 : int(std::min<qint64>(budgetTokens / 100, INT_MAX));
    const std::vector<RetrievedChunk> retrieved = search.retrieve(query, embedding, limit).get();
    VaultContext context;
    // Sets, because one file can supply several chunks: five chunks from two notes count as two
    // notes.
    QSet<QString> notes;
    QSet<QString> pages;
    QSet<QString> stylesheets;
    for (const RetrievedChunk& chunk : retrieved) {
        const qint64 tokens = estimatedTokens(chunk.text);
        // Stops at the first chunk that does not fit instead of trying later ones, so what is sent
        // is an unbroken run from the start of the results.
        if (context.estimatedTokens + tokens > budgetTokens)
            break;
        context.estimatedTokens += tokens;
        context.chunks.push_back(chunk);
        // A path with no indexed kind also ends up among the notes, through the last branch.
        const std::optional<Vault::IndexedKind> kind = Vault::indexedKind(chunk.notePath);
        if (kind == Vault::IndexedKind::page)
            pages.insert(chunk.notePath);
        else if (kind == Vault::IndexedKind::stylesheet)
            stylesheets.insert(chunk.notePath);
        else
            notes.insert(chunk.notePath);
    }
    for (const NoteIndex::PendingRow& pending : index.pendingNotes())
        context.undelivered.append(pending.path);
    // Reached when the search returned nothing, but also when its first chunk alone exceeds the
    // budget. The undelivered paths are still passed on.
    if (context.chunks.empty()) {
        return {{},
                VaultContext::Coverage::empty(QStringLiteral(
                    "Nothing in the vault matched closely enough to send, and it is too large to include whole.")),
                0, std::move(context.undelivered)};
    }
    // The total is the index's note count from the first query; pages and stylesheets are counted
    // separately.
    context.coverage = VaultContext::Coverage::partial(notes.size(), noteCount);
    context.pageCount = pages.size();
    context.stylesheetCount = stylesheets.size();
    return context;
}

} // namespace VaultContextPacker
} // namespace vesk
