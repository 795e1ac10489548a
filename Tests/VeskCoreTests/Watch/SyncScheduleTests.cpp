/*
 * Checks the rules that decide when a sync pass runs and how much it does. A request carries a
 * trigger, and SyncSchedule::decide() weighs it against the current state to run, wait, skip or
 * coalesce. AskPlan then gives the folders to ask and the time limits, listingChanges() compares
 * two vault listings while leaving out the program's own writes, and SyncPlan::refresh() turns the
 * result into four yes-or-no steps. Moments are passed in as arguments, so the tables can probe
 * limits exactly without waiting.
 */
#include "Watch/SyncSchedule.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace vesk;
using Decision = SyncSchedule::Decision;
using State = SyncSchedule::State;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());

QDateTime at(double seconds) { return t0.addMSecs(qint64(seconds * 1000)); }

// The last arrival defaults to at(0), the same moment the decision table uses as now, so a push
// made with the default has just come in.
SyncRequest request(SyncTrigger trigger, double lastArrival = 0, bool touchesOpenNote = false)
{
    return {trigger, touchesOpenNote, {}, at(lastArrival)};
}

// The plain starting state: in front, no pass running, no earlier pass known and no ask made yet.
// Tests copy it and change what they need.
State inFront() { return State{true, false, std::nullopt, std::nullopt, std::nullopt, false}; }

} // namespace

TEST(SyncTriggerTable, DerivedProperties)
{
    using C = AskCancellation::TriggerClass;
    struct Row { SyncTrigger trigger; const char* raw; int strength; bool push; bool outOfFront; C cls; DownloadAsk notes; DownloadAsk docs; };
    // The order matters, since the loop compares each row with the entry at the same place in
    // allSyncTriggers(). Presenter and metadata share strength 2, which makes the tie in the merge
    // test possible.
    const Row rows[] = {
        {SyncTrigger::foreground, "foreground", 4, false, false, C::automatic, DownloadAsk::everythingOwed, DownloadAsk::staleOnly},
        {SyncTrigger::adopt, "adopt", 3, false, true, C::automatic, DownloadAsk::everythingOwed, DownloadAsk::staleOnly},
        {SyncTrigger::pull, "pull", 5, false, true, C::user, DownloadAsk::everythingOwed, DownloadAsk::everythingOwed},
        {SyncTrigger::poll, "poll", 1, false, false, C::automatic, DownloadAsk::staleOnly, DownloadAsk::staleOnly},
        {SyncTrigger::presenter, "presenter", 2, true, false, C::automatic, DownloadAsk::staleOnly, DownloadAsk::staleOnly},
        {SyncTrigger::metadata, "metadata", 2, true, false, C::automatic, DownloadAsk::staleOnly, DownloadAsk::staleOnly},
    };
    // Must stop the test on a mismatch, because the loop indexes allSyncTriggers() by the number
    // of rows.
    ASSERT_EQ(allSyncTriggers().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(allSyncTriggers()[i], r.trigger);
        EXPECT_EQ(rawValue(r.trigger), QString::fromUtf8(r.raw));
        EXPECT_EQ(syncTriggerFromRawValue(QString::fromUtf8(r.raw)), r.trigger);
        EXPECT_EQ(SyncTriggers::strength(r.trigger), r.strength) << r.raw;
        EXPECT_EQ(SyncTriggers::isPush(r.trigger), r.push) << r.raw;
        EXPECT_EQ(SyncTriggers::runsOutOfFront(r.trigger), r.outOfFront) << r.raw;
        EXPECT_EQ(SyncTriggers::askClass(r.trigger), r.cls) << r.raw;
        EXPECT_EQ(SyncTriggers::downloads(r.trigger), r.notes) << r.raw;
        EXPECT_EQ(SyncTriggers::documentDownloads(r.trigger), r.docs) << r.raw;
    }
    // Raw names are matched with their case, and an unknown one gives no trigger instead of a
    // default.
    EXPECT_EQ(syncTriggerFromRawValue(u"Poll"), std::nullopt);
}

TEST(SyncRequestMerge, StrongerTriggerWinsAndEverythingElseJoins)
{
    const SyncRequest presenter{SyncTrigger::presenter, false, {"a.md"}, at(1)};
    const SyncRequest poll{SyncTrigger::poll, true, {"b.md"}, at(5)};
    const SyncRequest merged = presenter.merged(poll);
    // Presenter (strength 2) beats poll (1). The rest is joined whichever side wins: the open-note
    // flag is set if either has it, the paths are united, and the later arrival, 5, is kept.
    EXPECT_EQ(merged, (SyncRequest{SyncTrigger::presenter, true, {"a.md", "b.md"}, at(5)}));
    // The later arrival survives when the other request comes second too, so merging cannot move
    // the debounce back to an older moment.
    EXPECT_EQ(poll.merged(presenter).lastArrival, at(5));
    EXPECT_EQ(poll.merged(request(SyncTrigger::pull)).trigger, SyncTrigger::pull);
    // On equal strength the request that merged() is called on keeps its trigger, as this line and
    // the next show from both sides.
    EXPECT_EQ(request(SyncTrigger::metadata).merged(request(SyncTrigger::presenter)).trigger, SyncTrigger::metadata);
    EXPECT_EQ(request(SyncTrigger::presenter).merged(request(SyncTrigger::metadata)).trigger, SyncTrigger::presenter);
}

