// Which sync service a vault folder lies in, and the provider's names.

#include "FakeUbiquity.h"
#include "Vault/SyncProvider.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The answer comes from the path text. iCloud's folder wins over a Dropbox folder inside it, and
// names match by case, so "dropbox" is no provider. The path is cleaned first: the last row
// becomes /Users/me/Library/Dropbox, which no longer lies in Mobile Documents.
TEST(SyncProvider, detectsTheServiceFromThePath)
{
    struct Case {
        const char* path;
        SyncProvider expected;
    } cases[] = {
        {"/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Notes", SyncProvider::iCloudDrive},
        {"/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Dropbox/Notes", SyncProvider::iCloudDrive},
        {"/Users/me/Dropbox/Notes", SyncProvider::dropbox},
        {"/Users/me/Library/CloudStorage/Dropbox-Work/Notes", SyncProvider::dropbox},
        {"/Users/me/Library/CloudStorage/GoogleDrive-Work/Notes", SyncProvider::googleDrive},
        {"/Users/me/Google Drive/Notes", SyncProvider::googleDrive},
        {"/Users/me/OneDrive/Notes", SyncProvider::oneDrive},
        {"/Users/me/dropbox/Notes", SyncProvider::none},
        {"/Users/me/Notes", SyncProvider::none},
        {"/Users/me/Library/Mobile Documents/x/../../Dropbox", SyncProvider::dropbox},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectSyncProvider(QString::fromUtf8(c.path)), c.expected) << c.path;
}

TEST(SyncProvider, aStfolderEntryMeansSyncthing)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-sync-XXXXXX"));
    // The lower-case name matches no provider, so the path alone gives none and only the entry
    // made below can change the answer.
    const QString folder = dir.path() + "/dropbox";
    QDir().mkpath(folder);
    EXPECT_EQ(detectSyncProvider(folder), SyncProvider::none);
    QDir().mkpath(folder + "/.stfolder");
    EXPECT_EQ(detectSyncProvider(folder), SyncProvider::syncthing);
    // A vault created without a provider detects it.
    EXPECT_EQ(Vault(folder).provider(), SyncProvider::syncthing);
    // A provider passed in wins over what is found on disk, where .stfolder still exists.
    EXPECT_EQ(Vault(folder, SyncProvider::dropbox).provider(), SyncProvider::dropbox);
}

TEST(SyncProvider, anICloudItemIsICloudDriveWhateverItsPath)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-sync-XXXXXX"));
    // This has to run before the fake is constructed, while the platform's service is still
    // installed. The same path then gives a different answer through the service alone.
    EXPECT_EQ(detectSyncProvider(dir.path()), SyncProvider::none);
    fakes::FakeUbiquity service;
    service.addUbiquitousFolder(dir.path());
    EXPECT_EQ(detectSyncProvider(dir.path()), SyncProvider::iCloudDrive);
}

TEST(SyncProvider, rawValuesAndDisplayNames)
{
    // The rows are also in the order that allSyncProviders() must return, since the loop compares
    // the two by index.
    struct Case {
        SyncProvider provider;
        const char* raw;
        const char* display;
    } cases[] = {
        {SyncProvider::iCloudDrive, "iCloudDrive", "iCloud Drive"}, {SyncProvider::dropbox, "dropbox", "Dropbox"},
        {SyncProvider::googleDrive, "googleDrive", "Google Drive"}, {SyncProvider::oneDrive, "oneDrive", "OneDrive"},
        {SyncProvider::syncthing, "syncthing", "Syncthing"},        {SyncProvider::none, "none", "this computer only"},
    };
    // Fatal, because a shorter list would be indexed past its end in the loop.
    ASSERT_EQ(allSyncProviders().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allSyncProviders()[i], c.provider);
        EXPECT_EQ(rawValue(c.provider), c.raw);
        EXPECT_EQ(displayName(c.provider), c.display);
        EXPECT_EQ(syncProviderFromRawValue(QString::fromUtf8(c.raw)), c.provider);
    }
    // Raw values match by case, and "Dropbox" is the display name. An unknown value gives an empty
    // optional, not SyncProvider::none, which has a raw value of its own.
    EXPECT_EQ(syncProviderFromRawValue(u"Dropbox"), std::nullopt);
    EXPECT_EQ(syncProviderFromRawValue(u""), std::nullopt);
}

} // namespace
