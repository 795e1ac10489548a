/*
 * Checks the state behind the plan review: how previews are grouped, which are ticked, which
 * destination is chosen, and what reaches the session in the end. A test fills the session's plan,
 * calls appear() where opening ticks matter, drives the model and compares the session's records.
 * Applying, discarding and deciding again all end in a request to dismiss, and the order of
 * session calls around it is part of what is tested. The last tests add a ledger that can fail or
 * stall, to check that a new pass does not start before old decisions are forgotten.
 */
#include "Model/Assistant/PlanReviewModel.h"

#include "Assistant/PlanReviewFixtures.h"
#include "Index/FilingLedger.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace vesk;
using namespace vesk::planreviewfixtures;
using Preview = VaultPlanExecutor::Preview;

namespace {

// The model's groups hold positions in the plan, not ids. Translating them lets the tables state
// ids, which is also what ticks and choices are keyed by.
std::vector<int> idsOf(const PlanReviewModel& model, const std::vector<int>& positions)
{
    std::vector<int> ids;
    for (int position : positions)
        ids.push_back(model.plan()[std::size_t(position)].id);
    return ids;
}

// Keeps the given order, so a comparison also checks the order in which previews were handed over.
std::vector<int> idsOf(const std::vector<Preview>& previews)
{
    std::vector<int> ids;
    for (const Preview& preview : previews)
        ids.push_back(preview.id);
    return ids;
}

QSet<int> idSet(std::initializer_list<int> ids) { return QSet<int>(ids.begin(), ids.end()); }

} // namespace

// Grouping and the ticks the review opens with.
TEST(PlanReviewModel, GroupsAndInitialTicks)
{
    const VaultOperation create = VaultOperation::createNote(u"Ideas.md"_qs, u"# Ideas\n"_qs);
    const VaultOperation update = VaultOperation::updateNote(u"Plan.md"_qs, u"new"_qs);
    // The six lists are filled by position in the table: applicable, blocked, unannotated, agreed,
    // guesses, junk, then the set of ticked ids.
    struct Case {
        const char* name;
        std::vector<Preview> plan;
        std::vector<int> applicable, blocked, unannotated, agreed, guesses, junk;
        QSet<int> ticked;
    };
    // Blocking comes before any annotation: preview 4 of the third case is a confident move, yet
    // it appears among the blocked only. The last case shows that a confident tier is not enough
    // to count as agreed, since a move that is not ticked by default is listed with the guesses.
    const Case cases[] = {
        {"all blocked",
            {reviewPreview(0, create, reviewIssue(PlanIssue::Severity::blocking)),
                reviewPreview(1, update, reviewIssue(PlanIssue::Severity::blocking))},
            {}, {0, 1}, {}, {}, {}, {}, {}},
        {"a warning without annotation is applicable and ticked",
            {reviewPreview(0, update, reviewIssue(PlanIssue::Severity::warning))}, {0}, {}, {0}, {}, {}, {},
            idSet({0})},
        {"filing tiers and junk",
            {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs, u"Home"_qs}),
                filingPreview(1, u"Inbox/b.md"_qs, {u"Home"_qs}, FilingTier::unsure, false),
                reviewPreview(2, moveInto(u"Inbox/c.md"_qs, u"Junk"_qs), std::nullopt,
                    filingMove(u"Inbox/c.md"_qs, {u"Junk"_qs}, FilingTier::unsure, false, PlanAnnotation::Group::junk)),
                reviewPreview(3, create),
                reviewPreview(4, moveInto(u"Inbox/d.md"_qs, u"Work"_qs), reviewIssue(PlanIssue::Severity::blocking),
                    filingMove(u"Inbox/d.md"_qs, {u"Work"_qs}, FilingTier::confident, true))},
            {0, 1, 2, 3}, {4}, {3}, {0}, {1}, {2}, idSet({0, 3})},
        {"ticked by default false starts unticked",
            {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs}, FilingTier::confident, false)}, {0}, {}, {}, {0}, {},
            {}, {}},
    };
    for (const Case& c : cases) {
        RecordingReviewSession session;
        session.plan = c.plan;
        PlanReviewModel model(session);
        // Sets the opening ticks. Previews without annotation start ticked unless blocked, while
        // annotated ones follow their own default.
        model.appear();
        EXPECT_EQ(idsOf(model, model.applicable()), c.applicable) << c.name;
        EXPECT_EQ(idsOf(model, model.blocked()), c.blocked) << c.name;
        EXPECT_EQ(idsOf(model, model.unannotated()), c.unannotated) << c.name;
        EXPECT_EQ(idsOf(model, model.agreed()), c.agreed) << c.name;
        EXPECT_EQ(idsOf(model, model.guesses()), c.guesses) << c.name;
        EXPECT_EQ(idsOf(model, model.junk()), c.junk) << c.name;
        EXPECT_EQ(model.approved(), c.ticked) << c.name;
        EXPECT_EQ(model.selectableCount(), qsizetype(c.applicable.size())) << c.name;
        // Applying needs at least one tick, so a plan that opens with nothing ticked cannot be
        // applied until the user picks something.
        EXPECT_EQ(model.canApply(), !c.ticked.isEmpty()) << c.name;
        // Select All covers guesses and junk too, whatever their default, but leaves out blocked
        // previews.
        model.selectAll();
        QSet<int> all;
        for (int id : c.applicable)
            all.insert(id);
        EXPECT_EQ(model.approved(), all) << c.name << " (Select All)";
        model.selectNone();
        EXPECT_EQ(model.tickedCount(), 0) << c.name << " (Select None)";
    }
}

