// The workspace's operations on a real vault folder with its real session (index and watcher): note and
// folder operations, folder colours and note icons, reminder and priority actions, title proposals and
// document links.

#include "WorkspaceFixture.h"
#include "Model/Workspace/Workspace.h"

#include "Brain/BrainProvider.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/NotificationDelivery.h"
#include "Reminders/ReminderCenter.h"
#include "TestSupport/TestFiles.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultStyle.h"
#include "Vault/VaultWriteError.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Stands in for the open editors: it counts flush requests and agrees to every departure, so
// opening a second vault in a test is never held up by a question about unsaved text. Tests
// compare flushes with a value noted earlier where opening the vault could already have added to
// it.
class CountingEditors : public UnsavedTextGuard {
public:
    void flushAllPendingSaves() override { ++flushes; }
    bool confirmLeavingUnsavedText(const QString&) override { return true; }
    int flushes = 0;
};

// Lets the reminder center run without showing anything on the desktop. It reports itself
// available and hands back an id for each notification, so the center takes its normal path.
class QuietDelivery : public NotificationDelivery {
public:
    bool isAvailable() const override { return true; }
    void show(const ShownNotification&, std::function<void(quint32)> shown) override
    {
        // The callback is queued, not called directly, so it runs from the event loop after show()
        // has returned and the caller is never re-entered. Every notification gets the id 1, and
        // close() ignores the id it is given.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [shown] { shown(1); }, Qt::QueuedConnection);
    }
    void close(quint32) override {}
};

// Holds the vault folder and the counting editors that every test in this group shares. The
// workspace options carry a plain pointer to editors, so a workspace must not outlive the fixture;
// the tests keep theirs as locals, which are destroyed first.
class OperationsTest : public WorkspaceFixture {
protected:
    OperationsTest() : WorkspaceFixture(QStringLiteral("operations")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // root is empty until this runs, so a derived fixture has to call this SetUp before
        // anything uses file(), put(), text() or opened().
        root = makeVaultFolder(QStringLiteral("V"));
    }

    // Starts from the fixture's quick options and shortens three more delays, so that behaviour
    // which waits for quiet can be seen within a test. Tests that need other settings change the
    // returned copy and pass it to opened().
    Workspace::Options options()
    {
        Workspace::Options o = quickOptions();
        o.session.timing.echoRecheck = 100;
        o.restampQuiet = 100;
        o.restampLimit = 400;
        o.editors = &editors;
        return o;
    }

    // Joins with a slash, so the relative path must not begin with one: "F/n.md" becomes the vault
    // folder followed by "/F/n.md".
    QString file(const QString& relative) const { return root + u'/' + relative; }
    void put(const QString& relative, const QByteArray& bytes) { writeFile(file(relative), bytes); }
    // Decodes the file as UTF-8 for easy comparison with string literals. Where a test has to show
    // that the bytes were left alone, it compares readFile() directly.
    QString text(const QString& relative) const { return QString::fromUtf8(readFile(file(relative))); }

    // Opens the vault and waits until its notes are listed and the start-up index is built.
    std::unique_ptr<Workspace> opened(Workspace::Options o)
    {
        auto workspace = std::make_unique<Workspace>(std::move(o));
        // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
        // function returning void. If one fails, the test goes on with the workspace as it is.
        EXPECT_TRUE(workspace->open(root));
        // The middle dot in the status text is the sign that the notes have been listed. The index
        // is waited for separately below, since the two finish independently of this text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->status().contains(u'\u00B7'); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
        // Runs the event loop a little longer, so that signals still queued when indexing ended
        // are delivered here and not counted by a spy the test attaches next.
        QTest::qWait(20);
        return workspace;
    }
    std::unique_ptr<Workspace> opened() { return opened(options()); }

    // Finds a note by its exact path and returns a copy, which stays usable after the workspace's
    // list changes. It is nullopt for an unlisted path, so the tests that dereference the result
    // at once rely on the note having been listed already.
    static std::optional<Note> listed(const Workspace& w, const QString& p)
    {
        for (const Note& note : w.notes())
            if (note.relativePath == p)
                return note;
        return std::nullopt;
    }
    // Asks the index itself and not the note list, because the two are updated at different
    // moments. It needs a session, so it may only be called on a workspace that has a vault open.
    static bool indexed(const Workspace& w, const QString& p) { return w.session()->index()->title(p).has_value(); }

    QString root;
    CountingEditors editors;
};

// ---------------------------------------------------------------------------------------------------------
// Note and folder operations

TEST_F(OperationsTest, NewNoteTakesTheNextUntitledNameSelectsItAndFocusesTheEditor)
{
    // With "Untitled.md" taken, the next name tried is "Untitled 2.md": the numbering starts at 2
    // and there is no "Untitled 1".
    put(QStringLiteral("Untitled.md"), "taken");
    auto workspace = opened();
    QSignalSpy focus(workspace.get(), &Workspace::focusEditorRequested);
    // Noted after opening, so that flushes caused by opening the vault do not count against
    // newNote.
    const int flushes = editors.flushes;

    EXPECT_EQ(workspace->newNote(QString()), QStringLiteral("Untitled 2.md"));
    EXPECT_TRUE(listed(*workspace, QStringLiteral("Untitled 2.md")));
    EXPECT_EQ(workspace->selection(), QStringLiteral("Untitled 2.md"));
    EXPECT_EQ(text(QStringLiteral("Untitled 2.md")), QString());
    // QSignalSpy::wait looks for a further emission, so this also shows that the focus request
    // comes from the event loop after newNote has returned, when the new note is already listed
    // and selected.
    EXPECT_TRUE(focus.wait(2000));
    EXPECT_EQ(editors.flushes, flushes); // creating flushes nothing
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("Untitled 2.md")); }, 30000));

    // Neither "Deep" nor "Deep/Er" exists beforehand, so the missing folders are made on the way.
    // Names are looked for per folder, which is why plain "Untitled.md" is free here although it
    // is taken at the root.
    EXPECT_EQ(workspace->newNote(QStringLiteral("Deep/Er")), QStringLiteral("Deep/Er/Untitled.md"));
}

