#pragma once

// cmark-gfm as the oracle of the list keys. A note before and after a key is parsed by cmark-gfm (plain
// CommonMark, the frontmatter left out); the key's own edits must keep every line that is not blank what it
// was (code, HTML or text) and, unless the key made or moved it, held by the item that held it; and the item
// the key made or moved must be where the key means it (see editsKeep). Also: the lines cmark-gfm reads as the
// starts of list items, and the items it groups into one list, are those ListReading finds.
// Header-only, for the Editor tests and the list-key fuzz target; needs cmark-gfm's library.

#include "Editor/BlockCommands.h"
#include "Editor/ListReading.h"
#include "Markdown/MarkdownSpans.h"

#include "Markdown/CmarkGfm.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vesk::test::cmarkOracle {

struct Block {
    QString label;
    int startLine = 0;
    int endLine = 0;
    cmark_node_type type = CMARK_NODE_NONE;
    bool ordered = false;
    QChar delimiter; // ordered: "." or ")"; bullet: its character
    int start = 0;
    std::vector<Block> children;

    bool isList() const { return type == CMARK_NODE_LIST; }
    bool isItem() const { return type == CMARK_NODE_ITEM; }
};

inline QString serialized(const Block& block)
{
    QString out = u'(' + block.label;
    if (block.isList()) {
        out += block.ordered ? QStringLiteral(" ordered ") : QStringLiteral(" bullet ");
        out += block.delimiter;
        if (block.ordered)
            out += QStringLiteral(" start ") + QString::number(block.start);
    }
    for (const Block& child : block.children)
        out += u' ' + serialized(child);
    return out + u')';
}

inline Block blockOf(cmark_node* node, const QStringList& lines)
{
    Block block;
    block.type = cmark_node_get_type(node);
    block.label = QString::fromUtf8(cmark_node_get_type_string(node));
    block.startLine = cmark_node_get_start_line(node);
    block.endLine = cmark_node_get_end_line(node);
    if (block.type == CMARK_NODE_LIST) {
        block.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        if (block.ordered) {
            block.delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? u')' : u'.';
            block.start = cmark_node_get_list_start(node);
        } else {
            const QByteArray line = lines.value(block.startLine - 1).toUtf8();
            const int column = cmark_node_get_start_column(node) - 1;
            block.delimiter = column >= 0 && column < line.size() ? QChar(line[column]) : QChar(u'?');
        }
    }
    if (block.type == CMARK_NODE_HEADING)
        block.label += QString::number(cmark_node_get_heading_level(node));
    if (block.type == CMARK_NODE_CODE_BLOCK)
        block.label += u'[' + QString::fromUtf8(cmark_node_get_fence_info(node)) + u']';
    if (block.type == CMARK_NODE_LINK || block.type == CMARK_NODE_IMAGE)
        block.label += u'[' + QString::fromUtf8(cmark_node_get_url(node)) + u']';
    if (const char* literal = cmark_node_get_literal(node))
        block.label += u'"' + QString::fromUtf8(literal) + u'"';
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        block.children.push_back(blockOf(child, lines));
    return block;
}

// The note's Markdown after its frontmatter, and how many lines the frontmatter takes.
struct Body {
    QString text;
    qsizetype firstLine = 0;
};

inline Body bodyOf(const QString& note)
{
    const auto frontmatter = MarkdownSpans::frontmatterRange(note);
    if (!frontmatter)
        return Body{note, 0};
    return Body{note.sliced(frontmatter->end()), note.first(frontmatter->end()).count(u'\n')};
}

// cmark-gfm's reading with GitHub's tables, strikethrough, task lists and autolinks, as the note is read.
inline cmark_node* parseGfm(const QByteArray& utf8)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return document;
}

inline Block parse(const QString& body)
{
    const QByteArray utf8 = body.toUtf8();
    cmark_node* document = parseGfm(utf8);
    Block tree = blockOf(document, body.split(u'\n'));
    cmark_node_free(document);
    return tree;
}

