/*
 * Runs ConflictResolver over real temporary files and a fake version store, checking which
 * conflicts are found, what a resolution does to the note and its folder, and what the store is
 * told afterwards. A typical resolve test plants versions in the store, takes a NoteConflict
 * snapshot with theConflict() and hands it to resolve, which asks the store again, so the snapshot
 * may be older than the list. The assertions then compare file bytes, the folder listing and the
 * calls the fake recorded. Separate tests check when a version looks empty and how its summary
 * reads, and the last one puts LinuxFileVersionStore behind the same resolver.
 */
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"
#include "Watch/NoteConflict.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSysInfo>
#include <QTimeZone>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;
using ResolveOutcome = ConflictResolver::ResolveOutcome;
using StoreVersion = FileVersionStore::Version;

namespace {

// A version store over real files: each conflict version is a file under ".versions" (outside the
// note listing); replacing copies its bytes over the note.
class FakeVersionStore final : public FileVersionStore {
public:
    std::optional<std::vector<Version>> unresolvedConflictVersions(const QString& itemPath) override
    {
        // An absent key and an empty list mean different things: with nullopt, resolve does
        // nothing and answers settled, while keepBoth on an empty list still marks, removes and
        // answers resolved.
        if (!versions.contains(itemPath))
            return std::nullopt;
        return versions.value(itemPath);
    }
    void markResolved(const QString& itemPath, const std::vector<Version>& resolvedVersions) override
    {
        // Erasing the last version leaves the key with an empty list; the key itself goes away
        // only in removeOtherVersions.
        for (const Version& v : resolvedVersions)
            std::erase(versions[itemPath], v);
        // Grows in step with resolvedCounts, one entry per call, so a call with zero versions
        // shows as a count of 0 instead of looking like no call.
        resolved.append(itemPath);
        resolvedCounts.append(int(resolvedVersions.size()));
    }
    // A path without an entry gives nullopt, which makes the resolver describe the current version
    // from the note file.
    std::optional<Version> currentVersion(const QString& itemPath) override { return current.value(itemPath); }
    void removeOtherVersions(const QString& itemPath) override
    {
        // Logged before the possible throw, so a failed attempt is still recorded while the
        // version list stays as it was.
        removals.append(itemPath);
        if (removalFails)
            throw Error(QStringLiteral("The versions couldn't be removed."));
        // Drops the key, not just its contents, so the next lookup answers nullopt and a second
        // resolve finds the note settled.
        versions.remove(itemPath);
    }

    // Keyed by the full note path as path() builds it.
    QHash<QString, std::vector<Version>> versions;
    QHash<QString, std::optional<Version>> current;
    QStringList resolved;
    QList<int> resolvedCounts;
    QStringList removals;
    bool removalFails = false;
};

// Fixed in UTC, so a summary formatted with QTimeZone::utc() doesn't depend on the machine's time
// zone.
const QDateTime monday(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc());

} // namespace

// Gives each test its own vault with one note of five bytes, "mine\n", and an empty store.
// GoogleTest builds a new fixture object per test, so the recorded calls always start empty.
class ConflictedNotes : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Scan examines nothing under SyncProvider::none, so the vault needs a sync service; with
        // Dropbox, iCloud placeholder names have no effect on how copies are named.
        vault = std::make_unique<Vault>(dir.path(), SyncProvider::dropbox);
        note = path(QStringLiteral("Projects/Plan.txt"));
        writeFile(note, "mine\n");
    }

    // A conflict version with the given bytes, saved by `device`.
    StoreVersion version(const QString& id, const QByteArray& bytes, std::optional<QString> device)
    {
        // The id doubles as the file name, so two versions in one test need different ids, or the
        // later call overwrites the bytes of the earlier one.
        const QString file = path(QStringLiteral(".versions/") + id);
        writeFile(file, bytes);
        return {file, std::move(device), id, monday};
    }

    // Takes a snapshot of the store's present list. Later changes to the store don't reach it,
    // which lets a test resolve with an outdated conflict.
    NoteConflict theConflict()
    {
        auto found = ConflictResolver::conflict(note, QStringLiteral("Projects/Plan.txt"), store);
        // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and can't be used
        // in a function that returns one; on failure the caller gets an empty conflict.
        EXPECT_TRUE(found);
        return found.value_or(NoteConflict{});
    }

    QStringList projectFiles() const
    {
        // Hidden files are listed too, so placeholders starting with a dot count as folder
        // contents.
        QStringList names = QDir(path(QStringLiteral("Projects"))).entryList(QDir::Files | QDir::Hidden);
        // Sorts by code unit whatever the locale: a space comes before a dot, so "Plan (conflict
        // from Studio) 2.md" precedes "Plan (conflict from Studio).md".
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<Vault> vault;
    QString note;
    FakeVersionStore store;
};

