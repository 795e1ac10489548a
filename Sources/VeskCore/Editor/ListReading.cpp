#include "Editor/ListReading.h"

#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"

#include <QSet>
#include <optional>

namespace vesk::BlockModel {

namespace commonmark {
namespace {

using Role = ListReading::Role;

enum class NodeType : unsigned char { document, quote, list, item, paragraph, fenced, indented, html, leaf };

struct Node {
    NodeType type = NodeType::document;
    int parent = -1;
    int record = -1;          // list or item: its index in the reading
    bool hasChildren = false; // item: a block was opened inside it
    qsizetype markerOffset = 0;
    qsizetype padding = 0;
    bool ordered = false;
    QChar delimiter;
    QChar fenceChar;
    qsizetype fenceLength = 0;
    qsizetype fenceOffset = 0;
    int htmlType = 0;
};

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }
// Whitespace after a list marker, the end of the line included.
bool isSpaceAfterMarker(QChar c)
{
    return c.isNull() || c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The position in a line as CommonMark's block parser keeps it: an offset, the column reached, and whether
// the tab at the offset is taken in part.
struct Cursor {
    QStringView line;
    qsizetype offset = 0;
    qsizetype column = 0;
    bool partialTab = false;
    qsizetype firstNonspace = 0;
    qsizetype firstNonspaceColumn = 0;
    qsizetype indent = 0;
    bool blank = false;

    QChar peek(qsizetype at) const { return at < line.size() ? line[at] : QChar(); }

    void findFirstNonspace()
    {
        qsizetype toTab = 4 - column % 4;
        firstNonspace = offset;
        firstNonspaceColumn = column;
        while (firstNonspace < line.size()) {
            const QChar c = line[firstNonspace];
            if (c == u' ') {
                ++firstNonspace;
                ++firstNonspaceColumn;
                if (--toTab == 0)
                    toTab = 4;
            } else if (c == u'\t') {
                ++firstNonspace;
                firstNonspaceColumn += toTab;
                toTab = 4;
            } else {
                break;
            }
        }
        indent = firstNonspaceColumn - column;
        blank = firstNonspace >= line.size();
    }

    // Moves on `count` units, or `count` columns when `columns` (a tab may then be taken in part).
    void advance(qsizetype count, bool columns)
    {
        while (count > 0 && offset < line.size()) {
            if (line[offset] == u'\t') {
                const qsizetype toTab = 4 - column % 4;
                if (columns) {
                    partialTab = toTab > count;
                    const qsizetype step = std::min(count, toTab);
                    column += step;
                    offset += partialTab ? 0 : 1;
                    count -= step;
                } else {
                    partialTab = false;
                    column += toTab;
                    ++offset;
                    --count;
                }
            } else {
                partialTab = false;
                ++offset;
                ++column;
                --count;
            }
        }
    }

    void toEnd() { advance(line.size() - offset, false); }
};

// The length of a run of `c` starting at `at`.
qsizetype runOf(QStringView line, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < line.size() && line[end] == c)
        ++end;
    return end - at;
}

bool onlySpaceFrom(QStringView line, qsizetype at)
{
    for (qsizetype i = at; i < line.size(); ++i) {
        if (!isSpaceOrTab(line[i]))
            return false;
    }
    return true;
}

bool atxHeadingStart(QStringView line, qsizetype at)
{
    const qsizetype hashes = runOf(line, at, u'#');
    return hashes >= 1 && hashes <= 6 && (at + hashes == line.size() || isSpaceOrTab(line[at + hashes]));
}

// The length of the fence that opens a fenced code block at `at`, or 0.
qsizetype openingFence(QStringView line, qsizetype at)
{
    const QChar c = at < line.size() ? line[at] : QChar();
    if (c != u'`' && c != u'~')
        return 0;
    const qsizetype length = runOf(line, at, c);
    if (length < 3)
        return 0;
    if (c == u'`' && line.sliced(at + length).contains(u'`'))
        return 0; // a backtick fence's info string holds no backtick
    return length;
}

// The length of a closing fence of `c` at `at` (a run of three or more, then only spaces), or 0.
qsizetype closingFence(QStringView line, qsizetype at, QChar c)
{
    const qsizetype length = runOf(line, at, c);
    if (length < 3 || !onlySpaceFrom(line, at + length))
        return 0;
    return length;
}

bool thematicBreak(QStringView line, qsizetype at)
{
    const QChar c = at < line.size() ? line[at] : QChar();
    if (c != u'*' && c != u'-' && c != u'_')
        return false;
    int count = 0;
    for (qsizetype i = at; i < line.size(); ++i) {
        if (line[i] == c)
            ++count;
        else if (!isSpaceOrTab(line[i]))
            return false;
    }
    return count >= 3;
}

bool setextUnderline(QStringView line, qsizetype at)
{
    const QChar c = at < line.size() ? line[at] : QChar();
    if (c != u'=' && c != u'-')
        return false;
    return onlySpaceFrom(line, at + runOf(line, at, c));
}

qsizetype tagNameEnd(QStringView t, qsizetype i)
{
    if (i >= t.size() || !isAsciiLetter(t[i]))
        return -1;
    while (i < t.size() && (isAsciiLetter(t[i]) || isAsciiDigit(t[i]) || t[i] == u'-'))
        ++i;
    return i;
}

// True when `t` is one whole open or closing tag followed by nothing but spaces (how an HTML block of the
// seventh kind begins).
bool wholeTagLine(QStringView t)
{
    if (!t.startsWith(u'<'))
        return false;
    qsizetype i = 1;
    const bool closing = i < t.size() && t[i] == u'/';
    if (closing)
        ++i;
    i = tagNameEnd(t, i);
    if (i < 0)
        return false;
    if (!closing) {
        // Attributes: space, a name, and maybe "=" and a value.
        while (true) {
            qsizetype j = i;
            while (j < t.size() && isSpaceOrTab(t[j]))
                ++j;
            if (j == i || j >= t.size())
                break;
            const QChar c = t[j];
            if (!(isAsciiLetter(c) || c == u'_' || c == u':'))
                break;
            ++j;
            while (j < t.size()
                   && (isAsciiLetter(t[j]) || isAsciiDigit(t[j]) || t[j] == u'_' || t[j] == u'.' || t[j] == u':'
                       || t[j] == u'-'))
                ++j;
            qsizetype k = j;
            while (k < t.size() && isSpaceOrTab(t[k]))
                ++k;
            if (k < t.size() && t[k] == u'=') {
                ++k;
                while (k < t.size() && isSpaceOrTab(t[k]))
                    ++k;
                if (k >= t.size())
                    return false;
                if (t[k] == u'"' || t[k] == u'\'') {
                    const qsizetype close = t.indexOf(t[k], k + 1);
                    if (close < 0)
                        return false;
                    j = close + 1;
                } else {
                    qsizetype v = k;
                    while (v < t.size() && t[v] > u' ' && t[v] != u'"' && t[v] != u'\'' && t[v] != u'='
                           && t[v] != u'<' && t[v] != u'>' && t[v] != u'`')
                        ++v;
                    if (v == k)
                        return false;
                    j = v;
                }
            }
            i = j;
        }
    }
    while (i < t.size() && isSpaceOrTab(t[i]))
        ++i;
    if (!closing && i < t.size() && t[i] == u'/')
        ++i;
    if (i >= t.size() || t[i] != u'>')
        return false;
    return onlySpaceFrom(t, i + 1);
}

// The kind (1 to 7) of the HTML block that `t` (a line from its first non-space character) begins, or 0.
int htmlBlockStart(QStringView t, bool paragraphOpen)
{
    if (!t.startsWith(u'<'))
        return 0;
    for (const char16_t* raw : {u"script", u"pre", u"style"}) {
        const QStringView name(raw);
        if (t.size() > name.size() && t.sliced(1, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            const qsizetype after = name.size() + 1;
            if (after == t.size() || isSpaceOrTab(t[after]) || t[after] == u'>')
                return 1;
        }
    }
    if (t.startsWith(u"<!--"))
        return 2;
    if (t.startsWith(u"<?"))
        return 3;
    if (t.size() > 2 && t[1] == u'!' && t[2] >= u'A' && t[2] <= u'Z')
        return 4;
    if (t.startsWith(u"<![CDATA["))
        return 5;
    const qsizetype nameStart = t.size() > 1 && t[1] == u'/' ? 2 : 1;
    const qsizetype nameEnd = tagNameEnd(t, nameStart);
    if (nameEnd > 0) {
        static const QSet<QString> blockTags{
            u"address"_qs, u"article"_qs, u"aside"_qs, u"base"_qs, u"basefont"_qs, u"blockquote"_qs, u"body"_qs,
            u"caption"_qs, u"center"_qs, u"col"_qs, u"colgroup"_qs, u"dd"_qs, u"details"_qs, u"dialog"_qs,
            u"dir"_qs, u"div"_qs, u"dl"_qs, u"dt"_qs, u"fieldset"_qs, u"figcaption"_qs, u"figure"_qs,
            u"footer"_qs, u"form"_qs, u"frame"_qs, u"frameset"_qs, u"h1"_qs, u"h2"_qs, u"h3"_qs, u"h4"_qs,
            u"h5"_qs, u"h6"_qs, u"head"_qs, u"header"_qs, u"hr"_qs, u"html"_qs, u"iframe"_qs, u"legend"_qs,
            u"li"_qs, u"link"_qs, u"main"_qs, u"menu"_qs, u"menuitem"_qs, u"nav"_qs, u"noframes"_qs, u"ol"_qs,
            u"optgroup"_qs, u"option"_qs, u"p"_qs, u"param"_qs, u"section"_qs, u"summary"_qs, u"table"_qs,
            u"tbody"_qs, u"td"_qs, u"tfoot"_qs, u"th"_qs, u"thead"_qs, u"title"_qs, u"tr"_qs, u"track"_qs,
            u"ul"_qs};
        const QString name = t.sliced(nameStart, nameEnd - nameStart).toString().toLower();
        if (blockTags.contains(name)
            && (nameEnd == t.size() || isSpaceOrTab(t[nameEnd]) || t[nameEnd] == u'>'
                || t.sliced(nameEnd).startsWith(u"/>")))
            return 6;
    }
    if (!paragraphOpen && wholeTagLine(t))
        return 7;
    return 0;
}

bool htmlBlockEnds(int type, QStringView t)
{
    switch (type) {
    case 1:
        return t.contains(u"</script>", Qt::CaseInsensitive) || t.contains(u"</pre>", Qt::CaseInsensitive)
               || t.contains(u"</style>", Qt::CaseInsensitive);
    case 2:
        return t.contains(u"-->");
    case 3:
        return t.contains(u"?>");
    case 4:
        return t.contains(u'>');
    case 5:
        return t.contains(u"]]>");
    default:
        return false;
    }
}

struct Marker {
    qsizetype length = 0;
    bool ordered = false;
    QChar delimiter;
    qint64 number = 0;
};

// A list marker at `at` (up to nine digits and "." or ")", or "-", "+" or "*", then a space or the line's
// end), or absent. A marker that would interrupt a paragraph must start a numbered list at 1 and have text
// after it.
std::optional<Marker> listMarker(QStringView line, qsizetype at, bool interruptsParagraph)
{
    const QChar c = at < line.size() ? line[at] : QChar();
    Marker marker;
    qsizetype pos = at;
    if ((c == u'*' || c == u'-' || c == u'+') && !thematicBreak(line, at)) {
        ++pos;
        marker.delimiter = c;
    } else if (isAsciiDigit(c)) {
        int digits = 0;
        while (digits < 9 && pos < line.size() && isAsciiDigit(line[pos])) {
            marker.number = marker.number * 10 + (line[pos].unicode() - u'0');
            ++pos;
            ++digits;
        }
        if (interruptsParagraph && marker.number != 1)
            return std::nullopt;
        if (pos >= line.size() || (line[pos] != u'.' && line[pos] != u')'))
            return std::nullopt;
        marker.delimiter = line[pos];
        marker.ordered = true;
        ++pos;
    } else {
        return std::nullopt;
    }
    if (!isSpaceAfterMarker(pos < line.size() ? line[pos] : QChar()))
        return std::nullopt;
    if (interruptsParagraph && onlySpaceFrom(line, pos))
        return std::nullopt;
    marker.length = pos - at;
    return marker;
}

bool canContain(NodeType parent, NodeType child)
{
    switch (parent) {
    case NodeType::document:
    case NodeType::quote:
    case NodeType::item:
        return child != NodeType::item;
    case NodeType::list:
        return child == NodeType::item;
    default:
        return false;
    }
}

bool acceptsLines(NodeType type)
{
    return type == NodeType::paragraph || type == NodeType::leaf || type == NodeType::fenced
           || type == NodeType::indented;
}

class Reader {
public:
    explicit Reader(QStringView text)
    {
        const QList<QStringView> lines = lines::splitOnLineFeed(text);
        const size_t count = size_t(lines.size());
        m_reading.roles.assign(count, Role::markdown);
        m_reading.itemOnLine.assign(count, -1);
        m_reading.openItems.assign(count, {});
        m_nodes.push_back(Node{});
        m_open.push_back(0);
        qsizetype first = 0;
        if (const auto frontmatter = MarkdownSpans::frontmatterRange(text)) {
            qsizetype offset = 0;
            while (first < lines.size()) {
                const qsizetype end = offset + lines[first].size() + (first + 1 < lines.size() ? 1 : 0);
                if (end > frontmatter->end())
                    break;
                m_reading.roles[size_t(first)] = Role::frontmatter;
                offset = end;
                ++first;
            }
        }
        for (qsizetype i = first; i < lines.size(); ++i)
            readLine(i, lines[i]);
    }

    ListReading take() { return std::move(m_reading); }

private:
    int addChild(NodeType type)
    {
        while (!canContain(m_nodes[size_t(m_open.back())].type, type))
            m_open.pop_back();
        const int parent = m_open.back();
        if (m_nodes[size_t(parent)].type == NodeType::item)
            m_nodes[size_t(parent)].hasChildren = true;
        Node node;
        node.type = type;
        node.parent = parent;
        m_nodes.push_back(node);
        m_open.push_back(int(m_nodes.size() - 1));
        return m_open.back();
    }

    void readLine(qsizetype index, QStringView line)
    {
        Cursor cur{line};
        Role& role = m_reading.roles[size_t(index)];
        auto& spans = m_reading.openItems[size_t(index)];

        // 1. Which open blocks the line continues.
        size_t matched = 0; // depth in m_open of the last block the line continues
        bool allMatched = true;
        for (size_t depth = 1; depth < m_open.size(); ++depth) {
            Node& node = m_nodes[size_t(m_open[depth])];
            cur.findFirstNonspace();
            bool ok = false;
            switch (node.type) {
            case NodeType::quote:
                if (cur.indent <= 3 && cur.peek(cur.firstNonspace) == u'>') {
                    cur.advance(cur.firstNonspace + 1 - cur.offset, false);
                    if (isSpaceOrTab(cur.peek(cur.offset)))
                        cur.advance(1, true);
                    ok = true;
                }
                break;
            case NodeType::list:
                ok = true;
                break;
            case NodeType::item: {
                const ListReading::ItemSpan span{node.record, cur.offset, cur.column};
                if (cur.indent >= node.markerOffset + node.padding) {
                    cur.advance(node.markerOffset + node.padding, true);
                    ok = true;
                } else if (cur.blank && node.hasChildren) {
                    cur.advance(cur.firstNonspace - cur.offset, false);
                    ok = true;
                }
                if (ok)
                    spans.push_back(span);
                break;
            }
            case NodeType::fenced:
                role = Role::code;
                if (cur.indent <= 3 && cur.peek(cur.firstNonspace) == node.fenceChar
                    && closingFence(line, cur.firstNonspace, node.fenceChar) >= node.fenceLength) {
                    // The closing fence: the block ends with this line.
                    m_open.resize(depth);
                    return;
                }
                for (qsizetype i = node.fenceOffset; i > 0 && isSpaceOrTab(cur.peek(cur.offset)); --i)
                    cur.advance(1, true);
                ok = true;
                break;
            case NodeType::indented:
                if (cur.indent >= 4) {
                    cur.advance(4, true);
                    ok = true;
                } else if (cur.blank) {
                    cur.advance(cur.firstNonspace - cur.offset, false);
                    ok = true;
                }
                break;
            case NodeType::html:
                ok = !(cur.blank && (node.htmlType == 6 || node.htmlType == 7));
                break;
            case NodeType::paragraph:
                ok = !cur.blank;
                break;
            default:
                break;
            }
            if (!ok) {
                allMatched = false;
                break;
            }
            matched = depth;
        }
        if (role == Role::code && !(m_nodes[size_t(m_open[matched])].type == NodeType::fenced))
            role = Role::markdown; // a fence that no longer holds the line: it was closed by a container

        // 2. Which blocks the line opens.
        const bool tipIsParagraph = m_nodes[size_t(m_open.back())].type == NodeType::paragraph;
        bool maybeLazy = tipIsParagraph;
        bool opened = false;
        int container = m_open[matched];
        const auto open = [&](NodeType type) {
            if (!opened) {
                m_open.resize(matched + 1);
                opened = true;
            }
            container = addChild(type);
            return container;
        };
        NodeType containerType = m_nodes[size_t(container)].type;
        std::vector<std::pair<qsizetype, qsizetype>> markersOnLine; // earlier item markers of this line
        while (containerType != NodeType::fenced && containerType != NodeType::indented
               && containerType != NodeType::html) {
            cur.findFirstNonspace();
            const bool indented = cur.indent >= 4;
            const qsizetype at = cur.firstNonspace;
            const QChar c = cur.peek(at);
            if (!indented && c == u'>') {
                cur.advance(at + 1 - cur.offset, false);
                if (isSpaceOrTab(cur.peek(cur.offset)))
                    cur.advance(1, true);
                open(NodeType::quote);
            } else if (!indented && atxHeadingStart(line, at)) {
                open(NodeType::leaf);
                cur.toEnd();
            } else if (const qsizetype fence = indented ? 0 : openingFence(line, at)) {
                Node& node = m_nodes[size_t(open(NodeType::fenced))];
                node.fenceChar = c;
                node.fenceLength = fence;
                node.fenceOffset = at - cur.offset;
                cur.advance(at + fence - cur.offset, false);
            } else if (const int html = indented ? 0
                                                 : htmlBlockStart(line.sliced(at),
                                                                  containerType == NodeType::paragraph)) {
                m_nodes[size_t(open(NodeType::html))].htmlType = html;
            } else if (!indented && containerType == NodeType::paragraph && setextUnderline(line, at)) {
                m_nodes[size_t(container)].type = NodeType::leaf; // the paragraph is a heading now
                cur.toEnd();
            } else if (!indented && !(containerType == NodeType::paragraph && !allMatched) && thematicBreak(line, at)) {
                open(NodeType::leaf);
                cur.toEnd();
            } else if (const auto marker = cur.indent < 4 ? listMarker(line, at, containerType == NodeType::paragraph)
                                                          : std::nullopt) {
                const qsizetype containerStart = cur.offset;
                const qsizetype containerColumn = cur.column;
                const qsizetype markerOffset = cur.indent;
                cur.advance(at + marker->length - cur.offset, false);
                const Cursor before = cur;
                while (cur.column - before.column <= 5 && isSpaceOrTab(cur.peek(cur.offset)))
                    cur.advance(1, true);
                const qsizetype spaces = cur.column - before.column;
                qsizetype padding = marker->length + spaces;
                QString spacing = line.sliced(at + marker->length, cur.offset - at - marker->length).toString();
                if (spaces >= 5 || spaces < 1 || cur.offset >= line.size()) {
                    spacing.clear();
                    padding = marker->length + 1;
                    cur = before;
                    if (spaces > 0)
                        cur.advance(1, true);
                }
                const Node& holder = m_nodes[size_t(container)];
                if (holder.type != NodeType::list || holder.ordered != marker->ordered
                    || holder.delimiter != marker->delimiter) {
                    Node& list = m_nodes[size_t(open(NodeType::list))];
                    list.ordered = marker->ordered;
                    list.delimiter = marker->delimiter;
                    list.record = int(m_reading.lists.size());
                    ListReading::List record;
                    record.ordered = marker->ordered;
                    record.delimiter = marker->delimiter;
                    const Node& parent = m_nodes[size_t(list.parent)];
                    record.parentItem = parent.type == NodeType::item ? parent.record : -1;
                    m_reading.lists.push_back(record);
                }
                const int listRecord = m_nodes[size_t(container)].record;
                Node& item = m_nodes[size_t(open(NodeType::item))];
                item.markerOffset = markerOffset;
                item.padding = padding;
                item.record = int(m_reading.items.size());

                ListReading::Item record;
                record.line = index;
                record.list = listRecord;
                record.containerStart = containerStart;
                record.containerColumn = containerColumn;
                record.markerStart = at;
                record.markerLength = marker->length;
                record.markerOffset = markerOffset;
                record.padding = padding;
                record.number = marker->number;
                record.spacing = spacing;
                if (marker->ordered)
                    record.digits = line.sliced(at, marker->length - 1).toString();
                const QStringView rest = line.sliced(at + marker->length);
                record.blank = onlySpaceFrom(rest, 0);
                const QStringView text = QStringView(rest).trimmed();
                record.task = text.size() >= 3 && text[0] == u'[' && text[2] == u']'
                              && (text.size() == 3 || isSpaceOrTab(text[3]));
                // The markers of items opened earlier on this line are blanked: from the first of them to this
                // marker, spaces over the same columns (a tab's width depends on where it starts). A block quote
                // takes one space after its ">" as its own: a marker written right after the ">" gets one more.
                QString prefix = line.first(at).toString();
                if (!markersOnLine.empty()) {
                    const qsizetype first = markersOnLine.front().first;
                    const bool afterQuote = first > 0 && line[first - 1] == u'>';
                    prefix = line.first(first).toString()
                             + QString(columnAt(line, at) - columnAt(line, first) + (afterQuote ? 1 : 0), u' ');
                }
                record.prefix = prefix;
                markersOnLine.emplace_back(at, marker->length);
                m_reading.lists[size_t(listRecord)].items.push_back(item.record);
                m_reading.itemOnLine[size_t(index)] = item.record;
                m_reading.items.push_back(std::move(record));
            } else if (indented && !maybeLazy && !cur.blank) {
                cur.advance(4, true);
                open(NodeType::indented);
            } else {
                break;
            }
            containerType = m_nodes[size_t(container)].type;
            maybeLazy = false;
            if (acceptsLines(containerType))
                break;
        }

        // 3. What the rest of the line is.
        cur.findFirstNonspace();
        if (!opened && !allMatched && !cur.blank && tipIsParagraph)
            return; // a lazy line of the open paragraph
        if (!opened)
            m_open.resize(matched + 1);
        switch (containerType) {
        case NodeType::fenced:
        case NodeType::indented:
            role = Role::code;
            break;
        case NodeType::html:
            role = Role::html;
            if (htmlBlockEnds(m_nodes[size_t(container)].htmlType, line.sliced(cur.firstNonspace)))
                m_open.pop_back();
            break;
        case NodeType::paragraph:
        case NodeType::leaf:
            break;
        default:
            if (!cur.blank)
                addChild(NodeType::paragraph);
            break;
        }
    }

    ListReading m_reading;
    std::vector<Node> m_nodes;
    std::vector<int> m_open; // the open blocks, from the document to the deepest
};

} // namespace
} // namespace commonmark

ListReading readLists(QStringView text) { return commonmark::Reader(text).take(); }

qsizetype columnAt(QStringView line, qsizetype offset)
{
    qsizetype column = 0;
    for (qsizetype i = 0; i < offset && i < line.size(); ++i)
        column = line[i] == u'\t' ? column + 4 - column % 4 : column + 1;
    return column;
}

} // namespace vesk::BlockModel
