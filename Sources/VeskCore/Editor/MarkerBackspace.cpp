#include "Editor/MarkerBackspace.h"

#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"

#include <algorithm>

namespace vesk::BlockModel {

// Named, not anonymous: the editor's sources are compiled together in one unit, where the helpers of
// BlockCommands.cpp would meet these.
namespace backspacing {

using Kind = CommonMarkTree::Kind;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// The column of `at` on the line starting at `lineStart`, a tab reaching the next multiple of four.
qsizetype columnOf(QStringView text, qsizetype lineStart, qsizetype at)
{
    qsizetype column = 0;
    for (qsizetype i = lineStart; i < at; ++i)
        column = text[i] == u'\t' ? column + 4 - column % 4 : column + 1;
    return column;
}

// Whether the text before the caret on its line could end in a marker, so that the note is worth reading:
// markers, indentation, check boxes and a callout's "[!type]" only, ending in a space or tab, or in a marker
// that needs none (">", or any marker at the end of its line). Saves reading the note for Backspace in prose.
bool mayEndMarker(QStringView prefix, bool atLineEnd)
{
    qsizetype end = prefix.size();
    while (end > 0 && isSpaceOrTab(prefix[end - 1]))
        --end;
    if (end == 0)
        return false;
    QStringView t = prefix.first(end);
    if (end == prefix.size() && !atLineEnd && t.back() != u'>')
        return false;
    if (t.back() == u']') {
        if (const qsizetype open = t.lastIndexOf(u"[!"); open >= 0)
            t = t.first(open);
    }
    return std::all_of(t.begin(), t.end(), [](QChar c) {
        return isSpaceOrTab(c) || (c >= u'0' && c <= u'9') || QStringView(u">-+*#.)[]xX").contains(c);
    });
}

// What a line is in a reading of the note: the leaf block that holds it (a heading with its level, code
// fenced or indented) and the list items (by their first line) and block quotes (-1) that hold that block,
// outermost first. Blank lines have none.
struct LineRole {
    bool present = false;
    Kind leaf = Kind::other;
    std::vector<qsizetype> holders;
    int variant = 0; // a heading's level; 1 for fenced code
};

std::vector<LineRole> lineRoles(const CommonMarkTree& tree)
{
    std::vector<LineRole> roles(size_t(tree.lineCount()));
    const auto assign = [&](cmark_node* node, Kind leaf, qsizetype first, qsizetype last) {
        LineRole role{true, leaf, {}};
        if (leaf == Kind::heading)
            role.variant = CommonMarkTree::headingLevel(node);
        else if (leaf == Kind::codeBlock)
            role.variant = CommonMarkTree::isFenced(node) ? 1 : 0;
        for (cmark_node* up = node; up; up = CommonMarkTree::parent(up)) {
            const Kind k = CommonMarkTree::kind(up);
            if (k == Kind::item)
                role.holders.push_back(tree.firstLine(up));
            else if (k == Kind::blockQuote)
                role.holders.push_back(-1);
        }
        std::reverse(role.holders.begin(), role.holders.end());
        for (qsizetype line = std::max<qsizetype>(first, 0); line <= last && line < tree.lineCount(); ++line) {
            if (!roles[size_t(line)].present && !tree.isBlankLine(line))
                roles[size_t(line)] = role;
        }
    };
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        switch (k) {
        case Kind::paragraph:
        case Kind::heading:
        case Kind::codeBlock:
        case Kind::htmlBlock:
        case Kind::thematicBreak:
        case Kind::table:
            assign(node, k, tree.firstLine(node), tree.lastLine(node));
            return false;
        case Kind::item:
            if (!CommonMarkTree::firstChild(node))
                assign(node, Kind::item, tree.firstLine(node), tree.firstLine(node));
            return true;
        default:
            return true;
        }
    });
    return roles;
}

bool isCodeOrHTML(Kind k) { return k == Kind::codeBlock || k == Kind::htmlBlock; }