inline void collectItems(const Block& block, std::map<int, int>& itemStarts, std::vector<std::set<int>>& lists)
{
    if (block.isList()) {
        std::set<int> lines;
        for (const Block& item : block.children)
            lines.insert(item.startLine);
        lists.push_back(lines);
    }
    if (block.isItem())
        ++itemStarts[block.startLine];
    for (const Block& child : block.children)
        collectItems(child, itemStarts, lists);
}

// Empty when the lines ListReading reads as list items, and their lists, are cmark-gfm's; else what differs.
inline QString readingAgrees(const QString& note)
{
    const Body body = bodyOf(note);
    std::map<int, int> itemStarts;
    std::vector<std::set<int>> lists;
    collectItems(parse(body.text), itemStarts, lists);
    const BlockModel::ListReading reading = BlockModel::readLists(note);
    std::map<int, int> ours;
    for (const auto& item : reading.items)
        ++ours[int(item.line - body.firstLine + 1)];
    if (ours != itemStarts) {
        QString out = QStringLiteral("item lines differ: cmark-gfm");
        for (const auto& [line, count] : itemStarts)
            out += QStringLiteral(" %1x%2").arg(line).arg(count);
        out += QStringLiteral("; ours");
        for (const auto& [line, count] : ours)
            out += QStringLiteral(" %1x%2").arg(line).arg(count);
        return out;
    }
    std::vector<std::set<int>> ourLists;
    for (const auto& list : reading.lists) {
        std::set<int> lines;
        for (const int item : list.items)
            lines.insert(int(reading.items[size_t(item)].line - body.firstLine + 1));
        ourLists.push_back(lines);
    }
    std::sort(lists.begin(), lists.end());
    std::sort(ourLists.begin(), ourLists.end());
    if (lists != ourLists)
        return QStringLiteral("lists differ");
    return {};
}

// --- The keys' own edits, as cmark-gfm reads the note before and after them ------------------------------

// A block of cmark-gfm's tree, flat: its kind, its lines (1-based lines of the body; an end cmark-gfm gives
// past the next sibling's start, or none, is cut to the line before that sibling, within the parent) and its
// parent.
struct Flat {
    cmark_node_type type = CMARK_NODE_NONE;
    QString kind; // a leaf's: "text", "heading 1", "code", "fenced code", "html", "table", "break"
    int start = 0;
    int end = 0;
    int parent = -1;
    int depth = 0;
};

inline void flatten(cmark_node* node, int parent, int parentEnd, int depth, std::vector<Flat>& out)
{
    std::vector<cmark_node*> children;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK
            || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_EMPH
            || type == CMARK_NODE_STRONG || type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE
            || cmark_node_get_start_line(child) <= 0)
            continue;
        children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        Flat flat;
        flat.type = cmark_node_get_type(children[i]);
        switch (flat.type) {
        case CMARK_NODE_HEADING:
            flat.kind = QStringLiteral("heading %1").arg(cmark_node_get_heading_level(children[i]));
            break;
        case CMARK_NODE_CODE_BLOCK: {
            int length = 0;
            int offset = 0;
            char character = 0;
            flat.kind = cmark_node_get_fenced(children[i], &length, &offset, &character) ? QStringLiteral("fenced code")
                                                                                        : QStringLiteral("code");
            break;
        }
        case CMARK_NODE_HTML_BLOCK:
            flat.kind = QStringLiteral("html");
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            flat.kind = QStringLiteral("break");
            break;
        default:
            flat.kind = QString::fromUtf8(cmark_node_get_type_string(children[i])).startsWith(u"table")
                            ? QStringLiteral("table")
                            : QStringLiteral("text");
        }
        flat.start = cmark_node_get_start_line(children[i]);
        int end = cmark_node_get_end_line(children[i]);
        if (end < flat.start)
            end = parentEnd;
        if (i + 1 < children.size())
            end = std::min(end, cmark_node_get_start_line(children[i + 1]) - 1);
        flat.end = std::max(flat.start, std::min(end, parentEnd));
        flat.parent = parent;
        flat.depth = depth;
        out.push_back(flat);
        flatten(children[i], int(out.size() - 1), flat.end, depth + 1, out);
    }
}

