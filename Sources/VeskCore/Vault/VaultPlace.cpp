/*
 * Sorts a vault folder into one of four kinds of place and turns that kind into user-facing text
 * or a stored string. The tests in classify run from the strongest evidence to the weakest and the
 * first match wins, so their order is part of the result. The label, the notice and the stored
 * form depend only on the resulting kind and name, and fromStorageValue turns a stored string back
 * into an equal value.
 */
#include "Vault/VaultPlace.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

VaultPlace VaultPlace::classify(QStringView path, std::optional<bool> isUbiquitous,
                                const std::optional<QString>& containerName, SyncProvider detected)
{
    if (path.contains(u"/Library/Mobile Documents/"))
        return iCloudDrive();
    if (isUbiquitous.value_or(false)) {
        // A missing container name becomes an empty string, which counts as iCloud Drive just as a
        // name containing "iCloud" does. The service returned below therefore has a non-empty
        // name.
        const QString container = unicode::trimmedWhitespaceAndNewlines(containerName.value_or(QString()));
        if (container.isEmpty() || container.contains(u"iCloud", Qt::CaseInsensitive))
            return iCloudDrive();
        return service(container);
    }
    // Tested before the local storage paths, so a Syncthing folder inside an app container is
    // still reported as synced. The providers in the switch further down come after those paths
    // and lose to them.
    if (detected == SyncProvider::syncthing)
        return service(QStringLiteral("Syncthing"));
    // The endsWith test catches the storage folder itself, whose path has no trailing slash.
    if (path.contains(u"/File Provider Storage/") || path.endsWith(u"/File Provider Storage")
        || path.contains(u"/Containers/Data/Application/") || path.contains(u"/Containers/Shared/AppGroup/"))
        return thisDevice();
    switch (detected) {
    case SyncProvider::dropbox:
        return service(QStringLiteral("Dropbox"));
    case SyncProvider::googleDrive:
        return service(QStringLiteral("Google Drive"));
    case SyncProvider::oneDrive:
        return service(QStringLiteral("OneDrive"));
    default:
        return unknown();
    }
}

QString VaultPlace::label(QStringView device) const
{
    switch (kind) {
    case Kind::service:
        return name;
    case Kind::iCloudDrive:
        return QStringLiteral("iCloud Drive");
    case Kind::thisDevice:
        return QStringLiteral("On My ") + device.toString();
    case Kind::unknown:
        break;
    }
    return QStringLiteral("Not in a synced folder");
}

std::optional<QString> VaultPlace::syncNotice(QStringView folder, QStringView device) const
{
    const QString quoted = QStringLiteral("\u201C") + folder.toString() + QStringLiteral("\u201D");
    switch (kind) {
    case Kind::iCloudDrive:
        return std::nullopt;
    case Kind::thisDevice:
        return quoted + QStringLiteral(" is on this ") + device.toString()
            + QStringLiteral(", so notes in it won't sync with your other devices. "
                             "Pick a synced folder to share one vault with your other devices.");
    case Kind::service:
        return quoted + QStringLiteral(" is in ") + name + QStringLiteral(". Your other devices see these notes ")
            + QStringLiteral("only if ") + name + QStringLiteral(" syncs them there.");
    case Kind::unknown:
        break;
    }
    return quoted + QStringLiteral(" isn't in a synced folder, so notes in it may not sync with your other devices.");
}

QString VaultPlace::storageValue() const
{
    switch (kind) {
    case Kind::service:
        return QStringLiteral("service:") + name;
    case Kind::iCloudDrive:
        return QStringLiteral("icloud");
    case Kind::thisDevice:
        return QStringLiteral("device");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<VaultPlace> VaultPlace::fromStorageValue(QStringView value)
{
    if (value == u"icloud")
        return iCloudDrive();
    if (value == u"device")
        return thisDevice();
    if (value == u"unknown")
        return unknown();
    // "service:" is 8 characters long, so "service:Dropbox" gives "Dropbox", while a bare
    // "service:" has no name and is rejected.
    if (value.startsWith(u"service:") && value.size() > 8)
        return service(value.sliced(8).toString());
    return std::nullopt;
}

} // namespace vesk
