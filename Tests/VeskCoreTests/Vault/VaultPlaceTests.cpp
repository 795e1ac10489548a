/*
 * Checks how a folder's path, an optional ubiquity flag, an optional container name and the
 * detected sync provider become one VaultPlace, and which of them wins when they disagree. The
 * resulting place is then followed two ways: into a storage string and back, and into the label
 * and sync notice shown to the user. The tests work on plain values, with no files and no shared
 * state, so they can run in any order.
 */
#include "Vault/VaultPlace.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VaultPlace, ClassifiesInOrder)
{
    // The flag has three states: yes, no and not known. The first field is printed on failure to
    // tell which row broke.
    struct Case { const char* why; QString path; std::optional<bool> ubiquitous; std::optional<QString> container;
                  SyncProvider detected; VaultPlace expected; };
    const QString plain = QStringLiteral("/home/me/Notes");
    // Several rows hold signals that conflict. In the first the path beats a false flag and
    // Dropbox; the file provider row gives this device although Dropbox was detected. The
    // container " Dropbox " is trimmed, and iCloud detected without its path or flag isn't enough.
    const Case cases[] = {
        {"iCloud path wins over everything", QStringLiteral("/Users/me/Library/Mobile Documents/Notes"), false,
         QStringLiteral("Dropbox"), SyncProvider::dropbox, VaultPlace::iCloudDrive()},
        {"ubiquitous with a named container", plain, true, QStringLiteral(" Dropbox "), SyncProvider::none,
         VaultPlace::service(QStringLiteral("Dropbox"))},
        {"ubiquitous iCloud container", plain, true, QStringLiteral("iCloud Drive"), SyncProvider::none, VaultPlace::iCloudDrive()},
        {"ubiquitous without a container", plain, true, std::nullopt, SyncProvider::none, VaultPlace::iCloudDrive()},
        {"syncthing even in app storage", QStringLiteral("/x/Containers/Data/Application/y"), std::nullopt, std::nullopt,
         SyncProvider::syncthing, VaultPlace::service(QStringLiteral("Syncthing"))},
        {"file provider storage", QStringLiteral("/x/File Provider Storage"), false, std::nullopt, SyncProvider::dropbox,
         VaultPlace::thisDevice()},
        {"dropbox", plain, std::nullopt, std::nullopt, SyncProvider::dropbox, VaultPlace::service(QStringLiteral("Dropbox"))},
        {"google drive", plain, std::nullopt, std::nullopt, SyncProvider::googleDrive, VaultPlace::service(QStringLiteral("Google Drive"))},
        {"onedrive", plain, std::nullopt, std::nullopt, SyncProvider::oneDrive, VaultPlace::service(QStringLiteral("OneDrive"))},
        {"plain folder", plain, std::nullopt, std::nullopt, SyncProvider::none, VaultPlace::unknown()},
        {"detected iCloud without the path", plain, false, std::nullopt, SyncProvider::iCloudDrive, VaultPlace::unknown()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultPlace::classify(c.path, c.ubiquitous, c.container, c.detected), c.expected) << c.why;
}

TEST(VaultPlace, StorageValuesRoundTripExactly)
{
    for (const VaultPlace& place : {VaultPlace::service(QStringLiteral("Dropbox")), VaultPlace::iCloudDrive(),
                                    VaultPlace::thisDevice(), VaultPlace::unknown()})
        EXPECT_EQ(VaultPlace::fromStorageValue(place.storageValue()), place);
    EXPECT_EQ(VaultPlace::service(QStringLiteral("Dropbox")).storageValue(), QStringLiteral("service:Dropbox"));
    // A service needs a name, and near misses such as "iCloud" aren't accepted. The result is
    // empty rather than unknown(), which is itself a value that can be stored.
    EXPECT_EQ(VaultPlace::fromStorageValue(u"service:"), std::nullopt);
    EXPECT_EQ(VaultPlace::fromStorageValue(u"iCloud"), std::nullopt);
    EXPECT_EQ(VaultPlace::fromStorageValue(u""), std::nullopt);
}

TEST(VaultPlace, LabelsAndNotices)
{
    // The device word appears only in this label. The others are given "x" to show that they
    // ignore it.
    EXPECT_EQ(VaultPlace::thisDevice().label(u"Mac"), QStringLiteral("On My Mac"));
    EXPECT_EQ(VaultPlace::iCloudDrive().label(u"x"), QStringLiteral("iCloud Drive"));
    EXPECT_EQ(VaultPlace::service(QStringLiteral("Dropbox")).label(u"x"), QStringLiteral("Dropbox"));
    EXPECT_EQ(VaultPlace::unknown().label(u"x"), QStringLiteral("Not in a synced folder"));
    EXPECT_TRUE(VaultPlace::iCloudDrive().isICloudDrive());
    EXPECT_FALSE(VaultPlace::unknown().isICloudDrive());

    // No notice at all for iCloud Drive, while a named service still gets one, since its syncing
    // depends on that service.
    EXPECT_EQ(VaultPlace::iCloudDrive().syncNotice(u"Notes", u"computer"), std::nullopt);
    EXPECT_EQ(VaultPlace::thisDevice().syncNotice(u"Notes", u"computer"),
              QStringLiteral("\u201CNotes\u201D is on this computer, so notes in it won't sync with your other devices. "
                             "Pick a synced folder to share one vault with your other devices."));
    EXPECT_EQ(VaultPlace::unknown().syncNotice(u"Notes", u"computer"),
              QStringLiteral("\u201CNotes\u201D isn't in a synced folder, so notes in it may not sync with your other devices."));
    EXPECT_EQ(VaultPlace::service(QStringLiteral("Dropbox")).syncNotice(u"Notes", u"computer"),
              QStringLiteral("\u201CNotes\u201D is in Dropbox. Your other devices see these notes only if Dropbox syncs them there."));
}
