#include "Markdown/MarkdownScanner.h"

#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"

#include <QSet>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <utility>
#include <vector>

namespace vesk::MarkdownScanner {

namespace {

// ---------------------------------------------------------------------------------------------------
// Characters of a line.
//
// Every rule of the scan walks characters (extended grapheme clusters), while ranges are reported in
// UTF-16 units. A line whose every unit is a character of its own (ASCII, and most letters and signs of
// the Basic Multilingual Plane: the common case) keeps no table; any other line gets a table of
// character starts, filled once.

// What `Chars::unit` answers for a character of more than one unit: it equals no character the rules
// look for.
constexpr char16_t kNotSingle = 0xFFFF;

// The BMP units that never join a neighbour of the same kind into one character: not surrogates, and of
// Grapheme_Cluster_Break Other, Control or LF (CR is left out because of CR LF). Between two of them
// there is always a character boundary, so a text made only of them has one character per unit.
const std::bitset<0x10000>& standaloneUnits()
{
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> made;
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const int32_t kind = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF)
                made.set(c);
        }
        return made;
    }();
    return table;
}

// What a text holds, asked once per step so that each step can skip a line that cannot concern it.
// Each answer is one vectorised search of the line, made on first use and kept.
enum Fact : unsigned {
    kHash = 1u << 2,
    kCaret = 1u << 3,
    kOpenPair = 1u << 4, // "[["
};

bool isAscii(QStringView text)
{
    char16_t any = 0;
    const char16_t* units = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        any |= units[i];
    return any < 0x80;
}

// The first occurrence of the two units `a`, `b` at or after `from`, or -1. Cheaper than a general
// substring search for the short texts it is used on.
qsizetype indexOfPair(QStringView text, char16_t a, char16_t b, qsizetype from = 0)
{
    for (qsizetype i = text.indexOf(QChar(a), from); i >= 0 && i + 1 < text.size(); i = text.indexOf(QChar(a), i + 1))
        if (text[i + 1] == b)
            return i;
    return -1;
}

bool holds(QStringView text, Fact fact)
{
    switch (fact) {
    case kHash: return text.contains(u'#');
    case kCaret: return text.contains(u'^');
    case kOpenPair: return indexOfPair(text, u'[', u'[') >= 0;
    }
    return true;
}

bool allStandalone(QStringView text)
{
    const std::bitset<0x10000>& standalone = standaloneUnits();
    const char16_t* units = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        if (!standalone[units[i]])
            return false;
    return true;
}

// One character break iterator per thread, re-pointed at each line: making one costs far more than
// segmenting a line.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

// Fills `starts` with the first unit of every character of `text`, then text.size(). ICU is asked only
// next to units that may join their neighbours.
void segment(QStringView text, std::vector<qsizetype>& starts)
{
    const std::bitset<0x10000>& standalone = standaloneUnits();
    starts.clear();
    const qsizetype n = text.size();
    starts.reserve(size_t(n) + 1);
    icu::BreakIterator* iterator = nullptr;
    UText ut = UTEXT_INITIALIZER;
    bool opened = false;
    bool icuFailed = false;
    qsizetype i = 0;
    while (i < n) {
        starts.push_back(i);
        const char16_t c = text[i].unicode();
        const char16_t d = i + 1 < n ? text[i + 1].unicode() : 0;
        if (standalone[c] && standalone[d]) {
            ++i;
            continue;
        }
        if (!iterator && !icuFailed) {
            UErrorCode status = U_ZERO_ERROR;
            utext_openUChars(&ut, reinterpret_cast<const UChar*>(text.utf16()), int64_t(n), &status);
            opened = U_SUCCESS(status);
            iterator = characterIterator();
            if (iterator && opened)
                iterator->setText(&ut, status);
            if (!iterator || !opened || U_FAILURE(status)) {
                icuFailed = true;
                iterator = nullptr;
            }
        }
        qsizetype next = -1;
        if (iterator) {
            const int32_t following = iterator->following(int32_t(i));
            if (following != icu::BreakIterator::DONE && following > i)
                next = following;
        }
        if (next < 0) { // without ICU, one scalar per character
            qsizetype units = 1;
            unicode::scalarAt(text, i, &units);
            next = i + units;
        }
        i = next;
    }
    starts.push_back(n);
    if (opened)
        utext_close(&ut);
}

class Chars {
public:
    Chars() = default;

    // Segments `text`, using `storage` for the table when one is needed; `storage` must outlive this.
    static Chars of(QStringView text, std::vector<qsizetype>& storage)
    {
        Chars chars;
        chars.m_text = text;
        if (isAscii(text) || allStandalone(text)) {
            chars.m_count = text.size();
        } else {
            segment(text, storage);
            chars.m_starts = storage.data();
            chars.m_count = qsizetype(storage.size()) - 1;
        }
        return chars;
    }
    // A text whose characters are known: one per unit (`starts` null) or as the table says.
    static Chars known(QStringView text, const std::vector<qsizetype>* starts)
    {
        Chars chars;
        chars.m_text = text;
        if (starts) {
            chars.m_starts = starts->data();
            chars.m_count = qsizetype(starts->size()) - 1;
        } else {
            chars.m_count = text.size();
        }
        return chars;
    }

