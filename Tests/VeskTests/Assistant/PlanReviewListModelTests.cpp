/*
 * Checks how the plan review is laid out as rows for a view and how changes to it are signalled. A
 * session supplies the plan, the review model holds ticks, choices and the open comparison, and
 * the list model turns both into rows and roles. Tests change the review or set data through the
 * list, then read the result back from the list. The objects are declared in that order, so each
 * outlives the one that refers to it.
 */
#include "Model/Assistant/PlanReviewListModel.h"

#include "Assistant/PlanReviewFixtures.h"
#include "Model/Assistant/PlanReviewModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::planreviewfixtures;
using ListRole = PlanReviewListModel::Role;
using RowKind = PlanReviewListModel::RowKind;

namespace {

// Every group once: an unannotated update, two agreed moves (one with a second destination), a guess, a junk
// move into Archive/Junk, and a blocked filing move.
std::vector<Preview> everyGroup()
{
    Preview update = reviewPreview(0, VaultOperation::updateNote(u"Plan.md"_qs, u"new"_qs));
    update.before = u"old"_qs;
    update.after = u"new"_qs;
    Preview agreedWithChoice = filingPreview(1, u"Inbox/Trip.md"_qs, {u"Travel"_qs, u"Home"_qs});
    // Marks the decision as one taken from an earlier run, which adds the remembered note to its
    // reason.
    agreedWithChoice.annotation->fromCache = true;
    Preview junk = reviewPreview(4, VaultOperation::renameNote(u"Inbox/x.md"_qs, u"Archive/Junk/x.md"_qs), std::nullopt,
        filingMove(u"Inbox/x.md"_qs, {u"Archive/Junk"_qs}, FilingTier::unsure, false, PlanAnnotation::Group::junk));
    return {update, agreedWithChoice, filingPreview(2, u"Inbox/Bills.md"_qs, {u"Money"_qs}),
        filingPreview(3, u"Inbox/Maybe.md"_qs, {u""_qs}, FilingTier::unsure, false), junk,
        reviewPreview(5, moveInto(u"Inbox/y.md"_qs, u"Private"_qs), reviewIssue(PlanIssue::Severity::blocking),
            filingMove(u"Inbox/y.md"_qs, {u"Private"_qs}, FilingTier::confident, true))};
}

QString displayed(const PlanReviewListModel& list, int row, int role = Qt::DisplayRole)
{
    return list.data(list.index(row), role).toString();
}

} // namespace

TEST(PlanReviewListModel, RowsInTheOrderOfTheReview)
{
    RecordingReviewSession session;
    session.plan = everyGroup();
    PlanReviewModel review(session);
    PlanReviewListModel list(review);
    // Checks the model's own consistency on every signal and aborts on a violation. It is attached
    // before appear() so that the first filling of the list is covered too.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    review.appear();

    struct Expected { RowKind kind; QString display; int id; };
    // Unannotated previews come first and have no heading; the other groups follow under theirs,
    // with blocked ones last. Filing rows show the bare note name, so Inbox/Trip.md reads Trip,
    // while the others show the full description. Section rows belong to no preview, which the id
    // -1 marks.
    const Expected rows[] = {
        {RowKind::applicable, review.plan()[0].description, 0},
        {RowKind::section, u"Similar notes agree (2)"_qs, -1},
        {RowKind::applicable, u"Trip"_qs, 1},
        {RowKind::applicable, u"Bills"_qs, 2},
        {RowKind::section, u"Best guess (1)"_qs, -1},
        {RowKind::applicable, u"Maybe"_qs, 3},
        {RowKind::section, u"Possibly junk (1) \u2192 Archive/Junk/"_qs, -1},
        {RowKind::applicable, u"x"_qs, 4},
        {RowKind::section, u"Can't be applied"_qs, -1},
        {RowKind::blocked, review.plan()[5].description, 5},
    };
    ASSERT_EQ(list.rowCount(), int(std::size(rows)));
    for (int row = 0; row < list.rowCount(); ++row) {
        const Expected& expected = rows[row];
        EXPECT_EQ(list.data(list.index(row), ListRole::RowKindRole).toInt(), int(expected.kind)) << row;
        EXPECT_EQ(displayed(list, row), expected.display) << row;
        // The lookup is checked in both directions: row to preview id, and id back to row.
        if (expected.id >= 0) {
            EXPECT_EQ(list.data(list.index(row), ListRole::PreviewIdRole).toInt(), expected.id) << row;
            EXPECT_EQ(list.rowOfPreview(expected.id), row);
        }
    }
}

