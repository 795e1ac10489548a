#include "Markdown/CommonMark.h"

#include "Markdown/CmarkGfm.h"

#include <cmark-gfm/houdini.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/syntax_extension.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vesk {

namespace {

// The extensions every tree is read with. Registering them is not safe from two threads at once (the
// library keeps a plain flag), so it happens once, behind a guard; finding them afterwards only reads.
struct Extensions {
    cmark_syntax_extension* table = nullptr;
    cmark_syntax_extension* strikethrough = nullptr;
    cmark_syntax_extension* tasklist = nullptr;
    cmark_syntax_extension* autolink = nullptr;
    // Whether the autolink's characters are marked for good (see below).
    bool autolinkCharactersMarked = false;
    // The autolink's own list of those characters, taken off it and kept here.
    cmark_llist* takenAutolinkCharacters = nullptr;
};

// cmark-gfm's inline pass marks the characters its extensions look at (the autolink's ':' and 'w',
// strikethrough's '~') in tables the whole process shares when a document's pass starts, and unmarks them when
// it ends: two passes at once unmark them under each other and miss autolinks and strikethrough.
// The autolink's characters are marked once, here, and taken off its list, which leaves its passes nothing to
// mark or unmark. A character marked for a parser without the autolink only cuts a run of text in two, and
// cmark-gfm joins the pieces again before it hands the tree over. Strikethrough keeps its '~': cmark-gfm finds
// the extension that closes a delimiter run through that list.
bool markAutolinkCharactersForGood(Extensions& e)
{
    if (!e.autolink)
        return false;
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    if (!parser)
        return false;
    cmark_parser_attach_syntax_extension(parser, e.autolink);
    cmark_manage_extensions_special_characters(parser, 1);
    cmark_parser_free(parser);
    e.takenAutolinkCharacters = e.autolink->special_inline_chars;
    cmark_syntax_extension_set_special_inline_chars(e.autolink, nullptr);
    return true;
}

const Extensions& extensions()
{
    static const Extensions found = [] {
        static std::once_flag once;
        std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
        Extensions e;
        e.table = cmark_find_syntax_extension("table");
        e.strikethrough = cmark_find_syntax_extension("strikethrough");
        e.tasklist = cmark_find_syntax_extension("tasklist");
        e.autolink = cmark_find_syntax_extension("autolink");
        e.autolinkCharactersMarked = markAutolinkCharactersForGood(e);
        return e;
    }();
    return found;
}

// The extensions a text can make use of, as a set of bits. Each matches only around characters of its own,
// and one attached to a parser that never meets them leaves the tree as it would be without it (where its
// failed matches split a text node, cmark-gfm joins the pieces again before it hands the tree over):
//   - a table needs a '|' in its rows, or, for one column, a delimiter row that only a ':', VT or FF tell
//     apart from a setext underline;
//   - strikethrough needs a '~', a task item a '[' for its check box;
//   - an autolink needs a ':' after its scheme, an '@' in an address, or "www." (in any letter case here).
// A parser with fewer extensions reads less: most notes give no reason for the autolink extension to stop
// at every 'w' and ':' or for the table extension to look at every paragraph line.
enum ExtensionBit : unsigned { tableBit = 1, strikethroughBit = 2, tasklistBit = 4, autolinkBit = 8 };

unsigned extensionsUsedBy(QByteArrayView bytes)
{
    const auto holds = [&](char c) { return bytes.contains(c); };
    unsigned used = 0;
    if (holds('|') || holds(':') || holds('\v') || holds('\f'))
        used |= tableBit;
    if (holds('~'))
        used |= strikethroughBit;
    if (holds('['))
        used |= tasklistBit;
    if (holds(':') || holds('@')) {
        used |= autolinkBit;
    } else {
        const auto isW = [](char c) { return c == 'w' || c == 'W'; };
        for (qsizetype dot = bytes.indexOf('.', 3); dot >= 0; dot = bytes.indexOf('.', dot + 1)) {
            if (isW(bytes[dot - 1]) && isW(bytes[dot - 2]) && isW(bytes[dot - 3])) {
                used |= autolinkBit;
                break;
            }
        }
    }
    return used;
}

// A parser of this thread with the extensions of `used` attached, made once and used again: cmark-gfm
// resets a parser to a fresh state when it finishes a document, extensions kept.
cmark_parser* parserFor(unsigned used)
{
    struct Parsers {
        std::array<cmark_parser*, 16> byExtensions{};
        ~Parsers()
        {
            for (cmark_parser* parser : byExtensions) {
                if (parser)
                    cmark_parser_free(parser);
            }
        }
    };
    thread_local Parsers parsers;
    cmark_parser*& parser = parsers.byExtensions[used & 15];
    if (!parser) {
        parser = cmark_parser_new(CMARK_OPT_SOURCEPOS);
        const Extensions& e = extensions();
        const std::pair<cmark_syntax_extension*, unsigned> all[] = {
            {e.table, tableBit}, {e.strikethrough, strikethroughBit}, {e.tasklist, tasklistBit}, {e.autolink, autolinkBit}};
        for (const auto& [extension, bit] : all) {
            if (extension && (used & bit))
                cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    return parser;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Whether the line [from, end) starts as the task list extension's scanner reads a task item: blanks, a bullet or
// digits and any one character, blanks, "[ ]", "[x]" or "[X]", a blank (blanks: space, tab, VT, FF; not the line's
// end).
bool looksLikeTaskLine(const char* b, qsizetype from, qsizetype end)
{
    const auto blank = [&](qsizetype at) {
        return at < end && (b[at] == ' ' || b[at] == '\t' || b[at] == '\v' || b[at] == '\f');
    };
    // From `at`, after the marker: blanks, the box, a blank.
    const auto boxFollows = [&](qsizetype at) {
        if (!blank(at))
            return false;
        while (blank(at))
            ++at;
        if (at + 3 > end || b[at] != '[' || (b[at + 1] != ' ' && b[at + 1] != 'x' && b[at + 1] != 'X') || b[at + 2] != ']')
            return false;
        return blank(at + 3);
    };
    qsizetype at = from;
    while (blank(at))
        ++at;
    if (at >= end)
        return false;
    if (b[at] == '-' || b[at] == '+' || b[at] == '*')
        return boxFollows(at + 1);
    // Digits, then any one character (its UTF-8 bytes): the digits may end anywhere in their run.
    for (qsizetype digits = at; digits < end && b[digits] >= '0' && b[digits] <= '9'; ++digits) {
        qsizetype next = digits + 2;
        while (next < end && (static_cast<unsigned char>(b[next]) & 0xC0) == 0x80)
            ++next;
        if (digits + 1 < end && boxFollows(next))
            return true;
    }
    return false;
}

// Node data is read where cmark-gfm holds it, as bytes and a length: its getters first copy data that points
// into a block's content into a string of their own, which would then be measured again. A null view stands
// for no data (a getter's null), an empty one for empty data (the getter's "").
QByteArrayView viewOf(const cmark_chunk& chunk)
{
    return chunk.data ? QByteArrayView(reinterpret_cast<const char*>(chunk.data), chunk.len) : QByteArrayView("", 0);
}

QString fromUtf8(QByteArrayView bytes)
{
    if (bytes.isNull())
        return QString();
    if (bytes.size() < 3 || bytes[0] != '\xEF')
        return QString::fromUtf8(bytes);
    // Qt's conversion drops a byte order mark at the start, which is a character of the note's text here.
    qsizetype marks = 0;
    while (bytes.sliced(3 * marks).startsWith("\xEF\xBB\xBF"))
        ++marks;
    if (marks > 0)
        return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(bytes.sliced(3 * marks));
    return QString::fromUtf8(bytes);
}

// A unit of the text as cmark-gfm was given it: NUL and a lone surrogate as U+FFFD, CR as a space.
QChar asRead(QStringView t, qsizetype i)
{
    const QChar c = t[i];
    if (c.unicode() == 0)
        return QChar(0xFFFD);
    if (c == u'\r')
        return QChar(u' ');
    if (c.isHighSurrogate() && !(i + 1 < t.size() && t[i + 1].isLowSurrogate()))
        return QChar(0xFFFD);
    if (c.isLowSurrogate() && !(i > 0 && t[i - 1].isHighSurrogate()))
        return QChar(0xFFFD);
    return c;
}

bool isLinkOrImage(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE;
}

// What is kept about the nodes of one tree, in a flat table: a node is given the next slot the first time it
// is asked about, and the slot's number is kept in the node's user data, which nothing else of this tree
// uses. Finding a node's slot then costs neither hashing nor an allocation of its own, and the whole table
// goes in one free. (A node whose user data holds anything else is found through a map instead.)
class NodeTable {
public:
    enum Flag : unsigned char { rangeKnown = 1, rangeInProgress = 2, inlinesPlaced = 4 };
    // Laid out as a map's entry, so that a slot found reads as one: `first` the node, `second` its range.
    struct Slot {
        cmark_node* first = nullptr;
        TextRange second;
        unsigned char flags = 0;
    };

    // The node's slot, or null when it has none yet. Valid until the next slot is made.
    Slot* find(cmark_node* node)
    {
        const std::uintptr_t number = reinterpret_cast<std::uintptr_t>(node->user_data);
        if (number > 0 && number <= slots.size() && slots[number - 1].first == node)
            return &slots[number - 1];
        if (number == 0 || foreign.empty())
            return nullptr;
        const auto found = foreign.find(node);
        return found == foreign.end() ? nullptr : &slots[found->second];
    }
    // The node's slot, made when it has none. Valid until the next slot is made.
    Slot& slot(cmark_node* node)
    {
        if (Slot* found = find(node))
            return *found;
        if (slots.empty())
            slots.reserve(64);
        slots.push_back(Slot{node, {}, 0});
        if (node->user_data)
            foreign.emplace(node, slots.size() - 1);
        else
            node->user_data = reinterpret_cast<void*>(std::uintptr_t(slots.size()));
        return slots.back();
    }

private:
    std::vector<Slot> slots;
    std::unordered_map<cmark_node*, size_t> foreign;
};

// The ranges known, read and written as a map from node to range.
class NodeRanges {
public:
    explicit NodeRanges(NodeTable& table)
        : table(table)
    {
    }
    NodeTable::Slot* find(cmark_node* node) const
    {
        NodeTable::Slot* found = table.find(node);
        return found && (found->flags & NodeTable::rangeKnown) ? found : nullptr;
    }
    static NodeTable::Slot* end() { return nullptr; }
    TextRange& operator[](cmark_node* node)
    {
        NodeTable::Slot& slot = table.slot(node);
        if (!(slot.flags & NodeTable::rangeKnown)) {
            slot.second = {};
            slot.flags |= NodeTable::rangeKnown;
        }
        return slot.second;
    }

private:
    NodeTable& table;
};

// One flag of the nodes, read and written as a set of nodes.
class NodeFlags {
public:
    NodeFlags(NodeTable& table, NodeTable::Flag flag)
        : table(table)
        , flag(flag)
    {
    }
    // As a set's insert: whether the node was not in the set before.
    std::pair<cmark_node*, bool> insert(cmark_node* node)
    {
        NodeTable::Slot& slot = table.slot(node);
        const bool added = !(slot.flags & flag);
        slot.flags |= flag;
        return {node, added};
    }

private:
    NodeTable& table;
    NodeTable::Flag flag;
};

// An inline with children whose opening has been placed and whose children are being placed: from `start`, its
// opening delimiter `n` bytes long, its children placed up to `end`, `child` the next to place.
struct OpenInline {
    cmark_node* node;
    qsizetype start;
    qsizetype n;
    qsizetype end;
    cmark_node* child;
};

} // namespace

struct CommonMarkTree::Data {
    QString text;
    QByteArray bytes;                    // what cmark-gfm read: the text as UTF-8, CR and NUL replaced
    bool oneToOne = false;               // each unit of `text` is one byte of `bytes` (ASCII text)
    cmark_node* root = nullptr;
    // Per node: its range once given, and whether it is being worked out. Every range given once is kept:
    // callers ask for a node's range again and again, and an inline's or a block's range is read from its
    // neighbours' and parents' ranges. A range read from a neighbour's may come back to a node whose range is
    // being worked out (a link whose last child is a bare address placed by its parent's end): that node
    // then answers with cmark-gfm's own position rather than asking its neighbours again without end.
    NodeTable nodes;
    NodeRanges ranges{nodes};
    // The line `lineAt` found last: callers mostly ask about offsets on the same line or the next.
    qsizetype lastLineFound = 0;
    // Per table: where its header row is when paragraph lines came before it (see `splitHeader`).
    std::unordered_map<cmark_node*, std::pair<qsizetype, int>> splitHeaders;
    bool placingInOrder = false;
    // Per paragraph that starts with "[": the lines its link reference definitions took.
    std::unordered_map<cmark_node*, int> definitionLines;
    // Kept between calls of `continuationStart`, which lists a leaf's containers.
    std::vector<cmark_node*> containers;
    // The leaves whose inlines have been placed (or are being placed) by `placeInlines`.
    NodeFlags placedLeaves{nodes, NodeTable::inlinesPlaced};
    // The inlines `placeInline` has opened and not yet closed, innermost last (kept between calls).
    std::vector<OpenInline> openInlines;

    ~Data()
    {
        if (root)
            cmark_node_free(root);
    }

    // The tables below are made on first use: a reader that only walks the tree and reads its nodes' data
    // (the export) never pays for them.

    // The UTF-16 offset of the character a byte of `bytes` (or the end) belongs to. A byte's index is its
    // offset while `oneToOne`. Otherwise the offsets are counted from the place asked about last (callers
    // mostly go forward through the text, a little at a time), and a table of every byte's offset is made
    // once that counting has gone over the text a few times (at once for a short text).
    qsizetype unitOf(qsizetype byte)
    {
        if (oneToOne)
            return byte;
        if (unitOfByte.empty()) {
            const char* b = bytes.constData();
            while (byte > 0 && byte < bytes.size() && isContinuationByte(b[byte]))
                --byte;
            if (countedEnough(std::abs(byte - cursorByte)))
                return unitOfByte[size_t(byte)];
            cursorUnit += byte >= cursorByte ? unitsIn(b, cursorByte, byte) : -unitsIn(b, byte, cursorByte);
            cursorByte = byte;
            return cursorUnit;
        }
        return unitOfByte[size_t(byte)];
    }
    // The first byte of the character at UTF-16 offset `unit` (of the character after it when `unit` is
    // the second half of a surrogate pair).
    qsizetype byteOfUnit(qsizetype unit)
    {
        if (oneToOne)
            return unit;
        if (unitOfByte.empty()) {
            const char* b = bytes.constData();
            const qsizetype size = bytes.size();
            const qsizetype from = cursorByte;
            while (cursorByte < size && cursorUnit < unit)
                cursorUnit += unitsOfByte(b[cursorByte++]);
            while (cursorByte < size && isContinuationByte(b[cursorByte]))
                ++cursorByte;
            // Back a character at a time while the one before the cursor starts at `unit` or after it.
            while (cursorByte > 0) {
                qsizetype lead = cursorByte - 1;
                while (lead > 0 && isContinuationByte(b[lead]))
                    --lead;
                if (cursorUnit - unitsOfByte(b[lead]) < unit)
                    break;
                cursorUnit -= unitsOfByte(b[lead]);
                cursorByte = lead;
            }
            if (!countedEnough(std::abs(cursorByte - from)))
                return cursorByte;
        }
        return qsizetype(std::lower_bound(unitOfByte.begin(), unitOfByte.end(), qint32(unit)) - unitOfByte.begin());
    }
    // UTF-16 offset and byte offset of each line's start.
    const std::vector<qsizetype>& lineStarts()
    {
        if (lineStartUnits.empty())
            makeLines();
        return lineStartUnits;
    }
    const std::vector<qsizetype>& lineBytes()
    {
        if (lineStartUnits.empty())
            makeLines();
        return lineStartBytes;
    }

    // The byte index of the line feed (or the end) of the line holding `byte`.
    qsizetype lineEndByte(qsizetype byte)
    {
        const std::vector<qsizetype>& starts = lineBytes();
        const auto it = std::upper_bound(starts.begin(), starts.end(), byte);
        return it == starts.end() ? bytes.size() : *it - 1;
    }

private:
    std::vector<qint32> unitOfByte;
    // Where the counting of `unitOf` and `byteOfUnit` stands: the first byte of a character and its offset.
    qsizetype cursorByte = 0;
    qsizetype cursorUnit = 0;
    // How many bytes the counting has gone over.
    qsizetype counted = 0;

    static bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    // The units a byte adds: a character's first byte adds its units (two for the four bytes of a surrogate
    // pair, one for any other), the bytes after it none.
    static int unitsOfByte(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return (u & 0xC0) == 0x80 ? 0 : u >= 0xF0 ? 2 : 1;
    }
    // The units of the characters whose first bytes lie in [from, to), eight bytes at a time: one per byte,
    // less the bytes that continue a character, plus one for each first byte of four. The counts are kept
    // per byte lane for up to 31 words, so that their sum fits in the top byte of a multiplication.
    static qsizetype unitsIn(const char* b, qsizetype from, qsizetype to)
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        qsizetype units = 0;
        while (to - from >= 8) {
            const qsizetype words = std::min<qsizetype>((to - from) / 8, 31);
            quint64 continuing = 0;
            quint64 fourByteLeads = 0;
            for (qsizetype k = 0; k < words; ++k, from += 8) {
                quint64 w = 0;
                std::memcpy(&w, b + from, sizeof w);
                continuing += ((w & ~(w << 1)) >> 7) & ones;
                fourByteLeads += ((w & (w << 1) & (w << 2) & (w << 3)) >> 7) & ones;
            }
            units += 8 * words - qsizetype((continuing * ones) >> 56) + qsizetype((fourByteLeads * ones) >> 56);
        }
        for (; from < to; ++from)
            units += unitsOfByte(b[from]);
        return units;
    }
    // Adds `more` bytes to the counting; true (with the table made) once it has gone on too long: over four
    // times the text, as readers that go through the text a few times over do. A short text gets its
    // table at once: it costs little, and its readers (a note being indexed, the lines around the caret)
    // mostly ask about places all over it, back and forth.
    bool countedEnough(qsizetype more)
    {
        constexpr qsizetype shortText = 64 * 1024;
        counted += more;
        if (bytes.size() > shortText && counted <= 4 * bytes.size())
            return false;
        makeUnitOfByte();
        return true;
    }
    std::vector<qsizetype> lineStartUnits;
    std::vector<qsizetype> lineStartBytes;

    void makeLines()
    {
        // A line feed is one unit and one byte, and no other character gives the byte 0x0A, so the n-th line
        // feed of the text is the n-th of the bytes.
        lineStartUnits.push_back(0);
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            lineStartUnits.push_back(at + 1);
        lineStartBytes.reserve(lineStartUnits.size());
        lineStartBytes.push_back(0);
        const char* b = bytes.constData();
        const char* const end = b + bytes.size();
        for (const char* at = b; at < end;) {
            const char* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!feed)
                break;
            lineStartBytes.push_back(feed - b + 1);
            at = feed + 1;
        }
    }

    void makeUnitOfByte()
    {
        // As the text was written to `bytes`: a surrogate pair gives four bytes, NUL and a lone surrogate the
        // three of U+FFFD, any other unit one to three bytes by its value; every byte of a character maps to
        // the character's first unit.
        unitOfByte.resize(size_t(bytes.size() + 1));
        qint32* out = unitOfByte.data();
        const char16_t* units = QStringView(text).utf16();
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = units[i];
            int length = 3;
            if (c < 0x80 && c != 0)
                length = 1;
            else if (c < 0x800 && c != 0)
                length = 2;
            else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1]))
                length = 4;
            for (int k = 0; k < length; ++k)
                *out++ = qint32(i);
            i += length == 4 ? 1 : 0;
        }
        *out = qint32(n);
    }
};