TEST(PlanReviewModel, BlockedPreviewsCannotBeTicked)
{
    RecordingReviewSession session;
    session.plan = {reviewPreview(0, VaultOperation::trashNote(u"a.md"_qs), reviewIssue(PlanIssue::Severity::blocking))};
    PlanReviewModel model(session);
    model.appear();
    // Both ways of ticking are tried, one by id and one for all, and neither may let a blocked
    // preview through.
    model.setTicked(0, true);
    model.selectAll();
    EXPECT_EQ(model.tickedCount(), 0);
    EXPECT_FALSE(model.canApply());
}

TEST(PlanReviewModel, JunkDestination)
{
    const PlanAnnotation junk = filingMove(u"Inbox/x.md"_qs, {u"Junk"_qs}, FilingTier::unsure, false,
        PlanAnnotation::Group::junk);
    struct Case {
        const char* name;
        std::vector<Preview> plan;
        std::optional<QString> destination;
    };
    // The folder is read from the operation of the first junk preview, not from its annotation,
    // which names Junk in all these cases while the first expects Archive/Junk. An empty string
    // means the vault root and differs from no value. When the first junk preview is not a rename,
    // a later one is not consulted.
    const Case cases[] = {
        {"a rename into a nested junk folder",
            {reviewPreview(0, VaultOperation::renameNote(u"Inbox/x.md"_qs, u"Archive/Junk/x.md"_qs), std::nullopt, junk),
                reviewPreview(1, VaultOperation::renameNote(u"Inbox/y.md"_qs, u"Other/y.md"_qs), std::nullopt, junk)},
            u"Archive/Junk"_qs},
        {"a rename to the vault root",
            {reviewPreview(0, VaultOperation::renameNote(u"Inbox/x.md"_qs, u"x.md"_qs), std::nullopt, junk)}, u""_qs},
        {"a first junk preview that is no rename",
            {reviewPreview(0, VaultOperation::trashNote(u"Inbox/x.md"_qs), std::nullopt, junk),
                reviewPreview(1, VaultOperation::renameNote(u"Inbox/y.md"_qs, u"Junk/y.md"_qs), std::nullopt, junk)},
            std::nullopt},
        {"no junk", {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs})}, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingReviewSession session;
        session.plan = c.plan;
        // No appear() is needed, as the destination depends on the plan alone and not on ticks.
        const PlanReviewModel model(session);
        EXPECT_EQ(model.junkDestination(), c.destination) << c.name;
    }
}

