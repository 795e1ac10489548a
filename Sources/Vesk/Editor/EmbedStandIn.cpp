/*
 * Measures and paints a one-line box that shows a name between a picture symbol on the left and an
 * arrow symbol on the right. Measuring and painting share the same padding and symbol constants,
 * so a box of the wanted width has room for the whole name as long as both get the same font. In a
 * narrower column the measured width is capped and painting shortens the name to fit.
 */
#include "Editor/EmbedStandIn.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace vesk::EmbedStandIn {
namespace {

constexpr qreal padX = 12;
constexpr qreal padY = 9;
constexpr qreal symbol = 16; // the picture symbol's square
constexpr qreal arrow = 11;  // the arrow's square
constexpr qreal gap = 8;
constexpr qreal radius = 6; // as the table grids' corners

// Everything but the name, across.
constexpr qreal chrome = padX + symbol + gap + gap + arrow + padX;

QColor faint(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.55f);
    return color;
}

// A framed landscape: a picture, whatever its format.
void drawPictureSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The points below are fixed offsets inside this frame, 14 by 12 for a 16-wide box, so the
    // hills do not scale with the box.
    const QRectF frame = box.adjusted(1, 2, -1, -2);
    painter.drawRoundedRect(frame, 2, 2);
    QPainterPath hills;
    hills.moveTo(frame.left() + 1.5, frame.bottom() - 1.5);
    hills.lineTo(frame.left() + 5.5, frame.top() + 5.5);
    hills.lineTo(frame.left() + 8.5, frame.top() + 8.5);
    hills.lineTo(frame.left() + 10.5, frame.top() + 6.5);
    hills.lineTo(frame.right() - 1.5, frame.bottom() - 1.5);
    painter.drawPath(hills);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(frame.right() - 3.5, frame.top() + 3.2), 1.4, 1.4);
}

// An arrow leaving a box: the file opens in another application.
void drawOpenElsewhereSymbol(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const qreal l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
    QPainterPath frame;
    // Runs from partway along the top edge round to partway up the right one, leaving the corner
    // open for the arrow.
    frame.moveTo(l + 4.5, t + 1);
    frame.lineTo(l + 1, t + 1);
    frame.lineTo(l + 1, b);
    frame.lineTo(r - 1, b);
    frame.lineTo(r - 1, t + 6.5);
    painter.drawPath(frame);
    QPainterPath out;
    out.moveTo(l + 5.5, t + 6.5);
    out.lineTo(r, t);
    out.moveTo(r - 4, t);
    out.lineTo(r, t);
    out.lineTo(r, t + 4);
    painter.drawPath(out);
}

} // namespace

QSizeF size(const QString& name, const QFont& font, qreal columnWidth)
{
    // Whole points, so the box's edges fall on pixels.
    const QFontMetricsF metrics(font);
    // The symbol sets the least height: a font 14 high still gives 16 + 18 = 34.
    const qreal height = std::ceil(std::max(metrics.height(), symbol) + 2 * padY);
    // The fixed parts add up to 67, so a name 100.4 wide asks for 168, while a column of 120.7
    // caps the box at 120.
    const qreal wanted = std::ceil(chrome + metrics.horizontalAdvance(name));
    return QSizeF(std::max<qreal>(std::min(wanted, std::floor(columnWidth)), 0), height);
}

void draw(QPainter& painter, const QRectF& rect, const QString& name, const QPalette& palette, const QFont& font)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::Text);
    fill.setAlphaF(0.04f);
    // Half a unit in on each side, so the border, centred on its path, stays inside the rectangle.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    // Keeps the symbols from painting past a box narrower than the fixed parts.
    painter.setClipRect(rect);

    const QColor symbols = faint(palette);
    const qreal middle = rect.center().y();
    drawPictureSymbol(painter, QRectF(rect.left() + padX, middle - symbol / 2, symbol, symbol), symbols);
    drawOpenElsewhereSymbol(painter, QRectF(rect.right() - padX - arrow, middle - arrow / 2, arrow, arrow), symbols);

    const QFontMetricsF metrics(font);
    // A box 168 wide leaves 101 for the name; one 120 wide leaves 53, so a name 100.4 wide loses
    // its middle and keeps its start and end.
    const QRectF textRect(rect.left() + padX + symbol + gap, rect.top(), std::max<qreal>(rect.width() - chrome, 0),
                          rect.height());
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(name, Qt::ElideMiddle, textRect.width()));
    painter.restore();
}

} // namespace vesk::EmbedStandIn