namespace {

// The text as UTF-8 with a lone surrogate and NUL written as U+FFFD and CR as a space, one pass into a
// buffer sized beforehand (a unit below 0x80 makes one byte, NUL three, any other at most three: a surrogate
// pair four for two units).
QByteArray bytesOfUnusualText(QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* units = text.utf16();
    qsizetype bound = n;
    for (qsizetype i = 0; i < n; ++i)
        bound += units[i] >= 0x80 || units[i] == 0 ? 2 : 0;
    QByteArray bytes(bound, Qt::Uninitialized);
    char* out = bytes.data();
    const auto put = [&](char32_t c) {
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80 && c != 0 && c != u'\r')
            *out++ = char(c);
        else if (c == 0)
            put(0xFFFD);
        else if (c == u'\r')
            put(U' ');
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1]))
            put(QChar::surrogateToUcs4(c, units[++i]));
        else if (QChar::isSurrogate(c))
            put(0xFFFD);
        else
            put(c);
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

// Whether the text holds NUL or a surrogate, read four units at a time: a 16-bit lane is zero exactly when
// subtracting one from it borrows out of a lane whose top bit was clear.
bool holdsNulOrSurrogate(QStringView text)
{
    constexpr quint64 lowBits = 0x0001000100010001ull;
    constexpr quint64 highBits = 0x8000800080008000ull;
    const auto hasZeroLane = [](quint64 w) { return ((w - lowBits) & ~w & highBits) != 0; };
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w = 0;
        std::memcpy(&w, units + i, sizeof w);
        if (hasZeroLane(w) || hasZeroLane((w & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull))
            return true;
    }
    for (; i < n; ++i) {
        if (units[i] == 0 || (units[i] & 0xF800) == 0xD800)
            return true;
    }
    return false;
}

} // namespace

CommonMarkTree::CommonMarkTree(QStringView text, Begins begins)
    : d(std::make_unique<Data>())
{
    d->text = text.toString();
    // cmark-gfm drops a byte order mark that begins the first line. Within a document the mark is a
    // character, neither space nor punctuation: it is read as U+4E00, another such, as long in UTF-16 and
    // in UTF-8.
    if (begins == Begins::withinDocument && d->text.startsWith(QChar(0xFEFF)))
        d->text[0] = QChar(0x4E00);
    const QString& read = d->text;
    const qsizetype n = read.size();
    // Most notes hold neither NUL nor a surrogate (a character beyond the Basic Multilingual Plane): Qt's own
    // conversion, which copies runs of ASCII many units at a time, then writes exactly the bytes wanted once
    // each CR is made a space. Anything else takes the careful path.
    if (holdsNulOrSurrogate(read)) {
        d->bytes = bytesOfUnusualText(read);
    } else {
        d->bytes = read.toUtf8();
        for (qsizetype at = d->bytes.indexOf('\r'); at >= 0; at = d->bytes.indexOf('\r', at + 1))
            d->bytes[at] = ' ';
    }
    d->oneToOne = d->bytes.size() == n;

    const unsigned used = extensionsUsedBy(d->bytes);
    cmark_parser* parser = parserFor(used);
    cmark_parser_feed(parser, d->bytes.constData(), size_t(d->bytes.size()));
    // The block pass (the feed above) keeps no shared state; an inline pass that marks and unmarks
    // characters in the shared tables (strikethrough's always, the autolink's unless they are marked for
    // good) runs one at a time.
    const bool marksCharacters = (used & strikethroughBit)
                                 || ((used & autolinkBit) && !extensions().autolinkCharactersMarked);
    if (marksCharacters) {
        static std::mutex inlinePass;
        const std::lock_guard lock(inlinePass);
        d->root = cmark_parser_finish(parser);
    } else {
        d->root = cmark_parser_finish(parser);
    }
}

CommonMarkTree::~CommonMarkTree() = default;
CommonMarkTree::CommonMarkTree(CommonMarkTree&&) noexcept = default;
CommonMarkTree& CommonMarkTree::operator=(CommonMarkTree&&) noexcept = default;

QStringView CommonMarkTree::text() const { return d->text; }
cmark_node* CommonMarkTree::root() const { return d->root; }

cmark_node* CommonMarkTree::firstChild(cmark_node* node) { return node ? cmark_node_first_child(node) : nullptr; }
cmark_node* CommonMarkTree::next(cmark_node* node) { return node ? cmark_node_next(node) : nullptr; }
cmark_node* CommonMarkTree::parent(cmark_node* node) { return node ? cmark_node_parent(node) : nullptr; }