// Of three notes just one is reported: Quiet.md has no list and Settled.md has an empty one.
TEST_F(ConflictedNotes, ScanListsNotesWithVersions)
{
    writeFile(path(QStringLiteral("Quiet.md")), "no conflict");
    writeFile(path(QStringLiteral("Settled.md")), "empty list");
    store.versions.insert(path(QStringLiteral("Settled.md")), {});
    store.versions.insert(note, {version(QStringLiteral("v1"), "theirs", QStringLiteral("Studio")),
                                 version(QStringLiteral("v2"), "\xff\xfe not text", std::nullopt)});
    store.current.insert(note, StoreVersion{note, QStringLiteral("Laptop"), QStringLiteral("cur"), monday.addSecs(60)});

    const auto conflicts = ConflictResolver::scan(*vault, store);
    ASSERT_EQ(conflicts.size(), 1u);
    const NoteConflict& c = conflicts[0];
    EXPECT_EQ(c.relativePath, QStringLiteral("Projects/Plan.txt"));
    EXPECT_EQ(c.url, note);
    // The id, date and device come from the store's current version, the text and size from the
    // note's bytes: "mine\n" is 5.
    EXPECT_EQ(c.current, (NoteConflict::Version{QStringLiteral("cur"), monday.addSecs(60), QStringLiteral("Laptop"),
                                                QStringLiteral("mine\n"), 5}));
    ASSERT_EQ(c.others.size(), 2u);
    EXPECT_EQ(c.others[0], (NoteConflict::Version{QStringLiteral("v1"), monday, QStringLiteral("Studio"),
                                                  QStringLiteral("theirs"), 6}));
    EXPECT_EQ(c.others[1].text, std::nullopt) << "bytes that are not UTF-8 give no text";
    // The size is known even without text: two invalid bytes plus the nine of " not text" make 11.
    EXPECT_EQ(c.others[1].byteSize, 11);
    EXPECT_TRUE(c.others[1].looksEmpty());
    EXPECT_TRUE(c.hasEmptyVersionRisk());

    // Outside every sync service nothing is examined.
    const Vault local(dir.path(), SyncProvider::none);
    // The store still holds versions for the note, so only the provider can make this result
    // empty.
    EXPECT_TRUE(ConflictResolver::scan(local, store).empty());
}

// With no entry in store.current, the id falls back to "current", the date to distantPast() and
// the device to none, while text and size are still read from the note.
TEST_F(ConflictedNotes, CurrentVersionTheStoreDoesNotGiveComesFromTheNote)
{
    store.versions.insert(note, {version(QStringLiteral("v1"), "theirs", std::nullopt)});
    const NoteConflict c = theConflict();
    EXPECT_EQ(c.current, (NoteConflict::Version{QStringLiteral("current"), distantPast(), std::nullopt,
                                                QStringLiteral("mine\n"), 5}));
}

TEST(NoteConflictVersion, LooksEmptyAndRisk)
{
    using V = NoteConflict::Version;
    // Only white space, yet 6 bytes long: three ASCII characters plus U+2028, which takes three
    // bytes in UTF-8. A non-zero size therefore doesn't stop a version from looking empty.
    const V empty{QStringLiteral("e"), monday, std::nullopt, QStringLiteral(" \n\t\u2028"), 6};
    const V none{QStringLiteral("n"), monday, std::nullopt, std::nullopt, 0};
    const V full{QStringLiteral("f"), monday, std::nullopt, QStringLiteral("x"), 1};
    EXPECT_TRUE(empty.looksEmpty());
    EXPECT_TRUE(none.looksEmpty());
    EXPECT_FALSE(full.looksEmpty());
    // A size of 0 is enough on its own, even when text is present.
    EXPECT_TRUE((V{QStringLiteral("z"), monday, std::nullopt, QStringLiteral("x"), 0}.looksEmpty()));

    struct Case { const char* name; V current; std::vector<V> others; bool risk; };
    // The risk needs a mix: at least one version that looks empty and one that doesn't, on
    // whichever side the empty one is.
    const Case cases[] = {
        {"empty current, full other", empty, {full}, true},
        {"full current, empty other", full, {none}, true},
        {"all empty", empty, {none, empty}, false},
        {"none empty", full, {full}, false},
    };
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    for (const Case& c : cases)
        EXPECT_EQ((NoteConflict{QStringLiteral("a.md"), QStringLiteral("/a.md"), c.current, c.others}.hasEmptyVersionRisk()),
                  c.risk)
            << c.name;
}