TEST(SyncScheduleDecide, Table)
{
    State running = inFront();
    running.passRunning = true;
    State behind = inFront();
    behind.inFront = false;
    // The last foreground pass is an hour old, well past the 30 s limit, so the flag alone must be
    // what prevents a new ask.
    State asked = inFront();
    asked.askedThisForeground = true;
    asked.lastForegroundPass = at(-3600);
    State recentForeground = inFront();
    recentForeground.lastForegroundPass = at(-29.9);
    State oldForeground = inFront();
    oldForeground.lastForegroundPass = at(-30);
    // With a floor of 10 s between push passes, 7 s are still to go.
    State pushPass3sAgo = inFront();
    pushPass3sAgo.lastPushPass = at(-3);
    State pushPassLongAgo = inFront();
    pushPassLongAgo.lastPushPass = at(-60);
    // These two stand on either side of the 5 s a poll must leave after the end of a pass.
    State passEnded4_9 = inFront();
    passEnded4_9.lastPassEnded = at(-4.9);
    State passEnded5 = inFront();
    passEnded5.lastPassEnded = at(-5);

    struct Case { const char* name; SyncRequest request; State state; Decision expected; };
    // A running pass is looked at first, then being in front. Behind, pull and adopt run and the
    // others are skipped. A push waits for the later of two moments, 2 s after its last arrival
    // and 10 s after the last push pass: an arrival 0.5 s ago leaves 1.5 s, but a push pass 3 s
    // ago leaves 7 s, and that wins. A push that touches the open note skips both waits. The
    // limits of 2, 5 and 30 s count as reached when exactly met.
    const Case cases[] = {
        {"running pass coalesces pull", request(SyncTrigger::pull), running, Decision::coalesce()},
        {"running pass coalesces when behind too", request(SyncTrigger::poll), [&] { State s = running; s.inFront = false; return s; }(), Decision::coalesce()},
        {"behind: pull runs", request(SyncTrigger::pull), behind, Decision::run(true)},
        {"behind: adopt runs", request(SyncTrigger::adopt), behind, Decision::run(true)},
        {"behind: foreground skipped", request(SyncTrigger::foreground), behind, Decision::skip()},
        {"behind: poll skipped", request(SyncTrigger::poll), behind, Decision::skip()},
        {"behind: presenter skipped", request(SyncTrigger::presenter, 0, true), behind, Decision::skip()},
        {"behind: metadata skipped", request(SyncTrigger::metadata), behind, Decision::skip()},
        {"first foreground asks", request(SyncTrigger::foreground), inFront(), Decision::run(true)},
        {"foreground already asked", request(SyncTrigger::foreground), asked, Decision::run(false)},
        {"foreground 29.9 s after the last", request(SyncTrigger::foreground), recentForeground, Decision::run(false)},
        {"foreground 30 s after the last", request(SyncTrigger::foreground), oldForeground, Decision::run(true)},
        {"push debounce", request(SyncTrigger::presenter, -0.5), inFront(), Decision::wait(1.5)},
        {"push floor", request(SyncTrigger::metadata, -0.5), pushPass3sAgo, Decision::wait(7.0)},
        {"push after both", request(SyncTrigger::presenter, -2), pushPassLongAgo, Decision::run(true)},
        {"push exactly at the debounce", request(SyncTrigger::presenter, -2), inFront(), Decision::run(true)},
        {"push touching the open note", request(SyncTrigger::presenter, 0, true), pushPass3sAgo, Decision::run(true)},
        {"poll 4.9 s after a pass", request(SyncTrigger::poll), passEnded4_9, Decision::skip()},
        {"poll 5 s after a pass", request(SyncTrigger::poll), passEnded5, Decision::run(true)},
        {"first poll", request(SyncTrigger::poll), inFront(), Decision::run(true)},
    };
    for (const Case& c : cases) {
        const Decision d = SyncSchedule::decide(c.request, c.state, at(0));
        EXPECT_EQ(d.kind, c.expected.kind) << c.name;
        EXPECT_EQ(d.asks, c.expected.asks) << c.name;
        // The wait is a floating-point number of seconds, so it is compared with a small
        // tolerance.
        EXPECT_NEAR(d.seconds, c.expected.seconds, 1e-9) << c.name;
    }
}

