#include "Editor/BlockCommands.h"

#include "Editor/LineCharacters.h"
#include "Editor/ListReading.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace vesk::BlockModel {

namespace {

using Tag = MarkdownBlock::Kind::Tag;
using Lines = QList<QStringView>;

QString joined(const Lines& lines, qsizetype sizeHint)
{
    QString text;
    text.reserve(sizeHint);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += lines[i];
    }
    return text;
}

// The units of the line's leading spaces and tabs (whole characters only, as indentLevel counts them).
qsizetype leadingIndentLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t') && characters::isBoundary(line, i + 1))
        ++i;
    return i;
}

// The largest number a list marker may hold: CommonMark reads nine digits at most.
constexpr qint64 largestListNumber = 999999999;

// `number` in decimal, padded with zeros to the width of `written` when that was written with a leading zero,
// so that a list numbered "01.", "02." goes on that way and its items' text keeps its column.
QString numberLike(qint64 number, QStringView written)
{
    QString digits = QString::number(number);
    if (written.startsWith(u'0') && digits.size() < written.size())
        digits.prepend(QString(written.size() - digits.size(), u'0'));
    return digits;
}

// The digits of the ordered items of `list` renumbered from `first` (the list's own first number when
// absent), as replacements in the lines' text, keyed by line.
using Numbers = std::map<qsizetype, std::pair<const ListReading::Item*, qint64>>;

void numberList(const ListReading& reading, int list, std::optional<qint64> first, Numbers& numbers, int skip = -1)
{
    const ListReading::List& l = reading.lists[size_t(list)];
    if (!l.ordered || l.items.empty())
        return;
    qint64 next = first.value_or(reading.items[size_t(l.items.front())].number);
    for (const int index : l.items) {
        if (index == skip)
            continue;
        if (next > largestListNumber)
            break; // no longer a list marker: the items after it keep theirs
        const ListReading::Item& item = reading.items[size_t(index)];
        numbers[item.line] = {&item, next};
        ++next;
    }
}

