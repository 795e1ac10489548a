#pragma once

// cmark-gfm as the oracle of the list keys. A note before and after a key is parsed by cmark-gfm (plain
// CommonMark, the frontmatter left out) into a tree of blocks and inlines; the tree after the key must be the
// tree before it with exactly the change the key stands for: Return adds an empty item after the caret's
// item, Tab moves the item into the item before it (into that item's last list when it is of the same kind,
// else into a new list starting at 1), Shift-Tab moves it after its parent item; every other block, every
// other list and every list's start number stay as they were. Lists are compared by kind (ordered with its
// delimiter, bullet with its character) and start, not by whether they are tight. Also: the lines cmark-gfm
// reads as the starts of list items, and the items it groups into one list, are those ListReading finds.
// Header-only, for the Editor tests and the list-key fuzz target; needs cmark-gfm's library.

#include "Editor/BlockCommands.h"
#include "Editor/ListReading.h"
#include "Markdown/MarkdownSpans.h"

#include <cmark-gfm.h>

#include <QList>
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

inline Block parse(const QString& body)
{
    const QByteArray utf8 = body.toUtf8();
    cmark_node* document = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
    Block tree = blockOf(document, body.split(u'\n'));
    cmark_node_free(document);
    return tree;
}

using Path = std::vector<size_t>;

inline Block& at(Block& root, const Path& path, size_t depth)
{
    Block* block = &root;
    for (size_t i = 0; i < depth; ++i)
        block = &block->children[path[i]];
    return *block;
}

// The path to the innermost item whose marker is on `line` (1-based), or empty.
inline void findItem(const Block& block, int line, Path& current, Path& found)
{
    for (size_t i = 0; i < block.children.size(); ++i) {
        const Block& child = block.children[i];
        current.push_back(i);
        if (child.isItem() && child.startLine == line)
            found = current;
        findItem(child, line, current, found);
        current.pop_back();
    }
}

inline Path itemPath(const Block& root, int line)
{
    Path current, found;
    findItem(root, line, current, found);
    return found;
}

// An item whose only block is a paragraph on its marker's line: what a key moves without the lines below.
inline bool oneLineItem(const Block& item)
{
    return item.children.size() == 1 && item.children[0].type == CMARK_NODE_PARAGRAPH
           && item.children[0].startLine == item.startLine && item.children[0].endLine == item.startLine;
}

inline bool sameKind(const Block& a, const Block& b) { return a.ordered == b.ordered && a.delimiter == b.delimiter; }

inline Block listLike(const Block& list)
{
    Block copy = list;
    copy.children.clear();
    copy.start = 1;
    return copy;
}

