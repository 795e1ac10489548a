// The approval sheet as the assistant's session presents it: the pending edit in, the session's edit
// cleared by every answer, and the sheet following the session's edit while it is open.

#include "Assistant/BrainSessionFixture.h"

#include "AI/AssistantSheets.h"
#include "AI/DiffApprovalView.h"

#include <QLabel>
#include <QPushButton>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class AssistantSheets : public BrainSessionFixture {
protected:
    AssistantSheets() : BrainSessionFixture(QStringLiteral("assistant-sheets")) {}

    // The original is the same for each edit, so the replacement alone decides what the comparison
    // finds: "new words here\n" differs from it, while "old words here\n" equals it and gives no
    // changes.
    static NoteEdit sheetsEdit(const QString& action, const QString& replacement)
    {
        NoteEdit edit;
        edit.notePath = QStringLiteral("Inbox/Draft.md");
        edit.noteTitle = QStringLiteral("Draft");
        edit.action = action;
        edit.original = QStringLiteral("old words here\n");
        edit.replacement = replacement;
        return edit;
    }
};

// With neither an edit nor a plan pending, both calls return null, so a caller must check the
// pointer before using the sheet.
TEST_F(AssistantSheets, NothingPendingOpensNothing)
{
    BrainSession session(sessionOptions(nullptr));
    EXPECT_EQ(presentPendingEdit(nullptr, session, [](const NoteEdit&) {}), nullptr);
    EXPECT_EQ(presentPendingPlan(nullptr, session), nullptr);
}

TEST_F(AssistantSheets, EveryAnswerClearsThePendingEdit)
{
    struct Case {
        const char* name;
        bool canApply;
        int key; // pressed once the comparison is in; 0 clicks Approve
        bool applied;
    };
    const Case cases[] = {
        {"approve", true, 0, true},
        {"reject with Escape", true, Qt::Key_Escape, false},
        {"close without a way to apply", false, Qt::Key_Escape, false},
        {"Return without a way to apply does nothing", false, Qt::Key_Return, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrainSession session(sessionOptions(nullptr));
        session.setPendingEdit(sheetsEdit(QStringLiteral("Tighten"), QStringLiteral("new words here\n")));
        std::vector<NoteEdit> applied;
        // Stays empty when the case cannot apply. The sheet takes an empty function as having no
        // way to apply: it offers Close in place of Reject, and its footer gives the reason.
        std::function<void(const NoteEdit&)> applyEdit;
        if (c.canApply)
            applyEdit = [&](const NoteEdit& edit) { applied.push_back(edit); };
        // The sheet deletes itself on close, so it is held by a QPointer, which turns null at that
        // moment. The wait at the end of the loop depends on this.
        QPointer<DiffApprovalView> sheet = presentPendingEdit(nullptr, session, applyEdit);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("rejectButton"))->text(),
                  c.canApply ? QStringLiteral("Reject") : QStringLiteral("Close"));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("footerNote"))->text(),
                  c.canApply ? QStringLiteral("Nothing is written until you click Approve.") : approvalUnavailableReason());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->comparison().has_value(); }, 30000));
        if (c.key == 0)
            sheet->findChild<QPushButton*>(QStringLiteral("approveButton"))->click();
        else
            QTest::keyClick(sheet.data(), Qt::Key(c.key));
        // Return is the one key in the table that leaves the sheet unanswered. There is no way to
        // apply, so nothing is approved and the session keeps its pending edit.
        const bool answered = c.key != Qt::Key_Return;
        EXPECT_EQ(session.pendingEdit().has_value(), !answered);
        // The approved edit reaches the apply path on a later turn, as a new proposal with the same text.
        EXPECT_TRUE(applied.empty());
        // Lets the event loop run so that an approved edit can be delivered. The count goes from 0
        // to 1 in the approve case and stays at 0 in the others.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_EQ(applied.size(), c.applied ? 1u : 0u);
        if (c.applied) {
            EXPECT_EQ(applied[0].replacement, QStringLiteral("new words here\n"));
            EXPECT_EQ(applied[0].notePath, QStringLiteral("Inbox/Draft.md"));
        }
        // The Return case still has its sheet open here. Without this close, the wait for its
        // deletion below would run out and fail.
        if (sheet && !answered)
            sheet->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 30000));
    }
}

// One sheet is kept through three states of the session: a first edit, a second one that replaces
// it, and none. The sheet is not presented again in between, so each change must reach it from the
// session.
TEST_F(AssistantSheets, TheSheetFollowsTheSessionsEdit)
{
    BrainSession session(sessionOptions(nullptr));
    session.setPendingEdit(sheetsEdit(QStringLiteral("Tighten"), QStringLiteral("new words here\n")));
    QPointer<DiffApprovalView> sheet = presentPendingEdit(nullptr, session, [](const NoteEdit&) {});
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->comparison().has_value(); }, 30000));
    EXPECT_TRUE(sheet->comparison()->hasChanges);

    // Another proposal replaces the shown one and is compared afresh.
    session.setPendingEdit(sheetsEdit(QStringLiteral("Clarify"), QStringLiteral("old words here\n")));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Clarify \u2014 review before saving"));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Clarify \u2014 review before saving"));
    // The old result is gone as soon as the edit is replaced. Otherwise the next wait would
    // succeed at once on the comparison of the earlier text.
    EXPECT_FALSE(sheet->comparison().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->comparison().has_value(); }, 30000));
    EXPECT_FALSE(sheet->comparison()->hasChanges);

    // The session dropping its edit closes the sheet.
    session.setPendingEdit(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 30000));
}

} // namespace
