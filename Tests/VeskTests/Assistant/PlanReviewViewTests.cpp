// The plan review sheet, offscreen: titles, heights, the list's sections and rows, the destination menu,
// the comparison columns, and what its buttons hand to the session.

#include "AI/PlanReviewDelegate.h"
#include "AI/PlanReviewView.h"
#include "Assistant/PlanReviewFixtures.h"

#include "Brain/Filing/InMemoryFilingLedger.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using namespace planreviewfixtures;

// Wires a recording session to a real sheet. A test fills session.plan, and session.result for an
// organise pass, before it calls open(), because the sheet is built there; a later change to the
// session reaches the sheet through planChanged(). The session is declared first so that it is
// destroyed last, after the sheet that was built on it.
struct SheetHarness {
    RecordingReviewSession session;
    std::unique_ptr<PlanReviewView> sheet;

    // The sheet has to be shown and laid out before a test can ask for row rectangles or click
    // into them. The wait watches the last row, since a list that lays out in batches reaches it
    // last. With no rows at all, the index would be invalid and its rectangle empty, so the wait
    // would run out and the expectation would fail.
    void open()
    {
        sheet = std::make_unique<PlanReviewView>(session);
        sheet->show();
        // Let the batched layout of the list finish.
        EXPECT_TRUE(QTest::qWaitFor([this] {
            return !sheet->list()->visualRect(sheet->rows().index(sheet->rows().rowCount() - 1)).isEmpty();
        }));
    }
    // Looks a child up by type and object name together. A renamed widget or a different class
    // gives null, and most callers use the result without checking it, so the object names in the
    // sheet are part of what these tests rely on.
    template <typename T>
    T* find(const char* name) const { return sheet->findChild<T*>(QString::fromLatin1(name)); }
    // Section headings are rows of the model like the previews, so the result mixes both in
    // display order. That lets one list comparison check the grouping, the order and the counts in
    // the headings.
    QStringList shownRows() const
    {
        QStringList rows;
        for (int row = 0; row < sheet->rows().rowCount(); ++row)
            rows << sheet->rows().index(row).data(Qt::DisplayRole).toString();
        return rows;
    }
    // Goes through rowOfPreview() because headings shift the rows: a preview's id is not its row
    // number. The rectangle is in viewport coordinates and changes when the row grows, so it is
    // asked for again each time.
    QRect rowRect(int previewId) const
    {
        return sheet->list()->visualRect(sheet->rows().index(sheet->rows().rowOfPreview(previewId)));
    }
    // Asks the delegate where it places the part inside the row's current rectangle and clicks the
    // centre of that. The parts are areas inside a row rather than widgets found by name, so the
    // click goes to the list's viewport, whose coordinates visualRect() uses.
    void clickPart(int previewId, PlanReviewDelegate::Part part)
    {
        auto* delegate = qobject_cast<PlanReviewDelegate*>(sheet->list()->itemDelegate());
        const QModelIndex index = sheet->rows().index(sheet->rows().rowOfPreview(previewId));
        const QRect target = delegate->partRect(index, sheet->list()->visualRect(index), part);
        // An empty rectangle means the row doesn't offer this part. The assertion leaves only this
        // helper, so the calling test still runs on to its own checks.
        ASSERT_FALSE(target.isEmpty());
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, target.center());
    }
};

std::shared_ptr<FilingLedger> planSheetLedger()
{
    return std::make_shared<InMemoryFilingLedger>();
}

