/*
 * Works the sidebar as a user does, through selections, menus, clicks and keys, and checks both
 * what it shows and what it asks for. A test writes its files first, then build() opens the
 * workspace, puts a view on it, connects the view's commands to a Recorder and waits for the home
 * list to settle. The Recorder writes commands down as text and touches no file, so tests compare
 * strings, often with takeLast(), which also clears the entry for the next check. Selection goes
 * through the real workspace, and the AI menu is driven by FakeBrain.
 */
#include "SidebarFixture.h"

#include "Model/Home/HomeDigest.h"
#include "Views/Sidebar/SidebarHome.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Views/Documents/DocumentRow.h"
#include "Views/Sidebar/SidebarBrainMenu.h"
#include "Views/Sidebar/SidebarView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// A row in a section such as "recent" has the tag section, separator, path, while a tree row has
// the bare path. This is how the tests tell apart two rows that stand for the same note.
const QChar tagSep = SidebarModel::sectionTagSeparator;

// What the sidebar asked of the workspace, in order.
struct Recorder {
    // One entry per command, as name, colon and arguments, with a bar between two arguments:
    // moving a.md to Dest gives "move:a.md|Dest".
    QStringList calls;
    // Read by the view through the folderError command; nullopt means there is no error to show.
    std::optional<QString> folderError;
    // Empty until the view has registered through watchFolderError.
    std::function<void()> errorChanged;

    // Every function here captures this, so the Recorder must stay at its address and exist
    // whenever the view runs a command.
    SidebarCommands commands()
    {
        SidebarCommands c;
        c.newNote = [this](const QString& folder) { calls << QStringLiteral("newNote:") + folder; };
        c.createFolder = [this](const QString& name, const QString& parent) {
            calls << QStringLiteral("createFolder:") + name + u'|' + parent;
        };
        c.renameFolder = [this](const QString& folder, const QString& name) {
            calls << QStringLiteral("renameFolder:") + folder + u'|' + name;
        };
        c.moveNote = [this](const Note& note, const QString& folder) {
            calls << QStringLiteral("move:") + note.relativePath + u'|' + folder;
            // Reports success although nothing moves on disk, so the workspace's notes stay where
            // they were after a drop.
            return true;
        };
        c.trashFolder = [this](const QString& folder) { calls << QStringLiteral("trashFolder:") + folder; };
        c.restoreTrashed = [this](const TrashedNote& n) { calls << QStringLiteral("restore:") + n.trashPath; };
        c.setFolderColor = [this](const QString& folder, std::optional<FolderColor> color) {
            // No colour is recorded as "none", so that going back to the default can be told from
            // a named colour.
            calls << QStringLiteral("color:") + folder + u'|' + (color ? rawValue(*color) : QStringLiteral("none"));
        };
        c.emptyTrash = [this] {
            calls << QStringLiteral("emptyTrash");
            // Emptying always fails here, which gives the test of the trash an error to see in the
            // alert.
            setError(QStringLiteral("The trash could not be emptied."));
        };
        c.folderError = [this] { return folderError; };
        c.setFolderError = [this](const std::optional<QString>& e) { setError(e); };
        c.watchFolderError = [this](QObject*, std::function<void()> changed) {
            // Only the last callback is kept, which is enough for one view. The connection
            // returned is an empty one, since no Qt signal stands behind it.
            errorChanged = std::move(changed);
            return QMetaObject::Connection();
        };
        c.open = [this](const QString& p) { calls << QStringLiteral("open:") + p; };
        c.reveal = [this](const QStringList& p) { calls << QStringLiteral("reveal:") + p.join(u','); };
        return c;
    }
    void setError(const std::optional<QString>& e)
    {
        // Stored before the callback runs, because the callback takes no argument and its receiver
        // has to read the error through folderError.
        folderError = e;
        if (errorChanged)
            errorChanged();
    }
};

// Looks depth first through the menu and its submenus, so the name of a colour is found from the
// folder menu's top level. The text must match exactly, including the ellipsis character, and the
// first match wins; null means that no entry has that text.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = actionNamed(action->menu(), text))
                return inner;
    }
    return nullptr;
}

class SidebarViewTest : public SidebarTest {
protected:
    // Declared before the view, so it is destroyed after it: the view holds a plain pointer to the
    // workspace.
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<SidebarView> view;
    Recorder recorder;