struct Reading {
    std::vector<Flat> blocks;
    qsizetype firstLine = 0; // the note's line where the body begins
    QStringList lines;       // the note's lines
};

inline Reading readingOf(const QString& note)
{
    Reading reading;
    const Body body = bodyOf(note);
    reading.firstLine = body.firstLine;
    reading.lines = note.split(u'\n');
    cmark_node* document = parseGfm(body.text.toUtf8());
    flatten(document, -1, int(body.text.count(u'\n') + 1), 0, reading.blocks);
    cmark_node_free(document);
    return reading;
}

// The innermost item that begins on a line of the note, or -1.
inline int itemOn(const Reading& r, qsizetype line)
{
    const int body = int(line - r.firstLine + 1);
    int found = -1;
    for (size_t i = 0; i < r.blocks.size(); ++i) {
        if (r.blocks[i].type == CMARK_NODE_ITEM && r.blocks[i].start == body
            && (found < 0 || r.blocks[i].depth > r.blocks[size_t(found)].depth))
            found = int(i);
    }
    return found;
}

// The item that holds a block, through lists and block quotes, or -1.
inline int itemAbove(const Reading& r, int block)
{
    for (int up = r.blocks[size_t(block)].parent; up >= 0; up = r.blocks[size_t(up)].parent) {
        if (r.blocks[size_t(up)].type == CMARK_NODE_ITEM)
            return up;
    }
    return -1;
}

inline qsizetype noteLine(const Reading& r, int block) { return block < 0 ? -1 : r.blocks[size_t(block)].start - 1 + r.firstLine; }

// Whether a line of this kind (Place::text) is code or HTML, where the keys act as in code.
inline bool isCode(const QString& kind)
{
    return kind == u"code" || kind == u"fenced code" || kind == u"html";
}

// What a line of the note is and what holds it: the kind of the leaf block on it (a paragraph's "text", a
// heading with its level, indented or fenced code, HTML, a table, a break), whether an item
// begins on it, and the line where the innermost item holding it begins (for an item's line, the item that
// holds its list).
struct Place {
    QString text;
    bool item = false;
    qsizetype holder = -1;

    friend bool operator==(const Place&, const Place&) = default;
};

inline Place placeOf(const Reading& r, qsizetype line)
{
    Place place;
    if (line < r.firstLine) {
        place.text = QStringLiteral("frontmatter");
        return place;
    }
    const int body = int(line - r.firstLine + 1);
    int leaf = -1;
    int holder = -1;
    for (size_t i = 0; i < r.blocks.size(); ++i) {
        const Flat& b = r.blocks[i];
        if (b.start > body || b.end < body)
            continue;
        switch (b.type) {
        case CMARK_NODE_ITEM:
            if (b.start < body && (holder < 0 || b.depth > r.blocks[size_t(holder)].depth))
                holder = int(i);
            break;
        case CMARK_NODE_DOCUMENT:
        case CMARK_NODE_LIST:
        case CMARK_NODE_BLOCK_QUOTE:
            break;
        default:
            if (leaf < 0 || b.start > r.blocks[size_t(leaf)].start
                || (b.start == r.blocks[size_t(leaf)].start && b.depth > r.blocks[size_t(leaf)].depth))
                leaf = int(i);
        }
    }
    if (leaf >= 0)
        place.text = r.blocks[size_t(leaf)].kind;
    if (const int item = itemOn(r, line); item >= 0) {
        place.item = true;
        holder = itemAbove(r, item);
    }
    place.holder = noteLine(r, holder);
    return place;
}

// The item that begins on a line at `depth`, or -1.
inline int itemOnAt(const Reading& r, qsizetype line, int depth)
{
    const int body = int(line - r.firstLine + 1);
    for (size_t i = 0; i < r.blocks.size(); ++i) {
        if (r.blocks[i].type == CMARK_NODE_ITEM && r.blocks[i].start == body && r.blocks[i].depth == depth)
            return int(i);
    }
    return -1;
}

