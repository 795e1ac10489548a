// The note pane with nothing selected: a sentence and a New Note button instead of a blank page.

#include "WorkspaceFixture.h"

#include "Editor/EditorView.h"
#include "Views/EmptyStates.h"
#include "Views/NotePane.h"
#include "Model/Workspace/Workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class EmptyNotePaneTest : public WorkspaceFixture {
protected:
    EmptyNotePaneTest() : WorkspaceFixture(QStringLiteral("emptypane")) {}
};

} // namespace

TEST_F(EmptyNotePaneTest, NothingSelectedSaysSoAndOffersANewNote)
{
    const QString vault = makeVaultFolder(QStringLiteral("vault"));
    writeFile(vault + QStringLiteral("/Plan.md"), "plan");
    writeFile(vault + QStringLiteral("/Saved.html"), "<p>page</p>");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(vault));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 5000));
    NotePane pane(&workspace);
    pane.resize(600, 400);
    pane.show();

    auto* empty = qobject_cast<EmptyStateView*>(pane.emptyPage());
    ASSERT_TRUE(empty);
    EXPECT_EQ(pane.page(), NotePane::Page::empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->sentence()->text(), QStringLiteral("Pick a note in the sidebar, or press Ctrl+N."));
    EXPECT_TRUE(empty->sentence()->isVisible());
    EXPECT_TRUE(empty->newNoteButton()->isVisible());

    // A selected saved page is not "nothing selected": the pane stays empty without the offer.
    ASSERT_TRUE(workspace.openDocument(QStringLiteral("Saved.html")));
    EXPECT_EQ(pane.page(), NotePane::Page::empty);
    EXPECT_FALSE(empty->sentence()->isVisible());
    EXPECT_FALSE(empty->newNoteButton()->isVisible());
    workspace.setSelection(std::nullopt);
    EXPECT_TRUE(empty->newNoteButton()->isVisible());

    // The button makes an untitled note and opens it.
    QTest::mouseClick(empty->newNoteButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.selection(), QStringLiteral("Untitled.md"));
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/Untitled.md")));
    EXPECT_EQ(pane.page(), NotePane::Page::loaded);
    // With no save notice, the editor reaches the pane's bottom edge: no empty band is kept for the banner.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane.editor()->mapTo(&pane, QPoint(0, pane.editor()->height())).y() == pane.height(); }, 2000))
        << pane.editor()->mapTo(&pane, QPoint(0, pane.editor()->height())).y() << " of " << pane.height();
}
