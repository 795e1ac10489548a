#pragma once

// A scriptable file-coordination system and timer queue for the tests of folder asks and the vault
// folder presenter. Each coordinated read follows the script of its path (or the default script): it
// runs an optional step first (drop files into the folder, fire the timers, cancel a token, move a fake
// clock), then grants the read, blocks until its coordinator is cancelled, fails with an error, or
// returns without running its accessor.

#include "Platform/FileCoordination.h"
#include "Watch/DelayedWork.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk::fakes {

class FakeCoordination final : public FileCoordinationService {
public:
    enum class Read { grant, blockUntilCancelled, fail, returnWithoutAccessor };
    struct Script {
        Read read = Read::grant;
        CoordinationError error; // fail only
        std::function<void(const QString& path)> before;
    };
    struct ReadRecord {
        QString path;
        int options = -1;
        FilePresenter* presenter = nullptr;
    };

    Script defaultScript;
    QHash<QString, Script> scripts; // by absolute path

    std::vector<ReadRecord> reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    int added() const { return m_added; }
    int removed() const { return m_removed; }
    std::vector<FilePresenter*> presenters() const
    {
        std::lock_guard lock(m_mutex);
        return m_presenters;
    }

    std::shared_ptr<FileCoordinator> makeCoordinator(FilePresenter* presenter) override
    {
        return std::make_shared<Coordinator>(*this, presenter);
    }
    void addFilePresenter(FilePresenter& presenter) override
    {
        std::lock_guard lock(m_mutex);
        ++m_added;
        m_presenters.push_back(&presenter);
    }
    void removeFilePresenter(FilePresenter& presenter) override
    {
        std::lock_guard lock(m_mutex);
        ++m_removed;
        std::erase(m_presenters, &presenter);
    }

private:
    class Coordinator final : public FileCoordinator {
    public:
        Coordinator(FakeCoordination& service, FilePresenter* presenter) : m_service(service), m_presenter(presenter) {}

        std::optional<CoordinationError> coordinateReading(const QString& path, int options,
                                                           const Accessor& accessor) override
        {
            {
                std::lock_guard lock(m_service.m_mutex);
                m_service.m_reads.push_back({path, options, m_presenter});
            }
            const Script script = m_service.scripts.value(path, m_service.defaultScript);
            if (script.before)
                script.before(path);
            std::unique_lock lock(m_mutex);
            if (m_cancelled)
                return CoordinationError::userCancelled();
            switch (script.read) {
            case Read::grant:
                lock.unlock();
                accessor(path);
                return std::nullopt;
            case Read::blockUntilCancelled:
                m_wake.wait(lock, [this] { return m_cancelled; });
                return CoordinationError::userCancelled();
            case Read::fail:
                return script.error;
            case Read::returnWithoutAccessor:
                return std::nullopt;
            }
            return std::nullopt;
        }
        void cancel() override
        {
            {
                std::lock_guard lock(m_mutex);
                m_cancelled = true;
            }
            m_wake.notify_all();
        }

    private:
        FakeCoordination& m_service;
        FilePresenter* m_presenter;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_cancelled = false;
    };

    mutable std::mutex m_mutex;
    std::vector<ReadRecord> m_reads;
    std::vector<FilePresenter*> m_presenters;
    int m_added = 0;
    int m_removed = 0;
};

// Timers that run only when the test fires them.
class FakeTimers final : public DelayedWork {
public:
    Handle schedule(double seconds, std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        const Handle handle = m_next++;
        m_pending.push_back({handle, std::move(work)});
        m_delays.push_back(seconds);
        return handle;
    }
    void cancel(Handle handle) override
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_pending, [handle](const Pending& p) { return p.handle == handle; });
    }
    // Runs every pending item (outside the lock, as a timer queue would).
    void fireAll()
    {
        std::vector<Pending> due;
        {
            std::lock_guard lock(m_mutex);
            due.swap(m_pending);
        }
        for (auto& item : due)
            item.work();
    }
    std::vector<double> delays() const
    {
        std::lock_guard lock(m_mutex);
        return m_delays;
    }
    size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending.size();
    }

private:
    struct Pending {
        Handle handle;
        std::function<void()> work;
    };
    mutable std::mutex m_mutex;
    std::vector<Pending> m_pending;
    std::vector<double> m_delays;
    Handle m_next = 1;
};

} // namespace vesk::fakes
