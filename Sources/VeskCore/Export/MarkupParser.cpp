#include "Export/MarkupParser.h"

#include "Markdown/CommonMark.h"
#include "Markdown/HTMLEntities.h"
#include "Markdown/UnicodeText.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>

namespace vesk {

bool operator==(const MarkupBlock& a, const MarkupBlock& b)
{
    return a.kind == b.kind && a.level == b.level && a.inlines == b.inlines && a.language == b.language
        && a.text == b.text && a.fenced == b.fenced && a.ordered == b.ordered && a.start == b.start
        && a.tight == b.tight && a.items == b.items && a.callout == b.callout && a.blocks == b.blocks
        && a.header == b.header && a.alignments == b.alignments && a.rows == b.rows;
}

QString rawValue(MarkupAlign align)
{
    switch (align) {
    case MarkupAlign::left: return QStringLiteral("left");
    case MarkupAlign::center: return QStringLiteral("center");
    case MarkupAlign::right: return QStringLiteral("right");
    case MarkupAlign::none: return QStringLiteral("none");
    }
    return {};
}

namespace MarkupParser {

namespace {

using Kind = CommonMarkTree::Kind;

// The text of a node and everything below it as a reader sees it (text, code, raw HTML as written, a space
// for each break), gathered without recursion so that the deepest subtree costs no stack.
void appendSubtreeText(QString& out, cmark_node* top)
{
    cmark_node* node = CommonMarkTree::firstChild(top);
    if (!node) {
        const Kind k = CommonMarkTree::kind(top);
        if (k == Kind::text || k == Kind::code || k == Kind::htmlInline || k == Kind::codeBlock || k == Kind::htmlBlock)
            out += CommonMarkTree::literal(top);
        return;
    }
    while (node) {
        switch (CommonMarkTree::kind(node)) {
        case Kind::text:
        case Kind::code:
        case Kind::htmlInline:
            out += CommonMarkTree::literal(node);
            break;
        case Kind::codeBlock:
        case Kind::htmlBlock:
            out += CommonMarkTree::literal(node);
            break;
        case Kind::softBreak:
        case Kind::lineBreak:
            out += u' ';
            break;
        default:
            break;
        }
        if (cmark_node* child = CommonMarkTree::firstChild(node)) {
            node = child;
            continue;
        }
        // Up until a node with a next sibling, stopping at the top.
        while (node && node != top) {
            if (const bool isBlock = CommonMarkTree::isBlock(CommonMarkTree::kind(node));
                isBlock && !out.isEmpty() && !out.endsWith(u'\n') && !out.endsWith(u' '))
                out += u' ';
            if (cmark_node* sibling = CommonMarkTree::next(node)) {
                node = sibling;
                break;
            }
            node = CommonMarkTree::parent(node);
        }
        if (node == top)
            break;
    }
}

QString subtreeText(cmark_node* node)
{
    QString out;
    appendSubtreeText(out, node);
    return out;
}

// Whether the text holds two `c` in a row. Qt's search for one unit reads many units at a time, and `c` is
// rare in prose, so each one found is simply checked against the next.
bool hasDoubled(QStringView text, char16_t c)
{
    for (qsizetype at = text.indexOf(QChar(c)); at >= 0 && at + 1 < text.size(); at = text.indexOf(QChar(c), at + 1)) {
        if (text[at + 1].unicode() == c)
            return true;
    }
    return false;
}

// Which of "==", "[[" and "]]" a run of text holds, read from its UTF-8 (the marks are ASCII, and no byte of
// a longer character is) in one pass: runs are mostly a few words between other inlines, where three searches
// would cost more in calls than the reading itself.
struct DoubledMarks {
    bool equals = false;
    bool opening = false;
    bool closing = false;
};

DoubledMarks doubledMarks(QByteArrayView bytes)
{
    DoubledMarks found;
    const char* b = bytes.data();
    for (qsizetype i = 0, n = bytes.size(); i + 1 < n; ++i) {
        const char c = b[i];
        if (c != b[i + 1])
            continue;
        found.equals = found.equals || c == '=';
        found.opening = found.opening || c == '[';
        found.closing = found.closing || c == ']';
    }
    return found;
}

size_t childCount(cmark_node* node)
{
    size_t count = 0;
    for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child))
        ++count;
    return count;
}

bool isSpaceAt(QStringView text, qsizetype index)
{
    return index >= 0 && index < text.size() && unicode::isSpaceOrTab(unicode::scalarAt(text, index));
}

// The program's own syntax is read from what the note's author typed: a "[", "]", "!" or "=" written as a
// backslash escape ("\[") or a character reference ("&#91;") is text, never part of a wikilink, an embed or a
// highlight. While a run of text is read, each such character stands in as a noncharacter of its own
// (U+FDD0 to U+FDD3, which no page shows), and is put back once the run's wikilinks and highlights are read.
// A note that holds one of these noncharacters itself is read without stand-ins.
constexpr char16_t syntaxCharacters[] = {u'[', u']', u'!', u'='};
constexpr char16_t firstStandIn = 0xFDD0;

bool isStandIn(QChar c) { return c.unicode() >= firstStandIn && c.unicode() < firstStandIn + 4; }

// Read four units at a time: a unit is a stand-in when, its two low bits cleared, it is U+FDD0, which a
// 16-bit lane shows by being zero after an exclusive or (zero exactly when subtracting one from it borrows
// out of a lane whose top bit was clear).
bool holdsStandIn(QStringView text)
{
    constexpr quint64 lowBits = 0x0001000100010001ull;
    constexpr quint64 highBits = 0x8000800080008000ull;
    constexpr quint64 standIns = 0xFDD0FDD0FDD0FDD0ull;
    constexpr quint64 ignored = 0x0003000300030003ull;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w = 0;
        std::memcpy(&w, units + i, sizeof w);
        w = (w & ~ignored) ^ standIns;
        if (((w - lowBits) & ~w & highBits) != 0)
            return true;
    }
    return std::any_of(units + i, units + n, [](char16_t c) { return isStandIn(QChar(c)); });
}

