#pragma once

// A fake exporter for the export controller's and window's tests: each export runs a test-given function on
// the worker thread, and a gate lets a test hold an export open until it is released or asked to stop.

#include "Model/Export/ExportController.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vesk::exporttest {

// Holds a worker until the test opens it or the export is asked to stop.
class Gate {
public:
    // True when the wait ended because `stop` was requested.
    bool wait(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        return !m_condition.wait(lock, stop, [this] { return m_open; });
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    bool waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_condition;
    bool m_open = false;
    bool m_waiting = false;
};

class FakeEngine final : public ExportEngine {
public:
    using VaultWork = std::function<QString(const Exporter::ProgressCallback&, std::stop_token)>;
    using NoteWork = std::function<QString(const Note&, std::stop_token)>;

    QString exportVault(ExportFormat format, const QString& destination, const Exporter::ProgressCallback& progress,
                        std::stop_token stop) override
    {
        ++vaultCalls;
        lastFormat = format;
        recordDestination(destination);
        stopSeen = false;
        try {
            const QString written = vaultWork ? vaultWork(progress, stop) : destination + QStringLiteral("/Vault");
            stopSeen = stop.stop_requested();
            return written;
        } catch (...) {
            stopSeen = stop.stop_requested();
            throw;
        }
    }
    QString exportNote(const Note& note, ExportFormat format, const QString& destination, std::stop_token stop) override
    {
        ++noteCalls;
        lastFormat = format;
        recordDestination(destination);
        {
            const std::lock_guard lock(mutex);
            lastNote = note;
        }
        return noteWork ? noteWork(note, stop) : destination + u'/' + note.title + QStringLiteral(".md");
    }

    QString destination()
    {
        const std::lock_guard lock(mutex);
        return lastDestination;
    }

    VaultWork vaultWork;
    NoteWork noteWork;
    std::atomic<int> vaultCalls{0};
    std::atomic<int> noteCalls{0};
    std::atomic<ExportFormat> lastFormat{ExportFormat::json};
    std::atomic<bool> stopSeen{false};
    std::mutex mutex;
    std::optional<Note> lastNote;

private:
    void recordDestination(const QString& destination)
    {
        const std::lock_guard lock(mutex);
        lastDestination = destination;
    }
    QString lastDestination;
};

// Installs `engine` as what the controller makes for every export, recording the options it was made with.
inline void useFake(ExportController& controller, std::shared_ptr<FakeEngine> engine,
                    std::shared_ptr<std::optional<ExportOptions>> options = {})
{
    controller.setEngineFactoryForTesting([engine, options](const Vault&, const ExportOptions& given) {
        if (options)
            *options = given;
        return engine;
    });
}

// Lets work on the pool end and what it posted arrive.
inline void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace vesk::exporttest
