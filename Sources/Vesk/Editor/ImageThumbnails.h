#pragma once

// Thumbnails of embedded images: decoded at most 1200 pixels on their longer side (scaled decode, EXIF
// orientation applied, Qt's allocation limit in force), cached for the process by path and modification
// time, so an unchanged file is decoded once and a replaced one again.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QThreadPool;

namespace vesk::ImageThumbnails {

// The cached thumbnail of the image file, or a null image when it cannot be read.
QImage thumbnail(const QString& path);
// The drawn size: never enlarged, never wider than the column (container width less `margins`, at least
// 80), never taller than 280 points, and within the embed's own limits.
QSizeF fittedSize(QSizeF image, qreal containerWidth, qreal margins, std::optional<int> maxWidth,
                  std::optional<int> maxHeight);

// Loads Qt's image format plugins on `pool`. Left alone, the first image read loads every one of them on
// the thread that reads it (the GUI thread, for the first note with an image), which takes long on a cold
// start. `loaded`, when given, runs on the pool's thread afterwards with the formats images can be read in.
// Any thread; returns at once.
void loadFormatPlugins(QThreadPool& pool, std::function<void(const QList<QByteArray>& formats)> loaded = {});

} // namespace vesk::ImageThumbnails