// The replacements that number afresh the lists a list key touched (see renumberList), bottom to top, so
// that each one's offset holds in the text the ones before it left. Where a number gets longer or shorter,
// the item's content column moves with it, so the lines that continue the item (not its blank lines, nor
// the lazy lines of its paragraph, which need no indentation) move by as many columns: their indentation
// from where the item's container begins on the line is rewritten as spaces, that much wider or narrower.
std::vector<TextEdit> digitEdits(QStringView text, const ListReading& reading, const Numbers& numbers)
{
    std::vector<TextEdit> edits;
    const QList<QStringView> lines = lines::splitOnLineFeed(text);
    std::vector<qsizetype> lineStarts(size_t(lines.size()), 0);
    for (qsizetype i = 1; i < lines.size(); ++i)
        lineStarts[size_t(i)] = lineStarts[size_t(i - 1)] + lines[i - 1].size() + 1;
    // Per item whose number changes width: by how many columns.
    std::map<int, qsizetype> widths;
    for (const auto& [line, entry] : numbers) {
        const auto& [numbered, number] = entry;
        if (numbered->number == number)
            continue;
        const qsizetype width = numberLike(number, numbered->digits).size() - numbered->digits.size();
        if (width != 0)
            widths[int(numbered - reading.items.data())] = width;
    }
    // Per line, per run of indentation (keyed by where the run ends): where the run is taken from and the
    // columns it moves by. Items nested in one another add up on their common lines.
    struct Shift {
        qsizetype offset = 0;
        qsizetype by = 0;
    };
    std::map<qsizetype, std::map<qsizetype, Shift>> shifts;
    if (!widths.empty()) {
        for (qsizetype i = 0; i < lines.size() && i < qsizetype(reading.openItems.size()); ++i) {
            const QStringView lineText = lines[i];
            if (unicode::trimSpaces(lineText).isEmpty())
                continue;
            for (const ListReading::ItemSpan& span : reading.openItems[size_t(i)]) {
                const auto width = widths.find(span.item);
                if (width == widths.end() || reading.items[size_t(span.item)].line >= i)
                    continue;
                qsizetype end = span.offset;
                while (end < lineText.size() && (lineText[end] == u' ' || lineText[end] == u'\t'))
                    ++end;
                Shift& shift = shifts[i].try_emplace(end, Shift{span.offset, 0}).first->second;
                shift.offset = std::min(shift.offset, span.offset);
                shift.by += width->second;
            }
        }
    }
    // Bottom to top; on one line, the digits (after the indentation) before the indentation, right to left.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const qsizetype lineStart = lineStarts[size_t(i)];
        if (const auto numbered = numbers.find(i); numbered != numbers.end()) {
            const auto& [item, number] = numbered->second;
            if (item->number != number) {
                TextEdit digits{lineStart + item->markerStart, item->markerLength - 1,
                                numberLike(number, item->digits)};
                // A tab after the marker reaches the next tab stop, which a longer or shorter number moves:
                // the space after the marker is written as spaces of its old width, so the text moves with
                // the marker.
                const QStringView lineText = lines[i];
                const qsizetype afterMarker = item->markerStart + item->markerLength;
                qsizetype end = afterMarker;
                while (end < lineText.size() && (lineText[end] == u' ' || lineText[end] == u'\t'))
                    ++end;
                if (digits.text.size() != digits.length
                    && lineText.sliced(afterMarker, end - afterMarker).contains(u'\t')) {
                    digits.length = end - item->markerStart;
                    digits.text += lineText[afterMarker - 1];
                    digits.text += QString(columnAt(lineText, end) - columnAt(lineText, afterMarker), u' ');
                }
                edits.push_back(std::move(digits));
            }
        }
        const auto lineShifts = shifts.find(i);
        if (lineShifts == shifts.end())
            continue;
        for (auto it = lineShifts->second.rbegin(); it != lineShifts->second.rend(); ++it) {
            const Shift& shift = it->second;
            if (shift.by == 0)
                continue;
            const qsizetype columns = columnAt(lines[i], it->first) - columnAt(lines[i], shift.offset);
            edits.push_back(TextEdit{lineStart + shift.offset, it->first - shift.offset,
                                     QString(std::max<qsizetype>(columns + shift.by, 0), u' ')});
        }
    }
    return edits;
}

// Where an item stands: its line and the offset of its marker in the line.
struct ItemPlace {
    qsizetype line = 0;
    qsizetype markerStart = 0;
};

// `left`, after Tab: the item the line went under, whose list the line left. (An empty item nested under a
// paragraph is no item until it has text, yet the list it left closes up all the same.)
std::vector<TextEdit> renumberEdits(QStringView text, qsizetype line, ListEdit edit,
                                    std::optional<ItemPlace> left = std::nullopt)
{
    std::vector<TextEdit> edits;
    const ListReading reading = readLists(text);
    const int at = line >= 0 && line < qsizetype(reading.itemOnLine.size()) ? reading.itemOnLine[size_t(line)] : -1;
    // The item at a place: of the items opened on its line, the one whose marker stands there.
    const auto itemAt = [&](const ItemPlace& place) {
        for (size_t i = 0; i < reading.items.size(); ++i) {
            if (reading.items[i].line == place.line && reading.items[i].markerStart == place.markerStart)
                return int(i);
        }
        return -1;
    };
    Numbers numbers;
    if (at >= 0) {
        const ListReading::Item& item = reading.items[size_t(at)];
        const ListReading::List& list = reading.lists[size_t(item.list)];
        // A line moved to another level that opens a nested list there starts it at 1: the number it carries
        // belonged to the list it left.
        const bool opensNested = edit != ListEdit::itemAdded && list.parentItem >= 0 && list.items.front() == at;
        numberList(reading, item.list, opensNested ? std::optional<qint64>(1) : std::nullopt, numbers);
        if (edit == ListEdit::indented && !left && list.parentItem >= 0) {
            const ListReading::Item& parent = reading.items[size_t(list.parentItem)];
            left = ItemPlace{parent.line, parent.markerStart};
        }
    }
    if (const int parent = edit == ListEdit::indented && left ? itemAt(*left) : -1; parent >= 0) {
        // The list the line left, one level up, closes up behind it.
        numberList(reading, reading.items[size_t(parent)].list, std::nullopt, numbers);
    }
    if (edit == ListEdit::outdented && at >= 0) {
        // The items that followed the line in its old list are nested under it now: a list of their own.
        for (size_t other = 0; other < reading.lists.size(); ++other) {
            if (reading.lists[other].parentItem == at)
                numberList(reading, int(other), 1, numbers);
        }
    }
    return digitEdits(text, reading, numbers);
}