TEST_F(OperationsTest, WithNoVaultOnlyNewNoteDoesAnythingAndItAsksForAFolder)
{
    // This workspace is built but never opened, so it has no vault or session. Each operation
    // below has to return quietly in that state.
    Workspace workspace(options());
    QSignalSpy asked(&workspace, &Workspace::vaultChoiceRequested);
    QSignalSpy errors(&workspace, &Workspace::folderErrorChanged);
    EXPECT_EQ(workspace.newNote(QString()), std::nullopt);
    EXPECT_EQ(asked.count(), 1);

    // A note that no listing produced: its path points into the test's vault folder, but no such
    // file exists. It gives the operations that take a Note something to be called with.
    Note ghost{QStringLiteral("n.md"), file(QStringLiteral("n.md")), QStringLiteral("n"), {}, {}, 0};
    EXPECT_EQ(workspace.createFolder(QStringLiteral("F"), QString()), std::nullopt);
    workspace.renameFolder(QStringLiteral("F"), QStringLiteral("G"));
    workspace.move(ghost, QStringLiteral("F"));
    EXPECT_EQ(workspace.renameNote(ghost, QStringLiteral("m")), std::nullopt);
    workspace.trashNote(ghost);
    workspace.trashFolder(QStringLiteral("F"));
    workspace.restoreTrashed(TrashedNote{QStringLiteral("n.md"), file(QStringLiteral(".trash/n.md")), {}, {}});
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(editors.flushes, 0);
    // The folder that the ghost's path points into must have gained no visible entry, so none of
    // the calls fell back on the path stored in the note.
    EXPECT_EQ(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(OperationsTest, RenamingAFolderMovesTheSelectionInsideItButNotInASiblingWithTheSamePrefix)
{
    put(QStringLiteral("A/B/n.md"), "inside");
    // "AB" begins with the same letter as "A" but is another folder, so paths have to be compared
    // up to the slash: "A/B/n.md" lies inside "A", "AB/n.md" does not.
    put(QStringLiteral("AB/n.md"), "sibling");
    put(QStringLiteral("D/x.md"), "beside");
    auto workspace = opened();

    workspace->setSelection(QStringLiteral("A/B/n.md"));
    // The rename must add exactly one flush. The count is taken after the selection is set, so
    // only what renameFolder does is measured.
    const int flushes = editors.flushes;
    workspace->renameFolder(QStringLiteral("A"), QStringLiteral("C"));
    EXPECT_EQ(editors.flushes, flushes + 1);
    // Only the renamed part of the path changes: "A/" gives way to "C/" and the rest, "B/n.md", is
    // kept, so a selection at any depth below the folder can follow.
    EXPECT_EQ(workspace->selection(), QStringLiteral("C/B/n.md"));
    EXPECT_TRUE(listed(*workspace, QStringLiteral("C/B/n.md")));
    EXPECT_FALSE(listed(*workspace, QStringLiteral("A/B/n.md")));
    // The selection and the list are right as soon as the call returns, but the index catches up
    // later. The new path's arrival and the old path's removal are waited for separately, so their
    // order does not matter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("C/B/n.md")); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !indexed(*workspace, QStringLiteral("A/B/n.md")); }, 30000));

    workspace->setSelection(QStringLiteral("AB/n.md"));
    // Renaming back puts "A" beside "AB" again, and the selection in "AB" stays where it is. It
    // also brings back the "A/B/n.md" that the clash below works on.
    workspace->renameFolder(QStringLiteral("C"), QStringLiteral("A"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("AB/n.md"));

    // A clash: the message names the requested name without quotation marks; nothing else changes.
    workspace->setSelection(QStringLiteral("A/B/n.md"));
    // "D" exists because of "D/x.md". The rename has to fail and not merge the two folders, so the
    // note keeps its place under "A" and the selection still names it.
    workspace->renameFolder(QStringLiteral("A"), QStringLiteral("D"));
    EXPECT_EQ(workspace->folderError(),
              QStringLiteral("Couldn't rename that folder \u2014 one called D already exists beside it."));
    EXPECT_EQ(workspace->selection(), QStringLiteral("A/B/n.md"));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("A/B/n.md"))));
}

