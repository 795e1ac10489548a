// The LIKE keyword backend, for an index without a full-text table: every term must occur as a substring
// of the title or body, hits are scored in memory by whole-word occurrences in the body with a bonus for
// the title, and each gets a snippet cut around the first word found.

#include "Index/SearchEngine.h"

#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

// Lower case without diacritics: decomposed, non-spacing marks dropped, composed again, case folded.
QString folded(const QString& text)
{
    // Decomposing first splits an accented letter into its base and a mark, so "É" becomes "E"
    // plus U+0301, loses the mark and folds to "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            stripped += c;
    // The result can differ in length from the input, so offsets into it don't fit the original
    // text. Here it serves scoring alone; snippets and their ranges work on unfolded text.
    return unicode::caseFolded(stripped.normalized(QString::NormalizationForm_C));
}

} // namespace

// Needs at least one term or line word, because the text after WHERE begins with the joined
// conditions. Rows are scored and given snippets as they are read, then sorted.
std::vector<SearchHit> SearchEngine::likeSearch(const SearchQuery& query, int limit) const
{
    QStringList conditions;
    SQLValues values;
    // Escaping comes before the wildcards are added, so a typed "50%" is bound as "%50\%%" and
    // matches a literal percent sign.
    const auto pattern = [](const QString& text) { return SQLValue::text(u'%' + likeEscaped(text) + u'%'); };
    for (const SearchQuery::Term& term : query.positiveTerms()) {
        conditions << QStringLiteral("(t.title LIKE ? ESCAPE '\\' OR t.body LIKE ? ESCAPE '\\')");
        values.push_back(pattern(term.text));
        values.push_back(pattern(term.text));
    }
    for (const QStringList& group : query.lineGroups)
        for (const QString& word : group) {
            // This requires each word somewhere in the body, not that the words of a group share a
            // line.
            conditions << QStringLiteral("t.body LIKE ? ESCAPE '\\'");
            values.push_back(pattern(word));
        }
    for (const SearchQuery::Term& term : query.negatedTerms()) {
        conditions << QStringLiteral("(t.title NOT LIKE ? ESCAPE '\\' AND t.body NOT LIKE ? ESCAPE '\\')");
        values.push_back(pattern(term.text));
        values.push_back(pattern(term.text));
    }
    const FilterClause filter = filterClause(query, QStringLiteral("n"));
    // The limit cuts rows before any score exists, so ordering stylesheets last lets other notes
    // take the places first. The score sort below ranks just the rows that got through.
    const QString sql = QStringLiteral("SELECT n.relative_path, n.title, n.excerpt, t.body\n"
                                       "FROM notes n JOIN note_text t ON t.note_path = n.relative_path\nWHERE ")
        + conditions.join(QStringLiteral(" AND ")) + filter.sql + QStringLiteral("\nORDER BY ")
        + Vault::sqlIsStylesheet(u"n.relative_path") + QStringLiteral("\nLIMIT ?");
    // Values are bound by position: the conditions' patterns, then the filter's values, then the
    // limit, in the order of their placeholders.
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    values.push_back(SQLValue::integer(limit));

    const QStringList words = query.highlightWords();
    std::vector<SearchHit> hits;
    m_index->readQuery(sql, values, {}, [&](const Row& row) {
        SearchHit hit;
        hit.notePath = row.text(0);
        hit.title = row.text(1);
        const QString body = row.text(3);
        auto [snippet, ranges] = makeSnippet(body, words, 240);
        if (ranges.empty() && isStylesheetPath(hit.notePath)) {
            // A stylesheet found by its file name alone (its word past the indexed text): the file name is
            // the text that holds the match, as in the full-text search.
            auto [title, titleRanges] = makeSnippet(hit.title, words, 240);
            if (!titleRanges.empty()) {
                snippet = std::move(title);
                ranges = std::move(titleRanges);
            }
        }
        // Happens for an empty or blank body. The excerpt then goes out without ranges, since none
        // were computed against it.
        if (snippet.isEmpty()) {
            hit.snippet = row.text(2);
        } else {
            hit.snippet = std::move(snippet);
            hit.matchRanges = std::move(ranges);
        }
        // The score reads the whole body, not the snippet. A substring hit such as "art" in
        // "party" scores 0 but stays in the list.
        hit.score = likeScore(hit.title, body, words);
        hits.push_back(std::move(hit));
    });
    // Stability keeps the SQL order among equal scores, so stylesheets stay behind other notes
    // with the same score.
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
    return hits;
}