// The same in UTF-8, where a stand-in is EF B7 90 to EF B7 93: the lead byte is rare in any text, and memchr
// finds it many bytes at a time.
bool holdsStandIn(QByteArrayView utf8)
{
    for (qsizetype at = utf8.indexOf('\xEF'); at >= 0 && at + 2 < utf8.size(); at = utf8.indexOf('\xEF', at + 1)) {
        const auto third = static_cast<unsigned char>(utf8[at + 2]);
        if (utf8[at + 1] == '\xB7' && third >= 0x90 && third <= 0x93)
            return true;
    }
    return false;
}

// Whether the text writes a syntax character at all: a backslash before one, or an "&" that could begin a
// character reference. A note that does neither (most do) has no text node to look for in it.
bool writesSyntaxCharacters(QStringView text)
{
    for (qsizetype at = text.indexOf(u'\\'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'\\', at + 1)) {
        const QChar c = text[at + 1];
        if (std::find(std::begin(syntaxCharacters), std::end(syntaxCharacters), c.unicode()) != std::end(syntaxCharacters))
            return true;
    }
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'&', at + 1)) {
        const char16_t c = text[at + 1].unicode();
        if (c == u'#' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return true;
    }
    return false;
}

void putBackSyntaxCharacters(QString& text)
{
    for (QChar& c : text) {
        if (isStandIn(c))
            c = QChar(syntaxCharacters[c.unicode() - firstStandIn]);
    }
}

bool isASCIIPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// A character reference at the start of `source` as CommonMark reads one: "&#" and 1 to 8 digits, "&#x" and
// 1 to 8 hex digits, or "&" and a name of up to 32 letters and digits, each with its ";". Its length, and
// for a numeric one the text it stands for (a name's text is not always known here: HTMLEntities knows
// fewer names than cmark-gfm).
struct WrittenReference {
    qsizetype length = 0;
    std::optional<QString> text;
};

std::optional<WrittenReference> referenceAt(QStringView source)
{
    if (source.size() < 3 || source[0] != u'&')
        return std::nullopt;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isHex = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    const auto isAlnum = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (source[1] == u'#') {
        const bool hex = source.size() > 2 && (source[2] == u'x' || source[2] == u'X');
        qsizetype i = hex ? 3 : 2;
        const qsizetype start = i;
        quint64 value = 0;
        while (i < source.size() && i - start < 8 && (hex ? isHex(source[i]) : isDigit(source[i]))) {
            value = value * (hex ? 16 : 10) + quint64(QStringView(source.sliced(i, 1)).toUInt(nullptr, 16));
            ++i;
        }
        if (i == start || i >= source.size() || source[i] != u';')
            return std::nullopt;
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            value = 0xFFFD;
        const char32_t c = char32_t(value);
        return WrittenReference{i + 1, QString::fromUcs4(&c, 1)};
    }
    qsizetype i = 1;
    while (i < source.size() && i <= 32 && isAlnum(source[i]))
        ++i;
    if (i == 1 || i >= source.size() || source[i] != u';')
        return std::nullopt;
    WrittenReference reference{i + 1, std::nullopt};
    if (const std::optional<char32_t> c = HTMLEntities::scalarNamed(source.sliced(1, i - 1)))
        reference.text = QString::fromUcs4(&*c, 1);
    return reference;
}

