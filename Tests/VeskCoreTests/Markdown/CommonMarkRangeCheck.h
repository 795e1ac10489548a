#pragma once

// Whether every range a CommonMarkTree gives spells its node: the text at a node's range is read back the way
// CommonMark reads it and compared with what the node holds. Shared by the range tests and the range fuzzer.
//
// What is checked, per node:
//   - every range lies in the text, inside its parent's, after its previous sibling's;
//   - text: the range's text, with a table cell's "\|" read as "|", backslash escapes and character
//     references resolved, is the node's literal (a reference name this check does not know stands for any
//     one or two units);
//   - code spans: a run of backticks on each side, of one length, around the literal as CommonMark strips it;
//   - raw HTML: the literal itself;
//   - links and images: "[" / "![" before the first child, "]" or ")" at the end; a bracketed autolink is
//     "<" + shown text + ">", a bare one is its shown text;
//   - emphasis, strong, strikethrough: their delimiters right around their children;
//   - soft and hard breaks: spaces, a backslash, line breaks only;
//   - blocks: a quote starts with ">", an item with its list's marker, an ATX heading with "#", a setext
//     heading ends with its underline, a thematic break is its characters, a list spans its items, a code or
//     HTML block holds every line of its content in order, a table's rows and cells each stay on one line.
// Nodes spanning lines (code spans and raw HTML over lines) compare with spaces, tabs, line breaks and ">"
// left out on both sides: the containers' markers stand between their lines.

#include "Markdown/CommonMark.h"
#include "Markdown/HTMLEntities.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace vesk::rangecheck {

using Kind = CommonMarkTree::Kind;

// A unit that stands for a reference name this check cannot decode: a low surrogate after anything but a high
// one, which neither a literal nor the text as cmark-gfm reads it (`asRead`) can hold.
inline constexpr char16_t kAnyEntity = 0xDFFF;

// Where the next mark stands from `from` (a `kAnyEntity` that is no second half of a surrogate pair), or -1.
inline qsizetype indexOfMark(QStringView s, qsizetype from)
{
    for (qsizetype i = s.indexOf(QChar(kAnyEntity), from); i >= 0; i = s.indexOf(QChar(kAnyEntity), i + 1)) {
        if (i == 0 || !s[i - 1].isHighSurrogate())
            return i;
    }
    return -1;
}

// The characters cmark-gfm is given for the text's: CR as a space, NUL and lone surrogates as U+FFFD.
inline QString asRead(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r')
            out += u' ';
        else if (c.unicode() == 0)
            out += QChar(0xFFFD);
        else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            out += s[++i];
        } else if (c.isSurrogate())
            out += QChar(0xFFFD);
        else
            out += c;
    }
    return out;
}

// A table cell's text as the table extension gives it to the inline parser: every "\|" read as "|".
inline QString unescapePipes(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype r = 0; r < s.size(); ++r) {
        if (s[r] == u'\\' && r + 1 < s.size() && s[r + 1] == u'|')
            ++r;
        out += s[r];
    }
    return out;
}

inline bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