// What a marker's removal may change: its own line, the lines of the paragraph that begins on it (which may
// run on into a paragraph before, as a lazy line does), and the lines of a removed item's content, which lose
// that item and only that one (at `removedDepth` among their holders).
struct Touched {
    qsizetype line = 0;
    qsizetype paragraphEnd = 0;
    qsizetype contentEnd = 0;
    qsizetype removedDepth = -1;
};

// Whether `after` keeps every line of the note as `before` read it, but for what `touched` allows: no line
// turns into code or HTML or out of it, and every other line keeps its block's kind and holders.
bool keepsTheRest(const std::vector<LineRole>& before, QStringView after, const Touched& touched)
{
    const std::vector<LineRole> now = lineRoles(CommonMarkTree(after));
    if (now.size() != before.size())
        return false;
    for (qsizetype line = 0; line < qsizetype(now.size()); ++line) {
        const LineRole& was = before[size_t(line)];
        const LineRole& is = now[size_t(line)];
        if (!was.present || !is.present) {
            if (line != touched.line && was.present != is.present)
                return false;
            continue;
        }
        if (isCodeOrHTML(was.leaf) != isCodeOrHTML(is.leaf))
            return false;
        if (line >= touched.line && line <= touched.paragraphEnd)
            continue;
        if (was.leaf != is.leaf || was.variant != is.variant)
            return false;
        std::vector<qsizetype> expected = was.holders;
        if (touched.removedDepth >= 0 && line > touched.line && line <= touched.contentEnd
            && touched.removedDepth < qsizetype(expected.size()))
            expected.erase(expected.begin() + touched.removedDepth);
        if (expected != is.holders)
            return false;
    }
    return true;
}

// A construct whose marker ends at the caret: the stretch to delete and what the deletion touches.
struct Marker {
    qsizetype start = 0;
    Touched touched;
    cmark_node* item = nullptr;
    qsizetype contentColumn = 0; // an item's: the column its later lines are indented to
};

qsizetype depthOf(cmark_node* node)
{
    qsizetype depth = 0;
    for (cmark_node* up = CommonMarkTree::parent(node); up; up = CommonMarkTree::parent(up)) {
        const Kind k = CommonMarkTree::kind(up);
        depth += k == Kind::item || k == Kind::blockQuote ? 1 : 0;
    }
    return depth;
}

// Where the marker of `item` ends when the caret stands after it: past a task's check box and the spaces
// after it, at the end of the line for an item with nothing after its marker, else at the item's text.
qsizetype itemMarkerEnd(const CommonMarkTree& tree, cmark_node* item, qsizetype lineEnd)
{
    const QStringView text = tree.text();
    const TextRange marker = tree.itemMarker(item);
    qsizetype afterMarker = marker.end();
    while (afterMarker < lineEnd && isSpaceOrTab(text[afterMarker]))
        ++afterMarker;
    if (afterMarker == lineEnd)
        return lineEnd;
    qsizetype end = tree.itemContentStart(item);
    if (CommonMarkTree::isTask(item) && end + 3 <= lineEnd && text[end] == u'[') {
        end += 3;
        while (end < lineEnd && isSpaceOrTab(text[end]))
            ++end;
    }
    return end;
}

