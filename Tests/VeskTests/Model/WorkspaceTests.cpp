#include "WorkspaceFixture.h"

#include "Brain/BrainProvider.h"
#include "TestSupport/TestFiles.h"
#include "Vault/VaultDocument.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Stands in for the open editors. It counts the flushes asked of it and answers the leave question
// with a flag the test can flip at any moment, so no dialog or real unsaved text is needed.
class StayingEditors : public UnsavedTextGuard {
public:
    void flushAllPendingSaves() override { ++flushes; }
    bool confirmLeavingUnsavedText(const QString&) override { return leave; }
    int flushes = 0;
    bool leave = true;
};

// Gives each test two vault folders and a set of options, but no Workspace: the test writes its
// files first and then constructs one, so the first listing already finds them.
class WorkspaceTest : public WorkspaceFixture {
protected:
    WorkspaceTest() : WorkspaceFixture(QStringLiteral("workspace")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        a = makeVaultFolder(QStringLiteral("A"));
        b = makeVaultFolder(QStringLiteral("B"));
    }

    // The returned options carry a pointer to the fixture's editors, not a copy. A test can
    // therefore change editors.leave after the Workspace is built and the next open sees it.
    Workspace::Options options()
    {
        Workspace::Options o = quickOptions();
        o.session.timing.echoRecheck = 100;
        o.restampQuiet = 100;
        o.restampLimit = 400;
        o.editors = &editors;
        return o;
    }

    // Looks for an exact match on the path relative to the vault root, such as "Sub/inside.md". It
    // reads the list as it stands now, so after an asynchronous change it belongs inside a
    // qWaitFor.
    static bool lists(const Workspace& w, const QString& p)
    {
        return std::any_of(w.notes().begin(), w.notes().end(), [&](const Note& n) { return n.relativePath == p; });
    }

    // Vault roots, without a trailing slash: tests append "/name.md" to reach a file on disk,
    // while the workspace is given and reports the part after the slash.
    QString a, b;
    // A fixture member, so it outlives the Workspace that each test holds as a local and that
    // keeps a pointer to it.
    StayingEditors editors;
};

TEST_F(WorkspaceTest, ANewWorkspaceHasNoVault)
{
    Workspace workspace(options());
    EXPECT_FALSE(workspace.vault());
    EXPECT_EQ(workspace.session(), nullptr);
    EXPECT_TRUE(workspace.notes().empty());
    EXPECT_EQ(workspace.status(), QString());
    EXPECT_EQ(workspace.inspectorTab(), Workspace::InspectorTab::links);
    EXPECT_TRUE(workspace.needsOnboarding());
}

TEST_F(WorkspaceTest, OpeningListsTheNotesNewestFirstAndStartsTheSession)
{
    writeFile(a + QStringLiteral("/old.md"), "old");
    writeFile(a + QStringLiteral("/new.md"), "new");
    // Both files are written moments apart, which may leave them with equal or nearly equal times.
    // Moving one three days back makes the expected order certain. setFileTime needs the file to
    // be open.
    QFile older(a + QStringLiteral("/old.md"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    older.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime);
    older.close();

    Workspace workspace(options());
    // The list is published before the start-up rebuild begins: that rebuild walks the vault too.
    std::optional<qint64> indexedWhenListed;
    // Connected before open so that the first announcement cannot be missed. Empty lists are
    // skipped and just the first filled one is recorded, since later ones may come when the index
    // has already grown.
    QObject::connect(&workspace, &Workspace::notesChanged, [&] {
        if (!workspace.notes().empty() && !indexedWhenListed) {
            EXPECT_TRUE(workspace.session()->indexing());
            indexedWhenListed = workspace.session()->index()->noteCount();
        }
    });
    ASSERT_TRUE(workspace.open(a));
    EXPECT_TRUE(workspace.status().startsWith(QStringLiteral("Opening A\u2026")));
    ASSERT_NE(workspace.session(), nullptr);
    EXPECT_TRUE(workspace.session()->indexing());
    // No event loop has run since open, so the listing cannot have been delivered yet.
    EXPECT_TRUE(workspace.notes().empty());
    // The 30000 ms is an upper limit for slow machines; qWaitFor returns as soon as the condition
    // holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 2; }, 30000));
    EXPECT_EQ(workspace.notes().front().relativePath, QStringLiteral("new.md"));
    EXPECT_EQ(workspace.status(), QStringLiteral("2 notes \u00B7 this computer only"));
    // The first open flushes the editors too, although there was no earlier vault to leave.
    EXPECT_EQ(editors.flushes, 1);
    // The views hear of the list together with its tree, which is built on the thread pool.
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexedWhenListed.has_value(); }, 30000));
    // Zero indexed notes at the moment two were listed shows that the listing did not wait for the
    // index.
    EXPECT_EQ(indexedWhenListed, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    EXPECT_EQ(workspace.session()->index()->noteCount(), 2);
}

