#include "Editor/BlockCommands.h"

#include "Editor/LineCharacters.h"
#include "Editor/ListReading.h"
#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <utility>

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

// Where a line moves by a number of columns that is not a multiple of four, a tab on it reaches another tab
// stop and stands for more or fewer spaces: the text after a list marker could move into indented code or out
// of it. The spaces and tabs after the list markers and quote marks that begin the line's text at `from` are
// written as spaces of the widths they had, where they hold a tab; a run that an edit of `edits` touches
// already is left to it.
void keepTabWidths(QStringView line, qsizetype lineStart, qsizetype from, qsizetype by, std::vector<TextEdit>& edits)
{
    if (by % 4 == 0)
        return;
    const auto isSpace = [&](qsizetype k) { return k < line.size() && (line[k] == u' ' || line[k] == u'\t'); };
    for (qsizetype at = from; at < line.size();) {
        qsizetype mark = at;
        const QChar c = line[at];
        if (c == u'>' || c == u'-' || c == u'+' || c == u'*') {
            mark = at + 1;
        } else {
            while (mark < line.size() && mark - at < 9 && line[mark] >= u'0' && line[mark] <= u'9')
                ++mark;
            if (mark > at && mark < line.size() && (line[mark] == u'.' || line[mark] == u')'))
                ++mark;
            else
                mark = at;
        }
        if (mark == at || (c != u'>' && mark < line.size() && !isSpace(mark)))
            break;
        qsizetype end = mark;
        while (isSpace(end))
            ++end;
        const qsizetype offset = lineStart + mark;
        const bool touched = std::any_of(edits.begin(), edits.end(), [&](const TextEdit& e) {
            return e.offset < offset + (end - mark) && offset < e.offset + e.length;
        });
        if (line.sliced(mark, end - mark).contains(u'\t') && !touched)
            edits.push_back(TextEdit{offset, end - mark, QString(columnAt(line, end) - columnAt(line, mark), u' ')});
        at = end;
    }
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
// With `keepColumns`, an item whose number gets shorter keeps its text column instead: the space after its
// marker widens by as much (where it is spaces, and stays under five), so that nothing below moves and no
// block after the item, indented less than its text, falls into it.
bool keepsColumn(const ListReading::Item& item, qsizetype width)
{
    return width < 0 && !item.spacing.isEmpty() && !item.spacing.contains(u'\t')
           && item.spacing.size() - width <= 4;
}

std::vector<TextEdit> digitEdits(QStringView text, const ListReading& reading, const Numbers& numbers,
                                 bool keepColumns = false)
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
        if (width != 0 && !(keepColumns && keepsColumn(*numbered, width)))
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
                const qsizetype width = digits.text.size() - digits.length;
                if (keepColumns && keepsColumn(*item, width)) {
                    digits.length = item->markerLength + item->spacing.size();
                    digits.text += lineText[afterMarker - 1];
                    digits.text += QString(item->spacing.size() - width, u' ');
                } else if (digits.text.size() != digits.length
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
            keepTabWidths(lines[i], lineStart, it->first, shift.by, edits);
            edits.push_back(TextEdit{lineStart + shift.offset, it->first - shift.offset,
                                     QString(std::max<qsizetype>(columns + shift.by, 0), u' ')});
        }
    }
    // Right to left on a line: the widths kept after a line's markers before its digits.
    std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.offset > b.offset; });
    return edits;
}

// A list key pressed in a window of the note (see keyNearCaret): the window's first and last lines as they
// were, which every text the key reads must keep for its reading to be the note's. A reading that does not
// spoils the window, and the key is pressed again on the whole note.
struct Window {
    std::optional<QStringView> firstLine; // absent when the window begins the note
    std::optional<QStringView> lastLine;  // absent when the window ends the note
    bool spoiled = false;
};

thread_local Window* t_window = nullptr;

// Notes that `reading`, of `text`, read in the window being pressed in (if any), may not be the note's.
void watchReading(QStringView text, const ListReading& reading)
{
    if (!t_window)
        return;
    const qsizetype firstFeed = text.indexOf(u'\n');
    if (t_window->firstLine && (firstFeed < 0 || text.first(firstFeed) != *t_window->firstLine))
        t_window->spoiled = true;
    if (t_window->lastLine
        && (!reading.lastLineStartsAfresh || text.sliced(text.lastIndexOf(u'\n') + 1) != *t_window->lastLine))
        t_window->spoiled = true;
}

// Where an item stands: its line and the offset of its marker in the line.
struct ItemPlace {
    qsizetype line = 0;
    qsizetype markerStart = 0;
};