TEST(PlanReviewModel, DestinationChoices)
{
    RecordingReviewSession session;
    Preview offered = filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs, u"Home"_qs, u"Archive"_qs});
    // Only the third destination gets an issue. It stays in the list shown to the user but is
    // marked as not selectable.
    offered.annotation->alternatives[2].issue = reviewIssue(PlanIssue::Severity::blocking);
    session.plan = {offered, filingPreview(1, u"Inbox/b.md"_qs, {u"Work"_qs})};
    PlanReviewModel model(session);
    model.appear();

    EXPECT_TRUE(model.offersDestinations(0));
    EXPECT_FALSE(model.offersDestinations(1)) << "one alternative offers no choice";
    const std::vector<PlanReviewModel::Destination> expected {
        {u"Work"_qs, true}, {u"Home"_qs, true}, {u"Archive"_qs, false}};
    EXPECT_EQ(model.destinations(0), expected);

    model.choose(0, 2);
    EXPECT_EQ(model.currentChoice(0), 0) << "an alternative with an issue cannot be chosen";
    // Index 5 lies past the three alternatives; the choice is ignored and the current one stays.
    model.choose(0, 5);
    EXPECT_EQ(model.currentChoice(0), 0);
    model.choose(0, 1);
    EXPECT_EQ(model.currentChoice(0), 1);
    // The choice changes the operation that would run, while the preview in the plan keeps the
    // proposed one.
    EXPECT_EQ(model.operationFor(model.plan()[0]), VaultOperation::renameNote(u"Inbox/a.md"_qs, u"Home/a.md"_qs));
    // Going back to index 0 removes the entry instead of storing a switch to the default, so the
    // session receives an empty map below.
    model.choose(0, 0);
    EXPECT_TRUE(model.switched().isEmpty()) << "choosing the proposed destination again leaves no switch";
    model.apply();
    EXPECT_EQ(idsOf(session.applied), (std::vector<int>{0, 1}));
    EXPECT_TRUE(session.appliedDestinations.empty());
}

TEST(PlanReviewModel, ApplyHandsOverTickedPreviewsAndTheirSwitchedDestinations)
{
    RecordingReviewSession session;
    session.plan = {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs, u"Home"_qs}),
        filingPreview(1, u"Inbox/b.md"_qs, {u"Work"_qs, u"Home"_qs}),
        reviewPreview(2, VaultOperation::createNote(u"New.md"_qs, u"text"_qs)),
        filingPreview(3, u"Inbox/c.md"_qs, {u"Work"_qs, u"Home"_qs}, FilingTier::unsure, false)};
    PlanReviewModel model(session);
    model.appear();
    // Clears the opening ticks, so that the set below is entirely the test's own.
    model.selectNone();
    // Ticked out of plan order; preview 1 switched but left unticked.
    model.setTicked(3, true);
    model.setTicked(2, true);
    model.setTicked(0, true);
    model.choose(0, 1);
    model.choose(1, 1);
    QSignalSpy dismissed(&model, &PlanReviewModel::dismissRequested);
    model.apply();

    // Ticked in the order 3, 2, 0 but handed over as 0, 2, 3: the plan's order is kept, whatever
    // order the user clicked in.
    EXPECT_EQ(idsOf(session.applied), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(session.applied[0].operation, VaultOperation::renameNote(u"Inbox/a.md"_qs, u"Work/a.md"_qs))
        << "the preview goes over unchanged";
    // Holds only previews that are both ticked and switched. Preview 1 was switched but not
    // ticked, so its new destination is left out, and 2 and 3 keep their own operations.
    const std::map<int, VaultOperation> destinations {
        {0, VaultOperation::renameNote(u"Inbox/a.md"_qs, u"Home/a.md"_qs)}};
    EXPECT_EQ(session.appliedDestinations, destinations);
    EXPECT_EQ(dismissed.count(), 1);
}