TEST(NoteConflictVersion, Summary)
{
    using V = NoteConflict::Version;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString withDevice = V{QStringLiteral("a"), monday, QStringLiteral("Studio"), QStringLiteral("hello"), 12}
                                   .summary(english, QTimeZone::utc());
    // Start and end are checked separately because the character between the time and AM depends
    // on the locale data, which may use a plain or a narrow no-break space.
    EXPECT_TRUE(withDevice.startsWith(QStringLiteral("Mar 2, 2026, 9:30"))) << withDevice.toStdString();
    EXPECT_TRUE(withDevice.endsWith(QStringLiteral("AM \u00B7 Studio \u00B7 12 bytes"))) << withDevice.toStdString();

    const QString noDevice = V{QStringLiteral("a"), monday, std::nullopt, QStringLiteral("hello"), 12}.summary(english, QTimeZone::utc());
    // A missing device drops its separator as well, leaving one between date and size.
    EXPECT_EQ(noDevice.count(QStringLiteral(" \u00B7 ")), 1);
    EXPECT_TRUE(noDevice.endsWith(QStringLiteral("AM \u00B7 12 bytes"))) << noDevice.toStdString();

    // Without text the last part reads "empty", although the size is 11 bytes.
    const QString notText = V{QStringLiteral("a"), monday, std::nullopt, std::nullopt, 11}.summary(english, QTimeZone::utc());
    EXPECT_TRUE(notText.endsWith(QStringLiteral(" \u00B7 empty"))) << notText.toStdString();
}

// The version is chosen by id and its bytes replace the note unchanged, line ending included. The
// version not chosen is marked resolved in the same call, hence a count of 2.
TEST_F(ConflictedNotes, KeepOtherReplacesTheNote)
{
    store.versions.insert(note, {version(QStringLiteral("v1"), "first", QStringLiteral("Studio")),
                                 version(QStringLiteral("v2"), "second\r\n", QStringLiteral("Studio"))});
    EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepOther(QStringLiteral("v2")), *vault, store),
              ResolveOutcome::resolved);
    EXPECT_EQ(readFile(note), QByteArray("second\r\n"));
    EXPECT_EQ(projectFiles(), QStringList{QStringLiteral("Plan.txt")});
    EXPECT_EQ(store.resolvedCounts, QList<int>{2});
    EXPECT_EQ(store.removals, QStringList{note});
}

TEST_F(ConflictedNotes, KeepOtherWithAVersionThatIsGoneChangesNothing)
{
    // Built in a lambda called on the spot, so the snapshot can be const and still date from
    // before the list changes below.
    const NoteConflict seen = [&] {
        store.versions.insert(note, {version(QStringLiteral("v1"), "first", std::nullopt)});
        return theConflict();
    }();
    // Resolved elsewhere meanwhile: another version list, or an empty one.
    for (const std::vector<StoreVersion>& now :
         {std::vector<StoreVersion>{version(QStringLiteral("v9"), "other", std::nullopt)}, std::vector<StoreVersion>{}}) {
        store.versions.insert(note, now);
        // The id is looked up in the store's present list; v1 is still in the snapshot, but that
        // doesn't count.
        EXPECT_THROW(ConflictResolver::resolve(seen, ConflictResolution::keepOther(QStringLiteral("v1")), *vault, store),
                     ConflictVersionGone);
        EXPECT_EQ(readFile(note), QByteArray("mine\n"));
        EXPECT_TRUE(store.resolved.isEmpty());
        EXPECT_TRUE(store.removals.isEmpty());
    }
}