// `left`, after Tab: the item the line went under, whose list the line left. (An empty item nested under a
// paragraph is no item until it has text, yet the list it left closes up all the same.) `marker`: where on
// the line the marker of the item whose list is numbered stands, when that is not the line's innermost item.
std::vector<TextEdit> renumberEdits(QStringView text, qsizetype line, ListEdit edit,
                                    std::optional<ItemPlace> left = std::nullopt, bool keepColumns = false,
                                    std::optional<qsizetype> marker = std::nullopt)
{
    std::vector<TextEdit> edits;
    const ListReading reading = readLists(text);
    watchReading(text, reading);
    // The item at a place: of the items opened on its line, the one whose marker stands there.
    const auto itemAt = [&](const ItemPlace& place) {
        for (size_t i = 0; i < reading.items.size(); ++i) {
            if (reading.items[i].line == place.line && reading.items[i].markerStart == place.markerStart)
                return int(i);
        }
        return -1;
    };
    const int at = marker ? itemAt(ItemPlace{line, *marker})
        : line >= 0 && line < qsizetype(reading.itemOnLine.size()) ? reading.itemOnLine[size_t(line)] : -1;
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
        // The items that followed the line in its old list are nested under it now, numbered from the first
        // as written (Shift-Tab writes it as 1); a list the line held before keeps its own first number.
        for (size_t other = 0; other < reading.lists.size(); ++other) {
            if (reading.lists[other].parentItem == at)
                numberList(reading, int(other), std::nullopt, numbers);
        }
    }
    return digitEdits(text, reading, numbers, keepColumns);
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
                             ListEdit kind, std::optional<ItemPlace> left = std::nullopt, bool keepColumns = false,
                             std::optional<qsizetype> marker = std::nullopt)
{
    ListKeyEdits result;
    const QString changed = applied(text, edits);
    result.edits = std::move(edits);
    for (TextEdit& number : renumberEdits(changed, line, kind, left, keepColumns, marker)) {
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

// --- What a list key must keep --------------------------------------------------------------------------

// The line of the text after `edits` that each line of `text` begins on.
std::vector<qsizetype> mappedLines(QStringView text, const std::vector<TextEdit>& edits, QStringView after)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        starts.push_back(i + 1);
    for (const TextEdit& edit : edits) {
        for (qsizetype& start : starts)
            start = caretAfter(start, edit);
    }
    std::vector<qsizetype> afterStarts{0};
    for (qsizetype i = after.indexOf(u'\n'); i >= 0; i = after.indexOf(u'\n', i + 1))
        afterStarts.push_back(i + 1);
    std::vector<qsizetype> map;
    map.reserve(starts.size());
    for (const qsizetype start : starts)
        map.push_back(qsizetype(std::upper_bound(afterStarts.begin(), afterStarts.end(), start) - afterStarts.begin())
                      - 1);
    return map;
}

// What a line is as cmark-gfm reads the note: the leaf block holding it, and the items (by their first line)
// and block quotes (-1) around that block, outermost first. Blank lines and lines no block holds (the
// frontmatter, link reference definitions) are absent.
struct LineBlock {
    bool present = false;
    CommonMarkTree::Kind leaf = CommonMarkTree::Kind::other;
    std::vector<qsizetype> holders;
    qsizetype from = -1; // the leaf block's first line
    bool fenced = false; // a fenced code block (not indented code)
};

std::vector<LineBlock> lineBlocks(QStringView text)
{
    using Kind = CommonMarkTree::Kind;
    // The note's Markdown begins after its frontmatter.
    qsizetype start = 0;
    if (const auto frontmatter = MarkdownSpans::frontmatterRange(text))
        start = frontmatter->end();
    const qsizetype firstLine = text.first(start).count(u'\n');
    std::vector<LineBlock> out(size_t(text.count(u'\n') + 1));
    const CommonMarkTree tree(text.sliced(start));
    const auto assign = [&](cmark_node* node, Kind leaf, qsizetype last) {
        LineBlock block{true, leaf, {}, firstLine + tree.firstLine(node),
                        leaf == Kind::codeBlock && CommonMarkTree::isFenced(node)};
        for (cmark_node* up = node; up; up = CommonMarkTree::parent(up)) {
            if (CommonMarkTree::kind(up) == Kind::item)
                block.holders.insert(block.holders.begin(), firstLine + tree.firstLine(up));
            else if (CommonMarkTree::kind(up) == Kind::blockQuote)
                block.holders.insert(block.holders.begin(), -1);
        }
        // cmark-gfm may run a setext heading's end past its underline, over the blocks after it: a line is
        // the block's that begins last on or before it.
        for (qsizetype line = tree.firstLine(node); line <= last && line < tree.lineCount(); ++line) {
            const size_t at = size_t(firstLine + line);
            if (at < out.size() && (!out[at].present || out[at].from < block.from) && !tree.isBlankLine(line))
                out[at] = block;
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
    return out;
}

bool isCodeBlock(CommonMarkTree::Kind k)
{
    return k == CommonMarkTree::Kind::codeBlock || k == CommonMarkTree::Kind::htmlBlock;
}

// Whether `edits`, which move no line but the caret's, leave every other line of `text` the block it was,
// in the items and block quotes that held it, and the caret's line code or text as it was.
bool keepsEveryLine(QStringView text, const std::vector<TextEdit>& edits, qsizetype caretLine)
{
    const QString after = applied(text, edits);
    if (t_window)
        watchReading(after, readLists(after));
    const std::vector<LineBlock> was = lineBlocks(text);
    const std::vector<LineBlock> is = lineBlocks(after);
    const std::vector<qsizetype> map = mappedLines(text, edits, after);
    for (size_t line = 0; line < was.size(); ++line) {
        if (!was[line].present)
            continue;
        const qsizetype to = map[line];
        if (to < 0 || to >= qsizetype(is.size()) || !is[size_t(to)].present)
            return false;
        const LineBlock& now = is[size_t(to)];
        if (isCodeBlock(was[line].leaf) != isCodeBlock(now.leaf))
            return false;
        if (qsizetype(line) == caretLine)
            continue;
        std::vector<qsizetype> holders = was[line].holders;
        for (qsizetype& holder : holders)
            holder = holder >= 0 ? map[size_t(holder)] : holder;
        if (was[line].leaf != now.leaf || was[line].fenced != now.fenced || holders != now.holders)
            return false;
    }
    return true;
}

// Whether the text after the caret, which `edits` (Return's) move to the line after the caret's, stays the
// block it was there, in what held it: a paragraph's text must not become a quote's marker or an HTML block.
bool tailKeepsItsBlock(QStringView text, const std::vector<TextEdit>& edits, const LineAt& line, qsizetype caret)
{
    if (unicode::trimSpaces(text.sliced(caret, line.end - caret)).isEmpty())
        return true;
    const QString after = applied(text, edits);
    const std::vector<LineBlock> was = lineBlocks(text);
    const std::vector<LineBlock> is = lineBlocks(after);
    const std::vector<qsizetype> map = mappedLines(text, edits, after);
    const qsizetype newLine = map[size_t(line.index)] + 1;
    if (!was[size_t(line.index)].present || newLine >= qsizetype(is.size()) || !is[size_t(newLine)].present)
        return false;
    std::vector<qsizetype> holders = was[size_t(line.index)].holders;
    for (qsizetype& holder : holders)
        holder = holder >= 0 ? map[size_t(holder)] : holder;
    return is[size_t(newLine)].leaf == was[size_t(line.index)].leaf && is[size_t(newLine)].holders == holders;
}

// Where a line stands: what holds it (code, HTML or Markdown; the innermost item from an earlier line, by its
// line and by how many items that begin on that line hold it) and whether an item begins on it.
struct Place {
    ListReading::Role role = ListReading::Role::markdown;
    int item = 0; // how many items begin on the line
    qsizetype holder = -1;
    int holderDepth = 0;

    friend bool operator==(const Place&, const Place&) = default;
};

Place placeOf(const ListReading& reading, qsizetype line, const std::vector<qsizetype>* map = nullptr)
{
    Place place;
    if (line < 0 || line >= qsizetype(reading.roles.size()))
        return place;
    place.role = reading.roles[size_t(line)];
    for (int at = reading.itemOnLine[size_t(line)]; at >= 0 && reading.items[size_t(at)].line == line;) {
        ++place.item;
        at = reading.lists[size_t(reading.items[size_t(at)].list)].parentItem;
    }
    const int holder = reading.holder[size_t(line)];
    if (holder >= 0) {
        const qsizetype holderLine = reading.items[size_t(holder)].line;
        place.holder = map ? (*map)[size_t(holderLine)] : holderLine;
        for (int up = reading.lists[size_t(reading.items[size_t(holder)].list)].parentItem;
             up >= 0 && reading.items[size_t(up)].line == holderLine;
             up = reading.lists[size_t(reading.items[size_t(up)].list)].parentItem)
            ++place.holderDepth;
    }
    return place;
}

// How many items that begin on an item's line hold it: 0 for the outermost.
int rankOf(const ListReading& reading, int item)
{
    int rank = 0;
    const qsizetype line = reading.items[size_t(item)].line;
    for (int up = reading.lists[size_t(reading.items[size_t(item)].list)].parentItem;
         up >= 0 && reading.items[size_t(up)].line == line;
         up = reading.lists[size_t(reading.items[size_t(up)].list)].parentItem)
        ++rank;
    return rank;
}

// The item that begins on `line` with `rank` items of that line around it (the innermost for -1), or -1.
int itemAtRank(const ListReading& reading, qsizetype line, int rank)
{
    if (line < 0 || line >= qsizetype(reading.itemOnLine.size()))
        return -1;
    const int innermost = reading.itemOnLine[size_t(line)];
    if (innermost < 0 || reading.items[size_t(innermost)].line != line || rank < 0)
        return innermost >= 0 && reading.items[size_t(innermost)].line == line ? innermost : -1;
    const int depth = rankOf(reading, innermost);
    int at = innermost;
    for (int i = depth; i > rank && at >= 0; --i)
        at = reading.lists[size_t(reading.items[size_t(at)].list)].parentItem;
    return rank <= depth ? at : -1;
}

// What a list key means to make: the line (of the text after it) where an item is to stand, and either an
// item (by its line there) that it joins in one list, or the item that is to hold its list.
struct Intent {
    qsizetype line = -1;
    qsizetype sibling = -1;
    qsizetype parent = -1;
    std::vector<qsizetype> held = {}; // lines of the text before the key whose items the item holds after it
    // Which of the items beginning on the sibling's or the parent's line is meant (see rankOf); the
    // innermost for -1.
    int siblingRank = -1;
    int parentRank = -1;
    // The leaf block the item's line must hold: that of the text the key takes there from the caret's line
    // (a paragraph's text must not open an HTML block or a quote on the new line); `other` for any.
    CommonMarkTree::Kind leaf = CommonMarkTree::Kind::other;
};

// A key's edits, checked against the CommonMark reading of the text after them: every line that is not blank
// and that the key did not make or move (`moved`, lines of `text`) stands where it stood, code stays code and
// text stays text, and the intended item is where the key meant it. Absent when the reading disagrees.
std::optional<ListKeyEdits> checked(QStringView text, const ListReading& reading, ListKeyEdits result,
                                    const std::vector<qsizetype>& moved, std::optional<Intent> intent)
{
    const QString after = applied(text, result.edits);
    const ListReading now = readLists(after);
    watchReading(after, now);
    const std::vector<qsizetype> map = mappedLines(text, result.edits, after);
    const Lines lines = lines::splitOnLineFeed(text);
    const Lines afterLines = lines::splitOnLineFeed(after);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (unicode::trimSpaces(lines[i]).isEmpty())
            continue;
        // A line the key emptied (an empty item's marker taken away) is no longer anywhere.
        const qsizetype to = map[size_t(i)];
        if (to < 0 || to >= qsizetype(now.roles.size()) || unicode::trimSpaces(afterLines.value(to)).isEmpty())
            continue;
        const Place was = placeOf(reading, i, &map);
        const Place is = placeOf(now, to);
        if (std::find(moved.begin(), moved.end(), i) != moved.end()) {
            // A moved line keeps what it is, not what holds it.
            if (was.role != is.role || was.item != is.item)
                return std::nullopt;
        } else if (!(was == is)) {
            return std::nullopt;
        }
    }
    // What the items do not tell: a line keeps its block's kind (a heading's underline, a paragraph's lazy
    // line, which must not turn into a table's row where it moves) and, where it stays, the block quotes
    // around it.
    using Kind = CommonMarkTree::Kind;
    for (size_t i = 0; i < reading.leaves.size() && i < map.size(); ++i) {
        const qsizetype to = map[i];
        if (reading.leaves[i] == Kind::other || to < 0 || to >= qsizetype(now.leaves.size())
            || now.leaves[size_t(to)] == Kind::other)
            continue;
        if (isCodeBlock(reading.leaves[i]) != isCodeBlock(now.leaves[size_t(to)]))
            return std::nullopt;
        if (reading.leaves[i] != now.leaves[size_t(to)] || reading.variants[i] != now.variants[size_t(to)])
            return std::nullopt;
        if (std::find(moved.begin(), moved.end(), qsizetype(i)) == moved.end() && reading.quotes[i] != now.quotes[size_t(to)])
            return std::nullopt;
    }
    if (intent) {
        const Place place = placeOf(now, intent->line);
        if (!place.item || place.role != ListReading::Role::markdown)
            return std::nullopt;
        if (intent->leaf != CommonMarkTree::Kind::other
            && (intent->line >= qsizetype(now.leaves.size()) || now.leaves[size_t(intent->line)] != intent->leaf))
            return std::nullopt;
        if (intent->sibling >= 0) {
            const int made = itemAtRank(now, intent->line, -1);
            const int sibling = itemAtRank(now, intent->sibling, intent->siblingRank);
            if (made < 0 || sibling < 0 || now.items[size_t(made)].list != now.items[size_t(sibling)].list)
                return std::nullopt;
        }
        if (intent->sibling < 0
            && (place.holder != intent->parent || (intent->parentRank >= 0 && place.holderDepth != intent->parentRank)))
            return std::nullopt;
        for (const qsizetype held : intent->held) {
            const Place heldPlace = placeOf(now, map[size_t(held)]);
            if (heldPlace.holder != intent->line || heldPlace.holderDepth != place.item - 1)
                return std::nullopt;
        }
    }
    return result;
}

// Spaces and tabs from `from` on.
qsizetype spaceEnd(QStringView line, qsizetype from)
{
    while (from < line.size() && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    return from;
}

// The lines `first`..`last` that continue `item` (not blank, not lazy), moved `by` columns: the space from where
// the item's container begins on each (`container`, or the item itself when -1) is rewritten as spaces that
// much wider or narrower. Bottom to top.
void shiftLines(QStringView text, const ListReading& reading, int item, int container, qsizetype first,
                qsizetype last, qsizetype by, std::vector<TextEdit>& edits)
{
    if (by == 0)
        return;
    const Lines lines = lines::splitOnLineFeed(text);
    std::vector<qsizetype> starts(size_t(lines.size()), 0);
    for (qsizetype i = 1; i < lines.size(); ++i)
        starts[size_t(i)] = starts[size_t(i - 1)] + lines[i - 1].size() + 1;
    const int through = container >= 0 ? container : item;
    for (qsizetype i = std::min(last, lines.size() - 1); i >= first && i >= 0; --i) {
        const QStringView line = lines[i];
        if (unicode::trimSpaces(line).isEmpty())
            continue;
        const auto& spans = reading.openItems[size_t(i)];
        const bool continues = i == reading.items[size_t(item)].line
                               || std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.item == item; });
        const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.item == through; });
        if (span == spans.end() || !continues)
            continue; // a lazy line needs no indentation
        const qsizetype end = spaceEnd(line, span->offset);
        const qsizetype columns = columnAt(line, end) - columnAt(line, span->offset);
        // The marks that begin a line of code or HTML are its text, unless an item begins on the line.
        const int opened = reading.itemOnLine[size_t(i)];
        if (reading.roles[size_t(i)] == ListReading::Role::markdown
            || (opened >= 0 && reading.items[size_t(opened)].line == i))
            keepTabWidths(line, starts[size_t(i)], end, by, edits);
        edits.push_back(TextEdit{starts[size_t(i)] + span->offset, end - span->offset,
                                 QString(std::max<qsizetype>(columns + by, 0), u' ')});
    }
}