// Whether the items beginning on two lines are in one list: the innermost on each, or on the second line the
// one at `depth`.
inline bool sameList(const Reading& r, qsizetype a, qsizetype b, int depth = -1)
{
    const int x = itemOn(r, a);
    const int y = depth < 0 ? itemOn(r, b) : itemOnAt(r, b, depth);
    return x >= 0 && y >= 0 && r.blocks[size_t(x)].parent == r.blocks[size_t(y)].parent;
}

// The line of the text after `edits` that each line of `text` begins on.
inline std::vector<qsizetype> lineMap(const QString& text, const std::vector<BlockModel::TextEdit>& edits,
                                      const QString& after)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        starts.push_back(i + 1);
    for (const BlockModel::TextEdit& edit : edits) {
        for (qsizetype& start : starts) {
            if (start >= edit.offset + edit.length)
                start += edit.text.size() - edit.length;
            else if (start > edit.offset)
                start = edit.offset + edit.text.size();
        }
    }
    std::vector<qsizetype> map;
    for (const qsizetype start : starts)
        map.push_back(after.first(std::min(start, after.size())).count(u'\n'));
    return map;
}

// Empty when a list key's edits, made with the caret at `caret` of `before`, keep to the rule, as cmark-gfm
// reads the note before and after them; else what breaks it. The rule: every line that is not blank keeps
// what it is (code stays code, HTML stays HTML, text stays text) and, unless the key made or moved it, what
// holds it; and the item the key made or moved is where the key means it to be:
// - Return on an item with text: a new item after the caret's line in the caret's list, the text after the
//   caret (and the rest of the item's paragraph) in it; but at the end of the text of an item that holds more
//   blocks, after the whole item; and inside the text of such an item, first in the list that follows the
//   text, or in a new list the item holds.
// - Return on an empty item: one of a nested list moves out as Shift-Tab moves it; one of a top-level list is
//   no item any more.
// - Tab: the item is held by the item before it in its list (or nothing changes).
// - Shift-Tab: the item joins its parent item's list, and the items after it in its old list are held by it
//   (or nothing changes).
// Return anywhere else is a typed line break and is not judged here.
inline QString editsKeep(const QString& before, qsizetype caret, BlockModel::ListKey key,
                         const std::vector<BlockModel::TextEdit>& edits)
{
    using K = BlockModel::ListKey;
    const QString after = BlockModel::applied(before, edits);
    const Reading was = readingOf(before);
    const Reading now = readingOf(after);
    const qsizetype line = before.first(caret).count(u'\n');
    const int item = line >= was.firstLine ? itemOn(was, line) : -1;
    if (item < 0 && key == K::newline)
        return {};
    // The largest number has no next one: Return breaks the line.
    static const QRegularExpression largest(u"^\\s*(?:>\\s*)*999999999[.)]"_qs);
    if (key == K::newline && largest.match(was.lines.value(line)).hasMatch())
        return {};
    if (was.firstLine != now.firstLine)
        return QStringLiteral("the frontmatter changed");
    const std::vector<qsizetype> map = lineMap(before, edits, after);
    // An item whose text opens code or HTML: the keys act as in code (Return breaks the line).
    const bool inCode = item >= 0 && isCode(placeOf(was, line).text);
    if (inCode && key == K::newline)
        return {};

    std::set<qsizetype> moved;    // lines of `before` the key moves: only what they are is kept
    qsizetype intended = -1;      // the line (after the key) of the item it makes or moves
    qsizetype sibling = -1;       // ... in one list with the item on this line (after the key)
    int siblingDepth = -1;        // ... the item there at this depth, where it is not the innermost
    qsizetype parent = -2;        // ... held by the item on this line (after the key), -1 for none
    std::vector<qsizetype> heldByIntended; // lines (after the key) of items the moved item holds now
    QString intendedText;         // ... what the text it takes from the caret's line is, where it takes any

    const QString lineText = was.lines.value(line);
    const auto itemLine = [&](int block) { return noteLine(was, block); };
    const auto outOfNested = [&](int it) {
        const int holder = itemAbove(was, it);
        if (holder < 0 || was.blocks[size_t(was.blocks[size_t(it)].parent)].parent != holder)
            return false;
        moved.insert(line);
        intended = map[size_t(line)];
        sibling = map[size_t(itemLine(holder))];
        siblingDepth = was.blocks[size_t(holder)].depth;
        const int list = was.blocks[size_t(it)].parent;
        bool following = false;
        for (size_t i = 0; i < was.blocks.size(); ++i) {
            if (was.blocks[i].parent != list || was.blocks[i].type != CMARK_NODE_ITEM)
                continue;
            if (following) {
                moved.insert(itemLine(int(i)));
                heldByIntended.push_back(map[size_t(itemLine(int(i)))]);
            }
            following = following || int(i) == it;
        }
        return true;
    };
    if (item >= 0 && !inCode && !edits.empty()) {
        // Where the item's text begins on its line: after the marker, its space and a check box.
        static const QRegularExpression markerRx(u"^\\s*(?:>\\s*)*(?:[-+*]|\\d{1,9}[.)])(?:[ \\t]+\\[[ xX]\\])?[ \\t]*"_qs);
        const QRegularExpressionMatch m = markerRx.match(lineText);
        const bool empty = QRegularExpression(u"^\\s*(?:>\\s*)*(?:[-+*]|\\d{1,9}[.)])(?:[ \\t]+\\[[ xX]\\])?[ \\t]*$"_qs)
                               .match(lineText).hasMatch()
                           && itemOn(was, line) >= 0;
        const qsizetype inLine = caret - (before.first(caret).lastIndexOf(u'\n') + 1);
        switch (key) {
        case K::newline: {
            if (empty) {
                if (!outOfNested(item))
                    moved.insert(line);
                break;
            }
            // The item's blocks: its first paragraph (on its line) and what follows it.
            std::vector<int> children;
            for (size_t i = 0; i < was.blocks.size(); ++i) {
                if (was.blocks[i].parent == item)
                    children.push_back(int(i));
            }
            // The block on the item's line is its text; only a paragraph's runs on to the lines below.
            int paragraph = -1;
            if (!children.empty() && noteLine(was, children.front()) == line)
                paragraph = children.front();
            const int next = [&] {
                for (const int c : children) {
                    if (c != paragraph)
                        return c;
                }
                return -1;
            }();
            const qsizetype textEnd = paragraph >= 0 && was.blocks[size_t(paragraph)].type == CMARK_NODE_PARAGRAPH
                                          ? was.blocks[size_t(paragraph)].end - 1 + was.firstLine
                                          : line;
            const bool tailOnLine = !lineText.sliced(std::min(inLine, lineText.size())).trimmed().isEmpty();
            if (paragraph >= 0 && was.blocks[size_t(paragraph)].type != CMARK_NODE_PARAGRAPH && tailOnLine
                && !(m.hasMatch() && inLine <= m.capturedLength()))
                return QStringLiteral("a heading, break or quote on the item's line was split");
            if (m.hasMatch() && inLine <= m.capturedLength()) {
                intended = map[size_t(line)] - 1; // a new item above
                sibling = map[size_t(line)];
                break;
            }
            // The caret's line is split, and the lines of the paragraph after it go with the new item, the text
            // after the caret staying what it was (a paragraph, not the start of an HTML block).
            for (qsizetype l = line; l <= textEnd; ++l)
                moved.insert(l);
            if (tailOnLine)
                intendedText = placeOf(was, line).text;
            if (next >= 0 && !tailOnLine && textEnd == line) {
                qsizetype last = noteLine(was, item) + was.blocks[size_t(item)].end - was.blocks[size_t(item)].start;
                while (last > line && was.lines.value(last).trimmed().isEmpty())
                    --last;
                intended = map[size_t(last)] + 1;
                sibling = map[size_t(line)];
            } else if (next >= 0 && was.blocks[size_t(next)].type == CMARK_NODE_LIST) {
                intended = map[size_t(line)] + 1;
                for (size_t i = 0; i < was.blocks.size(); ++i) {
                    if (was.blocks[i].parent == next) {
                        sibling = map[size_t(itemLine(int(i)))];
                        break;
                    }
                }
            } else if (next >= 0) {
                intended = map[size_t(line)] + 1;
                parent = map[size_t(line)];
            } else {
                intended = map[size_t(line)] + 1;
                sibling = map[size_t(line)];
            }
            break;
        }
        case K::tab: {
            const int list = was.blocks[size_t(item)].parent;
            int previous = -1;
            for (size_t i = 0; i < size_t(item); ++i) {
                if (was.blocks[i].parent == list)
                    previous = int(i);
            }
            if (previous >= 0) {
                moved.insert(line);
                intended = map[size_t(line)];
                parent = map[size_t(itemLine(previous))];
            }
            break;
        }
        case K::backtab:
            outOfNested(item);
            break;
        }
    }

    for (qsizetype l = 0; l < was.lines.size(); ++l) {
        if (was.lines[l].trimmed().isEmpty())
            continue;
        // A line the key emptied (an empty item's marker taken away) is no longer anywhere.
        if (now.lines.value(map[size_t(l)]).trimmed().isEmpty())
            continue;
        Place want = placeOf(was, l);
        const Place got = placeOf(now, map[size_t(l)]);
        if (moved.count(l)) {
            // A line may lose its text to the new item (the caret before it), never turn it into another.
            if (got.text != want.text && !got.text.isEmpty())
                return QStringLiteral("line %1 (%2) is %3 after the key").arg(l).arg(want.text, got.text);
            if (got.item != want.item)
                return QStringLiteral("line %1 is %2 an item after the key").arg(l).arg(got.item ? "" : "no");
            continue;
        }
        want.holder = want.holder >= 0 ? map[size_t(want.holder)] : -1;
        if (!(want == got))
            return QStringLiteral("line %1 moved: was %2, item %3, held by line %4; now %5, item %6, held by %7")
                .arg(l)
                .arg(want.text)
                .arg(want.item)
                .arg(want.holder)
                .arg(got.text)
                .arg(got.item)
                .arg(got.holder);
    }
    if (intended >= 0) {
        const Place got = placeOf(now, intended);
        if (!got.item)
            return QStringLiteral("no item on line %1 after the key").arg(intended);
        if (!intendedText.isEmpty() && got.text != intendedText)
            return QStringLiteral("the text moved to line %1 is %2 there, not %3").arg(intended).arg(got.text, intendedText);
        if (sibling >= 0 && !sameList(now, intended, sibling, siblingDepth))
            return QStringLiteral("the item on line %1 is not in the list of line %2").arg(intended).arg(sibling);
        if (parent >= -1 && sibling < 0 && got.holder != parent)
            return QStringLiteral("the item on line %1 is held by line %2, not %3").arg(intended).arg(got.holder).arg(parent);
        for (const qsizetype held : heldByIntended) {
            if (placeOf(now, held).holder != intended)
                return QStringLiteral("the item on line %1 is not held by the moved item").arg(held);
        }
    }
    return {};
}