CommonMarkTree::Kind CommonMarkTree::kind(cmark_node* node)
{
    if (!node)
        return Kind::other;
    const auto type = cmark_node_type(node->type);
    switch (type) {
    case CMARK_NODE_DOCUMENT: return Kind::document;
    case CMARK_NODE_BLOCK_QUOTE: return Kind::blockQuote;
    case CMARK_NODE_LIST: return Kind::list;
    case CMARK_NODE_ITEM: return Kind::item;
    case CMARK_NODE_CODE_BLOCK: return Kind::codeBlock;
    case CMARK_NODE_HTML_BLOCK: return Kind::htmlBlock;
    case CMARK_NODE_PARAGRAPH: return Kind::paragraph;
    case CMARK_NODE_HEADING: return Kind::heading;
    case CMARK_NODE_THEMATIC_BREAK: return Kind::thematicBreak;
    case CMARK_NODE_TEXT: return Kind::text;
    case CMARK_NODE_SOFTBREAK: return Kind::softBreak;
    case CMARK_NODE_LINEBREAK: return Kind::lineBreak;
    case CMARK_NODE_CODE: return Kind::code;
    case CMARK_NODE_HTML_INLINE: return Kind::htmlInline;
    case CMARK_NODE_EMPH: return Kind::emphasis;
    case CMARK_NODE_STRONG: return Kind::strong;
    case CMARK_NODE_LINK: return Kind::link;
    case CMARK_NODE_IMAGE: return Kind::image;
    default: break;
    }
    if (type == CMARK_NODE_TABLE)
        return Kind::table;
    if (type == CMARK_NODE_TABLE_ROW)
        return Kind::tableRow;
    if (type == CMARK_NODE_TABLE_CELL)
        return Kind::tableCell;
    if (type == CMARK_NODE_STRIKETHROUGH)
        return Kind::strikethrough;
    return Kind::other;
}

bool CommonMarkTree::isBlock(Kind kind)
{
    switch (kind) {
    case Kind::document:
    case Kind::blockQuote:
    case Kind::list:
    case Kind::item:
    case Kind::codeBlock:
    case Kind::htmlBlock:
    case Kind::paragraph:
    case Kind::heading:
    case Kind::thematicBreak:
    case Kind::table:
    case Kind::tableRow:
    case Kind::tableCell:
        return true;
    default:
        return false;
    }
}

// --- Lines and units ----------------------------------------------------------------------------------

qsizetype CommonMarkTree::lineCount() const { return qsizetype(d->lineStarts().size()); }

qsizetype CommonMarkTree::lineStart(qsizetype line) const
{
    if (line < 0)
        return 0;
    if (line >= lineCount())
        return d->text.size();
    return d->lineStarts()[size_t(line)];
}

qsizetype CommonMarkTree::lineEnd(qsizetype line) const
{
    if (line < 0)
        return 0;
    if (line + 1 >= lineCount())
        return d->text.size();
    return d->lineStarts()[size_t(line + 1)] - 1;
}

qsizetype CommonMarkTree::lineAt(qsizetype offset) const
{
    const std::vector<qsizetype>& starts = d->lineStarts();
    const qsizetype count = qsizetype(starts.size());
    // The line found last, or the one after it, before a search of all.
    for (qsizetype line = d->lastLineFound; line < count && line <= d->lastLineFound + 1; ++line) {
        if (starts[size_t(line)] <= offset && (line + 1 == count || offset < starts[size_t(line + 1)]))
            return d->lastLineFound = line;
    }
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return d->lastLineFound = std::max<qsizetype>(0, qsizetype(it - starts.begin()) - 1);
}

bool CommonMarkTree::isBlankLine(qsizetype line) const
{
    for (qsizetype i = lineStart(line), end = lineEnd(line); i < end; ++i) {
        const char16_t c = d->text[i].unicode();
        if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return true;
}

qsizetype CommonMarkTree::byteOfOffset(qsizetype offset) const
{
    return d->byteOfUnit(std::clamp<qsizetype>(offset, 0, d->text.size()));
}

qsizetype CommonMarkTree::offsetOfByte(qsizetype byte) const
{
    byte = std::clamp<qsizetype>(byte, 0, d->bytes.size());
    return d->unitOf(byte);
}

qsizetype CommonMarkTree::byteOf(qsizetype line, qsizetype column) const
{
    // cmark-gfm's lines count from 1 and its columns are 1-based byte columns of the line.
    const qsizetype index = std::clamp<qsizetype>(line - 1, 0, lineCount() - 1);
    const qsizetype start = d->lineBytes()[size_t(index)];
    const qsizetype end = index + 1 < lineCount() ? d->lineBytes()[size_t(index + 1)] - 1 : d->bytes.size();
    return std::clamp<qsizetype>(start + column - 1, start, end);
}

// --- Ranges -------------------------------------------------------------------------------------------

TextRange CommonMarkTree::rawRange(cmark_node* node) const
{
    const int startLine = cmark_node_get_start_line(node);
    const int endLine = cmark_node_get_end_line(node);
    if (startLine <= 0)
        return {};
    const qsizetype start = offsetOfByte(byteOf(startLine, cmark_node_get_start_column(node)));
    qsizetype end = 0;
    const int endColumn = cmark_node_get_end_column(node);
    if (endLine <= 0)
        end = start;
    else if (endColumn <= 0) // ends before the line's first character: at the end of the line before
        end = lineEnd(endLine - 2);
    else
        end = offsetOfByte(byteOf(endLine, endColumn) + 1);
    return TextRange::fromBounds(start, std::max(start, end));
}

TextRange CommonMarkTree::range(cmark_node* node) const
{
    if (!node)
        return {};
    if (const NodeTable::Slot* slot = d->nodes.find(node)) {
        if (slot->flags & NodeTable::rangeKnown)
            return slot->second;
        if (slot->flags & NodeTable::rangeInProgress)
            return rawRange(node);
    }
    // A node's range and its holders' are read from each other (a block ends no later than its holder; an
    // item or a quote runs on over its last child's lines; inlines are placed within their block): the
    // holders not worked out yet are worked out first, outermost first, as a walk through the document
    // would, so that a range comes out the same whichever nodes were asked about before it.
    const auto settled = [this](cmark_node* n) {
        const NodeTable::Slot* s = d->nodes.find(n);
        return s && (s->flags & (NodeTable::rangeKnown | NodeTable::rangeInProgress));
    };
    if (cmark_node* up = parent(node); up && kind(up) != Kind::document && !settled(up)) {
        std::vector<cmark_node*> holders;
        for (; up && kind(up) != Kind::document && !settled(up); up = parent(up))
            holders.push_back(up);
        for (auto it = holders.rbegin(); it != holders.rend(); ++it)
            range(*it);
        if (const NodeTable::Slot* slot = d->nodes.find(node); slot && (slot->flags & NodeTable::rangeKnown))
            return slot->second;
    }
    d->nodes.slot(node).flags |= NodeTable::rangeInProgress;
    const TextRange r = computedRange(node);
    // The slot is found again: working the range out may have made others and moved it.
    NodeTable::Slot& done = d->nodes.slot(node);
    done.flags &= ~NodeTable::rangeInProgress;
    if (done.flags & NodeTable::rangeKnown)
        return r;
    done.second = r;
    done.flags |= NodeTable::rangeKnown;
    return r;
}

TextRange CommonMarkTree::computedRange(cmark_node* node) const
{
    const Kind k = kind(node);
    if (k == Kind::document)
        return {0, d->text.size()};
    if (k == Kind::tableCell && cmark_node_get_start_column(node) <= 0) {
        // A cell the table adds to a row shorter than its header stands nowhere: it is empty, at the row's end.
        const qsizetype rowEnd = range(parent(node)).end();
        return {rowEnd, 0};
    }
    if (k == Kind::paragraph && cmark_node_get_start_line(node) <= 0 && d->placingInOrder) {
        // The lines before a table's header row, split off into a paragraph of their own (its callers are given
        // the empty range cmark-gfm's lack of a position has always meant; its inlines are placed from here).
        cmark_node* table = next(node);
        if (const auto split = table && kind(table) == Kind::table ? splitHeader(table) : std::nullopt) {
            const int line = split->second - splitLines(table);
            const qsizetype start = line > cmark_node_get_start_line(table) ? offsetOfByte(continuationStart(table, line))
                                                                            : rawRange(table).location;
            return TextRange::fromBounds(start, std::max(start, lineEnd(split->second - 2)));
        }
    }
    if (k == Kind::table) {
        cmark_node* header = firstChild(node);
        if (d->placingInOrder && splitHeader(node) && header) {
            const TextRange r = rawRange(node);
            return TextRange::fromBounds(range(header).location, std::max(range(header).location, r.end()));
        }
    }
    if ((k == Kind::tableRow || k == Kind::tableCell) && cmark_node_get_start_line(node) > 0) {
        cmark_node* row = k == Kind::tableRow ? node : parent(node);
        cmark_node* table = parent(row);
        if (row && table && kind(table) == Kind::table) {
            const auto [shift, rowLine] = rowPlace(row);
            const int line = cmark_node_get_start_line(node);
            const qsizetype rowStart = rowLine == cmark_node_get_start_line(table)
                                           ? columnByte(rowLine, cmark_node_get_start_column(table))
                                           : continuationStart(table, rowLine);
            const qsizetype start = k == Kind::tableRow ? rowStart
                                                        : std::max(rowStart, columnByte(line, cmark_node_get_start_column(node)) + shift);
            qsizetype end = columnByte(line, cmark_node_get_end_column(node)) + shift + 1;
            const qsizetype lineEndByte = d->lineEndByte(std::clamp<qsizetype>(rowStart, 0, d->bytes.size()));
            if (k == Kind::tableRow) {
                // A row holds its cells, which cmark-gfm may end after the row.
                for (cmark_node* cell = firstChild(node); cell; cell = next(cell)) {
                    if (cmark_node_get_start_column(cell) > 0)
                        end = std::max(end, byteOfOffset(range(cell).end()));
                }
            }
            const qsizetype from = std::clamp<qsizetype>(start, 0, lineEndByte);
            return TextRange::fromBounds(offsetOfByte(from), offsetOfByte(std::clamp(end, from, lineEndByte)));
        }
    }
    if (isBlock(k)) {
        TextRange r = rawRange(node);
        if (const qsizetype last = mendedLastLine(node, k, r); last >= 0)
            r = TextRange::fromBounds(r.location, std::max(r.location, lineEnd(last)));
        if (k == Kind::list || k == Kind::item) {
            // cmark-gfm lets a list or an item run on over the blank lines after it.
            qsizetype last = lineAt(r.end());
            const qsizetype first = lineAt(r.location);
            while (last > first && isBlankLine(last))
                --last;
            r = TextRange::fromBounds(r.location, std::max(r.location, std::min(r.end(), lineEnd(last))));
        }
        // A block whose last lines are empty (a fenced code block the text's end closes, blank lines cmark-gfm
        // gives an indented code block) ends with the last line before them, its line break excluded.
        while (r.length > 0 && d->text[r.end() - 1] == u'\n')
            r = TextRange::fromBounds(r.location, r.end() - 1);
        // Nor does it end after the block that holds it (an ATX heading's line, given whole, after the spaces
        // its item ends before).
        cmark_node* holder = parent(node);
        if (holder && kind(holder) != Kind::document && kind(holder) != Kind::table && kind(holder) != Kind::list) {
            const TextRange outer = range(holder);
            if (r.end() > outer.end() && outer.end() >= r.location)
                r = TextRange::fromBounds(r.location, outer.end());
        }
        // An item or a quote that cmark-gfm ends before its last child starts (an empty heading after a
        // marker) holds that child's line, and a list or quote that ends where such an item does.
        if (k == Kind::item || k == Kind::blockQuote) {
            cmark_node* last = firstChild(node);
            while (last && next(last))
                last = next(last);
            if (last && cmark_node_get_start_line(last) > 0) {
                const qsizetype lastStart = rawRange(last).location;
                if (lastStart >= r.end()) {
                    qsizetype end = lineEnd(lineAt(lastStart));
                    while (end > lastStart && (d->text[end - 1] == u' ' || d->text[end - 1] == u'\t'))
                        --end;
                    r = TextRange::fromBounds(r.location, std::max(r.end(), end));
                } else if (kind(last) == Kind::list || kind(last) == Kind::blockQuote) {
                    r = TextRange::fromBounds(r.location, std::max(r.end(), range(last).end()));
                }
            }
        }
        // A list ends where its last item does.
        if (k == Kind::list) {
            cmark_node* item = firstChild(node);
            while (item && next(item))
                item = next(item);
            if (item && cmark_node_get_start_line(item) > 0) {
                const TextRange last = range(item);
                if (last.end() >= r.location)
                    r = TextRange::fromBounds(r.location, last.end());
            }
        }
        return r;
    }
    cmark_node* leaf = parent(node);
    while (leaf && !isBlock(kind(leaf)))
        leaf = parent(leaf);
    if (leaf && d->placedLeaves.insert(leaf).second) {
        placeInlines(leaf);
        if (const auto found = d->ranges.find(node); found != d->ranges.end())
            return found->second;
    }
    // Asked while the leaf's inlines are being placed: cmark-gfm's position, mended.
    if (leaf && kind(leaf) == Kind::paragraph && cmark_node_get_start_line(leaf) <= 0)
        return placedInOrder(node);
    return inlineRange(node, leaf);
}

// cmark-gfm records the end of a block that closes on a condition (an HTML block of the kinds that end at a
// "-->", "?>", "</pre>" and the like, a fenced code block that its container's end cuts short, a setext
// heading) when it reads the line after it: the end it gives may be that next line, a line of the next block,
// or none at all (0:0). The last line of such a block is counted from its content instead, and is never past
// the end of the block that holds it. An ATX heading, which cmark-gfm ends before its closing sequence, is
// its whole line. -1 when the block's own end stands.
qsizetype CommonMarkTree::mendedLastLine(cmark_node* node, Kind k, TextRange raw) const
{
    const bool ends = k == Kind::htmlBlock || k == Kind::heading || (k == Kind::codeBlock && isFenced(node));
    if (!ends || cmark_node_get_start_line(node) <= 0)
        return -1;
    const qsizetype first = lineAt(raw.location);
    qsizetype last = -1;
    if (k == Kind::heading) {
        // An ATX heading is its line (cmark-gfm ends it before a closing sequence); a setext heading, which
        // cmark-gfm ends a line or more after its start, ends with its underline.
        if (cmark_node_get_end_line(node) <= cmark_node_get_start_line(node))
            return first;
        last = underlineLine(node) - 1;
    } else {
        // The content holds every line of an HTML block, and every line between a code block's fences, each
        // with its line feed.
        const QByteArrayView content = literalUtf8(node);
        const qsizetype lines = content.count('\n') + (content.isEmpty() || content.endsWith('\n') ? 0 : 1);
        last = k == Kind::htmlBlock ? first + std::max<qsizetype>(lines, 1) - 1 : first + lines + 1;
        const int rawEnd = cmark_node_get_end_line(node);
        if (rawEnd >= cmark_node_get_start_line(node) && k == Kind::codeBlock)
            last = std::min(last, qsizetype(rawEnd - 1));
    }
    if (cmark_node* holder = parent(node); holder && kind(holder) != Kind::document)
        last = std::min(last, lastLine(holder));
    return std::clamp<qsizetype>(last, first, lineCount() - 1);
}

qsizetype CommonMarkTree::firstLine(cmark_node* node) const { return lineAt(range(node).location); }

qsizetype CommonMarkTree::lastLine(cmark_node* node) const
{
    const TextRange r = range(node);
    return lineAt(r.isEmpty() ? r.location : r.end() - 1);
}

// The byte where a later line of a paragraph or setext heading gives its text to the leaf, as cmark-gfm reads
// the line: each block quote that holds the leaf takes its ">" (after up to three columns of indent) and one
// space or column of a tab after it, each list item the columns of its marker and padding, tabs counted to the
// next multiple of four columns; the leaf then takes the line from its first character that is not a space or
// a tab. A lazy line, on which some container does not find its marker or indent, gives its text from where the
// containers before that one stopped, spaces and tabs kept. Where a container took part of a tab, the text
// starts at that tab (cmark-gfm gives what is left of it as spaces).
qsizetype CommonMarkTree::continuationStart(cmark_node* leaf, qsizetype line, int* tabSpaces) const
{
    if (tabSpaces)
        *tabSpaces = 0;
    std::vector<cmark_node*>& containers = d->containers;
    containers.clear();
    for (cmark_node* up = parent(leaf); up; up = parent(up)) {
        const Kind k = kind(up);
        if (k == Kind::blockQuote || k == Kind::item)
            containers.push_back(up);
    }
    const qsizetype index = std::clamp<qsizetype>(line - 1, 0, lineCount() - 1);
    qsizetype at = d->lineBytes()[size_t(index)];
    const qsizetype end = index + 1 < lineCount() ? d->lineBytes()[size_t(index + 1)] - 1 : d->bytes.size();
    const char* b = d->bytes.constData();
    int column = 0;
    bool partTaken = false;
    // Moves on `count` columns; a tab of which only part is taken stays the byte at `at`.
    const auto advance = [&](int count) {
        while (count > 0 && at < end) {
            if (b[at] == '\t') {
                const int toTab = 4 - column % 4;
                const int step = std::min(count, toTab);
                column += step;
                count -= step;
                partTaken = step < toTab;
                if (!partTaken)
                    ++at;
            } else {
                partTaken = false;
                ++at;
                ++column;
                --count;
            }
        }
    };
    const qsizetype lineStart = at;
    // Whether the last container found on the line is a list item.
    bool afterItem = false;
    // A lazy line's text: from `at`, where a tab of which a container took part gives the rest as spaces. When
    // the containers stop at a quote right inside a list item (the item the last found; a list inside it would
    // be found instead of an item missing), the task list extension looks at the whole line for an item's start
    // with a check box, and where it finds one moves on three bytes (as it does past the "[ ]" of an item's
    // first line).
    const auto lazy = [&](bool quoteMissing) {
        if (quoteMissing && afterItem && looksLikeTaskLine(b, lineStart, end)) {
            for (int k = 0; k < 3 && at < end; ++k)
                ++at;
            partTaken = false;
        }
        if (tabSpaces && partTaken)
            *tabSpaces = 4 - column % 4;
        return at;
    };
    // The columns from `at` to the first character that is not a space or a tab, and that character's byte.
    const auto indent = [&]() -> std::pair<int, qsizetype> {
        int to = column;
        qsizetype i = at;
        for (; i < end && isSpaceOrTab(b[i]); ++i)
            to += b[i] == '\t' ? 4 - to % 4 : 1;
        return {to - column, i};
    };
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        const auto [columns, first] = indent();
        if (kind(*it) == Kind::blockQuote) {
            if (columns > 3 || first >= end || b[first] != '>')
                return lazy(true);
            advance(columns + 1);
            if (at < end && isSpaceOrTab(b[at]))
                advance(1);
            afterItem = false;
        } else {
            const int width = (*it)->as.list.marker_offset + (*it)->as.list.padding;
            if (columns < width)
                return lazy(false);
            advance(width);
            afterItem = true;
        }
    }
    return indent().second;
}

