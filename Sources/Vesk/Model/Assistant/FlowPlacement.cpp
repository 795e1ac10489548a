/*
 * Lays items out from left to right, wraps them into rows and returns each position and size with
 * the total area.
 */
#include "Model/Assistant/FlowPlacement.h"

#include <algorithm>

namespace vesk {

FlowPlacement::Result FlowPlacement::place(const QList<Item>& items, int width, int spacing)
{
    const int w = width > 0 ? width : DefaultWidth;
    Result result;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const Item& item : items) {
        QSize size = item.ideal;
        if (size.width() > w)
            size = item.atWidth ? item.atWidth(w) : QSize(w, item.ideal.height());
        // With w 100 and spacing 8, a 60-wide item leaves x at 68, so a 40-wide one wraps. Testing
        // x > 0 prevents empty rows.
        if (x > 0 && x + size.width() > w) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPoint(x, y));
        result.sizes.append(size);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    result.size = QSize(w, y + rowHeight);
    return result;
}

} // namespace vesk