// The two cases differ only in whether the session holds an organise result. That alone has to
// switch the title, the height and the "decide again" menu, while the width stays at 640 and the
// sheet stays modal to its window.
TEST(PlanReviewView, TitleMenuAndHeightFollowTheOrganiseResult)
{
    struct Case {
        const char* name;
        bool organise;
        QString title;
        int height;
    };
    const Case cases[] = {
        {"an answer's plan", false, u"Proposed changes"_qs, 520},
        {"an organise pass", true, u"Organise my notes"_qs, 580},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetHarness harness;
        harness.session.plan = {filingPreview(0, u"Inbox/A.md"_qs, {u"Work"_qs})};
        if (c.organise)
            harness.session.result = OrganiseResult{planSheetLedger(), u"model"_qs, {}, {u"Inbox/A.md"_qs}};
        harness.open();
        EXPECT_EQ(harness.find<QLabel>("title")->text(), c.title);
        EXPECT_EQ(harness.sheet->size(), QSize(640, c.height));
        // isVisible() is true only when the parents are visible as well, so this check means
        // something only after open() has shown the sheet.
        EXPECT_EQ(harness.find<QToolButton>("decideAgainMenu")->isVisible(), c.organise);
        EXPECT_EQ(harness.sheet->windowModality(), Qt::WindowModal);
    }
}