// Where a caret at `caret` goes when `edit` is made: with the text after it, or to the end of the
// replacement when it stood inside the replaced stretch.
qsizetype caretAfter(qsizetype caret, const TextEdit& edit)
{
    if (caret >= edit.offset + edit.length)
        return caret + edit.text.size() - edit.length;
    if (caret > edit.offset)
        return std::min(caret, edit.offset + edit.text.size());
    return caret;
}

// The line of `offset` and where it starts and ends (before its "\n").
struct LineAt {
    qsizetype index = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

LineAt lineAt(QStringView text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    LineAt line;
    line.start = offset > 0 ? text.first(offset).lastIndexOf(u'\n') + 1 : 0;
    line.index = text.first(line.start).count(u'\n');
    const qsizetype feed = text.indexOf(u'\n', offset);
    line.end = feed < 0 ? text.size() : feed;
    return line;
}

// The list key's own edit of the line, then the renumbering of the lists it touched, the caret carried
// through both.
ListKeyEdits withRenumbering(QStringView text, std::vector<TextEdit> edits, qsizetype caret, qsizetype line,
                             ListEdit kind, std::optional<ItemPlace> left = std::nullopt)
{
    ListKeyEdits result;
    const QString changed = applied(text, edits);
    result.edits = std::move(edits);
    for (TextEdit& number : renumberEdits(changed, line, kind, left)) {
        caret = caretAfter(caret, number);
        result.edits.push_back(std::move(number));
    }
    result.caret = caret;
    return result;
}

ListKeyEdits plainText(TextRange selection, QString typed)
{
    ListKeyEdits result;
    result.caret = selection.location + typed.size();
    result.edits.push_back(TextEdit{selection.location, selection.length, std::move(typed)});
    return result;
}

ListKeyEdits nothing(TextRange selection) { return ListKeyEdits{{}, selection.location}; }

// The item before `item` in its list, or -1.
int previousSibling(const ListReading& reading, int item)
{
    const std::vector<int>& items = reading.lists[size_t(reading.items[size_t(item)].list)].items;
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.begin() || found == items.end() ? -1 : *(found - 1);
}

// A line's indentation from `from` (where its container's content begins, at `fromColumn`) to its marker
// replaced by spaces, so that the marker stands `columns` into the container, as an edit of the text. A block
// quote takes one space after its ">" as its own: where the marker stood right after the ">", one more.
TextEdit reindented(QStringView lineText, qsizetype lineStart, qsizetype from, qsizetype fromColumn,
                    qsizetype markerStart, qsizetype columns)
{
    qsizetype width = std::max<qsizetype>(fromColumn + columns - columnAt(lineText, from), 0);
    if (width > 0 && from > 0 && from == markerStart && lineText[from - 1] == u'>')
        ++width;
    return TextEdit{lineStart + from, markerStart - from, QString(width, u' ')};
}

} // namespace