// Whoever presented the sheet drops the pending plan when it is dismissed: the session must have the
// values by then.
TEST(PlanReviewModel, ApplyReachesTheSessionBeforeTheDismissalDropsThePlan)
{
    RecordingReviewSession session;
    session.plan = {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs, u"Home"_qs}),
        reviewPreview(1, VaultOperation::createNote(u"New.md"_qs, u"text"_qs))};
    PlanReviewModel model(session);
    model.appear();
    model.choose(0, 1);
    // Both objects live on this thread, so the lambda runs directly inside the emit. If the model
    // asked for dismissal first, the plan would be gone before apply could pass it on.
    QObject::connect(&model, &PlanReviewModel::dismissRequested, &session, [&] { session.discardPendingPlan(); });
    model.apply();
    EXPECT_EQ(session.recorded(), (QStringList{u"apply"_qs, u"discard"_qs}));
    // The session stored copies, so they survive the clearing of its plan.
    EXPECT_EQ(idsOf(session.applied), (std::vector<int>{0, 1}));
    EXPECT_EQ(session.appliedDestinations.size(), 1u);
    EXPECT_TRUE(session.plan.empty());
}

TEST(PlanReviewModel, Discard)
{
    RecordingReviewSession session;
    session.plan = {reviewPreview(0, VaultOperation::createNote(u"New.md"_qs, u"text"_qs))};
    PlanReviewModel model(session);
    QSignalSpy dismissed(&model, &PlanReviewModel::dismissRequested);
    // Works without appear(), since dropping the plan does not depend on ticks.
    model.discard();
    EXPECT_EQ(session.recorded(), QStringList{u"discard"_qs});
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(PlanReviewModel, ComparisonOpensOneRowAtATime)
{
    RecordingReviewSession session;
    session.plan = {reviewPreview(0, VaultOperation::createNote(u"A.md"_qs, u"a"_qs)),
        reviewPreview(1, VaultOperation::createNote(u"B.md"_qs, u"b"_qs))};
    PlanReviewModel model(session);
    // The expanded value holds a preview id or nothing. Opening another row replaces it, and
    // toggling the open row clears it.
    model.toggleComparison(0);
    EXPECT_EQ(model.expanded(), 0);
    model.toggleComparison(1);
    EXPECT_EQ(model.expanded(), 1);
    model.toggleComparison(1);
    EXPECT_EQ(model.expanded(), std::nullopt);
}

namespace {

// A ledger whose store is busy for the review: trying to forget fails at once, and forgetting waits until
// the test lets it through. It logs into the session's event list.
class BusyLedger final : public FilingLedger {
public:
    // Shares ownership of the list and its mutex instead of keeping a reference to the session, so
    // logging from another thread stays valid even if the session has gone.
    BusyLedger(RecordingReviewSession& session, bool busy, bool throws)
        : m_events(session.events), m_lock(session.eventsLock), m_busy(busy), m_throws(throws)
    {
    }
    QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>&) const override { return {}; }
    void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>&) override { }
    void markApplied(const QMap<QString, QString>&, const QString&) override { }
    QSet<QString> userPlaced(const std::vector<FilingLedgerKey>&) const override { return {}; }
    void forgetDecisions(const QStringList& paths, const QString& modelKey) override
    {
        // Blocks the calling thread until the test fulfils the promise, and logs only afterwards,
        // so the entry's place in the list shows when the forgetting really finished.
        release.wait();
        log(u"forget "_qs + paths.join(u',') + u' ' + modelKey);
    }
    bool tryForgetDecisions(const QStringList& paths, const QString& modelKey) override
    {
        // Throwing takes precedence over being busy, and it happens before anything is logged. A
        // failed attempt therefore leaves no forget entry.
        if (m_throws)
            throw std::runtime_error("the index is damaged");
        if (m_busy)
            return false;
        log(u"forget "_qs + paths.join(u',') + u' ' + modelKey);
        return true;
    }
    // A test that lets forgetDecisions() run must assign this first, because waiting on a
    // default-constructed shared_future is undefined.
    std::shared_future<void> release;

private:
    void log(const QString& event)
    {
        const std::lock_guard guard(*m_lock);
        m_events->append(event);
    }
    std::shared_ptr<QStringList> m_events;
    std::shared_ptr<std::mutex> m_lock;
    bool m_busy;
    bool m_throws;
};

} // namespace

