#pragma once

// Where a vault folder keeps its files as far as syncing between the user's devices goes: in iCloud
// Drive, in another sync service, only on this device, or elsewhere without a recognised service; with
// a short label, a notice that warns when notes may not reach the user's other devices, and a short
// stored form. Pure values; any thread.

#include "Vault/SyncProvider.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

struct VaultPlace {
    enum class Kind {
        service,     // a sync service other than iCloud Drive, by its display name
        iCloudDrive, // the folder is in iCloud Drive
        thisDevice,  // the folder is in local app or file-provider storage of this device
        unknown,     // outside iCloud Drive with no recognised sync service
    };
    Kind kind = Kind::unknown;
    QString name; // the service's display name; empty for the other kinds

    static VaultPlace service(QString name) { return {Kind::service, std::move(name)}; }
    static VaultPlace iCloudDrive() { return {Kind::iCloudDrive, {}}; }
    static VaultPlace thisDevice() { return {Kind::thisDevice, {}}; }
    static VaultPlace unknown() { return {Kind::unknown, {}}; }

    // Classifies a folder from its path, the platform's cloud flag and container name (absent on Linux)
    // and the sync provider detected for it.
    static VaultPlace classify(QStringView path, std::optional<bool> isUbiquitous,
                               const std::optional<QString>& containerName, SyncProvider detected);

    bool isICloudDrive() const { return kind == Kind::iCloudDrive; }
    QString label(QStringView device) const;
    // The warning for the folder (its display name) on this device; absent for iCloud Drive.
    std::optional<QString> syncNotice(QStringView folder, QStringView device) const;

    // "service:<name>", "icloud", "device" or "unknown"; fromStorageValue reads exactly these back.
    QString storageValue() const;
    static std::optional<VaultPlace> fromStorageValue(QStringView value);

    friend bool operator==(const VaultPlace&, const VaultPlace&) = default;
};

} // namespace vesk
