#include "Editor/MarkdownDocumentLayout.h"

#include "Editor/BlockPresentation.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

MarkdownDocumentLayout::MarkdownDocumentLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &MarkdownDocumentLayout::layoutSlice);
    // Told before any other listener, so the tops follow added or removed blocks before anyone asks for a
    // position; the base class's notice (after the listeners, with their restyles) lays the blocks out again.
    connect(document, &QTextDocument::contentsChange, this, [this](int from, int, int charsAdded) {
        if (this->document()->blockCount() != m_knownCount)
            followChange(from, charsAdded);
    });
}

void MarkdownDocumentLayout::setInsets(qreal horizontal, qreal vertical)
{
    m_insetX = horizontal;
    m_insetY = vertical;
    ++m_generation;
    m_validTops = 0;
    Q_EMIT update();
}

qreal MarkdownDocumentLayout::width() const
{
    const qreal textWidth = document()->textWidth();
    return textWidth > 0 ? textWidth : 720 + 2 * m_insetX;
}

qreal MarkdownDocumentLayout::estimatedLineHeight() const
{
    if (m_lineHeight < 0)
        m_lineHeight = QFontMetricsF(document()->defaultFont()).lineSpacing();
    return m_lineHeight;
}

qreal MarkdownDocumentLayout::estimatedNarrowCharWidth() const
{
    if (m_narrowCharWidth < 0)
        m_narrowCharWidth = std::max<qreal>(1, 0.6 * QFontMetricsF(document()->defaultFont()).averageCharWidth());
    return m_narrowCharWidth;
}

void MarkdownDocumentLayout::layoutBlock(const QTextBlock& block) const
{
    ++m_blockLayouts;
    BlockPresentation* record = BlockPresentation::of(block);
    QTextLayout* layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const qreal lineWidth = std::max<qreal>(width() - 2 * m_insetX - record->indent, 1);
    qreal y = 0;
    layout->beginLayout();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(m_insetX + record->indent, y));
        y += line.height();
    }
    layout->endLayout();
    qreal height = record->collapsed ? 0 : y;
    height = std::max(height, record->minimumHeight) + record->spacingAfter;
    record->height = height;
    record->layoutWidth = width();
    record->generation = m_generation;
}

qreal MarkdownDocumentLayout::blockHeight(const QTextBlock& block) const
{
    const BlockPresentation* record = BlockPresentation::find(block);
    if (!record || record->height < 0 || record->generation != m_generation || record->layoutWidth != width())
        layoutBlock(block);
    return BlockPresentation::find(block)->height;
}

void MarkdownDocumentLayout::ensureTops(int blockNumber) const
{
    const int count = document()->blockCount();
    if (count != m_knownCount) {
        // Blocks were added or removed inside an edit not yet reported: the numbering moved, start over.
        m_knownCount = count;
        m_validTops = 0;
    }
    if (int(m_tops.size()) != count + 1)
        m_tops.resize(size_t(count + 1));
    blockNumber = std::min(blockNumber, count);
    if (m_validTops > blockNumber)
        return;
    int i = std::max(m_validTops - 1, 0);
    if (m_validTops == 0)
        m_tops[0] = m_insetY;
    QTextBlock block = document()->findBlockByNumber(i);
    for (; block.isValid() && i < blockNumber; block = block.next(), ++i)
        m_tops[size_t(i + 1)] = m_tops[size_t(i)] + blockHeight(block);
    m_validTops = std::max(m_validTops, blockNumber + 1);
}

void MarkdownDocumentLayout::ensureTopsThrough(qreal y) const
{
    const int count = document()->blockCount();
    ensureTops(0);
    // One block at a time: a block can be a paragraph of thousands of units (shaped with its fallback fonts),
    // so laying out a fixed number of blocks past `y` would lay out screens of text nobody looks at yet.
    while (m_validTops <= count && m_tops[size_t(m_validTops - 1)] <= y)
        ensureTops(m_validTops);
}