TEST_F(OperationsTest, MovingANoteFollowsItWithTheSelectionAndTheIndex)
{
    put(QStringLiteral("n.md"), "# N\nmoving");
    put(QStringLiteral("F/other.md"), "x");
    auto workspace = opened();
    // A copy from before the move. It goes on describing the old place, which is what move() needs
    // to find the file.
    const Note note = *listed(*workspace, QStringLiteral("n.md"));
    workspace->setSelection(note.relativePath);

    workspace->move(note, QStringLiteral("F"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/n.md"));
    EXPECT_TRUE(listed(*workspace, QStringLiteral("F/n.md")));
    EXPECT_FALSE(listed(*workspace, QStringLiteral("n.md")));
    // The index follows on the session's change queue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("F/n.md")); }, 30000));
    // Checked without a wait of its own: once the new path is in the index, the old one must
    // already be gone, so a moved note is not left in it twice.
    EXPECT_FALSE(indexed(*workspace, QStringLiteral("n.md")));
    EXPECT_EQ(workspace->folderError(), std::nullopt);

    // Into the folder it is already in: the file stays and so does the selection.
    workspace->move(*listed(*workspace, QStringLiteral("F/n.md")), QStringLiteral("F"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/n.md"));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("F/n.md"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("F/n.md")); }, 30000));

    // A clash at the root names "the vault root", and leaves both files as they were.
    put(QStringLiteral("n.md"), "another");
    // The test wrote this file behind the workspace's back. Naming it to reload() gets it noticed
    // now, without depending on when the watcher would report it.
    workspace->reload({QStringLiteral("n.md")});
    // An empty folder path means the vault root, so the target would be "n.md", which now exists.
    workspace->move(*listed(*workspace, QStringLiteral("F/n.md")), QString());
    EXPECT_EQ(workspace->folderError(),
              QStringLiteral("Couldn't move n: a note with that name is already in the vault root."));
    // Both contents are compared, because a move that overwrote its target would still leave a
    // file called "n.md" at the root.
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("another"));
    EXPECT_EQ(text(QStringLiteral("F/n.md")), QStringLiteral("# N\nmoving"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/n.md"));
}

TEST_F(OperationsTest, RenamingANoteReturnsItsNewPathOrAbsentOnAClash)
{
    put(QStringLiteral("F/old.md"), "text");
    put(QStringLiteral("F/taken.md"), "other");
    auto workspace = opened();
    workspace->setSelection(QStringLiteral("F/old.md"));

    // The new name is given without an extension. The note keeps its folder and its ".md", so
    // "new" for "F/old.md" gives "F/new.md".
    EXPECT_EQ(workspace->renameNote(*listed(*workspace, QStringLiteral("F/old.md")), QStringLiteral("new")),
              QStringLiteral("F/new.md"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/new.md"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("F/new.md")); }, 30000));

    // The caller learns of a clash in two ways: the result is nullopt, and folderError carries the
    // text to show. The selection keeps the name from the rename that succeeded.
    EXPECT_EQ(workspace->renameNote(*listed(*workspace, QStringLiteral("F/new.md")), QStringLiteral("taken")),
              std::nullopt);
    EXPECT_EQ(workspace->folderError(), QStringLiteral("Couldn't rename this note \u2014 one called \u201Ctaken\u201D "
                                                       "is already in this folder."));
    EXPECT_EQ(text(QStringLiteral("F/taken.md")), QStringLiteral("other"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/new.md"));
}

TEST_F(OperationsTest, ATrashedNoteLeavesTheListsAndTheIndexAndComesBackOnRestore)
{
    put(QStringLiteral("F/gone.md"), "# Gone\nsoon");
    auto workspace = opened();
    workspace->setSelection(QStringLiteral("F/gone.md"));

    workspace->trashNote(*listed(*workspace, QStringLiteral("F/gone.md")));
    EXPECT_FALSE(listed(*workspace, QStringLiteral("F/gone.md")));
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/gone.md")); // stays, naming no listed note
    // The selection is only a path, while selectedNote() looks that path up among the listed
    // notes. After trashing, the first is still set and the second has nothing to find.
    EXPECT_EQ(workspace->selectedNote(), std::nullopt);
    // The list of trashed notes is filled later than the call. This is an ASSERT because front()
    // below must not be called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->trashedNotes().size() == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !indexed(*workspace, QStringLiteral("F/gone.md")); }, 30000));

    // Cleared first, so that the selection checked next can only have been set by the restore.
    // Without this the path left over from before the trashing would satisfy the check anyway.
    workspace->setSelection(std::nullopt);
    workspace->restoreTrashed(workspace->trashedNotes().front());
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/gone.md"));
    EXPECT_TRUE(listed(*workspace, QStringLiteral("F/gone.md")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->trashedNotes().empty(); }, 30000));
    EXPECT_EQ(text(QStringLiteral("F/gone.md")), QStringLiteral("# Gone\nsoon"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("F/gone.md")); }, 30000));

    // A stale entry whose file is no longer in the trash: the description alone, nothing else changes.
    const TrashedNote stale{QStringLiteral("gone.md"), file(QStringLiteral(".trash/gone.md")), {}, {}};
    workspace->restoreTrashed(stale);
    ASSERT_TRUE(workspace->folderError());
    // The wording is left open here; the test only asks that there is some text to show.
    EXPECT_FALSE(workspace->folderError()->isEmpty());
    EXPECT_EQ(workspace->selection(), QStringLiteral("F/gone.md"));
}

TEST_F(OperationsTest, TrashingAFolderClearsASelectionInsideIt)
{
    put(QStringLiteral("A/n.md"), "n");
    put(QStringLiteral("keep.md"), "k");
    auto workspace = opened();
    workspace->setSelection(QStringLiteral("A/n.md"));
    workspace->trashFolder(QStringLiteral("A"));
    // Trashing a folder clears a selection inside it, unlike trashing a single note, which leaves
    // the selected path in place.
    EXPECT_EQ(workspace->selection(), std::nullopt);
    EXPECT_FALSE(listed(*workspace, QStringLiteral("A/n.md")));
    EXPECT_TRUE(listed(*workspace, QStringLiteral("keep.md")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !indexed(*workspace, QStringLiteral("A/n.md")); }, 30000));

    // Trashing a folder that does not exist is reported through folderError and not passed over in
    // silence.
    workspace->trashFolder(QStringLiteral("Missing"));
    EXPECT_TRUE(workspace->folderError().has_value());
}

TEST_F(OperationsTest, RestoringATrashedStylesheetOpensItAsADocument)
{
    put(QStringLiteral("look.css"), "body {}");
    auto workspace = opened();
    workspace->session()->index(); // the session exists
    // The stylesheet is trashed by path through the vault, because the workspace's own trashNote
    // takes a Note. The workspace had no part in it, so reload() follows to make it look at the
    // trash again.
    ASSERT_NO_THROW(workspace->vault()->trashNote(QStringLiteral("look.css")));
    workspace->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->trashedNotes().size() == 1; }, 30000));
    workspace->restoreTrashed(workspace->trashedNotes().front());
    EXPECT_EQ(workspace->selection(), QStringLiteral("look.css"));
    // After the restore the selected path is resolved as a document. The ASSERT protects the
    // dereference on the next line.
    ASSERT_TRUE(workspace->selectedDocument());
    EXPECT_EQ(workspace->selectedDocument()->relativePath, QStringLiteral("look.css"));
}

TEST_F(OperationsTest, CreatingAFolderTakesAFreeNameAndReportsAFailureUnchanged)
{
    auto workspace = opened();
    EXPECT_EQ(workspace->createFolder(QStringLiteral("Plans"), QString()), QStringLiteral("Plans"));
    // A taken folder name is numbered like a note's, starting at 2, and the result tells the
    // caller which name was really used.
    EXPECT_EQ(workspace->createFolder(QStringLiteral("Plans"), QString()), QStringLiteral("Plans 2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->emptyFolders().contains(QStringLiteral("Plans 2")); }, 30000));
    // The parent "../out" climbs out of the vault, so the call is refused with a message. The
    // check after it makes sure that the outside parent was not created on the way either.
    EXPECT_EQ(workspace->createFolder(QStringLiteral("x"), QStringLiteral("../out")), std::nullopt);
    ASSERT_TRUE(workspace->folderError());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

// ---------------------------------------------------------------------------------------------------------
// Folder colours and note icons

TEST_F(OperationsTest, FolderColoursAreSavedInTheStyleFile)
{
    put(QStringLiteral(".vesk/style.json"), R"({"folderColors":{"A":"magenta"},"other":1})");
    auto workspace = opened();
    // A colour name outside the FolderColor values stays in the style as the plain string it was
    // read as, while folderColor() answers nullopt for it. Code that needs a colour to draw
    // therefore has to expect none, even where the file has an entry.
    EXPECT_EQ(workspace->style().folderColors.value(QStringLiteral("A")), QStringLiteral("magenta"));
    EXPECT_EQ(workspace->folderColor(QStringLiteral("A")), std::nullopt);

    workspace->setFolderColor(QStringLiteral("A"), FolderColor::teal);
    EXPECT_EQ(workspace->folderColor(QStringLiteral("A")), FolderColor::teal);
    // Loads the style again from the vault, which shows that the new colour reached the file and
    // not just the workspace's memory.
    EXPECT_EQ(VaultStyle::load(*workspace->vault()).folderColors.value(QStringLiteral("A")), QStringLiteral("teal"));

    // Clearing a folder without an entry still writes the file (here: a rewrite of the same content).
    QFile::remove(file(QStringLiteral(".vesk/style.json")));
    // The file was removed just before, so if it exists afterwards this call must have written it.
    // A check on the content alone could not tell a rewrite from no write.
    workspace->setFolderColor(QStringLiteral("B"), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".vesk/style.json"))));
    EXPECT_EQ(workspace->folderError(), std::nullopt);
}

TEST_F(OperationsTest, AFolderColourThatCannotBeSavedIsReportedAndNotShownAsSet)
{
    auto workspace = opened();
    // Saved while the style file can still be written, so that the failed change below has an
    // earlier value to leave standing.
    workspace->setFolderColor(QStringLiteral("A"), FolderColor::red);
    // A style file that no longer decodes is left alone by the save, so the colour is not stored.
    put(QStringLiteral(".vesk/style.json"), "{ not json");
    // Attached after the red was stored, so the count covers only the failed change. No signal may
    // be sent for it, or views would redraw with a colour that was not saved.
    QSignalSpy styles(workspace.get(), &Workspace::styleChanged);
    workspace->setFolderColor(QStringLiteral("A"), FolderColor::blue);
    EXPECT_EQ(workspace->folderColor(QStringLiteral("A")), FolderColor::red);
    EXPECT_EQ(styles.count(), 0);
    EXPECT_EQ(workspace->folderError(), QStringLiteral("Couldn't change the folder's colour: the vault's style file "
                                                       "\u201C.vesk/style.json\u201D couldn't be written."));
    EXPECT_EQ(readFile(file(QStringLiteral(".vesk/style.json"))), QByteArray("{ not json"));
}

TEST_F(OperationsTest, WithNoVaultAFolderColourChangesOnlyTheStyle)
{
    Workspace workspace(options());
    // Without a vault there is no style file to write. The colour is held by the workspace alone,
    // and the lack of a file is not treated as a failed save.
    workspace.setFolderColor(QStringLiteral("A"), FolderColor::green);
    EXPECT_EQ(workspace.folderColor(QStringLiteral("A")), FolderColor::green);
    EXPECT_EQ(workspace.folderError(), std::nullopt);
}

TEST_F(OperationsTest, ANoteIconIsTheFrontmatterKeyIconAndOnlyThatKey)
{
    put(QStringLiteral("n.md"), "---\ntitle: Keep\n---\nbody\n");
    auto workspace = opened();
    const Note note = *listed(*workspace, QStringLiteral("n.md"));

    workspace->setNoteIcon(note, QStringLiteral("star"));
    // The new key goes in as the last line of the existing block, and the title line and the body
    // are untouched. Removing the icon below therefore gives back exactly the original text.
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("---\ntitle: Keep\nicon: star\n---\nbody\n"));
    // Read directly after the call with no wait, so the icon map must be up to date when
    // setNoteIcon returns.
    EXPECT_EQ(workspace->noteIcons().value(QStringLiteral("n.md")), QStringLiteral("star"));

    workspace->setNoteIcon(note, std::nullopt);
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("---\ntitle: Keep\n---\nbody\n"));
    EXPECT_FALSE(workspace->noteIcons().contains(QStringLiteral("n.md")));
    EXPECT_EQ(workspace->folderError(), std::nullopt);
}

