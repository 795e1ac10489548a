/*
 * Detects stalls of the GUI thread by letting a timer on that thread stamp the time while a second
 * thread compares the stamp with the clock. When the stamp grows too old, the second thread
 * signals the GUI thread, whose handler leaves its stack in file-wide variables, and passes the
 * result to the sink. The constructor has handler, first stamp and timer in place before it starts
 * the watcher, and the destructor joins the watcher before it puts the former handler back.
 */
#include "App/StallWatchdog.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <pthread.h>

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

// A real-time signal nothing else in the program uses.
int stackSignal() { return SIGRTMIN + 7; }

constexpr int maxFrames = 64;
// Filled by the handler on the GUI thread, read by the watcher once `s_captured` is set.
void* s_frames[maxFrames];
std::atomic<int> s_frameCount{0};
std::atomic<bool> s_captured{false};

// The flag is stored last and with release order, so a reader that sees it set with acquire order
// also sees the frames and their count.
void recordStack(int)
{
    // backtrace() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    s_frameCount.store(backtrace(s_frames, maxFrames), std::memory_order_relaxed);
    s_captured.store(true, std::memory_order_release);
    errno = saved;
}

qint64 millisecondsSince(Clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

void writeToStandardError(const StallWatchdog::Report& report)
{
    if (report.ended) {
        std::fprintf(stderr, "vesk: GUI thread stall ended after %lld ms\n", static_cast<long long>(report.stalledMilliseconds));
        return;
    }
    std::fprintf(stderr, "vesk: GUI thread stalled for %lld ms:\n", static_cast<long long>(report.stalledMilliseconds));
    for (const QString& frame : report.frames)
        std::fprintf(stderr, "    %s\n", qPrintable(frame));
    std::fflush(stderr);
}

} // namespace

struct StallWatchdog::State {
    int threshold = 50;
    Sink sink;
    pthread_t guiThread{};
    QTimer beat;
    std::atomic<Clock::rep> lastBeat{0};
    std::mutex lock;
    std::condition_variable stopping;
    bool stop = false;
    std::thread watcher;
    struct sigaction former {};

    // Runs on the watcher thread. The lock is given up only inside wait_for(), so the destructor
    // has to wait for a report in progress before it can set `stop`.
    void watch()
    {
        // Looks at the beat several times per threshold, so that a stall is reported close to its start.
        const auto step = std::chrono::milliseconds(std::max(1, threshold / 5));
        bool stalled = false;
        Clock::time_point stalledSince;
        qint64 nextReport = 0;
        std::unique_lock guard(lock);
        while (!stopping.wait_for(guard, step, [this] { return stop; })) {
            const Clock::time_point beatAt{Clock::duration(lastBeat.load())};
            const qint64 quiet = millisecondsSince(beatAt);
            if (quiet <= threshold) {
                if (stalled) {
                    stalled = false;
                    sink(Report{millisecondsSince(stalledSince), true, {}});
                }
                continue;
            }
            if (!stalled) {
                stalled = true;
                // Counted from the last beat, not from the look that noticed the stall, so the
                // closing report covers the whole of it.
                stalledSince = beatAt;
                nextReport = 0;
            }
            if (quiet < nextReport)
                continue;
            // With a threshold of 50, a first report at 58 ms sets this to 1058, and the looks
            // every 10 ms stay silent until then.
            nextReport = quiet + 1000;
            sink(Report{quiet, false, stack()});
        }
    }

    // Signals the GUI thread and polls for the handler's flag, 1000 times with 200 µs between, so
    // it gives up after roughly 200 ms or a little more.
    QStringList stack()
    {
        // A flag left from an earlier capture would pass old frames off as new.
        s_captured = false;
        if (pthread_kill(guiThread, stackSignal()) != 0)
            return {};
        // The handler runs as soon as the GUI thread is scheduled, even inside a system call.
        for (int i = 0; i < 1000 && !s_captured.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!s_captured.load(std::memory_order_acquire))
            return {QStringLiteral("(the GUI thread's stack could not be taken)")};
        const int count = s_frameCount.load(std::memory_order_relaxed);
        QStringList frames;
        if (char** names = backtrace_symbols(s_frames, count)) {
            // The first two frames are the handler and the signal trampoline.
            for (int i = std::min(2, count); i < count; ++i)
                frames << QString::fromLocal8Bit(names[i]);
            // The strings lie in the same allocated block as the array, so one free() releases
            // both.
            std::free(names);
        }
        return frames;
    }
};

StallWatchdog::StallWatchdog(int thresholdMilliseconds, Sink sink)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.threshold = std::max(1, thresholdMilliseconds);
    state.sink = sink ? std::move(sink) : Sink(writeToStandardError);
    state.guiThread = pthread_self();
    // backtrace() loads its unwinder on first use, which a signal handler must not be the one to do.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction action {};
    action.sa_handler = recordStack;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(stackSignal(), &action, &state.former);

    // Must precede the watcher: a stamp still at zero would read as a long stall.
    state.lastBeat = Clock::now().time_since_epoch().count();
    state.beat.setTimerType(Qt::PreciseTimer);
    state.beat.setInterval(std::max(1, state.threshold / 5));
    QObject::connect(&state.beat, &QTimer::timeout, [&state] { state.lastBeat = Clock::now().time_since_epoch().count(); });
    state.beat.start();
    state.watcher = std::thread([&state] { state.watch(); });
}

StallWatchdog::~StallWatchdog()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stop = true;
    }
    m_state->stopping.notify_all();
    m_state->watcher.join();
    m_state->beat.stop();
    // Comes after the join, because the watcher may still send the signal until it ends, and the
    // default action for a real-time signal ends the process.
    sigaction(stackSignal(), &m_state->former, nullptr);
}

std::unique_ptr<StallWatchdog> StallWatchdog::fromEnvironment()
{
    bool number = false;
    const int threshold = qEnvironmentVariableIntValue("VESK_STALL_WATCHDOG", &number);
    if (!number || threshold <= 0)
        return nullptr;
    std::fprintf(stderr, "vesk: reporting GUI thread stalls over %d ms\n", threshold);
    return std::make_unique<StallWatchdog>(threshold);
}

} // namespace vesk
