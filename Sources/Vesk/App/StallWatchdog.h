#pragma once

// A debugging aid, off unless asked for: it reports every stall of the GUI thread longer than a threshold,
// with the GUI thread's stack taken while it stalls.
//
// A timer on the GUI thread beats every few milliseconds; a thread of the watchdog's own looks at the last
// beat. When the beat is older than the threshold, the watcher interrupts the GUI thread with a signal whose
// handler records its stack (glibc's backtrace()), and reports it: at the threshold, then once a second for
// as long as the stall lasts, and finally how long the whole stall was. The `vesk` program starts one when
// the environment variable VESK_STALL_WATCHDOG holds a threshold in milliseconds ("VESK_STALL_WATCHDOG=50");
// reports go to standard error, with addresses that `addr2line -e vesk` turns into lines.
//
// One watchdog at a time per process (the signal handler has one slot). Make and destroy it on the GUI
// thread, which it watches.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vesk {

class StallWatchdog {
public:
    struct Report {
        qint64 stalledMilliseconds = 0; // so far
        bool ended = false;             // the stall is over (then `frames` is empty)
        QStringList frames;             // the GUI thread's stack, innermost first, as backtrace_symbols gives it
    };
    using Sink = std::function<void(const Report&)>;

    // `sink` runs on the watchdog's thread; by default the report is written to standard error.
    explicit StallWatchdog(int thresholdMilliseconds, Sink sink = {});
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // A watchdog with the threshold of VESK_STALL_WATCHDOG, or none when it is unset or not a positive number.
    static std::unique_ptr<StallWatchdog> fromEnvironment();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vesk