TEST(PlanReviewListModel, TextsOfTheRows)
{
    RecordingReviewSession session;
    session.plan = everyGroup();
    PlanReviewModel review(session);
    PlanReviewListModel list(review);
    review.appear();
    struct Case { const char* name; int id; int role; QVariant value; };
    // An invalid QVariant means the role does not apply to the row, as with the check box of a
    // blocked one, and differs from an empty string or an unchecked state. Preview 5 carries a
    // filing annotation that is ticked by default, yet being blocked overrides both.
    const Case cases[] = {
        {"caution of an unannotated update", 0, ListRole::CautionRole, u"Replaces the whole note."_qs},
        {"a filing row shows no caution", 2, ListRole::CautionRole, u""_qs},
        {"destination menu label", 1, ListRole::DestinationRole, u"\u2192 Travel/"_qs},
        {"destination menu offered", 1, ListRole::OffersDestinationsRole, true},
        {"plain destination", 2, ListRole::DestinationRole, u"\u2192 Money/"_qs},
        {"plain destination not a menu", 2, ListRole::OffersDestinationsRole, false},
        {"destination at the vault root", 3, ListRole::DestinationRole, u"\u2192 /"_qs},
        {"remembered reason", 1, ListRole::ReasonRole,
            u"It reads like the other notes there. \u00B7 remembered from last time"_qs},
        {"fresh reason", 2, ListRole::ReasonRole, u"It reads like the other notes there."_qs},
        {"note help follows the carried operation", 1, ListRole::NoteHelpRole,
            VaultOperation::renameNote(u"Inbox/Trip.md"_qs, u"Travel/Trip.md"_qs).describedForReview()},
        {"issue message of a blocked row", 5, ListRole::IssueMessageRole, u"A note is already there."_qs},
        {"a blocked filing row shows no filing lines", 5, ListRole::DestinationRole, QVariant()},
        {"a blocked row has no check box", 5, Qt::CheckStateRole, QVariant()},
        {"comparison for a before text", 0, ListRole::HasComparisonRole, true},
        {"no comparison without texts", 2, ListRole::HasComparisonRole, false},
        {"ticked by default", 1, Qt::CheckStateRole, int(Qt::Checked)},
        {"not ticked by default", 3, Qt::CheckStateRole, int(Qt::Unchecked)},
    };
    // Rows are found through the preview id, because section rows shift the positions: preview 3
    // sits in row 5.
    for (const Case& c : cases)
        EXPECT_EQ(list.data(list.index(list.rowOfPreview(c.id)), c.role), c.value) << c.name;
}

TEST(PlanReviewListModel, ChangesReachOnlyTheRowsTheyTouch)
{
    RecordingReviewSession session;
    session.plan = everyGroup();
    PlanReviewModel review(session);
    PlanReviewListModel list(review);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    review.appear();
    // The spies start after appear(), so the reset that fills the list is not counted.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    // A tick through the view.
    const QModelIndex maybe = list.index(list.rowOfPreview(3));
    EXPECT_TRUE(list.setData(maybe, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(review.isTicked(3));
    // One signal whose first and last index are the same row: ticking a preview must not repaint
    // its neighbours.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), maybe);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), maybe);
    EXPECT_FALSE(list.setData(list.index(list.rowOfPreview(5)), int(Qt::Checked), Qt::CheckStateRole))
        << "a blocked row cannot be ticked";
    EXPECT_FALSE(review.isTicked(5));

    // Another destination changes the menu's label and the help tip of the note's name.
    changed.clear();
    // Switches preview 1 to its second alternative, Home. The operation it carries changes with
    // it, so the label and the help tip must both follow.
    review.choose(1, 1);
    const QModelIndex trip = list.index(list.rowOfPreview(1));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), trip);
    EXPECT_EQ(list.data(trip, ListRole::DestinationRole).toString(), u"\u2192 Home/"_qs);
    EXPECT_EQ(list.data(trip, ListRole::NoteHelpRole).toString(),
        VaultOperation::renameNote(u"Inbox/Trip.md"_qs, u"Home/Trip.md"_qs).describedForReview());

    // Opening a second comparison closes the first: both rows change.
    changed.clear();
    review.toggleComparison(0);
    review.toggleComparison(1);
    EXPECT_FALSE(list.data(list.index(list.rowOfPreview(0)), ListRole::ExpandedRole).toBool());
    EXPECT_TRUE(list.data(trip, ListRole::ExpandedRole).toBool());
    // The first toggle changes one row. The second changes two, the one that closes and the one
    // that opens, which makes three signals.
    EXPECT_EQ(changed.count(), 3);

    // Select All is one change of the check states, not a reset.
    changed.clear();
    // The junk preview 4 is still unticked at this point, so there is something to change.
    review.selectAll();
    ASSERT_EQ(changed.count(), 1);
    // The third argument of dataChanged lists the affected roles. Naming only the check state
    // spares the view from reading the other texts again.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});
    EXPECT_EQ(reset.count(), 0);

    // A new plan resets the list.
    session.plan = {reviewPreview(7, VaultOperation::createNote(u"A.md"_qs, u"a"_qs))};
    review.refresh();
    EXPECT_EQ(reset.count(), 1);
    // A single unannotated preview needs no heading, so one row is all there is.
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.data(list.index(0), ListRole::CautionRole).toString(), QString());
    // The new preview 7 starts unticked as well: refresh() does not apply the opening ticks that
    // appear() sets.
    EXPECT_EQ(review.tickedCount(), 0) << "ticks of previews that left the plan go";
}
