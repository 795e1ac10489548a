#include "Editor/ListReading.h"

#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <unordered_map>

namespace vesk::BlockModel {

namespace {

using Kind = CommonMarkTree::Kind;
using Role = ListReading::Role;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// A place in a line: an offset, the column reached, and whether the tab at the offset is taken in part (a
// block quote's ">" or an item's indentation may take only some of a tab's columns).
struct Cursor {
    QStringView line;
    qsizetype offset = 0;
    qsizetype column = 0;

    QChar peek(qsizetype at) const { return at < line.size() ? line[at] : QChar(); }

    // The first character that is no space or tab from here, and the columns up to it.
    qsizetype firstNonspace() const
    {
        qsizetype at = offset;
        while (at < line.size() && isSpaceOrTab(line[at]))
            ++at;
        return at;
    }
    qsizetype indent() const { return columnAt(line, firstNonspace()) - column; }
    bool blank() const { return firstNonspace() >= line.size(); }

    // Moves on `count` units, or `count` columns when `columns` (a tab may then be taken in part).
    void advance(qsizetype count, bool columns)
    {
        while (count > 0 && offset < line.size()) {
            if (line[offset] == u'\t') {
                const qsizetype tabEnd = columnAt(line, offset + 1);
                const qsizetype toTab = tabEnd - column;
                if (columns && toTab > count) {
                    column += count;
                    return;
                }
                column = tabEnd;
                ++offset;
                count -= columns ? toTab : 1;
            } else {
                ++offset;
                ++column;
                --count;
            }
        }
    }
};

class Reader {
public:
    explicit Reader(QStringView text)
    {
        const QList<QStringView> lines = lines::splitOnLineFeed(text);
        const size_t count = size_t(lines.size());
        m_lines = lines;
        m_reading.roles.assign(count, Role::markdown);
        m_reading.itemOnLine.assign(count, -1);
        m_reading.openItems.assign(count, {});
        m_reading.holder.assign(count, -1);
        qsizetype bodyStart = 0;
        if (const auto frontmatter = MarkdownSpans::frontmatterRange(text)) {
            // A line belongs to the frontmatter when it ends, its "\n" included, within the block.
            while (m_first < lines.size()) {
                const qsizetype end = bodyStart + lines[m_first].size() + (m_first + 1 < lines.size() ? 1 : 0);
                if (end > frontmatter->end())
                    break;
                m_reading.roles[size_t(m_first)] = Role::frontmatter;
                bodyStart = end;
                ++m_first;
            }
        }
        const CommonMarkTree tree(text.sliced(bodyStart));
        m_tree = &tree;
        m_deepest.assign(count, nullptr);
        readBlocks();
        readLeaves();
        m_reading.lastLineStartsAfresh = lastLineStartsAfresh();
        for (qsizetype i = m_first; i < lines.size(); ++i)
            measureLine(i);
        m_tree = nullptr;
    }

    ListReading take() { return std::move(m_reading); }

private:
    qsizetype lineOf(qsizetype bodyLine) const { return bodyLine + m_first; }

    bool lastLineStartsAfresh() const
    {
        const CommonMarkTree& tree = *m_tree;
        const qsizetype last = tree.lineCount() - 1;
        qsizetype reach = -1; // the last line the blocks before the last one reach
        cmark_node* block = CommonMarkTree::firstChild(tree.root());
        for (; block && CommonMarkTree::next(block); block = CommonMarkTree::next(block))
            reach = std::max(reach, tree.lastLine(block));
        if (!block)
            return false;
        // A table is given from the paragraph it grew out of, not from the line that made it one.
        if (CommonMarkTree::kind(block) != Kind::table && tree.firstLine(block) == last && reach < last
            && (last == 0 || tree.isBlankLine(last - 1)))
            return true;
        // Or an item, not the first, of a bulleted top-level list: only the list is open there, and its
        // items are read the same whichever item it began with.
        if (CommonMarkTree::kind(block) != Kind::list || CommonMarkTree::isOrderedList(block))
            return false;
        cmark_node* item = CommonMarkTree::firstChild(block);
        for (; item && CommonMarkTree::next(item); item = CommonMarkTree::next(item))
            reach = std::max(reach, tree.lastLine(item));
        return item && item != CommonMarkTree::firstChild(block) && tree.firstLine(item) == last && reach < last;
    }

