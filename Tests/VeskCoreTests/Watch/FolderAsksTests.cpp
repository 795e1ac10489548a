/*
 * Checks how folders are chosen for an ask, how a pass over them behaves, and the two queues
 * beneath it. A pass runs askProvider on a real serial queue, while FakeCoordination decides what
 * each read does and FakeTimers holds the time limits until they are fired. The scripted steps run
 * on the ask queue in the middle of a read: there they add files, move the fake clock, fire the
 * timers or cancel the token. The pass helper waits for the whole result, so the tests can look at
 * the recorded reads and delays afterwards.
 */
#include "FakeCoordination.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Watch/DelayedWork.h"
#include "Watch/ProviderAsks.h"
#include "Watch/SerialQueue.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <chrono>
#include <future>

using namespace vesk;
using fakes::FakeCoordination;
using fakes::FakeTimers;
using testsupport::touch;

namespace {


QStringList strings(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

} // namespace

TEST(FolderAskSelection, ScopesChooseFoldersRootFirst)
{
    // Out of order and with a repeated, so the expected lists also show sorting and the removal of
    // duplicates.
    const QStringList abcd = strings({"b", "a", "d", "c", "a"});
    struct Case {
        const char* name;
        QStringList folders;
        AskScope scope;
        int cap;
        QStringList expected;
    };
    // The root comes first and takes one place of the cap, even when the cap is 0. With cap 3, two
    // places are left for the sorted a, b, c, d, and the rotation picks the starting index: 3
    // gives d, a; -1 wraps to 3 and gives the same; 9 leaves 1 after division by 4 and gives b, c.
    // When everything fits, the rotation changes nothing. Only the top-level Attachments folder is
    // skipped: Projects/Attachments stays.
    const Case cases[] = {
        {"root only ignores folders and cap", abcd, AskScope::rootOnly(), 64, strings({""})},
        {"all fits", abcd, AskScope::all(7), 5, strings({"", "a", "b", "c", "d"})},
        {"all fits exactly", abcd, AskScope::all(1), 5, strings({"", "a", "b", "c", "d"})},
        {"rotation wraps", abcd, AskScope::all(3), 3, strings({"", "d", "a"})},
        {"negative rotation", abcd, AskScope::all(-1), 3, strings({"", "d", "a"})},
        {"rotation past the end", abcd, AskScope::all(9), 3, strings({"", "b", "c"})},
        {"cap of one", abcd, AskScope::all(2), 1, strings({""})},
        {"containing", {}, AskScope::containing({"a/x.md", "a/y.md", "z.md"}), 64, strings({"", "a"})},
        {"containing skips the attachment, hidden and ignored folders", {},
         AskScope::containing({"Attachments/p.md", "Attachments/Sub/q.md", ".hidden/r.md", "a/.git/s.md",
                               "node_modules/t.md", "Projects/Attachments/u.md"}),
         64, strings({"", "Projects/Attachments"})},
        {"containing within the cap", {}, AskScope::containing({"c/1.md", "a/2.md", "b/3.md"}), 3,
         strings({"", "a", "b"})},
        {"containing with cap zero", {}, AskScope::containing({"a/1.md"}), 0, strings({""})},
        {"eligibility", strings({"Attachments", "Attachments/Deep", "Projects/Attachments", "x/.cache", ".obsidian",
                                 "a/__pycache__", "ok", "ok/deeper", "/"}),
         AskScope::all(0), 64, strings({"", "Projects/Attachments", "ok", "ok/deeper"})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderAsks::foldersToAsk(c.folders, c.scope, c.cap), c.expected) << c.name;
}

TEST(FolderAskSelection, ModesHaveRawValues)
{
    // Goes through all modes, so one that can't be turned into text and back fails here.
    for (FolderAskMode mode : allFolderAskModes())
        EXPECT_EQ(folderAskModeFromRawValue(rawValue(mode)), mode);
    // Pins the exact text, which a round trip alone would not notice changing.
    EXPECT_EQ(rawValue(FolderAskMode::metadataOnly), QStringLiteral("metadataOnly"));
    // Letter case counts: an unknown spelling gives no mode instead of a default.
    EXPECT_EQ(folderAskModeFromRawValue(u"Full"), std::nullopt);
}

// A vault in iCloud Drive with folders a, b, c; asks run on a real ask queue with fake coordination,
// fake timers and a fake clock.
class ProviderAskPass : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        for (const char* folder : {"a", "b", "c", "d"})
            QDir().mkpath(path(QString::fromUtf8(folder)));
        vault = std::make_unique<Vault>(dir.path(), SyncProvider::iCloudDrive);
        // The clock reads the fixture's own time, so waits and budgets depend on the scripts and
        // not on the speed of the machine.
        asks = std::make_unique<ProviderAsks>(*vault, coordination, queue, timers, [this] { return now.load(); });
    }