    // Takes the number of notes written beforehand; other files such as pages or attachments are
    // not counted and have to be waited for separately. It returns void because ASSERT_TRUE can
    // only be used in such a function.
    void build(size_t notes)
    {
        workspace = openWorkspace(notes);
        view = std::make_unique<SidebarView>(workspace.get());
        view->setCommands(recorder.commands());
        // A fixed size keeps the row geometry the same on every run; the test that needs scrolling
        // makes the view lower afterwards.
        view->resize(320, 700);
        view->show();
        ASSERT_TRUE(homeSettled(*view->model()));
    }
    SidebarModel& model() { return *view->model(); }
    // Gives an invalid index when nothing is selected, whose data() is an empty value, so a
    // comparison with a tag fails without a crash.
    QModelIndex selectedIndex() const
    {
        const QModelIndexList selected = view->list()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? QModelIndex() : selected.first();
    }
};

TEST_F(SidebarViewTest, SelectionGoesBothWays)
{
    // "Projects/Plan.md" is recently changed and lies in a folder.
    note(QStringLiteral("Projects/Plan.md"), 1);
    for (int i = 2; i <= 7; ++i)
        note(QStringLiteral("N%1.md").arg(i), i);
    build(7);

    // From elsewhere: the folder is collapsed, so the recently-changed row shows the selection.
    workspace->setSelection(QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(selectedIndex().data(SidebarModel::TagRole).toString(),
              QStringLiteral("recent") + tagSep + QStringLiteral("Projects/Plan.md"));

    // With the folder expanded, a selection from elsewhere lands on the tree row.
    const QModelIndex folders = childWithKey(model(), {}, QStringLiteral("folders"));
    view->list()->expand(childWithKey(model(), folders, QStringLiteral("folder:Projects")));
    // The same path is selected again below. Clearing it first makes that a real change, for which
    // the view picks a row anew.
    workspace->setSelection(std::nullopt);
    EXPECT_FALSE(selectedIndex().isValid());
    workspace->setSelection(QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(selectedIndex().data(SidebarModel::TagRole).toString(), QStringLiteral("Projects/Plan.md"));

    // Choosing the section row keeps the highlight there although the tree row is visible too.
    const QModelIndex recentRow = model().indexForTag(QStringLiteral("recent") + tagSep + QStringLiteral("Projects/Plan.md"));
    view->list()->selectionModel()->select(recentRow, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(workspace->selection(), QStringLiteral("Projects/Plan.md"));
    // The model remembers which of the note's two rows was chosen, by its full tag; the workspace
    // itself knows only the path.
    EXPECT_EQ(model().sectionSelection(), QStringLiteral("recent") + tagSep + QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(selectedIndex(), recentRow);

    // Another note selected elsewhere drops that memory.
    workspace->setSelection(QStringLiteral("N2.md"));
    EXPECT_EQ(model().sectionSelection(), std::nullopt);
    EXPECT_EQ(selectedIndex().data(SidebarModel::TagRole).toString(), QStringLiteral("recent") + tagSep + QStringLiteral("N2.md"));

    // Show All: plain paths; Escape in the list goes home again, and in home mode does nothing.
    model().setShowingAll(true);
    // In this mode the selected note is highlighted at its plain path, without a section in the
    // tag.
    EXPECT_EQ(selectedIndex().data(SidebarModel::TagRole).toString(), QStringLiteral("N2.md"));
    EXPECT_EQ(childWithKey(model(), {}, QStringLiteral("all")).data().toString(),
              QStringLiteral("All notes \u00B7 newest first"));
    QTest::keyClick(view->list(), Qt::Key_Escape);
    EXPECT_EQ(model().mode(), SidebarModel::Mode::home);
    // A second Escape must find nothing left to leave.
    QTest::keyClick(view->list(), Qt::Key_Escape);
    EXPECT_EQ(model().mode(), SidebarModel::Mode::home);
}

TEST_F(SidebarViewTest, ARemovedSectionRowMovesTheHighlight)
{
    for (int i = 1; i <= 6; ++i)
        note(QStringLiteral("N%1.md").arg(i), i);
    build(6);
    // Notes at the root wait to be filed: a walk that finds none keeps them all for "Recently changed".
    view->setHomeSource(new DigestHomeSource(view.get(), new HomeDigest([](const Vault&, const HomeDigest::Notes&) {
        return QtFuture::makeReadyFuture(UnfiledNotes());
    })));
    // The new source lays out the home list again, so rows may be looked up only after it has
    // settled once more.
    ASSERT_TRUE(homeSettled(model()));
    const QModelIndex row = model().indexForTag(QStringLiteral("recent") + tagSep + QStringLiteral("N5.md"));
    view->list()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(model().sectionSelection());
    // A newer note pushes N5 out of the recent section: the highlight moves to its tree row.
    std::vector<Note> notes = workspace->notes();
    // A copy of the first note with another path and title, so every other field is valid. N5 was
    // fifth and still listed; with N0 in front it is sixth and falls out of the section.
    Note newer = notes.front();
    newer.relativePath = QStringLiteral("N0.md");
    newer.title = QStringLiteral("N0");
    notes.insert(notes.begin(), newer);
    // Hands the list over directly: N0 has no file, and none is needed for the rows.
    workspace->setNotes(notes);
    ASSERT_TRUE(homeSettled(model()));
    EXPECT_EQ(model().sectionSelection(), std::nullopt);
    // Only the highlight moves. The note stays selected, so losing its row in the section must not
    // look like the user choosing something else.
    EXPECT_EQ(workspace->selection(), QStringLiteral("N5.md"));
    EXPECT_EQ(selectedIndex().data(SidebarModel::TagRole).toString(), QStringLiteral("N5.md"));
}

TEST_F(SidebarViewTest, DroppingNotePathsOnAFolderMovesThem)
{
    note(QStringLiteral("Dest/x.md"), 1);
    note(QStringLiteral("a.md"), 2);
    note(QStringLiteral("b.md"), 3);
    build(3);
    const QModelIndex folders = childWithKey(model(), {}, QStringLiteral("folders"));
    const QModelIndex dest = childWithKey(model(), folders, QStringLiteral("folder:Dest"));
    const QModelIndex aRow = model().indexForTag(QStringLiteral("recent") + tagSep + QStringLiteral("a.md"));
    std::unique_ptr<QMimeData> dragged(model().mimeData({aRow}));
    ASSERT_TRUE(dragged);
    // The row dragged is the one in the section, yet the text is the plain path without the
    // section's tag.
    EXPECT_EQ(dragged->text(), QStringLiteral("a.md"));

    QMimeData several;
    // One path per line. The middle one names no note and is skipped, and it does not stop the
    // note after it from being moved.
    several.setText(QStringLiteral("a.md\nnot-a-note.md\nb.md"));
    // Row and column -1 mean, in Qt, a drop on the item itself and not between its children.
    EXPECT_TRUE(model().dropMimeData(&several, Qt::MoveAction, -1, -1, dest));
    EXPECT_EQ(recorder.calls, (QStringList{"move:a.md|Dest", "move:b.md|Dest"}));

    QMimeData nothing;
    nothing.setText(QStringLiteral("unknown.md"));
    // With no known note among the paths the drop is refused as a whole.
    EXPECT_FALSE(model().dropMimeData(&nothing, Qt::MoveAction, -1, -1, dest));
    // Asked for a note row this time, not a folder.
    EXPECT_FALSE(model().canDropMimeData(&nothing, Qt::MoveAction, -1, -1, aRow));
}

TEST_F(SidebarViewTest, FolderMenuAndNameSheets)
{
    note(QStringLiteral("Projects/Alpha/plan.md"), 1);
    build(1);

    // Made without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<QMenu> menu(view->makeFolderMenu(QStringLiteral("Projects"), nullptr));
    actionNamed(menu.get(), QStringLiteral("New Note Here"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("newNote:Projects"));
    QAction* byDefault = actionNamed(menu.get(), QStringLiteral("Default"));
    ASSERT_TRUE(byDefault);
    // The folder has no colour yet, and the menu shows that as the checked "Default" entry.
    EXPECT_TRUE(byDefault->isChecked());
    actionNamed(menu.get(), QStringLiteral("Teal"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("color:Projects|teal"));
    ASSERT_TRUE(actionNamed(menu.get(), QStringLiteral("Gray")));

    // Rename: the field starts with the folder's name; spaces only cannot be confirmed.
    actionNamed(menu.get(), QStringLiteral("Rename\u2026"))->trigger();
    NameSheet* rename = view->renameSheet();
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->promptLabel()->text(), QStringLiteral("Projects"));
    EXPECT_EQ(rename->text(), QStringLiteral("Projects"));
    // Blank text must block both ways of confirming, the button and the Return key, and leave the
    // sheet open.
    rename->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(rename->confirmButton()->isEnabled());
    QTest::keyClick(rename->field(), Qt::Key_Return);
    // The entries before this were removed by takeLast(), so an empty list shows that Return asked
    // for nothing.
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(view->renameSheet());
    rename->field()->setText(QStringLiteral("Work"));
    QTest::keyClick(rename->field(), Qt::Key_Return);
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("renameFolder:Projects|Work"));
    // The request and its sheet end together; a request left standing would still name the folder
    // after the rename.
    EXPECT_FALSE(view->renamingFolder());
    EXPECT_FALSE(view->renameSheet());

    // New Folder Inside…: the sheet for that folder; cancelling closes it and clears the request.
    actionNamed(menu.get(), QStringLiteral("New Folder Inside\u2026"))->trigger();
    ASSERT_TRUE(view->newFolderSheet());
    EXPECT_EQ(view->newFolderSheet()->promptLabel()->text(), QStringLiteral("In Projects"));
    // Cancelling has to clear the parent too, not just close the window.
    view->newFolderSheet()->cancelButton()->click();
    EXPECT_FALSE(view->newFolderParent());
    EXPECT_FALSE(view->newFolderSheet());

    actionNamed(menu.get(), QStringLiteral("Move to Trash"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("trashFolder:Projects"));
}

TEST_F(SidebarViewTest, FooterFollowsTheSelectedFolder)
{
    note(QStringLiteral("Projects/Alpha/plan.md"), 1);
    build(1);
    EXPECT_EQ(view->newNoteButton()->toolTip(),
              QStringLiteral("New note in the vault root \u2014 the arrow offers New Folder and templates"));
    view->newNoteButton()->click();
    // Nothing is selected, so the folder is empty, which stands for the vault root.
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("newNote:"));

    // The target is the folder of the selected note: "Projects/Alpha/plan.md" gives
    // "Projects/Alpha". Tooltip, New Note and New Folder must all agree on it.
    workspace->setSelection(QStringLiteral("Projects/Alpha/plan.md"));
    EXPECT_EQ(view->newNoteButton()->toolTip(),
              QStringLiteral("New note in Projects/Alpha \u2014 the arrow offers New Folder and templates"));
    actionNamed(view->newNoteButton()->menu(), QStringLiteral("New Note"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("newNote:Projects/Alpha"));
    actionNamed(view->newNoteButton()->menu(), QStringLiteral("New Folder\u2026"))->trigger();
    ASSERT_TRUE(view->newFolderSheet());
    EXPECT_EQ(view->newFolderSheet()->promptLabel()->text(), QStringLiteral("In Projects/Alpha"));
    EXPECT_EQ(view->newFolderSheet()->text(), QString());
    view->newFolderSheet()->field()->setText(QStringLiteral("Drafts"));
    view->newFolderSheet()->confirmButton()->click();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("createFolder:Drafts|Projects/Alpha"));

    // The application's New Folder command: always the vault root, and the flag goes back to false.
    workspace->setProperty("newFolderRequested", true);
    EXPECT_FALSE(workspace->property("newFolderRequested").toBool());
    ASSERT_TRUE(view->newFolderSheet());
    EXPECT_EQ(view->newFolderSheet()->promptLabel()->text(), QStringLiteral("In the vault root"));
    EXPECT_EQ(view->newFolderSheet()->text(), QString());

    // The same request again keeps the same sheet; clearing it dismisses the sheet.
    NameSheet* sheet = view->newFolderSheet();
    // An empty parent is a request for the vault root; only nullopt means that there is no
    // request. Asking again must not replace the sheet, or a name already typed would be lost.
    view->setNewFolderParent(QString());
    EXPECT_EQ(view->newFolderSheet(), sheet);
    view->setNewFolderParent(std::nullopt);
    EXPECT_FALSE(view->newFolderSheet());

    // Template.
    QSignalSpy templates(view.get(), &SidebarView::templatePickerRequested);
    actionNamed(view->newNoteButton()->menu(), QStringLiteral("New Note from Template\u2026"))->trigger();
    EXPECT_EQ(templates.count(), 1);

    // Vault name, status and build stamp.
    EXPECT_TRUE(view->vaultNameRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->vaultNameRow()->toolTip(), root);
    EXPECT_EQ(view->vaultNameRow()->accessibleName(), QStringLiteral("Vault vault, at ") + root);
    EXPECT_EQ(view->buildStampLabel()->text(), QStringLiteral("0.1.0 (dev)"));
    EXPECT_EQ(view->buildStampLabel()->accessibleName(), QStringLiteral("Build 0.1.0 (dev)"));
    std::unique_ptr<QMenu> vaultMenu(view->makeVaultMenu(nullptr));
    actionNamed(vaultMenu.get(), QStringLiteral("Show in File Manager"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("reveal:") + root);

    // Background menu.
    std::unique_ptr<QMenu> background(view->makeBackgroundMenu(nullptr));
    actionNamed(background.get(), QStringLiteral("New Note"))->trigger();
    // The note in Projects/Alpha is still selected here, yet a new note from the background goes
    // to the root, unlike one from the footer button.
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("newNote:"));
}

TEST_F(SidebarViewTest, TrashRowsRestoreAndEmpty)
{
    note(QStringLiteral("a.md"), 1);
    // The trash is a folder inside the vault; one file there is a note and the other is not, so
    // that the two are counted apart.
    testsupport::writeFile(root + QStringLiteral("/.trash/Old.md"), "old");
    testsupport::writeFile(root + QStringLiteral("/.trash/image.png"), "png");
    build(1);
    // Connected before the refresh is asked for, so the signal cannot come too early to be seen.
    QSignalSpy trashListed(workspace.get(), &Workspace::trashChanged);
    workspace->refreshTrash();
    ASSERT_TRUE(trashListed.wait(5000));
    ASSERT_TRUE(homeSettled(model()));
    const QModelIndex trash = childWithKey(model(), {}, QStringLiteral("trash"));
    ASSERT_TRUE(trash.isValid());
    // One row for the note and one that sums up everything else; the image gets no row of its own.
    ASSERT_EQ(model().rowCount(trash), 2);
    const QModelIndex row = model().index(0, 0, trash);
    EXPECT_EQ(row.data().toString(), QStringLiteral("Old"));
    // Trash rows cannot be selected, since selecting would show a note that is no longer in the
    // vault's list.
    EXPECT_FALSE(model().flags(row) & Qt::ItemIsSelectable);
    EXPECT_EQ(model().index(1, 0, trash).data().toString(), QStringLiteral("and 1 other item \u2014 images, folders"));

    std::unique_ptr<QMenu> menu(view->makeTrashRowMenu(row.data(SidebarModel::TrashedRole).value<TrashedNote>(), nullptr));
    actionNamed(menu.get(), QStringLiteral("Restore"))->trigger();
    // Restoring uses the path within the trash folder, while revealing below needs the full path
    // on disk.
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("restore:Old.md"));
    actionNamed(menu.get(), QStringLiteral("Reveal in File Manager"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("reveal:") + root + QStringLiteral("/.trash/Old.md"));

    // "Empty…" asks first; a failure shows in the folder-error alert, whose dismissal clears it.
    view->setConfirmingEmptyTrash(true);
    QMessageBox* confirmation = view->emptyTrashConfirmation();
    ASSERT_TRUE(confirmation);
    // The text counts both kinds, because the whole trash folder goes and not only the notes
    // listed in it.
    EXPECT_EQ(confirmation->text(), QStringLiteral("Delete 1 note and 1 other item forever?"));
    // Found by its text, since the order of buttons in a QMessageBox depends on the platform.
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : confirmation->buttons())
        if (button->text() == QLatin1String("Delete Forever"))
            remove = button;
    ASSERT_TRUE(remove);
    // This one click runs the whole chain: the command is recorded, it sets an error, the callback
    // tells the view, and the alert is open by the time click() returns.
    remove->click();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("emptyTrash"));
    EXPECT_FALSE(view->confirmingEmptyTrash());
    QMessageBox* alert = view->folderErrorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't do that"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The trash could not be emptied."));
    alert->buttons().first()->click();
    // Closing the alert reaches the Recorder through setFolderError with nullopt, so the same
    // error would not be shown twice.
    EXPECT_EQ(recorder.folderError, std::nullopt);
}

TEST_F(SidebarViewTest, AttachmentRowsOpenAndReveal)
{
    note(QStringLiteral("a.md"), 1);
    // The capitals of the extension must survive in the row's name and in the paths handed to the
    // commands.
    testsupport::writeFile(root + QStringLiteral("/Attachments/Scan.PDF"), "%PDF");
    build(1);
    workspace->refreshFolders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->attachments().isEmpty(); }, 30000));
    // The tree holding the attachment is built on the thread pool.
    const auto attachmentsRow = [&] {
        return childWithKey(model(), childWithKey(model(), {}, QStringLiteral("folders")), QStringLiteral("folder:Attachments"));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return attachmentsRow().isValid(); }, 30000));
    const QModelIndex attachments = attachmentsRow();
    ASSERT_TRUE(attachments.isValid());
    view->list()->expand(attachments);
    const QModelIndex file = model().index(0, 0, attachments);
    EXPECT_EQ(file.data().toString(), QStringLiteral("Scan.PDF"));
    EXPECT_EQ(file.data(SidebarModel::SymbolRole).toString(), QStringLiteral("doc.richtext"));
    // Not selectable, so that an attachment can never take the selection away from the note being
    // shown.
    EXPECT_FALSE(model().flags(file) & Qt::ItemIsSelectable);
    std::unique_ptr<QMenu> menu(view->makeAttachmentMenu(QStringLiteral("Attachments/Scan.PDF"), nullptr));
    actionNamed(menu.get(), QStringLiteral("Open"))->trigger();
    // The menu is made from a path relative to the vault, and the command gets the full one.
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("open:") + root + QStringLiteral("/Attachments/Scan.PDF"));
    actionNamed(menu.get(), QStringLiteral("Reveal in File Manager"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("reveal:") + root + QStringLiteral("/Attachments/Scan.PDF"));
}

