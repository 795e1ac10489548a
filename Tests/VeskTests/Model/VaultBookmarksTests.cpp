/*
 * Checks the remembered list of vault folders against real folders and a real settings file: how
 * stores order and limit it, what happens when a folder is renamed, deleted or trashed, and what a
 * Workspace makes of it at launch. Stores return before their write reaches the disk, while
 * entries() reflects the stores made before it. restoreMostRecent() answers for the newest entry
 * with a vault, an unavailable path or nothing remembered, and olderVaultsThatOpen() supplies the
 * alternatives when that vault is unavailable.
 */
#include "Model/Workspace/VaultBookmarks.h"
#include "Model/Workspace/Workspace.h"

#include "TestSupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Each marks() call builds a new list object over the same key and settings file, so one object
// can check what another stored.
class VaultBookmarksTest : public TempDirTest {
protected:
    VaultBookmarksTest() : TempDirTest(QStringLiteral("bookmarks")) {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Expected paths are compared as plain strings and stored paths come back resolved, so a
        // symbolic link in the temporary folder's own path has to be resolved here too.
        base = QFileInfo(dir.path()).canonicalFilePath();
        // Places the user's trash at data/Trash below the test's folder, so a test can make a
        // trashed vault without using the real trash.
        qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
    }
    // Creates missing parents as well, and accepts a folder that already exists, so a test can
    // store the same vault twice.
    QString folder(const QString& name)
    {
        const QString p = base + u'/' + name;
        QDir().mkpath(p);
        return p;
    }
    VaultBookmarks marks() const { return VaultBookmarks(QStringLiteral("vesk.vault.bookmarks"), settings()); }
    QString settings() const { return base + QStringLiteral("/settings.ini"); }
    QString base;
};

TEST_F(VaultBookmarksTest, StoringKeepsOneEntryPerVaultNewestFirstAndAtMostTen)
{
    const auto bookmarks = marks();
    bookmarks.store(folder(QStringLiteral("v0")));
    bookmarks.store(folder(QStringLiteral("v1")));
    bookmarks.store(base + QStringLiteral("/v1/../v0")); // the same vault, spelt otherwise
    // The second spelling moves v0 ahead of v1 instead of adding a third entry.
    auto entries = bookmarks.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().path, base + QStringLiteral("/v0"));
    // Ten more folders, v2 to v11, make twelve vaults in all. The two oldest, v1 and v0, drop out,
    // leaving v11 first and v2 last.
    for (int i = 2; i < 12; ++i)
        bookmarks.store(folder(QStringLiteral("v%1").arg(i)));
    entries = bookmarks.entries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front().path, base + QStringLiteral("/v11"));
    EXPECT_EQ(entries.back().path, base + QStringLiteral("/v2"));
}

TEST_F(VaultBookmarksTest, StoresLandOffTheCallersThreadInOrderAndReadsSeeThem)
{
    const auto bookmarks = marks();
    bookmarks.store(folder(QStringLiteral("first")));
    // This read comes before the lock is taken: the settings file opened further down must already
    // exist by then.
    ASSERT_EQ(bookmarks.entries().size(), 1u);

    // QSettings takes "<file>.lock" for every write. A helper thread holds it until the checks below are
    // done, so every store is held up on its way to disk. A store that wrote on this thread would wait for
    // the helper: it lets go after a minute at the most (never on the passing path) and says so.
    std::mutex mutex;
    // Serves both directions: the helper announces holding, and the test announces checked. The
    // mutex guards both flags.
    std::condition_variable changed;
    bool holding = false;
    bool checked = false;
    bool gaveUp = false;
    std::thread holder([&] {
        QLockFile held(settings() + QStringLiteral(".lock"));
        held.lock();
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        gaveUp = !changed.wait_for(lock, std::chrono::minutes(1), [&] { return checked; });
    });
    {
        // The stores must not start before the helper has the lock file, or they could reach the
        // disk unhindered. The predicate also covers a helper that signalled before this wait
        // began.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    bookmarks.store(folder(QStringLiteral("second")));
    bookmarks.store(folder(QStringLiteral("third")));
    // Storing second again makes the order visible: the result must be second, third, first. If
    // the last store landed before the third one, third would come out on top.
    bookmarks.store(folder(QStringLiteral("second")));

    // Not on disk yet, but the newest is known: opening the last vault waits for nothing.
    QFile file(settings());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("second"));
    const auto restored = bookmarks.restoreMostRecent();
    EXPECT_EQ(restored.kind, VaultBookmarks::Restored::Kind::vault);
    EXPECT_EQ(restored.path, base + QStringLiteral("/second"));
    {
        const std::lock_guard lock(mutex);
        checked = true;
        changed.notify_all();
    }
    // Joining ends the helper's hold on the lock file, so the delayed stores can finish, and makes
    // gaveUp readable without the mutex.
    holder.join();
    EXPECT_FALSE(gaveUp) << "a store wrote on the caller's thread";

    // Another copy of the list reads what the stores made, in the order they were made.
    QStringList paths;
    for (const auto& entry : marks().entries())
        paths << entry.path;
    EXPECT_EQ(paths, (QStringList{base + QStringLiteral("/second"), base + QStringLiteral("/third"),
                                  base + QStringLiteral("/first")}));
}