inline void appendScalar(QString& out, char32_t scalar)
{
    if (scalar == 0 || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        scalar = 0xFFFD;
    out += QString::fromUcs4(&scalar, 1);
}

// Backslash escapes and character references resolved, as in CommonMark text; references only inside an
// autolink's brackets, where backslashes stand for themselves (`escapes` false).
inline QString unescapeInline(QStringView s, bool escapes = true)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (escapes && c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s[i + 1])) {
            out += s[++i];
            continue;
        }
        if (c == u'&') {
            const qsizetype semi = s.indexOf(u';', i + 1);
            if (semi > i + 1 && semi - i <= 40) {
                const QStringView name = s.sliced(i + 1, semi - i - 1);
                bool numeric = false;
                quint32 value = 0;
                if (name.startsWith(u'#')) {
                    const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
                    const QStringView digits = name.sliced(hex ? 2 : 1);
                    // cmark-gfm reads one to eight digits of either kind as a reference.
                    bool ok = !digits.isEmpty() && digits.size() <= 8;
                    for (const QChar d : digits)
                        ok = ok && (hex ? std::isxdigit(d.toLatin1()) != 0 && d.unicode() < 0x80 : d.isDigit() && d.unicode() < 0x80);
                    if (ok) {
                        numeric = true;
                        bool fits = false;
                        value = digits.toString().toUInt(&fits, hex ? 16 : 10);
                        if (!fits)
                            value = 0;
                    }
                }
                if (numeric) {
                    appendScalar(out, value);
                    i = semi;
                    continue;
                }
                bool alnum = !name.isEmpty() && name[0].unicode() < 0x80 && name[0].isLetter();
                for (const QChar d : name)
                    alnum = alnum && d.unicode() < 0x80 && d.isLetterOrNumber();
                if (alnum) {
                    if (const std::optional<char32_t> scalar = HTMLEntities::scalarNamed(name)) {
                        appendScalar(out, *scalar);
                    } else {
                        // Not a name this check knows: it may or may not be one of HTML's.
                        out += QChar(kAnyEntity);
                        out += name;
                        out += u';';
                        out += QChar(kAnyEntity);
                    }
                    i = semi;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

// `expected` (with unknown references marked) against the literal: an unknown reference matches itself as
// written or any one or two units. Each place in both is tried once (a text of many unknown references would
// otherwise be tried in as many ways as their choices multiply to).
inline bool matchesWithEntities(QStringView expected, QStringView literal)
{
    if (expected == literal)
        return true;
    std::set<std::pair<qsizetype, qsizetype>> tried;
    std::vector<std::pair<qsizetype, qsizetype>> places{{0, 0}};
    while (!places.empty()) {
        const auto [e, l] = places.back();
        places.pop_back();
        if (!tried.insert({e, l}).second)
            continue;
        const qsizetype mark = indexOfMark(expected, e);
        if (mark < 0) {
            if (expected.sliced(e) == literal.sliced(l))
                return true;
            continue;
        }
        const QStringView before = expected.sliced(e, mark - e);
        if (!literal.sliced(l).startsWith(before))
            continue;
        const qsizetype close = indexOfMark(expected, mark + 1);
        if (close < 0)
            continue;
        const qsizetype at = l + before.size();
        const QStringView written = expected.sliced(mark + 1, close - mark - 1);
        const QStringView tail = literal.sliced(at);
        if (tail.startsWith(u'&') && tail.sliced(1).startsWith(written))
            places.emplace_back(close + 1, at + 1 + written.size());
        for (qsizetype units = 1; units <= 2 && units <= tail.size(); ++units)
            places.emplace_back(close + 1, at + units);
    }
    return false;
}

inline QString withoutLayout(QStringView s)
{
    QString out;
    for (const QChar c : s) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'>' && c != u'\r')
            out += c;
    }
    return out;
}

// The text from `from` to the end of its line.
inline QStringView restOfLine(QStringView text, qsizetype from)
{
    const qsizetype end = text.indexOf(u'\n', from);
    return text.sliced(from, (end < 0 ? text.size() : end) - from);
}

// `s` without the first `bytes` bytes of its UTF-8 from `at`; the bytes left of a character they end inside read
// the way the tree reads cmark-gfm's bytes.
inline QString withoutBytes(const QString& s, qsizetype at, qsizetype bytes)
{
    qsizetype i = at;
    QByteArray rest;
    while (bytes > 0 && i < s.size()) {
        const qsizetype units = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const QByteArray utf8 = QStringView(s).sliced(i, units).toUtf8();
        i += units;
        if (utf8.size() > bytes)
            rest = utf8.sliced(bytes);
        bytes -= std::min<qsizetype>(bytes, utf8.size());
    }
    return s.first(at) + CommonMarkTree::textOfUtf8(rest) + s.sliced(i);
}

// Whether a node over lines holds its literal, layout left out on both sides. A later line that continues a
// paragraph lazily after a list item, and that the task list extension reads from its start as a task item
// (blanks, a bullet or digits and one more character, blanks, "[ ]", "[x]" or "[X]", a blank), has three bytes
// skipped by that extension from where the item's indent ends. They may take a vertical tab or form feed before
// the marker, up to three bytes of the marker, the blanks after it and the check box's "[", and end inside a
// character. `after` is what follows `s` on its last line, which tells a marker whose check box lies past the
// node.
inline bool holdsOverLines(QStringView s, QStringView literal, QStringView after = {})
{
    const QString wanted = withoutLayout(literal);
    if (withoutLayout(s) == wanted)
        return true;
    // The group runs from the first byte on the line that is not a space or a tab (where the skip may start at
    // the latest, leading spaces and tabs being layout) through the blanks after the marker.
    static const QRegularExpression taskStart(
        QStringLiteral("\\n[ \\t]*([ \\t\\x0B\\f]*(?:[-+*]|[0-9]+.)[ \\t\\x0B\\f]+)(?=\\[[ xX]\\][ \\t\\x0B\\f])"));
    const QString text = s.toString();
    const QString line = text + after.toString();
    std::vector<std::pair<qsizetype, qsizetype>> markers; // where each marker starts, and how many bytes it may lose
    for (QRegularExpressionMatchIterator it = taskStart.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) >= text.size())
            break;
        const qsizetype start = match.capturedStart(1);
        // The three bytes run on into the check box when the marker and its blanks are shorter.
        const qsizetype bytes = text.sliced(start, std::min<qsizetype>(3, text.size() - start)).toUtf8().size();
        markers.emplace_back(start, std::min<qsizetype>(3, bytes));
    }
    if (markers.empty())
        return false;
    // Each marker loses its bytes on its own: the text is read piece by piece, a piece from each marker to the
    // next, keeping every place in `wanted` that some choice of lost bytes so far reaches.
    const auto piece = [&](size_t i) {
        const qsizetype from = markers[i].first;
        const qsizetype to = i + 1 < markers.size() ? markers[i + 1].first : text.size();
        return text.sliced(from, to - from);
    };
    std::set<qsizetype> reached;
    const QString head = withoutLayout(QStringView(text).first(markers.front().first));
    if (!wanted.startsWith(head))
        return false;
    reached.insert(head.size());
    for (size_t i = 0; i < markers.size() && !reached.empty(); ++i) {
        std::set<qsizetype> next;
        for (qsizetype lost = 0; lost <= markers[i].second; ++lost) {
            const QString read = withoutLayout(withoutBytes(piece(i), 0, lost));
            for (const qsizetype at : reached) {
                if (QStringView(wanted).sliced(at).startsWith(read))
                    next.insert(at + read.size());
            }
        }
        reached = std::move(next);
    }
    return reached.count(wanted.size()) > 0;
}

