// The links pane's widgets: the confirmation sheet's texts and buttons, the sections as the list draws them,
// and Edit ▸ Undo reaching the window's link history when no text widget has the focus.

#include "WorkspaceFixture.h"

#include "App/StandardCommands.h"
#include "Views/Links/LinkConfirmSheet.h"
#include "Views/Links/LinksPane.h"
#include "Views/SymbolIcon.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Checks what the link widgets show and what they write to disk. The confirmation sheet is tested
// alone, on pending links built by hand from a mention in Src.md, while the pane is tested over a
// real vault: a test puts its files, opens the vault, makes the pane, and then selects a note. The
// model answers later, so the tests wait for its overview and mentions before reading rows. The
// last test follows one mention through proposal, acceptance and undo, comparing the file's bytes
// after each step.
PendingLink linksViewPending(const QString& context, qint64 column, const QString& matched)
{
    UnlinkedMention mention;
    mention.id = QStringLiteral("Src.md#0");
    mention.sourcePath = QStringLiteral("Src.md");
    mention.sourceTitle = QStringLiteral("Src");
    mention.line = 0;
    mention.context = context;
    mention.column = column;
    mention.matchedText = matched;
    // The range covers just the matched text: column 6 and "Plan" give 6 to 10.
    mention.rangeStart = column;
    mention.rangeEnd = column + matched.size();
    return PendingLink::make(mention, QStringLiteral("Plan"));
}

TEST(LinkConfirmSheetView, TextsAndButtonTable)
{
    // `undo` is what the sheet is told about the window's history, and the remaining fields are
    // what it must show for it.
    struct Case {
        const char* name;
        PendingLink edit;
        bool undo;
        QString note;
        bool insertEnabled;
        bool afterShown;
    };
    // Starts from a mention that could be linked and sets the refusal by hand. The sheet then has
    // to show the refusal's own words, even though undo is available.
    PendingLink refused = linksViewPending(QStringLiteral("  see Plan"), 6, QStringLiteral("Plan"));
    refused.refusal = QStringLiteral("A refusal.");
    refused.previewAvailable = false;
    // In the "moved" case the context "see" has 3 characters, so a match at column 4 lies past its
    // end and no preview can be made. The first case is used again after the loop for its two
    // leading spaces, so it should stay first and keep them.
    const std::vector<Case> cases = {
        {"with undo", linksViewPending(QStringLiteral("  see Plan"), 6, QStringLiteral("Plan")), true,
         QStringLiteral("Nothing else in the file changes. Press Ctrl+Z afterwards to put it back."), true, true},
        {"without undo", linksViewPending(QStringLiteral("see Plan"), 4, QStringLiteral("Plan")), false,
         QStringLiteral("Nothing else in the file changes. This window has no undo history, so putting it back means editing "
                        "the line yourself."),
         true, true},
        {"moved", linksViewPending(QStringLiteral("see"), 4, QStringLiteral("Plan")), true,
         QStringLiteral("This mention has moved since Vesk listed it, so there is nothing to show you. Search for mentions "
                        "again and the line will be current."),
         false, false},
        {"refused", refused, true, QStringLiteral("A refusal."), false, false},
    };
    for (const Case& c : cases) {
        LinkConfirmSheet sheet(c.edit, c.undo);
        // The labels are found by object name, so those names are part of what the sheet must
        // keep.
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("noteText"))->text(), c.note) << c.name;
        EXPECT_EQ(sheet.insertButton()->isEnabled(), c.insertEnabled) << c.name;
        // Without a preview the label must not exist at all; an empty or hidden one would still be
        // found.
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("afterText")) != nullptr, c.afterShown) << c.name;
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("description"))->text(),
                  QStringLiteral("Vesk will change one line of \u201CSrc\u201D (Src.md, line 1)."))
            << c.name;
    }
    // Leading indentation is not shown.
    LinkConfirmSheet sheet(cases[0].edit, true);
    // "  see Plan" loses its two spaces in both lines, yet the link still goes around the right
    // word, although the column was counted with them.
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("nowText"))->text(), QStringLiteral("see Plan"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("afterText"))->text(), QStringLiteral("see [[Plan]]"));
}

