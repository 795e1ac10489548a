#pragma once

// What the editor draws under an embed whose file it cannot draw as a picture (a Windows metafile from a
// Word document, a HEIC photo, a sound, a PDF, a damaged image): a box the height of one line of text with a
// picture symbol, the file's name and an "opens elsewhere" arrow. A click on it opens the file with the
// desktop's default application. Without it the embed's line would stand empty, its markup hidden.
//
// Pure painting and measuring, no state; main thread only (fonts and painters).

#include <QRectF>
#include <QSizeF>
#include <QString>

class QFont;
class QPainter;
class QPalette;

namespace vesk::EmbedStandIn {

// The size of the stand-in for a file named `name` in `font`: as wide as the name needs, never wider than
// `columnWidth` (a longer name loses characters from its middle).
QSizeF size(const QString& name, const QFont& font, qreal columnWidth);

// Draws the stand-in into `rect` (a rectangle of `size`), in the palette's colours.
void draw(QPainter& painter, const QRectF& rect, const QString& name, const QPalette& palette, const QFont& font);

} // namespace vesk::EmbedStandIn
