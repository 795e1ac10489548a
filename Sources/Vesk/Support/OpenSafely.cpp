#include "Support/OpenSafely.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>

namespace vesk::OpenSafely {

namespace {

// MIME types whose files the desktop may start as programs: binaries, scripts (which the shared MIME
// database derives from application/x-executable), launchers, and packaged programs that have an
// interpreter association on common desktops.
//
// A type counts when it is one of these or derives from one, except through ECMAScript: the database
// derives application/ecmascript from application/x-executable, and application/javascript, application/json
// and every "+json" format from it, yet no desktop runs a JavaScript file without its execute bit (which is
// tested before) and a JSON file is data. Those open in their application like any text.
bool isProgramType(const QMimeType& type)
{
    static const QSet<QString> programs{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
    };
    static const QSet<QString> notPrograms{
        QStringLiteral("application/ecmascript"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
    };
    if (!type.isValid())
        return false;
    // The ancestors, walked by hand so the walk stops at ECMAScript; the database's chains are a few
    // types long, and `seen` keeps a cycle in a broken database from looping.
    static const QMimeDatabase mimes;
    QStringList pending{type.name()};
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        if (seen.contains(name) || notPrograms.contains(name))
            continue;
        seen.insert(name);
        if (programs.contains(name))
            return true;
        const QMimeType known = name == type.name() ? type : mimes.mimeTypeForName(name);
        if (notPrograms.contains(known.name()))
            continue;
        pending.append(known.parentMimeTypes());
    }
    return false;
}

void defaultShowItems(const QStringList& uris, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(!finished->isError());
                         finished->deleteLater();
                     });
}

} // namespace

Desktop& desktop()
{
    static Desktop services{
        [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); },
        defaultShowItems,
    };
    return services;
}

bool couldRun(const QString& path)
{
    const QFileInfo link(path);
    const QString target = link.canonicalFilePath();
    if (target.isEmpty())
        return false;
    const QFileInfo file(target);
    if (file.isDir())
        return false;
    const auto isLauncherName = [](const QString& name) {
        return name.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive);
    };
    if (isLauncherName(link.fileName()) || isLauncherName(file.fileName()))
        return true;
    struct stat status {};
    const QByteArray native = QFile::encodeName(target);
    if (::stat(native.constData(), &status) != 0)
        return true; // cannot tell what it is: do not hand it to an opener
    if (!S_ISREG(status.st_mode))
        return true; // devices, sockets and pipes are nothing to open
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return true;
    static const QMimeDatabase mimes;
    return isProgramType(mimes.mimeTypeForFile(target, QMimeDatabase::MatchContent))
        || isProgramType(mimes.mimeTypeForFile(link.fileName(), QMimeDatabase::MatchExtension))
        || isProgramType(mimes.mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension));
}

Outcome open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Outcome::missing;
    if (couldRun(path)) {
        revealInFileManager({info.absoluteFilePath()});
        return Outcome::revealed;
    }
    desktop().openUrl(QUrl::fromLocalFile(info.absoluteFilePath()).toString());
    return Outcome::opened;
}

void revealInFileManager(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList uris;
    for (const QString& path : paths)
        uris << QUrl::fromLocalFile(path).toString();
    const QString folder = QFileInfo(paths.front()).absolutePath();
    desktop().showItems(uris, [folder](bool shown) {
        if (!shown)
            desktop().openUrl(QUrl::fromLocalFile(folder).toString());
    });
}

} // namespace vesk::OpenSafely