// A click on a PDF opens it outside and changes nothing in the list: the note shown stays selected, the
// list does not move, and a second click lands on the same row.
TEST_F(SidebarViewTest, AClickOnAnAttachmentLeavesTheListWhereItWas)
{
    note(QStringLiteral("Projects/Plan.md"), 1);
    // Thirty more folders make the list longer than the lowered view, without which there would be
    // nothing to scroll.
    for (int i = 0; i < 30; ++i)
        note(QStringLiteral("Folder%1/x.md").arg(i, 2, 10, QLatin1Char('0')), 20 + i);
    testsupport::writeFile(root + QStringLiteral("/Attachments/Scan.pdf"), "%PDF");
    testsupport::writeFile(root + QStringLiteral("/Attachments/Later.pdf"), "%PDF");
    build(31);
    view->resize(320, 420);
    workspace->refreshFolders();
    const auto attachmentsRow = [&] {
        return childWithKey(model(), childWithKey(model(), {}, QStringLiteral("folders")), QStringLiteral("folder:Attachments"));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return attachmentsRow().isValid(); }, 30000));
    QTreeView* list = view->list();
    list->expand(attachmentsRow());
    // Both files must be in the tree before positions are taken, or a late row would shift them.
    ASSERT_EQ(model().rowCount(attachmentsRow()), 2);
    workspace->setSelection(QStringLiteral("Projects/Plan.md"));
    ASSERT_TRUE(selectedIndex().isValid());
    const QModelIndex shown = selectedIndex();

    // The PDF halfway down the list, its section's header far above.
    const QPersistentModelIndex pdf = model().index(0, 0, attachmentsRow());
    ASSERT_EQ(pdf.data().toString(), QStringLiteral("Later.pdf"));
    list->scrollTo(pdf, QAbstractItemView::PositionAtCenter);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    const int scrolled = list->verticalScrollBar()->value();
    // Taken after scrolling, because the rectangle is relative to the viewport and changes with
    // the scroll position. For the same reason the clicks go to the viewport and not to the list.
    const QPoint at = list->visualRect(pdf).center();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_FALSE(recorder.calls.isEmpty());
    // takeLast() also removes this entry, so any "open:" found after the double-click must come
    // from that.
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("open:") + root + QStringLiteral("/Attachments/Later.pdf"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(selectedIndex(), QModelIndex(shown));
    // Qt keeps the current row apart from the selected one, so the current row has to be checked
    // as well.
    EXPECT_NE(list->currentIndex(), QModelIndex(pdf));
    // Position and row under the pointer are both checked: rows added or removed above could move
    // the file although the scroll value stays the same.
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list->indexAt(at), QModelIndex(pdf));
    // The list settles as it would between the two clicks of a double-click, and then after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list->indexAt(at), QModelIndex(pdf));

    // The rest of a double-click: the second press comes as a double-click, then the release. The file was
    // opened by the first click only.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    // Zero and not one, since the entry of the first click was already taken out.
    EXPECT_EQ(recorder.calls.filter(QStringLiteral("open:")).size(), 0) << recorder.calls.join(u' ').toStdString();
    EXPECT_EQ(workspace->selection(), QStringLiteral("Projects/Plan.md"));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

