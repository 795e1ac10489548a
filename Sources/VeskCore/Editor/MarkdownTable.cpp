/*
 * Finds pipe tables in a note and records each row, cell, pipe and escape as offsets into the
 * whole text. The main path clamps the requested range, widens it over neighbouring table lines,
 * looks in that stretch for a header followed by its delimiter row, and then collects body rows
 * until one does not fit. A line becomes a row when its CommonMark role and the split of its text
 * agree. The caller's BlockRoles is shared by these steps and has to follow the same text
 * throughout. Since results hold offsets and no text, shift can move a found table without reading
 * it again.
 */
#include "Editor/MarkdownTable.h"

#include "Editor/BlockRoles.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>

namespace vesk::MarkdownTable {

namespace {

// The location is settled first and the length is then cut to what remains after it, so the end
// cannot pass the text: location 8, length 5 in a text of 10 gives location 8, length 2.
TextRange clamped(TextRange range, qsizetype length)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    return TextRange{location, std::clamp<qsizetype>(range.length, 0, length - location)};
}

// The whole lines holding `range` (a clamped range): from the start of the line of its first unit through
// the break of the line of its last unit; for an empty range, the line at its location.
TextRange linesOf(QStringView text, TextRange range)
{
    const lines::TextLine first = lines::lineAt(text, range.location);
    // The end of a range is exclusive, so its last unit is looked up at end minus one. A range
    // that stops right after a line break therefore does not pull in the following line.
    const qsizetype end = range.length > 0 ? lines::lineAt(text, range.end() - 1).end() : first.end();
    return TextRange::fromBounds(first.start, end);
}

// Parity decides, not the mere presence of a backslash: an odd run escapes the pipe, while in an
// even run the backslashes escape each other and the pipe still separates. The count restarts at
// any other character.
bool hasUnescapedPipe(QStringView line)
{
    qsizetype backslashes = 0;
    for (const QChar c : line) {
        if (c == u'|' && backslashes % 2 == 0)
            return true;
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    return false;
}

QStringView contentOf(QStringView text, const lines::TextLine& line)
{
    return text.sliced(line.start, line.contentLength);
}

// How CommonMark reads the line starting at `start`: its role when one of its lines (split at "\n") starts
// there, else the blank role (a line that begins after another break is no row).
LineRole roleOfLine(QStringView text, BlockRoles& roles, qsizetype start)
{
    const qsizetype line = roles.lineAt(start);
    if (roles.lineStart(line) != start)
        return LineRole{};
    return roles.role(text, line);
}

// A line of the table kind `leaf` as a row of whole lines: no block quote holds it and no list item begins
// on it.
bool isRowOf(const LineRole& role, LineRole::Leaf leaf)
{
    return role.leaf == leaf && role.quoteDepth == 0 && role.markerTo == 0;
}

// A line that continues a run of table lines around an edit.
bool belongsToRun(QStringView text, BlockRoles& roles, const lines::TextLine& line)
{
    // The pipe test comes first because it needs no block reading, so roles are read just for
    // lines that could matter. Quote depth and list markers are not checked here as isRowOf does,
    // so a run may be wider than the tables finally found in it.
    return hasUnescapedPipe(contentOf(text, line)) && roleOfLine(text, roles, line.start).isTable();
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

// Pipes are compared by their distance from their own line start, counted in UTF-16 units and not
// in drawn width. A row with more or fewer pipes than the header settles the answer at once.
bool Table::isColumnPadded() const
{
    const Row& head = header();
    for (const Row& row : rows) {
        if (row.pipes.size() != head.pipes.size())
            return false;
        for (size_t i = 0; i < row.pipes.size(); ++i) {
            if (row.pipes[i].location - row.line.location != head.pipes[i].location - head.line.location)
                return false;
        }
    }
    return true;
}

qsizetype Table::caretOffset(qsizetype displayRow, qsizetype column) const
{
    const qsizetype last = qsizetype(rows.size()) - 1;
    // Index 1 of rows is the delimiter row, which the grid does not show, so body rows sit one
    // further on. With four rows, display row 1 maps to index 2, display row 2 to index 3, and
    // anything above stays at 3.
    const qsizetype index = displayRow < 1 ? 0 : (displayRow >= last ? last : displayRow + 1);
    const Row& row = rows[size_t(index)];
    if (column < 0 || column >= qsizetype(row.cells.size()))
        return row.line.end();
    const Cell& cell = row.cells[size_t(column)];
    if (cell.content.length > 0)
        return cell.content.end();
    return cell.slot.location + (cell.slot.length > 0 ? 1 : 0);
}

// Works in three steps: trim the line, sort its pipes into separating and escaped ones, then cut
// cells between the separating ones. For "| a | b |" the pipes are at 0, 4 and 8, the slots run 1
// to 4 and 5 to 8, and the contents are the single units at 2 and 6.
std::optional<Split> split(QStringView text, TextRange line)
{
    line = clamped(line, text.size());
    qsizetype a = line.location;
    qsizetype columns = 0;
    while (a < line.end() && isSpaceOrTab(text[a])) {
        // A tab adds a flat 4 here whatever column it starts in, so a single leading tab is enough
        // to refuse the line.
        columns += text[a] == u'\t' ? 4 : 1;
        ++a;
    }
    if (columns >= 4)
        return std::nullopt;
    qsizetype b = line.end();
    while (b > a && isSpaceOrTab(text[b - 1]))
        --b;
    if (a == b)
        return std::nullopt;

    std::vector<qsizetype> pipes;
    std::vector<qsizetype> escapedPipes;
    qsizetype backslashes = 0;
    for (qsizetype i = a; i < b; ++i) {
        const QChar c = text[i];
        if (c == u'|')
            (backslashes % 2 == 0 ? pipes : escapedPipes).push_back(i);
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    if (pipes.empty())
        return std::nullopt;

    // Outer pipes are boundaries of the row, not of cells. A lone "|" is a leading pipe only.
    size_t firstInner = 0;
    size_t innerEnd = pipes.size();
    qsizetype cellStart = a;
    qsizetype cellEnd = b;
    if (pipes.front() == a) {
        firstInner = 1;
        cellStart = a + 1;
    }
    // The extra condition keeps a lone pipe from being counted as both the leading and the
    // trailing boundary. It then yields one empty cell that starts after the pipe.
    if (pipes.back() == b - 1 && !(pipes.size() == 1 && pipes.front() == a)) {
        innerEnd = pipes.size() - 1;
        cellEnd = b - 1;
    }

    Split result;
    result.pipes.reserve(pipes.size());
    for (const qsizetype pipe : pipes)
        result.pipes.push_back(TextRange{pipe, 1});

    auto addCell = [&](qsizetype start, qsizetype end) {
        end = std::max(start, end);
        Cell cell;
        cell.column = qsizetype(result.cells.size());
        cell.slot = TextRange::fromBounds(start, end);
        qsizetype from = start;
        qsizetype to = end;
        while (from < to && isSpaceOrTab(text[from]))
            ++from;
        while (to > from && isSpaceOrTab(text[to - 1]))
            --to;
        cell.content = from < to ? TextRange::fromBounds(from, to) : TextRange{start, 0};
        // Escaped pipes do not end a cell, so they are handed to the cell whose content holds
        // them. The stored range is the backslash one unit before the pipe, which is what a
        // display has to drop.
        for (const qsizetype pipe : escapedPipes) {
            if (pipe >= from && pipe < to)
                cell.escapes.push_back(TextRange{pipe - 1, 1});
        }
        result.cells.push_back(std::move(cell));
    };
    qsizetype slotStart = cellStart;
    for (size_t i = firstInner; i < innerEnd; ++i) {
        addCell(slotStart, pipes[i]);
        slotStart = pipes[i] + 1;
    }
    addCell(slotStart, cellEnd);
    return result;
}

// One cell that does not fit refuses the whole row. For ":-:" both colons are taken off and "-"
// remains, giving center; "--:" gives right.
std::optional<std::vector<TableAlignment>> alignments(QStringView text, const Split& split)
{
    std::vector<TableAlignment> result;
    result.reserve(split.cells.size());
    for (const Cell& cell : split.cells) {
        const QStringView content = text.sliced(cell.content.location, cell.content.length);
        if (content.isEmpty())
            return std::nullopt;
        const bool leading = content.startsWith(u':');
        const bool trailing = content.endsWith(u':');
        QStringView dashes = content;
        if (leading)
            dashes = dashes.sliced(1);
        // A single ":" counts as leading and trailing at once, and its only unit is already gone
        // by now. The size test avoids chopping an empty view; the emptiness test below then
        // refuses the cell.
        if (trailing && content.size() > 1)
            dashes.chop(1);
        if (dashes.isEmpty() || std::any_of(dashes.begin(), dashes.end(), [](QChar c) { return c != u'-'; }))
            return std::nullopt;
        result.push_back(leading && trailing ? TableAlignment::center
                             : leading       ? TableAlignment::left
                             : trailing      ? TableAlignment::right
                                             : TableAlignment::none);
    }
    return result;
}

TextRange contentRange(TextRange line, QStringView text)
{
    line = clamped(line, text.size());
    qsizetype end = line.end();
    // Strips the whole run of trailing breaks, so both units of a CR LF go.
    while (end > line.location && lines::isLineBreak(text[end - 1].unicode()))
        --end;
    return TextRange::fromBounds(line.location, end);
}

TextRange widened(TextRange range, QStringView text, std::optional<TextRange> frontmatter, BlockRoles& roles)
{
    const qsizetype length = text.size();
    const TextRange own = linesOf(text, clamped(range, length));
    const qsizetype floor = frontmatter ? frontmatter->end() : 0;
    qsizetype start = own.location;
    qsizetype end = own.end();
    // Walks up one line at a time through the unit just before the current start. If the range
    // already begins inside the frontmatter, start is below the floor and the loop does not run.
    while (start > floor) {
        const lines::TextLine previous = lines::lineAt(text, start - 1);
        if (!belongsToRun(text, roles, previous))
            break;
        start = previous.start;
    }
    while (end < length) {
        const lines::TextLine next = lines::lineStartingAt(text, end);
        // The floor test also stops a range that lies inside the frontmatter from growing
        // downwards through it.
        if (next.start < floor || !belongsToRun(text, roles, next))
            break;
        end = next.end();
    }
    return TextRange::fromBounds(start, end);
}

std::vector<Table> tables(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                          BlockRoles& roles)
{
    std::vector<Table> found;
    if (text.isEmpty())
        return found;
    const TextRange requestedRange = range ? clamped(*range, text.size()) : TextRange{0, text.size()};
    // A range may touch just one body row, but a table can be recognised only from its header.
    // Widening first brings the header and the remaining rows into the stretch that is scanned.
    const TextRange stretch = widened(requestedRange, text, frontmatter, roles);
    if (!text.sliced(stretch.location, stretch.length).contains(u'|'))
        return found;
    // Whole lines are used for the overlap test below, so an empty range, such as a caret
    // position, still selects the table on its line.
    const TextRange requested = linesOf(text, requestedRange);

    std::vector<lines::TextLine> rowLines;
    for (qsizetype start = stretch.location; start < stretch.end();) {
        rowLines.push_back(lines::lineStartingAt(text, start));
        start = rowLines.back().end();
    }
    const auto rowOf = [&](const lines::TextLine& line, RowKind kind, Split&& cells) {
        return Row{kind, line.contentRange(), line.range(), std::move(cells.cells), std::move(cells.pipes)};
    };
    using Leaf = LineRole::Leaf;

    const size_t count = rowLines.size();
    size_t i = 0;
    while (i < count) {
        const lines::TextLine& line = rowLines[i];
        // The tests run from cheap to costly, with the role read last. A header also needs a
        // following line inside the stretch, since its delimiter row has to be there.
        if ((frontmatter && line.end() <= frontmatter->end()) || i + 1 >= count
            || !hasUnescapedPipe(contentOf(text, line)) || !isRowOf(roleOfLine(text, roles, line.start), Leaf::tableHeader)) {
            ++i;
            continue;
        }
        auto headerCells = split(text, line.contentRange());
        const lines::TextLine& delimiterLine = rowLines[i + 1];
        if (!headerCells || !isRowOf(roleOfLine(text, roles, delimiterLine.start), Leaf::tableDelimiter)) {
            ++i;
            continue;
        }
        auto delimiterCells = split(text, delimiterLine.contentRange());
        // The two rows have to agree on the number of cells, because the alignments taken from the
        // delimiter row serve as the table's columns. Body rows are not held to that number.
        if (!delimiterCells || delimiterCells->cells.size() != headerCells->cells.size()) {
            ++i;
            continue;
        }
        auto columnAlignments = alignments(text, *delimiterCells);
        if (!columnAlignments) {
            ++i;
            continue;
        }

        Table table;
        table.alignments = std::move(*columnAlignments);
        table.rows.push_back(rowOf(line, RowKind::header, std::move(*headerCells)));
        table.rows.push_back(rowOf(delimiterLine, RowKind::delimiter, std::move(*delimiterCells)));
        size_t next = i + 2;
        // The first line that is not a table row, or that split refuses, ends the table without
        // being part of it. With no body rows next stays at i + 2, so next - 1 below is the
        // delimiter row.
        for (; next < count; ++next) {
            if (!isRowOf(roleOfLine(text, roles, rowLines[next].start), Leaf::tableRow))
                break;
            auto cells = split(text, rowLines[next].contentRange());
            if (!cells)
                break;
            table.rows.push_back(rowOf(rowLines[next], RowKind::body, std::move(*cells)));
        }
        table.range = TextRange::fromBounds(line.start, rowLines[next - 1].end());
        const bool withinLimit = std::all_of(table.rows.begin(), table.rows.end(),
                                             [](const Row& row) { return row.fullLine.length <= maximumRowLength; });
        if (withinLimit && table.range.intersects(requested))
            found.push_back(std::move(table));
        // Continues after the last row taken, even when the table was dropped for its length or
        // its place. Failed candidates above advance by one line instead, so the next line gets
        // its own chance as a header.
        i = next;
    }
    return found;
}

std::vector<Table> tables(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter)
{
    // Tested before the roles are set up, so a text without any pipe costs one search and no block
    // reading.
    if (!text.contains(u'|'))
        return {};
    BlockRoles roles;
    roles.reset(text, frontmatter);
    return tables(text, range, frontmatter, roles);
}

std::optional<Table> table(qsizetype offset, QStringView text, std::optional<TextRange> frontmatter,
                           BlockRoles& roles)
{
    for (Table& candidate : tables(text, TextRange{offset, 0}, frontmatter, roles)) {
        if (candidate.range.contains(offset))
            return std::move(candidate);
        const Row& last = candidate.lastRow();
        // The range excludes its own end, so a caret after the last character of an unbroken last
        // row needs this case. With a line break present, that offset already belongs to the next
        // line.
        if (candidate.range.end() == offset && last.line == last.fullLine)
            return std::move(candidate);
    }
    return std::nullopt;
}

std::optional<Table> table(qsizetype offset, QStringView text, std::optional<TextRange> frontmatter)
{
    BlockRoles roles;
    roles.reset(text, frontmatter);
    return table(offset, text, frontmatter, roles);
}

TextRange restyleRange(TextRange edited, QStringView text, std::optional<TextRange> frontmatter, BlockRoles& roles)
{
    if (text.isEmpty())
        return TextRange{0, 0};
    const TextRange range = clamped(edited, text.size());
    // The margin takes in the neighbouring line when the edit touches a line boundary, where lines
    // may have been joined or parted. An edit at 10 with length 3 covers 9 to 14 before widening.
    const qsizetype start = range.location > 0 ? range.location - 1 : 0;
    const qsizetype end = std::min(text.size(), range.end() + 1);
    return widened(TextRange::fromBounds(start, end), text, frontmatter, roles);
}

TextRange widenedToPipeRuns(TextRange range, QStringView text, std::optional<TextRange> frontmatter,
                            BlockRoles& roles)
{
    if (text.isEmpty())
        return TextRange{0, 0};
    return widened(range, text, frontmatter, roles);
}

// All stored positions count from the start of the text, so each one has to move, nested escapes
// included. Column numbers and alignments are not positions and stay.
void shift(Table& table, qsizetype delta)
{
    table.range.location += delta;
    for (Row& row : table.rows) {
        row.line.location += delta;
        row.fullLine.location += delta;
        for (TextRange& pipe : row.pipes)
            pipe.location += delta;
        for (Cell& cell : row.cells) {
            cell.slot.location += delta;
            cell.content.location += delta;
            for (TextRange& escape : cell.escapes)
                escape.location += delta;
        }
    }
}

bool mightContainTable(QStringView text, TextRange range)
{
    if (text.isEmpty())
        return false;
    const TextRange stretch = linesOf(text, clamped(range, text.size()));
    return text.sliced(stretch.location, stretch.length).contains(u'|');
}

} // namespace vesk::MarkdownTable
