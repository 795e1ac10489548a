// One suite for every filing ledger: the in-memory one and the index.

#include "Brain/Filing/InMemoryFilingLedger.h"
#include "Index/NoteIndex.h"

#include "TestSupport/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk {
namespace {

// Pairs a label with a factory so that one set of expectations can run against each ledger. The
// factory receives the running test's own folder, where a ledger that keeps a file can put it, and
// hands back the FilingLedger interface, so the shared tests cannot lean on anything particular to
// one implementation.
struct LedgerMaker {
    const char* name;
    std::function<std::shared_ptr<FilingLedger>(const QString& folder)> make;
};

const LedgerMaker ledgerMakers[] = {
    {"InMemory", [](const QString&) { return std::make_shared<InMemoryFilingLedger>(); }},
    {"Index", [](const QString& folder) { return std::make_shared<NoteIndex>(folder + QStringLiteral("/index.sqlite")); }},
};

// The defaults let a test change one part of the key and keep the rest equal. Mind the order: this
// function takes the model before the targets, while the key itself stores the targets before the
// model.
FilingLedgerKey ledgerKey(const QString& path, const QString& hash = "h1", const QString& model = "m1",
                          const QString& targets = "t1")
{
    return {path, hash, targets, model};
}

// The last argument is false for a decision as it is first made. Expected values that were read
// back from a ledger need true, because lookup marks what it returns as remembered.
FilingDecision filedTo(const QString& folder, FilingTier tier = FilingTier::confident, bool fromCache = false)
{
    return FilingDecision{FilingDecision::Filed{folder, tier}, fromCache, std::nullopt};
}

FilingDecision declinedFor(const QString& reason)
{
    return FilingDecision{FilingDecision::Declined{reason}, false, std::nullopt};
}

class FilingLedgerConformance : public ::testing::TestWithParam<LedgerMaker> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ledger = GetParam().make(dir.path());
    }
    // Declared before the ledger on purpose: members are destroyed in reverse order, so the
    // fixture lets go of its ledger before the folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<FilingLedger> ledger;
};

TEST_P(FilingLedgerConformance, EmptyLedger)
{
    EXPECT_TRUE(ledger->lookup({ledgerKey("a.md")}).isEmpty());
    EXPECT_TRUE(ledger->userPlaced({ledgerKey("a.md")}).isEmpty());
    EXPECT_TRUE(ledger->lookup({}).isEmpty());
}

TEST_P(FilingLedgerConformance, RecordAndLookupByAllFourParts)
{
    ledger->record({{ledgerKey("Inbox/a.md"), filedTo("Work", FilingTier::unsure, true)},
                    {ledgerKey("Inbox/b.md"), declinedFor("too long")}});
    // The last three keys each differ from the recorded a.md key in exactly one part (hash, model,
    // targets), so only the first two may be found.
    const auto found = ledger->lookup({ledgerKey("Inbox/a.md"), ledgerKey("Inbox/b.md"), ledgerKey("Inbox/a.md", "h2"),
                                       ledgerKey("Inbox/a.md", "h1", "m2"), ledgerKey("Inbox/a.md", "h1", "m1", "t2")});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.value(ledgerKey("Inbox/a.md")), filedTo("Work", FilingTier::unsure, true));
    FilingDecision declined = declinedFor("too long");
    // It was recorded with the flag false, so a true here shows that lookup sets it.
    declined.fromCache = true;
    EXPECT_EQ(found.value(ledgerKey("Inbox/b.md")), declined);

    // A second record under the same key replaces the first.
    ledger->record({{ledgerKey("Inbox/a.md"), filedTo("Home")}});
    EXPECT_EQ(ledger->lookup({ledgerKey("Inbox/a.md")}).value(ledgerKey("Inbox/a.md")),
              filedTo("Home", FilingTier::confident, true));
}

TEST_P(FilingLedgerConformance, AppliedMovesAreReKeyedAndUserPlaced)
{
    ledger->record({{ledgerKey("Inbox/a.md"), filedTo("Work", FilingTier::unsure)},
                    {ledgerKey("Inbox/b.md"), declinedFor("no fit")},
                    {ledgerKey("Inbox/c.md", "h1", "other"), filedTo("Work")}});
    // Each pair is the old path and the new one. Only decisions under m1 follow their note, so
    // c.md, recorded under another model, is the counterexample.
    ledger->markApplied({{"Inbox/a.md", "Work/a.md"}, {"Inbox/b.md", "b.md"}, {"Inbox/c.md", "Home/c.md"}}, "m1");

    const auto moved = ledger->lookup({ledgerKey("Work/a.md"), ledgerKey("Inbox/a.md"), ledgerKey("b.md")});
    ASSERT_EQ(moved.size(), 2);
    FilingDecision filed = filedTo("Work", FilingTier::unsure, true);
    filed.appliedTo = QStringLiteral("Work");
    EXPECT_EQ(moved.value(ledgerKey("Work/a.md")), filed);
    FilingDecision declined = declinedFor("no fit");
    declined.fromCache = true;
    // b.md went to the top of the vault, so its applied folder is present but empty. That differs
    // from nullopt, which stands for a decision not yet applied.
    declined.appliedTo = QString();
    EXPECT_EQ(moved.value(ledgerKey("b.md")), declined);

    // Another model key's decision stays where it was.
    EXPECT_EQ(ledger->lookup({ledgerKey("Inbox/c.md", "h1", "other")}).size(), 1);
    EXPECT_TRUE(ledger->lookup({ledgerKey("Home/c.md", "h1", "other")}).isEmpty());

    // Placed by the user: same path and content, whatever the targets and model.
    EXPECT_EQ(ledger->userPlaced({ledgerKey("Work/a.md", "h1", "any", "tx"), ledgerKey("Work/a.md", "h2"),
                                  ledgerKey("Inbox/c.md", "h1", "other")}),
              QSet<QString>{"Work/a.md"});
    // Editing the note changes its hash, and the placement no longer counts for the new content.
    EXPECT_TRUE(ledger->userPlaced({ledgerKey("Work/a.md", "edited")}).isEmpty());
}

