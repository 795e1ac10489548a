#include "Support/OpenSafely.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <sys/stat.h>

namespace vesk::OpenSafely {

namespace {

// MIME types whose files the desktop may start as programs: binaries, scripts (which the shared MIME
// database derives from application/x-executable), launchers, and packaged programs that have an
// interpreter association on common desktops.
bool isProgramType(const QMimeType& type)
{
    static const QStringList programs{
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
    if (!type.isValid())
        return false;
    for (const QString& program : programs) {
        if (type.name() == program || type.inherits(program))
            return true;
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