std::pair<QString, std::vector<HighlightRange>> SearchEngine::makeSnippet(const QString& body, const QStringList& words, int window)
{
    if (body.isEmpty())
        return {};
    const qsizetype length = body.size();
    qsizetype anchor = 0;
    // The order of the words decides: the first one found anywhere sets the anchor, even if a
    // later word occurs earlier in the body.
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        const qsizetype found = body.indexOf(word, 0, Qt::CaseInsensitive);
        if (found >= 0) {
            anchor = found;
            break;
        }
    }
    // A third of the window goes before the match. With window 240 and a match at 500, start is
    // 420; a space at 425 moves it to 426, and end becomes 666. The search for a space covers 40
    // characters, less than the 80 before the match, so start cannot pass the anchor.
    const qsizetype third = window / 3;
    qsizetype start = std::max<qsizetype>(anchor - third, 0);
    if (anchor - third > 0) {
        const qsizetype span = std::min<qsizetype>(40, length - start);
        const qsizetype space = body.indexOf(u' ', start);
        if (space >= 0 && space < start + span)
            start = space + 1;
    }
    qsizetype end = std::min<qsizetype>(start + window, length);
    if (end < length && end > start) {
        // Looks back at most 40 characters for a space to end on; without one the cut falls inside
        // a word.
        const qsizetype from = std::max<qsizetype>(end - 40, start);
        for (qsizetype q = end - 1; q >= from; --q)
            if (body.at(q) == u' ') {
                // A space at start itself would leave an empty snippet, so end then stays put.
                if (q > start)
                    end = q;
                break;
            }
    }
    if (start >= end)
        return {unicode::graphemePrefix(body, window).toString(), {}};

    QString snippet = body.mid(start, end - start);
    snippet.replace(u'\n', u' ');
    snippet = unicode::trimmedSpaces(snippet);
    if (start > 0)
        snippet.prepend(QStringLiteral("\u2026"));
    if (end < length)
        snippet.append(QStringLiteral("\u2026"));

    // Ranges are searched in the finished snippet because trimming and the leading ellipsis shift
    // offsets. Ranges of different words may overlap, as with "note" and "notebook".
    std::vector<HighlightRange> ranges;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        qsizetype from = 0;
        while (from <= snippet.size()) {
            const qsizetype found = snippet.indexOf(word, from, Qt::CaseInsensitive);
            if (found < 0)
                break;
            ranges.push_back({found, found + word.size()});
            from = found + std::max<qsizetype>(word.size(), 1);
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const HighlightRange& a, const HighlightRange& b) { return a.start < b.start; });
    return {snippet, ranges};
}

// For the word "garden", the title "Garden plan" and the body "Garden beds, gardens, gardening"
// score 22: two whole-word matches, "gardening" not counted, plus 20 for the title.
double SearchEngine::likeScore(const QString& title, const QString& body, const QStringList& words)
{
    if (words.isEmpty())
        return 0;
    double score = 0;
    const QString foldedBody = folded(body);
    for (const QString& word : words) {
        const QString foldedWord = folded(word);
        if (!foldedWord.isEmpty()) {
            // The lookarounds reject a neighbouring letter or digit but accept an underscore, so
            // "note" counts in "my_note". The optional ending lets "box" match "boxes".
            const QRegularExpression expression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(foldedWord)
                                                    + QStringLiteral("(?:e?s)?(?![\\p{L}\\p{N}])"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);
            if (expression.isValid()) {
                auto matches = expression.globalMatch(foldedBody);
                while (matches.hasNext()) {
                    matches.next();
                    score += 1;
                }
            }
        }
        // The title bonus needs just a substring, is given once per word however often it occurs,
        // and compares without folding accents.
        if (title.contains(word, Qt::CaseInsensitive))
            score += 20.0;
    }
    return score;
}

} // namespace vesk