TEST(PlanReviewView, SectionsInOrderWithTheirCounts)
{
    SheetHarness harness;
    // The junk group decides the section here, not the tier: the move is unsure, yet it is
    // expected under "Possibly junk" and not under "Best guess".
    PlanAnnotation junk = filingMove(u"Inbox/Old.md"_qs, {u"Archive/Junk"_qs}, FilingTier::unsure, false,
                                     PlanAnnotation::Group::junk);
    // One preview for each kind of place in the list: a plain change without annotation, a
    // confident filing, an unsure one, a junk move and a blocked change. The plain one comes first
    // and gets no heading, which is why nine rows come from five previews and four headings.
    harness.session.plan = {
        reviewPreview(0, VaultOperation::createNote(u"New.md"_qs, u"text"_qs)),
        filingPreview(1, u"Inbox/A.md"_qs, {u"Work"_qs}, FilingTier::confident),
        filingPreview(2, u"Inbox/B.md"_qs, {u"Home"_qs}, FilingTier::unsure, false),
        reviewPreview(3, moveInto(u"Inbox/Old.md"_qs, u"Archive/Junk"_qs), std::nullopt, junk),
        reviewPreview(4, VaultOperation::trashNote(u"Gone.md"_qs), reviewIssue(PlanIssue::Severity::blocking)),
    };
    harness.open();
    // The tester checks the model for consistency when it is built and on later model signals. In
    // Warning mode a finding is logged and doesn't fail the test by itself.
    QAbstractItemModelTester tester(&harness.sheet->rows(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(harness.shownRows(), (QStringList{
                                       harness.session.plan[0].description,
                                       u"Similar notes agree (1)"_qs,
                                       u"A"_qs,
                                       u"Best guess (1)"_qs,
                                       u"B"_qs,
                                       u"Possibly junk (1) \u2192 Archive/Junk/"_qs,
                                       u"Old"_qs,
                                       u"Can't be applied"_qs,
                                       harness.session.plan[4].description,
                                   }));
    // The blocked preview 4 is left out of the total, so five previews give 4. Previews 0 and 1
    // start ticked, while 2 and 3 were made with false and start unticked, which gives 2 of 4.
    EXPECT_EQ(harness.find<QLabel>("count")->text(), u"2 of 4 selected"_qs);
    EXPECT_EQ(harness.find<QPushButton>("apply")->text(), u"Apply 2"_qs);

    // Rows of different content get different heights; a blocked row has no checkbox to click.
    auto* delegate = qobject_cast<PlanReviewDelegate*>(harness.sheet->list()->itemDelegate());
    const QModelIndex blocked = harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(4));
    EXPECT_TRUE(delegate->partRect(blocked, harness.sheet->list()->visualRect(blocked), PlanReviewDelegate::Part::checkbox).isEmpty());
}

// A blocking issue outweighs the annotation: preview 1 is a confident filing with two
// destinations, but it lands under "Can't be applied" and shows its full description instead of
// the short note name.
TEST(PlanReviewView, OnlyBlockedPreviewsLeaveNothingToApply)
{
    SheetHarness harness;
    harness.session.plan = {
        reviewPreview(0, VaultOperation::trashNote(u"A.md"_qs), reviewIssue(PlanIssue::Severity::blocking)),
        reviewPreview(1, moveInto(u"Inbox/B.md"_qs, u"Work"_qs), reviewIssue(PlanIssue::Severity::blocking),
                      filingMove(u"Inbox/B.md"_qs, {u"Work"_qs, u"Home"_qs}, FilingTier::confident, true)),
    };
    harness.open();
    EXPECT_EQ(harness.shownRows(),
              (QStringList{u"Can't be applied"_qs, harness.session.plan[0].description, harness.session.plan[1].description}));
    EXPECT_EQ(harness.find<QLabel>("count")->text(), u"0 of 0 selected"_qs);
    auto* apply = harness.find<QPushButton>("apply");
    EXPECT_EQ(apply->text(), u"Apply 0"_qs);
    EXPECT_FALSE(apply->isEnabled());
    // Selecting all must pass over blocked rows, so the count stays at 0 of 0 even after the
    // click.
    harness.find<QPushButton>("selectAll")->click();
    EXPECT_EQ(harness.find<QLabel>("count")->text(), u"0 of 0 selected"_qs);

    // Return with nothing ticked does nothing.
    QTest::keyClick(harness.sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(harness.session.recorded().isEmpty());
    EXPECT_TRUE(harness.sheet->isVisible());
}

// Both widgets exist from the start and are only shown or hidden. The pointers are fetched once
// and used through every change, so the setters must keep the same widgets alive.
TEST(PlanReviewView, SummaryAndCoverageShowOnlyWhenGiven)
{
    SheetHarness harness;
    harness.session.plan = {reviewPreview(0, VaultOperation::createNote(u"New.md"_qs, u"text"_qs))};
    harness.open();
    auto* summary = harness.find<QLabel>("summary");
    auto* coverage = harness.find<QWidget>("coverage");
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(coverage->isVisible());

    harness.sheet->setSummary(u"Files two notes."_qs);
    harness.sheet->setCoverage({u"Looked at 12 notes."_qs, u"Skipped 3."_qs});
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->text(), u"Files two notes."_qs);
    ASSERT_TRUE(coverage->isVisible());
    // findChildren() returns the labels in the order they were added to the parent, so this
    // comparison checks the order of the coverage lines as well as their text.
    QStringList lines;
    for (QLabel* label : coverage->findChildren<QLabel*>())
        lines << label->text();
    EXPECT_EQ(lines, (QStringList{u"Looked at 12 notes."_qs, u"Skipped 3."_qs}));

    // An empty summary and an empty list have to hide the widgets again, not leave blank space
    // behind.
    harness.sheet->setSummary(QString());
    harness.sheet->setCoverage({});
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(coverage->isVisible());
}

// The caution depends on the operation: updating a note replaces its text and gets one, creating a
// note doesn't. The warning on preview 2 changes neither its caution nor its tick.
TEST(PlanReviewView, CautionsUnderUnannotatedDescriptions)
{
    SheetHarness harness;
    harness.session.plan = {
        reviewPreview(0, VaultOperation::updateNote(u"A.md"_qs, u"new"_qs)),
        reviewPreview(1, VaultOperation::createNote(u"B.md"_qs, u"text"_qs)),
        reviewPreview(2, VaultOperation::updateNote(u"C.md"_qs, u"new"_qs), reviewIssue(PlanIssue::Severity::warning)),
    };
    harness.open();
    auto caution = [&](int id) {
        return harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(id)).data(PlanReviewListModel::CautionRole).toString();
    };
    EXPECT_EQ(caution(0), u"Replaces the whole note."_qs);
    EXPECT_EQ(caution(1), QString());
    // A warning leaves no mark: the row is an ordinary ticked row.
    EXPECT_EQ(caution(2), u"Replaces the whole note."_qs);
    EXPECT_TRUE(harness.sheet->review().isTicked(2));
    // Both rows are plain descriptions, so the extra height of row 0 comes from its caution line.
    // The delegate's size has to account for that line.
    EXPECT_GT(harness.rowRect(0).height(), harness.rowRect(1).height());
}