// What the tree after `key` at the item on `line` (1-based) must be, or absent when the key's change is not
// one this oracle describes (an item spanning several lines, items following the one Shift-Tab moves out).
// `allowFollowers`: Shift-Tab's items after the moved one are expected nested under it.
inline std::optional<Block> expected(const Block& before, int line, BlockModel::ListKey key, bool allowFollowers,
                                     bool wideSpacing = false, bool nextLineHasText = false)
{
    Block tree = before;
    const Path path = itemPath(tree, line);
    if (path.empty())
        return std::nullopt;
    Block& item = at(tree, path, path.size());
    Block& list = at(tree, path, path.size() - 1);
    const size_t index = path.back();
    switch (key) {
    case BlockModel::ListKey::newline: {
        if (!oneLineItem(item))
            return std::nullopt;
        if (wideSpacing)
            return std::nullopt; // the new, empty item reaches text less deep than its wider neighbour
        Block added;
        added.type = CMARK_NODE_ITEM;
        added.label = item.label;
        list.children.insert(list.children.begin() + qsizetype(index) + 1, added);
        return tree;
    }
    case BlockModel::ListKey::tab: {
        if (index == 0)
            return tree; // nothing to nest under: nothing changes
        if (!oneLineItem(item))
            return std::nullopt;
        // The line after the item, unless it is the next item, may now fall into the item above.
        if (nextLineHasText && !(index + 1 < list.children.size() && list.children[index + 1].startLine == line + 1))
            return std::nullopt;
        Block moved = item;
        Block listCopy = listLike(list);
        list.children.erase(list.children.begin() + qsizetype(index));
        Block& previous = list.children[index - 1];
        // An HTML or code block that the item before ends with may take the moved line in as its own text.
        if (!previous.children.empty()
            && (previous.children.back().type == CMARK_NODE_HTML_BLOCK
                || previous.children.back().type == CMARK_NODE_CODE_BLOCK))
            return std::nullopt;
        if (!previous.children.empty() && previous.children.back().isList()
            && sameKind(previous.children.back(), listCopy))
            previous.children.back().children.push_back(moved);
        else {
            listCopy.children.push_back(moved);
            previous.children.push_back(listCopy);
        }
        return tree;
    }
    case BlockModel::ListKey::backtab: {
        if (path.size() < 4 || !at(tree, path, path.size() - 2).isItem())
            return tree; // no item holds the list: nothing changes
        Block& parent = at(tree, path, path.size() - 2);
        Block& outer = at(tree, path, path.size() - 3);
        const size_t listIndex = path[path.size() - 2];
        const size_t parentIndex = path[path.size() - 3];
        if (parent.startLine == item.startLine)
            return tree; // the parent item begins on the same line: there is no line to move out
        // Moved out into a list of another kind, or from the middle of it, the item would start a list of
        // its own: not described here.
        if (!oneLineItem(item) || listIndex + 1 != parent.children.size() || !sameKind(list, outer))
            return std::nullopt;
        const bool last = index + 1 == list.children.size();
        if (!last && !allowFollowers)
            return std::nullopt;
        Block moved = item;
        if (!last) {
            Block followers = listLike(list);
            followers.children.assign(list.children.begin() + qsizetype(index) + 1, list.children.end());
            moved.children.push_back(followers);
        }
        list.children.erase(list.children.begin() + qsizetype(index), list.children.end());
        if (list.children.empty())
            parent.children.pop_back();
        outer.children.insert(outer.children.begin() + qsizetype(parentIndex) + 1, moved);
        return tree;
    }
    }
    return std::nullopt;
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

// Empty when the key's change agrees with cmark-gfm's reading of the note before and after it; else what
// differs. `line` is the caret's line (0-based, in the note); a Return is checked only with the caret at the
// end of its line. `checked` tells whether a list change was compared.
// `edits`: the key's edits. Where a number gets shorter, a lazy line of the item's paragraph, indented less
// than the item's old content column, may reach the new one and open a block inside the item (a limit of
// renumbering, which moves only the lines that continue the item), so such a key is not compared.
inline QString keyAgrees(const QString& before, qsizetype line, bool caretAtLineEnd, BlockModel::ListKey key,
                         const QString& after, const std::vector<BlockModel::TextEdit>& edits, bool allowFollowers,
                         bool* checked = nullptr)
{
    if (checked)
        *checked = false;
    const Body bodyBefore = bodyOf(before);
    const Body bodyAfter = bodyOf(after);
    const BlockModel::ListReading reading = BlockModel::readLists(before);
    const int itemAt = reading.itemOnLine[size_t(line)];
    const Block treeBefore = parse(bodyBefore.text);
    const int bodyLine = int(line - bodyBefore.firstLine + 1);
    const auto role = reading.roles[size_t(line)];
    if (line < bodyBefore.firstLine || role != BlockModel::ListReading::Role::markdown || itemAt < 0) {
        // No list there: cmark-gfm has no item starting on the line either, unless the item's text opens code
        // or an HTML block, where the keys act as in code.
        if (line >= bodyBefore.firstLine && role == BlockModel::ListReading::Role::markdown
            && !itemPath(treeBefore, bodyLine).empty())
            return QStringLiteral("cmark-gfm reads an item on the line, the keys do not");
        return {};
    }
    if (itemPath(treeBefore, bodyLine).empty())
        return QStringLiteral("the keys read an item on the line, cmark-gfm does not");
    const auto& item = reading.items[size_t(itemAt)];
    if (key == BlockModel::ListKey::newline && (item.blank || !caretAtLineEnd))
        return {};
    if (key == BlockModel::ListKey::newline && (item.task || item.number >= 999999999))
        return {};
    for (const BlockModel::TextEdit& edit : edits) {
        if (edit.text.size() < edit.length && !edit.text.isEmpty() && edit.text.front().isDigit())
            return {};
    }
    if (key == BlockModel::ListKey::tab && item.digits.size() > 1)
        return {}; // Tab writes the item as 1: its text moves left

    if (bodyBefore.firstLine != bodyAfter.firstLine)
        return QStringLiteral("the frontmatter changed");
    // An empty item's text begins one column after its marker: where the item's spacing is wider, the lines
    // below may fall to the new item.
    const bool wideSpacing = item.padding > item.markerLength + 1;
    const QStringList lines = before.split(u'\n');
    const bool nextLineHasText = line + 1 < lines.size() && !lines[line + 1].trimmed().isEmpty();
    const std::optional<Block> wanted =
        expected(treeBefore, bodyLine, key, allowFollowers, wideSpacing, nextLineHasText);
    if (!wanted)
        return {};
    if (checked)
        *checked = true;
    const QString got = serialized(parse(bodyAfter.text));
    const QString want = serialized(*wanted);
    if (got != want)
        return QStringLiteral("after the key cmark-gfm reads\n%1\nwhere it should read\n%2").arg(got, want);
    return {};
}

} // namespace vesk::test::cmarkOracle