// The list item, ATX heading or block quote whose marker ends at `caret` on line `line`, innermost first.
std::optional<Marker> markerAt(const CommonMarkTree& tree, qsizetype line, qsizetype caret)
{
    const QStringView text = tree.text();
    const qsizetype lineStart = tree.lineStart(line);
    const qsizetype lineEnd = tree.lineEnd(line);
    std::optional<Marker> found;
    qsizetype quotes = 0; // block quotes that hold the line
    tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k) || tree.firstLine(node) > line || tree.lastLine(node) < line)
            return false;
        if (k == Kind::blockQuote)
            ++quotes;
        if (k == Kind::item && tree.firstLine(node) == line && itemMarkerEnd(tree, node, lineEnd) == caret) {
            Marker m;
            m.item = node;
            // The indentation before the marker goes with it, up to the container's own marker: one space
            // after a block quote's ">" stays, so that the quote keeps reading its text.
            m.start = tree.itemMarker(node).location;
            while (m.start > lineStart && isSpaceOrTab(text[m.start - 1]))
                --m.start;
            if (m.start > lineStart && text[m.start - 1] == u'>' && m.start < tree.itemMarker(node).location)
                ++m.start;
            const qsizetype markerEnd = tree.itemMarker(node).end();
            const bool blankStart = itemMarkerEnd(tree, node, lineEnd) == lineEnd;
            m.contentColumn = blankStart ? columnOf(text, lineStart, markerEnd) + 1
                                         : columnOf(text, lineStart, tree.itemContentStart(node));
            m.touched.line = line;
            m.touched.paragraphEnd = line;
            if (cmark_node* first = CommonMarkTree::firstChild(node);
                first && CommonMarkTree::kind(first) == Kind::paragraph && tree.firstLine(first) == line)
                m.touched.paragraphEnd = tree.lastLine(first);
            m.touched.contentEnd = tree.lastLine(node);
            m.touched.removedDepth = depthOf(node);
            found = m;
        } else if (k == Kind::heading && tree.firstLine(node) == line
                   && !CommonMarkTree::isSetextHeading(tree, node)) {
            qsizetype at = tree.range(node).location;
            while (at < lineEnd && text[at] == u' ')
                ++at;
            while (at < lineEnd && text[at] == u'#')
                ++at;
            while (at < lineEnd && isSpaceOrTab(text[at]))
                ++at;
            if (at == caret) {
                Marker m;
                m.start = tree.range(node).location;
                m.touched = Touched{line, line, line, -1};
                found = m;
            }
        }
        return true;
    });
    if (found)
        return found;

    // A block quote's ">": the text before the caret is nothing but quote markers and spaces, then the last
    // ">", the spaces after it and perhaps a callout's "[!type]". No more ">" than quotes hold the line, so
    // that a ">" inside a quote's code is text.
    const QStringView prefix = text.sliced(lineStart, caret - lineStart);
    qsizetype pure = 0;
    while (pure < prefix.size() && (isSpaceOrTab(prefix[pure]) || prefix[pure] == u'>'))
        ++pure;
    const qsizetype last = prefix.first(pure).lastIndexOf(u'>');
    if (last < 0 || prefix.first(last + 1).count(u'>') > quotes)
        return std::nullopt;
    QStringView rest = prefix.sliced(last + 1);
    while (!rest.isEmpty() && isSpaceOrTab(rest.back()))
        rest.chop(1);
    while (!rest.isEmpty() && isSpaceOrTab(rest.front()))
        rest = rest.sliced(1);
    if (!rest.isEmpty()
        && !(rest.startsWith(u"[!") && rest.endsWith(u']') && rest.indexOf(u']') == rest.size() - 1))
        return std::nullopt;
    Marker m;
    m.start = lineStart + last;
    m.touched = Touched{line, line, line, -1};
    return m;
}

// The edit that takes `columns` columns of indentation, from `fromColumn` on, out of a later line of a
// removed item: a line indented less (a lazy line) loses what indentation it has there; a tab that reaches
// past either end is kept as spaces for its part outside.
std::optional<TextEdit> outdentedBy(QStringView text, qsizetype lineStart, qsizetype lineEnd, qsizetype fromColumn,
                                    qsizetype toColumn)
{
    qsizetype at = lineStart;
    qsizetype column = 0;
    const auto width = [&](qsizetype i, qsizetype c) { return text[i] == u'\t' ? 4 - c % 4 : 1; };
    while (at < lineEnd && column + width(at, column) <= fromColumn) {
        column += width(at, column);
        ++at;
    }
    if (at >= lineEnd || !isSpaceOrTab(text[at]))
        return std::nullopt;
    const qsizetype from = at;
    const qsizetype before = fromColumn - column; // columns of the first tab left of `fromColumn`
    while (at < lineEnd && isSpaceOrTab(text[at]) && column < toColumn) {
        column += width(at, column);
        ++at;
    }
    const qsizetype after = std::max<qsizetype>(column - toColumn, 0);
    return TextEdit{from, at - from, QString(before + after, u' ')};
}