// Edits sorted bottom to top (right to left on a line), so that each offset holds in the text the ones
// before it left.
void bottomToTop(std::vector<TextEdit>& edits)
{
    std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.offset > b.offset; });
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

namespace {

// The text after a block quote's markers when it opens a callout ("[!type]" then its title): the title,
// trimmed. Absent for any other text.
std::optional<QStringView> calloutTitle(QStringView afterMarkers)
{
    const QStringView t = unicode::trimSpaces(afterMarkers);
    if (!characters::startsWith(t, u"[!"))
        return std::nullopt;
    const qsizetype close = characters::indexOfCharacter(t, u']', 2);
    if (close < 0)
        return std::nullopt;
    return unicode::trimSpaces(t.sliced(close + 1));
}

// A heading's text between its opening "#" marks and its closing ones.
QStringView headingText(QStringView t)
{
    qsizetype hashes = 0;
    while (hashes < t.size() && t[hashes] == u'#')
        ++hashes;
    QStringView rest = unicode::trimSpaces(t.sliced(hashes));
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1] == u'#')
        --end;
    // The closing marks count only after a space (or as the whole text).
    if (end < rest.size() && (end == 0 || rest[end - 1] == u' ' || rest[end - 1] == u'\t'))
        rest = unicode::trimSpaces(rest.first(end));
    return rest;
}

