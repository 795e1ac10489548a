/*
 * Turns symbol names into theme icons and remembers the results. icon() answers from a table held
 * for the current pair of themes; on a miss lookUp() translates the name and asks QIcon.
 * available() goes through icon() as well, so asking first costs no second lookup. The tables and
 * the counter are plain statics without locking.
 */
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
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("tray"), QStringLiteral("mail-inbox")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
        {QStringLiteral("arrow.right.circle"), QStringLiteral("go-next")},
    };
    return names;
}

// Counts the misses of the table in icon(), not the calls to it.
int themeLookups = 0;

QIcon lookUp(const QString& symbol)
{
    ++themeLookups;
    // A symbol that isn't listed is tried under its own name. "mic.fill" becomes
    // "audio-input-microphone", so "audio-input-microphone-symbolic" is tried first and then the
    // plain name.
    const QString name = themeNames().value(symbol, symbol);
    // The one-colour symbolic form first: some themes ship only that, and their full-colour forms read
    // poorly at row and toolbar size.
    const QString symbolic = name + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolic))
        return QIcon::fromTheme(symbolic);
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
}

} // namespace

QIcon icon(const QString& symbol)
{
    if (symbol.isEmpty())
        return {};
    // What each symbol gave, for the theme and fallback theme of the lookups.
    static QHash<QString, QIcon> found;
    static QString themes;
    // The line break keeps the two names apart, so different pairs don't run together into the
    // same text. It also makes the value differ from the initially empty one on the first call.
    const QString current = QIcon::themeName() + u'\n' + QIcon::fallbackThemeName();
    if (current != themes) {
        found.clear();
        themes = current;
    }
    const auto known = found.constFind(symbol);
    if (known != found.constEnd())
        return *known;
    // Null icons are stored too, so a symbol the theme lacks isn't searched for again on each
    // call.
    return *found.insert(symbol, lookUp(symbol));
}

int themeLookupsForTesting() { return themeLookups; }

bool available(const QString& symbol) { return !icon(symbol).isNull(); }

} // namespace vesk::SymbolIcon