// The keys' own output with the caret at `caret`: listKey runs, and its edits must keep to the rule.
inline QString keyKeeps(const QString& before, qsizetype caret, BlockModel::ListKey key)
{
    const BlockModel::ListKeyEdits result = BlockModel::listKey(before, TextRange{caret, 0}, key);
    return editsKeep(before, caret, key, result.edits);
}

// For callers that press a key at the end of `line`: the key's edits (which made `after`) must keep to the
// rule. `caretAtLineEnd` false is not judged; `checked` tells whether the edits were.
inline QString keyAgrees(const QString& before, qsizetype line, bool caretAtLineEnd, BlockModel::ListKey key,
                         const QString& after, const std::vector<BlockModel::TextEdit>& edits, bool = false,
                         bool* checked = nullptr)
{
    if (checked)
        *checked = false;
    if (!caretAtLineEnd)
        return {};
    if (BlockModel::applied(before, edits) != after)
        return QStringLiteral("the edits do not make the text after the key");
    qsizetype caret = 0;
    for (qsizetype i = 0; i < line; ++i)
        caret = before.indexOf(u'\n', caret) + 1;
    const qsizetype end = before.indexOf(u'\n', caret);
    caret = end < 0 ? before.size() : end;
    if (checked)
        *checked = true;
    return editsKeep(before, caret, key, edits);
}

} // namespace vesk::test::cmarkOracle
