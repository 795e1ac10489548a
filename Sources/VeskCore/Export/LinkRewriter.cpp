/*
 * Rewrites the links in a Markdown body by handing each one to callbacks and putting their answers
 * in its place. The body is cut at the code and raw HTML that the CommonMark tree reports; the
 * text between goes line by line to a left-to-right scanner. That scanner first splits the line
 * into characters and builds two lookup tables over them, one for "]]" closings and one for
 * bracket pairs, so an index from one line means nothing in another. Whatever a callback declines,
 * and whatever is not a complete link, goes out as it came in.
 */
#include "Export/LinkRewriter.h"

#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"

#include <QList>

#include <algorithm>

namespace vesk {

namespace {

// Spaces and tabs only, as the wikilink rules trim.
QString trimmedWikilinkPart(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

// Empty segments are skipped, so "a/b/" gives "b", while "" and "/" give an empty name.
QString lastPathComponentOfTarget(QStringView target)
{
    const QList<QStringView> parts = target.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last().toString();
}

// The range check lets callers probe one or two places past the end without testing lengths. Since
// the whole cluster must be one unit, a bracket carrying a combining mark does not count as a
// bracket.
bool isChar(const LinkRewriter::Chars& chars, qsizetype index, char16_t c)
{
    return index >= 0 && index < qsizetype(chars.size()) && chars[size_t(index)].size() == 1
        && chars[size_t(index)][0] == QChar(c);
}

} // namespace

WikilinkParts::WikilinkParts(QStringView inner)
{
    QStringView rest = inner;
    // The alias is cut off before any "#" is looked for, so a "#" inside it stays part of it:
    // "Note#Part|a#b" gives the target "Note", the heading "Part" and the alias "a#b".
    if (const std::optional<MarkdownScanner::WikilinkBar> bar = MarkdownScanner::wikilinkBar(rest)) {
        alias = trimmedWikilinkPart(rest.mid(bar->aliasStart));
        rest = rest.left(bar->linkEnd);
    }
    // "#^" has to be tested before "#", which would match it too and make a heading of "^id". At
    // most one of block id and heading is ever set, and the block id alone is kept untrimmed.
    if (const qsizetype pair = rest.indexOf(u"#^"); pair >= 0) {
        blockID = rest.mid(pair + 2).toString();
        rest = rest.left(pair);
    } else if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        heading = trimmedWikilinkPart(rest.mid(hash + 1));
        rest = rest.left(hash);
    }
    target = trimmedWikilinkPart(rest);
}

QString WikilinkParts::displayText() const
{
    if (alias && !alias->isEmpty())
        return *alias;
    const QString name = lastPathComponentOfTarget(target);
    if (heading && !heading->isEmpty())
        return name.isEmpty() ? *heading : name + QStringLiteral(" > ") + *heading;
    // The block id is shown only when there is no name to show: "#^x" gives "^x", but "Note#^x"
    // gives just "Note".
    if (blockID && name.isEmpty())
        return u'^' + *blockID;
    return name;
}

namespace LinkRewriter {

Chars charsOf(QStringView line)
{
    Chars chars;
    chars.reserve(size_t(line.size()));
    // Between two ASCII units there is a boundary (but inside CR LF): only other units ask the walker.
    unicode::GraphemeWalker walker(line);
    const qsizetype n = line.size();
    for (qsizetype position = 0; position < n;) {
        const char16_t c = line[position].unicode();
        qsizetype next;
        // A unit stands alone only when it and its successor are both ASCII. An "e" before a
        // combining accent therefore goes to the walker, as does every CR that is not last, which
        // keeps CR LF one character.
        if (c < 0x80 && (position + 1 == n || (line[position + 1].unicode() < 0x80 && c != u'\r')))
            next = position + 1;
        else
            next = walker.next(position);
        chars.push_back(line.sliced(position, next - position));
        position = next;
    }
    return chars;
}

QString joined(const Chars& chars, qsizetype from, qsizetype to)
{
    QString out;
    // Both ends are clamped, so a range reaching outside the line gives a shorter or empty string.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to && i < qsizetype(chars.size()); ++i)
        out.append(chars[size_t(i)]);
    return out;
}

std::optional<qsizetype> closingWikilink(const Chars& chars, qsizetype from, const std::vector<qsizetype>* closings)
{
    if (closings) {
        // `from` may equal the table's size, when "[[" are the last two characters of the line;
        // that means no closing, not a read past the end.
        if (from < 0 || from >= qsizetype(closings->size()) || (*closings)[size_t(from)] < 0)
            return std::nullopt;
        return (*closings)[size_t(from)];
    }
    // In "a [[b]] c]]" read from 0, the pair at 2 raises the depth, the "]]" at 5 lowers it again,
    // and the "]]" at 9 is the answer.
    qsizetype depth = 0;
    qsizetype i = std::max<qsizetype>(from, 0);
    const qsizetype n = qsizetype(chars.size());
    while (i + 1 < n) {
        if (isChar(chars, i, u'[') && isChar(chars, i + 1, u'[')) {
            ++depth;
            i += 2;
        } else if (isChar(chars, i, u']') && isChar(chars, i + 1, u']')) {
            if (depth == 0)
                return i;
            --depth;
            i += 2;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

std::vector<qsizetype> wikilinkClosings(const Chars& chars)
{
    // The scan from any index is a walk: a pair ("[[" or "]]") is stepped over whole, any other character
    // alone. Walks only move right, so answers are filled from the end: a walk from i stops at i on "]]";
    // goes on as the walk from i + 1 after a plain character; after "[[" it needs the "]]" that closes the
    // nested pair (the answer at i + 2) and then the one after that (the answer two past it).
    const qsizetype n = qsizetype(chars.size());
    // The two spare entries stay -1 and stand for positions past the end: both i + 2 and inner + 2
    // can reach n, as either index is at most n - 2. They are cut off before returning.
    std::vector<qsizetype> closings(size_t(n) + 2, -1);
    for (qsizetype i = n - 2; i >= 0; --i) {
        if (isChar(chars, i, u']') && isChar(chars, i + 1, u']')) {
            closings[size_t(i)] = i;
        } else if (isChar(chars, i, u'[') && isChar(chars, i + 1, u'[')) {
            const qsizetype inner = closings[size_t(i + 2)];
            // In "a[[b]]c]]" the entry for 1 first finds the nested closing at 4 through entry 3,
            // then takes entry 6, which is 7. An unclosed nested pair leaves nothing to close the
            // outer one, hence -1.
            closings[size_t(i)] = inner < 0 ? -1 : closings[size_t(inner + 2)];
        } else {
            closings[size_t(i)] = closings[size_t(i + 1)];
        }
    }
    closings.resize(size_t(n));
    return closings;
}

std::vector<qsizetype> bracketMatches(const Chars& chars)
{
    // An opener is closed by the first closer at which the count of openers and closers after it balances:
    // exactly the closer that pops it from a stack.
    std::vector<qsizetype> matches(chars.size(), -1);
    // The two kinds are matched independently: in "[(])" the "[" at 0 pairs with 2 and the "(" at
    // 1 with 3. A closer with an empty stack is ignored, and openers left on a stack keep -1.
    std::vector<qsizetype> brackets;
    std::vector<qsizetype> parentheses;
    for (qsizetype i = 0; i < qsizetype(chars.size()); ++i) {
        if (isChar(chars, i, u'[')) {
            brackets.push_back(i);
        } else if (isChar(chars, i, u']') && !brackets.empty()) {
            matches[size_t(brackets.back())] = i;
            brackets.pop_back();
        } else if (isChar(chars, i, u'(')) {
            parentheses.push_back(i);
        } else if (isChar(chars, i, u')') && !parentheses.empty()) {
            matches[size_t(parentheses.back())] = i;
            parentheses.pop_back();
        }
    }
    return matches;
}

std::optional<ParsedLink> markdownLink(const Chars& chars, qsizetype start, const std::vector<qsizetype>* matches)
{
    if (!isChar(chars, start, u'['))
        return std::nullopt;
    const qsizetype n = qsizetype(chars.size());
    // The table only turns away hopeless starts before the scans below run. A scan that does run
    // covers just the link's own characters, which rewriteLine then steps over, so the work per
    // line stays linear.
    if (matches) {
        const qsizetype close = (*matches)[size_t(start)];
        if (close < 0 || !isChar(chars, close + 1, u'(') || (*matches)[size_t(close + 1)] < 0)
            return std::nullopt;
    }
    qsizetype depth = 0;
    qsizetype close = -1;
    // Nested brackets belong to the text: "[a [b]](c)" closes at 6, not 5, and gives the text "a
    // [b]".
    for (qsizetype i = start + 1; i < n; ++i) {
        if (isChar(chars, i, u'[')) {
            ++depth;
        } else if (isChar(chars, i, u']')) {
            if (depth == 0) {
                close = i;
                break;
            }
            --depth;
        }
    }
    if (close < 0 || !isChar(chars, close + 1, u'('))
        return std::nullopt;
    depth = 0;
    qsizetype closeParen = -1;
    // Balanced parentheses stay in the destination, so "(a(b)c)" gives "a(b)c".
    for (qsizetype i = close + 2; i < n; ++i) {
        if (isChar(chars, i, u'(')) {
            ++depth;
        } else if (isChar(chars, i, u')')) {
            if (depth == 0) {
                closeParen = i;
                break;
            }
            --depth;
        }
    }
    if (closeParen < 0)
        return std::nullopt;

    ParsedLink link;
    link.text = joined(chars, start + 1, close);
    link.end = closeParen + 1;
    const qsizetype innerStart = close + 2;
    // Angle brackets let a destination hold spaces: "<my file.md>" gives "my file.md". They are
    // dropped here and rewriteLine does not put them back, so a new destination must be valid
    // without them. With no ">" the text is read as a bare destination, "<" included.
    if (isChar(chars, innerStart, u'<')) {
        for (qsizetype k = innerStart + 1; k < closeParen; ++k) {
            if (isChar(chars, k, u'>')) {
                link.url = joined(chars, innerStart + 1, k);
                link.title = joined(chars, k + 1, closeParen);
                return link;
            }
        }
    }
    const QString inner = joined(chars, innerStart, closeParen);
    const qsizetype space = inner.indexOf(u' ');
    // A space ends the destination only when a quote or "(" follows it; otherwise it is part of
    // the destination. The title keeps its leading space because rewriteLine appends it directly
    // to the new destination.
    if (space >= 0) {
        const QString rest = trimmedWikilinkPart(QStringView(inner).mid(space + 1));
        if (rest.startsWith(u'"') || rest.startsWith(u'\'') || rest.startsWith(u'(')) {
            link.url = inner.left(space);
            link.title = inner.mid(space);
            return link;
        }
    }
    link.url = inner;
    return link;
}

QString rewriteLine(QStringView line, const WikilinkFunction& wikilink, const ResourceFunction& resource)
{
    if (!line.contains(u'['))
        return line.toString();
    const Chars chars = charsOf(line);
    const std::vector<qsizetype> matches = bracketMatches(chars);
    const std::vector<qsizetype> closings = wikilinkClosings(chars);
    const qsizetype n = qsizetype(chars.size());
    QString out;
    out.reserve(line.size() + 16);
    bool inCode = false;
    qsizetype i = 0;
    while (i < n) {
        if (isChar(chars, i, u'`')) {
            out.append(chars[size_t(i)]);
            inCode = !inCode;
            ++i;
            continue;
        }
        if (inCode) {
            out.append(chars[size_t(i)]);
            ++i;
            continue;
        }
        // Order matters from here on. An embed must be tried before a wikilink, or its "!" would
        // go out as text and the callback would be told it is no embed; wikilinks come before
        // standard links because both begin with "[".
        if (isChar(chars, i, u'!') && isChar(chars, i + 1, u'[') && isChar(chars, i + 2, u'[')) {
            if (const auto j = closingWikilink(chars, i + 3, &closings)) {
                const std::optional<QString> replacement = wikilink(WikilinkParts(joined(chars, i + 3, *j)), true);
                // `j` is the first "]" of the pair, so + 2 takes in both. A replacement is not
                // scanned again.
                out.append(replacement ? *replacement : joined(chars, i, *j + 2));
                i = *j + 2;
                continue;
            }
        }
        if (isChar(chars, i, u'[') && isChar(chars, i + 1, u'[')) {
            if (const auto j = closingWikilink(chars, i + 2, &closings)) {
                const std::optional<QString> replacement = wikilink(WikilinkParts(joined(chars, i + 2, *j)), false);
                out.append(replacement ? *replacement : joined(chars, i, *j + 2));
                i = *j + 2;
                continue;
            }
        }
        if (isChar(chars, i, u'!') && isChar(chars, i + 1, u'[')) {
            if (const auto link = markdownLink(chars, i + 1, &matches)) {
                const std::optional<QString> url = resource(link->url, true);
                if (url)
                    out += QStringLiteral("![") + link->text + QStringLiteral("](") + *url + link->title + u')';
                else
                    out += joined(chars, i, link->end);
                i = link->end;
                continue;
            }
        }
        if (isChar(chars, i, u'[')) {
            // The link's text is copied as written and not searched for further links, since the
            // scan resumes after ")".
            if (const auto link = markdownLink(chars, i, &matches)) {
                const std::optional<QString> url = resource(link->url, false);
                if (url)
                    out += u'[' + link->text + QStringLiteral("](") + *url + link->title + u')';
                else
                    out += joined(chars, i, link->end);
                i = link->end;
                continue;
            }
        }
        // An opener that led nowhere goes out alone and the scan retries one character on: in
        // "[[a](b)" the first "[" is text and "[a](b)" is then read as a link.
        out.append(chars[size_t(i)]);
        ++i;
    }
    return out;
}

QString rewrite(QStringView body, const WikilinkFunction& wikilink, const ResourceFunction& resource)
{
    QString out;
    out.reserve(body.size() + 64);
    // Code and raw HTML are left as written, as CommonMark reads them (the export's own reading): links are
    // rewritten only in the text between, line by line.
    const auto rewriteText = [&](QStringView text) {
        // The piece after the last line feed is handled before the loop ends, even when empty, so
        // exactly as many line feeds go out as came in.
        qsizetype start = 0;
        while (true) {
            const qsizetype feed = text.indexOf(u'\n', start);
            const QStringView line = text.sliced(start, (feed < 0 ? text.size() : feed) - start);
            out.append(line.contains(u'[') ? rewriteLine(line, wikilink, resource) : line.toString());
            if (feed < 0)
                break;
            out.append(u'\n');
            start = feed + 1;
        }
    };
    // Every form rewritten needs a "[", so a body without one is spared the parse.
    if (!body.contains(u'[')) {
        out.append(body);
        return out;
    }
    const CommonMarkTree tree(body);
    qsizetype at = 0;
    for (const TextRange& kept : tree.codeAndHTML()) {
        // Clamping to `at` keeps the pieces in order: a range that overlaps an earlier one, or
        // lies before it, neither repeats text nor moves back. Each unit of the body is thus
        // handled once, either rewritten or copied.
        const qsizetype from = std::clamp<qsizetype>(kept.location, at, body.size());
        const qsizetype to = std::clamp<qsizetype>(kept.end(), from, body.size());
        rewriteText(body.sliced(at, from - at));
        out.append(body.sliced(from, to - from));
        at = to;
    }
    // The text after the last kept range, or the whole body when there was none.
    rewriteText(body.sliced(at));
    return out;
}

} // namespace LinkRewriter

} // namespace vesk