TEST_F(OperationsTest, AnIconForANoteThatIsGoneInALocalVaultSaysSoNotThatItIsDownloading)
{
    put(QStringLiteral("n.md"), "x");
    auto workspace = opened();
    const Note note = *listed(*workspace, QStringLiteral("n.md"));
    // Deleted behind the workspace's back, while the copied note still describes the file. Setting
    // the icon must neither bring the file back nor record an icon for it.
    QFile::remove(note.url);
    workspace->setNoteIcon(note, QStringLiteral("star"));
    EXPECT_EQ(workspace->folderError(),
              QStringLiteral("Couldn't update the note's icon: \u201Cn\u201D is no longer there."));
    EXPECT_FALSE(QFileInfo::exists(note.url));
    EXPECT_FALSE(workspace->noteIcons().contains(QStringLiteral("n.md")));
}

TEST_F(OperationsTest, AnIconSetWhileIndexingIsWrittenOnceTheIndexIsBuiltAndDroppedAfterASwitch)
{
    put(QStringLiteral("n.md"), "body\n");
    auto workspace = opened();
    const Note note = *listed(*workspace, QStringLiteral("n.md"));

    workspace->session()->rebuildIndex();
    // rebuildIndex() has to report indexing at once. If it did not, the icon would be written
    // straight away and the test would no longer cover the waiting case.
    ASSERT_TRUE(workspace->session()->indexing());
    workspace->setNoteIcon(note, QStringLiteral("leaf"));
    // The call has returned but the file is unchanged, because the action is held until the index
    // is ready.
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("body\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
    // The held action has run by the time indexing is seen to end, so no further wait is needed. A
    // note without frontmatter gets a new block in front: "body" becomes "---", "icon: leaf",
    // "---" and then "body".
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("---\nicon: leaf\n---\nbody\n"));

    // Opening another vault while it waits drops the action.
    workspace->session()->rebuildIndex();
    // This action would remove the icon, so if it survived the switch the text checked at the end
    // would be plain "body" again.
    workspace->setNoteIcon(note, std::nullopt);
    QDir().mkpath(path(QStringLiteral("Other")));
    ASSERT_TRUE(workspace->open(path(QStringLiteral("Other"))));
    // There is no event to wait for when something must not happen, so the event loop simply runs
    // for a while to give a held action the chance to show itself.
    QTest::qWait(300);
    EXPECT_EQ(text(QStringLiteral("n.md")), QStringLiteral("---\nicon: leaf\n---\nbody\n"));
}

