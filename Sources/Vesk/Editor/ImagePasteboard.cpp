/*
 * Sorts what a paste or drop offers into image bytes to add and sentences about what was refused.
 * `images` tries the sources in a fixed order and returns at the first that applies, so a later
 * source is never mixed with an earlier one. Files and PNG data pass through with their bytes
 * unchanged; other image data is encoded as PNG. Files with another extension, or that cannot be
 * opened, are skipped without a sentence.
 */
#include "Editor/ImagePasteboard.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

namespace vesk::ImagePasteboard {
namespace {

QString tooLarge(const QString& name)
{
    // An empty name selects the general wording, for image data that came without a file.
    const QString what = name.isEmpty() ? QStringLiteral("The pasted image") : QStringLiteral("\u201C%1\u201D").arg(name);
    return QStringLiteral("%1 is larger than %2 MB and was not added.").arg(what).arg(maximumBytes / (1024 * 1024));
}

} // namespace

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                          QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("webp"),
                                          QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("pdf")};
    return extensions;
}

bool isJustAURL(const QString& text)
{
    // Trimming comes first, so a line break after a copied address does not count as a second
    // line.
    const QString trimmed = text.trimmed();
    return !trimmed.contains(u'\n')
           && (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://"))
               || trimmed.startsWith(QLatin1String("file://")));
}

Result images(const QMimeData& mime, qint64 limit)
{
    Result result;
    QList<QUrl> files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            files.append(url);
    if (!files.isEmpty()) {
        for (const QUrl& url : files) {
            const QFileInfo info(url.toLocalFile());
            // Lowered to match the set, so `Photo.JPG` is found as `jpg`.
            const QString ext = info.suffix().toLower();
            if (!imageExtensions().contains(ext))
                continue;
            // Checking the reported size first spares reading a file already known to be too
            // large.
            if (info.size() > limit) {
                result.refused.append(tooLarge(info.fileName()));
                continue;
            }
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Read at most one unit past the limit: a file that grew since it was measured is refused too.
            QByteArray data = file.read(limit + 1);
            if (data.size() > limit) {
                result.refused.append(tooLarge(info.fileName()));
                continue;
            }
            // Only the last dot splits the name: `trip.day1.png` gives the stem `trip.day1` and
            // the extension `png`.
            result.images.append(PastedImage{std::move(data), ext, info.completeBaseName()});
        }
        // Returns even when no file was an image, so a dropped text file yields an empty result
        // whatever other formats come with it.
        return result;
    }
    // Formatted text or table cells may be copied along with a picture of themselves; the text
    // takes precedence. A lone address does not, as it may accompany a copied image.
    if (mime.hasText() && !isJustAURL(mime.text()))
        return result;
    if (mime.hasFormat(QStringLiteral("image/png"))) {
        QByteArray data = mime.data(QStringLiteral("image/png"));
        if (data.size() > limit)
            result.refused.append(tooLarge(QString()));
        else
            result.images.append(PastedImage{std::move(data), QStringLiteral("png"), std::nullopt});
        return result;
    }
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        if (image.isNull())
            return result;
        // This measures the decoded pixels, not the later PNG: 4000 x 4000 at 4 bytes each is
        // 64,000,000 bytes, over the default limit of 52,428,800.
        if (image.sizeInBytes() > limit) {
            result.refused.append(tooLarge(QString()));
            return result;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG") && png.size() <= limit)
            result.images.append(PastedImage{std::move(png), QStringLiteral("png"), std::nullopt});
    }
    return result;
}

} // namespace vesk::ImagePasteboard
