#pragma once

// The full image of a clicked thumbnail in a floating, zoomable window. At most one is open: showing another
// closes the previous one. Main thread only.

#include <QRectF>
#include <QSizeF>
#include <QString>

class QWidget;

namespace vesk::ImageLightbox {

// Closes the open lightbox, then shows the image file in a new one (nothing more when it cannot be read).
void show(const QString& path);
// The window shown last (null before the first), for tests.
QWidget* current();
// The window's content size for an image on a screen area: the image size, at most 90% of the screen, at
// least 320 x 240.
QSizeF contentSize(QSizeF image, QSizeF screen);
// The zoom that shows the whole image in `content` when it does not fit, else 1.
double initialZoom(QSizeF image, QSizeF content);

} // namespace vesk::ImageLightbox