// A line that shows the ">" of a block quote that opens no callout on it.
bool isPlainQuoteLine(QStringView line, const LineRole& role)
{
    return role.quoteDepth > 0 && role.quoteTo > 0 && role.quoteTo <= line.size() && role.markerTo <= role.quoteTo
           && !calloutTitle(line.sliced(role.quoteTo));
}

// How CommonMark reads line `line` of `text`, its frontmatter left out.
LineRole roleOfLine(QStringView text, qsizetype line)
{
    BlockRoles roles;
    roles.reset(text, MarkdownSpans::frontmatterRange(text));
    return roles.role(text, line);
}

} // namespace

QString lineContent(QStringView line, const LineRole& role)
{
    using Leaf = LineRole::Leaf;
    if (role.leaf == Leaf::blank || role.leaf == Leaf::thematicBreak || role.leaf == Leaf::setextUnderline)
        return QString();
    const qsizetype start = std::min<qsizetype>(line.size(), std::max(role.quoteTo, role.markerTo));
    QStringView rest = unicode::trimSpaces(line.sliced(start));
    if (role.quoteTo > 0 && role.markerTo <= role.quoteTo) {
        if (const auto title = calloutTitle(rest))
            rest = *title;
    }
    if (role.leaf == Leaf::heading)
        rest = headingText(rest);
    return rest.toString();
}