    // Runs the pass on the ask queue, where askProvider has to be called, and blocks until it is
    // over. A scripted read that nobody cancels would therefore hang the test.
    std::vector<FolderAsk> pass(const QStringList& folders, FolderAskMode mode, double perFolder, double budget,
                                AskCancellation& token, FilePresenter* presenter = nullptr)
    {
        return asks->onAskQueue([&] { return asks->askProvider(folders, mode, presenter, perFolder, budget, token); })
            .get();
    }

    FakeCoordination coordination;
    FakeTimers timers;
    SerialQueue queue{QStringLiteral("vesk.sync.ask")};
    // In seconds, and only differences matter. Atomic, because scripted steps change it on the ask
    // queue.
    std::atomic<double> now{100.0};
    std::unique_ptr<Vault> vault;
    // Declared last, so it is destroyed before the vault, queue, timers and coordination it was
    // built with.
    std::unique_ptr<ProviderAsks> asks;
    // Shared by all passes of a test; once cancelled it stays so, and a later pass needs a token
    // of its own.
    AskCancellation token{AskCancellation::TriggerClass::automatic};
};

TEST_F(ProviderAskPass, RevealsNoteFilesAndPlaceholdersThatAppearDuringTheRead)
{
    touch(path(QStringLiteral("a/Old.md")));
    touch(path(QStringLiteral("a/.Old.md.icloud")));
    // The step runs after the read was requested and before it is granted, so these files fall
    // between the listing made beforehand and the one made inside the read.
    coordination.scripts.insert(path(QStringLiteral("a")), {FakeCoordination::Read::grant, {}, [this](const QString&) {
        for (const char* name : {"New.md", ".Idea.md.icloud", ".x.icloud", "..md.icloud", ".md.icloud", "image.png",
                                 "Notes.MD", "Plain.txt", "noext", ".hidden.md"})
            touch(path(QStringLiteral("a/") + QString::fromUtf8(name)));
        now = now + 0.5;
    }});
    const auto results = pass(strings({"", "a"}), FolderAskMode::metadataOnly, 4, 8, token);
    ASSERT_EQ(results.size(), 2u);
    // The root shows nothing new, as the files appear one level down, and the clock has not moved
    // yet.
    EXPECT_EQ(results[0], (FolderAsk{QString(), {}, 0, FolderAsk::Outcome::done()}));
    EXPECT_EQ(results[1].folder, QStringLiteral("a"));
    // A placeholder is a dot, the file's name and .icloud, so .Idea.md.icloud stands for Idea.md
    // and counts, while .x.icloud stands for x, which is no note. The placeholders left with .md
    // and md have no name before an ending and are dropped too. Old.md and its placeholder were
    // there before, so they are not new. The result is sorted.
    EXPECT_EQ(results[1].revealed, strings({".Idea.md.icloud", "New.md", "Notes.MD", "Plain.txt"}));
    EXPECT_DOUBLE_EQ(results[1].waited, 0.5);
    EXPECT_EQ(results[1].outcome, FolderAsk::Outcome::done());

    const auto reads = coordination.reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].path, dir.path());
    EXPECT_EQ(reads[1].path, path(QStringLiteral("a")));
    EXPECT_EQ(reads[1].options, FileCoordinator::readingImmediatelyAvailableMetadataOnly);
    EXPECT_EQ(timers.pending(), 0u) << "every per-folder timer is cancelled after its read";
}

TEST_F(ProviderAskPass, FullModeReadsPlainlyAndHandsThePresenterToEveryCoordinator)
{
    // Only its address matters here: it is compared with the presenter recorded for each read.
    struct NoPresenter final : FilePresenter {
        QString presentedItemPath() const override { return {}; }
        SerialQueue& presentedItemOperationQueue() override { return queue; }
        SerialQueue queue{QStringLiteral("test")};
    } presenter;
    pass(strings({"", "a"}), FolderAskMode::full, 4, 8, token, &presenter);
    for (const auto& read : coordination.reads()) {
        EXPECT_EQ(read.options, FileCoordinator::readingPlain);
        EXPECT_EQ(read.presenter, &presenter);
    }
}