TEST_F(WorkspaceTest, TheListingCountsOneNoteInTheSingular)
{
    writeFile(a + QStringLiteral("/only.md"), "only");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    EXPECT_EQ(workspace.status(), QStringLiteral("1 note \u00B7 this computer only"));
    // Waits the start-up rebuild out, so that the workspace is not destroyed in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
}

TEST_F(WorkspaceTest, TheKeyringWarningOutlivesListingsAndVaultsUntilTheKeyringAnswers)
{
    Workspace workspace(options());
    const auto keyringWarnings = [&workspace] {
        return std::count_if(workspace.warnings().begin(), workspace.warnings().end(), [](const VaultWarning& warning) {
            return warning.code == Workspace::keyringWarningCode();
        });
    };
    workspace.showKeyringWarning(true);
    // Shown twice on purpose: the second call must not add a second warning.
    workspace.showKeyringWarning(true);
    ASSERT_EQ(keyringWarnings(), 1);
    EXPECT_EQ(workspace.warnings().front().title,
              QStringLiteral("The keyring didn't answer: API keys are unavailable until it does."));
    for (const QString& vault : {a, b}) {
        ASSERT_TRUE(workspace.open(vault));
        // Both vaults are empty, so the note count cannot tell when the listing is in. The middle
        // dot can: it is part of the finished status, as in "1 note · this computer only", and
        // absent from "Opening A…".
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.status().contains(u'\u00B7'); }, 30000));
        EXPECT_EQ(keyringWarnings(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    }
    workspace.showKeyringWarning(false);
    EXPECT_EQ(keyringWarnings(), 0);
}

TEST_F(WorkspaceTest, StayingWithUnsavedTextChangesNothing)
{
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    VaultSession* session = workspace.session();
    // Flipped after the first open, which has to succeed for there to be a vault to stay in.
    editors.leave = false;
    EXPECT_FALSE(workspace.open(b));
    EXPECT_EQ(workspace.vault()->root(), a);
    // The same pointer as before means the session was kept, not stopped and replaced by a new one
    // for the same folder.
    EXPECT_EQ(workspace.session(), session);
    EXPECT_FALSE(session->isStopped());
}

TEST_F(WorkspaceTest, ASwitchDropsTheEarlierListingAndKeepsOneIndexWarning)
{
    writeFile(a + QStringLiteral("/only-in-a.md"), "a");
    writeFile(b + QStringLiteral("/only-in-b.md"), "b");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(workspace.open(b)); // before A's listing has run
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("only-in-b.md")); }, 30000));
    // Leaves time for a late listing of A to arrive; without the wait the next check could pass
    // just because it ran too early.
    QTest::qWait(100);
    EXPECT_FALSE(lists(workspace, QStringLiteral("only-in-a.md")));

    // A vault whose support folder cannot be made has no session and one "index" warning, however often opened.
    ASSERT_TRUE(QDir(a + QStringLiteral("/.vesk")).removeRecursively());
    // A plain file now occupies the path where the support folder has to go, so the folder cannot
    // be created.
    writeFile(a + QStringLiteral("/.vesk"), "not a folder");
    // Opening still succeeds without a session: the vault can be listed even when it cannot be
    // indexed.
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(workspace.open(a));
    EXPECT_EQ(workspace.session(), nullptr);
    EXPECT_EQ(std::count_if(workspace.warnings().begin(), workspace.warnings().end(),
                            [](const VaultWarning& w) { return w.code == QStringLiteral("index"); }),
              1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("only-in-a.md")); }, 30000));
    // Counted again after the listing has arrived, since that step too must neither drop the
    // warning nor repeat it.
    EXPECT_EQ(std::count_if(workspace.warnings().begin(), workspace.warnings().end(),
                            [](const VaultWarning& w) { return w.code == QStringLiteral("index"); }),
              1);
}

