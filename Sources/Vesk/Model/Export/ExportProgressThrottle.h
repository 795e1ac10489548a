#pragma once

// The rate limit of an export's progress reports: at most one report every 0.05 seconds reaches the window,
// and the report that completes the work always does. One throttle serves one export; the exporter calls it on
// its own thread, so the time of the last report let through is guarded by a lock. The clock is injectable so
// tests decide what "now" is.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk {

class ExportProgressThrottle final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds interval{50};

    explicit ExportProgressThrottle(Clock clock = {});

    // Whether a report may pass now. A final report always passes; any other passes only when at least the
    // interval has gone by since the last one that passed (the first report of an export always does).
    // Any thread.
    bool allows(bool final);

private:
    Clock m_clock;
    std::mutex m_lock;
    std::optional<std::chrono::steady_clock::time_point> m_last; // absent: the distant past
};

} // namespace vesk