TEST(PlanReviewView, ClickingARowsCheckboxTicksIt)
{
    SheetHarness harness;
    // One row starts unticked and one ticked, so the clicks cover both directions: ticking 0 gives
    // 2 of 2, then unticking 1 leaves "Apply 1".
    harness.session.plan = {filingPreview(0, u"Inbox/A.md"_qs, {u"Work"_qs}, FilingTier::unsure, false),
                            filingPreview(1, u"Inbox/B.md"_qs, {u"Home"_qs})};
    harness.open();
    EXPECT_FALSE(harness.sheet->review().isTicked(0));
    harness.clickPart(0, PlanReviewDelegate::Part::checkbox);
    EXPECT_TRUE(harness.sheet->review().isTicked(0));
    EXPECT_EQ(harness.find<QLabel>("count")->text(), u"2 of 2 selected"_qs);
    harness.clickPart(1, PlanReviewDelegate::Part::checkbox);
    EXPECT_FALSE(harness.sheet->review().isTicked(1));
    EXPECT_EQ(harness.find<QPushButton>("apply")->text(), u"Apply 1"_qs);

    harness.find<QPushButton>("selectNone")->click();
    EXPECT_FALSE(harness.find<QPushButton>("apply")->isEnabled());
    harness.find<QPushButton>("selectAll")->click();
    EXPECT_EQ(harness.find<QPushButton>("apply")->text(), u"Apply 2"_qs);
}

TEST(PlanReviewView, DestinationMenuDisablesAlternativesWithAnIssue)
{
    SheetHarness harness;
    PlanAnnotation annotation = filingMove(u"Inbox/A.md"_qs, {u"Work"_qs, u"Home"_qs}, FilingTier::confident, true);
    // Only the second alternative, Home, gets the issue. The menu still lists it, disabled and
    // with the issue's message after the folder, so the reader sees why it can't be chosen.
    annotation.alternatives[1].issue = PlanIssue{PlanIssue::Severity::blocking, 0, u"A note is already there."_qs};
    PlanAnnotation open = filingMove(u"Inbox/B.md"_qs, {u"Work"_qs, u"Home"_qs}, FilingTier::confident, true);
    harness.session.plan = {
        reviewPreview(0, moveInto(u"Inbox/A.md"_qs, u"Work"_qs), std::nullopt, annotation),
        reviewPreview(1, moveInto(u"Inbox/B.md"_qs, u"Work"_qs), std::nullopt, open),
        filingPreview(2, u"Inbox/C.md"_qs, {u"Projects"_qs}),
    };
    harness.open();

    // The test takes ownership of each menu it asks for. A menu is built from the state at that
    // moment, which is why a second one is requested below to see the new check mark.
    std::unique_ptr<QMenu> blocked(harness.sheet->destinationMenu(0));
    ASSERT_TRUE(blocked);
    const QList<QAction*> items = blocked->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), u"Work/"_qs);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text(), u"Home/ \u2014 A note is already there."_qs);
    EXPECT_FALSE(items[1]->isEnabled());

    // One alternative: plain text, no menu.
    EXPECT_EQ(harness.sheet->destinationMenu(2), nullptr);
    const QModelIndex plain = harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(2));
    EXPECT_EQ(plain.data(PlanReviewListModel::DestinationRole).toString(), u"\u2192 Projects/"_qs);

    // Choosing the other folder changes the label and the name's tip, and Apply hands it over.
    const QModelIndex row = harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(1));
    const QString tipBefore = row.data(Qt::ToolTipRole).toString();
    std::unique_ptr<QMenu> menu(harness.sheet->destinationMenu(1));
    // The index in row was taken before this choice and is read again after it, so the test relies
    // on the row keeping its place when the destination changes.
    menu->actions()[1]->trigger();
    EXPECT_EQ(row.data(PlanReviewListModel::DestinationRole).toString(), u"\u2192 Home/"_qs);
    EXPECT_NE(row.data(Qt::ToolTipRole).toString(), tipBefore);
    std::unique_ptr<QMenu> again(harness.sheet->destinationMenu(1));
    EXPECT_TRUE(again->actions()[1]->isChecked());
    EXPECT_FALSE(again->actions()[0]->isChecked());

    harness.find<QPushButton>("apply")->click();
    EXPECT_EQ(harness.session.recorded(), QStringList{u"apply"_qs});
    // The previews go to the session unchanged: number 1 still carries its move into Work. The
    // choice travels beside them, keyed by preview id, and holds only what was changed, so three
    // previews come with a single destination for id 1.
    ASSERT_EQ(harness.session.applied.size(), 3u);
    EXPECT_EQ(harness.session.applied[1].operation, moveInto(u"Inbox/B.md"_qs, u"Work"_qs));
    ASSERT_EQ(harness.session.appliedDestinations.size(), 1u);
    EXPECT_EQ(harness.session.appliedDestinations.at(1), moveInto(u"Inbox/B.md"_qs, u"Home"_qs));
    EXPECT_FALSE(harness.sheet->isVisible());
}