QString turnInto(QStringView line, const LineRole& role, const MarkdownBlock::Kind& kind, qint64 number)
{
    using Leaf = LineRole::Leaf;
    if (role.isCode() || role.isTable() || role.leaf == Leaf::html || role.leaf == Leaf::frontmatter
        || role.leaf == Leaf::other)
        return line.toString();
    const QString content = lineContent(line, role);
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

std::optional<QString> quoteContinuation(QStringView line, const LineRole& role)
{
    using Leaf = LineRole::Leaf;
    if (role.quoteDepth == 0 || role.quoteTo <= 0 || role.quoteTo > line.size() || role.leaf == Leaf::blank
        || role.isCode() || role.leaf == Leaf::html || role.leaf == Leaf::frontmatter)
        return std::nullopt;
    const QStringView after = line.sliced(role.quoteTo);
    if (unicode::trimSpaces(after).isEmpty())
        return std::nullopt;
    if (const auto title = calloutTitle(after); title && title->isEmpty())
        return std::nullopt;
    QString prefix = line.first(role.quoteTo).toString();
    if (!prefix.endsWith(u' ') && !prefix.endsWith(u'\t'))
        prefix += u' ';
    return prefix;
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

namespace {

using Item = ListReading::Item;
using List = ListReading::List;

// The marker a new item like `like` takes in `list`, with the number `number`: digits as `like` writes them,
// the delimiter or bullet, `like`'s spacing and, for a to-do, an empty check box.
QString markerLike(const Item& like, const List& list, qint64 number)
{
    QString marker;
    if (list.ordered)
        marker += numberLike(number, like.digits);
    marker += list.delimiter;
    marker += like.spacing.isEmpty() ? QStringLiteral(" ") : like.spacing;
    if (like.task)
        marker += QStringLiteral("[ ] ");
    return marker;
}

// Where the text of an item's line begins: after its marker, its spacing and a check box.
qsizetype textStart(QStringView lineText, const Item& item)
{
    qsizetype at = spaceEnd(lineText, item.markerStart + item.markerLength);
    if (item.task)
        at = spaceEnd(lineText, std::min(at + 3, lineText.size()));
    return at;
}

// The item after `item` in its list, or -1.
int nextSibling(const ListReading& reading, int item)
{
    const std::vector<int>& items = reading.lists[size_t(reading.items[size_t(item)].list)].items;
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() || found + 1 == items.end() ? -1 : *(found + 1);
}

ListKeyEdits shiftTab(QStringView text, const ListReading& reading, int at, TextRange selection, const LineAt& line);
std::optional<ListKeyEdits> endList(QStringView text, const ListReading& reading, int at, const LineAt& line,
                                    bool ownLine);

// Return on an empty item: a nested one moves out a level; one of a top-level list ends the list, leaving an
// empty line, with the caret on a line of its own after it, so that what is typed next is a paragraph that
// neither runs on into the item before nor takes in the one after.
ListKeyEdits endItem(QStringView text, const ListReading& reading, int at, TextRange selection, const LineAt& line)
{
    const Item& item = reading.items[size_t(at)];
    if (reading.lists[size_t(item.list)].parentItem >= 0)
        return shiftTab(text, reading, at, selection, line);
    for (const bool ownLine : {true, false}) {
        if (auto out = endList(text, reading, at, line, ownLine))
            return *out;
    }
    return nothing(selection);
}

// Return on an empty item of a top-level list: the line is left empty; with `ownLine`, the caret goes to a
// line of its own after it, set apart from a line with text after it by one more empty line.
std::optional<ListKeyEdits> endList(QStringView text, const ListReading& reading, int at, const LineAt& line,
                                    bool ownLine)
{
    const bool last = line.end >= text.size();
    const qsizetype nextEnd = last ? text.size() : (text.indexOf(u'\n', line.end + 1) < 0 ? text.size() : text.indexOf(u'\n', line.end + 1));
    const bool nextBlank = last || unicode::trimSpaces(text.sliced(line.end + 1, nextEnd - line.end - 1)).isEmpty();
    const QString typed = !ownLine ? QString() : nextBlank ? QStringLiteral("\n") : QStringLiteral("\n\n");
    std::vector<TextEdit> edits{TextEdit{line.start, line.end - line.start, typed}};
    const qsizetype caret = line.start + (ownLine ? 1 : 0);
    ListKeyEdits out{std::move(edits), caret};
    // The items after it in its list are numbered on from the ones before; a list that opens on the next
    // item's line, inside it, is no list the key touched.
    if (const int next = nextSibling(reading, at); next >= 0)
        out = withRenumbering(text, std::move(out.edits), caret, reading.items[size_t(next)].line + typed.size(),
                              ListEdit::itemAdded, std::nullopt, false, reading.items[size_t(next)].markerStart);
    return checked(text, reading, std::move(out), {line.index}, std::nullopt);
}

// Return on an item with text. The item is split at the caret: the text after it (its first line's leading
// space dropped, the lines of the item's paragraph below moved to the new item's text column) becomes a new
// item right after the caret's line. Where the item holds more below its text, those blocks stay its own: at
// the end of the text the new item follows the whole item; inside it, the text after the caret becomes the
// first item of the list that follows there, or of a new nested list.
std::optional<ListKeyEdits> newItem(QStringView text, const ListReading& reading, int at, TextRange selection,
                                    const LineAt& line)
{
    const Item& item = reading.items[size_t(at)];
    const List& list = reading.lists[size_t(item.list)];
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const qsizetype inLine = selection.location - line.start;
    const Lines lines = lines::splitOnLineFeed(text);
    std::vector<qsizetype> starts(size_t(lines.size()), 0);
    for (qsizetype i = 1; i < lines.size(); ++i)
        starts[size_t(i)] = starts[size_t(i - 1)] + lines[i - 1].size() + 1;

    const bool onlyItemOnLine = item.prefix == lineText.first(item.markerStart);
    if (inLine <= textStart(lineText, item) && onlyItemOnLine) {
        // Before the text: a new, empty item above, the caret staying with the text.
        if (list.ordered && item.number >= largestListNumber)
            return std::nullopt;
        const QString inserted = item.prefix + markerLike(item, list, item.number) + u'\n';
        ListKeyEdits out = withRenumbering(text, {TextEdit{line.start, 0, inserted}}, selection.location + inserted.size(),
                                           line.index, ListEdit::itemAdded);
        return checked(text, reading, std::move(out), {}, Intent{line.index, line.index + 1, -1});
    }

    qsizetype tailStart = selection.location;
    while (tailStart < line.end && (text[tailStart] == u' ' || text[tailStart] == u'\t'))
        ++tailStart;
    const bool tailOnLine = tailStart < line.end;
    // A heading, a break or a quote on the item's line is not split.
    if (tailOnLine && !item.paragraph)
        return std::nullopt;
    const bool lastTextLine = line.index >= item.textLastLine;
    const bool atEnd = !tailOnLine && lastTextLine;

    QString prefix = item.prefix;
    QString marker;
    Intent intent;
    qsizetype insertAt = selection.location;
    qsizetype removed = tailStart - selection.location;
    qsizetype newLine = line.index + 1;
    if (item.after != Item::After::nothing && atEnd) {
        if (list.ordered && item.number >= largestListNumber)
            return std::nullopt;
        marker = markerLike(item, list, item.number + 1);
        insertAt = starts[size_t(item.lastLine)] + lines[item.lastLine].size();
        removed = 0;
        newLine = item.lastLine + 1;
        intent.sibling = item.line;
        intent.siblingRank = rankOf(reading, at);
    } else if (item.after == Item::After::list && item.nextList >= 0) {
        const List& inner = reading.lists[size_t(item.nextList)];
        const Item& first = reading.items[size_t(inner.items.front())];
        prefix = first.prefix;
        marker = markerLike(first, inner, first.number);
        intent.sibling = first.line + 1;
        intent.siblingRank = rankOf(reading, inner.items.front());
    } else if (item.after == Item::After::other) {
        prefix = item.prefix + QString(item.padding, u' ');
        marker = (list.ordered ? QStringLiteral("1") : QString()) + list.delimiter + u' ';
        intent.parent = item.line;
        intent.parentRank = rankOf(reading, at);
    } else {
        if (list.ordered && item.number >= largestListNumber)
            return std::nullopt;
        marker = markerLike(item, list, item.number + 1);
        intent.sibling = item.line;
        intent.siblingRank = rankOf(reading, at);
    }
    intent.line = newLine;
    if (tailOnLine && insertAt == selection.location)
        intent.leaf = CommonMarkTree::Kind::paragraph;
    const QString typed = u'\n' + prefix + marker;
    std::vector<TextEdit> edits;
    std::vector<qsizetype> moved;
    if (insertAt == selection.location) {
        // The rest of the paragraph goes with the new item, at its text column.
        const qsizetype markerEnd = prefix.size() + marker.size() - (marker.endsWith(u' ') ? 1 : 0);
        const QString newText = prefix + marker;
        const bool blankStart = !tailOnLine && !(item.task && item.after != Item::After::list);
        const qsizetype column = blankStart ? columnAt(newText, markerEnd) + 1 : columnAt(newText, newText.size());
        for (qsizetype j = item.textLastLine; j > line.index; --j) {
            const QStringView l = lines[j];
            const auto& spans = reading.openItems[size_t(j)];
            const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.item == at; });
            moved.push_back(j);
            if (span != spans.end()) {
                const qsizetype end = spaceEnd(l, span->offset);
                edits.push_back(TextEdit{starts[size_t(j)] + span->offset, end - span->offset,
                                         QString(std::max<qsizetype>(column - columnAt(l, span->offset), 0), u' ')});
            } else if (blankStart) {
                // A lazy line runs on with the new item's text, unless the new item has none on its line.
                qsizetype end = 0;
                while (end < l.size() && (l[end] == u' ' || l[end] == u'\t' || l[end] == u'>'))
                    ++end;
                const QString lead = item.prefix + QString(std::max<qsizetype>(column - columnAt(item.prefix, item.prefix.size()), 0), u' ');
                edits.push_back(TextEdit{starts[size_t(j)], end, lead});
            }
        }
    }
    edits.push_back(TextEdit{insertAt, removed, typed});
    const qsizetype caret = insertAt + typed.size();
    ListKeyEdits out = withRenumbering(text, std::move(edits), caret, newLine, ListEdit::itemAdded);
    return checked(text, reading, std::move(out), moved, intent);
}

// Tab on an item: it goes under the item before it, at that item's text column, with every line it holds.
// Where it cannot follow the item before's last block there as an item (an empty item after a paragraph, any
// item after an HTML block), an empty line goes before it. Nothing when CommonMark would read it otherwise.
std::optional<ListKeyEdits> tabItem(QStringView text, const ListReading& reading, int at, TextRange selection,
                                    const LineAt& line, bool blankBefore, bool keepColumns)
{
    const Item* item = &reading.items[size_t(at)];
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const qsizetype inLine = selection.location - line.start;
    const int previous = previousSibling(reading, at);
    if (previous < 0)
        return std::nullopt;
    const Item& parent = reading.items[size_t(previous)];
    const List& list = reading.lists[size_t(item->list)];
    qsizetype markerLength = parent.markerLength;
    if (list.ordered) {
        const auto index = std::find(list.items.begin(), list.items.end(), previous) - list.items.begin();
        const qint64 first = reading.items[size_t(list.items.front())].number;
        markerLength = numberLike(first + index, parent.digits).size() + 1;
    }
    TextEdit edit = reindented(lineText, line.start, item->containerStart, item->containerColumn, item->markerStart,
                               parent.markerOffset + markerLength + parent.padding - parent.markerLength);
    qsizetype by = columnAt(lineText, item->containerStart) + edit.text.size() - columnAt(lineText, item->markerStart);
    if (list.ordered && item->number != 1) {
        // Written as 1: only a list starting at 1 may follow the paragraph of the item above. Where the line
        // joins a nested list there, the renumbering gives it its place.
        edit.length += item->markerLength - 1;
        edit.text += u'1';
        by -= item->markerLength - 2;
    }
    Numbers numbers;
    numberList(reading, item->list, std::nullopt, numbers, at);
    std::vector<TextEdit> edits = digitEdits(text, reading, numbers, keepColumns);
    keepTabWidths(lineText, line.start, item->markerStart, by, edits);
    edits.push_back(edit);
    shiftLines(text, reading, at, -1, line.index + 1, item->lastLine, by, edits);
    bottomToTop(edits);
    qsizetype caret = selection.location;
    for (const TextEdit& e : edits) {
        const bool lineEdit = e.offset == edit.offset && e.text == edit.text && e.length == edit.length;
        caret = lineEdit && inLine < item->markerStart ? e.offset + e.text.size() : caretAfter(caret, e);
    }
    qsizetype movedLine = line.index;
    if (blankBefore) {
        const QString blank = unicode::trimmedSpaces(item->prefix).isEmpty() ? QString() : QString(item->prefix).remove(QRegularExpression(u"\\s+$"_qs));
        edits.push_back(TextEdit{line.start, 0, blank + u'\n'});
        caret += blank.size() + 1;
        ++movedLine;
    }
    ListKeyEdits out =
        withRenumbering(text, std::move(edits), caret, movedLine, ListEdit::indented, std::nullopt, keepColumns);
    return checked(text, reading, std::move(out), {line.index}, Intent{movedLine, -1, parent.line + (blankBefore && parent.line >= line.index ? 1 : 0), {}, -1, rankOf(reading, previous)});
}

// Shift-Tab on a nested item: out to its parent item's list, after the parent, with every line it holds and
// that list's marker; the items after it in its old list go under it. Its marker goes to the parent's column, or as little further
// right as keeps the block after it where it was. Nothing when no column does.
ListKeyEdits shiftTab(QStringView text, const ListReading& reading, int at, TextRange selection, const LineAt& line)
{
    const Item& item = reading.items[size_t(at)];
    const List& list = reading.lists[size_t(item.list)];
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const qsizetype inLine = selection.location - line.start;
    if (list.parentItem < 0)
        return nothing(selection);
    const auto& spans = reading.openItems[size_t(line.index)];
    const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.item == list.parentItem; });
    if (span == spans.end())
        return nothing(selection); // the parent begins on the same line: there is no line to move out
    const Item& parent = reading.items[size_t(list.parentItem)];
    const auto self = std::find(list.items.begin(), list.items.end(), at);
    std::vector<int> followers(self + 1, list.items.end());
    std::vector<qsizetype> moved{line.index};
    for (const int f : followers)
        moved.push_back(reading.items[size_t(f)].line);
    const List& outer = reading.lists[size_t(parent.list)];
    QString newMarker;
    if (outer.ordered != list.ordered || outer.delimiter != list.delimiter) {
        if (outer.ordered && parent.number >= largestListNumber)
            return nothing(selection);
        newMarker = outer.ordered ? numberLike(parent.number + 1, parent.digits) + outer.delimiter : QString(outer.delimiter);
    }
    std::vector<TextEdit> tried;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const bool keepColumns = attempt % 2 == 1;
        const qsizetype columns = parent.markerOffset + attempt / 2;
        if (columns > std::max<qsizetype>(parent.markerOffset, 3) || columns >= parent.markerOffset + parent.padding)
            break;
        TextEdit edit = reindented(lineText, line.start, span->offset, span->column, item.markerStart, columns);
        std::vector<TextEdit> edits{edit};
        // In a list of another kind it takes that list's marker, so that it joins the list rather than part it.
        qsizetype widen = 0;
        if (!newMarker.isEmpty()) {
            edits.push_back(TextEdit{line.start + item.markerStart, item.markerLength, newMarker});
            widen = newMarker.size() - item.markerLength;
        }
        const qsizetype by =
            columnAt(lineText, span->offset) + edit.text.size() - columnAt(lineText, item.markerStart) + widen;
        keepTabWidths(lineText, line.start, item.markerStart, by, edits);
        shiftLines(text, reading, at, list.parentItem, line.index + 1, item.lastLine, by, edits);
        if (!followers.empty()) {
            // The items that followed go under it, at its text column; the first is written as 1, as only a
            // list starting at 1 may follow the line's paragraph.
            const Item& next = reading.items[size_t(followers.front())];
            const qsizetype nextLineStart = [&] {
                qsizetype start = 0;
                for (qsizetype i = 0; i < next.line; ++i)
                    start = text.indexOf(u'\n', start) + 1;
                return start;
            }();
            const QStringView nextText = text.sliced(nextLineStart, (text.indexOf(u'\n', nextLineStart) < 0 ? text.size() : text.indexOf(u'\n', nextLineStart)) - nextLineStart);
            const qsizetype target = columnAt(lineText, item.markerStart) + by + item.padding;
            const qsizetype followBy = target - columnAt(nextText, next.markerStart);
            // The first, written as 1, takes its lines along by as many columns as its number gets shorter.
            const qsizetype shorter = list.ordered && next.number != 1 ? next.markerLength - 2 : 0;
            for (const int f : followers) {
                const Item& follower = reading.items[size_t(f)];
                const qsizetype lineBy = f == followers.front() ? followBy - shorter : followBy;
                // The text after the marker written as 1 moves as the lines under it do.
                if (lineBy != followBy)
                    keepTabWidths(nextText, nextLineStart, next.markerStart, lineBy, edits);
                shiftLines(text, reading, f, list.parentItem, follower.line, follower.line, followBy, edits);
                shiftLines(text, reading, f, list.parentItem, follower.line + 1, follower.lastLine, lineBy, edits);
            }
            if (list.ordered && next.number != 1)
                edits.push_back(TextEdit{nextLineStart + next.markerStart, next.markerLength - 1, QStringLiteral("1")});
        }
        bottomToTop(edits);
        qsizetype caret = selection.location;
        for (const TextEdit& e : edits) {
            const bool lineEdit = e.offset == edit.offset && e.length == edit.length && e.text == edit.text;
            caret = lineEdit && inLine < item.markerStart ? e.offset + e.text.size() : caretAfter(caret, e);
        }
        ListKeyEdits out =
            withRenumbering(text, std::move(edits), caret, line.index, ListEdit::outdented, std::nullopt, keepColumns);
        // Kept columns change nothing where no number gets shorter: that attempt was made already.
        if (keepColumns && out.edits == tried)
            continue;
        tried = out.edits;
        if (auto ok = checked(text, reading, std::move(out), moved,
                              Intent{line.index, parent.line, -1, std::vector<qsizetype>(moved.begin() + 1, moved.end()),
                                     rankOf(reading, list.parentItem)}))
            return *ok;
    }
    return nothing(selection);
}

