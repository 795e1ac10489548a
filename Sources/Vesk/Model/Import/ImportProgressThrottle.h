#pragma once

// The rate limit of an import's progress reports: at most one report every 0.05 seconds reaches the GUI
// thread, the first one always, and the report that completes the work always. One throttle per run; the
// importer calls it on its own thread, so its state is guarded by a lock.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk {

class ImportProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds interval{50};

    // `clock` empty: the steady clock.
    explicit ImportProgressThrottle(Clock clock = {});

    // True when the report should go on: always when `final`, otherwise when at least `interval` has passed
    // since the last report let through (or none was). A report let through restarts the interval; a refused
    // one does not. Any thread.
    bool allows(bool final);

    // Whether a report of `completed` out of `total` completes the work: a total of at least 1 reached. A
    // total of 0 never does, so such reports are all held to the rate.
    static bool isFinal(int completed, int total) { return total >= 1 && completed >= total; }

private:
    Clock m_clock;
    std::mutex m_lock;
    std::optional<std::chrono::steady_clock::time_point> m_last; // none: the distant past
};

} // namespace vesk
