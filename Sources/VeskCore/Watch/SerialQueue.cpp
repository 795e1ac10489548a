/*
 * Runs posted functions one at a time on a worker thread. post() and the destructor change the
 * shared state under the mutex and then wake loop(), which sleeps until there is work or a stop.
 */
#include "Watch/SerialQueue.h"

#include <pthread.h>

namespace vesk {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_worker = std::thread([this] { loop(); });
    // Thread names are limited to 15 bytes; the label's start is enough to tell the queues apart.
    pthread_setname_np(m_worker.native_handle(), m_label.toUtf8().left(15).constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::loop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            // Testing for work rather than for the stop flag lets the queue drain before the
            // thread ends.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Called without the lock, so work may itself post more.
        work();
    }
}

} // namespace vesk