TEST_F(ProviderAskPass, AsksNothingOutsideICloudDriveOrWhenOff)
{
    const Vault dropbox(dir.path(), SyncProvider::dropbox);
    const ProviderAsks elsewhere(dropbox, coordination, queue, timers);
    // Neither needs the ask queue: both return before the check.
    EXPECT_TRUE(elsewhere.askProvider(strings({"", "a"}), FolderAskMode::full, nullptr, 4, 8, token).empty());
    EXPECT_TRUE(asks->askProvider(strings({"", "a"}), FolderAskMode::off, nullptr, 4, 8, token).empty());
    EXPECT_TRUE(coordination.reads().empty());
}

TEST_F(ProviderAskPass, BudgetLimitsEachAskAndStopsThePass)
{
    // Makes every read cost 3 seconds of the budget.
    coordination.defaultScript.before = [this](const QString&) { now = now + 3.0; };
    const auto results = pass(strings({"", "a", "b", "c"}), FolderAskMode::full, 4, 8, token);
    // Remaining budget before each ask: 8, 5, 2, then -1 (stop).
    EXPECT_EQ(results.size(), 3u);
    // Each timer gets the smaller of the 4 seconds per folder and what is left of the budget: 8
    // gives 4, 5 gives 4, 2 gives 2.
    EXPECT_EQ(timers.delays(), (std::vector<double>{4, 4, 2}));

    // With 0.05 seconds or less left, a folder is no longer asked; 0.06 is enough. Each pass
    // counts its budget from its own start, although the clock has moved on since the first.
    for (const double budget : {0.05, 0.0, -1.0})
        EXPECT_TRUE(pass(strings({""}), FolderAskMode::full, 4, budget, token).empty()) << budget;
    EXPECT_EQ(pass(strings({""}), FolderAskMode::full, 4, 0.06, token).size(), 1u);
}

TEST_F(ProviderAskPass, TimerCancelsTheReadAsTimedOut)
{
    coordination.scripts.insert(path(QStringLiteral("a")), {FakeCoordination::Read::blockUntilCancelled, {},
                                                           [this](const QString&) {
                                                               now = now + 4.0;
                                                               // Fired from inside the read, so the coordinator is
                                                               // already cancelled when the fake looks, and it
                                                               // returns without blocking. This needs the timer to
                                                               // be scheduled before the read starts.
                                                               timers.fireAll();
                                                           }});
    const auto results = pass(strings({"a", "b"}), FolderAskMode::full, 4, 15, token);
    ASSERT_EQ(results.size(), 2u);
    // The read ends with the same error as a cancelled token would give; the fired timer is what
    // makes it a timeout.
    EXPECT_EQ(results[0].outcome, FolderAsk::Outcome::timedOut());
    EXPECT_DOUBLE_EQ(results[0].waited, 4.0);
    EXPECT_TRUE(results[0].revealed.isEmpty());
    EXPECT_EQ(results[1].outcome, FolderAsk::Outcome::done()) << "a timed-out folder does not stop the pass";
}

TEST_F(ProviderAskPass, CancellationStopsThePass)
{
    // Cancelled during the first folder's read: that folder ends cancelled and no other is asked.
    coordination.scripts.insert(path(QStringLiteral("a")), {FakeCoordination::Read::blockUntilCancelled, {},
                                                           [this](const QString&) { token.cancel(); }});
    auto results = pass(strings({"a", "b", "c"}), FolderAskMode::full, 4, 15, token);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, FolderAsk::Outcome::cancelled());
    EXPECT_EQ(coordination.reads().size(), 1u);

    // A token cancelled before the pass: nothing is asked.
    EXPECT_TRUE(pass(strings({"b"}), FolderAskMode::full, 4, 15, token).empty());
    EXPECT_EQ(coordination.reads().size(), 1u);

    // Cancellation from another thread interrupts a read that would block.
    AskCancellation other(AskCancellation::TriggerClass::user);
    std::promise<void> reading;
    coordination.scripts.insert(path(QStringLiteral("b")), {FakeCoordination::Read::blockUntilCancelled, {},
                                                           [&](const QString&) { reading.set_value(); }});
    auto future = asks->onAskQueue(
        [&] { return asks->askProvider(strings({"b", "c"}), FolderAskMode::full, nullptr, 4, 15, other); });
    // Waits until the read has begun. Cancelling sooner could stop the pass before any folder was
    // asked, and the result would be empty. Whether the cancel lands before or during the fake's
    // wait makes no difference, as the flag is checked under its lock.
    reading.get_future().wait();
    other.cancel();
    results = future.get();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, FolderAsk::Outcome::cancelled());
}

