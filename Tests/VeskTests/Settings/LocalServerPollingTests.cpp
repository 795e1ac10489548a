// The schedule of the local-server search: a pass at once, pauses of 3 seconds for the first minute of
// pauses and 15 seconds after, anew on each start; passes that end after a stop are dropped. The passes
// and the pauses are the test's own, so nothing waits.

#include "Model/Settings/LocalServerPolling.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace vesk;
using namespace std::chrono_literals;
using LocalServerProbe::Kind;
using LocalServerProbe::Status;

namespace {

class ScriptedPolling {
public:
    ScriptedPolling()
        : polling(
              [this] {
                  passes.emplace_back();
                  passes.back().start();
                  return passes.back().future();
              },
              [this](std::chrono::milliseconds pause, QObject*, std::function<void()> then) {
                  pauses.push_back(pause);
                  wakeUps.push_back(std::move(then));
              })
    {
    }

    // Ends the oldest open pass with `statuses` and lets its result arrive.
    void finishPass(const QList<Status>& statuses)
    {
        ASSERT_FALSE(passes.empty());
        QPromise<QList<Status>>& pass = passes.front();
        pass.addResult(statuses);
        pass.finish();
        passes.pop_front();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Ends the latest pause.
    void wake()
    {
        ASSERT_FALSE(wakeUps.empty());
        auto then = std::move(wakeUps.back());
        wakeUps.clear();
        then();
    }

    std::deque<QPromise<QList<Status>>> passes;
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::function<void()>> wakeUps;
    LocalServerPolling polling;
};

const QList<Status> bothDown{{Kind::lmStudio, false, {}}, {Kind::ollama, false, {}}};
const QList<Status> ollamaUp{{Kind::lmStudio, false, {}}, {Kind::ollama, true, {"llama3.1"}}};

} // namespace

TEST(LocalServerPollingTests, PausesAreThreeSecondsForAMinuteThenFifteen)
{
    ScriptedPolling scripted;
    EXPECT_TRUE(scripted.polling.probing());
    scripted.polling.start();
    ASSERT_EQ(scripted.passes.size(), 1u); // the first pass starts at once
    for (int pass = 0; pass < 23; ++pass) {
        scripted.finishPass(pass == 5 ? ollamaUp : bothDown);
        scripted.wake();
    }
    std::vector<std::chrono::milliseconds> expected(20, 3s);
    expected.insert(expected.end(), 3, 15s);
    EXPECT_EQ(scripted.pauses, expected);
    EXPECT_FALSE(scripted.polling.probing());
    EXPECT_EQ(scripted.polling.statuses(), bothDown); // every pass replaces the last
}

TEST(LocalServerPollingTests, AStartBeginsTheScheduleAnew)
{
    ScriptedPolling scripted;
    scripted.polling.start();
    for (int pass = 0; pass < 21; ++pass) {
        scripted.finishPass(bothDown);
        scripted.wake();
    }
    ASSERT_EQ(scripted.pauses.back(), 15s);
    scripted.polling.stop();
    scripted.polling.start();
    scripted.finishPass(bothDown); // the pass left open when stopping: dropped
    scripted.finishPass(ollamaUp);
    EXPECT_EQ(scripted.pauses.back(), 3s);
    EXPECT_EQ(scripted.polling.status(Kind::ollama), ollamaUp[1]);
}

TEST(LocalServerPollingTests, APassEndingAfterAStopIsDropped)
{
    ScriptedPolling scripted;
    scripted.polling.start();
    scripted.polling.stop();
    scripted.finishPass(ollamaUp);
    EXPECT_TRUE(scripted.polling.statuses().isEmpty());
    EXPECT_TRUE(scripted.polling.probing());
    EXPECT_TRUE(scripted.pauses.empty());

    // A pause that ends after a stop starts no pass.
    scripted.polling.start();
    scripted.finishPass(ollamaUp);
    scripted.polling.stop();
    scripted.wake();
    EXPECT_TRUE(scripted.passes.empty());
    EXPECT_FALSE(scripted.polling.probing()); // once published, never "checking" again
}

TEST(LocalServerPollingTests, PauseAfter)
{
    const struct {
        std::chrono::milliseconds waited, pause;
    } rows[] = {{0ms, 3s}, {57s, 3s}, {59'999ms, 3s}, {60s, 15s}, {75s, 15s}};
    for (const auto& row : rows)
        EXPECT_EQ(LocalServerPolling::pauseAfter(row.waited), row.pause) << row.waited.count();
}