// The byte of the text that cmark-gfm's `byte` stands for in a table cell starting at `cellStart`, where it
// counted each "\|" as one byte. For the last byte of a range (`last`), an escaped pipe is its "|".
qsizetype CommonMarkTree::cellByte(qsizetype cellStart, qsizetype byte, bool last) const
{
    const char* b = d->bytes.constData();
    const qsizetype lineEnd = d->lineEndByte(cellStart);
    qsizetype at = cellStart;
    for (qsizetype read = cellStart; read < byte && at < lineEnd; ++read)
        at += b[at] == '\\' && at + 1 < lineEnd && b[at + 1] == '|' ? 2 : 1;
    if (last && at + 1 < lineEnd && b[at] == '\\' && b[at + 1] == '|')
        ++at;
    return std::min(at, lineEnd);
}

// Where the bytes from `at` spell a text's `literal` as CommonMark reads text (backslash escapes, character
// references, and in a table cell "\\|"), the byte after them; -1 when they do not.
qsizetype CommonMarkTree::spelledEnd(qsizetype at, QByteArrayView literal, bool inCell, bool escapes) const
{
    const char* b = d->bytes.constData();
    const qsizetype size = d->bytes.size();
    qsizetype j = 0;
    while (j < literal.size()) {
        if (at >= size)
            return -1;
        const char c = b[at];
        if (inCell && c == '\\' && at + 2 < size && b[at + 1] == '\\' && b[at + 2] == '|' && literal[j] == '|') {
            // "\\|" in a cell: its "\|" is read as "|" first, which the backslash before then escapes.
            at += 3;
            ++j;
            continue;
        }
        if (c == '\\' && at + 1 < size) {
            // (The table extension reads "\|" as "|" before the inline parser, inside an autolink's brackets too.)
            const char escaped = b[at + 1];
            if (inCell && escaped == '|' && literal[j] == '|') {
                at += 2;
                ++j;
                continue;
            }
            if (escapes && std::ispunct(static_cast<unsigned char>(escaped)) && literal[j] == escaped) {
                at += 2;
                ++j;
                continue;
            }
        } else if (c == '\t' && literal[j] == ' ') {
            // What a container's indent left of a tab, which cmark-gfm gives as spaces (the text after a "\"
            // hard break and a lazy line keep their line's leading spaces and tabs): the spaces of the literal
            // but for those the spaces after the tab spell.
            qsizetype spaces = 0;
            while (j + spaces < literal.size() && literal[j + spaces] == ' ')
                ++spaces;
            qsizetype following = 0;
            while (at + 1 + following < size && b[at + 1 + following] == ' ')
                ++following;
            j += std::max<qsizetype>(1, spaces - following);
            ++at;
            continue;
        } else if (c == '&') {
            cmark_strbuf decoded;
            cmark_strbuf_init(cmark_get_default_mem_allocator(), &decoded, 8);
            const bufsize_t length =
                houdini_unescape_ent(&decoded, reinterpret_cast<const uint8_t*>(b + at + 1), bufsize_t(size - at - 1));
            const QByteArrayView value(reinterpret_cast<const char*>(decoded.ptr), decoded.size);
            const bool matches = length > 0 && literal.sliced(j).startsWith(value);
            const qsizetype valueSize = value.size();
            cmark_strbuf_free(&decoded);
            if (matches) {
                at += 1 + length;
                j += valueSize;
                continue;
            }
        }
        if (c != literal[j])
            return -1;
        ++at;
        ++j;
    }
    return at;
}

// The line (1-based) of a setext heading's underline. cmark-gfm ends such a heading on the line it is reading
// when it closes it: the line after the underline, or the underline itself when that is the last line it
// reads. The line after the underline is the last line read only when it is blank (under the heading's
// containers) or starts the block that comes next.
int CommonMarkTree::underlineLine(cmark_node* heading) const
{
    const int end = cmark_node_get_end_line(heading);
    if (end <= cmark_node_get_start_line(heading))
        return end;
    // The lines cmark-gfm reads: each line feed ends one, and text after the last one makes another.
    const qsizetype read = lineCount() - (d->bytes.isEmpty() || d->bytes.endsWith('\n') ? 1 : 0);
    if (end < read)
        return end - 1;
    for (cmark_node* up = heading; up && kind(up) != Kind::document; up = parent(up)) {
        if (cmark_node* after = next(up)) {
            if (cmark_node_get_start_line(after) == end)
                return end - 1;
            break;
        }
    }
    const qsizetype from = continuationStart(heading, end);
    const qsizetype to = d->lineEndByte(std::clamp<qsizetype>(from, 0, d->bytes.size()));
    const char* b = d->bytes.constData();
    qsizetype at = from;
    while (at < to && b[at] == b[from] && (b[at] == '=' || b[at] == '-'))
        ++at;
    while (at > from && at < to && isSpaceOrTab(b[at]))
        ++at;
    return at > from && at == to ? end : end - 1;
}

// The lines that link reference definitions at the start of a paragraph (or of a setext heading's text) took:
// cmark-gfm counts the lines of the leaf's inlines from its first line, that of the definitions. It drops the
// bytes the definitions took from the leaf's content, whole lines, and keeps the rest: one content line per
// line of the text, each ending with a line feed, the last of them the leaf's last line (a setext heading's
// line before its underline). The kept lines are the last ones.
int CommonMarkTree::definitionLines(cmark_node* leaf) const
{
    const Kind k = kind(leaf);
    if (k != Kind::paragraph && k != Kind::heading)
        return 0;
    const int first = cmark_node_get_start_line(leaf);
    const qsizetype firstByte = byteOf(first, cmark_node_get_start_column(leaf));
    if (first <= 0 || firstByte >= d->bytes.size() || d->bytes[firstByte] != '[')
        return 0;
    // A definition starts "[label]:".
    {
        const QByteArrayView bytes = d->bytes;
        qsizetype at = firstByte + 1;
        while (at < bytes.size() && bytes[at] != ']' && bytes[at] != '[')
            at += bytes[at] == '\\' ? 2 : 1;
        if (at + 1 >= bytes.size() || bytes[at] != ']' || bytes[at + 1] != ':')
            return 0;
    }
    if (const auto found = d->definitionLines.find(leaf); found != d->definitionLines.end())
        return found->second;
    const QByteArrayView kept = leaf->content.ptr ? QByteArrayView(reinterpret_cast<const char*>(leaf->content.ptr), leaf->content.size)
                                                  : QByteArrayView();
    const qsizetype keptLines = kept.count('\n') + (kept.isEmpty() || kept.endsWith('\n') ? 0 : 1);
    const int last = k == Kind::heading && cmark_node_get_end_line(leaf) > first ? underlineLine(leaf) - 1
                                                                                 : cmark_node_get_end_line(leaf);
    const int lines = int(std::max<qsizetype>(0, last - keptLines + 1 - first));
    d->definitionLines.emplace(leaf, lines);
    return lines;
}