TEST(PlanReviewModel, DecideAgainForgetsDropsThenOrganises)
{
    struct Case { const char* name; bool throws; QStringList events; };
    const Case cases[] = {
        {"the ledger forgets at once", false,
            {u"forget Inbox/a.md,Inbox/b.md chat:llama"_qs, u"discard"_qs, u"organise"_qs}},
        {"a failed forget is ignored", true, {u"discard"_qs, u"organise"_qs}},
    };
    // The plan holds only a.md, but the organise result lists a.md and b.md, and both are
    // forgotten: the paths come from the result, not from the previews on show.
    for (const Case& c : cases) {
        RecordingReviewSession session;
        auto ledger = std::make_shared<BusyLedger>(session, false, c.throws);
        session.plan = {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs})};
        session.result = OrganiseResult{ledger, u"chat:llama"_qs, {u"Private"_qs}, {u"Inbox/a.md"_qs, u"Inbox/b.md"_qs}};
        PlanReviewModel model(session);
        EXPECT_TRUE(model.offersDecideAgain()) << c.name;
        QSignalSpy dismissed(&model, &PlanReviewModel::dismissRequested);
        model.decideAgain();
        // Compared right after the call, without running the event loop. With an idle ledger, or
        // one that throws, the whole sequence is finished when decideAgain() returns.
        EXPECT_EQ(session.recorded(), c.events) << c.name;
        EXPECT_EQ(dismissed.count(), 1) << c.name;
    }
}

TEST(PlanReviewModel, DecideAgainWithoutAnOrganiseResultOnlyCloses)
{
    RecordingReviewSession session;
    session.plan = {reviewPreview(0, VaultOperation::createNote(u"New.md"_qs, u"text"_qs))};
    PlanReviewModel model(session);
    // Without a result there is no ledger and no list of paths, so the choice is not offered.
    // Calling it anyway only closes the review and leaves the plan untouched.
    EXPECT_FALSE(model.offersDecideAgain());
    QSignalSpy dismissed(&model, &PlanReviewModel::dismissRequested);
    model.decideAgain();
    EXPECT_TRUE(session.recorded().isEmpty());
    EXPECT_EQ(dismissed.count(), 1);
}

// With the index busy, the forgetting waits off the main thread and the new pass starts only after it: a
// pass started at once would answer from the decisions the user asked to forget.
TEST(PlanReviewModel, DecideAgainWithABusyIndexOrganisesOnlyAfterForgetting)
{
    RecordingReviewSession session;
    auto ledger = std::make_shared<BusyLedger>(session, true, false);
    std::promise<void> release;
    // The ledger's wait depends on this promise, so forgetting cannot finish before the test
    // fulfils it below.
    ledger->release = release.get_future().share();
    session.plan = {filingPreview(0, u"Inbox/a.md"_qs, {u"Work"_qs})};
    session.result = OrganiseResult{ledger, u"chat:llama"_qs, {}, {u"Inbox/a.md"_qs}};
    PlanReviewModel model(session);
    QSignalSpy dismissed(&model, &PlanReviewModel::dismissRequested);

    model.decideAgain(); // returns while the ledger still waits: the main thread is not held
    EXPECT_EQ(dismissed.count(), 1);
    // The discard has already reset the session's organise result. The paths and the model key
    // must have been taken from it before that, as the forget entry expected below still names
    // them.
    EXPECT_EQ(session.recorded(), QStringList{u"discard"_qs});
    // Gives a queued organise call the chance to run. The unchanged list then shows that none was
    // posted early.
    QCoreApplication::processEvents();
    EXPECT_EQ(session.recorded(), QStringList{u"discard"_qs});

    release.set_value();
    // Runs the event loop while it polls, so work handed back to this thread can be delivered. It
    // returns as soon as three events are there, and the 30 seconds only bound a failing run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.recorded().size() == 3; }, 30000));
    EXPECT_EQ(session.recorded(),
        (QStringList{u"discard"_qs, u"forget Inbox/a.md chat:llama"_qs, u"organise"_qs}));
}