    // The leaf block of each line that is not blank, and the block quotes around it.
    void readLeaves()
    {
        const CommonMarkTree& tree = *m_tree;
        m_reading.leaves.assign(m_reading.roles.size(), Kind::other);
        m_reading.quotes.assign(m_reading.roles.size(), 0);
        m_reading.variants.assign(m_reading.roles.size(), 0);
        // cmark-gfm may run a setext heading's end past its underline, over the blocks after it: a line is
        // the block's that begins last on or before it.
        std::vector<qsizetype> from(m_reading.roles.size(), -1);
        const auto assign = [&](cmark_node* node, Kind leaf, qsizetype last) {
            int quotes = 0;
            for (cmark_node* up = CommonMarkTree::parent(node); up; up = CommonMarkTree::parent(up))
                quotes += CommonMarkTree::kind(up) == Kind::blockQuote ? 1 : 0;
            const qsizetype first = tree.firstLine(node);
            const int variant = leaf == Kind::heading     ? CommonMarkTree::headingLevel(node)
                                : leaf == Kind::codeBlock ? (CommonMarkTree::isFenced(node) ? 1 : 0)
                                                          : 0;
            for (qsizetype line = first; line <= last && line < tree.lineCount(); ++line) {
                const size_t at = size_t(lineOf(line));
                if (at < m_reading.leaves.size() && (m_reading.leaves[at] == Kind::other || from[at] < first)
                    && !tree.isBlankLine(line)) {
                    m_reading.leaves[at] = leaf;
                    m_reading.quotes[at] = quotes;
                    m_reading.variants[at] = variant;
                    from[at] = first;
                }
            }
        };
        tree.walk([&](cmark_node* node) {
            const Kind k = CommonMarkTree::kind(node);
            if (k == Kind::paragraph || k == Kind::heading || k == Kind::codeBlock || k == Kind::htmlBlock
                || k == Kind::thematicBreak || k == Kind::table) {
                assign(node, k, tree.lastLine(node));
                return false;
            }
            if (k == Kind::item && !CommonMarkTree::firstChild(node))
                assign(node, k, tree.firstLine(node));
            return true;
        });
    }

    // Lists, items and the roles of lines, in document order; and the innermost block quote or item that
    // holds each line.
    void readBlocks()
    {
        const CommonMarkTree& tree = *m_tree;
        std::vector<std::pair<cmark_node*, int>> itemsAfter; // items whose following block is a list
        tree.walk([&](cmark_node* node) {
            const Kind kind = CommonMarkTree::kind(node);
            if (kind != Kind::codeBlock && kind != Kind::htmlBlock && kind != Kind::blockQuote && kind != Kind::list
                && kind != Kind::item)
                return false; // a leaf: nothing in it holds list items
            const TextRange range = tree.range(node);
            const qsizetype first = lineOf(tree.lineAt(range.location));
            const qsizetype last = lineOf(tree.lineAt(range.isEmpty() ? range.location : range.end() - 1));
            switch (kind) {
            case Kind::codeBlock:
            case Kind::htmlBlock:
                for (qsizetype i = first; i <= last && i < qsizetype(m_reading.roles.size()); ++i)
                    m_reading.roles[size_t(i)] = kind == Kind::codeBlock ? Role::code : Role::html;
                return false;
            case Kind::blockQuote:
                holdLines(node, first, last);
                return true;
            case Kind::list: {
                ListReading::List list;
                list.ordered = CommonMarkTree::isOrderedList(node);
                list.delimiter = list.ordered ? CommonMarkTree::listDelimiter(node) : tree.bulletCharacter(node);
                const auto parent = m_records.find(CommonMarkTree::parent(node));
                list.parentItem = parent != m_records.end() && CommonMarkTree::kind(parent->first) == Kind::item
                                      ? parent->second
                                      : -1;
                m_records[node] = int(m_reading.lists.size());
                m_reading.lists.push_back(std::move(list));
                return true;
            }
            case Kind::item: {
                holdLines(node, first, last);
                const int index = int(m_reading.items.size());
                for (qsizetype i = first + 1; i <= last && i < qsizetype(m_reading.holder.size()); ++i)
                    m_reading.holder[size_t(i)] = index;
                m_records[node] = index;
                ListReading::Item item;
                item.line = first;
                item.lastLine = std::max(first, last);
                item.list = m_records[CommonMarkTree::parent(node)];
                const qsizetype lineStart = tree.lineStart(tree.lineAt(range.location));
                const TextRange marker = tree.itemMarker(node);
                item.markerStart = marker.location - lineStart;
                item.markerLength = marker.length;
                const QStringView lineText = m_lines[first];
                if (m_reading.lists[size_t(item.list)].ordered) {
                    item.digits = lineText.sliced(item.markerStart, std::max<qsizetype>(item.markerLength - 1, 0))
                                      .toString();
                    item.number = item.digits.toLongLong();
                }
                const QStringView rest = lineText.sliced(std::min(item.markerStart + item.markerLength, lineText.size()));
                item.blank = unicode::trimSpaces(rest).isEmpty();
                const QStringView trimmed = rest.trimmed();
                item.task = trimmed.size() >= 3 && trimmed[0] == u'[' && trimmed[2] == u']'
                            && (trimmed.size() == 3 || isSpaceOrTab(trimmed[3]));
                // The text on the marker's line, and what the item holds after it.
                item.textLastLine = first;
                cmark_node* after = CommonMarkTree::firstChild(node);
                if (after && lineOf(tree.lineAt(tree.range(after).location)) == first) {
                    item.paragraph = CommonMarkTree::kind(after) == Kind::paragraph;
                    if (item.paragraph)
                        item.textLastLine = lineOf(tree.lastLine(after));
                    after = CommonMarkTree::next(after);
                }
                if (after) {
                    item.nextLine = lineOf(tree.lineAt(tree.range(after).location));
                    item.after = CommonMarkTree::kind(after) == Kind::list ? ListReading::Item::After::list
                                                                          : ListReading::Item::After::other;
                    if (item.after == ListReading::Item::After::list)
                        itemsAfter.emplace_back(after, index);
                }
                m_reading.lists[size_t(item.list)].items.push_back(index);
                m_reading.itemOnLine[size_t(first)] = index;
                m_reading.items.push_back(std::move(item));
                return true;
            }
            default:
                return false; // a leaf: nothing in it holds list items
            }
        });
        for (const auto& [list, item] : itemsAfter)
            m_reading.items[size_t(item)].nextList = m_records[list];
    }