TEST_F(WorkspaceTest, AnOutsideWriteAndATrashedNoteReachTheLists)
{
    writeFile(a + QStringLiteral("/keep.md"), "keep");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));

    // Nothing tells the workspace about this write, so the note can reach the list only if the
    // workspace notices the change on disk by itself.
    writeFile(a + QStringLiteral("/arrived.md"), "from another program");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("arrived.md")); }, 30000));

    // Trashing through the vault goes around the workspace, so the session has to be told and a
    // reload asked for by hand. Workspace::trashNote is the route that updates the list itself.
    workspace.vault()->trashNote(QStringLiteral("keep.md"));
    workspace.session()->notesTrashed({QStringLiteral("keep.md")});
    workspace.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lists(workspace, QStringLiteral("keep.md")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.trashedNotes().size() == 1; }, 30000));
    workspace.vault()->restoreTrashedNote(workspace.trashedNotes().front());
    // Named, the restored note is listed before reload returns; the trash follows.
    workspace.reload({QStringLiteral("keep.md")});
    EXPECT_TRUE(lists(workspace, QStringLiteral("keep.md")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace.trashedNotes().empty(); }, 30000));
}

TEST_F(WorkspaceTest, AReloadComparesAndFreesTheNoteListsOffTheGuiThread)
{
    for (const char* name : {"one.md", "two.md", "three.md"})
        writeFile(a + QStringLiteral("/") + QString::fromLatin1(name), "text");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    // Waits on the tree and not on the list, because the tree is the later of the two to be ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.tree().root()->notes().size() == 3; }, 30000));
    QTest::qWait(200); // the start-up refreshes settle
    // The counters are static and keep counting across tests in the same process, so they are
    // compared with a starting value and not with zero.
    const int comparisons = Workspace::noteListComparisonsOnGuiThreadForTesting();
    const int frees = Workspace::noteListsFreedOnGuiThreadForTesting();

    // The same notes again: the list is published, the tree kept.
    QSignalSpy notes(&workspace, &Workspace::notesChanged);
    QSignalSpy trees(&workspace, &Workspace::treeChanged);
    workspace.scheduleExternalReload();
    ASSERT_TRUE(notes.wait(5000));
    EXPECT_EQ(trees.count(), 0);
    EXPECT_EQ(workspace.notes().size(), 3u);

    // A new note: the tree is built again and holds it.
    writeFile(a + QStringLiteral("/four.md"), "text");
    workspace.scheduleExternalReload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(workspace, QStringLiteral("four.md")); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace.tree().root()->notes().size() == 4; }, 30000));
    // At least one and not exactly one: the write may also be noticed on disk and lead to a
    // further refresh beside the scheduled one.
    EXPECT_GE(trees.count(), 1);

    // Covers both reloads above, the one that found the same notes and the one that found a new
    // one.
    EXPECT_EQ(Workspace::noteListComparisonsOnGuiThreadForTesting(), comparisons);
    EXPECT_EQ(Workspace::noteListsFreedOnGuiThreadForTesting(), frees);
}