// ---------------------------------------------------------------------------------------------------------
// Reminder and priority actions

class ReminderActionsTest : public OperationsTest {
protected:
    void SetUp() override
    {
        OperationsTest::SetUp();
        ReminderCenter::Options o;
        o.storePath = path(QStringLiteral("pending.json"));
        // Reads the member each time it is called, so a test that assigns to clock moves the time
        // for the center and, through openedWithClock(), for the workspace as well.
        o.clock = [this] { return clock; };
        // The center keeps a pointer to delivery, so delivery is declared before it and is
        // destroyed after it.
        center = std::make_unique<ReminderCenter>(&delivery, o);
    }

    // Opens the vault with the reminder center attached and then sets the test's clock. The clock
    // is only in place once opening is over, before the test applies its first action.
    std::unique_ptr<Workspace> openedWithClock()
    {
        Workspace::Options o = options();
        o.reminders = center.get();
        auto workspace = opened(std::move(o));
        workspace->setClockForTesting([this] { return clock; });
        return workspace;
    }

    // Builds the expected value with the formatter for notes and the current calendar, so the
    // tests do not depend on the time zone of the machine they run on.
    QString remindValue(const QDateTime& date) const { return NoteReminder::format(date, ReminderCalendar::current()); }
    // A pending snooze is recognised by its identifier, "snooze:" followed by the note's path, so
    // other requests for the same note are not mistaken for one.
    bool snoozePending(const QString& notePath) const
    {
        return std::any_of(center->pending().begin(), center->pending().end(), [&](const ReminderCenter::Request& r) {
            return r.identifier == QStringLiteral("snooze:") + notePath;
        });
    }

    QuietDelivery delivery;
    std::unique_ptr<ReminderCenter> center;
    // Ten o'clock local time, stored as UTC. That is an hour after the 09:00 in the notes' remind
    // lines, read as local time, so those reminders are already past when an action arrives.
    QDateTime clock = QDateTime(QDate(2030, 5, 6), QTime(10, 0), Qt::LocalTime).toUTC();
};

TEST_F(ReminderActionsTest, SnoozeCountsFromTheTapUnlessTheTapIsAnHourOld)
{
    struct Case {
        const char* name;
        qint64 appliedAfter; // seconds after the tap
        qint64 expectedFromTap; // the new reminder, seconds after the tap
    };
    // A snooze lasts 3600 seconds, normally from the tap. At 3539 seconds that still leaves 61
    // seconds to go; from 3540 on it would leave 60 or fewer, so the hour is counted from now
    // instead: 3540 + 3600 = 7140 seconds after the tap. At 65 minutes it is 3900 + 3600 = 7500.
    const Case cases[] = {
        {"twenty minutes later", 20 * 60, 3600},
        {"sixty-five minutes later", 65 * 60, 65 * 60 + 3600},
        {"3539 seconds later: still the tap", 3539, 3600},
        {"3540 seconds later: now", 3540, 3540 + 3600},
    };
    put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
    auto workspace = openedWithClock();
    const QDateTime tap = clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins from the same text, since the case before it has rewritten the remind
        // line.
        put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
        // Only the clock moves. The tap stays fixed and is passed on, which is how an action that
        // is applied late can still be counted from when the user asked for it.
        clock = tap.addSecs(c.appliedAfter);
        workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::snooze, tap);
        const QDateTime expected = tap.addSecs(c.expectedFromTap);
        EXPECT_EQ(text(QStringLiteral("r.md")),
                  QStringLiteral("---\nremind: ") + remindValue(expected) + QStringLiteral("\n---\nCall back\n"));
    }
    EXPECT_EQ(workspace->folderError(), std::nullopt);
}

TEST_F(ReminderActionsTest, DoneRemovesAOneShotReminderAndCancelsItsSnooze)
{
    put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
    auto workspace = openedWithClock();
    center->snooze(QStringLiteral("r.md"), clock.addSecs(600), QStringLiteral("r"), QStringLiteral("b"));
    ASSERT_TRUE(snoozePending(QStringLiteral("r.md")));
    workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::done, clock);
    // The reminder was the only key, so the whole frontmatter block goes with it and no empty pair
    // of dashes is left behind.
    EXPECT_EQ(text(QStringLiteral("r.md")), QStringLiteral("Call back\n"));
    EXPECT_FALSE(snoozePending(QStringLiteral("r.md")));

    // Done again: the text would not change, so nothing is written and a snooze stays.
    center->snooze(QStringLiteral("r.md"), clock.addSecs(600), QStringLiteral("r"), QStringLiteral("b"));
    const QDateTime modified = QFileInfo(file(QStringLiteral("r.md"))).lastModified();
    workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::done, clock);
    // The text would be the same after a rewrite too, so the modification time is what shows that
    // the file was not written.
    EXPECT_EQ(QFileInfo(file(QStringLiteral("r.md"))).lastModified(), modified);
    EXPECT_TRUE(snoozePending(QStringLiteral("r.md")));
}

TEST_F(ReminderActionsTest, SnoozingARepeatingReminderSchedulesALocalNotificationAndLeavesTheNote)
{
    const QByteArray note = "---\nremind: 2030-05-06T09:00\nrepeat: daily\n---\nWater the plants\n";
    put(QStringLiteral("Home/plants.md"), note);
    auto workspace = openedWithClock();
    workspace->applyReminderAction(QStringLiteral("Home/plants.md"), ReminderAction::Kind::snooze, clock);
    // The note keeps its date and its repeat rule byte for byte. Putting the snooze into the
    // remind line would move the starting point of the daily series, so it lives only in the
    // reminder center.
    EXPECT_EQ(readFile(file(QStringLiteral("Home/plants.md"))), note);
    // This ASSERT also makes sure that the search below finds a request for the path, so its
    // iterator can be dereferenced.
    ASSERT_TRUE(snoozePending(QStringLiteral("Home/plants.md")));
    const auto request = std::find_if(center->pending().begin(), center->pending().end(),
                                      [](const auto& r) { return r.path == QStringLiteral("Home/plants.md"); });
    EXPECT_EQ(request->fires, clock.addSecs(3600));
    EXPECT_EQ(request->body, QStringLiteral("Water the plants"));
}