// A comparison needs at least one text. The folder being trashed has only a text before, the new
// note only a text after, and the sheet fills the other column with "(removed)" or "(does not
// exist)". The rename has neither, so its Compare part is empty.
TEST(PlanReviewView, ComparisonColumnsFollowTheOperation)
{
    SheetHarness harness;
    Preview trash = reviewPreview(0, VaultOperation::trashFolder(u"Old"_qs));
    trash.before = u"Old/A.md\nOld/B.md"_qs;
    Preview create = reviewPreview(1, VaultOperation::createNote(u"New.md"_qs, u"Hello"_qs));
    create.after = u"Hello"_qs;
    Preview rename = reviewPreview(2, VaultOperation::renameNote(u"A.md"_qs, u"B.md"_qs));
    harness.session.plan = {trash, create, rename};
    harness.open();
    EXPECT_TRUE(harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(1)).data(PlanReviewListModel::HasComparisonRole).toBool());
    // Without texts before and after, there is no Compare.
    auto* delegate = qobject_cast<PlanReviewDelegate*>(harness.sheet->list()->itemDelegate());
    const QModelIndex renameRow = harness.sheet->rows().index(harness.sheet->rows().rowOfPreview(2));
    EXPECT_TRUE(delegate->partRect(renameRow, harness.sheet->list()->visualRect(renameRow), PlanReviewDelegate::Part::compare).isEmpty());

    struct Case {
        int id;
        QStringList columns; // title, text, title, text
    };
    const Case cases[] = {
        {0, {u"Notes in this folder"_qs, u"Old/A.md\nOld/B.md"_qs, u"After"_qs, u"(removed)"_qs}},
        {1, {u"Now"_qs, u"(does not exist)"_qs, u"After"_qs, u"Hello"_qs}},
    };
    // Measured while everything is closed, so that the last step can show that the row returns to
    // exactly this height.
    int closedHeight = harness.rowRect(1).height();
    // Each case opens its comparison with the previous one still open, so the second pass also
    // covers the switch from row 0 to row 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        harness.clickPart(c.id, PlanReviewDelegate::Part::compare);
        EXPECT_EQ(harness.sheet->review().expanded(), c.id);
        // Opening one comparison closes the other.
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness.sheet->list()->viewport()->findChildren<PlanComparisonWidget*>().size() == 1; }));
        const QList<PlanComparisonWidget*> open = harness.sheet->list()->viewport()->findChildren<PlanComparisonWidget*>();
        ASSERT_EQ(open.size(), 1);
        EXPECT_EQ((QStringList{open[0]->columnTitle(0), open[0]->columnText(0), open[0]->columnTitle(1), open[0]->columnText(1)}),
                  c.columns);
        // The row's new height arrives through the list's layout, not at once with the click, so
        // it is waited for before the widget's position is checked against the row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness.rowRect(c.id).height() >= PlanReviewDelegate::comparisonHeight; }));
        EXPECT_TRUE(harness.rowRect(c.id).contains(open[0]->geometry()));
    }
    // A second click on the same Compare closes it: no preview is expanded and the row shrinks
    // back.
    harness.clickPart(1, PlanReviewDelegate::Part::compare);
    EXPECT_FALSE(harness.sheet->review().expanded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.rowRect(1).height() == closedHeight; }));
}