namespace blockreading {

using Kind = CommonMarkTree::Kind;

// The note's Markdown as cmark-gfm reads it, after the frontmatter, whose lines are the first `firstLine`
// lines of the text.
struct Body {
    qsizetype firstLine = 0;
    qsizetype start = 0;
    bool empty = false; // the frontmatter runs to the end of the text: there are no body lines
    CommonMarkTree tree;
};

Body bodyOf(QStringView text)
{
    qsizetype start = 0;
    qsizetype firstLine = 0;
    bool empty = false;
    if (const auto frontmatter = MarkdownSpans::frontmatterRange(text)) {
        start = frontmatter->end();
        firstLine = text.first(start).count(u'\n');
        empty = start == text.size() && !text.first(start).endsWith(u'\n');
    }
    return Body{firstLine, start, empty, CommonMarkTree(text.sliced(start))};
}

QString trimmedLine(QStringView text, const CommonMarkTree& tree, qsizetype line, qsizetype from = -1)
{
    const qsizetype start = std::max(tree.lineStart(line), from);
    return unicode::trimmedSpaces(text.sliced(start, std::max<qsizetype>(tree.lineEnd(line) - start, 0)));
}

// The kind and content of a block (as `MarkdownBlock` gives them) from its node and its first line.
std::pair<MarkdownBlock::Kind, QString> kindOf(const CommonMarkTree& tree, cmark_node* node, qsizetype line)
{
    using K = MarkdownBlock::Kind;
    const QStringView text = tree.text();
    switch (CommonMarkTree::kind(node)) {
    case Kind::heading: {
        qsizetype at = tree.range(node).location;
        if (!CommonMarkTree::isSetextHeading(tree, node)) {
            while (at < tree.lineEnd(line) && (text[at] == u' ' || text[at] == u'#'))
                ++at;
        }
        return {K::heading(CommonMarkTree::headingLevel(node)), trimmedLine(text, tree, line, at)};
    }
    case Kind::codeBlock: {
        const QString info = unicode::trimmedSpaces(CommonMarkTree::fenceInfo(node));
        return {K::code(info.isEmpty() ? std::nullopt : std::optional<QString>(info)), info};
    }
    case Kind::thematicBreak:
        return {K::divider(), QString()};
    case Kind::table:
        return {K::table(), trimmedLine(text, tree, line)};
    case Kind::blockQuote: {
        const QString rest = trimmedLine(text, tree, line, tree.range(node).location + 1);
        if (rest.startsWith(u"[!") && rest.contains(u']')) {
            const qsizetype close = rest.indexOf(u']');
            return {K::callout(rest.sliced(2, close - 2)), unicode::trimmedSpaces(rest.sliced(close + 1))};
        }
        return {K::quote(), rest};
    }
    case Kind::item: {
        qsizetype contentStart = tree.itemContentStart(node);
        if (CommonMarkTree::isTask(node)) {
            contentStart = std::min(contentStart + 3, tree.lineEnd(line));
            return {K::task(CommonMarkTree::isTaskChecked(node)), trimmedLine(text, tree, line, contentStart)};
        }
        const TextRange marker = tree.itemMarker(node);
        const QString content = contentStart > marker.end() ? trimmedLine(text, tree, line, contentStart) : QString();
        cmark_node* list = CommonMarkTree::parent(node);
        if (list && CommonMarkTree::isOrderedList(list))
            return {K::ordered(text.sliced(marker.location, marker.length - 1).toLongLong()), content};
        return {K::bullet(), content};
    }
    default:
        return {K::paragraph(), trimmedLine(text, tree, line)};
    }
}

// The blocks a block moves and duplicates as: the list items of the note's top-level lists (each with
// everything nested under it) and every other top-level block whole. Lines of the body, in order.
std::vector<std::pair<cmark_node*, MarkdownBlock::LineRange>> topLevel(const CommonMarkTree& tree)
{
    std::vector<std::pair<cmark_node*, MarkdownBlock::LineRange>> out;
    const auto add = [&](cmark_node* node) {
        qsizetype first = tree.firstLine(node);
        const qsizetype last = tree.lastLine(node);
        if (CommonMarkTree::kind(node) == Kind::table) {
            // cmark-gfm starts a table that follows a paragraph where the paragraph starts: its header row and
            // delimiter row are the two lines before its first body row.
            cmark_node* header = CommonMarkTree::firstChild(node);
            cmark_node* body = header ? CommonMarkTree::next(header) : nullptr;
            first = std::max(first, (body ? tree.firstLine(body) : last + 1) - 2);
        }
        if (!out.empty())
            first = std::max(first, out.back().second.last + 1);
        if (first <= last)
            out.push_back({node, {first, last}});
    };
    for (cmark_node* node = CommonMarkTree::firstChild(tree.root()); node; node = CommonMarkTree::next(node)) {
        if (CommonMarkTree::kind(node) == Kind::list) {
            for (cmark_node* item = CommonMarkTree::firstChild(node); item; item = CommonMarkTree::next(item))
                add(item);
        } else {
            add(node);
        }
    }
    return out;
}

// Where a block to move or duplicate lies, and the blocks it may swap with. An item of a nested list (in an
// item or a block quote) moves among the items of its list; anything else among the blocks of `blocks()`.
struct Place {
    MarkdownBlock::LineRange self;
    std::optional<MarkdownBlock::LineRange> before;
    std::optional<MarkdownBlock::LineRange> after;
};

std::optional<MarkdownBlock::LineRange> linesOf(const Body& body, cmark_node* node)
{
    if (!node)
        return std::nullopt;
    return MarkdownBlock::LineRange{body.firstLine + body.tree.firstLine(node), body.firstLine + body.tree.lastLine(node)};
}

// The innermost list item holding `line`, with the items before and after it in its list, and whether its
// list is nested (in an item or a block quote).
struct ItemPlace {
    Place place;
    bool nested = false;
};

std::optional<ItemPlace> itemPlace(const Body& body, qsizetype line)
{
    if (body.empty || line < body.firstLine)
        return std::nullopt;
    const qsizetype inBody = line - body.firstLine;
    cmark_node* innermost = nullptr;
    body.tree.walk([&](cmark_node* node) {
        const Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k) || body.tree.firstLine(node) > inBody || body.tree.lastLine(node) < inBody)
            return false;
        if (k == Kind::item)
            innermost = node;
        return true;
    });
    cmark_node* list = innermost ? CommonMarkTree::parent(innermost) : nullptr;
    cmark_node* holder = list ? CommonMarkTree::parent(list) : nullptr;
    if (!holder)
        return std::nullopt;
    cmark_node* previous = nullptr;
    for (cmark_node* item = CommonMarkTree::firstChild(list); item && item != innermost; item = CommonMarkTree::next(item))
        previous = item;
    return ItemPlace{Place{*linesOf(body, innermost), linesOf(body, previous), linesOf(body, CommonMarkTree::next(innermost))},
                     CommonMarkTree::kind(holder) != Kind::document};
}

