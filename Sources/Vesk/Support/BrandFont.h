#pragma once

// The product's own typeface: the TrueType files in the application's "Fonts" resource folder are made
// available to this process only, and the wordmark is drawn in the bold face when it is there, else in the
// bold monospaced system font. Nothing here fails visibly. Main thread only.

#include <QFont>
#include <QString>

namespace vesk::BrandFont {

inline const QString wordmarkFamily = QStringLiteral("Harlund Mono");

// Registers every file with the extension "ttf" (any case) in `folder` (default: the resource folder
// ":/Fonts"); other files, OpenType ones included, are passed over. Answers how many were registered.
int registerFonts(const QString& folder = QStringLiteral(":/Fonts"));

QFont wordmark(qreal pointSize);

} // namespace vesk::BrandFont
