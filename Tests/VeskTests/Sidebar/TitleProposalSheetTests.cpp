// The sheet that offers a title for an untitled note, over a real workspace.

#include "SidebarFixture.h"

#include "Model/Workspace/WorkspaceTitles.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarView.h"
#include "Views/Sheets/TitleProposalSheet.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// Drives the title sheet as a user would and checks both what it reports and which files exist in
// the vault. A test builds a proposal, settles it with a suggestion or with nothing, puts a sheet
// over it, and then types, presses a button or sends Return. The proposal is shared and may be
// settled before or after the sheet is built, so the sheet has to handle both orders. The last
// test instead starts from the workspace and lets the window make the sheet.
std::shared_ptr<TitleProposal> untitledProposal(const QString& path = QStringLiteral("Untitled.md"))
{
    return std::make_shared<TitleProposal>(path, QFileInfo(path).completeBaseName(), QStringLiteral("Some text"));
}

// Matches the whole visible label, so a changed button text has to be changed in these tests too.
// Gives null when no button bears it.
QPushButton* sheetButton(const TitleProposalSheet& sheet, const QString& text)
{
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QLineEdit* sheetField(const TitleProposalSheet& sheet) { return sheet.findChild<QLineEdit*>(QStringLiteral("titleField")); }

} // namespace

class TitleProposalSheetTest : public SidebarTest {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        // Both notes are on disk before the workspace opens. The second one is there to occupy a
        // name that a rename will ask for.
        note(QStringLiteral("Untitled.md"));
        note(QStringLiteral("Taken.md"), 1);
        workspace = openWorkspace(2);
    }
    // Held by pointer so that a test can close the workspace before its end with reset().
    std::unique_ptr<Workspace> workspace;
};