    qsizetype size() const { return m_count; }
    bool has(Fact fact) const
    {
        if (!(m_known & fact)) {
            m_known |= fact;
            if (holds(m_text, fact))
                m_facts |= fact;
        }
        return m_facts & fact;
    }
    bool onePerUnit() const { return !m_starts; }
    QStringView text() const { return m_text; }
    qsizetype start(qsizetype k) const { return m_starts ? m_starts[k] : k; }
    // Whether unit `u` is a character by itself.
    bool isLoneUnit(qsizetype u) const
    {
        if (!m_starts)
            return true;
        const qsizetype* end = m_starts + m_count + 1;
        const qsizetype* at = std::lower_bound(m_starts, end, u);
        return at + 1 < end && *at == u && at[1] == u + 1;
    }
    // The unit of a one-unit character, kNotSingle otherwise.
    char16_t unit(qsizetype k) const
    {
        if (!m_starts)
            return m_text[k].unicode();
        const qsizetype s = m_starts[k];
        return m_starts[k + 1] - s == 1 ? m_text[s].unicode() : kNotSingle;
    }
    // The first scalar of character k.
    char32_t scalar(qsizetype k) const
    {
        if (!m_starts)
            return m_text[k].unicode();
        return unicode::scalarAt(m_text, m_starts[k]);
    }
    // Characters [from, to) as units.
    QStringView mid(qsizetype from, qsizetype to) const
    {
        const qsizetype a = start(from);
        return m_text.sliced(a, start(to) - a);
    }
    bool isPair(qsizetype k, char16_t c) const { return k + 1 < m_count && unit(k) == c && unit(k + 1) == c; }
    // The first character at or after `from` that is the single unit `c`; size() when there is none.
    qsizetype find(qsizetype from, char16_t c) const
    {
        if (!m_starts) {
            const qsizetype at = from < m_count ? m_text.indexOf(QChar(c), from) : -1;
            return at < 0 ? m_count : at;
        }
        for (qsizetype k = from; k < m_count; ++k)
            if (unit(k) == c)
                return k;
        return m_count;
    }

private:
    QStringView m_text;
    const qsizetype* m_starts = nullptr;
    qsizetype m_count = 0;
    mutable unsigned m_known = 0;
    mutable unsigned m_facts = 0;
};

// ---------------------------------------------------------------------------------------------------
// Character classes of the rules, from the first scalar of a character.

bool isLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return unicode::isAlphabetic(c);
}

bool isNumeric(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    return unicode::numericType(c) != unicode::NumericType::none;
}

bool isWhiteSpaceCharacter(char32_t c)
{
    if (c < 0x80)
        return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return unicode::isWhiteSpaceProperty(c);
}

bool isSpaceOrTabUnit(char16_t u) { return u != kNotSingle && unicode::isSpaceOrTab(u); }

// Whether `text` begins with the ASCII `prefix` as whole characters: a combining mark (or any other unit
// that joins the prefix's last unit) makes that last character a different one ("```\u0301" opens no
// fence, "- \u0301[ ]" is no list item).
bool beginsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix)
        && (text.size() == prefix.size() || unicode::nextGraphemeBoundary(text, prefix.size() - 1) == prefix.size());
}

// Whether the ASCII unit at `i` is a character of its own as far as its neighbours go: no combining mark,
// joiner or spacing mark after it extends it, and no prepended sign (U+0600 and the like) before it takes it
// in ("*\u0301" is not "*", "\u0600<" is not "<"). An ASCII neighbour never joins it, so the properties are
// looked up only beside other units.
bool standsAlone(QStringView text, qsizetype i)
{
    if (i + 1 < text.size() && text[i + 1].unicode() >= 0x80) {
        const int32_t kind =
            u_getIntPropertyValue(UChar32(unicode::scalarAt(text, i + 1)), UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK)
            return false;
    }
    if (i > 0 && text[i - 1].unicode() >= 0x80) {
        qsizetype before = i - 1;
        if (text[before].isLowSurrogate() && before > 0 && text[before - 1].isHighSurrogate())
            --before;
        if (u_getIntPropertyValue(UChar32(unicode::scalarAt(text, before)), UCHAR_GRAPHEME_CLUSTER_BREAK)
            == U_GCB_PREPEND)
            return false;
    }
    return true;
}