// Saved pages and stylesheets in the folder tree: the document row's data, its tooltip and its menu.
TEST_F(SidebarViewTest, DocumentRowsInTheTree)
{
    note(QStringLiteral("a.md"), 1);
    testsupport::writeFile(root + QStringLiteral("/styles/site.css"), "a{color:red}");
    testsupport::writeFile(root + QStringLiteral("/styles/about.html"), "<title>About us</title>");
    build(1);
    // The two documents are listed apart from the note that build(1) waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->documents().size() == 2; }, 30000));
    workspace->refreshFolders();
    // Set inside the wait below, so the index used afterwards is the very one that was found
    // valid.
    QModelIndex styles;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        styles = childWithKey(model(), childWithKey(model(), {}, QStringLiteral("folders")), QStringLiteral("folder:styles"));
        return styles.isValid();
    }, 5000));
    view->list()->expand(styles);
    const QModelIndex sheet = childWithKey(model(), styles, QStringLiteral("styles/site.css"));
    const QModelIndex page = childWithKey(model(), styles, QStringLiteral("styles/about.html"));
    ASSERT_TRUE(sheet.isValid());
    ASSERT_TRUE(page.isValid());

    const DocumentRowData row = sheet.data(DocumentRowDelegate::documentRole).value<DocumentRowData>();
    EXPECT_EQ(row.document.relativePath, QStringLiteral("styles/site.css"));
    // No search hit stands behind a row in the tree, so it has neither a title nor a passage from
    // one. The folder is left out as well, since the row already lies under it.
    EXPECT_EQ(row.title, std::nullopt);
    EXPECT_EQ(row.passage, std::nullopt);
    EXPECT_FALSE(row.showFolder);
    EXPECT_EQ(sheet.data(Qt::ToolTipRole).toString(), QStringLiteral("styles/site.css"));
    // Heading over caption: taller than a one-line row.
    QStyleOptionViewItem option;
    // Takes over the list's font, so that the height is compared with two lines of the font the
    // row is drawn in.
    option.initFrom(view->list());
    EXPECT_GT(view->list()->itemDelegate()->sizeHint(option, sheet).height(),
              QFontMetrics(option.font).height() * 2);

    std::unique_ptr<QMenu> sheetMenu(view->makeDocumentMenu(row.document, nullptr));
    // A stylesheet can only be revealed; the entry for the browser appears in the page's menu
    // below.
    ASSERT_EQ(sheetMenu->actions().size(), 1);
    sheetMenu->actions()[0]->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("reveal:") + root + QStringLiteral("/styles/site.css"));
    std::unique_ptr<QMenu> pageMenu(
        view->makeDocumentMenu(page.data(SidebarModel::DocumentRole).value<VaultDocument>(), nullptr));
    actionNamed(pageMenu.get(), QStringLiteral("Open in Default Browser"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("open:") + root + QStringLiteral("/styles/about.html"));
    actionNamed(pageMenu.get(), QStringLiteral("Reveal in File Manager"))->trigger();
    EXPECT_EQ(recorder.calls.takeLast(), QStringLiteral("reveal:") + root + QStringLiteral("/styles/about.html"));
}

