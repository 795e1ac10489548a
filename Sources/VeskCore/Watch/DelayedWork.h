#pragma once

// Work scheduled to run after a delay, and cancelled when it is no longer wanted: the time limits of
// folder asks and presenter registrations. `TimerQueue` runs every due item on one worker thread of its
// own; tests pass a scheduler they fire by hand.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vesk {

class DelayedWork {
public:
    using Handle = std::uint64_t;

    DelayedWork() = default;
    DelayedWork(const DelayedWork&) = delete;
    DelayedWork& operator=(const DelayedWork&) = delete;
    virtual ~DelayedWork() = default;

    // Runs `work` once, `seconds` from now (at once for 0 or less), unless cancelled first.
    virtual Handle schedule(double seconds, std::function<void()> work) = 0;
    // Cancels an item that has not started; an item that ran or is running is left alone. Any thread.
    virtual void cancel(Handle handle) = 0;
};

// One worker thread; items run in the order of their due times. The destructor drops pending items and
// joins the worker.
class TimerQueue final : public DelayedWork {
public:
    explicit TimerQueue(QString label);
    ~TimerQueue() override;

    Handle schedule(double seconds, std::function<void()> work) override;
    void cancel(Handle handle) override;

    const QString& label() const { return m_label; }

private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        Handle handle;
        std::function<void()> work;
    };
    void loop();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Item> m_items;
    Handle m_next = 1;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vesk
