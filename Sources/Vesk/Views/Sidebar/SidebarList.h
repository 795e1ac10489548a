#pragma once

// The sidebar's list: a tree view whose sections are its top-level rows. Scrolling a row into view keeps
// the header of the row's section whole above it whenever both fit in the viewport, so a selection that
// moves to the first row of a section (a renamed note lands first in "Recently changed") never leaves the
// list starting below the header. Main thread only.

#include <QTreeView>

namespace vesk {

class SidebarList final : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
};

} // namespace vesk