qsizetype MarkdownDocumentLayout::positionAtOrBelow(qreal y) const
{
    QTextDocument* doc = document();
    const int count = doc->blockCount();
    const int known = count == m_knownCount ? std::min({m_validTops, count + 1, int(m_tops.size())}) : 0;
    if (known > 0 && m_tops[size_t(known - 1)] > y) {
        const int number = int(std::upper_bound(m_tops.begin(), m_tops.begin() + known, y) - m_tops.begin()) - 1;
        const QTextBlock block = doc->findBlockByNumber(std::clamp(number, 0, count - 1));
        return block.position() + block.length() - 1;
    }
    // Below the known tops, each block counts the lines its text fills at least: its units at a narrow
    // average width (a long paragraph is many lines, not one), never fewer than one.
    const qreal lineHeight = estimatedLineHeight();
    const qreal unitsPerLine = std::max<qreal>(1, (width() - 2 * m_insetX) / estimatedNarrowCharWidth());
    qreal top = known > 0 ? m_tops[size_t(known - 1)] : m_insetY;
    QTextBlock block = doc->findBlockByNumber(std::clamp(known - 1, 0, count - 1));
    while (block.isValid() && block.next().isValid()) {
        top += lineHeight * std::max<qreal>(1, std::floor(qreal(block.length()) / unitsPerLine));
        if (top > y)
            break;
        block = block.next();
    }
    return block.position() + block.length() - 1;
}

qreal MarkdownDocumentLayout::blockTop(const QTextBlock& block) const
{
    ensureTops(block.blockNumber());
    return m_tops[size_t(block.blockNumber())];
}

QRectF MarkdownDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return {};
    const int known = document()->blockCount() == m_knownCount ? std::min(m_validTops, int(m_tops.size())) : 0;
    if (m_estimating && block.blockNumber() + 1 >= known) {
        // Not laid out, and asked only for a place that is not kept: one line per block below the known tops.
        const qreal top = known > 0 ? m_tops[size_t(known - 1)] : m_insetY;
        const qreal lineHeight = estimatedLineHeight();
        return QRectF(0, top + qreal(block.blockNumber() - std::max(known - 1, 0)) * lineHeight, width(), lineHeight);
    }
    const qreal top = blockTop(block);
    return QRectF(0, top, width(), blockHeight(block));
}

QSizeF MarkdownDocumentLayout::documentSize() const
{
    const int count = document()->blockCount();
    const int known = std::min({m_validTops, count + 1, int(m_tops.size())});
    qreal height = known > 0 ? m_tops[size_t(known - 1)] : m_insetY;
    // Blocks not laid out yet count one line each.
    height += qreal(count - std::max(known - 1, 0)) * estimatedLineHeight();
    return QSizeF(width(), height + m_insetY);
}

QRectF MarkdownDocumentLayout::frameBoundingRect(QTextFrame*) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

void MarkdownDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (m_takingNotice)
        return;
    QTextDocument* doc = document();
    if (from == 0 && charsRemoved == 0 && charsAdded == doc->characterCount() && doc->blockCount() == m_knownCount) {
        // The whole text reported as added, its closing separator with it, which no edit can add: the text
        // edit telling of its page size, on each resize and each time a scroll bar comes or goes. At the width
        // the blocks were laid out at nothing changes; at another, each block is laid out again when it is
        // next measured or drawn.
        const qreal oldWidth = std::exchange(m_noticedWidth, width());
        if (qFuzzyCompare(m_noticedWidth, oldWidth))
            return;
        m_validTops = 0;
        if (!m_idle.isActive())
            m_idle.start();
        Q_EMIT update(QRectF(0, 0, 1e9, 1e9));
        emitSizeIfChanged();
        return;
    }
    followChange(from, charsAdded);
}

