#pragma once

// What counts as an image on a clipboard or in a drop, for the editor's paste and drop and for quick
// capture. Image files are read whole, so each file and raw image is limited to `maximumBytes`; larger ones
// are refused with a sentence for the user instead of being read.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;

namespace vesk {

struct PastedImage {
    QByteArray data;
    QString ext;                // lower case, no dot; "png" for image data that did not come from a file
    std::optional<QString> stem; // file name without extension, for images that came from a file

    friend bool operator==(const PastedImage&, const PastedImage&) = default;
};

namespace ImagePasteboard {

// 50 MB: more than any photo or screenshot; a larger "image" is refused rather than read into memory.
inline constexpr qint64 maximumBytes = 50LL * 1024 * 1024;

const QSet<QString>& imageExtensions();
// True when the text, trimmed, is one line starting with "http://", "https://" or "file://".
bool isJustAURL(const QString& text);

struct Result {
    QList<PastedImage> images;
    QStringList refused; // finished sentences, one per refused file or image
};

// The images on `mime`, by the first rule that applies: image files (only files are looked at when there
// are any); nothing when there is text that is not just a URL; PNG data; other image data converted to PNG.
Result images(const QMimeData& mime, qint64 limit = maximumBytes);

} // namespace ImagePasteboard
} // namespace vesk
