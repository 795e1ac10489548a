#pragma once

// Ask passes: the file provider of a vault in iCloud Drive is asked to list folders now, one after the
// other, each within its own time limit and all within a total budget. Each folder ask takes a plain
// listing of the folder, then lists it again from inside a coordinated read (which makes the provider
// bring the folder up to date first) and reports the note files, and placeholders of note files, that
// only the second listing holds.
//
// Every pass and every registration of the vault folder presenter runs on one serial ask queue, so they
// never overlap; the per-folder limits run on a timer queue of their own, apart from the blocked ask
// queue. The owner (the vault session) makes both queues and keeps them for the life of the vault:
//
//   SerialQueue askQueue(QStringLiteral("vesk.sync.ask"));
//   TimerQueue askTimers(QStringLiteral("vesk.sync.ask-timers"));
//   ProviderAsks asks(vault, coordination, askQueue, askTimers);
//   auto folders = FolderAsks::foldersToAsk(listing.folders, plan.scope, FolderAsks::askFolderCap);
//   auto results = asks.onAskQueue([&] { return asks.askProvider(folders, mode, &presenter,
//                                                                plan.perFolder, plan.budget, token); });
//
// Nothing is shown to the user: results are returned for the sync log and report.

#include "Watch/AskCancellation.h"
#include "Watch/FolderAsk.h"
#include "Watch/SerialQueue.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class DelayedWork;
class FileCoordinationService;
class FilePresenter;
class Vault;

class ProviderAsks {
public:
    // Monotonic seconds (any origin): how long asks wait and how much of a budget is left.
    using Clock = std::function<double()>;
    static double steadySeconds();

    // The vault, the service and both queues must outlive this object.
    ProviderAsks(const Vault& vault, FileCoordinationService& coordination, SerialQueue& askQueue,
                 DelayedWork& timers, Clock clock = &ProviderAsks::steadySeconds);

    // A pass stops asking once no more than this much of its budget remains (seconds).
    static constexpr double budgetReserve = 0.05;

    // Asks the folders in order ("" is the root) and returns one result per folder asked, in asking
    // order. Returns nothing at once for a vault that does not lie in iCloud Drive or for mode off.
    // Otherwise must run on the ask queue (checked); it blocks that queue until the pass ends. Stops
    // early, keeping its results, when the budget runs out or `cancel` is cancelled. `presenter` (which
    // may be null) is handed to every coordinator. Never throws.
    std::vector<FolderAsk> askProvider(const QStringList& folders, FolderAskMode mode, FilePresenter* presenter,
                                       double perFolder, double budget, AskCancellation& cancel) const;

    // Runs work on the ask queue; the future holds its result. This is how other threads run a pass or a
    // presenter registration. Cancelling the caller does not reach the work.
    template <class Work>
    auto onAskQueue(Work work) const
    {
        return m_askQueue.run(std::move(work));
    }

    SerialQueue& askQueue() const { return m_askQueue; }

    // The entry names of a folder (hidden ones included), or absent when it cannot be listed.
    static std::optional<QStringList> listDirectory(const QString& path);

private:
    FolderAsk askFolder(const QString& folder, FolderAskMode mode, FilePresenter* presenter, double limit,
                        AskCancellation& cancel) const;

    const Vault& m_vault;
    FileCoordinationService& m_coordination;
    SerialQueue& m_askQueue;
    DelayedWork& m_timers;
    Clock m_clock;
};

} // namespace vesk