// The end of a bracketed link or image starting at `start`: after its text's "]" and what cmark-gfm read
// after it (`linkTailEnd`). -1 when no "]" follows its text.
qsizetype CommonMarkTree::linkEnd(cmark_node* link, qsizetype start) const
{
    const QStringView t = d->text;
    qsizetype at = start + 1;
    cmark_node* last = firstChild(link);
    while (last && next(last))
        last = next(last);
    if (last)
        at = std::max(at, range(last).end());
    while (at < t.size() && t[at] != u']')
        ++at;
    if (at >= t.size())
        return -1;
    cmark_node* leaf = parent(link);
    while (leaf && !isBlock(kind(leaf)))
        leaf = parent(leaf);
    return offsetOfByte(linkTailEnd(leaf, byteOfOffset(at) + 1));
}

// The byte after the text a leaf gives its inlines (the last byte its inline parser may read).
qsizetype CommonMarkTree::leafEndByte(cmark_node* leaf) const
{
    const Kind k = kind(leaf);
    if (k == Kind::tableCell || cmark_node_get_start_line(leaf) <= 0) {
        if (k == Kind::paragraph) {
            d->placingInOrder = true;
            const qsizetype end = computedRange(leaf).end();
            d->placingInOrder = false;
            return byteOfOffset(end);
        }
        return byteOfOffset(range(leaf).end());
    }
    int line = cmark_node_get_end_line(leaf);
    // A setext heading's text ends before its underline.
    if (k == Kind::heading && line > cmark_node_get_start_line(leaf))
        line = std::max(cmark_node_get_start_line(leaf), underlineLine(leaf) - 1);
    return byteOf(line, std::numeric_limits<int>::max() / 2);
}

namespace {

bool isAsciiPunctuation(char c) { return c > 0 && std::ispunct(static_cast<unsigned char>(c)); }

} // namespace

// What cmark-gfm's inline parser reads after the "]" that closes a link's or image's text (`after` is the byte
// after it), the byte after the link: an inline destination and title in parentheses when they scan, else a
// link label in brackets (a full or collapsed reference), else nothing (a shortcut reference). The scans are
// cmark-gfm's own: a destination in "<>" or one without spaces whose parentheses balance (at most 32 deep), a
// title in quotes or parentheses after a space, a label of at most 1000 characters without brackets.
qsizetype CommonMarkTree::linkTailEnd(cmark_node* leaf, qsizetype after) const
{
    const char* b = d->bytes.constData();
    const qsizetype limit = std::min(d->bytes.size(), leaf ? leafEndByte(leaf) : d->bytes.size());
    const auto peek = [&](qsizetype at) { return at < limit ? b[at] : '\0'; };
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Spaces, tabs, VT, FF and line breaks; a line break also skips the next line's container markers.
    const auto spaceChars = [&](qsizetype at) {
        while (at < limit) {
            const char c = b[at];
            if (c == '\n' && leaf) {
                const std::vector<qsizetype>& lines = d->lineBytes();
                const int line = int(std::upper_bound(lines.begin(), lines.end(), at) - lines.begin()) + 1;
                at = std::max(at + 1, continuationStart(leaf, line));
            } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n') {
                ++at;
            } else {
                break;
            }
        }
        return at;
    };
    const auto destinationEnd = [&](qsizetype at) -> qsizetype {
        qsizetype i = at;
        if (peek(i) == '<') {
            for (++i; i < limit;) {
                if (b[i] == '>') {
                    ++i;
                    break;
                }
                if (b[i] == '\\' && i + 1 < limit && b[i + 1] == '\n' && leaf) {
                    // A backslash takes the line feed after it: the destination goes on with the next line's text,
                    // after that line's container markers.
                    const std::vector<qsizetype>& lines = d->lineBytes();
                    const int line = int(std::upper_bound(lines.begin(), lines.end(), i + 1) - lines.begin()) + 1;
                    i = std::max(i + 2, continuationStart(leaf, line));
                } else if (b[i] == '\\') {
                    i += 2;
                } else if (b[i] == '\n' || b[i] == '<') {
                    return -1;
                } else {
                    ++i;
                }
            }
        } else {
            int depth = 0;
            while (i < limit) {
                if (b[i] == '\\' && isAsciiPunctuation(peek(i + 1))) {
                    i += 2;
                } else if (b[i] == '(') {
                    ++i;
                    if (++depth > 32)
                        return -1;
                } else if (b[i] == ')') {
                    if (depth == 0)
                        break;
                    --depth;
                    ++i;
                } else if (isSpace(b[i])) {
                    break;
                } else {
                    ++i;
                }
            }
        }
        return i >= limit ? -1 : i;
    };
    // A title's end, or `at` when none starts there. A closing character right after a backslash may be
    // escaped or may close it: the title takes the last one it can reach.
    const auto titleEnd = [&](qsizetype at) -> qsizetype {
        const char open = peek(at);
        if (open != '"' && open != '\'' && open != '(')
            return at;
        const char close = open == '(' ? ')' : open;
        qsizetype found = at;
        for (qsizetype i = at + 1; i < limit; ++i) {
            const bool escaped = b[i - 1] == '\\';
            if (b[i] == close) {
                if (!escaped)
                    return i + 1;
                found = i + 1;
            } else if (open == '(' && b[i] == '(' && !escaped) {
                break;
            }
        }
        return found;
    };

    if (peek(after) == '(') {
        const qsizetype url = spaceChars(after + 1);
        if (const qsizetype urlEnd = destinationEnd(url); urlEnd >= 0) {
            const qsizetype titleStart = spaceChars(urlEnd);
            const qsizetype titleStop = titleStart == urlEnd ? titleStart : titleEnd(titleStart);
            const qsizetype all = spaceChars(titleStop);
            if (peek(all) == ')')
                return all + 1;
        }
    }
    if (peek(after) == '[') {
        qsizetype i = after + 1;
        qsizetype length = 0;
        while (i < limit && b[i] != '[' && b[i] != ']' && length <= 1000) {
            const qsizetype step = b[i] == '\\' && isAsciiPunctuation(peek(i + 1)) ? 2 : 1;
            i += step;
            length += step;
        }
        if (peek(i) == ']' && length <= 1000)
            return i + 1;
    }
    return after;
}

// Where an inline of a paragraph without positions (the lines a table split off) starts: where the one before it
// ends, or inside its parent after the parent's opening delimiter.
qsizetype CommonMarkTree::orderStart(cmark_node* node) const
{
    if (cmark_node* before = node->prev)
        return range(before).end();
    cmark_node* up = parent(node);
    if (kind(up) == Kind::paragraph) {
        d->placingInOrder = true;
        const qsizetype start = computedRange(up).location;
        d->placingInOrder = false;
        return start;
    }
    const QStringView t = d->text;
    qsizetype at = orderStart(up);
    while (at < t.size() && (t[at] == u' ' || t[at] == u'\t'))
        ++at;
    switch (kind(up)) {
    case Kind::image:
        return std::min(t.size(), at + 2);
    case Kind::link:
        return std::min(t.size(), at + (at < t.size() && t[at] == u'[' ? 1 : 0));
    case Kind::emphasis:
        return std::min(t.size(), at + 1);
    case Kind::strong:
        return std::min(t.size(), at + 2);
    case Kind::strikethrough:
        while (at < t.size() && t[at] == u'~')
            ++at;
        return at;
    default:
        return at;
    }
}

// The inlines of a paragraph cmark-gfm gave no position, placed one after another from the paragraph's start,
// each where the text spells it (a text with its escapes, a code span by its backtick runs, raw HTML as
// written, a link to its end).
TextRange CommonMarkTree::placedInOrder(cmark_node* node) const
{
    const QStringView t = d->text;
    const qsizetype from = std::min(orderStart(node), t.size());
    qsizetype at = from;
    const auto skipLayout = [&] {
        while (at < t.size() && (t[at] == u' ' || t[at] == u'\t' || t[at] == u'\n' || t[at] == u'\r' || t[at] == u'>'))
            ++at;
    };
    cmark_node* last = firstChild(node);
    while (last && next(last))
        last = next(last);
    switch (kind(node)) {
    case Kind::softBreak:
    case Kind::lineBreak: {
        while (at < t.size() && (t[at] == u' ' || t[at] == u'\t' || t[at] == u'\\' || t[at] == u'\r'))
            ++at;
        if (at < t.size() && t[at] == u'\n')
            return TextRange::fromBounds(from, at + 1);
        return {from, 0};
    }
    case Kind::text: {
        const QString shown = literal(node);
        const auto spelled = [&](qsizetype start) -> qsizetype {
            qsizetype j = 0;
            qsizetype i = start;
            for (; j < shown.size(); ++i, ++j) {
                if (i >= t.size())
                    return -1;
                if (t[i] == u'\\' && i + 1 < t.size() && t[i + 1].unicode() < 0x80 && std::ispunct(t[i + 1].unicode())
                    && shown[j] == t[i + 1])
                    ++i;
                if (asRead(t, i) != shown[j])
                    return -1;
            }
            return i;
        };
        for (qsizetype start = from; start < t.size() && start <= from + 64; ++start) {
            if (const qsizetype end = spelled(start); end >= 0)
                return TextRange::fromBounds(start, end);
        }
        return {from, 0};
    }
    case Kind::code: {
        skipLayout();
        qsizetype run = 0;
        while (at + run < t.size() && t[at + run] == u'`')
            ++run;
        for (qsizetype close = t.indexOf(u'`', at + run); run > 0 && close >= 0;) {
            qsizetype length = 0;
            while (close + length < t.size() && t[close + length] == u'`')
                ++length;
            if (length == run)
                return TextRange::fromBounds(at, close + length);
            close = t.indexOf(u'`', close + length);
        }
        return {from, 0};
    }
    case Kind::htmlInline: {
        skipLayout();
        const QString html = literal(node);
        const qsizetype feed = html.indexOf(u'\n');
        if (feed < 0 && t.sliced(at).startsWith(html))
            return {at, html.size()};
        const QString tail = feed < 0 ? html : html.sliced(html.lastIndexOf(u'\n') + 1);
        if (const qsizetype end = t.indexOf(tail, at); !tail.isEmpty() && end >= 0)
            return TextRange::fromBounds(at, end + tail.size());
        return {from, 0};
    }
    case Kind::link:
    case Kind::image: {
        skipLayout();
        if (at < t.size() && (t[at] == u'[' || t[at] == u'!')) {
            if (const qsizetype end = linkEnd(node, at); end > at)
                return TextRange::fromBounds(at, end);
        }
        const qsizetype end = last ? range(last).end() : at;
        return TextRange::fromBounds(at, std::min(t.size(), end + (at < t.size() && t[at] == u'<' ? 1 : 0)));
    }
    case Kind::emphasis:
    case Kind::strong:
    case Kind::strikethrough: {
        skipLayout();
        qsizetype end = last ? range(last).end() : at;
        const QChar delimiter = at < t.size() ? t[at] : QChar();
        qsizetype closing = kind(node) == Kind::strong ? 2 : kind(node) == Kind::emphasis ? 1 : 0;
        if (kind(node) == Kind::strikethrough) {
            while (end + closing < t.size() && t[end + closing] == u'~')
                ++closing;
        }
        return TextRange::fromBounds(at, std::min(t.size(), end + (delimiter.isNull() ? 0 : closing)));
    }
    default:
        return {from, 0};
    }
}

// A column of a line counted on past the line's end, as a byte of the text.
qsizetype CommonMarkTree::columnByte(int line, int column) const
{
    const qsizetype index = std::clamp<qsizetype>(line - 1, 0, lineCount() - 1);
    return d->lineBytes()[size_t(index)] + column - 1;
}

