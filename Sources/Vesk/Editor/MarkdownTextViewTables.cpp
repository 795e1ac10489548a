// The text view's side of table grids: deciding which tables are grids, keeping the highlighter's hiding,
// the reserved height under each grid and the renderer's list in agreement, and the events that refresh them.

#include "Editor/BlockPresentation.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownHighlighter.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/TableGridRenderer.h"

#include <QDateTime>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace vesk {
namespace {

constexpr qsizetype tableLimit = 200000;

// Whether the row's first pipe is drawn hidden (a font below 1 pt in the block's layout formats).
bool rowHidden(QTextDocument* doc, const MarkdownTable::Row& row)
{
    if (row.pipes.empty())
        return false;
    const qsizetype pipe = row.pipes.front().location;
    if (pipe >= doc->characterCount() - 1)
        return false;
    const QTextBlock block = doc->findBlock(int(pipe));
    const int offset = int(pipe) - block.position();
    for (const QTextLayout::FormatRange& f : block.layout()->formats())
        if (offset >= f.start && offset < f.start + f.length)
            return f.format.hasProperty(QTextFormat::FontPointSize) && f.format.fontPointSize() < 1;
    return false;
}

} // namespace

void MarkdownTextView::connectTables(MarkdownHighlighter* highlighter)
{
    m_highlighter = highlighter;
    QPointer<MarkdownTextView> self(this);
    highlighter->isFocused = [self] { return self && self->window() && self->window()->focusWidget() == self; };
    highlighter->gridLayout = [self](const MarkdownTable::Table& table) -> std::optional<MarkdownTableGrid::Layout> {
        if (!self)
            return std::nullopt;
        auto decided = self->m_tableGrid->decision(table, *self, &self->m_highlighter->text());
        if (!decided)
            return std::nullopt;
        return decided->first;
    };
    highlighter->visibleEnd = [self]() -> qsizetype {
        if (!self)
            return -1;
        // Read without laying anything out: lines laid out before their styling lands would be laid out again.
        return self->m_layout->positionAtOrBelow(self->verticalScrollBar()->value() + self->viewport()->height());
    };
    QPointer<MarkdownHighlighter> weakHighlighter(highlighter);
    m_tableGrid->isRevealed = [weakHighlighter](const MarkdownTable::Table& table) {
        return weakHighlighter && weakHighlighter->isFocused()
               && MarkdownHighlighter::touches(weakHighlighter->revealRange, table.range);
    };
}

void MarkdownTextView::refreshTables()
{
    if (!m_tableGrid->isEnabled())
        return;
    refreshTables(string());
}

void MarkdownTextView::refreshTables(const QString& text)
{
    m_gridsLog = -1;
    refreshTablesNow(text);
    // Grids made for the text a running edit log started from (no edit since) may follow that log.
    if (m_highlighter && m_highlighter->document() == document() && m_highlighter->editLogUntouched()
        && m_highlighter->text() == text)
        m_gridsLog = m_highlighter->editLogNumber();
}