TEST(SyncScheduleDecide, LeavingTheFront)
{
    using C = AskCancellation::TriggerClass;
    // Automatic asks are cancelled on leaving whatever the second argument says. For asks the user
    // started, it decides.
    EXPECT_TRUE(SyncSchedule::leavingCancels(C::automatic, false));
    EXPECT_TRUE(SyncSchedule::leavingCancels(C::automatic, true));
    EXPECT_FALSE(SyncSchedule::leavingCancels(C::user, false));
    EXPECT_TRUE(SyncSchedule::leavingCancels(C::user, true));
}

TEST(AskPlanForTrigger, ScopesAndBudgets)
{
    const QSet<QString> notes{"a/x.md"};
    // The third argument passes through to AskScope::all(). The last number of the plan depends on
    // the trigger: 15 for pull, 8 for foreground and adopt, 6 for pushes and polls. The middle one
    // stays at 4.
    EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::foreground, 0, 7, notes), (AskPlan{AskScope::all(7), 4.0, 8.0}));
    EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::adopt, 0, 7, notes), (AskPlan{AskScope::all(7), 4.0, 8.0}));
    // Tick 3 would limit a poll to the root, but it has no such effect on a pull.
    EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::pull, 3, 2, notes), (AskPlan{AskScope::all(2), 4.0, 15.0}));
    // Push triggers ask about the folders of the reported notes, not the full set.
    EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::presenter, 0, 7, notes), (AskPlan{AskScope::containing(notes), 4.0, 6.0}));
    EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::metadata, 0, 7, notes), (AskPlan{AskScope::containing(notes), 4.0, 6.0}));
    // A poll gets the wide scope on tick 1 and on multiples of 4, with 0 among them. The ticks
    // between, in the next loop, ask for the root alone.
    for (qint64 tick : {0, 1, 4, 8})
        EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::poll, tick, 5, notes), (AskPlan{AskScope::all(5), 4.0, 6.0})) << tick;
    for (qint64 tick : {2, 3, 5, 6, 7})
        EXPECT_EQ(AskPlan::forTrigger(SyncTrigger::poll, tick, 5, notes), (AskPlan{AskScope::rootOnly(), 4.0, 6.0})) << tick;
}

namespace {

Vault::NoteStamp stamp(double modified, qint64 size, bool needsDownload = false)
{
    return {at(modified), size, needsDownload};
}

// Builds a listing from its parts. takenAt matters because own writes are judged by whether they
// came before that moment or not.
VaultListing listing(QHash<QString, Vault::NoteStamp> stamps, QStringList folders = {},
                     QHash<QString, Vault::NoteStamp> documents = {}, double takenAt = 0)
{
    VaultListing result;
    result.stamps = std::move(stamps);
    result.folders = std::move(folders);
    result.documentStamps = std::move(documents);
    result.takenAt = at(takenAt);
    return result;
}

} // namespace

TEST(ListingChanges, OwnWritesAreLeftOut)
{
    const VaultListing old = listing({{"a.md", stamp(0, 1)}, {"b.md", stamp(0, 2)}, {"c.md", stamp(0, 3)},
                                      {"gone.md", stamp(0, 4)}},
                                     {"x", "y"}, {{"p.html", stamp(0, 9)}});
    // The new listing, taken at 100: a changed by someone else; b by our write at the listing's time; c by
    // our write before the listing (recorded stamp matches); gone removed by our write after the listing;
    // d new, by our write before the listing whose recorded stamp does not match.
    const VaultListing current = listing({{"a.md", stamp(50, 10)}, {"b.md", stamp(101, 20)}, {"c.md", stamp(90, 30)},
                                          {"d.md", stamp(95, 40)}},
                                         {"y", "x", "x"}, {{"p.html", stamp(0, 9)}, {"q.css", stamp(1, 1)}}, 100);
    const QHash<QString, OwnWrite> ownWrites{
        {"b.md", {stamp(0, 2), at(100)}},   // at the listing's time: the old stamp goes back in, no change
        {"c.md", {stamp(90, 30), at(80)}},  // before: only hides the change because the stamp matches
        {"d.md", {stamp(95, 41), at(80)}},  // before, stamp differs: still a change
        {"gone.md", {std::nullopt, at(120)}},
        {"other.md", {std::nullopt, at(120)}},
    };
    const auto changes = listingChanges(old, current, ownWrites);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->notes, (QSet<QString>{"a.md", "d.md"}))
        << "b, c and gone are our own writes; d's recorded stamp differs from the listing";
    EXPECT_EQ(changes->documents, QSet<QString>{"q.css"});
    EXPECT_FALSE(changes->foldersChanged) << "order and duplicates of folders do not count";

    // Without an old listing the answer is "unknown", not "no changes". SyncPlan::refresh() treats
    // the two differently.
    EXPECT_EQ(listingChanges(std::nullopt, current, ownWrites), std::nullopt);
    EXPECT_TRUE(listingChanges(current, current, {})->isEmpty());
    // Folder y is missing from the second listing, and that is enough even though the stamps are
    // equal.
    EXPECT_TRUE(listingChanges(old, listing(old.stamps, {"x"}, old.documentStamps), {})->foldersChanged);
}

