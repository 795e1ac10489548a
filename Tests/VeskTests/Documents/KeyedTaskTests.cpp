#include "Model/Documents/KeyedTask.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Every run the task started, with the key it started for and its token.
struct Runs {
    struct Run {
        int key;
        TaskToken token;
    };
    std::vector<Run> runs;
    QStringList states() const
    {
        QStringList out;
        for (const Run& run : runs)
            out << QStringLiteral("%1%2").arg(run.key).arg(run.token.isCancelled() ? QStringLiteral("x") : QString());
        return out;
    }
};

} // namespace

// The task follows the view: appearing starts a run, disappearing cancels it, a new key restarts a shown run and
// waits for the next appearance of a hidden one; the same key, or appearing twice, starts nothing.
TEST(KeyedTask, RunsFollowAppearanceAndKey)
{
    Runs runs;
    KeyedTask* task = nullptr;
    task = new KeyedTask([&](const TaskToken& token) { runs.runs.push_back({task->key(), token}); });
    EXPECT_TRUE(runs.runs.empty());

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList expected; // each run's key, "x" when cancelled
    };
    const std::vector<Step> steps{
        {"appear", [&] { task->appear(); }, {"0"}},
        {"appear again", [&] { task->appear(); }, {"0"}},
        {"same key", [&] { task->setKey(0); }, {"0"}},
        {"new key while shown", [&] { task->setKey(1); }, {"0x", "1"}},
        {"disappear", [&] { task->disappear(); }, {"0x", "1x"}},
        {"new key while hidden", [&] { task->setKey(2); }, {"0x", "1x"}},
        {"appear with the new key", [&] { task->appear(); }, {"0x", "1x", "2"}},
        {"destroyed", [&] { delete task; task = nullptr; }, {"0x", "1x", "2x"}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(runs.states(), step.expected) << step.what;
    }
}

// Cancelling wakes a registered wait once; a wait registered after cancelling runs at once.
TEST(KeyedTask, CancellingWakesWaitsOnce)
{
    TaskToken token;
    int woken = 0;
    token.onCancel([&] { ++woken; });
    const TaskToken copy = token;
    EXPECT_EQ(woken, 0);
    copy.cancel();
    token.cancel();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(token.isCancelled());
    token.onCancel([&] { ++woken; });
    EXPECT_EQ(woken, 2);
}
