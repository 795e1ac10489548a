#pragma once

#include <QStyledItemDelegate>

namespace vesk {

// Draws the template picker's rows, with the icon of the selected row in the selection's text colour: the
// document symbol is dark, and the style's selected form of it only darkens it on the highlight further, so it
// could not be made out on a blue row.
class TemplatePickerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace vesk