TEST(ListingChanges, PuttingBackTouchesOnlyStampsOfLaterWrites)
{
    VaultListing base = listing({{"a.md", stamp(0, 1)}, {"b.md", stamp(0, 2)}}, {"f"}, {}, 10);
    // Set so that the comparison below also shows that fields other than the stamps come through
    // untouched.
    base.stubCount = 3;
    // The listing was taken at 10. The write to a.md at exactly 10 counts as later, so its
    // recorded stamp goes in. b.md has no recorded stamp, so its entry is removed. The write to
    // c.md at 9.999 came before the listing, so it is not added.
    const VaultListing back = puttingBack(base, {{"a.md", {stamp(5, 5), at(10)}},
                                                 {"b.md", {std::nullopt, at(11)}},
                                                 {"c.md", {stamp(7, 7), at(9.999)}}});
    VaultListing expected = base;
    expected.stamps = {{"a.md", stamp(5, 5)}};
    EXPECT_EQ(back, expected);
}

TEST(SyncPlanRefresh, Table)
{
    // Known to be unchanged, as opposed to std::nullopt in the table, which means there was no old
    // listing to compare with.
    const ListingChanges none{};
    const ListingChanges openChanged{{"open.md"}, {}, false};
    const ListingChanges otherChanged{{"other.md"}, {}, false};
    const ListingChanges documentChanged{{}, {"p.html"}, false};
    const ListingChanges foldersOnly{{}, {}, true};
    const std::optional<QString> open = QStringLiteral("open.md");
    using P = SyncPlan;
    struct Case { const char* name; SyncTrigger trigger; std::optional<ListingChanges> changes; std::optional<QString> open; qint64 tick; qint64 pending; P expected; };
    // The first flag is off for a quiet foreground pass and for a quiet poll between the fourth
    // ones. The second is set by changed notes or documents, pending downloads, a missing old
    // listing, or a foreground, adopt or pull trigger; changed folders alone do not set it. The
    // third follows known changes, a pull or a fourth poll. The fourth needs an open note,
    // together with a change to that note, a pull or a missing old listing. Unlike in AskPlan,
    // tick 0 does not count as a fourth poll.
    const Case cases[] = {
        {"quiet poll", SyncTrigger::poll, none, open, 3, 0, P{false, false, false, false}},
        {"quiet poll, pending downloads", SyncTrigger::poll, none, open, 3, 2, P{false, true, false, false}},
        {"fourth poll", SyncTrigger::poll, none, open, 4, 0, P{true, false, true, false}},
        {"eighth poll", SyncTrigger::poll, none, open, 8, 0, P{true, false, true, false}},
        {"tick 0 is no fourth poll", SyncTrigger::poll, none, open, 0, 0, P{false, false, false, false}},
        {"no old listing, poll", SyncTrigger::poll, std::nullopt, open, 3, 0, P{true, true, false, true}},
        {"no old listing, fourth poll", SyncTrigger::poll, std::nullopt, open, 4, 0, P{true, true, true, true}},
        {"no old listing, pull", SyncTrigger::pull, std::nullopt, open, 0, 0, P{true, true, true, true}},
        {"no old listing, presenter", SyncTrigger::presenter, std::nullopt, std::nullopt, 0, 0, P{true, true, false, false}},
        {"open note changed", SyncTrigger::presenter, openChanged, open, 0, 0, P{true, true, true, true}},
        {"other note changed", SyncTrigger::metadata, otherChanged, open, 0, 0, P{true, true, true, false}},
        {"document changed", SyncTrigger::poll, documentChanged, open, 3, 0, P{true, true, true, false}},
        {"folders changed", SyncTrigger::poll, foldersOnly, open, 3, 0, P{true, false, true, false}},
        {"quiet foreground", SyncTrigger::foreground, none, open, 0, 0, P{false, true, false, false}},
        {"quiet adopt", SyncTrigger::adopt, none, open, 0, 0, P{true, true, false, false}},
        {"quiet pull", SyncTrigger::pull, none, open, 0, 0, P{true, true, true, true}},
        {"quiet pull, no open note", SyncTrigger::pull, none, std::nullopt, 0, 0, P{true, true, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncPlan::refresh(c.trigger, c.changes, c.open, c.tick, c.pending), c.expected) << c.name;
}
