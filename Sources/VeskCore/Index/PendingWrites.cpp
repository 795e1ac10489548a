#include "Index/PendingWrites.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vesk {

namespace {

// A save takes a few hundred microseconds: a reader polling this often resumes soon after it, and costs a
// few dozen short wake-ups per save it waits for.
constexpr auto pollInterval = std::chrono::microseconds(100);
// Longer waits are cut to an hour, so that the end time cannot overflow the clock.
constexpr long long longestWait = 3'600'000'000LL;

} // namespace

std::atomic<void (*)(int)> PendingWrites::s_waitObserver{nullptr};

void PendingWrites::setWaitObserverForTesting(void (*observer)(int pending)) { s_waitObserver = observer; }

bool PendingWrites::awaitNone(long long limitMicroseconds) const
{
    const int pending = m_count.load();
    if (pending == 0)
        return true;
    if (void (*observer)(int) = s_waitObserver.load())
        observer(pending);
    const auto end = std::chrono::steady_clock::now()
        + std::chrono::microseconds(std::clamp(limitMicroseconds, 0LL, longestWait));
    while (m_count.load() != 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

} // namespace vesk
