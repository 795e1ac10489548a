#pragma once

// Pictures carried inline as base64 data URIs in converted Markdown ("![alt](data:image/png;base64,...)")
// stored as attachment files: each picture is decoded, handed to the caller's save function, and its
// target replaced by the path that function returns. Pictures that cannot be decoded or stored are
// counted and left as they were. Runs on the caller's thread; the save function is called there, in the
// order of the pictures, and not kept.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::DataURIImages {

struct Result {
    QString markdown;
    int saved = 0;  // pictures stored and rewritten
    int failed = 0; // pictures that could not be decoded or stored; left unchanged
};

// Stores the bytes (extension without dot, proposed stem or none) and returns the link target to write;
// throws when they cannot be stored.
using SaveFunction = std::function<QString(const QByteArray& bytes, const QString& extension, const std::optional<QString>& stem)>;

// The extension for an image subtype ("jpeg" → "jpg", "svg+xml" → "svg"; "bin" for unknown ones).
QString extensionForSubtype(const QString& lowerCaseSubtype);

// The bytes of base64 text, decoded as QByteArray::fromBase64 decodes the text's Latin-1 form by default: every
// unit outside the alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") is skipped, "=" included, and bits left over
// at the end are dropped. Reads the UTF-16 units as they are, without a Latin-1 copy of the text.
QByteArray decodeBase64(QStringView text);

// Rewrites every image whose target is "data:image/<subtype>;base64,<data>". The stem proposed is the
// image's alt text, else `fallbackStem`, else none. A text without "](data:image/" comes back unchanged.
Result rewrite(const QString& markdown, const QString& fallbackStem, const SaveFunction& save);

} // namespace vesk::DataURIImages