// Removes every pair of the ASCII character `c` written as two characters, left to right as
// QString::remove does; a pair whose first unit a sign before it takes in, or whose second unit a mark
// after it extends, is text and stays.
void removePairs(QString& text, char16_t c)
{
    const char latin[2] = {char(c), char(c)};
    const QLatin1StringView pair(latin, 2);
    if (isAscii(text)) {
        text.remove(pair);
        return;
    }
    if (!text.contains(pair))
        return;
    const QString source = text;
    const QStringView view(source);
    text.clear();
    text.reserve(source.size());
    for (qsizetype i = 0; i < view.size();) {
        if (view[i] == c && i + 1 < view.size() && view[i + 1] == c && standsAlone(view, i) && standsAlone(view, i + 1)) {
            i += 2;
            continue;
        }
        text += view[i];
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------------
// Masking.

// Buffers reused from line to line by one scan.
struct Workspace {
    std::vector<qsizetype> sourceStarts;
    std::vector<qsizetype> maskedStarts;
    std::vector<qsizetype> syntaxStarts;
    std::vector<qsizetype> judgingStarts;
    QString masked;
    QString syntax;
    QString judging;
    std::vector<qsizetype> memo;
    std::vector<char> covered;
    std::vector<TextRange> hidden;   // code and HTML of the line, in line offsets
    std::vector<TextRange> unread;   // the same and the line's autolinks
    std::vector<TextRange> codeOnly; // the line's code alone
};

// Writes `line` with each character for which `blank(k)` holds turned into one space. The result keeps
// the line's characters in place; its table is filled only when the line has one.
template <typename Blank>
Chars rewrite(const Chars& line, QString& out, std::vector<qsizetype>& outStarts, Blank&& blank)
{
    const qsizetype count = line.size();
    if (line.onePerUnit()) {
        out.resize(count);
        char16_t* units = reinterpret_cast<char16_t*>(out.data());
        const QStringView source = line.text();
        for (qsizetype k = 0; k < count; ++k)
            units[k] = blank(k) ? u' ' : source[k].unicode();
        return Chars::known(out, nullptr);
    }
    // A blanked character becomes one unit, so the result is never longer than the line.
    const QStringView source = line.text();
    out.resize(source.size());
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    outStarts.resize(size_t(count) + 1);
    qsizetype written = 0;
    for (qsizetype k = 0; k < count; ++k) {
        outStarts[size_t(k)] = written;
        if (blank(k)) {
            units[written++] = u' ';
        } else {
            for (qsizetype u = line.start(k), end = line.start(k + 1); u < end; ++u)
                units[written++] = source[u].unicode();
        }
    }
    outStarts[size_t(count)] = written;
    out.truncate(written);
    return Chars::known(out, &outStarts);
}

// Writes `line` with every character that has a unit in one of `ranges` (offsets into the line) turned
// into one space; the line itself when there is no range.
Chars blankRanges(const Chars& line, const std::vector<TextRange>& ranges, QString& out,
                  std::vector<qsizetype>& outStarts, std::vector<char>& covered)
{
    if (ranges.empty())
        return line;
    const qsizetype n = line.text().size();
    covered.assign(size_t(n), 0);
    for (const TextRange& range : ranges) {
        const qsizetype a = std::clamp<qsizetype>(range.location, 0, n);
        const qsizetype b = std::clamp<qsizetype>(range.end(), 0, n);
        std::fill(covered.begin() + a, covered.begin() + b, char(1));
    }
    return rewrite(line, out, outStarts, [&](qsizetype k) {
        for (qsizetype u = line.start(k), end = line.start(k + 1); u < end; ++u)
            if (covered[size_t(u)])
                return true;
        return false;
    });
}

// ---------------------------------------------------------------------------------------------------
// The note's blocks and spans, from its CommonMark tree.
//
// The tree gives the headings, the tasks and the Markdown links, and says which text is code (blocks and
// spans), raw HTML (blocks, inline tags, comments) or an autolink. The program's own syntax (wikilinks,
// embeds, tags, block ids) and the words and excerpt are then read line by line from the text with code and
// HTML blanked, and with autolinks blanked as well for the syntax: an address is no tag.

struct Hidden {
    enum class Kind : unsigned char { code, html, autolink };
    TextRange range;
    Kind kind = Kind::code;
};

struct TreeReading {
    std::vector<Hidden> hidden;      // in text order, disjoint
    std::vector<char> headingLines;  // per line: the line belongs to a heading
};

} // namespace

QString headingText(const CommonMarkTree& tree, cmark_node* heading)
{
    const QStringView body = tree.text();
    QString text;
    qsizetype from = -1;
    qsizetype to = -1;
    auto flush = [&] {
        if (from < 0)
            return;
        QStringView piece = unicode::trimSpaces(body.sliced(from, std::max<qsizetype>(0, to - from)));
        while (piece.endsWith(u'\r'))
            piece = unicode::trimSpaces(piece.chopped(1));
        if (!text.isEmpty() && !piece.isEmpty())
            text += u' ';
        text += piece;
        from = -1;
    };
    for (cmark_node* child = CommonMarkTree::firstChild(heading); child; child = CommonMarkTree::next(child)) {
        const CommonMarkTree::Kind kind = CommonMarkTree::kind(child);
        if (kind == CommonMarkTree::Kind::softBreak || kind == CommonMarkTree::Kind::lineBreak) {
            flush();
            continue;
        }
        const TextRange range = tree.range(child);
        if (from < 0)
            from = range.location;
        to = std::max(to, range.end());
    }
    flush();
    return text;
}

namespace {

// A task item as the scan reports it: its check box's line, and the rest of that line after the box,
// trimmed (inline code and markup kept as written; a CR before the line feed is part of the line break).
NoteScan::TaskItem taskOf(const CommonMarkTree& tree, cmark_node* item)
{
    const QStringView body = tree.text();
    cmark_node* first = CommonMarkTree::firstChild(item);
    qsizetype at = first ? tree.range(first).location : tree.itemContentStart(item);
    const qsizetype line = tree.lineAt(at);
    const qsizetype end = tree.lineEnd(line);
    while (at < end && (body[at] == u' ' || body[at] == u'\t'))
        ++at;
    if (at + 2 < end && body[at] == u'[' && body[at + 2] == u']')
        at += 3;
    QStringView rest = unicode::trimSpaces(body.sliced(at, std::max<qsizetype>(0, end - at)));
    while (rest.endsWith(u'\r'))
        rest = unicode::trimSpaces(rest.chopped(1));
    return NoteScan::TaskItem{rest.toString(), CommonMarkTree::isTaskChecked(item), qint64(line)};
}

void recordMarkdownLink(const CommonMarkTree& tree, cmark_node* node, bool isImage, NoteScan& scan)
{
    QString url = CommonMarkTree::destination(node);
    if (url.isEmpty())
        return;
    QString text;
    if (cmark_node* first = CommonMarkTree::firstChild(node)) {
        cmark_node* last = first;
        while (cmark_node* after = CommonMarkTree::next(last))
            last = after;
        const qsizetype from = tree.range(first).location;
        const qsizetype to = std::max(from, tree.range(last).end());
        text = tree.text().sliced(from, to - from).toString();
    }
    scan.markdownLinks.push_back({std::move(text), std::move(url), isImage, tree.range(node)});
}

// One walk over the tree: headings (with the title), tasks and Markdown links go straight into `scan`;
// code, HTML (when `masksMarkup`) and autolinks are gathered for the line pass. Nothing inside a heading is
// read further: a heading's lines contribute nothing else.
TreeReading readTree(const CommonMarkTree& tree, bool masksMarkup, NoteScan& scan)
{
    using Kind = CommonMarkTree::Kind;
    TreeReading reading;
    reading.headingLines.assign(size_t(tree.lineCount()), 0);
    tree.walk([&](cmark_node* node) {
        switch (CommonMarkTree::kind(node)) {
        case Kind::codeBlock:
        case Kind::code:
            reading.hidden.push_back({tree.range(node), Hidden::Kind::code});
            return false;
        case Kind::htmlBlock:
        case Kind::htmlInline:
            if (masksMarkup)
                reading.hidden.push_back({tree.range(node), Hidden::Kind::html});
            return false;
        case Kind::heading: {
            const qsizetype first = tree.firstLine(node);
            const qsizetype last = std::min(tree.lastLine(node), tree.lineCount() - 1);
            for (qsizetype line = first; line <= last; ++line)
                reading.headingLines[size_t(line)] = 1;
            const qint64 level = CommonMarkTree::headingLevel(node);
            QString text = headingText(tree, node);
            if (!scan.title && level == 1)
                scan.title = text;
            scan.headings.push_back({level, std::move(text), qint64(first)});
            return false;
        }
        case Kind::item:
            if (CommonMarkTree::isTask(node))
                scan.tasks.push_back(taskOf(tree, node));
            return true;
        case Kind::link:
            if (tree.isAutolink(node)) {
                reading.hidden.push_back({tree.range(node), Hidden::Kind::autolink});
                return false;
            }
            recordMarkdownLink(tree, node, false, scan);
            return true;
        case Kind::image:
            recordMarkdownLink(tree, node, true, scan);
            return true;
        default:
            return true;
        }
    });
    // The walk visits in text order and never enters what it hides, so the ranges come sorted; a range the
    // library placed out of order is put back in place rather than trusted.
    if (!std::is_sorted(reading.hidden.begin(), reading.hidden.end(),
                        [](const Hidden& a, const Hidden& b) { return a.range.location < b.range.location; }))
        std::stable_sort(reading.hidden.begin(), reading.hidden.end(),
                         [](const Hidden& a, const Hidden& b) { return a.range.location < b.range.location; });
    return reading;
}

// ---------------------------------------------------------------------------------------------------
// Extraction steps over a masked line.

void recordWikilink(QStringView inner, bool isEmbed, TextRange range, NoteScan& scan)
{
    if (inner.isEmpty())
        return;
    NoteScan::Wikilink link;
    QStringView linkPart = inner;
    if (const std::optional<WikilinkBar> bar = wikilinkBar(inner)) {
        link.alias = unicode::trimmedSpaces(inner.sliced(bar->aliasStart));
        linkPart = inner.first(bar->linkEnd);
    }
    QStringView targetPart = linkPart;
    const qsizetype block = indexOfPair(linkPart, u'#', u'^');
    if (block >= 0) {
        link.blockID = linkPart.sliced(block + 2).toString();
        targetPart = linkPart.first(block);
    } else if (const qsizetype hash = linkPart.indexOf(u'#'); hash >= 0) {
        link.heading = unicode::trimmedSpaces(linkPart.sliced(hash + 1));
        targetPart = linkPart.first(hash);
    }
    link.target = unicode::trimmedSpaces(targetPart);
    if (link.target.isEmpty() && !link.heading && !link.blockID)
        return;
    link.isEmbed = isEmbed;
    link.range = range;
    scan.wikilinks.push_back(std::move(link));
}

// `masked` and `source` have the same characters; ranges count the units of `source`.
void wikilinksIn(const Chars& masked, const Chars& source, qint64 lineStart, std::vector<qsizetype>& close,
                 NoteScan& scan)
{
    const qsizetype n = masked.size();
    if (n < 2 || !masked.has(kOpenPair))
        return;
    // Where the "]]" lies that closes an inner text starting at p at depth 0, or -1. A closed link is
    // read directly (the scan then continues after it). The first opening that never closes switches to
    // a table filled in one pass from the end, so that a line full of unclosed "[[" stays linear: an
    // inner "[[" at p defers to the close of the text after it and then to the close after that one.
    bool tableReady = false;
    auto closeOf = [&](qsizetype p) -> qsizetype {
        if (tableReady)
            return close[size_t(p)];
        int depth = 0;
        for (qsizetype j = p; j < n - 1;) {
            if (masked.isPair(j, u'[')) {
                ++depth;
                j += 2;
            } else if (masked.isPair(j, u']')) {
                if (depth == 0)
                    return j;
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        close.assign(size_t(n) + 2, -1);
        for (qsizetype q = n - 2; q >= 0; --q) {
            if (masked.isPair(q, u']')) {
                close[size_t(q)] = q;
            } else if (masked.isPair(q, u'[')) {
                const qsizetype nested = close[size_t(q + 2)];
                close[size_t(q)] = nested < 0 ? -1 : close[size_t(nested + 2)];
            } else {
                close[size_t(q)] = close[size_t(q + 1)];
            }
        }
        tableReady = true;
        return -1;
    };
    qsizetype i = 0;
    while (i < n - 1) {
        i = masked.find(i, u'[');
        if (i >= n - 1)
            break;
        if (masked.unit(i + 1) != u'[') {
            ++i;
            continue;
        }
        const qsizetype j = closeOf(i + 2);
        if (j < 0) {
            i += 2;
            continue;
        }
        const bool isEmbed = i >= 1 && masked.unit(i - 1) == u'!';
        const qsizetype from = lineStart + source.start(isEmbed ? i - 1 : i);
        const qsizetype to = lineStart + source.start(j + 2);
        recordWikilink(masked.mid(i + 2, j), isEmbed, TextRange::fromBounds(from, to), scan);
        i = j + 2;
    }
}

bool opensTag(const Chars& c, qsizetype k)
{
    switch (c.unit(k)) {
    case u'(': case u'[': case u'{': case u'>': case u',': case u';': case u'"': case u'\'':
        return true;
    default:
        return isWhiteSpaceCharacter(c.scalar(k));
    }
}

template <typename Add>
void tagsIn(const Chars& c, Add&& add)
{
    const qsizetype n = c.size();
    if (!c.has(kHash))
        return;
    qsizetype i = 0;
    while (i < n) {
        i = c.find(i, u'#');
        if (i >= n)
            break;
        if (i > 0 && !opensTag(c, i - 1)) {
            ++i;
            continue;
        }
        qsizetype k = i + 1;
        bool hasLetter = false;
        while (k < n) {
            const char16_t u = c.unit(k);
            if (u != u'-' && u != u'_' && u != u'/') {
                const char32_t scalar = c.scalar(k);
                if (isLetter(scalar))
                    hasLetter = true;
                else if (!isNumeric(scalar))
                    break;
            }
            ++k;
        }
        if (k == i + 1) {
            ++i;
            continue;
        }
        if (hasLetter) {
            const qsizetype end = c.unit(k - 1) == u'/' ? k - 1 : k;
            add(c.mid(i + 1, end));
        }
        i = k;
    }
}

void blockIDIn(const Chars& c, QStringList& into)
{
    if (!c.has(kCaret))
        return;
    qsizetype first = 0;
    qsizetype last = c.size();
    while (first < last && isSpaceOrTabUnit(c.unit(first)))
        ++first;
    while (last > first && isSpaceOrTabUnit(c.unit(last - 1)))
        --last;
    qsizetype caret = last - 1;
    while (caret >= first && c.unit(caret) != u'^')
        --caret;
    if (caret <= first || c.unit(caret - 1) != u' ' || caret + 1 >= last)
        return;
    for (qsizetype k = caret + 1; k < last; ++k) {
        if (c.unit(k) == u'-')
            continue;
        const char32_t scalar = c.scalar(k);
        if (!isLetter(scalar) && !isNumeric(scalar))
            return;
    }
    into.append(c.mid(caret + 1, last).toString());
}

// The runs of units other than space and tab, joined by single spaces.
QString joinRuns(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t') {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out.append(u' ');
        gap = false;
        out.append(c);
    }
    return out;
}

qint64 countWords(const Chars& c)
{
    if (c.onePerUnit()) {
        // A word starts at every non-space unit after a space (or at the start): a loop the compiler
        // vectorises.
        const char16_t* units = c.text().utf16();
        const qsizetype n = c.size();
        if (n == 0)
            return 0;
        auto isGap = [](char16_t u) { return int(u == u' ') | int(u == u'\t'); };
        qint64 words = 1 - isGap(units[0]);
        for (qsizetype k = 1; k < n; ++k)
            words += isGap(units[k - 1]) & (1 - isGap(units[k]));
        return words;
    }
    qint64 words = 0;
    bool inWord = false;
    for (qsizetype k = 0, n = c.size(); k < n; ++k) {
        const char16_t u = c.unit(k);
        const bool space = u == u' ' || u == u'\t';
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

// ---------------------------------------------------------------------------------------------------
// Excerpt helpers.

// Replaces, again and again, the first "[[" and the first "]]" after it by the display text of what lies
// between (the last non-empty "|"-separated piece when there is a "|", empty when every piece is; else
// the whole inner text), until no such pair is left.
//
// Done in one forward pass rather than by rewriting the text each time, which would be quadratic on
// deeply nested brackets. The text before a replacement never holds "[[" (it would have been found first)
// and never ends with "[", so it is final and the next search for "[[" starts at the display text. The
// display text holds no "]]" except perhaps at its last unit, so the next search for "]]" resumes there.
// The display text waits in `pending` as [pendingFrom, pendingTo), followed by the untouched input from
// `rest`; the positions of its "|" units are kept so that picking a piece never rescans it.
QString replaceWikilinks(const QString& input)
{
    if (!input.contains(u"[["))
        return input;
    const qsizetype n = input.size();
    QString out;
    out.reserve(n);
    QString pending;
    std::vector<qsizetype> bars; // "|" positions in `pending` below pendingTo, ascending
    qsizetype pendingFrom = 0;
    qsizetype pendingTo = 0;
    qsizetype rest = 0;

    auto pendingLength = [&] { return pendingTo - pendingFrom; };
    // Units of the text as it now stands, counted from the start of the pending display text.
    auto at = [&](qsizetype k) -> char16_t {
        const qsizetype length = pendingLength();
        return k < length ? pending[pendingFrom + k].unicode() : input[rest + k - length].unicode();
    };
    auto copyTo = [&](QString& target, qsizetype from, qsizetype to) {
        const qsizetype length = pendingLength();
        if (from < length)
            target.append(QStringView(pending).sliced(pendingFrom + from, std::min(to, length) - from));
        if (to > length) {
            const qsizetype a = std::max(from, length);
            target.append(QStringView(input).sliced(rest + a - length, to - a));
        }
    };
    auto truncatePending = [&](qsizetype to) {
        pendingTo = to;
        pending.truncate(to);
        while (!bars.empty() && bars.back() >= to)
            bars.pop_back();
    };
    auto appendInput = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (input[k] == u'|')
                bars.push_back(pending.size() + (k - from));
        pending.append(QStringView(input).sliced(from, to - from));
        pendingTo = pending.size();
    };

    while (true) {
        const qsizetype length = pendingLength();
        const qsizetype size = length + (n - rest);
        qsizetype open = -1;
        for (qsizetype k = 0; k + 1 < size; ++k) {
            if (at(k) == u'[' && at(k + 1) == u'[') {
                open = k;
                break;
            }
        }
        qsizetype closing = -1;
        if (open >= 0) {
            for (qsizetype k = std::max(open + 2, length - 1); k + 1 < size; ++k) {
                if (at(k) == u']' && at(k + 1) == u']') {
                    closing = k;
                    break;
                }
            }
        }
        if (closing < 0) {
            copyTo(out, 0, size);
            return out;
        }
        copyTo(out, 0, open);

        // Bring the inner text [open + 2, closing) together in `pending`.
        qsizetype innerFrom = 0;
        if (open + 2 >= length) {
            pending.clear();
            bars.clear();
            pendingFrom = pendingTo = 0;
            appendInput(rest + open + 2 - length, rest + closing - length);
        } else {
            innerFrom = pendingFrom + open + 2;
            if (closing < length)
                truncatePending(pendingFrom + closing);
            else
                appendInput(rest, rest + closing - length);
        }
        const qsizetype innerTo = pendingTo;
        rest += closing + 2 - length;

        // Its display part.
        qsizetype from = innerFrom;
        qsizetype to = innerTo;
        qsizetype end = innerTo;
        bool found = false;
        for (size_t b = bars.size(); b > 0 && bars[b - 1] >= innerFrom; --b) {
            const qsizetype bar = bars[b - 1];
            if (bar + 1 < end) {
                from = bar + 1;
                to = end;
                found = true;
                break;
            }
            end = bar;
        }
        if (!found)
            to = end; // no "|": the whole text; only empty pieces after the first: the first piece
        pendingFrom = from;
        truncatePending(to);
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------------

std::optional<WikilinkBar> wikilinkBar(QStringView inner)
{
    const qsizetype bar = inner.indexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    return WikilinkBar{bar > 0 && inner[bar - 1] == u'\\' ? bar - 1 : bar, bar + 1};
}

void extractWikilinks(QStringView maskedLine, qint64 lineStart, NoteScan& scan, QStringView sourceLine)
{
    std::vector<qsizetype> maskedStarts;
    std::vector<qsizetype> sourceStarts;
    std::vector<qsizetype> memo;
    const Chars masked = Chars::of(maskedLine, maskedStarts);
    Chars source = masked;
    if (!sourceLine.isNull()) {
        source = Chars::of(sourceLine, sourceStarts);
        if (source.size() != masked.size()) // not the masked form of this line: count the masked units
            source = masked;
    }
    wikilinksIn(masked, source, lineStart, memo, scan);
}

QString blankedCharacters(QStringView line, const std::vector<TextRange>& ranges)
{
    std::vector<qsizetype> starts;
    std::vector<qsizetype> blankedStarts;
    std::vector<char> covered;
    QString out;
    const Chars chars = Chars::of(line, starts);
    return blankRanges(chars, ranges, out, blankedStarts, covered).text().toString();
}

void extractTags(QStringView maskedLine, NoteScan& scan)
{
    std::vector<qsizetype> starts;
    tagsIn(Chars::of(maskedLine, starts), [&](QStringView tag) { scan.tags.append(tag.toString()); });
}

void extractBlockID(QStringView maskedLine, NoteScan& scan)
{
    std::vector<qsizetype> starts;
    blockIDIn(Chars::of(maskedLine, starts), scan.blockIDs);
}

QString withoutEmbeds(QStringView text)
{
    if (!text.contains(u"](") && !text.contains(u"![["))
        return text.toString();
    const qsizetype n = text.size();

    // Embeds: the first "![[" and the first "]]" after it, again and again. Cutting one out can complete
    // a new "![[" across the cut ("!" + "![[x]]" + "[["), which is looked for right after each cut; each
    // search starts where the last one ended, so this is one pass.
    QString stage;
    stage.reserve(n);
    qsizetype p = 0;
    bool justCut = false;
    while (true) {
        qsizetype open = -1;      // where a "![[" starts, in `stage` when across the cut, else in `text`
        qsizetype afterOpen = -1; // the unit of `text` after its "[["
        bool acrossCut = false;
        if (justCut) {
            const QStringView next = text.sliced(p);
            if (stage.endsWith(u"![") && next.startsWith(u'[')) {
                open = stage.size() - 2;
                afterOpen = p + 1;
                acrossCut = true;
            } else if (stage.endsWith(u'!') && next.startsWith(u"[[")) {
                open = stage.size() - 1;
                afterOpen = p + 2;
                acrossCut = true;
            }
        }
        if (!acrossCut) {
            open = text.indexOf(u"![[", p);
            afterOpen = open + 3;
        }
        const qsizetype close = open < 0 ? -1 : text.indexOf(u"]]", afterOpen);
        if (close < 0) {
            stage.append(text.sliced(p));
            break;
        }
        if (acrossCut)
            stage.truncate(open);
        else
            stage.append(text.sliced(p, open - p));
        p = close + 2;
        justCut = true;
    }

    // Links and images: "[" (or "![") up to the first "]" after it, directly followed by "(", up to the
    // first ")" after that. Both searches only move forwards; text between links is copied in runs.
    const QStringView t = stage;
    const qsizetype m = t.size();
    QString out;
    out.reserve(m);
    qsizetype bracket = -1;
    qsizetype paren = -1;
    qsizetype run = 0; // start of the text not yet copied
    for (qsizetype i = 0; i < m;) {
        const QChar c = t[i];
        qsizetype open = -1;
        if (c == u'[')
            open = i;
        else if (c == u'!' && i + 1 < m && t[i + 1] == u'[')
            open = i + 1;
        if (open < 0 || (open + 1 < m && t[open + 1] == u'[')) {
            ++i;
            continue;
        }
        if (bracket <= open) {
            bracket = t.indexOf(u']', open + 1);
            if (bracket < 0)
                bracket = m;
        }
        if (bracket + 1 >= m || t[bracket + 1] != u'(') {
            ++i;
            continue;
        }
        if (paren <= bracket + 1) {
            paren = t.indexOf(u')', bracket + 2);
            if (paren < 0)
                paren = m;
        }
        if (paren >= m) {
            ++i;
            continue;
        }
        out.append(t.sliced(run, i - run));
        if (open == i) // a link keeps its text; an image goes whole
            out.append(t.sliced(open + 1, bracket - open - 1));
        i = paren + 1;
        run = i;
    }
    out.append(t.sliced(run));

    if (out == text)
        return text.toString();
    QString collapsed(out.size(), Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(collapsed.data());
    qsizetype written = 0;
    for (const QChar c : std::as_const(out)) {
        if (c == u' ' && written > 0 && units[written - 1] == u' ')
            continue;
        units[written++] = c.unicode();
    }
    collapsed.truncate(written);
    return unicode::trimmedSpaces(collapsed);
}

QString plainPreview(QStringView maskedLine, std::optional<QStringView> judgingLine)
{
    QStringView line = unicode::trimSpaces(maskedLine);
    const QStringView judge = judgingLine ? unicode::trimSpaces(*judgingLine) : line;
    if (line.isEmpty())
        return QString();
    if (beginsWith(judge, u"#") || beginsWith(judge, u">") || beginsWith(judge, u"---"))
        return QString();
    static constexpr std::array<QStringView, 6> prefixes = {u"- [ ] ", u"- [x] ", u"- ", u"* ", u"+ ", u"> "};
    for (const QStringView prefix : prefixes) {
        if (beginsWith(line, prefix)) {
            line = line.sliced(prefix.size());
            break;
        }
    }
    QString text = withoutEmbeds(line);
    removePairs(text, u'*');
    removePairs(text, u'_');
    removePairs(text, u'=');
    return unicode::trimmedSpaces(replaceWikilinks(text));
}

NoteScan scan(QStringView body, bool masksMarkup)
{
    return scan(CommonMarkTree(body), masksMarkup);
}

NoteScan scan(const CommonMarkTree& tree, bool masksMarkup)
{
    NoteScan result;
    const QStringView body = tree.text();
    const TreeReading reading = readTree(tree, masksMarkup, result);
    const std::vector<Hidden>& hidden = reading.hidden;

    Workspace work;
    QSet<QString> seenTags;
    bool excerptFound = false;
    qint64 index = 0;
    qsizetype lineStart = 0;
    size_t firstHidden = 0; // the first hidden range that does not end before the current line

    while (true) {
        const qsizetype feed = body.indexOf(u'\n', lineStart);
        const qsizetype lineEnd = feed < 0 ? body.size() : feed;
        const QStringView line = body.sliced(lineStart, lineEnd - lineStart);

        // The hidden ranges that touch this line, in the line's offsets.
        while (firstHidden < hidden.size() && hidden[firstHidden].range.end() <= lineStart)
            ++firstHidden;
        work.hidden.clear();
        work.unread.clear();
        bool holdsHTML = false;
        bool wholeLineHidden = false;
        for (size_t h = firstHidden; h < hidden.size() && hidden[h].range.location < lineEnd; ++h) {
            const qsizetype from = std::max(hidden[h].range.location, lineStart);
            const qsizetype to = std::min(hidden[h].range.end(), lineEnd);
            if (to <= from)
                continue;
            const TextRange range = TextRange::fromBounds(from - lineStart, to - lineStart);
            work.unread.push_back(range);
            if (hidden[h].kind == Hidden::Kind::autolink)
                continue;
            work.hidden.push_back(range);
            holdsHTML = holdsHTML || hidden[h].kind == Hidden::Kind::html;
            if (from == lineStart && to == lineEnd)
                wholeLineHidden = true; // a line of a code or HTML block, or a span that fills the line
        }

        const bool headingLine = index < qint64(reading.headingLines.size()) && reading.headingLines[size_t(index)];
        if (!headingLine && !wholeLineHidden && !line.isEmpty()) {
            const Chars source = Chars::of(line, work.sourceStarts);
            const Chars masked = blankRanges(source, work.hidden, work.masked, work.maskedStarts, work.covered);
            const Chars syntax = work.unread.size() == work.hidden.size()
                                     ? masked
                                     : blankRanges(source, work.unread, work.syntax, work.syntaxStarts, work.covered);

            result.wordCount += countWords(masked);
            wikilinksIn(syntax, source, lineStart, work.memo, result);
            tagsIn(syntax, [&](QStringView tag) {
                QString text = tag.toString();
                if (!seenTags.contains(text)) {
                    seenTags.insert(text);
                    result.tags.append(std::move(text));
                }
            });
            blockIDIn(syntax, result.blockIDs);

            if (!excerptFound) {
                QString preview;
                if (holdsHTML) {
                    // Judged by the line with its code alone blanked: a line that only looks like a quote or
                    // a heading once its tags are gone is neither.
                    work.codeOnly.clear();
                    for (size_t h = firstHidden; h < hidden.size() && hidden[h].range.location < lineEnd; ++h) {
                        if (hidden[h].kind != Hidden::Kind::code)
                            continue;
                        const qsizetype from = std::max(hidden[h].range.location, lineStart);
                        const qsizetype to = std::min(hidden[h].range.end(), lineEnd);
                        if (to > from)
                            work.codeOnly.push_back(TextRange::fromBounds(from - lineStart, to - lineStart));
                    }
                    const Chars judging =
                        blankRanges(source, work.codeOnly, work.judging, work.judgingStarts, work.covered);
                    preview = plainPreview(masked.text(), judging.text());
                    if (masked.text() != judging.text())
                        preview = joinRuns(preview);
                } else {
                    preview = plainPreview(masked.text(), std::nullopt);
                }
                if (!preview.isEmpty()) {
                    // Up to 200 units hold at most 200 characters.
                    if (preview.size() > 200) {
                        const Chars characters = Chars::of(preview, work.judgingStarts);
                        if (characters.size() > 200)
                            preview = characters.mid(0, 200).toString();
                    }
                    result.excerpt = preview;
                    excerptFound = true;
                }
            }
        }

        if (feed < 0)
            break;
        lineStart = feed + 1;
        ++index;
    }
    return result;
}

} // namespace vesk::MarkdownScanner
