#include "Index/PendingWrites.h"

#include <chrono>

namespace vesk {

std::atomic<void (*)(int)> PendingWrites::s_waitObserver{nullptr};

void PendingWrites::setWaitObserverForTesting(void (*observer)(int pending)) { s_waitObserver = observer; }

void PendingWrites::end()
{
    // Sequentially consistent on both sides: either a reader's registration comes before this test and the
    // reader is woken (under the mutex, so not between its own test of the count and its wait), or it comes
    // after, and the reader's test of the count already sees this write ended.
    if (m_count.fetch_sub(1) == 1 && m_waiters.load() > 0) {
        { std::lock_guard guard(m_mutex); }
        m_none.notify_all();
    }
}

bool PendingWrites::awaitNone(long long limitMicroseconds) const
{
    const int pending = m_count.load();
    if (pending == 0)
        return true;
    if (void (*observer)(int) = s_waitObserver.load())
        observer(pending);
    m_waiters.fetch_add(1);
    bool none = false;
    {
        std::unique_lock guard(m_mutex);
        none = m_none.wait_for(guard, std::chrono::microseconds(limitMicroseconds), [this] { return m_count.load() == 0; });
    }
    m_waiters.fetch_sub(1);
    return none;
}

} // namespace vesk