// A table whose header row follows paragraph lines: cmark-gfm splits those lines off into a paragraph of their
// own that it gives no position, leaves the table the paragraph's start, and counts the header row's columns
// through the paragraph's earlier lines, from the table's first column. The bytes to add to such a column
// (counted on the table's first line) and the header row's line (1-based); nothing for any other table.
std::optional<std::pair<qsizetype, int>> CommonMarkTree::splitHeader(cmark_node* table) const
{
    if (const auto found = d->splitHeaders.find(table); found != d->splitHeaders.end())
        return found->second.second > 0 ? std::optional(found->second) : std::nullopt;
    std::pair<qsizetype, int> split{0, 0};
    cmark_node* header = firstChild(table);
    cmark_node* firstCell = firstChild(header);
    const int tableLine = cmark_node_get_start_line(table);
    if (header && isTableHeaderRow(header) && firstCell && cmark_node_get_start_column(firstCell) > 0 && tableLine > 0) {
        cmark_node* body = next(header);
        const int delimiterLine = body && cmark_node_get_start_line(body) > 0 ? cmark_node_get_start_line(body) - 1
                                                                               : cmark_node_get_end_line(table);
        const int headerLine = delimiterLine - 1;
        if (headerLine > tableLine) {
            // cmark-gfm counts on through the text the paragraph's lines give it (after their containers' markers
            // and indent), each with its line feed, from the first line of that text.
            const qsizetype tableStart = columnByte(tableLine, cmark_node_get_start_column(table));
            const int first = std::clamp(headerLine - splitLines(table), tableLine, headerLine);
            qsizetype counted = tableStart;
            for (int line = first; line < headerLine; ++line) {
                int tabSpaces = 0;
                const qsizetype from = line == tableLine ? tableStart : continuationStart(table, line, &tabSpaces);
                counted += std::max<qsizetype>(0, d->lineEndByte(std::clamp<qsizetype>(from, 0, d->bytes.size())) - from) + 1
                           + std::max(0, tabSpaces - 1);
            }
            // A header row on a lazy line whose tab a container took part of gives the rest of that tab as
            // spaces: the columns after them stand that many bytes, less the tab's one, further on.
            int tabSpaces = 0;
            const qsizetype headerStart = continuationStart(table, headerLine, &tabSpaces);
            split = {headerStart - counted - std::max(0, tabSpaces - 1), headerLine};
        }
    }
    d->splitHeaders.emplace(table, split);
    return split.second > 0 ? std::optional(split) : std::nullopt;
}

// The lines of the paragraph a table split off before its header row; 0 for none. cmark-gfm gives such a table
// the start of the paragraph it was read from, and link reference definitions that paragraph began with (taken
// off it when a line under it looked like a setext underline) stand before those lines, given to neither.
int CommonMarkTree::splitLines(cmark_node* table) const
{
    cmark_node* before = table->prev;
    if (!before || kind(before) != Kind::paragraph || cmark_node_get_start_line(before) > 0 || !before->content.ptr)
        return 0;
    const QByteArrayView content(reinterpret_cast<const char*>(before->content.ptr), before->content.size);
    return content.isEmpty() ? 0 : int(content.count('\n') + 1);
}

// cmark-gfm counts the columns of a table row's cells and their inlines from the table's first column, through
// the row's text after its containers' markers and indent. The bytes to add to such a column (counted on the
// line cmark-gfm gives the row) and the row's real line (1-based).
std::pair<qsizetype, int> CommonMarkTree::rowPlace(cmark_node* row) const
{
    cmark_node* table = parent(row);
    if (isTableHeaderRow(row)) {
        if (const auto split = splitHeader(table))
            return *split;
    }
    const int line = cmark_node_get_start_line(row);
    // The table's first line is where its first column was counted (after a list item's marker, say).
    if (line == cmark_node_get_start_line(table))
        return {0, line};
    return {continuationStart(table, line) - columnByte(line, cmark_node_get_start_column(table)), line};
}

// The inlines of a leaf (a paragraph, a heading, a table cell) are placed one after another, in document order,
// each where the bytes spell it, from where the one before it ends: between two inlines of a leaf stand only
// spaces, tabs, line breaks and the containers' ">" of later lines (whatever else the text holds is some
// inline's). cmark-gfm's own positions, which are off in places (after a "\" hard break, on lazy lines, after
// tabs, in table cells after "\|", for the autolink extension's links), serve only where the bytes after the
// one before do not spell the inline.
void CommonMarkTree::placeInlines(cmark_node* leaf) const
{
    if (!firstChild(leaf))
        return;
    const Kind k = kind(leaf);
    qsizetype cursor = 0;
    if (k == Kind::tableCell) {
        cursor = byteOfOffset(range(leaf).location);
    } else if (cmark_node_get_start_line(leaf) <= 0) {
        if (k != Kind::paragraph)
            return;
        d->placingInOrder = true;
        const qsizetype start = computedRange(leaf).location;
        d->placingInOrder = false;
        cursor = byteOfOffset(start);
    } else {
        const int line = cmark_node_get_start_line(leaf);
        cursor = byteOf(line, cmark_node_get_start_column(leaf));
        const char* b = d->bytes.constData();
        const qsizetype size = d->bytes.size();
        if (const int lines = definitionLines(leaf); lines > 0) {
            // Link reference definitions the paragraph or setext heading began with.
            cursor = continuationStart(leaf, line + lines);
        } else if (k == Kind::heading && cmark_node_get_end_line(leaf) <= line) {
            // An ATX heading's opening sequence (a setext heading's text may start with "#" too).
            qsizetype at = cursor;
            while (at < size && at - cursor < 3 && b[at] == ' ')
                ++at;
            qsizetype hashes = 0;
            while (at + hashes < size && b[at + hashes] == '#')
                ++hashes;
            if (hashes >= 1 && hashes <= 6 && (at + hashes == size || isSpaceOrTab(b[at + hashes]) || b[at + hashes] == '\n'))
                cursor = at + hashes;
        }
    }
    for (cmark_node* child = firstChild(leaf); child; child = next(child))
        cursor = placeInline(child, leaf, cursor);
}

namespace {

bool isLayout(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '>'; }

} // namespace

// Where the bytes from `at` spell `wanted` as a part of a leaf's content, the byte after it; -1 when they do not.
// cmark-gfm's content of a paragraph or heading holds each of its lines from where the line gives its text to
// the leaf (`continuationStart`: a lazy line with its leading spaces and tabs, the rest of a tab a container
// took part of as spaces) with a line feed; in a table cell, "\|" stands for "|".
qsizetype CommonMarkTree::contentSpelledEnd(cmark_node* leaf, qsizetype at, QByteArrayView wanted, bool inCell) const
{
    const char* b = d->bytes.constData();
    const qsizetype size = d->bytes.size();
    for (qsizetype i = 0; i < wanted.size();) {
        if (at >= size)
            return -1;
        if (b[at] == '\n' && wanted[i] == '\n' && leaf) {
            ++i;
            const std::vector<qsizetype>& lines = d->lineBytes();
            const int line = int(std::upper_bound(lines.begin(), lines.end(), at) - lines.begin()) + 1;
            int tabSpaces = 0;
            at = continuationStart(leaf, line, &tabSpaces);
            if (tabSpaces > 0) {
                for (int k = 0; k < tabSpaces; ++k, ++i) {
                    if (i >= wanted.size() || wanted[i] != ' ')
                        return -1;
                }
                ++at;
            }
            continue;
        }
        if (inCell && b[at] == '\\' && at + 1 < size && b[at + 1] == '|' && wanted[i] == '|') {
            at += 2;
            ++i;
            continue;
        }
        if (b[at] != wanted[i])
            return -1;
        ++at;
        ++i;
    }
    return at;
}

// Where the bytes from `at` spell a text, code span or raw HTML node, the byte after it; -1 when they do not.
qsizetype CommonMarkTree::inlineSpelledEnd(cmark_node* node, cmark_node* leaf, qsizetype at, bool inCell) const
{
    const QByteArrayView bytes = d->bytes;
    const qsizetype size = bytes.size();
    switch (kind(node)) {
    case Kind::text: {
        // Inside an autolink's brackets a backslash stands for itself. (A "<" before a link's text may also be a
        // text's own, before an address the autolink extension found, whose escapes are read.)
        const bool bracketed = kind(parent(node)) == Kind::link && at > 0 && bytes[at - 1] == '<';
        qsizetype end = spelledEnd(at, literalUtf8(node), inCell, !bracketed);
        if (end < 0 && bracketed)
            end = spelledEnd(at, literalUtf8(node), inCell);
        // The autolink extension's links show their text as written.
        if (end >= 0 || kind(parent(node)) != Kind::link)
            return end;
        const QByteArrayView wanted = literalUtf8(node);
        qsizetype j = at;
        for (qsizetype i = 0; i < wanted.size(); ++i, ++j) {
            if (inCell && wanted[i] == '|' && j + 1 < size && bytes[j] == '\\' && bytes[j + 1] == '|')
                ++j;
            if (j >= size || bytes[j] != wanted[i])
                return -1;
        }
        return j;
    }
    case Kind::htmlInline:
        return contentSpelledEnd(leaf, at, literalUtf8(node), inCell);
    case Kind::code: {
        qsizetype run = 0;
        while (at + run < size && bytes[at + run] == '`')
            ++run;
        if (run == 0)
            return -1;
        // The closing run: the next one of the same length. A later line gives the leaf its text from
        // `continuationStart`: a backtick before that (one of the bytes the task list extension moves on) is none
        // of the leaf's.
        const std::vector<qsizetype>& lines = d->lineBytes();
        const auto lineOf = [&](qsizetype byte) {
            return int(std::upper_bound(lines.begin(), lines.end(), byte) - lines.begin());
        };
        const int openLine = lineOf(at);
        qsizetype close = at + run;
        for (;;) {
            const qsizetype found = bytes.indexOf('`', close);
            if (found < 0)
                return -1;
            if (const int line = lineOf(found); leaf && line > openLine) {
                if (const qsizetype given = continuationStart(leaf, line); found < given) {
                    close = given;
                    continue;
                }
            }
            qsizetype length = 0;
            while (found + length < size && bytes[found + length] == '`')
                ++length;
            if (length == run) {
                close = found;
                break;
            }
            close = found + length;
        }
        // The content, but for layout (its line breaks, the spaces stripped at its ends), is the literal. Each
        // later line gives the content its text from where it gives its text to the leaf (`continuationStart`).
        QByteArray wanted;
        for (const char c : literalUtf8(node)) {
            if (!isLayout(c))
                wanted += c;
        }
        qsizetype i = 0;
        for (qsizetype j = at + run; j < close; ++j) {
            if (bytes[j] == '\n' && leaf) {
                const std::vector<qsizetype>& lines = d->lineBytes();
                const int line = int(std::upper_bound(lines.begin(), lines.end(), j) - lines.begin()) + 1;
                j = std::max(j, continuationStart(leaf, line) - 1);
                continue;
            }
            if (isLayout(bytes[j]))
                continue;
            if (inCell && bytes[j] == '\\' && j + 1 < close && bytes[j + 1] == '|')
                ++j;
            if (i >= wanted.size() || wanted[i] != bytes[j])
                return -1;
            ++i;
        }
        return i == wanted.size() ? close + run : -1;
    }
    default:
        return -1;
    }
}