TEST_F(WorkspaceTest, ListingsTheTrashTheRecencySortAndTheTreeRunOffTheGuiThread)
{
    using Work = Workspace::ListWork;
    // The order matters only in that before[i] below is filled from kinds[i] and compared with it
    // again at the end.
    const Work kinds[] = {Work::vaultListing, Work::trashListing, Work::recencySort, Work::treeBuild};
    writeFile(a + QStringLiteral("/one.md"), "one");
    writeFile(a + QStringLiteral("/two.md"), "two");
    QFile older(a + QStringLiteral("/one.md"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    older.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime);
    older.close();
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.tree().root()->notes().size() == 2; }, 30000));
    std::vector<Workspace::ListWorkCount> before;
    for (Work kind : kinds)
        before.push_back(Workspace::listWorkForTesting(kind));

    // A reload: the new note reaches the list and the tree.
    writeFile(a + QStringLiteral("/three.md"), "three");
    workspace.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.tree().root()->notes().size() == 3; }, 30000));
    EXPECT_TRUE(lists(workspace, QStringLiteral("three.md")));

    // A trashed note: gone from the list when trashNote returns, in the trash once its listing is back.
    workspace.trashNote(workspace.notes().front());
    EXPECT_EQ(workspace.notes().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.trashedNotes().size() == 1; }, 30000));

    // A written note is restamped and sorted to the top.
    ASSERT_EQ(workspace.notes().back().relativePath, QStringLiteral("one.md"));
    workspace.session()->write(QStringLiteral("one, longer now"), a + QStringLiteral("/one.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().front().relativePath == QStringLiteral("one.md"); }, 30000));

    for (size_t i = 0; i < std::size(kinds); ++i) {
        const Workspace::ListWorkCount after = Workspace::listWorkForTesting(kinds[i]);
        EXPECT_EQ(after.onGuiThread, before[i].onGuiThread) << "work " << i << " ran on the GUI thread";
        // Without this check the one above would also pass for work that was never done at all.
        EXPECT_GT(after.elsewhere, before[i].elsewhere) << "work " << i << " never ran";
    }
}

TEST_F(WorkspaceTest, ABurstOfReloadsEndsWithTheLastRequestsListsShown)
{
    writeFile(a + QStringLiteral("/one.md"), "one");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));

    // Three requests in a row, the vault changing between them: whatever order the listings end in, the
    // list, the tree and the trash shown are the last request's.
    workspace.reload();
    writeFile(a + QStringLiteral("/two.md"), "two");
    workspace.reload();
    writeFile(a + QStringLiteral("/three.md"), "three");
    workspace.vault()->trashNote(QStringLiteral("one.md"));
    workspace.reload();
    // The tree alone would not do: one.md and two.md, the vault as it stood at the second request,
    // also make two notes. The trashed note is what marks the third request's result.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.tree().root()->notes().size() == 2 && workspace.trashedNotes().size() == 1; }, 5000));
    EXPECT_TRUE(lists(workspace, QStringLiteral("two.md")));
    EXPECT_TRUE(lists(workspace, QStringLiteral("three.md")));
    EXPECT_FALSE(lists(workspace, QStringLiteral("one.md")));
    QTest::qWait(300); // nothing older lands afterwards
    EXPECT_EQ(workspace.notes().size(), 2u);
    EXPECT_EQ(workspace.tree().root()->notes().size(), 2u);
    EXPECT_EQ(workspace.trashedNotes().size(), 1u);
}

TEST_F(WorkspaceTest, OpenDocumentSelectsOnlySavedPagesAndStylesheetsInTheVault)
{
    writeFile(a + QStringLiteral("/note.md"), "n");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    // A note is refused here even though it exists and is listed, because this call takes pages
    // and stylesheets only.
    EXPECT_FALSE(workspace.openDocument(QStringLiteral("note.md")));
    EXPECT_FALSE(workspace.openDocument(QStringLiteral("../x.css")));
    EXPECT_FALSE(workspace.openDocument(QStringLiteral("missing.css")));
    // Written after the listing and opened with no event loop in between, so the call has to find
    // the file without waiting for a reload.
    writeFile(a + QStringLiteral("/late.css"), "body{}");
    EXPECT_TRUE(workspace.openDocument(QStringLiteral("late.css")));
    EXPECT_EQ(workspace.selection(), QStringLiteral("late.css"));
    ASSERT_TRUE(workspace.selectedDocument().has_value());
    // The selection is one path for both kinds; a stylesheet resolves as a document and leaves the
    // selected note empty.
    EXPECT_FALSE(workspace.selectedNote().has_value());
}

TEST_F(WorkspaceTest, NewNoteAndNewReminderAreMadeAndSelected)
{
    writeFile(a + QStringLiteral("/Sub/inside.md"), "x");
    Workspace workspace(options());
    QSignalSpy asked(&workspace, &Workspace::vaultChoiceRequested);
    // With no vault open there is nowhere to put a note, so the request turns into one signal
    // asking for a vault.
    workspace.newNote();
    EXPECT_EQ(asked.count(), 1);

    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    // While the start-up rebuild holds the index, a new note is indexed later, behind it; once the rebuild is
    // over, a new reminder must be in the index by the time it is selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.session()->indexing(); }, 30000));
    workspace.newNote();
    EXPECT_EQ(workspace.selection(), QStringLiteral("Untitled.md"));
    // The selection decides the folder: with a note in Sub selected, the reminder is expected
    // under Sub and not at the vault root.
    workspace.setSelection(QStringLiteral("Sub/inside.md"));
    workspace.newReminder();
    // Unlike newNote, whose selection is checked straight after the call, a reminder is selected
    // only once it is indexed, so the test waits for the selection to move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.selection() != QStringLiteral("Sub/inside.md"); }, 30000));
    ASSERT_TRUE(workspace.selection().has_value());
    EXPECT_TRUE(workspace.selection()->startsWith(QStringLiteral("Sub/Reminder"))) << workspace.selection()->toStdString();
    EXPECT_TRUE(workspace.session()->index()->title(*workspace.selection()).has_value());

    // A note chosen while the new reminder waits for the index keeps the selection: the reminder is not
    // selected over it when it is indexed. A reindex asked for after it finishes after it.
    workspace.newReminder();
    // Follows newReminder with no event loop in between, so the choice is made while the reminder
    // is still pending.
    workspace.setSelection(QStringLiteral("Untitled.md"));
    bool behind = false;
    // Serves as a marker in the queue: once its callback has run, the reminder's indexing is over
    // and any wrong selection would already have happened. The callback writes to a local, which
    // the wait below keeps in scope.
    workspace.session()->reindexOne(QStringLiteral("Untitled.md"), a + QStringLiteral("/Untitled.md"), std::nullopt,
                                    [&behind] { behind = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return behind; }, 30000));
    EXPECT_EQ(workspace.selection(), QStringLiteral("Untitled.md"));
}

