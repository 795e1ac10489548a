/*
 * Works out which sync service holds a vault folder and turns that answer into text and back.
 * Detection goes from the item-level iCloud test to matches on the cleaned path, and only then
 * looks in the folder for the Syncthing marker, so a Dropbox folder that holds a marker still
 * counts as Dropbox. Reading a stored name back compares it with rawValue's own output, so both
 * directions share one spelling.
 */
#include "Vault/SyncProvider.h"

#include "Platform/FileSystem.h"
#include "Platform/UbiquityService.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace vesk {

const std::array<SyncProvider, 6>& allSyncProviders()
{
    static const std::array<SyncProvider, 6> all{SyncProvider::iCloudDrive, SyncProvider::dropbox,
                                                 SyncProvider::googleDrive, SyncProvider::oneDrive,
                                                 SyncProvider::syncthing,   SyncProvider::none};
    return all;
}

QString rawValue(SyncProvider provider)
{
    switch (provider) {
    case SyncProvider::iCloudDrive: return QStringLiteral("iCloudDrive");
    case SyncProvider::dropbox: return QStringLiteral("dropbox");
    case SyncProvider::googleDrive: return QStringLiteral("googleDrive");
    case SyncProvider::oneDrive: return QStringLiteral("oneDrive");
    case SyncProvider::syncthing: return QStringLiteral("syncthing");
    case SyncProvider::none: return QStringLiteral("none");
    }
    return QStringLiteral("none");
}

std::optional<SyncProvider> syncProviderFromRawValue(QStringView raw)
{
    // A case left out of the array would have a raw value that this search cannot read back.
    for (SyncProvider provider : allSyncProviders()) {
        if (raw == rawValue(provider))
            return provider;
    }
    return std::nullopt;
}

QString displayName(SyncProvider provider)
{
    switch (provider) {
    case SyncProvider::iCloudDrive: return QStringLiteral("iCloud Drive");
    case SyncProvider::dropbox: return QStringLiteral("Dropbox");
    case SyncProvider::googleDrive: return QStringLiteral("Google Drive");
    case SyncProvider::oneDrive: return QStringLiteral("OneDrive");
    case SyncProvider::syncthing: return QStringLiteral("Syncthing");
    case SyncProvider::none: return QStringLiteral("this computer only");
    }
    return QString();
}

SyncProvider detectSyncProvider(const QString& folderPath)
{
    const QString path = QDir::cleanPath(folderPath);

    // The item-level iCloud test (never true on Linux, where the path alone can say so).
    if (FileSystem::itemExists(path) && ubiquityService().isUbiquitousItem(path))
        return SyncProvider::iCloudDrive;
    // The closing slash asks for a folder strictly below: cleanPath drops a trailing slash, so
    // "/home/a/Library/Mobile Documents" itself does not match.
    if (path.contains(QLatin1String("/Library/Mobile Documents/")))
        return SyncProvider::iCloudDrive;
    if (path.contains(QLatin1String("/Dropbox")))
        return SyncProvider::dropbox;
    if (path.contains(QLatin1String("/Google Drive")) || path.contains(QLatin1String("/GoogleDrive"))
        || path.contains(QLatin1String("/CloudStorage/GoogleDrive")))
        return SyncProvider::googleDrive;
    if (path.contains(QLatin1String("/OneDrive")))
        return SyncProvider::oneDrive;

    // Any entry named ".stfolder" counts (Syncthing makes it a folder, older versions a file).
    struct stat status {};
    const QByteArray marker = QFile::encodeName(path + QStringLiteral("/.stfolder"));
    // lstat looks at the entry itself, so a dangling link of that name counts too; any failure, a
    // missing folder included, ends in none.
    if (::lstat(marker.constData(), &status) == 0)
        return SyncProvider::syncthing;
    return SyncProvider::none;
}

} // namespace vesk