// A code span's content as CommonMark strips it: line breaks as spaces, then one space off each side when
// both sides have one and the content is not all spaces.
inline QString strippedCode(QStringView content)
{
    QString s = content.toString();
    s.replace(u'\n', u' ');
    bool allSpaces = true;
    for (const QChar c : s)
        allSpaces = allSpaces && c == u' ';
    if (s.size() >= 2 && s.startsWith(u' ') && s.endsWith(u' ') && !allSpaces)
        s = s.mid(1, s.size() - 2);
    return s;
}

// In a table cell or in the lines a table splits off before its header row (a paragraph given no place, right
// above the table), where the table extension reads "\|" as "|".
inline bool insideCell(const CommonMarkTree& tree, cmark_node* node)
{
    for (cmark_node* up = CommonMarkTree::parent(node); up; up = CommonMarkTree::parent(up)) {
        if (CommonMarkTree::kind(up) == Kind::tableCell)
            return true;
        if (CommonMarkTree::kind(up) == Kind::paragraph && CommonMarkTree::kind(CommonMarkTree::next(up)) == Kind::table
            && tree.range(up).isEmpty())
            return true;
    }
    return false;
}

inline QString kindName(Kind k)
{
    static const char* const names[] = {"document", "blockQuote", "list",   "item",     "codeBlock",  "htmlBlock",
                                        "paragraph", "heading",   "thematicBreak", "table", "tableRow", "tableCell",
                                        "text",     "softBreak",  "lineBreak", "code",   "htmlInline", "emphasis",
                                        "strong",   "link",       "image",  "strikethrough", "other"};
    return QString::fromLatin1(names[int(k)]);
}

