/*
 * Wraps a list of layout items into rows, measuring each item and leaving the arithmetic to
 * FlowPlacement::place(). The height query, the size hint and setGeometry() each measure afresh
 * and run the same placement, so the height reported for a width fits the rows laid out at that
 * width.
 */
#include "AI/FlowRow.h"

#include "Model/Assistant/FlowPlacement.h"

#include <QWidget>

namespace vesk {

namespace {

QList<FlowPlacement::Item> flowRowItems(const QList<QLayoutItem*>& items)
{
    QList<FlowPlacement::Item> out;
    out.reserve(items.size());
    for (QLayoutItem* item : items) {
        FlowPlacement::Item placed;
        placed.ideal = item->sizeHint();
        // The callback keeps a bare item pointer, so the returned list must not outlive the items.
        if (item->hasHeightForWidth())
            placed.atWidth = [item](int w) { return QSize(w, item->heightForWidth(w)); };
        out.append(placed);
    }
    return out;
}

} // namespace

FlowRow::FlowRow(QWidget* parent, int spacing)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow()
{
    // The layout owns its items. takeAt() gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRow::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowRow::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowRow::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowRow::expandingDirections() const
{
    return {};
}

bool FlowRow::hasHeightForWidth() const
{
    return true;
}

int FlowRow::heightForWidth(int width) const
{
    return FlowPlacement::place(flowRowItems(items_), width, spacing()).size.height();
}

QSize FlowRow::sizeHint() const
{
    return FlowPlacement::place(flowRowItems(items_), 0, spacing()).size;
}

QSize FlowRow::minimumSize() const
{
    // Width and height grow separately: minimums of 80x20 and 50x30 give 80x30.
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const auto placed = FlowPlacement::place(flowRowItems(items_), rect.width(), spacing());
    // Positions count from the rect's corner: (60, 0) in a rect at (10, 5) lands at (70, 5).
    for (qsizetype i = 0; i < items_.size(); ++i)
        items_.at(i)->setGeometry(QRect(rect.topLeft() + placed.positions.at(i), placed.sizes.at(i)));
}

} // namespace vesk
