/*
 * Recolours the icon of a selected, enabled row while the style option is being prepared, so the
 * style then paints a decoration that already matches the highlighted text.
 */
#include "Capture/TemplatePickerRowDelegate.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace vesk {

namespace {

// The icon's shape, filled with one colour.
QIcon tinted(const QIcon& icon, const QSize& size, qreal scale, const QColor& color)
{
    QPixmap shape = icon.pixmap(size, scale);
    if (shape.isNull())
        return icon;
    QPainter painter(&shape);
    // SourceIn keeps the alpha of the pixels already there and takes only the colour from the
    // fill, so soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(), shape.size()), color);
    painter.end();
    QIcon result;
    result.addPixmap(shape, QIcon::Normal);
    // Without a pixmap of its own for Selected, QIcon would derive one from Normal through the
    // style and alter the colour again.
    result.addPixmap(shape, QIcon::Selected);
    return result;
}

} // namespace

void TemplatePickerRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected) || !(option->state & QStyle::State_Enabled) || option->icon.isNull())
        return;
    // The colour group the style draws the row's text in.
    const QPalette::ColorGroup group = option->state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const qreal scale = option->widget ? option->widget->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    option->icon = tinted(option->icon, option->decorationSize, scale,
                          option->palette.color(group, QPalette::HighlightedText));
}

} // namespace vesk