void MarkdownDocumentLayout::followChange(int from, int charsAdded)
{
    QTextDocument* doc = document();
    m_lineHeight = -1;
    m_narrowCharWidth = -1;
    QTextBlock first = doc->findBlock(from);
    if (!first.isValid())
        first = doc->lastBlock();
    const QTextBlock last = doc->findBlock(from + charsAdded);
    const int count = doc->blockCount();
    const int firstNumber = first.blockNumber();
    const int added = count - m_knownCount; // blocks the change added (negative: removed)
    int lastNumber = last.isValid() ? last.blockNumber() : count - 1;
    // A change that ends where a block starts, with no block added or removed, left that block alone when it
    // is still the block laid out before (a line given new formats is reported with its separator, which
    // reaches to the start of the next line); a block made anew by the change has no record yet.
    if (added == 0 && last.isValid() && last.position() == from + charsAdded && lastNumber > firstNumber) {
        const BlockPresentation* record = BlockPresentation::find(last);
        if (record && record->height >= 0 && record->generation == m_generation && last.layout()->lineCount() > 0)
            --lastNumber;
    }
    m_knownCount = count;
    const int oldLast = lastNumber - added;  // the changed stretch's last block before the change
    if (lastNumber - firstNumber > 200 || charsAdded > 16384) {
        // A load or a large paste (many lines, or a few long ones): forget every height, lay out what is drawn
        // first and the rest when idle.
        ++m_generation;
    } else {
        for (QTextBlock block = first; block.isValid() && block.blockNumber() <= lastNumber; block = block.next())
            if (BlockPresentation* record = static_cast<BlockPresentation*>(block.userData()))
                record->height = -1;
        if (oldLast >= firstNumber && oldLast + 1 < m_validTops && size_t(m_knownCount - added + 1) == m_tops.size()) {
            // The tops below the change are known: lay out the changed blocks now and move those tops by the
            // difference in height, so nothing else is laid out again and only what moved is repainted.
            const auto at = m_tops.begin() + (firstNumber + 1);
            if (added > 0)
                m_tops.insert(at, size_t(added), 0.0);
            else if (added < 0)
                m_tops.erase(at, at + (-added));
            m_validTops += added;
            const qreal oldBottom = m_tops[size_t(lastNumber + 1)];
            qreal y = m_tops[size_t(firstNumber)];
            for (QTextBlock block = first; block.isValid() && block.blockNumber() <= lastNumber; block = block.next()) {
                y += blockHeight(block);
                m_tops[size_t(block.blockNumber() + 1)] = y;
            }
            const qreal shift = y - oldBottom;
            if (!qFuzzyIsNull(shift))
                for (int i = lastNumber + 2; i < m_validTops; ++i)
                    m_tops[size_t(i)] += shift;
            const qreal top = m_tops[size_t(firstNumber)];
            if (added == 0 && qFuzzyIsNull(shift)) {
                Q_EMIT update(QRectF(0, top, 1e9, y - top));
                emitSizeIfChanged();
                return;
            }
            // Blocks wholly above the view that change height by whole pixels: the view moves with the text
            // below them, so what it shows stays in place and only the changed blocks (out of sight) are
            // repainted.
            const std::optional<int> shown = viewTop ? viewTop() : std::nullopt;
            if (shown && moveViewTop && oldBottom <= *shown && qFuzzyIsNull(shift - std::round(shift))) {
                emitSizeIfChanged();
                const bool kept = moveViewTop(*shown + int(std::lround(shift)));
                Q_EMIT update(kept ? QRectF(0, top, 1e9, std::max(y, oldBottom) - top) : QRectF(0, top, 1e9, 1e9));
                return;
            }
            Q_EMIT update(QRectF(0, top, 1e9, 1e9));
            emitSizeIfChanged();
            return;
        }
    }
    m_validTops = std::min(m_validTops, std::max(firstNumber, 0));
    m_tops.resize(size_t(count + 1));
    if (!m_idle.isActive())
        m_idle.start();
    // Blocks above the change keep their place: repaint from the change down (or from the end of what is laid
    // out, when the change lies below it).
    const qreal top = m_validTops > 0 ? m_tops[size_t(m_validTops - 1)] : 0;
    Q_EMIT update(QRectF(0, top, 1e9, 1e9));
    emitSizeIfChanged();
}