// Return in code: the new line takes the prefix that keeps it in the code block and in the block quotes and
// items that hold it, so that what is typed next goes on with the code rather than ending the item or the
// quote (and letting the closing fence open a block of its own). The prefix is the quote markers as the line
// writes them (a space after the last ">"), then the spaces and tabs of the line up to the text column of the
// innermost item, and for indented code the four columns that make a line code. Return after a closing
// fence stays in the containers too. Absent where no prefix is needed (fenced code that nothing holds);
// nothing where the reading of the text with the new line would not keep it there, or would change the code
// block (the text after the caret closing it).
std::optional<ListKeyEdits> codeContinuation(QStringView text, const ListReading& reading, TextRange selection,
                                             const LineAt& line)
{
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const LineRole role = roleOfLine(text, line.index);
    if (!role.isCode())
        return std::nullopt;
    // Whether the code is indented code: read from the block that holds the line.
    const blockreading::Body body = blockreading::bodyOf(text);
    const qsizetype bodyLine = line.index - body.firstLine;
    bool fenced = true;
    qsizetype blockFirst = -1;
    body.tree.walk([&](cmark_node* node) {
        const CommonMarkTree::Kind k = CommonMarkTree::kind(node);
        if (!CommonMarkTree::isBlock(k) || body.tree.firstLine(node) > bodyLine || body.tree.lastLine(node) < bodyLine)
            return false;
        if (k == CommonMarkTree::Kind::codeBlock) {
            fenced = CommonMarkTree::isFenced(node);
            blockFirst = body.firstLine + body.tree.firstLine(node);
            return false;
        }
        return true;
    });
    if (blockFirst < 0)
        return std::nullopt;
    // The quote markers as written; a space after the last ">" moves what follows one column.
    QString prefix;
    qsizetype from = 0;
    qsizetype shift = 0;
    if (role.quoteTo > 0 && role.quoteTo <= lineText.size()) {
        prefix = lineText.first(role.quoteTo).toString();
        from = role.quoteTo;
        if (!prefix.endsWith(u' ') && !prefix.endsWith(u'\t')) {
            prefix += u' ';
            shift = 1;
        }
    }
    // The text column of the innermost item holding the line, where it lies past the quote markers.
    qsizetype target = columnAt(prefix, prefix.size());
    const int opened = reading.itemOnLine[size_t(line.index)];
    qsizetype itemColumn = -1;
    if (opened >= 0 && reading.items[size_t(opened)].line == line.index) {
        const Item& item = reading.items[size_t(opened)];
        itemColumn = item.containerColumn + item.markerOffset + item.padding;
    } else if (!reading.openItems[size_t(line.index)].empty()) {
        const ListReading::ItemSpan& span = reading.openItems[size_t(line.index)].back();
        const Item& item = reading.items[size_t(span.item)];
        itemColumn = span.column + item.markerOffset + item.padding;
    }
    if (itemColumn >= 0 && itemColumn + shift > target)
        target = itemColumn + shift;
    if (!fenced)
        target += 4;
    if (target == 0)
        return std::nullopt;
    for (qsizetype at = from; at < lineText.size() && (lineText[at] == u' ' || lineText[at] == u'\t'); ++at) {
        if (columnAt(prefix + lineText[at], prefix.size() + 1) > target)
            break;
        prefix += lineText[at];
    }
    prefix += QString(std::max<qsizetype>(target - columnAt(prefix, prefix.size()), 0), u' ');

    const QString typed = u'\n' + prefix;
    ListKeyEdits out = plainText(selection, typed);
    // The new line, with a character on it, must stand in the code block (after a closing fence: in its
    // containers), and every other line where it was.
    const bool tailOnLine = !unicode::trimSpaces(text.sliced(selection.end(), line.end - selection.end())).isEmpty();
    const TextEdit probe{selection.location, selection.length, tailOnLine ? typed : typed + u'x'};
    if (!keepsEveryLine(text, {probe}, line.index))
        return nothing(selection);
    const QString after = applied(text, {probe});
    if (t_window)
        watchReading(after, readLists(after));
    const std::vector<LineBlock> was = lineBlocks(text);
    const std::vector<LineBlock> is = lineBlocks(after);
    const std::vector<qsizetype> map = mappedLines(text, {probe}, after);
    const qsizetype newLine = map[size_t(line.index)] + 1;
    if (newLine >= qsizetype(is.size()) || !is[size_t(newLine)].present || !was[size_t(line.index)].present)
        return nothing(selection);
    std::vector<qsizetype> holders = was[size_t(line.index)].holders;
    for (qsizetype& holder : holders)
        holder = holder >= 0 ? map[size_t(holder)] : holder;
    if (is[size_t(newLine)].holders != holders)
        return nothing(selection);
    const bool closingFence = fenced && role.leaf == LineRole::Leaf::fence && line.index > blockFirst;
    if (!closingFence
        && (is[size_t(newLine)].leaf != CommonMarkTree::Kind::codeBlock || is[size_t(newLine)].from != map[size_t(blockFirst)]))
        return nothing(selection);
    // The code block keeps every line it had: the text after the caret does not close it.
    for (size_t l = 0; l < was.size(); ++l) {
        if (was[l].present && was[l].from == blockFirst
            && (!is[size_t(map[l])].present || is[size_t(map[l])].from != map[size_t(blockFirst)]))
            return nothing(selection);
    }
    return out;
}