std::optional<Place> placeOf(QStringView text, qsizetype line)
{
    const Body body = bodyOf(text);
    const std::optional<ItemPlace> item = itemPlace(body, line);
    if (item && item->nested)
        return item->place;
    const std::vector<MarkdownBlock> all = blocks(text);
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const MarkdownBlock& block) { return block.lineRange.contains(line); });
    if (found == all.end())
        return std::nullopt;
    Place place{found->lineRange, std::nullopt, std::nullopt};
    if (found != all.begin())
        place.before = (found - 1)->lineRange;
    if (found + 1 != all.end())
        place.after = (found + 1)->lineRange;
    // An item of a top-level list swaps with the items of its list across their blank lines, and at the
    // list's ends with the blocks around it.
    if (item && item->place.self == place.self) {
        if (item->place.before)
            place.before = item->place.before;
        if (item->place.after)
            place.after = item->place.after;
    }
    return place;
}

} // namespace blockreading

std::vector<MarkdownBlock> blocks(QStringView text)
{
    using namespace blockreading;
    const Lines lines = lines::splitOnLineFeed(text);
    const Body body = bodyOf(text);
    std::vector<MarkdownBlock> result;
    // Lines no block covers (blank lines, the frontmatter, link reference definitions) are blocks of one line.
    const auto single = [&](qsizetype i) {
        const QString trimmed = unicode::trimmedSpaces(lines[i]);
        result.push_back(MarkdownBlock{trimmed.isEmpty() ? MarkdownBlock::Kind::blank() : MarkdownBlock::Kind::paragraph(),
                                       {i, i}, indentLevel(lines[i]), trimmed});
    };
    qsizetype next = 0;
    if (!body.empty) {
        for (const auto& [node, range] : topLevel(body.tree)) {
            const qsizetype first = body.firstLine + range.first;
            const qsizetype last = std::min(body.firstLine + range.last, lines.size() - 1);
            for (; next < first; ++next)
                single(next);
            auto [kind, content] = kindOf(body.tree, node, range.first);
            result.push_back(MarkdownBlock{std::move(kind), {first, last}, indentLevel(lines[first]), std::move(content)});
            next = last + 1;
        }
    }
    for (; next < lines.size(); ++next)
        single(next);
    return result;
}