inline qsizetype leadingSpaces(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    return i;
}

// The problem with one node's range, or nothing.
inline std::optional<QString> nodeProblem(const CommonMarkTree& tree, cmark_node* node)
{
    const QStringView text = tree.text();
    const Kind k = CommonMarkTree::kind(node);
    const TextRange r = tree.range(node);
    if (r.location < 0 || r.length < 0 || r.end() > text.size())
        return QStringLiteral("outside the text");
    const QStringView raw = text.sliced(r.location, r.length);
    const QString s = asRead(raw);
    const bool multiLine = s.contains(u'\n');
    const bool cell = insideCell(tree, node);
    const QString literal = CommonMarkTree::literal(node);
    const auto firstChildRange = [&]() -> std::optional<TextRange> {
        if (cmark_node* child = CommonMarkTree::firstChild(node))
            return tree.range(child);
        return std::nullopt;
    };
    const auto lastChildRange = [&]() -> std::optional<TextRange> {
        cmark_node* child = CommonMarkTree::firstChild(node);
        while (child && CommonMarkTree::next(child))
            child = CommonMarkTree::next(child);
        if (child)
            return tree.range(child);
        return std::nullopt;
    };

    switch (k) {
    case Kind::text: {
        if (multiLine)
            return QStringLiteral("a text over lines");
        const QString read = unescapeInline(cell ? unescapePipes(s) : s);
        // An autolink's address is taken as written.
        cmark_node* up = CommonMarkTree::parent(node);
        const bool address = CommonMarkTree::kind(up) == Kind::link && tree.isAutolink(up);
        // The text after a "\\" hard break keeps its line's leading spaces and tabs, and what a list item's
        // indent left of a tab there is given as spaces.
        const bool tabAsSpaces = literal.startsWith(u' ') && read.startsWith(u'\t')
                                 && matchesWithEntities(read.sliced(leadingSpaces(read)), literal.sliced(leadingSpaces(literal)));
        const bool bracketed = address && tree.range(up).location < r.location && text[tree.range(up).location] == u'<';
        // The three bytes the task list extension moves on may end inside a character: the text then starts
        // with that character's last bytes, and its range with the whole character.
        const QByteArrayView utf8 = CommonMarkTree::literalUtf8(node);
        qsizetype cut = 0;
        while (cut < std::min<qsizetype>(3, utf8.size()) && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            ++cut;
        const qsizetype firstUnits = read.size() > 1 && read[0].isHighSurrogate() ? 2 : 1;
        const QByteArray firstBytes = read.first(std::min(firstUnits, read.size())).toUtf8();
        const bool cutFirst = cut > 0 && firstBytes.size() > cut && firstBytes.endsWith(utf8.first(cut))
                              && matchesWithEntities(read.sliced(firstUnits), CommonMarkTree::textOfUtf8(utf8.sliced(cut)));
        if (!matchesWithEntities(read, literal) && !(address && (cell ? unescapePipes(s) : s) == literal) && !tabAsSpaces && !cutFirst
            && !(bracketed && matchesWithEntities(unescapeInline(cell ? unescapePipes(s) : s, false), literal)))
            return QStringLiteral("reads \"%1\", literal \"%2\"").arg(read, literal);
        break;
    }
    case Kind::code: {
        qsizetype open = 0;
        while (open < s.size() && s[open] == u'`')
            ++open;
        qsizetype close = 0;
        while (close < s.size() - open && s[s.size() - 1 - close] == u'`')
            ++close;
        if (open == 0 || open != close || s.size() < 2 * open)
            return QStringLiteral("no backticks of one length around it");
        QString content = s.mid(open, s.size() - 2 * open);
        if (cell)
            content = unescapePipes(content);
        if (multiLine ? !holdsOverLines(content, literal, asRead(restOfLine(text, r.end() - close))) : strippedCode(content) != literal)
            return QStringLiteral("holds \"%1\", literal \"%2\"").arg(content, literal);
        break;
    }
    case Kind::htmlInline: {
        const QString read = cell ? unescapePipes(s) : s;
        if (multiLine ? !holdsOverLines(read, literal, asRead(restOfLine(text, r.end()))) : read != literal)
            return QStringLiteral("holds \"%1\", literal \"%2\"").arg(read, literal);
        break;
    }
    case Kind::link:
    case Kind::image: {
        const std::optional<TextRange> first = firstChildRange();
        const std::optional<TextRange> last = lastChildRange();
        if (k == Kind::link && tree.isAutolink(node)) {
            QString shown;
            for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child))
                shown += CommonMarkTree::literal(child);
            // The tree tells an autolink by its range, which is what is checked here: an autolink shows its
            // address (an email address or a "www." one without the scheme it is given).
            const QString address = CommonMarkTree::destination(node);
            if (address != shown && address != QStringLiteral("mailto:") + shown && address != QStringLiteral("http://") + shown)
                return QStringLiteral("autolink \"%1\" to \"%2\"").arg(s, address);
            const QString read = unescapeInline(s);
            // A bracketed autolink's text has its character references resolved; the autolink extension's
            // links show their text as written.
            if (s.startsWith(u'<')) {
                const QString inner = cell ? unescapePipes(s.mid(1, s.size() - 2)) : s.mid(1, s.size() - 2);
                if (!s.endsWith(u'>') || (inner != shown && !matchesWithEntities(unescapeInline(inner, false), shown)))
                    return QStringLiteral("autolink \"%1\" shows \"%2\"").arg(s, shown);
            } else if ((cell ? unescapePipes(s) : s) != shown && !matchesWithEntities(read, shown)) {
                return QStringLiteral("bare autolink \"%1\" shows \"%2\"").arg(s, shown);
            }
            break;
        }
        const QString opening = k == Kind::image ? QStringLiteral("![") : QStringLiteral("[");
        if (!s.startsWith(opening) || !(s.endsWith(u']') || s.endsWith(u')')))
            return QStringLiteral("not a bracketed link: \"%1\"").arg(s);
        if (first && first->location != r.location + opening.size())
            return QStringLiteral("first child not right after the bracket");
        if (last) {
            // A text that ends with a line break has the next line's container markers and indent before
            // its "]": they are no part of the paragraph's text as cmark-gfm reads it.
            qsizetype bracket = last->end();
            cmark_node* lastChild = CommonMarkTree::firstChild(node);
            while (CommonMarkTree::next(lastChild))
                lastChild = CommonMarkTree::next(lastChild);
            const Kind lastKind = CommonMarkTree::kind(lastChild);
            if (lastKind == Kind::softBreak || lastKind == Kind::lineBreak) {
                while (bracket < r.end() && (text[bracket] == u' ' || text[bracket] == u'\t' || text[bracket] == u'\r' || text[bracket] == u'>'))
                    ++bracket;
            }
            if (bracket >= r.end() || text[bracket] != u']')
                return QStringLiteral("last child not right before the bracket");
        }
        break;
    }
    case Kind::emphasis:
    case Kind::strong:
    case Kind::strikethrough: {
        const qsizetype n = k == Kind::strong ? 2 : 1;
        const std::optional<TextRange> first = firstChildRange();
        const std::optional<TextRange> last = lastChildRange();
        const QChar c = s.isEmpty() ? QChar() : s[0];
        const bool delimiter = k == Kind::strikethrough ? c == u'~' : (c == u'*' || c == u'_');
        if (!delimiter || s.size() < 2 * n || !s.endsWith(c))
            return QStringLiteral("no delimiters: \"%1\"").arg(s);
        for (qsizetype i = 0; i < n; ++i) {
            if (s[i] != c || s[s.size() - 1 - i] != c)
                return QStringLiteral("delimiters too short: \"%1\"").arg(s);
        }
        if (k == Kind::strikethrough) {
            if (first && (first->location <= r.location || s.sliced(0, first->location - r.location).count(c) != first->location - r.location))
                return QStringLiteral("first child not right after the tildes");
            if (last && (last->end() >= r.end() || s.sliced(last->end() - r.location).count(c) != r.end() - last->end()))
                return QStringLiteral("last child not right before the tildes");
        } else {
            if (first && first->location != r.location + n)
                return QStringLiteral("first child not right after the delimiter");
            if (last && last->end() != r.end() - n)
                return QStringLiteral("last child not right before the delimiter");
        }
        break;
    }
    case Kind::softBreak:
    case Kind::lineBreak:
        for (const QChar c : s) {
            if (c != u' ' && c != u'\t' && c != u'\n' && !(k == Kind::lineBreak && c == u'\\'))
                return QStringLiteral("a break holding \"%1\"").arg(s);
        }
        break;
    case Kind::blockQuote:
        if (!s.sliced(leadingSpaces(s)).startsWith(u'>'))
            return QStringLiteral("a quote not starting with >");
        break;
    case Kind::item: {
        const QStringView rest = QStringView(s).sliced(leadingSpaces(s));
        cmark_node* list = CommonMarkTree::parent(node);
        if (CommonMarkTree::isOrderedList(list)) {
            qsizetype digits = 0;
            while (digits < rest.size() && rest[digits].isDigit() && rest[digits].unicode() < 0x80)
                ++digits;
            if (digits == 0 || digits >= rest.size() || rest[digits] != CommonMarkTree::listDelimiter(list))
                return QStringLiteral("an item not starting with its number: \"%1\"").arg(s);
            if (CommonMarkTree::firstChild(list) == node && rest.first(digits).toInt() != CommonMarkTree::listStart(list))
                return QStringLiteral("a first item not starting with its list's number: \"%1\"").arg(s);
        } else if (rest.isEmpty() || rest[0] != tree.bulletCharacter(list)
                   || !(rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*')) {
            return QStringLiteral("an item not starting with its bullet: \"%1\"").arg(s);
        }
        break;
    }
    case Kind::list: {
        const std::optional<TextRange> first = firstChildRange();
        const std::optional<TextRange> last = lastChildRange();
        if (!first || first->location != r.location || last->end() != r.end())
            return QStringLiteral("a list not spanning its items");
        break;
    }
    case Kind::heading: {
        const QStringView t = QStringView(s).sliced(leadingSpaces(s));
        if (tree.lastLine(node) == tree.firstLine(node)) {
            if (!t.startsWith(u'#'))
                return QStringLiteral("an ATX heading not starting with #: \"%1\"").arg(s);
        } else {
            const QStringView underline = QStringView(s).sliced(s.lastIndexOf(u'\n') + 1).trimmed();
            qsizetype at = underline.size();
            while (at > 0 && (underline[at - 1] == u'=' || underline[at - 1] == u'-'))
                --at;
            if (at == underline.size())
                return QStringLiteral("a setext heading without its underline: \"%1\"").arg(s);
            // Before the underline: only container markers and spaces.
            for (const QChar c : underline.first(at)) {
                if (c != u'>' && c != u' ' && c != u'\t')
                    return QStringLiteral("a setext heading without its underline: \"%1\"").arg(s);
            }
        }
        break;
    }
    case Kind::thematicBreak: {
        const QString t = withoutLayout(s);
        if (t.size() < 3 || t.count(t[0]) != t.size() || !(t[0] == u'*' || t[0] == u'-' || t[0] == u'_'))
            return QStringLiteral("a break of \"%1\"").arg(s);
        break;
    }
    case Kind::codeBlock:
    case Kind::htmlBlock: {
        if (k == Kind::codeBlock && CommonMarkTree::isFenced(node)) {
            const QStringView t = QStringView(s).sliced(leadingSpaces(s));
            if (!t.startsWith(u"```") && !t.startsWith(u"~~~"))
                return QStringLiteral("a fenced block not starting with its fence: \"%1\"").arg(s);
        }
        qsizetype at = 0;
        for (const QString& line : literal.split(u'\n')) {
            const QString wanted = line.trimmed();
            if (wanted.isEmpty())
                continue;
            const qsizetype found = s.indexOf(wanted, at);
            if (found < 0)
                return QStringLiteral("content line \"%1\" not in \"%2\"").arg(wanted, s);
            at = found + wanted.size();
        }
        break;
    }
    case Kind::tableRow:
    case Kind::tableCell:
        if (multiLine)
            return QStringLiteral("a table row or cell over lines");
        break;
    case Kind::table:
    case Kind::paragraph:
    case Kind::document:
    case Kind::other:
        break;
    }
    if (!CommonMarkTree::isBlock(k) && k != Kind::softBreak && k != Kind::lineBreak && r.length == 0
        && !(k == Kind::text && literal.isEmpty()))
        return QStringLiteral("an empty inline");
    if (CommonMarkTree::isBlock(k) && k != Kind::document && (s.startsWith(u'\n') || s.endsWith(u'\n')))
        return QStringLiteral("a block with a line break at an end");
    return std::nullopt;
}