// Backspace at `noteCaret` with the note's Markdown read from `base` on (after its frontmatter); the edits and
// caret are of the body. A nested item moves out by the list keys' Shift-Tab, which reads the whole note.
std::optional<ListKeyEdits> markerBackspaceInBody(QStringView note, qsizetype base, qsizetype noteCaret)
{
    const QStringView text = note.sliced(base);
    const qsizetype caret = noteCaret - base;
    const qsizetype lineStart = text.first(caret).lastIndexOf(u'\n') + 1;
    const CommonMarkTree tree(text);
    const qsizetype line = tree.lineAt(caret);
    const std::optional<Marker> marker = markerAt(tree, line, caret);
    if (!marker)
        return std::nullopt;

    // A nested item moves one level out first.
    if (marker->item) {
        cmark_node* list = CommonMarkTree::parent(marker->item);
        cmark_node* holder = list ? CommonMarkTree::parent(list) : nullptr;
        if (holder && CommonMarkTree::kind(holder) == Kind::item) {
            ListKeyEdits out = listKey(note, TextRange{noteCaret, 0}, ListKey::backtab);
            if (!out.edits.empty()) {
                for (TextEdit& edit : out.edits)
                    edit.offset -= base;
                out.caret -= base;
                return out;
            }
        }
    }

    const std::vector<LineRole> before = lineRoles(tree);
    ListKeyEdits removal;
    if (marker->item) {
        // The item's later lines move left with its text, so that they stay its paragraphs and lists where
        // the item stood instead of turning into code or into lines of another block. Bottom to top.
        const qsizetype fromColumn = columnOf(text, lineStart, marker->start);
        for (qsizetype later = marker->touched.contentEnd; later > line; --later) {
            if (tree.isBlankLine(later))
                continue;
            if (auto edit = outdentedBy(text, tree.lineStart(later), tree.lineEnd(later), fromColumn,
                                        marker->contentColumn))
                removal.edits.push_back(std::move(*edit));
        }
    }
    removal.edits.push_back(TextEdit{marker->start, caret - marker->start, QString()});
    removal.caret = marker->start;
    if (keepsTheRest(before, applied(text, removal.edits), marker->touched))
        return removal;

    ListKeyEdits oneCharacter{{TextEdit{caret - 1, 1, QString()}}, caret - 1};
    if (keepsTheRest(before, applied(text, oneCharacter.edits), marker->touched))
        return oneCharacter;
    return ListKeyEdits{{}, caret};
}

} // namespace backspacing

std::optional<ListKeyEdits> markerBackspace(QStringView note, qsizetype noteCaret)
{
    using namespace backspacing;
    if (noteCaret <= 0 || noteCaret > note.size() || note[noteCaret - 1] == u'\n')
        return std::nullopt;
    const qsizetype lineStart = note.first(noteCaret).lastIndexOf(u'\n') + 1;
    const qsizetype feed = note.indexOf(u'\n', noteCaret);
    const qsizetype lineEnd = feed < 0 ? note.size() : feed;
    if (!mayEndMarker(note.sliced(lineStart, noteCaret - lineStart), noteCaret == lineEnd))
        return std::nullopt;
    // The note's Markdown begins after its frontmatter: the reading and the edits are of the body.
    qsizetype base = 0;
    if (const auto frontmatter = MarkdownSpans::frontmatterRange(note)) {
        if (noteCaret <= frontmatter->end())
            return std::nullopt;
        base = frontmatter->end();
    }
    std::optional<ListKeyEdits> out = markerBackspaceInBody(note, base, noteCaret);
    if (out) {
        for (TextEdit& edit : out->edits)
            edit.offset += base;
        out->caret += base;
        // A marker taken off the note's first line may leave a "---" that opens a frontmatter, turning the
        // lines down to the next "---" out of Markdown: then Backspace does nothing.
        const auto frontmatterAfter = MarkdownSpans::frontmatterRange(applied(note, out->edits));
        if ((frontmatterAfter ? frontmatterAfter->end() : 0) != base)
            return ListKeyEdits{{}, noteCaret};
    }
    return out;
}

} // namespace vesk::BlockModel
