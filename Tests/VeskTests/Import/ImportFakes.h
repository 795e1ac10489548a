#pragma once

// Fakes for the import controller's tests: an importer whose plan and run are the test's functions, held
// behind gates the test opens, a workspace that records what it was asked, and a hand-moved clock.

#include "Model/Import/ImportController.h"
#include "Model/Import/ImportWorkspace.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk::testsupport {

// A door the pool's work waits at until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait()
    {
        std::unique_lock guard(m_lock);
        m_opened.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

inline ImportPlan fakePlan(const QString& source, const QString& destination = QStringLiteral("Imported/Fake"),
                           int notes = 2, bool copiesFiles = true)
{
    ImportPlan plan;
    plan.id = QUuid::createUuid();
    plan.importerName = QStringLiteral("Fake");
    plan.detectedFormat = QStringLiteral("Fake export");
    plan.source = source;
    plan.destinationFolder = destination;
    plan.copiesFiles = copiesFiles;
    for (int i = 0; i < notes; ++i) {
        ImportItem item;
        item.sourceID = QString::number(i);
        item.destinationPath = destination + QStringLiteral("/Note ") + QString::number(i) + QStringLiteral(".md");
        item.byteSize = 10;
        plan.items.push_back(item);
    }
    return plan;
}

class FakeImporter final : public NoteImporter {
public:
    FakeImporter(ImportSourceKind kind, ObsidianImporter::Mode mode) : kind(kind), mode(mode) {}

    QString displayName() const override { return QStringLiteral("Fake"); }
    QString sourceHint() const override { return QStringLiteral("Choose anything."); }
    bool matches(const QString&) const override { return true; }
    ImportPlan plan(const QString& source) override
    {
        if (planGate)
            planGate->wait();
        plannedSource = source;
        ImportPlan plan = onPlan ? onPlan(source) : fakePlan(source);
        if (returned)
            *returned = true;
        return plan;
    }
    ImportReport run(const ImportPlan& plan, const Vault& vault, const ProgressCallback& progress) override
    {
        if (runGate)
            runGate->wait();
        if (onRun)
            return onRun(plan, vault, progress);
        return ImportReport(plan.importerName, plan.destinationFolder);
    }
    using NoteImporter::run;

    const ImportSourceKind kind;
    const ObsidianImporter::Mode mode;
    std::shared_ptr<Gate> planGate;
    std::shared_ptr<Gate> runGate;
    std::function<ImportPlan(const QString&)> onPlan;
    std::function<ImportReport(const ImportPlan&, const Vault&, const ProgressCallback&)> onRun;
    QString plannedSource;
    std::shared_ptr<std::atomic_bool> returned; // set once plan() has its plan
};

class FakeImportWorkspace final : public ImportWorkspace {
public:
    std::optional<Vault> vault() const override { return openVault; }
    bool open(const QString& folder) override
    {
        opened << folder;
        if (!agreesToOpen)
            return false;
        openVault = Vault(folder);
        return true;
    }
    void rememberVault(const QString& folder) override { remembered << folder; }
    void reload() override { ++reloads; }

    std::optional<Vault> openVault;
    bool agreesToOpen = true;
    QStringList opened;
    QStringList remembered;
    int reloads = 0;
};

// A clock the test (or a fake importer) moves by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<qint64>> milliseconds = std::make_shared<std::atomic<qint64>>(1'000'000);
    ImportProgressThrottle::Clock clock() const
    {
        return [ms = milliseconds] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load())); };
    }
    void advance(qint64 by) const { *milliseconds += by; }
};

// Lets all work on the pool end, delivers what it posted back and deletes what was left for deletion.
inline void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace vesk::testsupport