TEST_F(VaultBookmarksTest, AFolderRenamedInPlaceIsFollowedAndRewritten)
{
    const auto bookmarks = marks();
    bookmarks.store(folder(QStringLiteral("Notes")));
    ASSERT_TRUE(QDir(base).rename(QStringLiteral("Notes"), QStringLiteral("Renamed")));
    // The stored path no longer exists at this point, so a plain lookup of it would report the
    // vault as unavailable.
    const auto restored = bookmarks.restoreMostRecent();
    EXPECT_EQ(restored.kind, VaultBookmarks::Restored::Kind::vault);
    EXPECT_EQ(restored.path, base + QStringLiteral("/Renamed"));
    EXPECT_EQ(bookmarks.entries().front().path, base + QStringLiteral("/Renamed"));
}

TEST_F(VaultBookmarksTest, GoneOrTrashedVaultsAreUnavailableAndOlderOnesAreOffered)
{
    const auto bookmarks = marks();
    bookmarks.store(folder(QStringLiteral("older1")));
    bookmarks.store(folder(QStringLiteral("older2")));
    // This folder exists on disk, so it is passed over below for being in the trash, not for being
    // missing.
    bookmarks.store(folder(QStringLiteral("data/Trash/files/old")));
    bookmarks.store(folder(QStringLiteral("older3")));
    bookmarks.store(folder(QStringLiteral("older4")));
    bookmarks.store(folder(QStringLiteral("last")));
    QDir(base + QStringLiteral("/last")).removeRecursively();
    const auto restored = bookmarks.restoreMostRecent();
    EXPECT_EQ(restored.kind, VaultBookmarks::Restored::Kind::unavailable);
    EXPECT_EQ(restored.path, base + QStringLiteral("/last"));
    // Going back from the newest, older4 and older3 count, the trashed folder is skipped without
    // using up a place, and older2 is the third. older1 would open too but falls beyond the limit.
    EXPECT_EQ(bookmarks.olderVaultsThatOpen(3),
              (QStringList{base + QStringLiteral("/older4"), base + QStringLiteral("/older3"),
                           base + QStringLiteral("/older2")}));
    EXPECT_TRUE(VaultBookmarks::isInTrash(base + QStringLiteral("/data/Trash/files/old")));
    EXPECT_TRUE(VaultBookmarks::isInTrash(QStringLiteral("/media/usb/.Trash-1000/files/v")));
    // A folder whose name merely begins with "Trash" does not count as trash.
    EXPECT_FALSE(VaultBookmarks::isInTrash(QStringLiteral("/home/u/Trash notes")));

    Workspace::Options options;
    options.settingsFile = settings();
    Workspace workspace(options);
    // The workspace reports the missing vault and offers the alternatives, but opens none of them
    // by itself.
    ASSERT_TRUE(workspace.launchProblem().has_value());
    EXPECT_EQ(workspace.launchProblem()->path, base + QStringLiteral("/last"));
    EXPECT_EQ(workspace.launchProblem()->alternatives.size(), 3);
    EXPECT_FALSE(workspace.vault().has_value());
}

TEST_F(VaultBookmarksTest, AnEmptyListOpensNothing)
{
    // Having nothing remembered is kept apart from unavailable, so a first launch shows no
    // problem.
    EXPECT_EQ(marks().restoreMostRecent().kind, VaultBookmarks::Restored::Kind::nothingRemembered);
    Workspace::Options options;
    options.settingsFile = settings();
    Workspace workspace(options);
    EXPECT_FALSE(workspace.launchProblem().has_value());
    EXPECT_FALSE(workspace.vault().has_value());
}

} // namespace