// Every problem of the tree's ranges: "kind at a-b: what", nesting and order included.
inline QStringList problems(const CommonMarkTree& tree)
{
    QStringList out;
    const auto describe = [&](cmark_node* node, const QString& what) {
        const TextRange r = tree.range(node);
        out << QStringLiteral("%1 at %2-%3 \"%4\": %5")
                   .arg(kindName(CommonMarkTree::kind(node)))
                   .arg(r.location)
                   .arg(r.end())
                   .arg(tree.text().mid(r.location, r.length), what);
    };
    tree.walk([&](cmark_node* node) {
        if (std::optional<QString> problem = nodeProblem(tree, node))
            describe(node, *problem);
        const TextRange r = tree.range(node);
        cmark_node* up = CommonMarkTree::parent(node);
        const TextRange outer = tree.range(up);
        // The lines a table splits off before its header row make a paragraph that is given no place.
        const bool placeless = CommonMarkTree::kind(up) == Kind::paragraph && outer.isEmpty();
        // That paragraph itself stands nowhere.
        const bool unplaced = CommonMarkTree::kind(node) == Kind::paragraph && r.isEmpty();
        if (!placeless && !unplaced && (r.location < outer.location || r.end() > outer.end()))
            describe(node, QStringLiteral("outside its parent"));
        cmark_node* previous = nullptr;
        for (cmark_node* c = CommonMarkTree::firstChild(up); c != node; c = CommonMarkTree::next(c))
            previous = c;
        if (previous && !unplaced && tree.range(previous).end() > r.location)
            describe(node, QStringLiteral("before its previous sibling's end"));
        return true;
    });
    return out;
}

} // namespace vesk::rangecheck
