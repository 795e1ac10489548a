/*
 * Decodes and caches reduced images, works out their drawn size and loads the format plugins ahead
 * of time. `thumbnail` and `fittedSize` are independent: the first bounds the pixels kept in
 * memory, the second the space taken on screen. The cache has no lock, so calls to `thumbnail`
 * must stay on one thread.
 */
#include "Editor/ImageThumbnails.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>

namespace vesk::ImageThumbnails {
namespace {

constexpr int maximumPixels = 1200;

// Costs are byte counts: a 1200 x 900 thumbnail at 4 bytes a pixel costs 4,320,000, so about 62 of
// them fit.
QCache<QString, QImage>& cache()
{
    // Bounded by bytes (256 MB): a vault of many photos would otherwise keep every thumbnail forever.
    static QCache<QString, QImage> images(256 * 1024 * 1024);
    return images;
}

} // namespace

QImage thumbnail(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    // A changed file gets a new key; the entry under its old key stays until the cache pushes it
    // out.
    const QString key = path + u'#' + (modified.isValid() ? QString::number(modified.toMSecsSinceEpoch()) : QStringLiteral("0"));
    if (const QImage* cached = cache().object(key))
        return *cached;
    if (!info.isFile())
        return {};
    // In megabytes, and in force for every image reader in the process.
    QImageReader::setAllocationLimit(256);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is known before decoding, so 4000 x 3000 is read straight to 1200 x 900.
    if (size.isValid() && std::max(size.width(), size.height()) > maximumPixels)
        reader.setScaledSize(size.scaled(maximumPixels, maximumPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches images whose size the reader could not tell beforehand.
    if (std::max(image.width(), image.height()) > maximumPixels)
        image = image.scaled(maximumPixels, maximumPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The cache owns the inserted copy and may delete it at once if it costs too much, so the
    // local image is returned instead.
    cache().insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
    return image;
}

QSizeF fittedSize(QSizeF image, qreal containerWidth, qreal margins, std::optional<int> maxWidth,
                  std::optional<int> maxHeight)
{
    const qreal w = std::max<qreal>(image.width(), 1);
    const qreal h = std::max<qreal>(image.height(), 1);
    const qreal available = std::max<qreal>(containerWidth - margins, 80);
    // For 1000 x 800 in a container of 700 with margins of 20: min(1, 0.68, 0.35) = 0.35, drawn at
    // 350 x 280. A `maxWidth` of 200 lowers that to 0.2, or 200 x 160.
    qreal scale = std::min({1.0, available / w, 280.0 / h});
    if (maxWidth)
        scale = std::min(scale, *maxWidth / w);
    if (maxHeight)
        scale = std::min(scale, *maxHeight / h);
    return QSizeF(image.width() * scale, image.height() * scale);
}

void loadFormatPlugins(QThreadPool& pool, std::function<void(const QList<QByteArray>& formats)> loaded)
{
    pool.start([loaded = std::move(loaded)] {
        // Asking for the formats makes an instance of every plugin (to ask it what it reads): that is the
        // slow part, done once for the process.
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        if (loaded)
            loaded(formats);
    });
}

} // namespace vesk::ImageThumbnails