    void holdLines(cmark_node* node, qsizetype first, qsizetype last)
    {
        for (qsizetype i = first; i <= last && i < qsizetype(m_deepest.size()); ++i)
            m_deepest[size_t(i)] = node;
    }

    // Walks a line through the block quotes and items that hold it, outermost first, as CommonMark's block
    // parser takes their markers and indentation: where each item's container begins on the line, and for
    // the items opened on it, the marker's place and padding.
    void measureLine(qsizetype index)
    {
        std::vector<cmark_node*> chain;
        for (cmark_node* node = m_deepest[size_t(index)]; node; node = CommonMarkTree::parent(node)) {
            const Kind kind = CommonMarkTree::kind(node);
            if (kind == Kind::blockQuote || kind == Kind::item)
                chain.push_back(node);
        }
        const QStringView line = m_lines[index];
        Cursor cur{line};
        qsizetype firstMarker = -1; // offset of the first marker opened on this line
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            cmark_node* node = *it;
            if (CommonMarkTree::kind(node) == Kind::blockQuote) {
                const qsizetype at = cur.firstNonspace();
                if (cur.indent() > 3 || cur.peek(at) != u'>')
                    return; // a lazy line
                cur.advance(at + 1 - cur.offset, false);
                if (isSpaceOrTab(cur.peek(cur.offset)))
                    cur.advance(1, true);
                continue;
            }
            const int record = m_records[node];
            ListReading::Item& item = m_reading.items[size_t(record)];
            if (item.line != index) {
                const ListReading::ItemSpan span{record, cur.offset, cur.column};
                if (cur.blank()) {
                    cur.advance(cur.firstNonspace() - cur.offset, false);
                } else if (cur.indent() >= item.markerOffset + item.padding) {
                    cur.advance(item.markerOffset + item.padding, true);
                } else {
                    return; // a lazy line
                }
                m_reading.openItems[size_t(index)].push_back(span);
                continue;
            }
            item.containerStart = cur.offset;
            item.containerColumn = cur.column;
            const qsizetype at = item.markerStart;
            item.markerOffset = std::max<qsizetype>(columnAt(line, at) - cur.column, 0);
            cur.advance(at + item.markerLength - cur.offset, false);
            const Cursor before = cur;
            while (cur.column - before.column <= 5 && isSpaceOrTab(cur.peek(cur.offset)))
                cur.advance(1, true);
            const qsizetype spaces = cur.column - before.column;
            item.padding = item.markerLength + spaces;
            item.spacing = line.sliced(at + item.markerLength, cur.offset - at - item.markerLength).toString();
            if (spaces >= 5 || spaces < 1 || cur.offset >= line.size()) {
                item.spacing.clear();
                item.padding = item.markerLength + 1;
                cur = before;
                if (spaces > 0)
                    cur.advance(1, true);
            }
            // The markers of items opened earlier on this line are blanked: from the first of them to this
            // marker, spaces over the same columns (a tab's width depends on where it starts). A block quote
            // takes one space after its ">" as its own: a marker written right after the ">" gets one more.
            if (firstMarker < 0) {
                item.prefix = line.first(at).toString();
                firstMarker = at;
            } else {
                const bool afterQuote = firstMarker > 0 && line[firstMarker - 1] == u'>';
                item.prefix = line.first(firstMarker).toString()
                              + QString(columnAt(line, at) - columnAt(line, firstMarker) + (afterQuote ? 1 : 0), u' ');
            }
        }
    }

    ListReading m_reading;
    QList<QStringView> m_lines;
    qsizetype m_first = 0; // the first line after the frontmatter
    const CommonMarkTree* m_tree = nullptr;
    std::vector<cmark_node*> m_deepest; // per line: the innermost block quote or item holding it
    std::unordered_map<cmark_node*, int> m_records; // lists and items: their index in the reading
};

} // namespace

ListReading readLists(QStringView text) { return Reader(text).take(); }

qsizetype columnAt(QStringView line, qsizetype offset)
{
    qsizetype column = 0;
    for (qsizetype i = 0; i < offset && i < line.size(); ++i)
        column = line[i] == u'\t' ? column + 4 - column % 4 : column + 1;
    return column;
}

} // namespace vesk::BlockModel