TEST_F(ReminderActionsTest, AnActionForAVanishedNoteSpeaksOnlyWhenRetrying)
{
    auto workspace = openedWithClock();
    workspace->applyReminderAction(QStringLiteral("F/gone.md"), ReminderAction::Kind::snooze, clock);
    // On the first attempt a missing note is passed over silently. The last argument, true in the
    // next call, marks a retry of an action the user was told would follow, and then its failure
    // has to be announced.
    EXPECT_EQ(workspace->folderError(), std::nullopt);
    workspace->applyReminderAction(QStringLiteral("F/gone.md"), ReminderAction::Kind::done, clock, true);
    EXPECT_EQ(workspace->folderError(), QStringLiteral("\u201Cgone\u201D was moved or deleted on another device before "
                                                       "the reminder could be marked done, so it wasn't changed."));
}

TEST_F(ReminderActionsTest, RowActionsRemoveTheReminderAndSetThePriority)
{
    put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
    put(QStringLiteral("empty.md"), "");
    auto workspace = openedWithClock();
    center->snooze(QStringLiteral("r.md"), clock.addSecs(600), QStringLiteral("r"), QStringLiteral("b"));

    workspace->removeReminder(*listed(*workspace, QStringLiteral("r.md")));
    EXPECT_EQ(text(QStringLiteral("r.md")), QStringLiteral("Call back\n"));
    // Removing the reminder from its row cancels a pending snooze just as "Done" does; otherwise a
    // notification would still come for a reminder that is gone.
    EXPECT_FALSE(snoozePending(QStringLiteral("r.md")));

    // An empty file (0 bytes) is a note like any other.
    workspace->setPriority(*listed(*workspace, QStringLiteral("empty.md")), true);
    EXPECT_TRUE(text(QStringLiteral("empty.md")).contains(QStringLiteral("priority")));
    // The text is changed at once, but the session's set of flagged notes follows later. Waiting
    // here also lets the first change settle before the note is looked up again and the flag taken
    // off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->session()->flaggedNotes().contains(QStringLiteral("empty.md")); },
                                5000));
    workspace->setPriority(*listed(*workspace, QStringLiteral("empty.md")), false);
    EXPECT_FALSE(text(QStringLiteral("empty.md")).contains(QStringLiteral("priority")));

    // A note that is gone: the row's message names it; nothing is created.
    const Note gone = *listed(*workspace, QStringLiteral("r.md"));
    // The note was copied before its file is deleted, so the message can still name it by its
    // title.
    QFile::remove(gone.url);
    workspace->setPriority(gone, true);
    EXPECT_EQ(workspace->folderError(),
              QStringLiteral("Couldn't change the priority: \u201Cr\u201D is no longer there."));
    EXPECT_FALSE(QFileInfo::exists(gone.url));
}

TEST_F(ReminderActionsTest, ARowActionWhileIndexingWaitsForTheIndex)
{
    put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
    auto workspace = openedWithClock();
    workspace->session()->rebuildIndex();
    workspace->removeReminder(*listed(*workspace, QStringLiteral("r.md")));
    // Right after the call the reminder is still in the file: a row action is held while the index
    // is being built, in the same way as a note icon.
    EXPECT_TRUE(text(QStringLiteral("r.md")).startsWith(QStringLiteral("---\nremind:")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
    EXPECT_EQ(text(QStringLiteral("r.md")), QStringLiteral("Call back\n"));
}

TEST_F(ReminderActionsTest, AnActionOnANoteStillDownloadingIsOwedAnnouncedOnceAndAppliedWhenItArrives)
{
    put(QStringLiteral("r.md"), "---\nremind: 2030-05-06T09:00\n---\nCall back\n");
    // Spelt out here and not taken from openedWithClock(), because the interval of the version
    // check has to be shortened before the vault is opened.
    Workspace::Options o = options();
    o.reminders = center.get();
    o.session.timing.versionCheck = 50;
    auto workspace = opened(std::move(o));
    workspace->setClockForTesting([this] { return clock; });
    bool downloading = true;
    // Takes the place of the step that reads a note before changing it. While downloading is true,
    // each read fails as if the file were not the current version; afterwards it reads the real
    // file. The flag is captured by reference, so the test can end the download at any point.
    workspace->setNoteReaderForTesting([&downloading](const QString& file) -> std::optional<QString> {
        if (downloading)
            throw VaultWriteError::notCurrent(file);
        return CoordinatedIO::readForSave(file);
    });

    workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::snooze, clock);
    EXPECT_EQ(workspace->folderError(), QStringLiteral("A newer version of \u201Cr\u201D is still downloading. "
                                                       "The reminder will be snoozed once it arrives."));
    // Clears the message, so that the next check can tell a silent second attempt from the old
    // text still standing.
    workspace->setFolderError(std::nullopt);
    workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::snooze, clock);
    EXPECT_EQ(workspace->folderError(), std::nullopt); // announced once per note and kind
    // A different kind of action gets its own announcement and takes the place of the owed snooze.
    // The end of the test depends on that: a snooze would leave a remind line with a new time,
    // "Done" leaves only the body.
    workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::done, clock);
    EXPECT_EQ(workspace->folderError(), QStringLiteral("A newer version of \u201Cr\u201D is still downloading. "
                                                       "The reminder will be marked done once it arrives."));
    EXPECT_TRUE(text(QStringLiteral("r.md")).startsWith(QStringLiteral("---\nremind:")));

    // The session's wait for the current version reports a change; the reload that follows retries the
    // owed action, which is now the "Done".
    downloading = false;
    // Nothing here calls for the retry. It has to come about through the session's version check,
    // so the test waits for the file's text to change.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(QStringLiteral("r.md")) == QStringLiteral("Call back\n"); }, 30000));
}