// The key as it acts on `text` read whole.
ListKeyEdits keyReadingWholeText(QStringView text, TextRange selection, ListKey key)
{
    selection.location = std::clamp<qsizetype>(selection.location, 0, text.size());
    selection.length = std::clamp<qsizetype>(selection.length, 0, text.size() - selection.location);
    if (key == ListKey::newline && selection.length > 0) {
        // The selection goes first; Return then acts where it began.
        const TextEdit removal{selection.location, selection.length, QString()};
        const QString rest = applied(text, {removal});
        ListKeyEdits out = listKey(rest, TextRange{selection.location, 0}, key);
        out.edits.insert(out.edits.begin(), removal);
        return out;
    }
    const LineAt line = lineAt(text, selection.location);
    const QStringView lineText = text.sliced(line.start, line.end - line.start);
    const ListReading reading = readLists(text);
    const bool markdown = reading.roles[size_t(line.index)] == ListReading::Role::markdown;
    const int at = markdown ? reading.itemOnLine[size_t(line.index)] : -1;
    const ListReading::Item* item = at >= 0 ? &reading.items[size_t(at)] : nullptr;

    switch (key) {
    case ListKey::newline: {
        if (item && item->lastLine == line.index
            && (item->blank || (item->task && lineContent(lineText, roleOfLine(text, line.index)).isEmpty())))
            return endItem(text, reading, at, selection, line);
        if (item) {
            // The largest number has no next one: the line is broken as it is.
            if (reading.lists[size_t(item->list)].ordered && item->number >= largestListNumber)
                return plainText(selection, QStringLiteral("\n"));
            // Where CommonMark would not read the new item where it is meant to be, nothing is done rather
            // than something that moves the blocks around it.
            return newItem(text, reading, at, selection, line).value_or(nothing(selection));
        }
        if (markdown) {
            if (const auto next = quoteContinuation(lineText, roleOfLine(text, line.index))) {
                // The quote goes on with a line of its own. Where that empty line would end a paragraph whose
                // lazy lines below would then leave the quote or turn into code, Return does nothing: the new
                // line has no place that keeps them, and going past them would carry the caret over the
                // user's lines.
                const QString typed = QStringLiteral("\n") + *next;
                ListKeyEdits quoted = plainText(selection, typed);
                if (keepsEveryLine(text, quoted.edits, line.index)
                    && tailKeepsItsBlock(text, quoted.edits, line, selection.location))
                    return quoted;
                return nothing(selection);
            }
        } else if (reading.roles[size_t(line.index)] == ListReading::Role::code) {
            if (auto continued = codeContinuation(text, reading, selection, line))
                return *continued;
        }
        return plainText(selection, QStringLiteral("\n"));
    }
    case ListKey::tab: {
        if (item) {
            // As written; with the columns of items whose numbers get shorter kept; after an empty line.
            for (const bool blankBefore : {false, true}) {
                for (const bool keepColumns : {false, true}) {
                    if (auto out = tabItem(text, reading, at, selection, line, blankBefore, keepColumns))
                        return *out;
                }
            }
            return nothing(selection);
        }
        if (markdown && isPlainQuoteLine(lineText, roleOfLine(text, line.index))) {
            const QString indentedLine = indent(lineText);
            ListKeyEdits result;
            result.edits.push_back(TextEdit{line.start, lineText.size(), indentedLine});
            result.caret = selection.location + indentedLine.size() - lineText.size();
            return checked(text, reading, std::move(result), {}, std::nullopt).value_or(nothing(selection));
        }
        // A tab character, unless it would turn text into code or code into text (a fence's marks parted),
        // move a line out of what holds it or change another line's block (a heading's underline pushed
        // past three columns).
        ListKeyEdits typed = plainText(selection, QStringLiteral("\t"));
        if (!keepsEveryLine(text, typed.edits, line.index))
            return nothing(selection);
        return checked(text, reading, std::move(typed), {}, std::nullopt).value_or(nothing(selection));
    }
    case ListKey::backtab: {
        if (item)
            return shiftTab(text, reading, at, selection, line);
        if (!markdown || indentLevel(lineText) < 1)
            return nothing(selection);
        const qsizetype inLine = selection.location - line.start;
        const QString outdented = outdent(lineText);
        ListKeyEdits result;
        result.edits.push_back(TextEdit{line.start, lineText.size(), outdented});
        result.caret = line.start + std::max<qsizetype>(inLine - (lineText.size() - outdented.size()), 0);
        return checked(text, reading, std::move(result), {}, std::nullopt).value_or(nothing(selection));
    }
    }
    return nothing(selection);
}