TEST_F(ProviderAskPass, ReadFailuresEndOnlyTheirFolder)
{
    // The read returns no error and never runs its accessor, so the pass has to notice this itself
    // and give its own reason.
    coordination.scripts.insert(path(QStringLiteral("a")), {FakeCoordination::Read::returnWithoutAccessor, {}, {}});
    coordination.scripts.insert(path(QStringLiteral("b")),
                                {FakeCoordination::Read::fail,
                                 {QStringLiteral("NSPOSIXErrorDomain"), 5, QStringLiteral("Input/output error")},
                                 {}});
    // The user-cancelled error without a cancelled token or a fired timer still counts as cancelled.
    coordination.scripts.insert(path(QStringLiteral("c")),
                                {FakeCoordination::Read::fail, CoordinationError::userCancelled(), {}});
    const auto results = pass(strings({"a", "b", "c", "d"}), FolderAskMode::full, 4, 15, token);
    // Four results for four folders: even the one that ended as cancelled doesn't stop the pass,
    // because the token itself was not cancelled.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, FolderAsk::Outcome::failed(QStringLiteral("the read didn't run")));
    EXPECT_EQ(results[1].outcome, FolderAsk::Outcome::failed(QStringLiteral("Input/output error")));
    EXPECT_EQ(results[2].outcome, FolderAsk::Outcome::cancelled());
    EXPECT_EQ(results[3].outcome, FolderAsk::Outcome::done());
}

TEST_F(ProviderAskPass, UnlistableFoldersCountAsEmpty)
{
    // Missing before the read, created during it: everything that qualifies is new.
    coordination.scripts.insert(path(QStringLiteral("late")), {FakeCoordination::Read::grant, {}, [this](const QString&) {
        touch(path(QStringLiteral("late/Fresh.md")));
    }});
    const auto results = pass(strings({"late", "never"}), FolderAskMode::full, 4, 15, token);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].revealed, strings({"Fresh.md"}));
    EXPECT_EQ(results[1], (FolderAsk{QStringLiteral("never"), {}, 0, FolderAsk::Outcome::done()}))
        << "a listing that fails inside the read is an empty listing";
}

TEST_F(ProviderAskPass, LinuxCoordinationListsEveryFolderAtOnce)
{
    // The platform's own coordination and a real timer queue take the place of the fakes; the
    // waited time is therefore not compared.
    LinuxFileCoordination platform;
    TimerQueue realTimers(QStringLiteral("vesk.sync.ask-timers"));
    const ProviderAsks real(*vault, platform, queue, realTimers);
    // Present before the ask, so it must not be listed as revealed.
    touch(path(QStringLiteral("a/Here.md")));
    AskCancellation fresh(AskCancellation::TriggerClass::automatic);
    const auto results =
        real.onAskQueue([&] { return real.askProvider(strings({"", "a"}), FolderAskMode::metadataOnly, nullptr, 4, 8, fresh); })
            .get();
    ASSERT_EQ(results.size(), 2u);
    for (const FolderAsk& ask : results) {
        EXPECT_EQ(ask.outcome, FolderAsk::Outcome::done());
        EXPECT_TRUE(ask.revealed.isEmpty());
    }
}

TEST(SyncQueues, SerialQueueRunsInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("vesk.sync.ask"));
    std::vector<int> order;
    // The items append without a lock, which works because they run one after another on the
    // queue's single thread.
    for (int i = 0; i < 5; ++i)
        queue.post([&order, i] { order.push_back(i); });
    EXPECT_FALSE(queue.isCurrent());
    // Queued behind the five items, so once its future is ready they have all run and the order
    // can be read here.
    EXPECT_TRUE(queue.run([&queue] { return queue.isCurrent(); }).get());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // What the work throws is carried by the future and thrown again in the thread that asks for
    // the result.
    auto failing = queue.run([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(SyncQueues, TimerQueueRunsDueWorkAndSkipsCancelledWork)
{
    TimerQueue timers(QStringLiteral("vesk.sync.ask-timers"));
    std::atomic<bool> cancelledRan{false};
    std::promise<void> ran;
    // Due before the second item, so if the cancellation had no effect the flag would be set by
    // the time that one runs.
    const auto late = timers.schedule(0.02, [&] { cancelledRan = true; });
    timers.schedule(0.04, [&] { ran.set_value(); });
    timers.cancel(late);
    // The 5 seconds only bound the wait on a failure; normally the work comes after about 40 ms.
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(cancelledRan.load());
}
