#pragma once

// Pipe tables of one text view drawn as measured grids over their hidden source: the renderer finds the
// tables of the current text (parsed once per distinct text), decides with the text model whether each fits
// as a grid (decisions cached), turns cells into laid-out text, draws the grids, maps clicks in a cell to
// source offsets, sends a Down-arrow move into a grid to its first header cell and tints the cells the
// selection covers. It never changes the document; the text view raises the grid's last source line and the
// highlighter hides the source. Main thread only.

#include "Editor/BlockRoles.h"
#include "Editor/HighlighterTheme.h"
#include "Editor/MarkdownTable.h"
#include "Editor/MarkdownTableGrid.h"
#include "Editor/TableGridCache.h"

#include <QRectF>
#include <QTextLayout>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace vesk {

class MarkdownTextView;

// Measures and lays out cell text with the editor's fonts, for the text model's grid decisions.
class GridMeasurer final : public MarkdownTableGrid::Measurer {
public:
    explicit GridMeasurer(const MarkdownHighlighterTheme& theme);
    QSizeF size(const MarkdownTableGrid::Cell& cell, std::optional<double> width) override;
    double longestWordWidth(const MarkdownTableGrid::Cell& cell) override;
    double lineHeight() const override { return m_lineHeight; }
    // The cell's text, styled, laid out at `width` (unbounded when absent), aligned when asked.
    std::unique_ptr<QTextLayout> layout(const MarkdownTableGrid::Cell& cell, std::optional<double> width, bool aligned) const;

    const MarkdownHighlighterTheme& theme() const { return m_theme; }
    bool updateColours() { return m_theme.updateColours(); }

private:
    MarkdownHighlighterTheme m_theme;
    QFont m_header;
    double m_lineHeight = 0;
};

class TableGridRenderer {
public:
    struct Rendered {
        MarkdownTable::Table table;
        MarkdownTableGrid::Layout layout;
        MarkdownTableGrid::Cells cellModels;
        std::vector<std::vector<std::shared_ptr<QTextLayout>>> cells;
    };
    struct Grid {
        MarkdownTable::Table table;
        MarkdownTableGrid::Layout layout;
        MarkdownTableGrid::Cells cellModels;
    };

    TableGridRenderer(bool enabled, const MarkdownHighlighterTheme& theme);

    bool isEnabled() const { return m_enabled; }
    std::function<bool(const MarkdownTable::Table&)> isRevealed = [](const MarkdownTable::Table&) { return false; };

    const std::vector<MarkdownTable::Table>& currentTables(const QString& text);
    // True when the tables last found again around a change cover the same lines as before it (moved with
    // the text, each with as many rows); false after a reading of the whole text.
    bool tablesKeptTheirLines() const { return m_keptLines; }
    // Follows edits that changed no table (see MarkdownHighlighter::InertEdit) and left `text`: the grids
    // after each edit move with the text (right only when they were set for the text just before these
    // edits); the tables are found again around the change.
    void followInertEdits(const std::vector<std::pair<qsizetype, qsizetype>>& edits, const QString& text);
    // The grid for `table`, or absent when it stays source text.
    std::optional<std::pair<MarkdownTableGrid::Layout, MarkdownTableGrid::Cells>>
    decision(const MarkdownTable::Table& table, const MarkdownTextView& view, const QString* text = nullptr);
    // True when what the grids draw changed: a grid came or went, or one's geometry or cells differ from the
    // grid before it at its place in the list (a grid that only moved with the text is redrawn by the layout).
    bool setRendered(std::vector<Grid> grids);
    // Takes the cell colours again from the application palette; when they changed, the cell texts of every
    // grid are made again (sizes do not depend on colours, so decisions stay). True when they changed.
    bool updateColours();
    const std::vector<Rendered>& rendered() const { return m_rendered; }

    // The grid's rectangle in document coordinates, or absent when the view does not cover the table.
    std::optional<QRectF> gridFrame(const Rendered& entry, const MarkdownTextView& view) const;
    void draw(QPainter& painter, const MarkdownTextView& view, const QRectF& dirty, const QList<TextRange>& selection,
              bool keyWindow);
    void selectionChanged(MarkdownTextView& view);
    std::optional<std::pair<MarkdownTable::Table, qsizetype>> hit(QPointF point, const MarkdownTextView& view) const;
    std::optional<TextRange> arrowDownTarget(TextRange from, TextRange to) const;
    // The cell numbers (row x columns + column) the selection covers.
    std::set<qsizetype> tint(const Rendered& entry, const QList<TextRange>& selection) const;

    // The usable width of the view's text column, or absent when the view has none.
    static qreal availableWidth(const MarkdownTextView& view);

private:
    std::vector<std::vector<std::shared_ptr<QTextLayout>>> cellTexts(const Rendered& entry) const;

    bool m_enabled;
    GridMeasurer m_measurer;
    MarkdownTableGrid::Policy m_policy;
    TableGridCache m_cache;
    std::vector<MarkdownTable::Table> m_tables;
    // The tables after a change from m_parsedText to `text`, found again only around the change; false (and
    // the tables unchanged) when the change calls for a reading of the whole text. Either way m_roles then
    // follow `text`.
    bool followTextChange(const QString& text, std::optional<TextRange> frontmatter);

    // How CommonMark reads the lines of m_parsedText (reset or moved with it), for the tables found in it.
    BlockRoles m_roles;
    QString m_parsedText; // the text m_tables were found in, when m_parsed
    std::optional<TextRange> m_parsedFrontmatter;
    bool m_parsed = false;
    bool m_keptLines = false;
    std::vector<Rendered> m_rendered;
    std::map<size_t, std::set<qsizetype>> m_tinted;
};

} // namespace vesk