// Both buttons drop the plan and close the sheet. They differ in what follows: "Decide again" also
// asks the session for a new organise pass.
TEST(PlanReviewView, DiscardAndDecideAgainCloseTheSheet)
{
    {
        SCOPED_TRACE("discard");
        SheetHarness harness;
        harness.session.plan = {filingPreview(0, u"Inbox/A.md"_qs, {u"Work"_qs})};
        harness.open();
        harness.find<QPushButton>("discard")->click();
        EXPECT_EQ(harness.session.recorded(), QStringList{u"discard"_qs});
        EXPECT_FALSE(harness.sheet->isVisible());
    }
    {
        SCOPED_TRACE("decide again");
        SheetHarness harness;
        harness.session.plan = {filingPreview(0, u"Inbox/A.md"_qs, {u"Work"_qs})};
        harness.session.result = OrganiseResult{planSheetLedger(), u"model"_qs, {}, {u"Inbox/A.md"_qs}};
        harness.open();
        auto* decide = harness.sheet->findChild<QAction*>(u"decideAgain"_qs);
        ASSERT_NE(decide, nullptr);
        EXPECT_EQ(decide->text(), u"Decide again"_qs);
        EXPECT_EQ(harness.find<QToolButton>("decideAgainMenu")->toolTip(),
                  u"Forget what was decided about these notes and ask again"_qs);
        // The action is triggered directly, without opening the tool button's menu. The discard
        // has to be recorded before the organise call; the list comparison checks that order.
        decide->trigger();
        EXPECT_EQ(harness.session.recorded(), (QStringList{u"discard"_qs, u"organise"_qs}));
        EXPECT_FALSE(harness.sheet->isVisible());
    }
}

TEST(PlanReviewView, FollowsANewPlan)
{
    SheetHarness harness;
    harness.session.plan = {filingPreview(0, u"Inbox/A.md"_qs, {u"Work"_qs})};
    harness.open();
    // Changing the session's plan doesn't touch the open sheet by itself; planChanged() makes it
    // read the plan again. The new preview starts unticked, hence 1 of 2 below.
    harness.session.plan.push_back(filingPreview(1, u"Inbox/B.md"_qs, {u"Home"_qs}, FilingTier::unsure, false));
    harness.sheet->planChanged();
    EXPECT_EQ(harness.shownRows(), (QStringList{u"Similar notes agree (1)"_qs, u"A"_qs, u"Best guess (1)"_qs, u"B"_qs}));
    EXPECT_EQ(harness.find<QLabel>("count")->text(), u"1 of 2 selected"_qs);
    // An organise result can also arrive while the sheet is open. The sheet then changes its title
    // and grows from 520 to 580 instead of keeping what it was opened with.
    harness.session.result = OrganiseResult{planSheetLedger(), u"model"_qs, {}, {}};
    harness.sheet->planChanged();
    EXPECT_EQ(harness.find<QLabel>("title")->text(), u"Organise my notes"_qs);
    EXPECT_EQ(harness.sheet->height(), 580);
}

} // namespace
} // namespace vesk