void MarkdownDocumentLayout::updateBlock(const QTextBlock& block)
{
    if (!block.isValid())
        return;
    if (BlockPresentation* record = static_cast<BlockPresentation*>(block.userData()))
        record->height = -1;
    m_validTops = std::min(m_validTops, block.blockNumber());
    if (!m_idle.isActive())
        m_idle.start();
    const qreal top = m_validTops > 0 ? m_tops[size_t(m_validTops - 1)] : 0;
    Q_EMIT update(QRectF(0, top, 1e9, 1e9));
    emitSizeIfChanged();
}

void MarkdownDocumentLayout::blocksRestyled(const std::vector<int>& blockNumbers)
{
    QTextDocument* doc = document();
    if (blockNumbers.empty())
        return;
    // Each new set of formats was noted by the document as a change still to be reported; reporting it now
    // (to be passed over) keeps it from joining the next edit's notice as a stretch of changed lines.
    m_takingNotice = true;
    doc->markContentsDirty(doc->findBlockByNumber(blockNumbers.front()).position(), 0);
    m_takingNotice = false;
    const int count = doc->blockCount();
    for (const int number : blockNumbers)
        if (BlockPresentation* record = static_cast<BlockPresentation*>(doc->findBlockByNumber(number).userData()))
            record->height = -1;
    if (count != m_knownCount || size_t(count + 1) != m_tops.size()) {
        // Blocks were added or removed and not reported yet: the tops are read again from the start.
        m_validTops = 0;
        if (!m_idle.isActive())
            m_idle.start();
        Q_EMIT update(QRectF(0, 0, 1e9, 1e9));
        emitSizeIfChanged();
        return;
    }
    // One pass down the known tops: each restyled block they count is laid out again, and the tops after it
    // move by the height gained or lost so far. Blocks whose old bottom lies at or above the view's top are
    // wholly out of sight above it.
    const std::optional<int> shown = viewTop ? viewTop() : std::nullopt;
    const qreal firstTop = m_validTops > 0 ? m_tops[size_t(std::min(blockNumbers.front(), m_validTops - 1))] : 0;
    qreal shift = 0;
    qreal shiftAbove = 0;
    std::optional<qreal> repaintTop; // the top of the first restyled block not wholly above the view
    qreal aboveBottom = firstTop;    // the bottom of the last restyled block wholly above it
    int moved = blockNumbers.front() + 1; // tops from here on are still to be moved by `shift`
    for (const int number : blockNumbers) {
        if (number + 1 >= m_validTops) {
            // Not counted in the known tops (nor is any after it): laid out when drawn or when idle.
            if (!repaintTop)
                repaintTop = m_validTops > 0 ? m_tops[size_t(m_validTops - 1)] + shift : 0;
            break;
        }
        for (int i = moved; i <= number; ++i)
            m_tops[size_t(i)] += shift;
        const qreal oldBottom = m_tops[size_t(number + 1)];
        const qreal bottom = m_tops[size_t(number)] + blockHeight(doc->findBlockByNumber(number));
        shift = bottom - oldBottom;
        m_tops[size_t(number + 1)] = bottom;
        moved = number + 2;
        if (shown && oldBottom <= *shown) {
            shiftAbove = shift;
            aboveBottom = bottom;
        } else if (!repaintTop) {
            repaintTop = m_tops[size_t(number)];
        }
    }
    for (int i = moved; i < m_validTops; ++i)
        m_tops[size_t(i)] += shift;
    if (m_validTops <= count && !m_idle.isActive())
        m_idle.start();
    emitSizeIfChanged();
    // Blocks wholly above the view that changed height by whole pixels: the view moves with the text below
    // them, so what it shows stays in place and is not repainted for them.
    bool kept = qFuzzyIsNull(shiftAbove);
    if (!kept && shown && moveViewTop && qFuzzyIsNull(shiftAbove - std::round(shiftAbove)))
        kept = moveViewTop(*shown + int(std::lround(shiftAbove)));
    if (!kept)
        Q_EMIT update(QRectF(0, firstTop, 1e9, 1e9));
    else if (repaintTop)
        Q_EMIT update(QRectF(0, *repaintTop, 1e9, 1e9));
    else
        Q_EMIT update(QRectF(0, firstTop, 1e9, aboveBottom - firstTop));
}