// Matches the start of `source` with `literal`, noting in `written` the offsets of literal units that an
// escape or a reference wrote; answers how much of `source` spells the literal, or -1 when they cannot be
// matched. A reference whose text is known is taken when the
// literal holds that text. One whose text is not known stands for the fewest units (one to four) after
// which the literal goes on as the source does. In a table cell, and in the lines a table's header row splits
// off its paragraph (`inCell`), cmark-gfm takes away the backslash before each "|" before it reads escapes:
// "\|" is a "|" as typed, and "\\|" an escaped one.
qsizetype alignWritten(QStringView source, QStringView literal, std::vector<qsizetype>& written, bool inCell = false)
{
    qsizetype i = 0;
    qsizetype j = 0;
    const auto pipeAt = [&](qsizetype k) {
        return inCell && k + 1 < source.size() && source[k] == u'\\' && source[k + 1] == u'|';
    };
    while (j < literal.size()) {
        if (i >= source.size())
            return -1;
        const QChar c = source[i];
        if (pipeAt(i)) {
            if (literal[j] != u'|')
                return -1;
            i += 2;
            ++j;
            continue;
        }
        if (c == u'\\' && pipeAt(i + 1) && literal[j] == u'|') {
            i += 3;
            ++j;
            continue;
        }
        if (c == u'\\' && i + 1 < source.size() && isASCIIPunctuation(source[i + 1]) && literal[j] == source[i + 1]) {
            written.push_back(j);
            i += 2;
            ++j;
            continue;
        }
        if (c == u'&') {
            const std::optional<WrittenReference> reference =
                referenceAt(source.sliced(i, std::min<qsizetype>(source.size() - i, 40)));
            qsizetype units = 0;
            if (reference && reference->text) {
                if (literal.sliced(j).startsWith(*reference->text))
                    units = reference->text->size();
            } else if (reference && literal[j] != u'&') {
                const qsizetype after = i + reference->length;
                for (qsizetype k = 1; k <= 4 && j + k <= literal.size(); ++k) {
                    const bool bothEnd = after >= source.size() && j + k == literal.size();
                    const bool goesOn = after < source.size() && j + k < literal.size()
                        && (source[after] == literal[j + k] || source[after] == u'&' || source[after] == u'\\');
                    if (bothEnd || goesOn) {
                        units = k;
                        break;
                    }
                }
            }
            if (units > 0) {
                for (qsizetype k = 0; k < units; ++k)
                    written.push_back(j + k);
                i += reference->length;
                j += units;
                continue;
            }
        }
        // The tree reads U+0000 as U+FFFD and a lone CR as a space.
        const bool same = c == literal[j] || (c.unicode() == 0 && literal[j].unicode() == 0xFFFD)
            || (c == u'\r' && literal[j] == u' ');
        if (!same)
            return -1;
        ++i;
        ++j;
    }
    return i;
}

// Replaces in `text` the syntax characters at `written` (offsets from `at`) with their stand-ins.
void standInFor(const std::vector<qsizetype>& written, QString& text, qsizetype at)
{
    for (const qsizetype k : written) {
        QChar& unit = text[at + k];
        for (char16_t s = 0; s < 4; ++s) {
            if (unit == QChar(syntaxCharacters[s]))
                unit = QChar(char16_t(firstStandIn + s));
        }
    }
}

// Replaces in `text` every syntax character of the `length` units from `at` with its stand-in.
void standInForEvery(QString& text, qsizetype at, qsizetype length)
{
    std::vector<qsizetype> all(size_t(length), 0);
    for (qsizetype k = 0; k < length; ++k)
        all[size_t(k)] = k;
    standInFor(all, text, at);
}

void putBackSyntaxCharacters(MarkupInlines& elements)
{
    for (MarkupInline& element : elements) {
        if (element.kind == MarkupInline::Kind::text)
            putBackSyntaxCharacters(element.text);
        else if (element.kind == MarkupInline::Kind::highlight)
            putBackSyntaxCharacters(element.children);
    }
}

