/*
 * Runs delayed work on one thread, which sleeps until the earliest due time in a sorted map.
 * `schedule` and the destructor wake it to look again, and the mutex guards the items and the stop
 * flag.
 */
#include "Watch/DelayedWork.h"

#include <pthread.h>

namespace vesk {

TimerQueue::TimerQueue(QString label)
    : m_label(std::move(label))
{
    m_worker = std::thread([this] { loop(); });
    // Linux limits a thread name to 15 bytes plus the terminator; a longer one would be rejected.
    pthread_setname_np(m_worker.native_handle(), m_label.toUtf8().left(15).constData());
}

TimerQueue::~TimerQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_items.clear();
    }
    m_wake.notify_all();
    // Waits for an item that is already running.
    m_worker.join();
}

DelayedWork::Handle TimerQueue::schedule(double seconds, std::function<void()> work)
{
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    Handle handle;
    {
        std::lock_guard lock(m_mutex);
        handle = m_next++;
        // Items with equal due times keep the order in which they were added.
        m_items.emplace(Clock::now() + delay, Item{handle, std::move(work)});
    }
    m_wake.notify_all();
    return handle;
}

void TimerQueue::cancel(Handle handle)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->second.handle == handle) {
            m_items.erase(it);
            return;
        }
    }
}

void TimerQueue::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_items.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto due = m_items.begin()->first;
        if (Clock::now() < due) {
            // An earlier item may arrive during the wait, so the loop starts over and reads the
            // front again.
            m_wake.wait_until(lock, due);
            continue;
        }
        auto work = std::move(m_items.begin()->second.work);
        m_items.erase(m_items.begin());
        // Work runs unlocked, so it may itself call `schedule` or `cancel`.
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace vesk
