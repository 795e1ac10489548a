/*
 * Runs indexing jobs one after another on a worker thread, and hands callers futures of the
 * outcomes. enqueue() puts a job in m_jobs and its shared future in m_waiting; work() takes both
 * out together when the job starts, then fulfils the promise. m_mutex guards the two containers,
 * the counters and the stop flag, and m_wake tells the worker of new jobs or of the stop.
 */
#include "Index/DocumentIndexQueue.h"

#include "Vault/Vault.h"

#include <algorithm>

#include <pthread.h>

namespace vesk {

DocumentIndexQueue::DocumentIndexQueue(std::shared_ptr<NoteIndex> index, std::shared_ptr<const Vault> vault)
    : DocumentIndexQueue([index, vault](const QString& path) { return index->indexDocument(path, *vault); })
{
}

DocumentIndexQueue::DocumentIndexQueue(Runner run)
    : m_run(std::move(run))
    , m_worker([this] { work(); })
{
}

DocumentIndexQueue::~DocumentIndexQueue()
{
    {
        // The flag is set under the mutex so that the worker cannot test it, find it false and
        // then sleep through the notification.
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

std::future<QHash<QString, DocumentIndexQueue::Outcome>> DocumentIndexQueue::enqueue(const QSet<QString>& paths)
{
    QStringList ordered(paths.cbegin(), paths.cend());
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::pair<QString, std::shared_future<Outcome>>> chosen;
    {
        std::lock_guard guard(m_mutex);
        ++m_requests;
        for (const QString& path : ordered) {
            // Still waiting, so this request shares the earlier job's future and adds no run.
            if (const auto waiting = m_waiting.constFind(path); waiting != m_waiting.cend()) {
                chosen.emplace_back(path, *waiting);
                continue;
            }
            Job job{path, {}};
            std::shared_future<Outcome> future = job.promise.get_future().share();
            m_jobs.push_back(std::move(job));
            m_waiting.insert(path, future);
            chosen.emplace_back(path, std::move(future));
        }
    }
    if (!chosen.empty())
        m_wake.notify_one();
    // Deferred: no thread is started, and the waiting happens in the caller's get() or wait().
    return std::async(std::launch::deferred, [chosen = std::move(chosen)] {
        QHash<QString, Outcome> outcomes;
        for (const auto& [path, future] : chosen)
            outcomes.insert(path, future.get());
        return outcomes;
    });
}

qint64 DocumentIndexQueue::runs() const
{
    std::lock_guard guard(m_mutex);
    return m_runs;
}

qint64 DocumentIndexQueue::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

void DocumentIndexQueue::work()
{
    pthread_setname_np(pthread_self(), "document-index");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and everything queued has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // From here on a request for this path makes a new job, since this run may already
            // have read the old content.
            m_waiting.remove(job.path);
            ++m_runs;
        }
        try {
            // Runs without the lock, so enqueue() does not wait for indexing.
            job.promise.set_value(m_run(job.path));
        } catch (...) {
            // The runner answers every path; should one throw anyway, the path is reported unindexed.
            job.promise.set_value(Outcome::pending(NoteIndex::unindexableReason()));
        }
    }
}

} // namespace vesk