TEST_F(TitleProposalSheetTest, TheDraftTakesTheSuggestionOnlyWhileEmpty)
{
    struct Row {
        const char* name;
        // When true, the sheet finds the suggestion already there as it is built; when false, it
        // has to take up a change that comes while it exists.
        bool settleBeforeSheet;
        const char* typed; // nullptr: the user types nothing before the suggestion
        const char* expected;
    };
    const std::vector<Row> rows{
        {"suggestion before the sheet", true, nullptr, "Trip plan"},
        {"suggestion after the sheet", false, nullptr, "Trip plan"},
        {"typed before a late suggestion", false, "Mine", "Mine"},
        {"blanks count as typed", false, "  ", "  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto proposal = untitledProposal();
        if (row.settleBeforeSheet)
            proposal->settle(QStringLiteral("Trip plan"));
        TitleProposalSheet sheet(proposal, workspace.get());
        // Tests for null, not for blanks, so the row with two spaces does fill the field and then
        // expects them back untrimmed.
        if (row.typed)
            sheetField(sheet)->setText(QString::fromUtf8(row.typed));
        if (!row.settleBeforeSheet)
            proposal->settle(QStringLiteral("Trip plan"));
        sheet.show();
        EXPECT_EQ(sheet.draft(), QString::fromUtf8(row.expected));
        sheet.hide();
    }
}

TEST_F(TitleProposalSheetTest, WhatTheSheetOffersInEachState)
{
    struct Row {
        const char* name;
        bool loading;
        // Read only when the row is not loading; nullopt then means the proposal settled without a
        // suggestion.
        std::optional<QString> suggestion;
        QString typed;
        // Needs a settled proposal and a draft that is more than white space. "Typed" is refused
        // while loading, " \t " is refused after settling, and "Trip plan" is usable with nothing
        // typed because the suggestion fills the draft.
        bool canUse;
        QString hint;
    };
    // Expected in each settled row without a suggestion, even once a title has been typed.
    const QString none = QStringLiteral("Vesk couldn't think of one \u2014 type a title or keep Untitled.");
    const std::vector<Row> rows{
        {"loading", true, std::nullopt, QString(), false, QString()},
        {"loading with a typed title", true, std::nullopt, QStringLiteral("Typed"), false, QString()},
        {"no suggestion", false, std::nullopt, QString(), false, none},
        {"no suggestion, only blanks typed", false, std::nullopt, QStringLiteral(" \t "), false, none},
        {"no suggestion, a title typed", false, std::nullopt, QStringLiteral("Mine"), true, none},
        {"a suggestion", false, QStringLiteral("Trip plan"), QString(), true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto proposal = untitledProposal();
        if (!row.loading)
            proposal->settle(row.suggestion);
        TitleProposalSheet sheet(proposal, workspace.get());
        if (!row.typed.isEmpty())
            sheetField(sheet)->setText(row.typed);
        EXPECT_EQ(sheet.canUse(), row.canUse);
        EXPECT_EQ(sheetButton(sheet, QStringLiteral("Use Title"))->isEnabled(), row.canUse);
        EXPECT_EQ(sheet.hintText(), row.hint);
        // Return in the field renames nothing while the title is not usable.
        if (!row.canUse) {
            // Sending the signal directly bypasses the disabled button, so the handler itself has
            // to refuse the title.
            Q_EMIT sheetField(sheet)->returnPressed();
            // A dialog's result is Rejected from the start, so this shows only that it was not
            // accepted; the file check below shows that nothing was renamed.
            EXPECT_EQ(sheet.result(), QDialog::Rejected);
            EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Untitled.md")));
        }
    }
}

TEST_F(TitleProposalSheetTest, UsingATitleRenamesTheNote)
{
    struct Row {
        const char* name;
        QString draft;
        QString expectedFile;
    };
    const std::vector<Row> rows{
        {"surrounding white space is removed", QStringLiteral("  Trip plan \t"), QStringLiteral("Trip plan.md")},
        {"the current name renames nothing", QStringLiteral("Untitled"), QStringLiteral("Untitled.md")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto proposal = untitledProposal();
        // Settling with nothing ends the loading state, in which no title can be used, and leaves
        // the draft entirely to the typed text.
        proposal->settle(std::nullopt);
        TitleProposalSheet sheet(proposal, workspace.get());
        sheet.show();
        sheetField(sheet)->setText(row.draft);
        Q_EMIT sheetField(sheet)->returnPressed();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(QFileInfo::exists(root + u'/' + row.expectedFile));
        EXPECT_EQ(workspace->folderError(), std::nullopt);
        // Back to the start for the next row.
        if (row.expectedFile != QLatin1String("Untitled.md")) {
            for (const Note& n : workspace->notes()) {
                if (n.relativePath == row.expectedFile) {
                    ASSERT_TRUE(workspace->renameNote(n, QStringLiteral("Untitled")));
                    break;
                }
            }
        }
    }
}

TEST_F(TitleProposalSheetTest, ATakenNameShowsOnceInTheSheet)
{
    // Watches the same workspace as the sheet, so it would be the second place to report a failed
    // rename.
    SidebarView sidebar(workspace.get());
    auto proposal = untitledProposal();
    proposal->settle(QStringLiteral("Taken"));
    TitleProposalSheet sheet(proposal, workspace.get());
    sheet.show();
    sheetButton(sheet, QStringLiteral("Use Title"))->click();
    // No alert was even opened and closed again in the sidebar while the rename failed.
    EXPECT_TRUE(sidebar.findChildren<QMessageBox*>(QStringLiteral("folderErrorAlert")).isEmpty());

    const QString taken = QStringLiteral("Couldn't rename this note \u2014 one called \u201CTaken\u201D is already in this folder.");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.problem(), taken);
    EXPECT_EQ(sheet.hintText(), taken);
    EXPECT_EQ(sheet.draft(), QStringLiteral("Taken"));
    // The failure is reported by the sheet alone; the workspace must not keep it as well.
    EXPECT_EQ(workspace->folderError(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Untitled.md")));
    // The sidebar takes the error's change later, finds it gone, and shows no second report.
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar.folderErrorAlert(), nullptr);

    // Another title then works.
    sheetField(sheet)->setText(QStringLiteral("Free"));
    sheetButton(sheet, QStringLiteral("Use Title"))->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Free.md")));
}

TEST_F(TitleProposalSheetTest, KeepingUntitledDeclinesTheNoteForTheRun)
{
    // Each round opens a workspace of its own on the vault; the application never holds two sessions on one
    // vault, so the fixture's is closed first, and each round waits for the work the last one left on the pool.
    workspace.reset();
    for (const bool escape : {false, true}) {
        QThreadPool::globalInstance()->waitForDone();
        SCOPED_TRACE(escape ? "Escape" : "Keep Untitled");
        // Declared before the sheet, which is given its address, so the sheet is destroyed first.
        Workspace fresh(options());
        ASSERT_TRUE(fresh.open(root));
        auto proposal = untitledProposal();
        proposal->settle(QStringLiteral("Trip plan"));
        TitleProposalSheet sheet(proposal, &fresh);
        sheet.show();
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheetButton(sheet, QStringLiteral("Keep Untitled"))->click();
        EXPECT_FALSE(sheet.isVisible());
        // Declined notes are listed by path with the extension, not by title.
        EXPECT_TRUE(fresh.declinedTitleProposals().contains(QStringLiteral("Untitled.md")));
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Untitled.md")));
    }
}

TEST_F(TitleProposalSheetTest, ANoteGoneMeanwhileClosesTheSheetSilently)
{
    // The fixture writes no note of this name, so the rename finds nothing to work on.
    auto proposal = untitledProposal(QStringLiteral("Gone.md"));
    proposal->settle(QStringLiteral("Trip plan"));
    TitleProposalSheet sheet(proposal, workspace.get());
    sheet.show();
    sheet.use();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.problem(), std::nullopt);
    // The suggested title must not turn into a new file when its note is missing.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Trip plan.md")));
    EXPECT_EQ(workspace->folderError(), std::nullopt);
}

TEST_F(TitleProposalSheetTest, TheWindowPresentsThePendingProposalAndClearsItOnClose)
{
    RootView rootView(workspace.get(), nullptr);
    workspace->proposeTitle(QStringLiteral("Untitled.md"), QStringLiteral("Untitled"), QStringLiteral("Some text"));
    // Asked for without processing events first: the window has to present the sheet during the
    // proposeTitle() call.
    TitleProposalSheet* sheet = rootView.titleSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->proposal(), workspace->pendingTitleProposal());
    // The request without an assistant settles without a suggestion.
    QTRY_VERIFY(!sheet->proposal()->loading());
    // Tells a proposal that settled empty from one that is still loading.
    EXPECT_TRUE(sheet->noSuggestion());

    // A new proposal replaces the sheet without declining the first note.
    workspace->proposeTitle(QStringLiteral("Taken.md"), QStringLiteral("Taken"), QStringLiteral("Other text"));
    ASSERT_TRUE(rootView.titleSheet());
    // The old pointer is only compared, never followed, since its sheet has been replaced.
    EXPECT_NE(rootView.titleSheet(), sheet);
    EXPECT_FALSE(workspace->declinedTitleProposals().contains(QStringLiteral("Untitled.md")));

    // Unlike a replacement, this is the user's own refusal, and it has to clear both the
    // workspace's pending proposal and the window's sheet before it returns.
    rootView.titleSheet()->keepUntitled();
    EXPECT_EQ(workspace->pendingTitleProposal(), nullptr);
    EXPECT_EQ(rootView.titleSheet(), nullptr);
}
