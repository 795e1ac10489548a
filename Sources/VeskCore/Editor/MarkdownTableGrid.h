#pragma once

// The grid the editor draws over a pipe table's hidden source text.
//
// - The cell model: `Cell` holds a cell's display text (Markdown markers and HTML tags removed, "<br>"
//   tags turned into line feeds) with styled `Run`s over that text.
// - The geometry: `Layout` holds the column widths and row heights, with the lookups the editor uses to
//   draw, hit-test and place the caret.
// - The policy and decision: `precheck` and `decide` tell whether a table is shown as a grid or stays
//   source text, and size the grid. Text is never measured here: the editor supplies a `Measurer`.
//
// Text positions are UTF-16 code units; geometry is in points, relative to the grid's top-left corner.
// Everything here is a pure function and may run on any thread (a `Measurer` may not: that is the
// implementer's business). `TableGridCache` (Editor/TableGridCache.h) keeps recent decisions.

#include "Editor/MarkdownTable.h"
#include "Markdown/HTMLStyle.h"
#include "Markdown/TextRange.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

class QRegularExpression;

namespace vesk::MarkdownTableGrid {

// How a run styles its stretch. `scale` carries a relative text size and `color` a text colour; the
// other kinds carry nothing (their payload fields keep their defaults, so equal kinds compare equal).
struct RunStyle {
    enum class Kind { scale, color, bold, italic, strikethrough, underline, highlight, code, link, faint, sub, sup };

    Kind kind = Kind::bold;
    double scale = 1;  // only for Kind::scale: 1 is the normal size
    CSSColor color{};  // only for Kind::color

    static RunStyle of(Kind kind) { return RunStyle{kind, 1, CSSColor{}}; }
    static RunStyle scaled(double factor) { return RunStyle{Kind::scale, factor, CSSColor{}}; }
    static RunStyle colored(const CSSColor& color) { return RunStyle{Kind::color, 1, color}; }

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

// A styled stretch of a cell's display text. Runs may overlap; their styles then apply together.
struct Run {
    TextRange range;  // UTF-16 units of Cell::text
    RunStyle style;

    friend bool operator==(const Run&, const Run&) = default;
};

// One cell as the grid shows it.
struct Cell {
    QString text;            // display text; "\n" where the source had a line-break tag
    std::vector<Run> runs;   // index `text`, never the source
    TableAlignment alignment = TableAlignment::none;  // the column's alignment
    bool isHeader = false;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells by displayed row: the header row first, then the body rows (the delimiter row is never shown).
using Cells = std::vector<std::vector<Cell>>;

// A half-open range of displayed row indices [lowerBound, upperBound).
struct RowRange {
    qsizetype lowerBound = 0;
    qsizetype upperBound = 0;

    qsizetype count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound == lowerBound; }
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// A displayed row and column.
struct CellIndex {
    qsizetype row = 0;
    qsizetype column = 0;

    friend bool operator==(const CellIndex&, const CellIndex&) = default;
};

// The grid geometry. Widths and heights include the cell padding.
struct Layout {
    std::vector<double> columnWidths;
    std::vector<double> rowHeights;  // display order: header, then body rows
    QSizeF size;                     // sums of the column widths and of the row heights
    double reservedHeight = 0;       // the grid's height plus the policy's top and bottom margins

    // The rectangle of a cell. Both indices must lie within the layout.
    QRectF cellRect(qsizetype row, qsizetype column) const;
    // The cell under a point; nothing outside the grid (a point on the right or bottom edge is outside),
    // for a negative or NaN coordinate, or when the layout has no rows or no columns. A point on an inner
    // border belongs to the row below it or the column to the right of it.
    std::optional<CellIndex> cell(QPointF point) const;
    // The rows overlapping the band from `top` to `bottom` (touching edges do not count); the empty
    // range at 0 when none does.
    RowRange rows(double top, double bottom) const;

    friend bool operator==(const Layout&, const Layout&) = default;
};

// Limits and spacing of the grid, in points unless stated.
struct Policy {
    double em = 0;            // the size of one em
    double padX = 8;          // cell padding, left and right each
    double padY = 5;          // cell padding, top and bottom each
    double marginTop = 6;     // space reserved above the grid
    double marginBottom = 10; // space reserved below the grid
    double minColumnEm = 4;   // narrowest column, in ems
    int maxColumns = 12;
    int maxBodyRows = 200;
    int maxCells = 400;       // columns times displayed rows
    int maxCellLines = 8;     // text lines in one cell
    std::optional<double> maxHeight; // tallest grid, when present

    explicit Policy(double emSize) : em(emSize) {}
    // The desktop editor's policy: `em` is its body font's point size.
    static Policy mac(double bodySize) { return Policy(bodySize); }
    // The same with the grid's height limited to 2400 points.
    static Policy iOS(double bodySize)
    {
        Policy policy(bodySize);
        policy.maxHeight = 2400;
        return policy;
    }

    friend bool operator==(const Policy&, const Policy&) = default;
};

// Why a table stays source text.
enum class Reason { noWidth, tooManyColumns, tooManyRows, tooManyCells, longLine, tooNarrow, cellTooTall, gridTooTall };

// A grid with its layout, or source text for a reason.
using Decision = std::variant<Layout, Reason>;

inline bool isGrid(const Decision& decision) { return std::holds_alternative<Layout>(decision); }

// Text measuring, implemented by the editor with its fonts and text layout. Calls come from the thread
// that asks for the decision.
class Measurer {
public:
    virtual ~Measurer() = default;
    // The size of the cell's laid-out text. Without a width only explicit line breaks make new lines
    // and the width of the result is the natural width; with a width the text wraps to it and the height
    // of the result is the cell's height.
    virtual QSizeF size(const Cell& cell, std::optional<double> width) = 0;
    // The width of the cell's widest word (a run of non-white-space characters) in the cell's style.
    virtual double longestWordWidth(const Cell& cell) = 0;
    // The height of one line of cell text.
    virtual double lineHeight() const = 0;
};

// --- Cells ---

// The matcher of line-break tags: "<br", optional white space and "/", ">", in any letter case.
const QRegularExpression& breakRx();

// The grid cells of a table: one row for the header, then one per body row, each with exactly
// `columnCount()` cells (missing cells are empty, extra cells are left out).
Cells cells(const MarkdownTable::Table& table, QStringView text);

// One display cell from a source cell of `text`.
Cell displayCell(const MarkdownTable::Cell& cell, QStringView text, TableAlignment alignment, bool isHeader);

// --- Policy and decision ---

// The tests that need no measuring: too many columns, body rows or cells, or a row line of 5001 units
// or more. Absent when none applies.
std::optional<Reason> precheck(const MarkdownTable::Table& table, const Policy& policy);

// Decides between grid and source and, for a grid, sizes columns and rows. `tableCells` are the cells of
// `cells(table, text)`. When the ideal widths do not fit, the column widths add up to exactly
// `availableWidth` (the last column takes the rounding).
Decision decide(const MarkdownTable::Table& table, const Cells& tableCells, double availableWidth, const Policy& policy,
                Measurer& measurer);

} // namespace vesk::MarkdownTableGrid
