#pragma once

// Pipe tables: a header row, a delimiter row and body rows, each row, cell and pipe located by its
// UTF-16 offsets in the whole note text. Which lines are a table is CommonMark's reading (GitHub's table
// extension, through `BlockRoles`): a table here is one cmark-gfm reads, its rows whole lines of the note
// that no block quote or list marker begins, each holding an unescaped "|"; a row that CommonMark reads
// in the table but that holds no pipe (or is too indented to split) ends the table here.
//
// The editor calls `mightContainTable`, `restyleRange` and `tables` on every edit, so the work stays
// proportional to the run of table lines around the edit: the scan is confined to that run, a literal "|"
// search gates it, the roles are read (lazily, by the caller's `BlockRoles` that follows the text) only
// where a line may be a row, and a row longer than 5000 UTF-16 units disqualifies its table.
//
// Lines are platform lines (they end after LF, CR, CR LF, U+0085, U+2028 or U+2029); a row must also begin
// a line of CommonMark's (after a "\n"). A row's `line` is its line without the break, its `fullLine` with
// it. "Trimmed" here removes white space and line breaks. `frontmatter` is the note's frontmatter block as
// `MarkdownSpans::frontmatterRange` finds it, or absent. `roles`, where given, must follow `text` with that
// frontmatter. Nothing fails, an unfit text has no table. Safe from any thread with roles of its own.

#include "Markdown/MarkdownTableRowKind.h"
#include "Markdown/TextRange.h"

#include <QStringView>
#include <optional>
#include <span>
#include <vector>

namespace vesk {

class BlockRoles;

enum class TableAlignment { none, left, center, right };

namespace MarkdownTable {

// Rows longer than this (terminator included) keep their table from being reported at all.
inline constexpr qsizetype maximumRowLength = 5000;

struct Cell {
    qsizetype column = 0; // index within the row, from 0
    TextRange slot;       // between the cell's two boundaries (pipe, or start or end of the row's content)
    TextRange content;    // the slot without surrounding spaces and tabs; empty at the slot's start if blank
    std::vector<TextRange> escapes; // the backslash before each escaped "|" inside the content

    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Row {
    RowKind kind = RowKind::body;
    TextRange line;     // without the line break
    TextRange fullLine; // with the line break (equal to `line` on a last line without one)
    std::vector<Cell> cells;
    std::vector<TextRange> pipes; // every unescaped "|", outer ones included, left to right

    friend bool operator==(const Row&, const Row&) = default;
};

// The cells and pipes of one line, exactly as a Row stores them.
struct Split {
    std::vector<Cell> cells;
    std::vector<TextRange> pipes;

    friend bool operator==(const Split&, const Split&) = default;
};

// One table. `rows` holds the header, the delimiter row, then zero or more body rows.
struct Table {
    TextRange range; // from the header's line start through the last row's line break
    std::vector<TableAlignment> alignments; // one per column (the header's cell count)
    std::vector<Row> rows;

    const Row& header() const { return rows.front(); }
    const Row& lastRow() const { return rows.back(); }
    std::span<const Row> bodyRows() const { return std::span<const Row>(rows).subspan(2); }
    qsizetype columnCount() const { return qsizetype(alignments.size()); }
    // True when every row (delimiter included) has its pipes at the same offsets from its own line start as
    // the header: the source columns are lined up.
    bool isColumnPadded() const;

    // Where the caret goes for a grid cell. Display row 0 is the header, display rows 1, 2, ... the body
    // rows (clamped to the last row). A column outside the row's cells goes to the end of the row's line;
    // otherwise the caret goes to the end of the cell's content, or, for an empty cell, just after the
    // single space of "| |" (the slot's start when the slot is empty).
    qsizetype caretOffset(qsizetype displayRow, qsizetype column) const;

    friend bool operator==(const Table&, const Table&) = default;
};

// The tables of `text` in text order. With a `range`, only tables that overlap the lines of that range are
// returned (the range is clamped to the text); without one, every table.
std::vector<Table> tables(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                          BlockRoles& roles);
// The same with a reading of its own, made from the top of the text down to the last line it needs: for a
// caller that reads a text once.
std::vector<Table> tables(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter);

// The table containing `offset` (its start included, its end excluded, except that the very end of a text
// whose last line is a table row without a line break still belongs to that table), or absent.
std::optional<Table> table(qsizetype offset, QStringView text, std::optional<TextRange> frontmatter,
                           BlockRoles& roles);
std::optional<Table> table(qsizetype offset, QStringView text, std::optional<TextRange> frontmatter);

// The range to restyle after an edit of `edited`: one unit more on each side (within the text), widened
// over the run of table lines around it. The empty range at 0 for an empty text.
TextRange restyleRange(TextRange edited, QStringView text, std::optional<TextRange> frontmatter, BlockRoles& roles);

// `range` widened over the neighbouring table lines, without restyleRange's one-unit margins.
TextRange widenedToPipeRuns(TextRange range, QStringView text, std::optional<TextRange> frontmatter,
                            BlockRoles& roles);

// True when the lines of `range` contain a "|" (escaped or not): the cheap test before any table work.
bool mightContainTable(QStringView text, TextRange range);

// Building blocks of the above.

// The cells and pipes of the line `line` (a range of `text` without its break), or absent when the line is
// blank, indented by 4 or more columns (a tab counts 4) or holds no unescaped pipe.
std::optional<Split> split(QStringView text, TextRange line);

// The alignment of each cell of a delimiter row, or absent when any cell is not dashes with optional
// colons at either end.
std::optional<std::vector<TableAlignment>> alignments(QStringView text, const Split& split);

// The lines of `range` widened backwards and forwards over neighbouring lines that hold an unescaped pipe
// and that CommonMark reads as lines of a table; never above the end of the frontmatter. The lines of
// `range` themselves are always inside the result.
TextRange widened(TextRange range, QStringView text, std::optional<TextRange> frontmatter, BlockRoles& roles);

// Every offset of `table` moved by `delta` (the table as found again after an edit before it that changed
// the text's length by `delta`).
void shift(Table& table, qsizetype delta);

// `line` without every trailing "\n", "\r", U+0085, U+2028 and U+2029.
TextRange contentRange(TextRange line, QStringView text);

} // namespace MarkdownTable
} // namespace vesk