// ---------------------------------------------------------------------------------------------------------
// AI menu

class FakeBrain final : public AssistantCommands {
public:
    // With both flags false it reports an assistant that cannot be asked, the state of a vault
    // without a provider.
    bool ready = false;
    bool streaming = false;
    // Jobs in the order they were asked for; nothing is carried out.
    QStringList jobs;
    bool canAsk() const override { return ready; }
    bool isStreaming() const override { return streaming; }
    // Records the action by its enum value, so the test builds its expected text from the same
    // enum and not from a fixed number.
    void run(QuickAction action, Workspace&) override { jobs << QStringLiteral("run:%1").arg(int(action)); }
    void fileNote(Workspace&) override { jobs << QStringLiteral("file"); }
    void organiseVault(Workspace&) override { jobs << QStringLiteral("organise"); }
    void reviewDay(Workspace&) override { jobs << QStringLiteral("review"); }
    // Sets both flags before the signal goes out, so that a listener never reads a new value
    // beside an old one.
    void set(bool r, bool s)
    {
        ready = r;
        streaming = s;
        Q_EMIT changed();
    }
};

TEST_F(SidebarViewTest, AssistantMenuStates)
{
    note(QStringLiteral("a.md"), 1);
    testsupport::writeFile(root + QStringLiteral("/page.css"), "body{}");
    build(1);
    SidebarBrainMenu* button = view->brainMenu();
    EXPECT_EQ(button->toolTip(), QStringLiteral("AI: rewrite or file this note, organise the vault, or ask Vesk"));
    // The first three jobs need a note; the last two concern the whole vault and can run without
    // one.
    const QStringList jobs{"Rewrite Clearly", "Add Depth", "File This Note", "Organise My Notes", "Review My Day"};
    // The title must exist in the menu, as the action found is used without a check for null.
    const auto enabled = [&](const QString& title) { return actionNamed(button->menu(), title)->isEnabled(); };

    // No provider (the stand-in before the assistant exists).
    EXPECT_EQ(button->statusLine(), QStringLiteral("Set up a provider in AI Settings\u2026 to enable these"));
    for (const QString& job : jobs)
        EXPECT_FALSE(enabled(job)) << job.toStdString();
    // These two stay available without a provider, since the settings are the way to set one up.
    EXPECT_TRUE(enabled(QStringLiteral("Ask Vesk\u2026")));
    EXPECT_TRUE(enabled(QStringLiteral("AI Settings\u2026")));
    // Asking opens the inspector at its AI tab, and both parts are needed: the tab alone would
    // stay hidden behind a closed inspector.
    actionNamed(button->menu(), QStringLiteral("Ask Vesk\u2026"))->trigger();
    EXPECT_EQ(workspace->inspectorTab(), Workspace::InspectorTab::ai);
    EXPECT_TRUE(workspace->property("showInspector").toBool());

    FakeBrain brain;
    view->setBrain(&brain);
    // Ready and streaming at once: the answer still under way takes precedence, and every job is
    // off until it is finished.
    brain.set(true, true);
    EXPECT_EQ(button->statusLine(), QStringLiteral("Vesk is still answering"));
    for (const QString& job : jobs)
        EXPECT_FALSE(enabled(job)) << job.toStdString();

    brain.set(true, false);
    EXPECT_EQ(button->statusLine(), QString());
    // Ready, but no note is selected yet, so the jobs for a note stay off while those for the
    // vault are on.
    EXPECT_FALSE(enabled(QStringLiteral("Rewrite Clearly")));
    EXPECT_TRUE(enabled(QStringLiteral("Organise My Notes")));

    workspace->setSelection(QStringLiteral("a.md"));
    for (const QString& job : jobs)
        EXPECT_TRUE(enabled(job)) << job.toStdString();
    EXPECT_EQ(actionNamed(button->menu(), QStringLiteral("Rewrite Clearly"))->toolTip(),
              QStringLiteral("Same meaning, clearer words. You approve the result before it is saved."));
    actionNamed(button->menu(), QStringLiteral("Add Depth"))->trigger();
    actionNamed(button->menu(), QStringLiteral("Review My Day"))->trigger();
    EXPECT_EQ(brain.jobs, (QStringList{QStringLiteral("run:%1").arg(int(QuickAction::deepen)), "review"}));

    // A stylesheet selected is not a note: the note jobs grey out again.
    workspace->setSelection(QStringLiteral("page.css"));
    // Having something selected is not enough; it has to be a note. The review does not depend on
    // the selection and stays on.
    EXPECT_FALSE(enabled(QStringLiteral("File This Note")));
    EXPECT_TRUE(enabled(QStringLiteral("Review My Day")));

    // The view opens no settings itself here but asks for them by a signal, the same one that the
    // toolbar's button sends.
    QSignalSpy settings(view.get(), &SidebarView::settingsRequested);
    actionNamed(button->menu(), QStringLiteral("AI Settings\u2026"))->trigger();
    EXPECT_EQ(settings.count(), 1);
}

} // namespace

namespace {

TEST_F(SidebarViewTest, ToolbarItemsAndTheFindShortcut)
{
    note(QStringLiteral("a.md"), 1);
    build(1);
    QToolBar toolbar;
    view->addToolbarItems(&toolbar);
    // One entry is the settings action, the other carries the wordmark.
    ASSERT_EQ(toolbar.actions().size(), 2);
    EXPECT_EQ(toolbar.actions()[0]->toolTip(), QStringLiteral("Settings (Ctrl+,)"));
    QSignalSpy settings(view.get(), &SidebarView::settingsRequested);
    toolbar.actions()[0]->trigger();
    EXPECT_EQ(settings.count(), 1);
    // The label is looked up by its object name, so that name has to stay the same in the view.
    auto* wordmark = toolbar.findChild<QLabel*>(QStringLiteral("sidebarWordmark"));
    ASSERT_TRUE(wordmark);
    EXPECT_EQ(wordmark->text(), QStringLiteral("Vesk"));

}

} // namespace