QString turnInto(QStringView line, const MarkdownBlock::Kind& kind, qint64 number)
{
    const QString content = classify(line).content;
    switch (kind.tag) {
    case Tag::code:
        return QStringLiteral("```\n") + content + QStringLiteral("\n```");
    case Tag::paragraph:
        return indentString(indentLevel(line)) + content;
    case Tag::blank:
        return QString();
    case Tag::divider:
        return QStringLiteral("---");
    default:
        return indentString(indentLevel(line)) + kind.marker(number) + content;
    }
}

std::optional<QString> continuation(QStringView line)
{
    const Classification classified = classify(line);
    if (classified.content.isEmpty())
        return std::nullopt;
    const QString prefix = indentString(indentLevel(line));
    switch (classified.kind.tag) {
    case Tag::ordered:
        // The largest number has no successor; offering a plain line beats wrapping to a negative number.
        if (classified.kind.number == std::numeric_limits<qint64>::max())
            return std::nullopt;
        return prefix + QString::number(classified.kind.number + 1) + QStringLiteral(". ");
    case Tag::task:
        return prefix + QStringLiteral("- [ ] ");
    case Tag::bullet:
        return prefix + QStringLiteral("- ");
    case Tag::quote:
    case Tag::callout:
        return prefix + QStringLiteral("> ");
    default:
        return std::nullopt;
    }
}

bool shouldExitList(QStringView line)
{
    const Classification classified = classify(line);
    return classified.kind.isListItem() && classified.content.isEmpty();
}

QString indent(QStringView line)
{
    return indentString(indentLevel(line) + 1).append(line.sliced(leadingIndentLength(line)));
}

QString outdent(QStringView line)
{
    const QStringView rest = line.sliced(leadingIndentLength(line));
    const qsizetype level = indentLevel(line);
    return level >= 1 ? indentString(level - 1).append(rest) : rest.toString();
}

QString renumberList(QStringView text, qsizetype line, ListEdit edit)
{
    return applied(text, renumberEdits(text, line, edit));
}

QString applied(QStringView text, const std::vector<TextEdit>& edits)
{
    QString out = text.toString();
    for (const TextEdit& edit : edits)
        out.replace(edit.offset, edit.length, edit.text);
    return out;
}

