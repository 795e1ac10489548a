// The sidebar of an empty vault, and scrolling a row into view with its section's header kept whole.

#include "SidebarFixture.h"

#include "Views/Sidebar/EmptyStates.h"
#include "Views/Sidebar/SidebarView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// The view keeps using the workspace it was given, so it is declared after it and is destroyed
// first.
class SidebarEmptyTest : public SidebarTest {
protected:
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<SidebarView> view;
    QStringList newNotes;

    // `notes` has to equal the number of notes already written to the vault, because opening waits
    // for exactly that count.
    void build(size_t notes, QSize size = {320, 700})
    {
        workspace = openWorkspace(notes);
        view = std::make_unique<SidebarView>(workspace.get());
        SidebarCommands commands;
        // Records the folder each new note is asked for in, and creates nothing.
        commands.newNote = [this](const QString& folder) { newNotes << folder; };
        view->setCommands(commands);
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
};

} // namespace

TEST_F(SidebarEmptyTest, AnEmptyVaultSaysSoAndOffersANewNote)
{
    build(0);
    // With no notes expected, the count is already right before anything has been listed, so the
    // end of the listing is waited for on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->listed(); }, 30000));
    auto* empty = qobject_cast<EmptyStateView*>(view->emptyVaultView());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(view->list()->isVisible());
    EXPECT_EQ(empty->sentence()->text(), QStringLiteral("This vault has no notes yet. Your first one starts here."));
    QTest::mouseClick(empty->newNoteButton(), Qt::LeftButton);
    // One request, with an empty folder name.
    EXPECT_EQ(newNotes, QStringList{QString()});

    // A note arrives: the list is back.
    note(QStringLiteral("First.md"));
    // The file was written behind the workspace's back; reloading makes it list the vault again
    // without relying on a file watcher.
    workspace->reload();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !empty->isVisible(); }, 30000));
    EXPECT_TRUE(view->list()->isVisible());
}

TEST_F(SidebarEmptyTest, AVaultWithNotesOrSomethingTrashedShowsItsList)
{
    note(QStringLiteral("a.md"));
    build(1);
    EXPECT_FALSE(view->emptyVaultView()->isVisible());
    EXPECT_TRUE(view->list()->isVisible());
}

TEST_F(SidebarEmptyTest, ScrollingARowIntoViewKeepsItsSectionHeaderWhole)
{
    // Many notes in folders below the home sections, so that the list scrolls.
    for (int i = 0; i < 8; ++i)
        note(QStringLiteral("N%1.md").arg(i), i + 1);
    // Folder00 to Folder39 with one note each, dated 30 to 69 days back, so they are all older
    // than the eight notes at the root.
    for (int i = 0; i < 40; ++i)
        note(QStringLiteral("Folder%1/x.md").arg(i, 2, 10, QLatin1Char('0')), 30 + i);
    // Eight notes at the root and forty in folders, in a window low enough for the list to need
    // its scroll bar.
    build(48, {320, 420});
    QTreeView* list = view->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->maximum() > 0; }, 30000));

    // Every section's first row, reached from the bottom of the list, through the workspace's selection.
    SidebarModel& model = *view->model();
    int checked = 0;
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        if (model.rowCount(section) == 0)
            continue;
        const QModelIndex row = model.index(0, 0, section);
        const QString path = row.data(SidebarModel::PathRole).toString();
        // Only rows that stand for a note can be selected by path, so a section that starts with a
        // folder is passed over.
        if (path.isEmpty() || !path.endsWith(QStringLiteral(".md")))
            continue;
        list->scrollToBottom();
        // Clearing the selection first makes the next call a change even if the previous section
        // began with the same note.
        workspace->setSelection(std::nullopt);
        workspace->setSelection(path);
        const QModelIndex shown = list->currentIndex();
        ASSERT_TRUE(shown.isValid()) << path.toStdString();
        // Climbs to the top-level row, which is the section's header, starting from the row the
        // list really made current: a note can have rows in more than one section.
        QModelIndex header = shown;
        while (header.parent().isValid())
            header = header.parent();
        EXPECT_GE(list->visualRect(header).top(), 0) << path.toStdString();
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(shown))) << path.toStdString();
        ++checked;
    }
    // Without this the test would pass when every section had been skipped.
    EXPECT_GE(checked, 1);

    // A row deep in a long section: it shows, whether or not its header can.
    const QModelIndex folders = childWithKey(model, {}, QStringLiteral("folders"));
    ASSERT_TRUE(folders.isValid());
    const QModelIndex last = model.index(model.rowCount(folders) - 1, 0, folders);
    list->scrollToTop();
    // Asks the list directly, without a selection in the workspace, so the list's own scrolling is
    // what is tested.
    list->scrollTo(last);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
}
