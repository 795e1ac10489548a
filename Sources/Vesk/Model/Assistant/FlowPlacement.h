#pragma once

#include <QList>
#include <QPoint>
#include <QSize>

#include <functional>

namespace vesk {

// Where a wrapping row of items (the citation chips of an answer) puts each item: left to right, a new row
// when the next item would pass the available width W. Rows are flush left; items on a row share its top
// edge.
//
// An item is measured by its ideal size; when that is wider than W it is measured again at width W (an item
// that can wrap its text grows taller instead), and the second answer is its size. The fit test is strict: an
// item that exactly fills the rest of a row stays on it; the gap after a row's last item is never counted
// against W.
struct FlowPlacement {
    static constexpr int DefaultWidth = 260;

    struct Item {
        QSize ideal;
        // The item's size when it is offered width W; null for an item whose height does not depend on its
        // width (it is then W wide and keeps its ideal height).
        std::function<QSize(int)> atWidth;
    };

    struct Result {
        QList<QPoint> positions; // top-left of each item, relative to the block's top-left
        QList<QSize> sizes; // the measured size of each item
        QSize size; // always W wide; (W, 0) without items
    };

    // `width` is the width on offer; 0 or less (no width proposed) means DefaultWidth.
    static Result place(const QList<Item>& items, int width, int spacing);
};

} // namespace vesk
