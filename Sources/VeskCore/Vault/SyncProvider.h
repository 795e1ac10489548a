#pragma once

// The sync service a vault folder lies in. Several behaviours depend on it: iCloud placeholders are listed
// and count as taken names only in an iCloud Drive vault.

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vesk {

enum class SyncProvider { iCloudDrive, dropbox, googleDrive, oneDrive, syncthing, none };

// Every case, in declaration order.
const std::array<SyncProvider, 6>& allSyncProviders();

// The case name ("iCloudDrive", "dropbox", ...): the form in which a provider is stored.
QString rawValue(SyncProvider provider);
// Exactly one of the six raw values (case-sensitive); absent for any other text.
std::optional<SyncProvider> syncProviderFromRawValue(QStringView raw);

// The name shown to the user: "iCloud Drive", "Dropbox", "Google Drive", "OneDrive", "Syncthing", and
// "this computer only" for a folder that no service syncs.
QString displayName(SyncProvider provider);

// Decides the service from the folder, first match wins: the folder is an iCloud item; its standardised path
// contains "/Library/Mobile Documents/" (iCloud Drive), "/Dropbox", "/Google Drive", "/GoogleDrive" or
// "/CloudStorage/GoogleDrive", "/OneDrive" (case-sensitive); an entry ".stfolder" lies directly in the
// folder (Syncthing); otherwise none. A folder that does not exist is decided by its path alone.
// Never fails; any thread may call it.
SyncProvider detectSyncProvider(const QString& folderPath);

} // namespace vesk