// The other version is marked and removed without a copy being made, so "theirs" is given up.
TEST_F(ConflictedNotes, KeepCurrentWritesNothing)
{
    store.versions.insert(note, {version(QStringLiteral("v1"), "theirs", QStringLiteral("Studio"))});
    EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepCurrent(), *vault, store),
              ResolveOutcome::resolved);
    EXPECT_EQ(readFile(note), QByteArray("mine\n"));
    EXPECT_EQ(projectFiles(), QStringList{QStringLiteral("Plan.txt")});
    EXPECT_EQ(store.resolvedCounts, QList<int>{1});
    EXPECT_EQ(store.removals, QStringList{note});
}

TEST_F(ConflictedNotes, KeepBothSavesEveryVersionBesideTheNote)
{
    writeFile(path(QStringLiteral("Projects/.Plan (conflict from Studio).md.icloud")), "placeholder, not in iCloud Drive");
    // Copies end in .md although the note is a .txt. v1 takes the plain Studio name and v2, from
    // the same device, gets " 2". v3, third in the list and without a device, becomes "device 3",
    // and the colon in v4's device name turns into a hyphen. An empty version still gets its file.
    store.versions.insert(note, {version(QStringLiteral("v1"), "one\r\n", QStringLiteral("Studio")),
                                 version(QStringLiteral("v2"), "\xef\xbb\xbftwo", QStringLiteral("Studio")),
                                 version(QStringLiteral("v3"), "three", std::nullopt),
                                 version(QStringLiteral("v4"), "", QStringLiteral("Bob's: Mac"))});
    EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepBoth(), *vault, store),
              ResolveOutcome::resolved);
    EXPECT_EQ(projectFiles(), (QStringList{".Plan (conflict from Studio).md.icloud", "Plan (conflict from Bob's- Mac).md",
                                           "Plan (conflict from Studio) 2.md", "Plan (conflict from Studio).md",
                                           "Plan (conflict from device 3).md", "Plan.txt"}));
    EXPECT_EQ(readFile(path(QStringLiteral("Projects/Plan (conflict from Studio).md"))), QByteArray("one\r\n"));
    EXPECT_EQ(readFile(path(QStringLiteral("Projects/Plan (conflict from Studio) 2.md"))), QByteArray("\xef\xbb\xbftwo"))
        << "no byte of a version is lost";
    EXPECT_EQ(readFile(path(QStringLiteral("Projects/Plan (conflict from device 3).md"))), QByteArray("three"));
    EXPECT_EQ(readFile(path(QStringLiteral("Projects/Plan (conflict from Bob's- Mac).md"))), QByteArray(""));
    EXPECT_EQ(readFile(note), QByteArray("mine\n"));
    EXPECT_EQ(store.resolvedCounts, QList<int>{4});
    EXPECT_EQ(store.removals, QStringList{note});
}

TEST_F(ConflictedNotes, KeepBothInICloudDriveSkipsNamesOfPlaceholders)
{
    const Vault icloud(dir.path(), SyncProvider::iCloudDrive);
    // In iCloud Drive this hidden name stands for a note that isn't downloaded yet, so its visible
    // name counts as taken and the copy starts at " 2".
    writeFile(path(QStringLiteral("Projects/.Plan (conflict from Studio).md.icloud")), "");
    store.versions.insert(note, {version(QStringLiteral("v1"), "one", QStringLiteral("Studio"))});
    EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepBoth(), icloud, store),
              ResolveOutcome::resolved);
    EXPECT_EQ(readFile(path(QStringLiteral("Projects/Plan (conflict from Studio) 2.md"))), QByteArray("one"));
}

TEST_F(ConflictedNotes, KeepBothWaitsForAVersionItCannotRead)
{
    // Placed first in the list on purpose: no copy of it may appear when the second version can't
    // be read, so all versions have to be read before the first write.
    const StoreVersion readable = version(QStringLiteral("v1"), "fine", QStringLiteral("Studio"));
    const StoreVersion notText = version(QStringLiteral("v2"), "\xff\xfe binary", QStringLiteral("Studio"));
    // No file is written at this path, so reading it fails, whereas notText can be read but isn't
    // UTF-8. Both lead to waiting rather than an exception.
    const StoreVersion missing{path(QStringLiteral(".versions/not-downloaded")), QStringLiteral("Studio"),
                               QStringLiteral("v3"), monday};
    for (const StoreVersion& unreadable : {notText, missing}) {
        store.versions.insert(note, {readable, unreadable});
        EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepBoth(), *vault, store),
                  ResolveOutcome::waiting);
        EXPECT_EQ(projectFiles(), QStringList{QStringLiteral("Plan.txt")});
        EXPECT_TRUE(store.resolved.isEmpty());
        EXPECT_TRUE(store.removals.isEmpty());
        EXPECT_EQ(store.versions.value(note).size(), 2u) << "both versions stay unresolved";
    }
}

