#pragma once

// The clock the document viewers wait on: a monotonic "now" in seconds and one-shot timers on the main thread.
// The system clock uses precise timers (no coalescing), so a pause of 0.5 seconds is 0.5 seconds; tests install a
// clock they advance by hand, so no test sleeps for real. Main thread only.

#include <functional>

class QObject;

namespace vesk {

class TaskClock {
public:
    virtual ~TaskClock() = default;
    // Seconds on a monotonic clock (the origin is arbitrary).
    virtual double now() const = 0;
    // Runs `work` on the main thread `seconds` from now (at once on the next turn for zero or less), unless
    // `context` has been destroyed by then.
    virtual void after(double seconds, QObject* context, std::function<void()> work) = 0;

    // The real clock, shared by every viewer.
    static TaskClock& system();
};

} // namespace vesk