TEST_F(ReminderActionsTest, OwedActionsAreRetriedEarliestTapFirst)
{
    put(QStringLiteral("a.md"), "---\nremind: 2030-05-06T09:00\n---\nA\n");
    put(QStringLiteral("b.md"), "---\nremind: 2030-05-06T09:00\n---\nB\n");
    auto workspace = openedWithClock();
    bool downloading = true;
    QStringList reads;
    workspace->setNoteReaderForTesting([&](const QString& file) -> std::optional<QString> {
        if (downloading)
            throw VaultWriteError::notCurrent(file);
        // Recorded only after the download check, so failed attempts are left out and the list
        // holds just the reads made by the retry.
        reads << QFileInfo(file).fileName();
        return CoordinatedIO::readForSave(file);
    });
    // The note handled first has the later tap, by ten seconds. Order of calls and order of names
    // would both give a.md first, so only sorting by tap gives the expected b.md, a.md.
    workspace->applyReminderAction(QStringLiteral("a.md"), ReminderAction::Kind::done, clock.addSecs(10));
    workspace->applyReminderAction(QStringLiteral("b.md"), ReminderAction::Kind::done, clock);
    downloading = false;
    // The retry does its work before it returns, so the order and both files can be checked
    // without a wait.
    workspace->retryOwedReminderActions();
    EXPECT_EQ(reads, (QStringList{QStringLiteral("b.md"), QStringLiteral("a.md")}));
    EXPECT_EQ(text(QStringLiteral("a.md")), QStringLiteral("A\n"));
    EXPECT_EQ(text(QStringLiteral("b.md")), QStringLiteral("B\n"));
}