TEST_P(FilingLedgerConformance, ForgetOnlyTheGivenModelKey)
{
    ledger->record({{ledgerKey("a.md", "h1", "m1"), filedTo("Work")},
                    {ledgerKey("a.md", "h1", "m2"), filedTo("Home")},
                    {ledgerKey("b.md", "h1", "m1"), filedTo("Work")}});
    // The path zzz.md was never recorded; forgetting it must do no harm to the rest of the call.
    ledger->forgetDecisions({"a.md", "zzz.md"}, "m1");
    EXPECT_TRUE(ledger->lookup({ledgerKey("a.md", "h1", "m1")}).isEmpty());
    EXPECT_EQ(ledger->lookup({ledgerKey("a.md", "h1", "m2"), ledgerKey("b.md", "h1", "m1")}).size(), 2);
    EXPECT_TRUE(ledger->tryForgetDecisions({"b.md"}, "m1"));
    EXPECT_TRUE(ledger->lookup({ledgerKey("b.md", "h1", "m1")}).isEmpty());
    EXPECT_TRUE(ledger->tryMarkApplied({{"a.md", "Work/a.md"}}, "m2"));
    // The move was applied under m2 while this key says m1: the model plays no part in whether a
    // note counts as placed.
    EXPECT_EQ(ledger->userPlaced({ledgerKey("Work/a.md")}), QSet<QString>{"Work/a.md"});
}

// The label becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Ledgers, FilingLedgerConformance, ::testing::ValuesIn(ledgerMakers),
                         [](const ::testing::TestParamInfo<LedgerMaker>& info) { return std::string(info.param.name); });

TEST(InMemoryFilingLedger, CountAndAppliedDateFromTheClock)
{
    const QDateTime when(QDate(2026, 5, 4), QTime(3, 2, 1), Qt::UTC);
    InMemoryFilingLedger ledger([&] { return when; });
    EXPECT_EQ(ledger.count(), 0);
    // The second entry already sits at the path the first one is about to move to, under a
    // different hash, so the two keys stay distinct after the move.
    ledger.record({{ledgerKey("a.md"), filedTo("Work")}, {ledgerKey("Work/a.md", "old"), filedTo("Home")}});
    EXPECT_EQ(ledger.count(), 2);
    ledger.markApplied({{"a.md", "Work/a.md"}}, "m1");
    EXPECT_EQ(ledger.appliedDate(ledgerKey("Work/a.md")), when);
    // Unlike the index, the in-memory ledger keeps an earlier decision stored at the destination.
    EXPECT_EQ(ledger.count(), 2);
    EXPECT_EQ(ledger.appliedDate(ledgerKey("Work/a.md", "old")), std::nullopt);
}

TEST(IndexFilingLedger, TryFormsGiveFalseWhileTheIndexIsBusy)
{
    QTemporaryDir dir;
    NoteIndex index(dir.path() + QStringLiteral("/index.sqlite"));
    FilingLedger& ledger = index;
    ledger.record({{ledgerKey("a.md"), filedTo("Work")}});
    // The other thread says when it holds the lock, and holds it until let go. (Waiting instead until a
    // try_lock of this thread fails would also end while the other thread only waits its turn, or while
    // anything else holds the lock for a moment: the try forms then race with it.)
    std::mutex gate;
    // Locked before the thread starts, so that the holder is sure to block on it.
    gate.lock();
    std::atomic<bool> held = false;
    std::thread holder([&] {
        std::lock_guard guard(index.lock());
        // Set only once the index lock is taken, so the end of the loop below proves that the
        // index is busy.
        held = true;
        gate.lock();
        gate.unlock();
    });
    while (!held)
        std::this_thread::yield();
    // These checks must not return early from the test: leaving while the thread is still joinable
    // would end the whole program.
    EXPECT_FALSE(ledger.tryMarkApplied({{"a.md", "Work/a.md"}}, "m1"));
    EXPECT_FALSE(ledger.tryForgetDecisions({"a.md"}, "m1"));
    // Has to come before the join, since the holder cannot finish until it gets the gate.
    gate.unlock();
    holder.join();
    // The refused calls left nothing behind: the decision is neither forgotten nor moved to the
    // new path.
    EXPECT_EQ(ledger.lookup({ledgerKey("a.md")}).size(), 1);
    EXPECT_TRUE(ledger.userPlaced({ledgerKey("Work/a.md")}).isEmpty());
}

} // namespace
} // namespace vesk
