/*
 * Turns counts and build-time values into display text; the prompt is built anew for each call,
 * the stamp only once.
 */
#include "Views/Sidebar/SidebarSheets.h"

#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QStringList>

namespace vesk {

QString emptyTrashPrompt(const std::vector<TrashedNote>& trashed, int otherItems)
{
    qsizetype pages = 0;
    for (const TrashedNote& note : trashed) {
        const auto kind = Vault::indexedKind(note.trashPath);
        // A path with no indexed kind counts as a note; only a known kind other than note makes it
        // a page.
        if (kind && *kind != Vault::IndexedKind::note)
            ++pages;
    }
    const qsizetype notes = qsizetype(trashed.size()) - pages;
    const auto phrase = [](qsizetype count, const QString& word) {
        return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
    };
    QStringList phrases;
    // Notes are named even at zero when there are no pages, so the list is never empty and
    // constLast() is valid: nothing in the trash gives "Delete 0 notes forever?".
    if (pages == 0 || notes >= 1)
        phrases << phrase(notes, QStringLiteral(" note"));
    if (pages >= 1)
        phrases << phrase(pages, QStringLiteral(" web page"));
    if (otherItems >= 1)
        phrases << phrase(otherItems, QStringLiteral(" other item"));
    QString joined = phrases.constLast();
    if (phrases.size() > 1)
        joined = phrases.mid(0, phrases.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + joined;
    return QStringLiteral("Delete ") + joined + QStringLiteral(" forever?");
}

QString buildStamp()
{
    // Fixed at the first call, so the application version must be set before then to show.
    static const QString stamp = [] {
        const QString version = QCoreApplication::applicationVersion();
#ifdef VESK_BUILD_NUMBER
        const QString build = QStringLiteral(VESK_BUILD_NUMBER);
#else
        const QString build;
#endif
        return (version.isEmpty() ? QStringLiteral("0.1.0") : version) + QStringLiteral(" (")
            + (build.isEmpty() ? QStringLiteral("dev") : build) + QStringLiteral(")");
    }();
    return stamp;
}

} // namespace vesk