TEST_F(WorkspaceTest, AWrittenNoteIsRestampedAndMovesToTheTop)
{
    writeFile(a + QStringLiteral("/first.md"), "first");
    writeFile(a + QStringLiteral("/second.md"), "second");
    QFile older(a + QStringLiteral("/first.md"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    older.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime);
    older.close();
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 2; }, 30000));
    ASSERT_EQ(workspace.notes().front().relativePath, QStringLiteral("second.md"));

    // Written through the session, as an editor's save would be, with no reload asked for: the
    // workspace has to pick up the new time and size from the write itself.
    workspace.session()->write(QStringLiteral("first, longer now"), a + QStringLiteral("/first.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().front().relativePath == QStringLiteral("first.md"); }, 30000));
    // The text grew from 5 to 17 bytes, so a match shows the entry was read anew and not merely
    // moved.
    EXPECT_EQ(workspace.notes().front().size, QByteArray("first, longer now").size());
    // The entry is replaced in place; a restamp must not leave the old one beside it.
    EXPECT_EQ(workspace.notes().size(), 2u);
}

TEST_F(WorkspaceTest, AStructureChangeMovesOrClearsTheSelection)
{
    writeFile(a + QStringLiteral("/One.md"), "1");
    writeFile(a + QStringLiteral("/Two.md"), "2");
    Workspace workspace(options());
    ASSERT_TRUE(workspace.open(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 2; }, 30000));
    workspace.setSelection(QStringLiteral("One.md"));
    // Renamed on disk before the workspace is told, since the list is expected to hold Uno.md as
    // soon as followStructureChange returns.
    ASSERT_TRUE(QFile::rename(a + QStringLiteral("/One.md"), a + QStringLiteral("/Uno.md")));
    // A path both renamed and removed follows the rename.
    workspace.followStructureChange({{QStringLiteral("One.md"), QStringLiteral("Uno.md")}}, {QStringLiteral("One.md")});
    EXPECT_EQ(workspace.selection(), QStringLiteral("Uno.md"));
    EXPECT_TRUE(lists(workspace, QStringLiteral("Uno.md")));
    // Uno.md still exists on disk here. Being named as removed is enough to clear the selection.
    workspace.followStructureChange({}, {QStringLiteral("Uno.md")});
    EXPECT_EQ(workspace.selection(), std::nullopt);

    // A second folder refresh without changes on disk assigns nothing.
    QSignalSpy folders(&workspace, &Workspace::foldersChanged);
    QSignalSpy tree(&workspace, &Workspace::treeChanged);
    QDir(a).mkdir(QStringLiteral("Empty"));
    workspace.refreshFolders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.emptyFolders().contains(QStringLiteral("Empty")); }, 30000));
    QTest::qWait(600); // the watcher's reload of the rename above settles
    // Starting counts are taken after the wait, so that signals from the rename and the new folder
    // are not charged to the refresh below.
    const qsizetype seen = folders.count();
    const qsizetype trees = tree.count();
    workspace.refreshFolders();
    // Gives the second refresh time to finish; the counts must then be unchanged.
    QTest::qWait(300);
    EXPECT_EQ(folders.count(), seen);
    EXPECT_EQ(tree.count(), trees);
}

} // namespace
