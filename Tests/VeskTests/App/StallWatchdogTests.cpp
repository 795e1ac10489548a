#include "App/StallWatchdog.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace vesk;

namespace {

// The GUI thread blocks until the watchdog has reported it stalled (never on a clock: the wait ends on the
// report), then turns again until the end of the stall is reported.
TEST(StallWatchdog, AStallOfTheGuiThreadIsReportedWithTheGuiThreadsStackThenItsEnd)
{
    std::mutex lock;
    std::condition_variable reported;
    std::vector<StallWatchdog::Report> reports;
    const auto stalls = [&] {
        return std::count_if(reports.begin(), reports.end(), [](const auto& r) { return !r.ended; });
    };
    const auto ends = [&] {
        return std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.ended; });
    };
    StallWatchdog watchdog(20, [&](const StallWatchdog::Report& report) {
        {
            std::lock_guard guard(lock);
            reports.push_back(report);
        }
        reported.notify_all();
    });

    {
        std::unique_lock guard(lock);
        // The bound only keeps a broken watchdog from hanging the run.
        ASSERT_TRUE(reported.wait_for(guard, std::chrono::seconds(60), [&] { return stalls() > 0; }));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard guard(lock);
            return ends() > 0;
        },
        60000));

    std::lock_guard guard(lock);
    const StallWatchdog::Report& stall = reports.front();
    ASSERT_FALSE(stall.ended);
    EXPECT_GE(stall.stalledMilliseconds, 20);
    // The stack was taken from the stalled thread.
    ASSERT_FALSE(stall.frames.isEmpty());
    EXPECT_FALSE(stall.frames.front().contains(QStringLiteral("could not be taken")));
    const auto ended = std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r.ended; });
    EXPECT_GE(ended->stalledMilliseconds, stall.stalledMilliseconds);
}

} // namespace