TEST_F(ReminderActionsTest, ReadFailuresGiveEachActionItsMessageAndWriteNothing)
{
    const QByteArray original = "---\nremind: 2030-05-06T09:00\n---\nCall back\n";
    put(QStringLiteral("r.md"), original);
    auto workspace = openedWithClock();
    const Note note = *listed(*workspace, QStringLiteral("r.md"));
    struct Case {
        const char* name;
        std::function<std::optional<QString>(const QString&)> reader;
        QString row;          // setPriority's message
        QString notification; // applyReminderAction's message
    };
    // Each failure is met by both kinds of action, which word it differently. In the last case an
    // empty text from a file that has bytes counts as a failed read; were it accepted, the save
    // would replace the body with nothing. A file that really has 0 bytes is a valid note, as the
    // row actions test shows.
    const Case cases[] = {
        {"newer version downloading", [](const QString& f) -> std::optional<QString> { throw VaultWriteError::notCurrent(f); },
         QStringLiteral("A newer version of \u201Cr\u201D is still downloading \u2014 try again in a moment."),
         QStringLiteral("A newer version of \u201Cr\u201D is still downloading. The reminder will be "
                        "snoozed once it arrives.")},
        {"another failure", [](const QString&) -> std::optional<QString> { throw std::runtime_error("disk on fire"); },
         QStringLiteral("Couldn't change the priority: disk on fire"),
         QStringLiteral("Couldn't update that reminder: disk on fire")},
        {"empty text from a file with bytes", [](const QString&) -> std::optional<QString> { return QString(); },
         QStringLiteral("Couldn't change the priority: \u201Cr\u201D couldn't be read."),
         QStringLiteral("Couldn't update that reminder: \u201Cr\u201D couldn't be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace->setNoteReaderForTesting(c.reader);
        // The row action comes first and its message is checked before the notification action
        // replaces it, since both report through folderError.
        workspace->setPriority(note, true);
        EXPECT_EQ(workspace->folderError(), c.row);
        workspace->applyReminderAction(QStringLiteral("r.md"), ReminderAction::Kind::snooze, clock);
        EXPECT_EQ(workspace->folderError(), c.notification);
        // Whatever the failure, the bytes on disk must be the ones from before. One unchanged file
        // also serves all the cases, so none of them has to restore it.
        EXPECT_EQ(readFile(file(QStringLiteral("r.md"))), original);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Title proposals

class ScriptedTitles : public TitleSuggester {
public:
    bool canAsk() const override { return ready; }
    // Keeps the callback and does not answer, so the test decides when each answer arrives, and
    // whether that is before or after its proposal was replaced. The question in asked and the
    // callback in answers share the same index.
    void suggestTitle(const QString& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text;
        answers.push_back(std::move(answer));
    }
    bool ready = true;
    QStringList asked;
    std::vector<std::function<void(std::optional<QString>)>> answers;
};

TEST_F(OperationsTest, WithoutAnAssistantAProposalSettlesWithNoSuggestion)
{
    Workspace workspace(options());
    EXPECT_FALSE(workspace.canSuggestTitles());
    workspace.proposeTitle(QStringLiteral("Untitled.md"), QStringLiteral("Untitled"), QStringLiteral("some text"));
    // A plain pointer is enough here, because the workspace goes on holding the proposal as its
    // pending one. The next test replaces proposals and so has to hold them itself.
    TitleProposal* proposal = workspace.pendingTitleProposal().get();
    ASSERT_NE(proposal, nullptr);
    // Even with nobody to ask, the proposal starts out loading and settles later from the event
    // loop, so whoever shows it sees the same sequence as with an assistant.
    EXPECT_TRUE(proposal->loading());
    EXPECT_EQ(proposal->path(), QStringLiteral("Untitled.md"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !proposal->loading(); }, 30000));
    EXPECT_EQ(proposal->suggestion(), std::nullopt);
}

TEST_F(OperationsTest, AReplacedOrDismissedProposalIgnoresItsLateAnswer)
{
    auto titles = std::make_shared<ScriptedTitles>();
    Workspace workspace(options());
    workspace.setTitleSuggester(titles);
    EXPECT_TRUE(workspace.canSuggestTitles());

    workspace.proposeTitle(QStringLiteral("A.md"), QStringLiteral("Untitled"), QStringLiteral("about apples"));
    // Holding the shared pointer keeps this proposal alive after the next one replaces it in the
    // workspace.
    std::shared_ptr<TitleProposal> firstHeld = workspace.pendingTitleProposal();
    TitleProposal* first = firstHeld.get();
    const QUuid firstId = first->id();
    std::optional<QString> seenWhenSettled;
    // Notes the suggestion at the moment the signal arrives. A listener that reacts to the end of
    // loading reads the suggestion right then, so it must already be set.
    QObject::connect(first, &TitleProposal::loadingChanged, first, [&] { seenWhenSettled = first->suggestion(); });
    titles->answers[0](QStringLiteral("Apples"));
    EXPECT_EQ(seenWhenSettled, QStringLiteral("Apples")); // the suggestion is there before loading ends
    EXPECT_FALSE(first->loading());

    workspace.proposeTitle(QStringLiteral("B.md"), QStringLiteral("Untitled 2"), QStringLiteral("about bees"));
    std::shared_ptr<TitleProposal> second = workspace.pendingTitleProposal(); // as a sheet holding it
    EXPECT_NE(second->id(), firstId);
    workspace.proposeTitle(QStringLiteral("C.md"), QStringLiteral("Untitled 3"), QStringLiteral("about cats"));
    EXPECT_EQ(titles->asked, (QStringList{QStringLiteral("about apples"), QStringLiteral("about bees"),
                                          QStringLiteral("about cats")}));
    titles->answers[1](QStringLiteral("Bees")); // B was replaced: its answer is dropped
    // A replaced proposal is marked cancelled and never settles: it stays loading with no
    // suggestion. Code that still holds one has to look at cancelled() and not wait for loading to
    // end.
    EXPECT_TRUE(second->cancelled());
    EXPECT_TRUE(second->loading());
    EXPECT_EQ(second->suggestion(), std::nullopt);
    std::shared_ptr<TitleProposal> third = workspace.pendingTitleProposal();
    EXPECT_TRUE(third->loading());

    QSignalSpy changed(&workspace, &Workspace::pendingTitleProposalChanged);
    workspace.setPendingTitleProposal(nullptr);
    // Dismissing sends one change signal. Setting nullptr again at the end of the test changes
    // nothing, so the count has to stay at 1.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(third->cancelled());
    titles->answers[2](QStringLiteral("Cats")); // dismissed: nothing to settle, nothing crashes
    workspace.setPendingTitleProposal(nullptr);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(OperationsTest, DeclinedProposalsOutliveAVaultSwitch)
{
    put(QStringLiteral("n.md"), "x");
    Workspace workspace(options());
    // Declined before any vault is open. The path is remembered by the workspace, not by a vault,
    // so it has to survive all three openings below.
    workspace.declineTitleProposal(QStringLiteral("Untitled.md"));
    ASSERT_TRUE(workspace.open(root));
    QDir().mkpath(path(QStringLiteral("Other")));
    ASSERT_TRUE(workspace.open(path(QStringLiteral("Other"))));
    ASSERT_TRUE(workspace.open(root));
    EXPECT_TRUE(workspace.declinedTitleProposals().contains(QStringLiteral("Untitled.md")));
}

// ---------------------------------------------------------------------------------------------------------
// Document links

TEST_F(OperationsTest, DocumentLinksResolveBesideTheNoteThenFromTheRoot)
{
    put(QStringLiteral("page.html"), "<p>root</p>");
    put(QStringLiteral("Research/page.html"), "<p>beside</p>");
    put(QStringLiteral("pages/article.html"), "<p>a</p>");
    put(QStringLiteral("other.md"), "note");
    put(QStringLiteral("Saved.html"), "<p>s</p>");
    put(QStringLiteral("Saved_files/inner.css"), "x{}");
    auto workspace = opened();
    // Four documents are expected: the two pages called page.html, the article and Saved.html.
    // other.md is a note, and the stylesheet in Saved_files belongs to a saved page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->documents().size() >= 4; }, 30000));

    struct Case {
        const char* target;
        std::optional<QString> from;
        std::optional<QString> expected;
    };
    // From "Research/notes.md", "page.html" is tried as "Research/page.html" first; without a note
    // only the root is tried. Spaces and tabs around the target are dropped and case is ignored
    // when there is no exact match. Targets that leave the vault, absolute and home paths, notes
    // and files in a saved page's "_files" folder find nothing.
    const Case cases[] = {
        {"page.html", QStringLiteral("Research/notes.md"), QStringLiteral("Research/page.html")},
        {"page.html", QStringLiteral("notes.md"), QStringLiteral("page.html")},
        {"page.html", std::nullopt, QStringLiteral("page.html")},
        {" Pages/Article.HTML ", std::nullopt, QStringLiteral("pages/article.html")},
        {"\tpages/article.html", QStringLiteral("Research/notes.md"), QStringLiteral("pages/article.html")},
        {"../outside.html", std::nullopt, std::nullopt},
        {"/tmp/x.html", std::nullopt, std::nullopt},
        {"~/x.css", std::nullopt, std::nullopt},
        {"other.md", std::nullopt, std::nullopt},
        {"missing.html", std::nullopt, std::nullopt},
        {"Saved_files/inner.css", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto found = workspace->document(QString::fromUtf8(c.target), c.from);
        // Reduced to the path alone, so that "found nothing" and "found the wrong file" are
        // covered by one comparison.
        EXPECT_EQ(found ? std::optional<QString>(found->relativePath) : std::nullopt, c.expected);
    }
}

TEST_F(OperationsTest, APageSavedAMomentAgoIsFoundAfterOneRelisting)
{
    put(QStringLiteral("n.md"), "x");
    auto workspace = opened();
    QTest::qWait(100);
    put(QStringLiteral("fresh.html"), "<p>new</p>");
    // The event loop does not run between writing the file and this call, so no watcher report can
    // have been handled. The lookup itself has to list the documents again when the first search
    // finds nothing.
    const auto found = workspace->document(QStringLiteral("fresh.html"), QStringLiteral("n.md"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->relativePath, QStringLiteral("fresh.html"));
    // The new listing is kept, not used just for this answer, so the page also appears in
    // documents().
    EXPECT_TRUE(std::any_of(workspace->documents().begin(), workspace->documents().end(),
                            [](const VaultDocument& d) { return d.relativePath == QStringLiteral("fresh.html"); }));
}

TEST_F(OperationsTest, ALinkThatMatchesTwoFilesOnlyIgnoringCaseNamesNeither)
{
    put(QStringLiteral("Page.html"), "<p>1</p>");
    put(QStringLiteral("PAGE.html"), "<p>2</p>");
    auto workspace = opened();
    // Both files must exist side by side, which needs a file system that tells upper and lower
    // case apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->documents().size() == 2; }, 30000));
    // An exact match wins although a second file differs only in case. For "page.html" neither
    // file matches exactly and both match when case is ignored, so the answer is nullopt and not
    // an arbitrary one of the two.
    EXPECT_EQ(workspace->document(QStringLiteral("Page.html"), std::nullopt)->relativePath, QStringLiteral("Page.html"));
    EXPECT_EQ(workspace->document(QStringLiteral("page.html"), std::nullopt), std::nullopt);
}

} // namespace
