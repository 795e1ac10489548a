#include "Platform/ProcessMemory.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk::processmemory {

namespace {

// How often the trimming thread measures the process while a trim is asked for, and for how many checks in
// a row the process must have stayed under its share of one processor.
constexpr auto checkEvery = std::chrono::milliseconds(250);
constexpr int quietChecks = 4;
constexpr double quietShare = 0.03;

struct Trimmer {
    std::mutex mutex;
    std::condition_variable asked;
    bool wanted = false;  // under mutex
    bool started = false; // under mutex: the thread exists
    std::function<bool()> quietTest;  // under mutex
    std::function<void()> observer;   // under mutex
};

// Never destroyed: the trimming thread is detached and may still wait on it while the process ends.
Trimmer& trimmer()
{
    static Trimmer* const instance = new Trimmer;
    return *instance;
}

double processSeconds()
{
    struct timespec used {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

void trimWhenQuiet()
{
    Trimmer& state = trimmer();
    std::unique_lock guard(state.mutex);
    for (;;) {
        state.asked.wait(guard, [&] { return state.wanted; });
        int quiet = 0;
        double cpuBefore = processSeconds();
        auto wallBefore = std::chrono::steady_clock::now();
        while (quiet < quietChecks) {
            state.asked.wait_for(guard, checkEvery);
            if (const std::function<bool()> test = state.quietTest) {
                guard.unlock();
                const bool now = test();
                guard.lock();
                quiet = now ? quietChecks : 0;
                continue;
            }
            const double cpu = processSeconds();
            const auto wall = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double>(wall - wallBefore).count();
            // A wake-up early (another request) measures nothing yet.
            if (elapsed < 0.5 * std::chrono::duration<double>(checkEvery).count())
                continue;
            quiet = cpu - cpuBefore < quietShare * elapsed ? quiet + 1 : 0;
            cpuBefore = cpu;
            wallBefore = wall;
        }
        state.wanted = false;
        const std::function<void()> observer = state.observer;
        guard.unlock();
        returnFreed();
        if (observer)
            observer();
        guard.lock();
    }
}

} // namespace

void limitArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void stopSQLiteMemoryStatistics()
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void returnFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void returnFreedWhenQuiet()
{
    Trimmer& state = trimmer();
    {
        std::lock_guard guard(state.mutex);
        state.wanted = true;
        if (!state.started) {
            state.started = true;
            std::thread(trimWhenQuiet).detach();
        }
    }
    state.asked.notify_all();
}

void setQuietTestForTesting(std::function<bool()> quiet)
{
    Trimmer& state = trimmer();
    std::lock_guard guard(state.mutex);
    state.quietTest = std::move(quiet);
}

void setTrimObserverForTesting(std::function<void()> trimmed)
{
    Trimmer& state = trimmer();
    std::lock_guard guard(state.mutex);
    state.observer = std::move(trimmed);
}

} // namespace vesk::processmemory
