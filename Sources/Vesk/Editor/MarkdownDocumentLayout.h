#pragma once

// The document layout of the Markdown editor: block after block, each block wrapped to the text column and
// given the geometry its presentation record asks for (no height for a collapsed line, a left indent for
// quotes, a minimum height under a table grid's last row, room under a line for a thumbnail). The record
// lives beside the text, so none of this enters the undo stack.
//
// Blocks are laid out lazily: a block's height is known once it has been drawn, hit or measured; the rest
// of a long note is laid out in idle slices, its height estimated meanwhile. Block tops are prefix sums
// kept valid from the start up to the first changed block. Main thread only.

#include <QAbstractTextDocumentLayout>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace vesk {

class MarkdownDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    explicit MarkdownDocumentLayout(QTextDocument* document);

    // Space around the text column: left and right, top and bottom.
    void setInsets(qreal horizontal, qreal vertical);
    qreal horizontalInset() const { return m_insetX; }
    qreal verticalInset() const { return m_insetY; }
    // The width the text wraps in, insets included.
    qreal width() const;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Lays the block out again after its presentation record changed.
    void updateBlock(const QTextBlock& block);
    // Blocks given new formats (their text unchanged), by ascending number: those whose height the known tops
    // count are laid out again now, each once, and the tops below them moved in one pass; when blocks above
    // the view change height, the view moves with the text it shows. The others are laid out when drawn or
    // when idle. Qt's own notice of the new formats is taken in here, not followed block by block.
    void blocksRestyled(const std::vector<int>& blockNumbers);
    // How many times a block was laid out (shaped and broken into lines) since this layout was made.
    quint64 blockLayoutCount() const { return m_blockLayouts; }
    // Lays out everything now (tests, and before measuring the whole height).
    void layoutAll();
    // The top of a block in document coordinates.
    qreal blockTop(const QTextBlock& block) const;
    // The document position at the end of the block shown at `y`, without laying anything out: read from the
    // tops known so far and, below them, from an estimate of the fewest lines each block's text can fill
    // (which can only place a block higher than it lies, unless lines are hidden whole).
    qsizetype positionAtOrBelow(qreal y) const;

    // While set, blocks not laid out yet answer an estimated rectangle instead of being laid out: for a caret
    // set where the view is put back right after (the base class asks for the caret's rectangle to scroll to
    // it, which would lay out every line above it).
    void setEstimating(bool estimating) { m_estimating = estimating; }

    // The view's place: the document y shown at its top, and a way to set it without moving what is shown.
    // When blocks wholly above that y change height, the view is moved with them, so the text it shows stays
    // where it was and nothing is repainted for it. Unset: what lies below a change is repainted.
    std::function<std::optional<int>()> viewTop;
    // Sets the y shown at the top of the view; false when the view could not take exactly that y.
    std::function<bool(int)> moveViewTop;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    qreal blockHeight(const QTextBlock& block) const;
    void layoutBlock(const QTextBlock& block) const;
    void ensureTops(int blockNumber) const;
    // Lays out blocks until the tops known reach past `y` (or the end).
    void ensureTopsThrough(qreal y) const;
    qreal estimatedLineHeight() const;
    // An average character width below that of most text in the default font (for estimates that must not
    // place a block lower than it lies).
    qreal estimatedNarrowCharWidth() const;
    void layoutSlice();
    // Lays the changed blocks out again and keeps the tops below them when they are known.
    void followChange(int from, int charsAdded);
    void emitSizeIfChanged();

    qreal m_insetX = 28;
    qreal m_insetY = 24;
    quint64 m_generation = 1;
    mutable std::vector<qreal> m_tops; // top of block i; valid for i < m_validTops
    mutable int m_validTops = 0;
    mutable int m_knownCount = 1; // the document's block count at the last change seen
    mutable qreal m_lineHeight = -1;
    mutable qreal m_narrowCharWidth = -1;
    QSizeF m_lastSize;
    qreal m_noticedWidth = -1; // the width at the text edit's last notice of its page size
    QTimer m_idle;
    mutable quint64 m_blockLayouts = 0;
    bool m_estimating = false;
    bool m_takingNotice = false; // a notice of changed formats is being taken in by blocksRestyled
};

} // namespace vesk