void MarkdownTextView::refreshTablesNow(const QString& text)
{
    if (!m_tableGrid->isEnabled())
        return;
    static const std::vector<MarkdownTable::Table> none;
    const std::vector<MarkdownTable::Table>& tables =
        text.size() < tableLimit ? m_tableGrid->currentTables(text) : none;
    m_tablesWidth = tables.empty() ? -1 : m_layout->width();
    if (tables.empty() && !m_mayHaveTableGaps)
        return;

    using Decided = std::optional<std::pair<MarkdownTableGrid::Layout, MarkdownTableGrid::Cells>>;
    std::vector<Decided> decisions;
    for (const MarkdownTable::Table& table : tables)
        decisions.push_back(m_highlighter && !m_tableGrid->isRevealed(table) ? m_tableGrid->decision(table, *this, &text)
                                                                              : Decided{});
    if (m_highlighter) {
        std::vector<MarkdownTable::Table> disagreeing;
        for (size_t i = 0; i < tables.size(); ++i) {
            const bool header = rowHidden(document(), tables[i].header());
            const bool last = rowHidden(document(), tables[i].lastRow());
            if (header != last || header != decisions[i].has_value())
                disagreeing.push_back(tables[i]);
        }
        if (!disagreeing.empty())
            m_highlighter->restyleTables(disagreeing);
    }

    bool linesChanged = false;
    std::vector<TableGridRenderer::Grid> grids;
    QSet<int> gapBlocks;
    for (size_t i = 0; i < tables.size(); ++i) {
        const MarkdownTable::Table& table = tables[i];
        const QTextBlock block = document()->findBlock(int(table.lastRow().line.location));
        if (!block.isValid())
            continue;
        const qreal want = decisions[i] ? decisions[i]->first.reservedHeight : 0;
        BlockPresentation* record = BlockPresentation::of(block);
        const bool grid = decisions[i].has_value();
        if (std::abs(record->minimumHeight - want) > 0.01 || record->tableGap != grid) {
            if (record->tableGap != grid)
                m_tableGaps += grid ? 1 : -1;
            record->minimumHeight = want;
            record->tableGap = grid;
            m_layout->updateBlock(block);
            linesChanged = true;
        }
        if (grid) {
            gapBlocks.insert(block.blockNumber());
            grids.push_back(TableGridRenderer::Grid{table, std::move(decisions[i]->first), std::move(decisions[i]->second)});
        }
    }
    // Lines left raised by a grid that is gone: looked for only when more lines were raised than grids remain.
    if (m_mayHaveTableGaps && m_tableGaps > gapBlocks.size()) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            auto* record = static_cast<BlockPresentation*>(block.userData());
            if (record && record->tableGap && !gapBlocks.contains(block.blockNumber())) {
                record->tableGap = false;
                record->minimumHeight = 0;
                m_layout->updateBlock(block);
                linesChanged = true;
            }
        }
    }
    if (m_tableGaps > gapBlocks.size())
        m_tableGaps = gapBlocks.size();
    m_mayHaveTableGaps = !grids.empty();

    const bool gridsChanged = m_tableGrid->setRendered(std::move(grids));
    if (linesChanged || gridsChanged)
        viewport()->update();
}

void MarkdownTextView::tablesFocusChanged()
{
    if (!m_highlighter || !m_highlighter->revealRange)
        return;
    const QString text = reportedText();
    std::vector<MarkdownTable::Table> touched;
    for (const MarkdownTable::Table& table : m_tableGrid->currentTables(text))
        if (MarkdownHighlighter::touches(m_highlighter->revealRange, table.range))
            touched.push_back(table);
    m_highlighter->restyleTables(touched);
    refreshTables(text);
}

void MarkdownTextView::scheduleTablesFocusChanged()
{
    if (m_tablesFocusPending || m_tableGrid->currentTables(reportedText()).empty())
        return;
    m_tablesFocusPending = true;
    QPointer<MarkdownTextView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_tablesFocusPending = false;
        self->tablesFocusChanged();
    });
}

void MarkdownTextView::scheduleTableWidthChanged()
{
    // Qt has no live resize of its own: width changes that follow each other within 0.1 s (a window edge or a
    // splitter being dragged) count as one. A lone change refreshes at once; during a drag grids are laid out
    // again at most about ten times a second. The refresh reads the width when it runs, so the last width of a
    // drag always gets one. Thumbnails are fitted to the width too: without this they would keep the size
    // they were given for the width the view had when the note was put in (often far narrower, before the
    // view took its place) until the next edit that refreshes them.
    const bool liveResize = m_lastWidthChange.isValid() && m_lastWidthChange.elapsed() < liveResizeInterval;
    m_lastWidthChange.start();
    if (m_tableWidthPending || (m_embeds.isEmpty() && m_tableGrid->currentTables(reportedText()).empty()))
        return;
    m_tableWidthPending = true;
    const qint64 since = m_lastTableWidthRun.isValid() ? m_lastTableWidthRun.elapsed() : liveResizeInterval;
    const qint64 delay = liveResize ? std::max<qint64>(liveResizeInterval - since, 0) : 0;
    QPointer<MarkdownTextView> self(this);
    QTimer::singleShot(int(delay), this, [self] {
        if (!self)
            return;
        self->m_tableWidthPending = false;
        self->m_lastTableWidthRun.start();
        if (self->m_embeds.isEmpty()) {
            self->refreshTables();
        } else {
            // The images shown stay (none is read again); their sizes and rooms follow the width, and the
            // grids are refreshed with them.
            self->refreshImageEmbeds(self->reportedText(), true);
        }
    });
}

} // namespace vesk
