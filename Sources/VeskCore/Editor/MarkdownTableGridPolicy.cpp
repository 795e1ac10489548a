// Grid or source: the limits that need no measuring, then column widths and row heights from the
// editor's measurer.

#include "Editor/MarkdownTableGrid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesk::MarkdownTableGrid {

namespace {

// A row longer than this (its line break included) is never part of a grid.
constexpr qsizetype longLineLimit = 5000;

double sum(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

} // namespace

std::optional<Reason> precheck(const MarkdownTable::Table& table, const Policy& policy)
{
    const qint64 columns = qint64(table.alignments.size());
    const qint64 rows = qint64(table.rows.size());
    const qint64 body = rows < 2 ? 0 : rows - 2;
    if (columns > policy.maxColumns)
        return Reason::tooManyColumns;
    if (body > policy.maxBodyRows)
        return Reason::tooManyRows;
    if (columns * (body + 1) > policy.maxCells)
        return Reason::tooManyCells;
    for (const auto& row : table.rows) {
        if (row.fullLine.length > longLineLimit)
            return Reason::longLine;
    }
    return std::nullopt;
}

Decision decide(const MarkdownTable::Table& table, const Cells& tableCells, double availableWidth, const Policy& policy,
                Measurer& measurer)
{
    if (const auto reason = precheck(table, policy))
        return *reason;
    const double W = availableWidth;
    // Written as a negation so that a NaN width is refused too.
    if (!(W >= 100))
        return Reason::noWidth;
    const size_t n = table.alignments.size();
    const double minColumn = policy.minColumnEm * policy.em;
    if (minColumn * double(n) > W)
        return Reason::tooNarrow;
    // Only the first n cells of a row take part; a short row takes part with what it has.
    auto columnsOf = [n](const std::vector<Cell>& row) { return std::min(row.size(), n); };

    std::vector<double> natural(n, 0.0);
    std::vector<double> longest(n, 0.0);
    for (const auto& row : tableCells) {
        for (size_t c = 0; c < columnsOf(row); ++c) {
            natural[c] = std::max(natural[c], measurer.size(row[c], std::nullopt).width());
            longest[c] = std::max(longest[c], measurer.longestWordWidth(row[c]));
        }
    }

    const double padding = 2 * policy.padX;
    std::vector<double> ideal(n);
    for (size_t c = 0; c < n; ++c)
        ideal[c] = std::ceil(natural[c]) + padding;

    // Without columns nothing is measured, but every row still has its padding (2 x padY).
    std::vector<double> widths;
    if (sum(ideal) <= W) {
        widths = ideal;
    } else {
        // Each column may shrink to its longest word (capped at 40 % of the width, at least the narrowest
        // column, never above its ideal). When even those floors do not fit, every column above the
        // narrowest width gives up the same fraction of its excess.
        std::vector<double> base(n);
        for (size_t c = 0; c < n; ++c)
            base[c] = std::min(ideal[c], std::max(minColumn, std::min(0.4 * W, longest[c] + padding)));
        const double floorSum = sum(base);
        if (floorSum > W) {
            double shrinkable = 0;
            for (double f : base) {
                if (f > minColumn)
                    shrinkable += f - minColumn;
            }
            const double k = shrinkable > 0 ? (floorSum - W) / shrinkable : 0;
            for (double& f : base) {
                if (f > minColumn)
                    f -= k * (f - minColumn);
            }
        }
        // The rest of the width goes to the columns in proportion to how far each is below its ideal.
        const double slack = std::max(0.0, W - sum(base));
        double rooms = 0;
        for (size_t c = 0; c < n; ++c)
            rooms += ideal[c] - base[c];
        widths.resize(n);
        for (size_t c = 0; c < n; ++c) {
            const double extra = rooms > 0 ? slack * (ideal[c] - base[c]) / rooms : 0;
            widths[c] = std::floor(base[c] + extra);
        }
        // Whole points everywhere but the last column, which absorbs the rounding: the sum is exactly W.
        double others = 0;
        for (size_t c = 0; c + 1 < n; ++c)
            others += widths[c];
        widths[n - 1] = W - others;
    }

    const double cellLimit = measurer.lineHeight() * policy.maxCellLines + 0.5;
    std::vector<double> heights;
    heights.reserve(tableCells.size());
    for (const auto& row : tableCells) {
        double tallest = 0;
        for (size_t c = 0; c < columnsOf(row); ++c) {
            const double textWidth = std::max(0.0, widths[c] - padding);
            const double height = measurer.size(row[c], textWidth).height();
            if (height > cellLimit)
                return Reason::cellTooTall;
            tallest = std::max(tallest, height);
        }
        heights.push_back(std::ceil(tallest) + 2 * policy.padY);
    }

    const QSizeF size(sum(widths), sum(heights));
    if (policy.maxHeight && size.height() > *policy.maxHeight)
        return Reason::gridTooTall;
    return Layout{std::move(widths), std::move(heights), size, size.height() + policy.marginTop + policy.marginBottom};
}

} // namespace vesk::MarkdownTableGrid