// Holds one vault folder and the workspace opened on it. Panes are made inside the tests, so they
// are gone before the fixture releases the workspace they point to.
class LinksPaneViewTest : public WorkspaceFixture {
protected:
    LinksPaneViewTest() : WorkspaceFixture(QStringLiteral("linkspaneview")) {}
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("V"));
    }
    // Meant to be called before openVault(), so that the files are there for its first indexing.
    void put(const QString& relative, const QByteArray& bytes) { writeFile(root + u'/' + relative, bytes); }
    void openVault()
    {
        workspace = std::make_unique<Workspace>(quickOptions());
        ASSERT_TRUE(workspace->open(root));
        // Waits for the middle dot in the status text before the session is used at all, then for
        // the end of indexing, so that a pane made afterwards asks a complete index.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->status().contains(u'\u00B7'); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->session()->indexing(); }, 30000));
    }
    // "title · detail · trailing" of each row under a section.
    static QStringList rows(LinksPane& pane, int section)
    {
        QStringList texts;
        // The section constants are used directly as row numbers of the top level, so they must
        // follow the order of the headers.
        QStandardItem* header = pane.items().item(section);
        for (int row = 0; row < header->rowCount(); ++row) {
            const QStandardItem* item = header->child(row);
            QStringList parts{item->text()};
            // Parts are joined with " | " and empty ones are dropped: a backlink gives "Src |
            // [[Plan]] | L1", an unresolved link just "Ghost | No note answers to this name".
            for (const int role : {LinksPane::detailRole, LinksPane::trailingRole})
                if (const QString part = item->data(role).toString(); !part.isEmpty())
                    parts << part;
            texts << parts.join(QStringLiteral(" | "));
        }
        return texts;
    }

    QString root;
    std::unique_ptr<Workspace> workspace;
};

TEST_F(LinksPaneViewTest, SectionsAsDrawn)
{
    // Three spellings of one note, differing in case and in link style, have to become a single
    // row with a count of 3. The two ghosts match no note and keep a row each.
    put(QStringLiteral("Plan.md"), "[[Target]] [[target]] [t](Target.md)\n[[Ghost]] [[Other ghost]]\n");
    put(QStringLiteral("Target.md"), "x\n");
    put(QStringLiteral("Src.md"), "[[Plan]]\n");
    openVault();
    LinksPane pane(workspace.get());
    auto* stack = pane.findChild<QStackedWidget*>();
    EXPECT_EQ(stack->currentWidget()->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("No note selected"));

    workspace->setSelection(QStringLiteral("Plan.md"));
    // Checked straight after the selection, before any event is processed, because the placeholder
    // is there only until the model answers. A wait placed in between would break this.
    EXPECT_EQ(rows(pane, LinksPane::backlinksSection), QStringList{QStringLiteral("Reading the link index\u2026")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.model().overview() && pane.model().mentions(); }, 30000));
    EXPECT_EQ(rows(pane, LinksPane::backlinksSection), QStringList{QStringLiteral("Src | [[Plan]] | L1")});
    EXPECT_EQ(rows(pane, LinksPane::outgoingSection),
              (QStringList{QStringLiteral("Target | Target.md | \u00D73"),
                           QStringLiteral("Ghost | No note answers to this name"),
                           QStringLiteral("Other ghost | No note answers to this name")}));
    // The header carries the number of unresolved links, here the two ghosts, as data for drawing
    // and as words in the tooltip.
    EXPECT_EQ(pane.items().item(LinksPane::outgoingSection)->data(LinksPane::warningRole).toInt(), 2);
    EXPECT_EQ(pane.items().item(LinksPane::outgoingSection)->toolTip(), QStringLiteral("2 unresolved"));
    // Src.md is the one note that was read: it contains "Plan", but only inside a link, so it is
    // no unlinked mention. The section still gets a row that says so.
    EXPECT_EQ(rows(pane, LinksPane::mentionsSection),
              QStringList{QStringLiteral("No unlinked mentions. | No other note writes \u201CPlan\u201D outside a link. Vesk "
                                         "read the 1 note that contains them.")});
}