void MarkdownDocumentLayout::layoutAll()
{
    ensureTops(document()->blockCount());
    emitSizeIfChanged();
}

void MarkdownDocumentLayout::layoutSlice()
{
    QElapsedTimer clock;
    clock.start();
    const int count = document()->blockCount();
    // One block per step: a key pressed meanwhile waits for one slice at most, and a slice runs over its time
    // by one block at most.
    while (m_validTops <= count && clock.nsecsElapsed() < 1000000)
        ensureTops(m_validTops);
    if (m_validTops <= count)
        m_idle.start();
    emitSizeIfChanged();
}

void MarkdownDocumentLayout::emitSizeIfChanged()
{
    const QSizeF size = documentSize();
    if (size != m_lastSize) {
        m_lastSize = size;
        Q_EMIT documentSizeChanged(size);
    }
}

int MarkdownDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument* doc = document();
    const int count = doc->blockCount();
    ensureTopsThrough(point.y());
    int number = 0;
    const auto end = m_tops.begin() + std::min<qsizetype>(m_validTops, count);
    number = int(std::upper_bound(m_tops.begin(), end, point.y()) - m_tops.begin()) - 1;
    number = std::clamp(number, 0, count - 1);
    // Skip collapsed blocks that share their top with the next one.
    QTextBlock block = doc->findBlockByNumber(number);
    const QTextLayout* layout = block.layout();
    const qreal top = m_tops[size_t(number)];
    const qreal localY = point.y() - top;
    if (layout->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine candidate = layout->lineAt(i);
        if (localY < candidate.y() + candidate.height()) {
            line = candidate;
            break;
        }
    }
    if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(point.x(), line.y() + 1))
        return -1;
    return block.position() + line.xToCursor(point.x());
}

void MarkdownDocumentLayout::draw(QPainter* painter, const PaintContext& context)
{
    QTextDocument* doc = document();
    const int count = doc->blockCount();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, 1e9);
    ensureTopsThrough(clip.bottom());
    const auto end = m_tops.begin() + std::min<qsizetype>(m_validTops, count);
    int number = int(std::upper_bound(m_tops.begin(), end, clip.top()) - m_tops.begin()) - 1;
    number = std::clamp(number, 0, count - 1);
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    for (QTextBlock block = doc->findBlockByNumber(number); block.isValid(); block = block.next()) {
        ensureTops(block.blockNumber() + 1);
        const qreal top = m_tops[size_t(block.blockNumber())];
        if (top > clip.bottom())
            break;
        const BlockPresentation* record = BlockPresentation::find(block);
        QTextLayout* layout = block.layout();
        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            const int start = std::max(selection.cursor.selectionStart(), position) - position;
            const int stop = std::min(selection.cursor.selectionEnd(), position + length - 1) - position;
            if (stop > start)
                selections.append(QTextLayout::FormatRange{start, stop - start, selection.format});
            else if (selection.cursor.hasSelection() && selection.cursor.selectionStart() <= position + length - 1
                     && selection.cursor.selectionEnd() > position + length - 1 && !(record && record->collapsed)) {
                // A selected line break shows as a narrow band after the line's text.
                QTextLayout::FormatRange band{length - 1, 1, selection.format};
                selections.append(band);
            }
        }
        const QPointF origin(0, top);
        if (!(record && record->collapsed))
            layout->draw(painter, origin, selections, clip);
        const int cursor = context.cursorPosition;
        if (cursor >= position && cursor < position + length)
            layout->drawCursor(painter, origin, cursor - position, cursorWidth);
    }
}

} // namespace vesk
