#pragma once

// Indexes saved web pages and stylesheets one at a time on a worker thread of its own
// ("com.harlund.vesk.document-index"), in the order the requests arrive, and merges a request for a path
// whose earlier request has not started yet into that one: both get the same outcome. A path requested
// while it is being indexed is queued again behind everything else, so a change that arrives during
// indexing is indexed afterwards.
//
// Any thread may enqueue. Destroying the queue lets every queued path run first.

#include "Index/NoteIndex.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk {

class DocumentIndexQueue final {
public:
    using Outcome = NoteIndex::DocumentIndexOutcome;
    using Runner = std::function<Outcome(const QString& path)>;

    // Runs NoteIndex::indexDocument with the vault; keeps both alive.
    DocumentIndexQueue(std::shared_ptr<NoteIndex> index, std::shared_ptr<const Vault> vault);
    // The same queue over any runner.
    explicit DocumentIndexQueue(Runner run);
    ~DocumentIndexQueue();
    DocumentIndexQueue(const DocumentIndexQueue&) = delete;
    DocumentIndexQueue& operator=(const DocumentIndexQueue&) = delete;

    // Queues the paths (in ascending order) and returns a future of each path's outcome. Never fails.
    // Waiting on the future blocks: do it off the GUI thread.
    std::future<QHash<QString, Outcome>> enqueue(const QSet<QString>& paths);

    // Indexing runs that have started; calls of enqueue.
    qint64 runs() const;
    qint64 requests() const;

private:
    struct Job {
        QString path;
        std::promise<Outcome> promise;
    };
    void work();

    Runner m_run;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    QHash<QString, std::shared_future<Outcome>> m_waiting; // queued, not started
    qint64 m_runs = 0;
    qint64 m_requests = 0;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vesk