// The pane's rows are made again on every change of the index and every selection: the symbols of their rows
// are looked up in the icon theme (a walk over its folders) once, not once per row of every rebuild, and again
// once the theme is another.
TEST_F(LinksPaneViewTest, RowSymbolsAreLookedUpInTheThemeOnce)
{
    put(QStringLiteral("Plan.md"), "[[Target]] [[Ghost]]\n");
    put(QStringLiteral("Target.md"), "[[Plan]]\n");
    put(QStringLiteral("Src.md"), "[[Plan]] [[Target]]\n");
    openVault();
    LinksPane pane(workspace.get());
    const auto show = [&](const QString& path) {
        workspace->setSelection(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.model().overview() && pane.model().mentions(); }, 30000));
    };
    show(QStringLiteral("Plan.md"));
    // Taken after one full showing of Plan.md, which has backlinks, a resolved link and an
    // unresolved one. Any symbol first needed by a later selection would raise the count and fail
    // the test.
    const int lookups = SymbolIcon::themeLookupsForTesting();
    // Ends on Plan.md again, so the rebuild of a note already shown is covered as well.
    for (const char* path : {"Src.md", "Target.md", "Plan.md"})
        show(QString::fromUtf8(path));
    EXPECT_EQ(SymbolIcon::themeLookupsForTesting(), lookups);

    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("vesk-test-theme"));
    // Asked for directly, with no events processed since the change of theme, so exactly one new
    // lookup is expected.
    SymbolIcon::icon(QStringLiteral("questionmark.circle"));
    EXPECT_EQ(SymbolIcon::themeLookupsForTesting(), lookups + 1);
    // The theme name belongs to the whole process, so it is put back for the tests that run after
    // this one.
    QIcon::setThemeName(theme);
}

TEST_F(LinksPaneViewTest, EditUndoReachesTheLinkHistoryWithoutAFocusedTextWidget)
{
    put(QStringLiteral("Plan.md"), "x\n");
    put(QStringLiteral("Src.md"), "a Plan\n");
    openVault();
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* column = new QVBoxLayout(central);
    auto* field = new QLineEdit(central);
    // Owned by the central widget and so by the window, a local of this test; the pane is
    // therefore destroyed before the fixture's workspace.
    auto* pane = new LinksPane(workspace.get(), central);
    column->addWidget(field);
    column->addWidget(pane);
    window.setCentralWidget(central);
    auto* commands = new StandardCommands(&window, nullptr, {});
    commands->setLinkHistory(&pane->undoStack());
    window.show();
    window.activateWindow();
    // Focus decides where Undo goes, and QApplication reports a focus widget only while one of its
    // windows is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    workspace->setSelection(QStringLiteral("Plan.md"));
    // Waits for a mention to be listed, not just for an answer, because the proposal below takes
    // the first one by its index.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->model().mentions() && !pane->model().mentions()->mentions.empty(); }, 30000));
    pane->proposeMention(0);
    ASSERT_TRUE(pane->sheet());
    pane->sheet()->accept();
    // Accepting the sheet writes the file at once, so it is read with no waiting. This also puts
    // the single entry into the link history that the rest of the test relies on.
    ASSERT_EQ(readFile(root + QStringLiteral("/Src.md")), QByteArray("a [[Plan]]\n"));

    // A focused text field keeps Undo to itself.
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 30000));
    // The field has nothing to undo, so the command does nothing at all. It must not fall through
    // to the link history, which the unchanged file shows.
    commands->action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(readFile(root + QStringLiteral("/Src.md")), QByteArray("a [[Plan]]\n"));

    pane->list()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pane->list(); }, 30000));
    EXPECT_TRUE(commands->action(QStringLiteral("Undo"))->isEnabled());
    // With the focus on the list, the action takes its name from the link history's entry; the
    // ampersand only marks the shortcut letter in the menu.
    EXPECT_EQ(commands->action(QStringLiteral("Undo"))->text(), QStringLiteral("&Undo Insert Link"));
    commands->action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(readFile(root + QStringLiteral("/Src.md")), QByteArray("a Plan\n"));
    // The history held one entry, so after undoing it nothing is left to undo and there is one
    // step to redo.
    EXPECT_FALSE(commands->action(QStringLiteral("Undo"))->isEnabled());
    EXPECT_TRUE(commands->action(QStringLiteral("Redo"))->isEnabled());
}

} // namespace