// The wikilinks and embeds of one run of text; the rest stays text (syntax characters an escape or a
// reference wrote, by their stand-ins, are text: a wikilink's own text gets them back).
void appendWikilinks(MarkupInlines& out, QString&& whole, bool doubledBracket)
{
    if (!doubledBracket) {
        if (!whole.isEmpty())
            out.push_back(MarkupInline::plain(std::move(whole)));
        return;
    }
    const QStringView text = whole;
    const LinkRewriter::Chars chars = LinkRewriter::charsOf(text);
    const std::vector<qsizetype> closings = LinkRewriter::wikilinkClosings(chars);
    const auto isChar = [&](qsizetype i, char16_t c) {
        return i >= 0 && i < qsizetype(chars.size()) && chars[size_t(i)].size() == 1 && chars[size_t(i)][0] == QChar(c);
    };
    const auto offsetOf = [&](qsizetype i) {
        return i < qsizetype(chars.size()) ? chars[size_t(i)].data() - text.data() : text.size();
    };
    qsizetype pending = 0; // offset of the text not yet emitted
    for (qsizetype i = 0; i + 1 < qsizetype(chars.size()); ++i) {
        if (!isChar(i, u'[') || !isChar(i + 1, u'['))
            continue;
        const auto close = LinkRewriter::closingWikilink(chars, i + 2, &closings);
        if (!close)
            continue;
        const bool embed = isChar(i - 1, u'!');
        const qsizetype start = offsetOf(embed ? i - 1 : i);
        if (start > pending)
            out.push_back(MarkupInline::plain(text.sliced(pending, start - pending).toString()));
        const qsizetype innerFrom = offsetOf(i + 2);
        const QStringView inner = text.sliced(innerFrom, offsetOf(*close) - innerFrom);
        if (holdsStandIn(inner)) {
            QString written = inner.toString();
            putBackSyntaxCharacters(written);
            out.push_back(MarkupInline::wikilinkTo(WikilinkParts(written), embed));
        } else {
            out.push_back(MarkupInline::wikilinkTo(WikilinkParts(inner), embed));
        }
        pending = offsetOf(*close + 2);
        i = *close + 1;
    }
    if (pending < text.size())
        out.push_back(MarkupInline::plain(text.sliced(pending).toString()));
}

// Highlights over one level of inline elements: "==" that a non-space follows opens one, the next "==" in
// text at the same level that a non-space precedes closes it, across the other elements between (a
// highlight may hold emphasis, links and code). Only text elements are looked into, so nothing in code,
// HTML or a link's destination is read.
void applyHighlights(MarkupInlines& elements, int depth)
{
    if (depth >= maximumDepth)
        return;
    const auto isText = [&](size_t k) { return elements[k].kind == MarkupInline::Kind::text; };
    // Whether the character before `index` in element `k` (or before the element) is a space.
    const auto spaceBefore = [&](size_t k, qsizetype index) {
        if (index > 0)
            return isSpaceAt(elements[k].text, index - 1);
        if (k == 0)
            return true;
        const MarkupInline& previous = elements[k - 1];
        return previous.kind == MarkupInline::Kind::text ? (previous.text.isEmpty() || previous.text.back().isSpace())
                                                          : previous.kind == MarkupInline::Kind::softBreak
                || previous.kind == MarkupInline::Kind::hardBreak;
    };
    const auto spaceAfter = [&](size_t k, qsizetype index) {
        const QString& text = elements[k].text;
        if (index < text.size())
            return isSpaceAt(text, index);
        if (k + 1 >= elements.size())
            return true;
        const MarkupInline& following = elements[k + 1];
        return following.kind == MarkupInline::Kind::softBreak || following.kind == MarkupInline::Kind::hardBreak
            || (following.kind == MarkupInline::Kind::text && (following.text.isEmpty() || following.text.front().isSpace()));
    };
    size_t k = 0;
    qsizetype from = 0;
    while (k < elements.size()) {
        if (!isText(k)) {
            ++k;
            from = 0;
            continue;
        }
        const qsizetype open = elements[k].text.indexOf(u"==", from);
        if (open < 0) {
            ++k;
            from = 0;
            continue;
        }
        if (spaceAfter(k, open + 2)) {
            from = open + 1;
            continue;
        }
        // The closing "==": in the same text after the opening pair, or in a later text element.
        std::optional<std::pair<size_t, qsizetype>> close;
        qsizetype searchFrom = open + 2;
        for (size_t m = k; m < elements.size() && !close; ++m, searchFrom = 0) {
            if (!isText(m))
                continue;
            for (qsizetype at = elements[m].text.indexOf(u"==", searchFrom); at >= 0;
                 at = elements[m].text.indexOf(u"==", at + 1)) {
                if (!spaceBefore(m, at) && !(m == k && at == open + 2)) {
                    close = std::make_pair(m, at);
                    break;
                }
            }
        }
        if (!close)
            return; // no closing pair after this one, so none after any later opening either
        const auto [m, at] = *close;
        MarkupInlines inside;
        MarkupInline after = MarkupInline::plain(elements[m].text.mid(at + 2));
        if (m == k) {
            inside.push_back(MarkupInline::plain(elements[k].text.mid(open + 2, at - open - 2)));
        } else {
            inside.push_back(MarkupInline::plain(elements[k].text.mid(open + 2)));
            for (size_t j = k + 1; j < m; ++j)
                inside.push_back(std::move(elements[j]));
            inside.push_back(MarkupInline::plain(elements[m].text.left(at)));
        }
        std::erase_if(inside, [](const MarkupInline& e) { return e.kind == MarkupInline::Kind::text && e.text.isEmpty(); });
        applyHighlights(inside, depth + 1);
        elements[k].text.truncate(open);
        MarkupInlines replacement;
        replacement.push_back(MarkupInline::wrap(MarkupInline::Kind::highlight, std::move(inside)));
        if (!after.text.isEmpty())
            replacement.push_back(std::move(after));
        elements.erase(elements.begin() + qsizetype(k) + 1, elements.begin() + qsizetype(m) + 1);
        elements.insert(elements.begin() + qsizetype(k) + 1, std::make_move_iterator(replacement.begin()),
                        std::make_move_iterator(replacement.end()));
        size_t next = k + 1;
        if (elements[k].text.isEmpty()) {
            elements.erase(elements.begin() + qsizetype(k));
            next = k;
        }
        // Go on in the text after the highlight.
        k = next + 1;
        from = 0;
    }
}

