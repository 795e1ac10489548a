/*
 * Loads the TrueType fonts of a folder into the application and picks the font for the wordmark.
 * Call registerFonts before wordmark; otherwise the brand family is found only if the system has
 * it installed.
 */
#include "Support/BrandFont.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace vesk::BrandFont {

int registerFonts(const QString& folder)
{
    int registered = 0;
    const QDir fonts(folder);
    for (const QFileInfo& entry : fonts.entryInfoList(QDir::Files)) {
        if (entry.suffix().toLower() != QStringLiteral("ttf"))
            continue;
        // Returns an id from 0 up, or -1 when the file cannot be loaded.
        if (QFontDatabase::addApplicationFont(entry.absoluteFilePath()) >= 0)
            ++registered;
    }
    return registered;
}

QFont wordmark(qreal pointSize)
{
    // The Bold style is checked too, since Qt could otherwise imitate it from a lighter face.
    if (QFontDatabase::hasFamily(wordmarkFamily)
        && QFontDatabase::styles(wordmarkFamily).contains(QStringLiteral("Bold"))) {
        QFont font(wordmarkFamily);
        font.setPointSizeF(pointSize);
        font.setBold(true);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

} // namespace vesk::BrandFont
