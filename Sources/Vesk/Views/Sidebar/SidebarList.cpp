#include "Views/Sidebar/SidebarList.h"

#include "Views/Sidebar/SidebarModel.h"

namespace vesk {

void SidebarList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    if (!index.isValid() || !index.parent().isValid())
        return;
    QModelIndex section = index;
    while (section.parent().isValid())
        section = section.parent();
    if (section.data(SidebarModel::KindRole).toInt() != int(SidebarModel::Kind::section))
        return;
    const QRect header = visualRect(section);
    const QRect row = visualRect(index);
    // Above the top (or not laid out): show it from its top, as long as the row stays in view under it.
    if (header.isValid() && row.isValid() && header.top() < 0 && row.bottom() - header.top() < viewport()->height())
        QTreeView::scrollTo(section, PositionAtTop);
}

} // namespace vesk