// Places `node` (and its children) from the byte `cursor`, where the inline before it ends; the byte after it.
qsizetype CommonMarkTree::placeInline(cmark_node* node, cmark_node* leaf, qsizetype cursor) const
{
    const char* b = d->bytes.constData();
    const qsizetype size = d->bytes.size();
    const Kind k = kind(node);
    const bool placeless = kind(leaf) == Kind::paragraph && cmark_node_get_start_line(leaf) <= 0;
    // The table extension reads "\|" as "|" in its cells and in the lines it splits off before its header.
    const bool inCell = kind(leaf) == Kind::tableCell || placeless;
    const auto layoutAt = [&](qsizetype at) { return at < size && isLayout(b[at]); };
    const auto store = [&](qsizetype from, qsizetype to) {
        to = std::max(from, to);
        d->ranges[node] = TextRange::fromBounds(offsetOfByte(from), offsetOfByte(to));
        return to;
    };
    // cmark-gfm's position as mended from its columns, as a byte.
    const auto hint = [&]() -> TextRange {
        if (placeless)
            return placedInOrder(node);
        return inlineRange(node, leaf);
    };

    switch (k) {
    case Kind::softBreak:
    case Kind::lineBreak: {
        // The spaces before the line break (or its backslash), and the line break; at the start of a line,
        // after the line's container markers.
        if (cursor > 0 && cursor < size && b[cursor - 1] == '\n') {
            const std::vector<qsizetype>& lines = d->lineBytes();
            const int line = int(std::upper_bound(lines.begin(), lines.end(), cursor) - lines.begin());
            cursor = std::max(cursor, continuationStart(leaf, line));
        }
        qsizetype at = cursor;
        while (at < size && isSpaceOrTab(b[at]))
            ++at;
        if (k == Kind::lineBreak && at < size && b[at] == '\\')
            ++at;
        return store(cursor, at < size && b[at] == '\n' ? at + 1 : cursor);
    }
    case Kind::text:
    case Kind::code:
    case Kind::htmlInline: {
        // The leaf's first inline follows no line break, though it starts a line after link reference
        // definitions (where a lazy line keeps its leading spaces).
        const bool leafStart = !node->prev && parent(node) == leaf;
        if (cursor > 0 && b[cursor - 1] == '\n' && !leafStart) {
            // The inline before it: a hard break made by a "\" at the line's end, or another break (a "\\" at the
            // end of a line is a text's backslash before a soft break).
            cmark_node* before = node;
            while (!before->prev && parent(before) != leaf && parent(before))
                before = parent(before);
            before = before->prev;
            const bool afterBackslashBreak = before && kind(before) == Kind::lineBreak && cursor > 1 && b[cursor - 2] == '\\';
            if (!afterBackslashBreak) {
                // After a soft or hard line break cmark-gfm skips the spaces and tabs that start the line's text,
                // after its containers' markers.
                const std::vector<qsizetype>& lines = d->lineBytes();
                const int line = int(std::upper_bound(lines.begin(), lines.end(), cursor) - lines.begin());
                cursor = std::max(cursor, continuationStart(leaf, line));
                while (cursor < size && isSpaceOrTab(b[cursor]))
                    ++cursor;
            } else {
                // After a "\" hard break it does not: the text starts where the line gives its text to the leaf
                // (which keeps its spaces and tabs on a lazy line), or at a tab of which a list item's indent
                // left a part, given as spaces.
                const std::vector<qsizetype>& lines = d->lineBytes();
                const int line = int(std::upper_bound(lines.begin(), lines.end(), cursor) - lines.begin());
                const qsizetype given = continuationStart(leaf, line);
                if (given >= cursor) {
                    if (const qsizetype end = inlineSpelledEnd(node, leaf, given, inCell); end >= 0)
                        return store(given, end);
                    if (given > cursor && b[given - 1] == '\t') {
                        if (const qsizetype end = inlineSpelledEnd(node, leaf, given - 1, inCell); end >= 0)
                            return store(given - 1, end);
                    }
                }
            }
        }
        // (A table cell's text starts after the VT and FF that follow its pipe, which the table trims off.)
        for (qsizetype at = cursor;; ++at) {
            if (const qsizetype end = inlineSpelledEnd(node, leaf, at, inCell); end >= 0)
                return store(at, end);
            if (!layoutAt(at) && !(kind(leaf) == Kind::tableCell && at < size && (b[at] == '\v' || b[at] == '\f')))
                break;
        }
        // A cell's inlines stand on its line.
        const qsizetype limit = kind(leaf) == Kind::tableCell ? d->lineEndByte(std::min(cursor, size)) : size;
        const TextRange given = hint();
        if (const qsizetype at = byteOfOffset(given.location); at >= cursor && at < limit) {
            if (const qsizetype end = inlineSpelledEnd(node, leaf, at, inCell); end >= 0)
                return store(at, end);
        }
        // The nearest place after it that spells the node, within a window.
        const QByteArrayView wanted = literalUtf8(node);
        const char first = k == Kind::code ? '`' : k == Kind::htmlInline ? '<' : wanted.isEmpty() ? '\0' : wanted[0];
        const qsizetype window = std::min(limit, cursor + 4096);
        for (qsizetype at = cursor + 1, tried = 0; at < window && tried < 64; ++at) {
            if (b[at] != first && !(k == Kind::text && (b[at] == '\\' || b[at] == '&')))
                continue;
            ++tried;
            if (const qsizetype end = inlineSpelledEnd(node, leaf, at, inCell); end >= 0)
                return store(at, end);
        }
        const qsizetype start = std::max(cursor, byteOfOffset(given.location));
        return store(start, std::max(start, byteOfOffset(given.end())));
    }
    case Kind::emphasis:
    case Kind::strong:
    case Kind::strikethrough:
    case Kind::link:
    case Kind::image:
        return placeNested(node, leaf, cursor);
    default: {
        const TextRange given = hint();
        const qsizetype start = std::max(cursor, byteOfOffset(given.location));
        return store(start, std::max(start, byteOfOffset(given.end())));
    }
    }
}

namespace {

bool holdsInlines(CommonMarkTree::Kind k)
{
    using Kind = CommonMarkTree::Kind;
    return k == Kind::emphasis || k == Kind::strong || k == Kind::strikethrough || k == Kind::link || k == Kind::image;
}

} // namespace

// Places an inline that holds inlines (emphasis, strong, strikethrough, a link or an image) and everything in it
// from the byte `cursor`: its opening delimiter, its children one after another, its closing delimiter (for a
// link, what follows its text's "]"); the byte after it. Nested ones are kept on a stack rather than placed by
// recursion, which a pathological nesting of delimiters would run out of stack with.
qsizetype CommonMarkTree::placeNested(cmark_node* node, cmark_node* leaf, qsizetype cursor) const
{
    const char* b = d->bytes.constData();
    const qsizetype size = d->bytes.size();
    const bool placeless = kind(leaf) == Kind::paragraph && cmark_node_get_start_line(leaf) <= 0;
    const auto layoutAt = [&](qsizetype at) { return at < size && isLayout(b[at]); };
    // Where `inline_` opens, at `cursor` or after layout, or where cmark-gfm's position says.
    const auto open = [&](cmark_node* inline_, qsizetype from) {
        const Kind k = kind(inline_);
        // The length of the opening delimiter at `at`, 0 for none.
        const auto opening = [&](qsizetype at) -> qsizetype {
            if (at >= size)
                return 0;
            switch (k) {
            case Kind::emphasis:
                return b[at] == '*' || b[at] == '_' ? 1 : 0;
            case Kind::strong:
                return at + 1 < size && (b[at] == '*' || b[at] == '_') && b[at + 1] == b[at] ? 2 : 0;
            case Kind::strikethrough: {
                qsizetype n = 0;
                while (at + n < size && b[at + n] == '~')
                    ++n;
                return n;
            }
            case Kind::link:
                // A link the autolink extension found opens with its text.
                return b[at] == '[' || b[at] == '<' ? 1 : 0;
            default:
                return at + 1 < size && b[at] == '!' && b[at + 1] == '[' ? 2 : 0;
            }
        };
        // (A table cell's text starts after the VT and FF that follow its pipe, which cmark-gfm skips.)
        qsizetype start = from;
        // On a later line of the leaf, after the line's container markers: on a lazy line that the task list
        // extension reads as a task item, after the bytes it moved on too, which are no layout.
        const bool leafStart = !inline_->prev && parent(inline_) == leaf;
        if (!leafStart && start > 0 && start < size && b[start - 1] == '\n') {
            const std::vector<qsizetype>& lines = d->lineBytes();
            const int line = int(std::upper_bound(lines.begin(), lines.end(), start) - lines.begin());
            start = std::max(start, continuationStart(leaf, line));
        }
        qsizetype n = 0;
        while (!(n = opening(start)) && (layoutAt(start) || (start < size && (b[start] == '\v' || b[start] == '\f'))))
            ++start;
        if (!n) {
            start = from;
            const qsizetype given =
                k == Kind::link ? -1 : byteOfOffset((placeless ? placedInOrder(inline_) : inlineRange(inline_, leaf)).location);
            if (given >= from && opening(given)) {
                start = given;
                n = opening(given);
            }
        }
        return OpenInline{inline_, start, n, start + n, firstChild(inline_)};
    };
    // Its closing delimiter after its children, its range stored; the byte after it.
    const auto close = [&](const OpenInline& o) {
        qsizetype start = o.start;
        qsizetype end = o.end;
        if (o.n == 0 && firstChild(o.node))
            start = byteOfOffset(d->ranges[firstChild(o.node)].location);
        if (o.n > 0) {
            switch (kind(o.node)) {
            case Kind::emphasis:
            case Kind::strong:
                if (end + o.n <= size && b[end] == b[start] && b[end + o.n - 1] == b[start])
                    end += o.n;
                break;
            case Kind::strikethrough:
                for (qsizetype i = 0; i < o.n && end < size && b[end] == '~'; ++i)
                    ++end;
                break;
            default:
                if (b[start] == '<') {
                    if (end < size && b[end] == '>')
                        ++end;
                } else {
                    qsizetype bracket = end;
                    while (bracket < size && b[bracket] != ']')
                        ++bracket;
                    if (bracket < size)
                        end = linkTailEnd(leaf, bracket + 1);
                }
                break;
            }
        }
        end = std::max(start, end);
        d->ranges[o.node] = TextRange::fromBounds(offsetOfByte(start), offsetOfByte(end));
        return end;
    };

    // Placing a child may place another leaf's inlines (asking for a range outside this leaf), which uses the
    // stack above this call's part: its entries are reached by index.
    std::vector<OpenInline>& stack = d->openInlines;
    const size_t base = stack.size();
    stack.push_back(open(node, cursor));
    for (;;) {
        const size_t top = stack.size() - 1;
        if (cmark_node* child = stack[top].child) {
            stack[top].child = next(child);
            const qsizetype from = stack[top].end;
            if (holdsInlines(kind(child))) {
                const OpenInline opened = open(child, from);
                stack.push_back(opened);
            } else {
                const qsizetype end = placeInline(child, leaf, from);
                stack[top].end = end;
            }
            continue;
        }
        const OpenInline done = stack[top];
        stack.pop_back();
        const qsizetype end = close(done);
        if (stack.size() == base)
            return end;
        stack.back().end = end;
    }
}