ListKeyEdits listKey(QStringView text, TextRange selection, ListKey key)
{
    const LineAt line = lineAt(text, selection.location);
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const ListReading reading = readLists(text);
    const bool markdown = reading.roles[size_t(line.index)] == ListReading::Role::markdown;
    const int at = markdown ? reading.itemOnLine[size_t(line.index)] : -1;
    const ListReading::Item* item = at >= 0 ? &reading.items[size_t(at)] : nullptr;
    using Tag = MarkdownBlock::Kind::Tag;

    switch (key) {
    case ListKey::newline: {
        if (item && (item->blank || (item->task && classify(lineText).content.isEmpty()))) {
            // Return on an empty item ends the list, leaving an empty line.
            const qsizetype end = line.end < text.size() ? line.end + 1 : line.end;
            return ListKeyEdits{{TextEdit{line.start, end - line.start, QStringLiteral("\n")}}, line.start + 1};
        }
        if (item) {
            const ListReading::List& list = reading.lists[size_t(item->list)];
            QString next = item->prefix;
            if (list.ordered) {
                if (item->number >= largestListNumber)
                    return plainText(selection, QStringLiteral("\n"));
                next += numberLike(item->number + 1, item->digits);
            }
            // The item's own spacing after the marker, so that the new item's text takes the same column.
            next += list.delimiter;
            next += item->spacing.isEmpty() ? QStringLiteral(" ") : item->spacing;
            if (item->task)
                next += QStringLiteral("[ ] ");
            const QString typed = QStringLiteral("\n") + next;
            return withRenumbering(text, {TextEdit{selection.location, selection.length, typed}},
                                   selection.location + typed.size(), line.index + 1, ListEdit::itemAdded);
        }
        if (markdown) {
            const Classification classified = classify(lineText);
            if ((classified.kind.tag == Tag::quote || classified.kind.tag == Tag::callout)
                && !classified.content.isEmpty())
                return plainText(selection, QStringLiteral("\n") + *continuation(lineText));
        }
        return plainText(selection, QStringLiteral("\n"));
    }
    case ListKey::tab: {
        const qsizetype inLine = selection.location - line.start;
        if (item) {
            const int previous = previousSibling(reading, at);
            TextEdit edit;
            // The first item of a list has nothing to nest under: moved right it would stay the same item, and
            // the lines of its text that it no longer reaches would leave it.
            if (previous < 0)
                return nothing(selection);
            // Under the item before it, at that item's content column.
            const ListReading::Item& parent = reading.items[size_t(previous)];
            // The column of the item's text once its list is numbered afresh: a number that gets longer
            // moves it right.
            const ListReading::List& list = reading.lists[size_t(item->list)];
            qsizetype markerLength = parent.markerLength;
            if (list.ordered) {
                const auto index = std::find(list.items.begin(), list.items.end(), previous) - list.items.begin();
                const qint64 first = reading.items[size_t(list.items.front())].number;
                markerLength = numberLike(first + index, parent.digits).size() + 1;
            }
            edit = reindented(lineText, line.start, item->containerStart, item->containerColumn, item->markerStart,
                              parent.markerOffset + markerLength + parent.padding - parent.markerLength);
            if (reading.lists[size_t(item->list)].ordered && item->number != 1) {
                // Written as 1: only a list starting at 1 may follow the paragraph of the item above. Where
                // the line joins a nested list there, the renumbering gives it its place.
                edit.length += item->markerLength - 1;
                edit.text += u'1';
            }
            // The list the line leaves is numbered afresh without it in the same step, so that the line is
            // read under its parent as the parent will be written; then the line's new list is numbered.
            Numbers numbers;
            numberList(reading, item->list, std::nullopt, numbers, at);
            std::vector<TextEdit> edits = digitEdits(text, reading, numbers);
            const qsizetype lineEdit = std::find_if(edits.begin(), edits.end(),
                                                    [&](const TextEdit& e) { return e.offset < edit.offset; })
                                       - edits.begin();
            edits.insert(edits.begin() + lineEdit, std::move(edit));
            // Bottom to top, the caret carried through each; a caret before the marker goes to the marker.
            qsizetype caret = selection.location;
            for (qsizetype i = 0; i < qsizetype(edits.size()); ++i) {
                const TextEdit& e = edits[size_t(i)];
                caret = i == lineEdit && inLine < item->markerStart ? e.offset + e.text.size() : caretAfter(caret, e);
            }
            return withRenumbering(text, std::move(edits), caret, line.index, ListEdit::indented);
        }
        if (markdown && classify(lineText).kind.tag == Tag::quote) {
            const QString indentedLine = indent(lineText);
            ListKeyEdits result;
            result.edits.push_back(TextEdit{line.start, lineText.size(), indentedLine});
            result.caret = selection.location + indentedLine.size() - lineText.size();
            return result;
        }
        return plainText(selection, QStringLiteral("\t"));
    }
    case ListKey::backtab: {
        const qsizetype inLine = selection.location - line.start;
        if (item) {
            const ListReading::List& list = reading.lists[size_t(item->list)];
            TextEdit edit;
            bool found = false;
            if (list.parentItem >= 0) {
                // Out to the parent item's column: where the parent's own container begins on this line.
                for (const ListReading::ItemSpan& span : reading.openItems[size_t(line.index)]) {
                    if (span.item != list.parentItem)
                        continue;
                    const ListReading::Item& parent = reading.items[size_t(span.item)];
                    edit = reindented(lineText, line.start, span.offset, span.column, item->markerStart,
                                      parent.markerOffset);
                    found = true;
                }
            }
            // An item of a list that no item holds has no level to go out to.
            if (!found)
                return nothing(selection);
            const qsizetype caret = inLine >= item->markerStart ? caretAfter(selection.location, edit)
                                                                : edit.offset + edit.text.size();
            std::vector<TextEdit> edits;
            // The items that followed the line stay where they are, nested under it now: the first of them is
            // written as 1, as only a list starting at 1 may follow the line's paragraph.
            const auto follower = std::find(list.items.begin(), list.items.end(), at) + 1;
            if (list.ordered && follower != list.items.end()) {
                const ListReading::Item& next = reading.items[size_t(*follower)];
                if (next.number != 1) {
                    qsizetype start = line.end + 1;
                    for (qsizetype i = line.index + 1; i < next.line; ++i)
                        start = text.indexOf(u'\n', start) + 1;
                    edits.push_back(TextEdit{start + next.markerStart, next.markerLength - 1, QStringLiteral("1")});
                }
            }
            edits.push_back(std::move(edit));
            return withRenumbering(text, std::move(edits), caret, line.index, ListEdit::outdented);
        }
        if (!markdown || indentLevel(lineText) < 1)
            return nothing(selection);
        const QString outdented = outdent(lineText);
        ListKeyEdits result;
        result.edits.push_back(TextEdit{line.start, lineText.size(), outdented});
        result.caret = line.start + std::max<qsizetype>(inLine - (lineText.size() - outdented.size()), 0);
        return result;
    }
    }
    return nothing(selection);
}

