/*
 * Turns typed search text into a SearchQuery and that into FTS5 match text. parse() cuts the text
 * with tokenise(), takes off a leading sign and sorts each token by its prefix into terms, filters
 * or line groups; terms and line words without a letter or digit are dropped. The two expression
 * builders then pass the words through matchItem(), which quotes them, so that a typed AND or
 * parenthesis cannot act as FTS5 syntax. The functions share no state beyond the query itself.
 */
#include "Index/SearchQuery.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

bool isSingle(QStringView cluster, char16_t c) { return cluster.size() == 1 && cluster[0] == c; }

// A control character (U+0000 to U+001F, U+007F to U+009F) is a cluster of its own (CR LF being the one
// cluster of two), so the first unit tells.
bool isControl(QStringView cluster) { return !cluster.isEmpty() && cluster[0].category() == QChar::Other_Control; }

} // namespace

QStringList SearchQuery::tokenise(QStringView text)
{
    // Walks user-perceived characters: a CR LF pair is one character and no line feed. Every other control
    // character (a NUL, a CR LF among them) separates words like a space: FTS5 would take a NUL for the end of
    // the query text, and none of them is anything a search could look for. Inside quotes or parentheses it
    // becomes a space of the token.
    QStringList tokens;
    // The token keeps its quotes and parentheses, because parse() and splitGroup() still read
    // them. Spaces end a token only while `depth` is 0 and `quoted` is false: `line:(a b) c` gives
    // `line:(a b)` and `c`.
    QString current;
    int depth = 0;
    bool quoted = false;
    unicode::forEachGrapheme(text, [&](TextRange range) {
        const QStringView cluster = text.mid(range.location, range.length);
        const bool control = isControl(cluster) && !isSingle(cluster, u'\t') && !isSingle(cluster, u'\n');
        if (quoted) {
            if (control)
                current += u' ';
            else
                current += cluster;
            if (isSingle(cluster, u'"'))
                quoted = false;
            // Within quotes, parentheses and spaces are plain text, so they must not reach the
            // branches below.
            return;
        }
        if (isSingle(cluster, u'"')) {
            current += cluster;
            quoted = true;
        } else if (isSingle(cluster, u'(')) {
            ++depth;
            current += cluster;
        } else if (isSingle(cluster, u')')) {
            // A stray ")" leaves the depth at 0. At -1 the next "(" would only bring it back to 0,
            // and the spaces of that group would split it.
            depth = std::max(0, depth - 1);
            current += cluster;
        } else if (isSingle(cluster, u' ') || isSingle(cluster, u'\t') || isSingle(cluster, u'\n') || control) {
            if (depth > 0)
                current += control ? QStringView(u" ") : cluster;
            else if (!current.isEmpty()) {
                tokens << current;
                current.clear();
            }
        } else {
            current += cluster;
        }
    });
    // Also takes a token whose quote or parenthesis was never closed; it runs to the end of the
    // text.
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

QString SearchQuery::unquote(QStringView text)
{
    QStringView trimmed = unicode::trimSpaces(text);
    // The size test keeps a lone quote from being taken for both the opening and the closing one.
    // One pair at most is removed, and the text is trimmed again inside it.
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
        trimmed = trimmed.mid(1, trimmed.size() - 2);
    return unicode::trimmedSpaces(trimmed);
}

QStringList SearchQuery::splitGroup(QStringView value)
{
    // Quotes around the whole value go first, so `"(a b)"` and `(a b)` both give `a` and `b`. A
    // value without parentheses is split in the same way.
    QString group = unquote(value);
    if (group.startsWith(u'(') && group.endsWith(u')') && group.size() >= 2)
        group = group.mid(1, group.size() - 2);
    QStringList pieces;
    QString piece;
    for (const QChar c : std::as_const(group)) {
        if (c == u' ' || c == u'\t') {
            if (!piece.isEmpty())
                pieces << unquote(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << unquote(piece);
    return pieces;
}

bool SearchQuery::isSearchable(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        if (unicode::isAlphanumeric(unicode::scalarAt(text, i, &units)))
            return true;
        // Steps by whole scalars, as a letter outside the BMP takes two units; the lower bound of
        // 1 guarantees that the loop ends.
        i += std::max<qsizetype>(units, 1);
    }
    return false;
}

SearchQuery SearchQuery::parse(const QString& text)
{
    SearchQuery query;
    query.raw = text;
    for (QString token : tokenise(text)) {
        bool negated = false;
        // With the dash gone, `-"a b"` starts with its quote and becomes a negated phrase. A lone
        // "-" stays as it is and is dropped below, having no letter or digit.
        if (token.startsWith(u'-') && token.size() >= 2) {
            token.remove(0, 1);
            negated = true;
        }
        // The first colon decides, so `path:a:b` filters on `a:b`. In `"tag:x"` the prefix would
        // be `"tag`, which is none of the four, so the token stays a phrase; `foo:bar` likewise
        // stays one term.
        const qsizetype colon = token.indexOf(u':');
        const QString prefix = colon < 0 ? QString() : token.left(colon).toLower();
        if (colon >= 0 && (prefix == u"tag" || prefix == u"path" || prefix == u"file" || prefix == u"line")) {
            const QStringView value = QStringView(token).mid(colon + 1);
            if (prefix == u"line") {
                QStringList words;
                for (const QString& word : splitGroup(value))
                    if (isSearchable(word))
                        words << word;
                // An empty group is never stored, which lets isEmpty() and hasTextTerms() test
                // just whether there are groups.
                if (!words.isEmpty())
                    query.lineGroups.push_back(words);
                continue;
            }
            QString filter = unquote(value);
            if (prefix == u"tag")
                while (filter.startsWith(u'#'))
                    filter.remove(0, 1);
            if (filter.isEmpty())
                continue;
            (prefix == u"tag" ? query.tags : prefix == u"path" ? query.paths : query.files) << filter;
            continue;
        }
        // Must be read before unquote() takes the quote away.
        const bool phrase = token.startsWith(u'"');
        const QString termText = unquote(token);
        if (isSearchable(termText))
            query.terms.push_back(Term{termText, phrase, negated});
    }
    return query;
}

std::vector<SearchQuery::Term> SearchQuery::positiveTerms() const
{
    std::vector<Term> result;
    for (const Term& term : terms)
        if (!term.isNegated)
            result.push_back(term);
    return result;
}

std::vector<SearchQuery::Term> SearchQuery::negatedTerms() const
{
    std::vector<Term> result;
    for (const Term& term : terms)
        if (term.isNegated)
            result.push_back(term);
    return result;
}

QStringList SearchQuery::highlightWords() const
{
    // Negated terms are left out, since they say what a hit should not contain.
    QStringList words;
    for (const Term& term : positiveTerms())
        words << term.text;
    for (const QStringList& group : lineGroups)
        words += group;
    return words;
}

bool SearchQuery::isEmpty() const
{
    // `raw` is not looked at: a text of punctuation alone still parses to an empty query.
    return terms.empty() && tags.isEmpty() && paths.isEmpty() && files.isEmpty() && lineGroups.empty();
}

bool SearchQuery::hasTextTerms() const { return !positiveTerms().empty() || !lineGroups.empty(); }

QString SearchQuery::matchItem(QStringView text, bool prefix)
{
    // A doubled quote is how FTS5 writes a quote inside a string: `a"b` becomes `"a""b"`.
    QString inner = text.toString().replace(u'"', QStringLiteral("\"\""));
    // FTS5 reads its query text only up to a NUL; a control character separates words as a space does.
    for (QChar& c : inner)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    QString item = u'"' + inner + u'"';
    // The star must follow the closing quote; inside the quotes it would be text and no prefix
    // mark.
    if (prefix)
        item += u'*';
    return item;
}

namespace {

QStringList positiveItems(const SearchQuery& query)
{
    QStringList items;
    // A plain term matches as a prefix, so `plan` also finds "planet"; a phrase gets no star.
    for (const SearchQuery::Term& term : query.positiveTerms())
        items << SearchQuery::matchItem(term.text, !term.isPhrase);
    for (const QStringList& group : query.lineGroups)
        for (const QString& word : group)
            items << SearchQuery::matchItem(word, true);
    return items;
}

QStringList negatedItems(const SearchQuery& query)
{
    QStringList items;
    // No star here, so `-art` is not widened to words that merely begin with "art".
    for (const SearchQuery::Term& term : query.negatedTerms())
        items << SearchQuery::matchItem(term.text, false);
    return items;
}

} // namespace

std::optional<QString> SearchQuery::ftsExpression() const
{
    const QStringList items = positiveItems(*this);
    // FTS5's NOT needs a left side, so a query of negated terms alone has no expression.
    if (items.isEmpty())
        return std::nullopt;
    // `plan draft -old` gives `"plan"* AND "draft"* NOT ("old")`. NOT binds tighter than AND, but
    // excluding from one operand of an AND excludes from the whole, so the positive part needs no
    // parentheses.
    QString expression = items.join(QStringLiteral(" AND "));
    const QStringList negated = negatedItems(*this);
    if (!negated.isEmpty())
        expression += QStringLiteral(" NOT (") + negated.join(QStringLiteral(" OR ")) + u')';
    return expression;
}

std::optional<QString> SearchQuery::ftsAnyExpression() const
{
    const QStringList items = positiveItems(*this);
    if (items.isEmpty())
        return std::nullopt;
    const QString joined = items.join(QStringLiteral(" OR "));
    const QStringList negated = negatedItems(*this);
    if (negated.isEmpty())
        return joined;
    // Here the parentheses matter: without them NOT would apply to the last OR item alone, and a
    // note holding a negated word could still match through another item.
    return u'(' + joined + QStringLiteral(") NOT (") + negated.join(QStringLiteral(" OR ")) + u')';
}

} // namespace vesk
