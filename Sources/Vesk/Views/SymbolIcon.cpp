#include "Views/SymbolIcon.h"

#include <QHash>

namespace vesk::SymbolIcon {

namespace {

// Freedesktop icon names for the symbols the window itself uses; charm ids are tried as theme names too.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("bell"), QStringLiteral("appointment-new")},
        {QStringLiteral("bell.fill"), QStringLiteral("appointment-soon")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
        {QStringLiteral("sidebar.right"), QStringLiteral("view-right-pane")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("doc.on.doc.fill"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.badge.clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.icloud"), QStringLiteral("dialog-error")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information")},
        {QStringLiteral("icloud.and.arrow.down"), QStringLiteral("folder-download")},
    };
    return names;
}

} // namespace

QIcon icon(const QString& symbol)
{
    if (symbol.isEmpty())
        return {};
    const QString name = themeNames().value(symbol, symbol);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    // Themes such as Adwaita ship many icons only in their symbolic form.
    const QString symbolic = name + QStringLiteral("-symbolic");
    return QIcon::hasThemeIcon(symbolic) ? QIcon::fromTheme(symbolic) : QIcon();
}

bool available(const QString& symbol) { return !icon(symbol).isNull(); }

} // namespace vesk::SymbolIcon