// Inline positions from cmark-gfm are right on a leaf's first line. On its later lines they count from the
// leaf's first column as if every line began there, so they are moved to where each line's text really
// begins. Code spans and raw HTML that run over lines give their end counted from that line's text.
TextRange CommonMarkTree::inlineRange(cmark_node* node, cmark_node* leaf) const
{
    const Kind k = kind(node);
    const int shift = leaf ? definitionLines(leaf) : 0;
    const int startLine = cmark_node_get_start_line(node) + (cmark_node_get_start_line(node) > 0 ? shift : 0);
    if (startLine <= 0 || !leaf) {
        // The autolink extension's links carry no position: they end where the next positioned sibling
        // begins (or where the parent ends) and are as long as the text they show.
        qsizetype end = -1;
        if (cmark_node* after = next(node))
            end = range(after).location;
        if (end < 0) {
            // A heading's own end is mended from its last child's range: a link that is that last child takes
            // the end cmark-gfm gives the heading, which asks nothing of the link back.
            cmark_node* up = parent(node);
            end = up && kind(up) == Kind::heading ? rawRange(up).end() : range(up).end();
        }
        QString shown;
        for (cmark_node* child = firstChild(node); child; child = next(child))
            shown += literal(child);
        if (k == Kind::text || k == Kind::code)
            shown = literal(node);
        // As long as the text it shows, and longer by the backslashes of escapes written in it.
        const QStringView t = d->text;
        const auto spells = [&](qsizetype from) {
            qsizetype j = 0;
            for (qsizetype at = from; at < end; ++at, ++j) {
                if (t[at] == u'\\' && at + 1 < end && t[at + 1].unicode() < 0x80 && std::ispunct(t[at + 1].unicode())
                    && j < shown.size() && shown[j] == t[at + 1])
                    ++at;
                if (j >= shown.size() || asRead(t, at) != shown[j])
                    return false;
            }
            return j == shown.size();
        };
        qsizetype start = std::max<qsizetype>(0, end - shown.size());
        for (qsizetype from = start; from >= 0 && from >= start - 16; --from) {
            if (spells(from)) {
                start = from;
                break;
            }
        }
        return TextRange::fromBounds(start, end);
    }
    const int leafLine = cmark_node_get_start_line(leaf);
    const qsizetype leafOffset = cmark_node_get_start_column(leaf) - 1;
    const qsizetype lineBytes = d->lineBytes()[size_t(std::clamp<qsizetype>(startLine - 1, 0, lineCount() - 1))];

    // In a table cell, cmark-gfm reads "\|" as "|" before it reads the inlines: its columns there count the
    // cell's text with each escaped pipe one byte short.
    const bool inCell = kind(leaf) == Kind::tableCell;
    // A header row after paragraph lines counts its columns on from the table's first line.
    std::optional<std::pair<qsizetype, int>> split;
    if (inCell && parent(leaf) && kind(parent(parent(leaf))) == Kind::table)
        split = rowPlace(parent(leaf));
    const auto cellColumn = [&](int column) {
        return split ? columnByte(leafLine, column) + split->first : byteOf(leafLine, column);
    };
    const qsizetype cellStart = inCell ? cellColumn(cmark_node_get_start_column(leaf)) : 0;

    qsizetype startByte = 0;
    if (inCell && startLine == leafLine)
        startByte = cellByte(cellStart, cellColumn(cmark_node_get_start_column(node)), false);
    else if (startLine == leafLine)
        startByte = byteOf(startLine, cmark_node_get_start_column(node));
    else
        startByte = continuationStart(leaf, startLine) + (cmark_node_get_start_column(node) - 1 - leafOffset);
    if (!split)
        startByte = std::max(startByte, lineBytes);

    const int endLine = std::max(cmark_node_get_end_line(node) + shift, startLine);
    const int endColumn = cmark_node_get_end_column(node);
    qsizetype endByte = 0;
    if (endLine != startLine && (k == Kind::code || k == Kind::htmlInline)) {
        endByte = continuationStart(leaf, endLine) + endColumn + (k == Kind::htmlInline ? 1 : 0);
    } else if (inCell && endLine == leafLine) {
        endByte = cellByte(cellStart, cellColumn(endColumn), true) + 1;
    } else if (endLine == leafLine) {
        endByte = byteOf(endLine, endColumn) + 1;
    } else {
        endByte = continuationStart(leaf, endLine) + (endColumn - leafOffset);
    }
    endByte = std::clamp<qsizetype>(endByte, startByte, d->bytes.size());
    if (k == Kind::text) {
        // cmark-gfm's positions of a text are off in places (a backtick run that opens no code span, the spaces
        // before a hard break, a paragraph that began with link reference definitions): the text is placed
        // where the bytes spell its literal, at the position given, one before it, or the nearest after it.
        const QByteArrayView wanted = literalUtf8(node);
        const char* b = d->bytes.constData();
        const qsizetype given = startByte;
        // On a later line, the line's text may start before the column given (a lazy line, tabs).
        const qsizetype lineText = inCell               ? cellStart
                                   : startLine != leafLine ? continuationStart(leaf, startLine)
                                                           : byteOf(leafLine, leafOffset + 1);
        // Nor does it start before the sibling before it ends.
        qsizetype earliest = 0;
        if (cmark_node* before = node->prev; before && cmark_node_get_start_line(before) > 0)
            earliest = range(before).end();
        const auto firstCandidate = [&](qsizetype from) {
            // The next byte from `from` that could begin the literal: its first byte, an escape or a reference.
            if (wanted.isEmpty() || wanted[0] == '\\' || wanted[0] == '&' || from >= d->bytes.size())
                return from;
            // Looked for within a window: a text that is nowhere near where it was said to be keeps that place.
            const qsizetype window = std::min(d->bytes.size(), std::max(given, lineText) + 4096);
            if (from >= window)
                return d->bytes.size();
            qsizetype first = d->bytes.size();
            for (const char c : {wanted[0], '\\', '&'}) {
                if (const void* p = std::memchr(b + from, c, size_t(window - from)))
                    first = std::min(first, qsizetype(static_cast<const char*>(p) - b));
            }
            return first;
        };
        const auto spells = [&](qsizetype at) { return offsetOfByte(at) >= earliest && spelledEnd(at, wanted, inCell) >= 0; };
        qsizetype found = spells(given) ? given : -1;
        if (found < 0 && given > 0 && spells(given - 1))
            found = given - 1;
        qsizetype at = firstCandidate(std::min(lineText, given + 1));
        for (int tried = 0; found < 0 && at < d->bytes.size() && tried < 64; ++tried) {
            if (spells(at))
                found = at;
            else
                at = firstCandidate(at + 1);
        }
        if (found >= 0) {
            startByte = found;
            endByte = spelledEnd(found, wanted, inCell);
        }
    }

    qsizetype start = offsetOfByte(startByte);
    qsizetype end = offsetOfByte(endByte);
    if (k == Kind::link || k == Kind::image) {
        // A link or image over lines is given the line of its end as its start line: it starts at the
        // bracket right before its first text.
        for (cmark_node* child = firstChild(node); child; child = firstChild(child)) {
            if (cmark_node_get_start_line(child) <= 0)
                break;
            const qsizetype bracket = range(child).location - 1;
            if (bracket >= 0 && d->text[bracket] == u'[') {
                start = k == Kind::image && bracket > 0 && d->text[bracket - 1] == u'!' ? bracket - 1 : bracket;
                break;
            }
        }
    }
    if (k == Kind::link) {
        // An autolink written <...> gets columns counted as if its leaf began the line (wrong in a heading, an
        // item or a quote); the address it shows is placed right, and the brackets stand on both sides of it.
        cmark_node* shown = firstChild(node);
        if (shown && !next(shown) && kind(shown) == Kind::text && cmark_node_get_start_line(shown) > 0) {
            const TextRange inner = range(shown);
            if (inner.location > 0 && d->text[inner.location - 1] == u'<' && inner.end() < d->text.size()
                && d->text[inner.end()] == u'>') {
                start = inner.location - 1;
                end = inner.end() + 1;
            }
        }
    }
    if ((k == Kind::link || k == Kind::image) && start < d->text.size() && d->text[start] == u'['
        && !(end > start && (d->text[end - 1] == u')' || d->text[end - 1] == u']'))) {
        // A link whose destination or title runs over lines is given an end on its first line: it ends where
        // its text's "]" is followed by its destination, its label, or nothing.
        if (const qsizetype closed = linkEnd(node, start); closed > start)
            end = closed;
    }
    if (k == Kind::link && start < d->text.size() && d->text[start] != u'[' && d->text[start] != u'<') {
        // A bare address the autolink extension found may be given a start one before it: it is as long as
        // the text it shows.
        qsizetype length = 0;
        for (cmark_node* child = firstChild(node); child; child = next(child))
            length += literal(child).size();
        start = std::max(start, end - length);
    }
    if (k == Kind::emphasis || k == Kind::strong) {
        // cmark-gfm starts and ends nested emphasis at the outer ends of the delimiter run ("***a***"): each
        // takes the delimiters right around its children.
        cmark_node* first = firstChild(node);
        cmark_node* last = first;
        while (last && next(last))
            last = next(last);
        const qsizetype n = k == Kind::strong ? 2 : 1;
        if (first && cmark_node_get_start_line(first) > 0 && cmark_node_get_start_line(last) > 0) {
            const qsizetype from = range(first).location - n;
            const qsizetype to = range(last).end() + n;
            const QStringView t = d->text;
            const auto delimiters = [&](qsizetype at) {
                return at >= 0 && at + n <= t.size() && (t[at] == u'*' || t[at] == u'_') && t[at + n - 1] == t[at];
            };
            if (from < to && delimiters(from) && delimiters(to - n)) {
                start = from;
                end = to;
            }
        }
    }
    if (k == Kind::code) {
        // cmark-gfm places a code span at its content: take in the backtick runs on both sides.
        const QStringView t = d->text;
        while (start > 0 && t[start - 1] == u'`')
            --start;
        while (end < t.size() && t[end] == u'`')
            ++end;
    }
    return TextRange::fromBounds(start, std::max(start, end));
}

// --- Node data ----------------------------------------------------------------------------------------

QString CommonMarkTree::literal(cmark_node* node) { return fromUtf8(literalUtf8(node)); }
QString CommonMarkTree::destination(cmark_node* node)
{
    return isLinkOrImage(node) ? fromUtf8(viewOf(node->as.link.url)) : QString();
}
QString CommonMarkTree::title(cmark_node* node)
{
    return isLinkOrImage(node) ? fromUtf8(viewOf(node->as.link.title)) : QString();
}
QString CommonMarkTree::fenceInfo(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK ? fromUtf8(viewOf(node->as.code.info)) : QString();
}
bool CommonMarkTree::isFenced(cmark_node* node)
{
    // The library writes to every out parameter, so none may be null.
    int length = 0;
    int offset = 0;
    char character = 0;
    return cmark_node_get_fenced(node, &length, &offset, &character) != 0;
}
int CommonMarkTree::headingLevel(cmark_node* node) { return cmark_node_get_heading_level(node); }

bool CommonMarkTree::isSetextHeading(const CommonMarkTree& tree, cmark_node* heading)
{
    return tree.lastLine(heading) > tree.firstLine(heading);
}

bool CommonMarkTree::isOrderedList(cmark_node* node) { return cmark_node_get_list_type(node) == CMARK_ORDERED_LIST; }
int CommonMarkTree::listStart(cmark_node* node) { return cmark_node_get_list_start(node); }
QChar CommonMarkTree::listDelimiter(cmark_node* node)
{
    return cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? QChar(u')') : QChar(u'.');
}
bool CommonMarkTree::isTightList(cmark_node* node) { return cmark_node_get_list_tight(node) != 0; }

bool CommonMarkTree::isTask(cmark_node* item)
{
    const char* type = cmark_node_get_type_string(item);
    return cmark_node_get_type(item) == CMARK_NODE_ITEM && type && std::strcmp(type, "tasklist") == 0;
}

bool CommonMarkTree::isTaskChecked(cmark_node* item)
{
    return isTask(item) && cmark_gfm_extensions_get_tasklist_item_checked(item);
}

std::vector<char> CommonMarkTree::tableAlignments(cmark_node* table)
{
    std::vector<char> out;
    const uint16_t columns = cmark_gfm_extensions_get_table_columns(table);
    const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
    for (uint16_t i = 0; i < columns; ++i)
        out.push_back(alignments ? char(alignments[i]) : char(0));
    return out;
}

bool CommonMarkTree::isTableHeaderRow(cmark_node* row) { return cmark_gfm_extensions_get_table_row_is_header(row) != 0; }

bool CommonMarkTree::isAutolink(cmark_node* link) const
{
    if (kind(link) != Kind::link)
        return false;
    const TextRange r = range(link);
    return r.location < d->text.size() && d->text[r.location] != u'[';
}

QChar CommonMarkTree::bulletCharacter(cmark_node* list) const
{
    const TextRange r = range(list);
    return r.location < d->text.size() ? d->text[r.location] : QChar();
}

TextRange CommonMarkTree::itemMarker(cmark_node* item) const
{
    const TextRange r = range(item);
    const QStringView t = d->text;
    qsizetype at = r.location;
    cmark_node* list = parent(item);
    if (list && isOrderedList(list)) {
        while (at < t.size() && t[at] >= u'0' && t[at] <= u'9')
            ++at;
        if (at < t.size() && (t[at] == u'.' || t[at] == u')'))
            ++at;
    } else if (at < t.size()) {
        ++at;
    }
    return TextRange::fromBounds(r.location, at);
}

qsizetype CommonMarkTree::itemContentStart(cmark_node* item) const
{
    const TextRange marker = itemMarker(item);
    const qsizetype end = lineEnd(lineAt(marker.location));
    const QStringView t = d->text;
    qsizetype at = marker.end();
    qsizetype spaces = 0;
    while (at < end && (t[at] == u' ' || t[at] == u'\t')) {
        ++at;
        ++spaces;
    }
    if (at == end)
        return marker.end();
    // Five or more columns after the marker: the item's text is indented code, one space in.
    if (spaces > 4)
        return marker.end() + 1;
    return at;
}

std::vector<TextRange> CommonMarkTree::codeAndHTML() const
{
    std::vector<TextRange> out;
    walk([&](cmark_node* node) {
        switch (kind(node)) {
        case Kind::codeBlock:
        case Kind::htmlBlock:
        case Kind::code:
        case Kind::htmlInline:
            out.push_back(range(node));
            return false;
        case Kind::link:
            if (isAutolink(node)) {
                out.push_back(range(node));
                return false;
            }
            return true;
        default:
            return true;
        }
    });
    return out;
}

QByteArrayView CommonMarkTree::utf8() const { return d->bytes; }

QString CommonMarkTree::textOfUtf8(QByteArrayView utf8) { return fromUtf8(utf8); }

QByteArrayView CommonMarkTree::literalUtf8(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_CODE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        return viewOf(node->as.literal);
    case CMARK_NODE_CODE_BLOCK:
        return viewOf(node->as.code.literal);
    default:
        return {};
    }
}

} // namespace vesk
