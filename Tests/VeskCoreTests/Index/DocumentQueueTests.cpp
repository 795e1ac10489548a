// The document index queue: one runner call at a time, in arrival order, and merged requests for a path
// that has not started yet.

#include "Index/DocumentIndexQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vesk {
namespace {

using Outcome = NoteIndex::DocumentIndexOutcome;

// A runner that records its calls and, while `held`, blocks until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    bool running = false;
    QStringList calls;

    Outcome run(const QString& path)
    {
        std::unique_lock lock(mutex);
        calls.append(path);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        return path.endsWith(u".css") ? Outcome::unchanged() : Outcome::indexed();
    }
    void waitUntilRunning()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

TEST(DocumentIndexQueue, MergesWaitingRequestsAndKeepsOrder)
{
    Gate gate;
    DocumentIndexQueue queue([&](const QString& path) { return gate.run(path); });

    auto first = queue.enqueue({"busy.html"});
    gate.waitUntilRunning(); // busy.html has started and blocks every later request
    auto second = queue.enqueue({"b.css", "a.html"});
    auto third = queue.enqueue({"a.html"});   // merged with the waiting a.html
    auto fourth = queue.enqueue({"busy.html"}); // already running: queued again
    auto empty = queue.enqueue({});
    gate.release();

    EXPECT_EQ(first.get().value("busy.html"), Outcome::indexed());
    const auto outcomes = second.get();
    EXPECT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.value("a.html"), Outcome::indexed());
    EXPECT_EQ(outcomes.value("b.css"), Outcome::unchanged());
    EXPECT_EQ(third.get().value("a.html"), Outcome::indexed());
    EXPECT_EQ(fourth.get().size(), 1);
    EXPECT_TRUE(empty.get().isEmpty());

    EXPECT_EQ(gate.calls, (QStringList{"busy.html", "a.html", "b.css", "busy.html"}));
    EXPECT_EQ(queue.requests(), 5);
    EXPECT_EQ(queue.runs(), 4);
}

TEST(DocumentIndexQueue, DestroyingTheQueueRunsWhatIsQueued)
{
    QStringList calls;
    std::future<QHash<QString, Outcome>> pending;
    {
        DocumentIndexQueue queue([&](const QString& path) {
            calls.append(path);
            return Outcome::vanished();
        });
        pending = queue.enqueue({"x.html", "y.html"});
    }
    EXPECT_EQ(calls, (QStringList{"x.html", "y.html"}));
    EXPECT_EQ(pending.get().value("y.html"), Outcome::vanished());
}

} // namespace
} // namespace vesk