TEST_F(ConflictedNotes, KeepBothWriteFailureLeavesEveryVersionUnresolved)
{
    // The coordinator fails once the first copy is written: that copy stays, nothing is marked or removed.
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(dir.path());
    // The vault passed to resolve is still the Dropbox one, so copies go through the coordinator
    // whatever the vault's provider.
    icloud.coordinatorFailsAfterAccess = true;
    store.versions.insert(note, {version(QStringLiteral("v1"), "one", QStringLiteral("Studio")),
                                 version(QStringLiteral("v2"), "two", QStringLiteral("Studio"))});
    EXPECT_THROW(ConflictResolver::resolve(theConflict(), ConflictResolution::keepBoth(), *vault, store),
                 fakes::FakeCoordinatorError);
    // The second copy would be "Plan (conflict from Studio) 2.md"; its absence shows that the
    // first failure ends the writing.
    EXPECT_EQ(projectFiles(), (QStringList{"Plan (conflict from Studio).md", "Plan.txt"}));
    EXPECT_TRUE(store.resolved.isEmpty());
    EXPECT_TRUE(store.removals.isEmpty());
    EXPECT_EQ(store.versions.value(note).size(), 2u);
}

TEST_F(ConflictedNotes, ResolvedElsewhereOrSettled)
{
    const NoteConflict seen = [&] {
        store.versions.insert(note, {version(QStringLiteral("v1"), "theirs", std::nullopt)});
        return theConflict();
    }();
    // An empty list instead of none: keepBoth has nothing to copy but still completes, with a
    // markResolved call for 0 versions and a removal.
    store.versions.insert(note, {});
    EXPECT_EQ(ConflictResolver::resolve(seen, ConflictResolution::keepBoth(), *vault, store), ResolveOutcome::resolved);
    EXPECT_EQ(projectFiles(), QStringList{QStringLiteral("Plan.txt")});
    EXPECT_EQ(store.resolvedCounts, QList<int>{0});
    EXPECT_EQ(store.removals, QStringList{note});

    // No list at all: nothing is done.
    EXPECT_EQ(ConflictResolver::resolve(seen, ConflictResolution::keepCurrent(), *vault, store),
              ResolveOutcome::settled);
    // Still the single entry from the first call, whose removal dropped the key and so made the
    // second call answer settled.
    EXPECT_EQ(store.removals, QStringList{note});
}

TEST_F(ConflictedNotes, FailedRemovalOfOtherVersionsIsIgnored)
{
    store.removalFails = true;
    store.versions.insert(note, {version(QStringLiteral("v1"), "theirs", std::nullopt)});
    // The error thrown by removeOtherVersions doesn't reach the caller, and the outcome is the
    // same as after a successful removal.
    EXPECT_EQ(ConflictResolver::resolve(theConflict(), ConflictResolution::keepCurrent(), *vault, store),
              ResolveOutcome::resolved);
    EXPECT_EQ(store.resolved, QStringList{note});
}

TEST_F(ConflictedNotes, TheLinuxStoreHasNoConflicts)
{
    LinuxFileVersionStore platform;
    EXPECT_TRUE(ConflictResolver::scan(*vault, platform).empty());
    // The conflict is built by hand, as this store reports none to take a snapshot of; without a
    // version list even keepBoth ends as settled.
    EXPECT_EQ(ConflictResolver::resolve(NoteConflict{QStringLiteral("Projects/Plan.txt"), note, {}, {}},
                                        ConflictResolution::keepBoth(), *vault, platform),
              ResolveOutcome::settled);
    const auto current = platform.currentVersion(note);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->savingComputerName, QSysInfo::machineHostName()) << "this computer is named by its host name";
    EXPECT_EQ(current->path, note);
    // A current version is given only for a file that exists.
    EXPECT_FALSE(platform.currentVersion(path(QStringLiteral("missing.md"))));
}