class TreeReader {
public:
    explicit TreeReader(const CommonMarkTree& tree)
        : m_tree(tree)
        , m_noteWritesSyntax(writesSyntaxCharacters(tree.text()))
    {
    }

    // The export block of one cmark block; absent for a node that gives none.
    std::optional<MarkupBlock> block(cmark_node* node, int depth) const
    {
        MarkupBlock out;
        switch (CommonMarkTree::kind(node)) {
        case Kind::paragraph:
            out.kind = MarkupBlock::Kind::paragraph;
            out.inlines = inlines(node, depth);
            return out;
        case Kind::heading:
            out.kind = MarkupBlock::Kind::heading;
            out.level = CommonMarkTree::headingLevel(node);
            out.inlines = inlines(node, depth);
            return out;
        case Kind::codeBlock: {
            out.kind = MarkupBlock::Kind::code;
            out.fenced = CommonMarkTree::isFenced(node);
            const QString info = unicode::trimmedSpaces(CommonMarkTree::fenceInfo(node));
            if (out.fenced && !info.isEmpty())
                out.language = info;
            out.text = CommonMarkTree::literal(node);
            return out;
        }
        case Kind::htmlBlock:
            out.kind = MarkupBlock::Kind::html;
            out.text = CommonMarkTree::literal(node);
            return out;
        case Kind::thematicBreak:
            out.kind = MarkupBlock::Kind::rule;
            return out;
        case Kind::blockQuote:
            if (depth >= maximumDepth)
                return flattened(node);
            out.kind = MarkupBlock::Kind::quote;
            out.blocks = children(node, depth + 1);
            if (hasCalloutHeader(out.blocks) && opensWithCalloutMark(node))
                out.callout = takeCallout(out.blocks);
            return out;
        case Kind::list:
            if (depth >= maximumDepth)
                return flattened(node);
            out.kind = MarkupBlock::Kind::list;
            out.ordered = CommonMarkTree::isOrderedList(node);
            out.start = out.ordered ? CommonMarkTree::listStart(node) : 1;
            out.tight = CommonMarkTree::isTightList(node);
            out.items.reserve(childCount(node));
            for (cmark_node* item = CommonMarkTree::firstChild(node); item; item = CommonMarkTree::next(item)) {
                MarkupListItem listItem;
                listItem.blocks = children(item, depth + 1);
                if (CommonMarkTree::isTask(item))
                    listItem.done = CommonMarkTree::isTaskChecked(item);
                out.items.push_back(std::move(listItem));
            }
            return out;
        case Kind::table: {
            out.kind = MarkupBlock::Kind::table;
            for (char a : CommonMarkTree::tableAlignments(node))
                out.alignments.push_back(a == 'l' ? MarkupAlign::left
                                         : a == 'c' ? MarkupAlign::center
                                         : a == 'r' ? MarkupAlign::right
                                                    : MarkupAlign::none);
            for (cmark_node* row = CommonMarkTree::firstChild(node); row; row = CommonMarkTree::next(row)) {
                std::vector<MarkupInlines> cells;
                for (cmark_node* cell = CommonMarkTree::firstChild(row); cell; cell = CommonMarkTree::next(cell))
                    cells.push_back(inlines(cell, depth));
                if (CommonMarkTree::isTableHeaderRow(row))
                    out.header = std::move(cells);
                else
                    out.rows.push_back(std::move(cells));
            }
            return out;
        }
        default:
            // Any other block (one a later extension adds) keeps its text.
            return flattened(node);
        }
    }