// The lines of `text` where a top-level block begins after a blank line (or on the first line of the
// Markdown), or an item of a bulleted top-level list, that no block before it reaches, in order: the block
// parser holds nothing open there but that list, so the blocks from one of them on read the same whatever
// comes before (a list's items whichever item it began with), and the lines before it whatever comes after.
// (Not so an ordered list's: it is numbered from its first item.)
std::vector<qsizetype> freshStarts(QStringView text)
{
    qsizetype start = 0;
    if (const auto frontmatter = MarkdownSpans::frontmatterRange(text))
        start = frontmatter->end();
    const qsizetype firstLine = text.first(start).count(u'\n');
    const CommonMarkTree tree(text.sliced(start));
    std::vector<qsizetype> out;
    qsizetype reach = -1;
    for (cmark_node* block = CommonMarkTree::firstChild(tree.root()); block; block = CommonMarkTree::next(block)) {
        const qsizetype first = tree.firstLine(block);
        if (CommonMarkTree::kind(block) != CommonMarkTree::Kind::table && first > reach
            && (first == 0 || tree.isBlankLine(first - 1)))
            out.push_back(firstLine + first);
        if (CommonMarkTree::kind(block) == CommonMarkTree::Kind::list && !CommonMarkTree::isOrderedList(block)) {
            cmark_node* item = CommonMarkTree::firstChild(block);
            for (qsizetype itemReach = reach; item; item = CommonMarkTree::next(item)) {
                const qsizetype line = tree.firstLine(item);
                if (item != CommonMarkTree::firstChild(block) && line > itemReach)
                    out.push_back(firstLine + line);
                itemReach = std::max(itemReach, tree.lastLine(item));
            }
        }
        reach = std::max(reach, tree.lastLine(block));
    }
    return out;
}

// The key pressed on the lines around the selection alone, as a note of their own: from the fresh start
// (see freshStarts) before the one that begins the selection's top-level blocks, through the first fresh
// start after them. The key's edits stay inside its own blocks, so the window's first line is as it was; and
// where every text the key reads ends on that last start, as it was, and still fresh, the key reads the
// window as it reads the whole note. Absent where the window is the whole note or where a reading left it
// (an edit that opened a fence running on past it): the whole note is read then.
std::optional<ListKeyEdits> keyNearCaret(QStringView text, TextRange selection, ListKey key)
{
    const std::vector<qsizetype> starts = freshStarts(text);
    const qsizetype firstLine = text.first(selection.location).count(u'\n');
    const qsizetype lastLine = firstLine + text.sliced(selection.location, selection.length).count(u'\n');
    const auto upper = std::upper_bound(starts.begin(), starts.end(), firstLine);
    const qsizetype from = upper - starts.begin() >= 2 ? *(upper - 2) : 0;
    const auto after = std::upper_bound(starts.begin(), starts.end(), lastLine);
    const qsizetype through = after == starts.end() ? -1 : *after;
    if (from == 0 && through < 0)
        return std::nullopt;
    qsizetype begin = 0;
    for (qsizetype line = 0; line < from; ++line)
        begin = text.indexOf(u'\n', begin) + 1;
    qsizetype end = text.size();
    if (through >= 0) {
        end = begin;
        for (qsizetype line = from; line <= through; ++line) {
            const qsizetype feed = text.indexOf(u'\n', end);
            end = feed < 0 ? text.size() : feed + (line < through ? 1 : 0);
        }
    }
    const QStringView window = text.sliced(begin, end - begin);
    Window watch;
    if (from > 0) {
        watch.firstLine = window.first(window.indexOf(u'\n'));
        // Read alone, a first line "---" could begin a frontmatter.
        if (unicode::trimWhitespaceAndNewlines(*watch.firstLine) == u"---")
            return std::nullopt;
    }
    if (through >= 0)
        watch.lastLine = window.sliced(window.lastIndexOf(u'\n') + 1);
    Window* const outer = std::exchange(t_window, &watch);
    ListKeyEdits out = keyReadingWholeText(window, TextRange{selection.location - begin, selection.length}, key);
    t_window = outer;
    if (watch.spoiled)
        return std::nullopt;
    for (TextEdit& edit : out.edits)
        edit.offset += begin;
    out.caret += begin;
    return out;
}

} // namespace

ListKeyEdits listKey(QStringView text, TextRange selection, ListKey key)
{
    selection.location = std::clamp<qsizetype>(selection.location, 0, text.size());
    selection.length = std::clamp<qsizetype>(selection.length, 0, text.size() - selection.location);
    // Return over a selection removes it first and reads the text left (see keyReadingWholeText).
    if (key != ListKey::newline || selection.length == 0) {
        if (auto near = keyNearCaret(text, selection, key))
            return *near;
    }
    return keyReadingWholeText(text, selection, key);
}

ListKeyEdits listKeyReadingWholeNote(QStringView text, TextRange selection, ListKey key)
{
    return keyReadingWholeText(text, selection, key);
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