std::optional<BlockEdit> moveBlock(QStringView text, qsizetype line, bool up)
{
    const auto place = blockreading::placeOf(text, line);
    if (!place)
        return std::nullopt;
    const std::optional<MarkdownBlock::LineRange> neighbour = up ? place->before : place->after;
    if (!neighbour)
        return std::nullopt;
    const MarkdownBlock::LineRange moved = place->self;
    const MarkdownBlock::LineRange first = up ? *neighbour : moved;
    const MarkdownBlock::LineRange second = up ? moved : *neighbour;

    // The lines between two items of a list (the blank lines of a loose list) stay where they are.
    const Lines lines = lines::splitOnLineFeed(text);
    Lines reordered;
    reordered.reserve(lines.size());
    reordered.append(lines.first(first.first));
    reordered.append(lines.sliced(second.first, second.count()));
    reordered.append(lines.sliced(first.last + 1, second.first - first.last - 1));
    reordered.append(lines.sliced(first.first, first.count()));
    reordered.append(lines.sliced(second.last + 1));

    const qsizetype newFirst = up ? first.first : first.first + second.first - first.last - 1 + neighbour->count();
    return BlockEdit{joined(reordered, text.size()), {newFirst, newFirst + moved.count() - 1}};
}

std::optional<BlockEdit> duplicateBlock(QStringView text, qsizetype line)
{
    const auto place = blockreading::placeOf(text, line);
    if (!place)
        return std::nullopt;
    const MarkdownBlock::LineRange block = place->self;
    const Lines lines = lines::splitOnLineFeed(text);
    const Lines copy = lines.sliced(block.first, block.count());
    Lines result;
    result.reserve(lines.size() + copy.size());
    result.append(lines.first(block.last + 1));
    result.append(copy);
    result.append(lines.sliced(block.last + 1));
    qsizetype copyLength = copy.size();
    for (const QStringView piece : copy)
        copyLength += piece.size();
    return BlockEdit{joined(result, text.size() + copyLength), {block.last + 1, block.last + block.count()}};
}

} // namespace vesk::BlockModel