    std::vector<MarkupBlock> children(cmark_node* node, int depth) const
    {
        std::vector<MarkupBlock> out;
        out.reserve(childCount(node));
        for (cmark_node* child = CommonMarkTree::firstChild(node); child; child = CommonMarkTree::next(child)) {
            if (auto made = block(child, depth))
                out.push_back(std::move(*made));
        }
        return out;
    }

    // The inline elements of a leaf block, with the program's syntax read from its merged text nodes.
    MarkupInlines inlines(cmark_node* parent, int depth) const
    {
        MarkupInlines out;
        out.reserve(childCount(parent));
        // Adjacent text nodes, merged (cmark splits text at brackets and other marks) as UTF-8 and converted
        // once: the first piece as cmark-gfm holds it, and the later ones joined in a buffer of the reader's.
        QByteArrayView firstPiece;
        bool joined = false;
        bool highlights = false;
        bool standIns = false;
        m_run.clear();
        const auto flushText = [&] {
            if (!firstPiece.isEmpty() || joined) {
                const QByteArrayView bytes = joined ? QByteArrayView(m_joined) : firstPiece;
                const DoubledMarks doubled = doubledMarks(bytes);
                QString text = CommonMarkTree::textOfUtf8(bytes);
                bool doubledBracket = doubled.opening;
                highlights = highlights || doubled.equals;
                if (m_noteWritesSyntax && (doubled.equals || doubled.opening || doubled.closing) && !noteHoldsStandIns()
                    && markWrittenCharacters(text, parent)) {
                    standIns = true;
                    doubledBracket = hasDoubled(text, u'[');
                }
                appendWikilinks(out, std::move(text), doubledBracket);
            }
            firstPiece = {};
            joined = false;
            m_run.clear();
        };
        for (cmark_node* node = CommonMarkTree::firstChild(parent); node; node = CommonMarkTree::next(node)) {
            const Kind k = CommonMarkTree::kind(node);
            if (k == Kind::text) {
                const QByteArrayView piece = CommonMarkTree::literalUtf8(node);
                if (piece.isEmpty())
                    continue;
                if (m_noteWritesSyntax)
                    m_run.push_back(node);
                if (firstPiece.isEmpty() && !joined) {
                    firstPiece = piece;
                } else {
                    if (!joined) {
                        m_joined.clear();
                        m_joined.append(firstPiece);
                        joined = true;
                    }
                    m_joined.append(piece);
                }
                continue;
            }
            flushText();
            if (depth >= maximumDepth && CommonMarkTree::firstChild(node)) {
                out.push_back(MarkupInline::plain(subtreeText(node)));
                continue;
            }
            switch (k) {
            case Kind::softBreak: out.push_back(MarkupInline::softBreak()); break;
            case Kind::lineBreak: out.push_back(MarkupInline::hardBreak()); break;
            case Kind::code: out.push_back(MarkupInline::codeSpan(CommonMarkTree::literal(node))); break;
            case Kind::htmlInline: out.push_back(MarkupInline::rawHTML(CommonMarkTree::literal(node))); break;
            case Kind::emphasis: out.push_back(MarkupInline::wrap(MarkupInline::Kind::emphasis, inlines(node, depth + 1))); break;
            case Kind::strong: out.push_back(MarkupInline::wrap(MarkupInline::Kind::strong, inlines(node, depth + 1))); break;
            case Kind::strikethrough: out.push_back(MarkupInline::wrap(MarkupInline::Kind::strike, inlines(node, depth + 1))); break;
            case Kind::link:
                out.push_back(MarkupInline::link(inlines(node, depth + 1), CommonMarkTree::destination(node),
                                                 CommonMarkTree::title(node)));
                break;
            case Kind::image:
                out.push_back(MarkupInline::image(subtreeText(node), CommonMarkTree::destination(node),
                                                  CommonMarkTree::title(node)));
                break;
            default: {
                const QString inner = subtreeText(node);
                if (!inner.isEmpty())
                    out.push_back(MarkupInline::plain(inner));
                break;
            }
            }
        }
        flushText();
        if (highlights)
            applyHighlights(out, depth);
        if (standIns)
            putBackSyntaxCharacters(out);
        return out;
    }

private:
    bool noteHoldsStandIns() const
    {
        if (!m_noteHoldsStandIns)
            m_noteHoldsStandIns = holdsStandIn(m_tree.utf8());
        return *m_noteHoldsStandIns;
    }

