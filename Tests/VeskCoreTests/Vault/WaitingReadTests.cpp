/*
 * Checks how a read of an iCloud note waits for its download: when it returns current text, when
 * it falls back on the local copy, and when it gives up. A table test covers the decision taken at
 * each step, and the fixture tests then run the whole polling loop on a real temporary file. The
 * item's state comes from a fake iCloud and the time from a fake clock that moves only when the
 * loop sleeps, so a wait of 15 seconds takes no real time. A hook after each sleep lets a test
 * change the state midway; the last test uses the default clock and sleep instead.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"
#include "Vault/VaultWriteError.h"
#include "Vault/WaitingRead.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace vesk;
using namespace vesk::AtomicWrite;
using vesk::fakes::FakeUbiquity;

namespace {

// A clock that only the sleep moves, with a hook run after each sleep so a test can change the
// item's state at a chosen time.
struct FakeTime {
    // Starting at 100 and not at 0 means the reader has to measure elapsed time as a difference
    // between two readings.
    double seconds = 100.0;
    int sleeps = 0;
    std::function<void(double elapsed)> afterSleep;
    std::stop_source* cancelAfterFirstSleep = nullptr;

    // The functions handed out refer to this object, so it must outlive any read that uses them.
    WaitOptions options(std::stop_token stop = {})
    {
        WaitOptions o;
        o.stop = stop;
        o.now = [this] { return seconds; };
        // Does not look at the stop token. Cancellation is therefore noticed by the waiting loop
        // itself, after the sleep returns.
        o.sleep = [this](std::chrono::milliseconds interval, std::stop_token) {
            seconds += double(interval.count()) / 1000.0;
            ++sleeps;
            if (cancelAfterFirstSleep)
                cancelAfterFirstSleep->request_stop();
            if (afterSleep)
                afterSleep(seconds - 100.0);
        };
        return o;
    }
};

class WaitingRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Plan.md"));
        // The mark at the start and the CRLF are there to be removed: the reads below expect
        // "local\ncopy".
        testsupport::writeFile(path, "\xEF\xBB\xBFlocal\r\ncopy");
    }

    QTemporaryDir dir;
    QString path;
    FakeUbiquity icloud;
    FakeTime time;
};

// False both when nothing is thrown and when the write error is of another kind. Exceptions of
// other types pass through and fail the test.
bool throwsNotMaterialised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const VaultWriteError& error) {
        return error.kind() == VaultWriteError::Kind::notMaterialised;
    }
    return false;
}

} // namespace

TEST(WaitStepTable, DecidesByStatusLocalCopyAndTime)
{
    using S = UbiquityStatus;
    // "sawLocal" tells whether a local copy was seen at some point in the wait. The calls below
    // use a limit of 15 seconds and a stale limit of 3.
    struct Case { const char* why; S status; bool sawLocal; double elapsed; WaitStep expected; };
    const Case cases[] = {
        {"current reads at once", S::materialised, false, 0, WaitStep::read},
        {"outside iCloud reads at once", S::notUbiquitous, true, 99, WaitStep::read},
        {"placeholder waits before the limit", S::placeholder, false, 14.9, WaitStep::wait},
        {"placeholder gives up at the limit", S::placeholder, false, 15, WaitStep::giveUp},
        {"download without local copy waits past the stale limit", S::downloading, false, 5, WaitStep::wait},
        {"stale waits before the stale limit", S::stale, false, 2.9, WaitStep::wait},
        {"stale reads the local copy at the stale limit", S::stale, false, 3, WaitStep::readLocalCopy},
        {"download with local copy waits before the stale limit", S::downloading, true, 2, WaitStep::wait},
        {"download with local copy reads it at the stale limit", S::downloading, true, 3, WaitStep::readLocalCopy},
        {"placeholder after a local copy gives up at the stale limit", S::placeholder, true, 3, WaitStep::giveUp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waitStep(c.status, c.sawLocal, c.elapsed, 15, 3), c.expected) << c.why;
    // A stale limit above the limit is cut to the limit.
    EXPECT_EQ(waitStep(S::stale, false, 4.9, 5, 30), WaitStep::wait);
    // The stale limit of 30 becomes 5, so the local copy is still offered at the moment the wait
    // would otherwise end with nothing.
    EXPECT_EQ(waitStep(S::stale, false, 5, 5, 30), WaitStep::readLocalCopy);
}

TEST_F(WaitingRead, NoteOutsideICloudReturnsAtOnceWithoutDownloadRequest)
{
    // The folder was never added to the fake iCloud, so there is nothing to wait for or to
    // request.
    const FreshRead read = readFresh(path, 15, 3, time.options());
    EXPECT_EQ(read, (FreshRead{QStringLiteral("local\ncopy"), false}));
    EXPECT_TRUE(icloud.downloadRequests.isEmpty());
    EXPECT_EQ(time.sleeps, 0);
}

TEST_F(WaitingRead, StaleNoteGivesLocalCopyAtTheStaleLimit)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::stale);
    const FreshRead read = readFresh(path, 15, 3, time.options());
    EXPECT_EQ(read, (FreshRead{QStringLiteral("local\ncopy"), true}));
    EXPECT_EQ(icloud.downloadRequests, QStringList{path});
    EXPECT_NEAR(time.seconds - 100.0, 3.0, 1e-9); // the first pass at least 3 seconds in
}

TEST_F(WaitingRead, StaleNoteThatArrivesIsReadCurrent)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::stale);
    // The state changes after the first sleep that reaches one second, well before the stale
    // limit, so the result is not marked as possibly stale.
    time.afterSleep = [&](double elapsed) {
        if (elapsed >= 1.0)
            icloud.setStatus(path, UbiquityStatus::materialised);
    };
    const FreshRead read = readFresh(path, 15, 3, time.options());
    EXPECT_FALSE(read.possiblyStale);
    EXPECT_EQ(read.text, QStringLiteral("local\ncopy"));
}

TEST_F(WaitingRead, PlaceholderThatNeverArrivesGivesUpAtTheLimit)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::placeholder);
    EXPECT_TRUE(throwsNotMaterialised([&] { readFresh(path, 15, 3, time.options()); }));
    EXPECT_NEAR(time.seconds - 100.0, 15.0, 1e-6);
    EXPECT_EQ(icloud.downloadRequests.size(), 1); // one request per call
}

TEST_F(WaitingRead, DownloadThatLosesItsLocalCopyStillGivesUp)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::downloading);
    time.afterSleep = [&](double elapsed) {
        if (elapsed >= 1.0)
            icloud.setStatus(path, UbiquityStatus::placeholder);
    };
    // The first pass saw a local copy, so the shorter limit of 3 seconds applies; by then only a
    // placeholder is left and there is nothing to read.
    EXPECT_TRUE(throwsNotMaterialised([&] { readFresh(path, 15, 3, time.options()); }));
    EXPECT_NEAR(time.seconds - 100.0, 3.0, 1e-6);
}

TEST_F(WaitingRead, CancellationEndsWithinOnePoll)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::placeholder);
    std::stop_source stop;
    time.cancelAfterFirstSleep = &stop;
    EXPECT_TRUE(throwsNotMaterialised([&] { readFresh(path, 15, 3, time.options(stop.get_token())); }));
    // The stop is requested during the first sleep, and the loop must end before a second one.
    EXPECT_EQ(time.sleeps, 1);
}

TEST_F(WaitingRead, ReadWaitingNeverAcceptsAStaleCopy)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::stale);
    // The same state gives readFresh a local copy after 3 seconds; here it is refused and the wait
    // runs to its full limit of 5.
    EXPECT_TRUE(throwsNotMaterialised([&] { readWaiting(path, 5, time.options()); }));
    EXPECT_NEAR(time.seconds - 100.0, 5.0, 1e-6);
    EXPECT_TRUE(throwsNotMaterialised([&] { currentText(FreshRead{QStringLiteral("x"), true}, path); }));
    EXPECT_EQ(currentText(FreshRead{QStringLiteral("x"), false}, path), QStringLiteral("x"));
}

TEST_F(WaitingRead, DefaultSleepIsInterruptedByCancellation)
{
    icloud.addUbiquitousFolder(dir.path());
    icloud.setStatus(path, UbiquityStatus::placeholder);
    std::stop_source stop;
    // Stopped before the call, with the real clock and sleep in use. A sleep that ignored the
    // token would hold the test up in real time.
    stop.request_stop();
    WaitOptions options;
    options.stop = stop.get_token();
    EXPECT_TRUE(throwsNotMaterialised([&] { readFresh(path, 15, 3, options); }));
}
