/*
 * Draws a list row in two layers: the style paints the item stripped of its text and icon, then
 * the subclass paints its own texts in the colours returned.
 */
#include "Views/ListRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace vesk {

ListRowDelegate::Colours ListRowDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                                          const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    return {primary, selected ? primary : option.palette.color(QPalette::PlaceholderText)};
}

QFont ListRowDelegate::captionFont(const QFont& base)
{
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels. There the product is cut to a whole number:
    // 14 becomes 11, while 9 gives 7, which is raised to 8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(8, int(font.pixelSize() * 0.85)));
    return font;
}

} // namespace vesk