    const CommonMarkTree& m_tree;
    const bool m_noteWritesSyntax;  // a note with no escape or reference of a syntax character needs no stand-ins
    // A note holding the stand-ins themselves is read without them: looked for once, the first time a run of
    // text would use them.
    mutable std::optional<bool> m_noteHoldsStandIns;
    mutable QByteArray m_joined; // the text nodes being merged by inlines(), reused from one run to the next
    mutable std::vector<cmark_node*> m_run; // the text nodes of that run
    mutable cmark_node* m_lastLeaf = nullptr; // the block whose text nodes were looked for last
    mutable qsizetype m_searchFrom = 0;       // where in the note that block's next text node is looked for

    // Stand-ins for the syntax characters the run's escapes and references wrote, each text node read
    // beside its text as written; whether any was put in. A node is looked for where the tree places it,
    // and, where that place does not spell it (cmark-gfm gives some inline positions off: after link
    // reference definitions, in table cells with escaped pipes, in some setext headings), onwards from the
    // earlier of that place and where the last node read ended. A node found nowhere is text throughout:
    // only syntax characters seen typed open or close anything.
    bool markWrittenCharacters(QString& text, cmark_node* parent) const
    {
        cmark_node* leaf = parent;
        while (leaf && !CommonMarkTree::isBlock(CommonMarkTree::kind(leaf)))
            leaf = CommonMarkTree::parent(leaf);
        const QStringView note = m_tree.text();
        const TextRange block = leaf ? m_tree.range(leaf) : TextRange{0, note.size()};
        if (block.location < 0 || block.end() > note.size()) {
            standInForEvery(text, 0, text.size());
            return true;
        }
        // The lines a table's header row splits off its paragraph get the cells' reading of "\|" too.
        const bool splitOff = leaf && CommonMarkTree::kind(leaf) == Kind::paragraph && cmark_node_get_start_line(leaf) <= 0
            && CommonMarkTree::next(leaf) && CommonMarkTree::kind(CommonMarkTree::next(leaf)) == Kind::table;
        const bool inCell = leaf && (CommonMarkTree::kind(leaf) == Kind::tableCell || splitOff);
        if (leaf != m_lastLeaf) {
            m_lastLeaf = leaf;
            m_searchFrom = block.location;
        }
        qsizetype at = 0;
        bool any = false;
        std::vector<qsizetype> written;
        for (cmark_node* node : m_run) {
            const qsizetype length = CommonMarkTree::textOfUtf8(CommonMarkTree::literalUtf8(node)).size();
            if (at + length > text.size())
                return any;
            const QStringView literal = QStringView(text).sliced(at, length);
            written.clear();
            qsizetype from = -1;
            qsizetype spelled = -1;
            const TextRange range = m_tree.range(node);
            const bool placed = range.location >= block.location && range.location < block.end();
            if (placed) {
                spelled = alignWritten(note.sliced(range.location), literal, written, inCell);
                from = range.location;
            }
            // cmark-gfm's places are off towards the start of the block, never past the node.
            const qsizetype searchFrom = placed ? std::min(m_searchFrom, range.location) : m_searchFrom;
            for (qsizetype p = searchFrom; spelled < 0 && p < note.size() && !literal.isEmpty(); ++p) {
                const QChar c = note[p];
                if (c != literal.front() && c != u'\\' && c != u'&' && c.unicode() != 0 && c != u'\r')
                    continue;
                written.clear();
                spelled = alignWritten(note.sliced(p), literal, written, inCell);
                from = p;
            }
            if (spelled >= 0) {
                standInFor(written, text, at);
                any = any || !written.empty();
                m_searchFrom = from + spelled;
            } else {
                // Unseen, its syntax characters may have been escaped: none of them opens or closes anything.
                standInForEvery(text, at, length);
                any = true;
            }
            at += length;
        }
        return any;
    }

    // A block below the nesting cap: a paragraph of its text.
    static MarkupBlock flattened(cmark_node* node)
    {
        MarkupBlock out;
        out.kind = MarkupBlock::Kind::paragraph;
        const QString text = unicode::trimmedSpaces(subtreeText(node));
        if (!text.isEmpty())
            out.inlines.push_back(MarkupInline::plain(text));
        return out;
    }

    // Whether a quote's first block is a paragraph whose text as written starts "[!": a callout's mark typed,
    // not written with an escape or a reference.
    bool opensWithCalloutMark(cmark_node* quote) const
    {
        cmark_node* first = CommonMarkTree::firstChild(quote);
        if (!first || CommonMarkTree::kind(first) != Kind::paragraph)
            return false;
        const TextRange range = m_tree.range(first);
        return range.location >= 0 && range.end() <= m_tree.text().size()
            && m_tree.text().sliced(range.location, range.length).startsWith(u"[!");
    }

    // Whether a quote's blocks open with a paragraph whose text starts "[!kind]", typed or not: checked before
    // the text as written is looked at, which few quotes then need.
    static bool hasCalloutHeader(const std::vector<MarkupBlock>& blocks)
    {
        if (blocks.empty() || blocks.front().kind != MarkupBlock::Kind::paragraph)
            return false;
        const MarkupInlines& inlines = blocks.front().inlines;
        if (inlines.empty() || inlines.front().kind != MarkupInline::Kind::text)
            return false;
        const QString& header = inlines.front().text;
        return header.startsWith(u"[!") && header.indexOf(u']') > 2;
    }

    // A quote whose first paragraph opens with "[!kind]" is a callout: the rest of that first line is its
    // title, and the line is taken out of the paragraph (and the paragraph out of the quote when nothing is
    // left of it).
    static std::optional<MarkupCallout> takeCallout(std::vector<MarkupBlock>& blocks)
    {
        if (!hasCalloutHeader(blocks))
            return std::nullopt;
        MarkupInlines& inlines = blocks.front().inlines;
        const QString& header = inlines.front().text;
        const qsizetype close = header.indexOf(u']');
        MarkupCallout result;
        result.kind = unicode::lowercased(QStringView(header).mid(2, close - 2));
        // The header line: up to the first break.
        size_t lineEnd = 0;
        while (lineEnd < inlines.size() && inlines[lineEnd].kind != MarkupInline::Kind::softBreak
               && inlines[lineEnd].kind != MarkupInline::Kind::hardBreak)
            ++lineEnd;
        MarkupInlines titleLine(inlines.begin(), inlines.begin() + qsizetype(lineEnd));
        titleLine.front().text = header.mid(close + 1);
        QString title = plainText(titleLine);
        QStringView rest = unicode::trimSpaces(title);
        if (rest.startsWith(u'-') || rest.startsWith(u'+'))
            rest = rest.mid(1);
        result.title = unicode::trimmedSpaces(rest);
        if (result.title.isEmpty())
            result.title = result.kind.isEmpty() ? QString() : result.kind.left(1).toUpper() + result.kind.mid(1);
        inlines.erase(inlines.begin(), inlines.begin() + qsizetype(std::min(lineEnd + 1, inlines.size())));
        if (inlines.empty())
            blocks.erase(blocks.begin());
        return result;
    }
};

void appendPlainText(QString& out, const MarkupInlines& elements)
{
    for (const MarkupInline& element : elements) {
        switch (element.kind) {
        case MarkupInline::Kind::text:
        case MarkupInline::Kind::code:
            out += element.text;
            break;
        case MarkupInline::Kind::html:
            break;
        case MarkupInline::Kind::strong:
        case MarkupInline::Kind::emphasis:
        case MarkupInline::Kind::strike:
        case MarkupInline::Kind::highlight:
        case MarkupInline::Kind::link:
            appendPlainText(out, element.children);
            break;
        case MarkupInline::Kind::image:
            out += element.alt();
            break;
        case MarkupInline::Kind::wikilink:
            out += element.wikilink().displayText();
            break;
        case MarkupInline::Kind::softBreak:
        case MarkupInline::Kind::hardBreak:
            out += u' ';
            break;
        }
    }
}

} // namespace

std::vector<MarkupBlock> blocks(QStringView body)
{
    const CommonMarkTree tree(body);
    const TreeReader reader(tree);
    return reader.children(tree.root(), 0);
}

void forEachBlock(QStringView body, const std::function<void(MarkupBlock&&)>& take)
{
    const CommonMarkTree tree(body);
    const TreeReader reader(tree);
    for (cmark_node* node = CommonMarkTree::firstChild(tree.root()); node; node = CommonMarkTree::next(node)) {
        if (auto made = reader.block(node, 0))
            take(std::move(*made));
    }
}

MarkupInlines inlines(QStringView text)
{
    for (MarkupBlock& block : blocks(text)) {
        if (block.kind == MarkupBlock::Kind::paragraph || block.kind == MarkupBlock::Kind::heading)
            return std::move(block.inlines);
    }
    return {};
}

QString plainText(const MarkupInlines& elements)
{
    QString out;
    appendPlainText(out, elements);
    return out;
}

} // namespace MarkupParser

} // namespace vesk
