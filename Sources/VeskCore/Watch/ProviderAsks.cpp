/*
 * Measures what a coordinated read adds to a folder's listing. askProvider() shares one time
 * budget among the folders and hands each to askFolder(), which lists the folder, lists it again
 * inside the coordinated read and compares the two. The read blocks the ask queue, so it can be
 * ended only from elsewhere: by the timer set for that folder or through the caller's
 * AskCancellation. Both can surface as the same cancellation error, and AskTimeout is there to
 * tell them apart.
 */
#include "Watch/ProviderAsks.h"

#include "Platform/FileCoordination.h"
#include "Platform/FileSystem.h"
#include "Vault/Vault.h"
#include "Watch/DelayedWork.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <mutex>

namespace vesk {

namespace {

// Whether the per-folder timer ran before the ask cancelled it: a cancelled read then counts as timed
// out rather than cancelled.
struct AskTimeout {
    // Guards didFire, which the timer's thread sets and the ask queue reads.
    std::mutex lock;
    bool didFire = false;

    void fire()
    {
        std::lock_guard guard(lock);
        didFire = true;
    }
    bool fired()
    {
        std::lock_guard guard(lock);
        return didFire;
    }
};

} // namespace

double ProviderAsks::steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProviderAsks::ProviderAsks(const Vault& vault, FileCoordinationService& coordination, SerialQueue& askQueue,
                           DelayedWork& timers, Clock clock)
    : m_vault(vault)
    , m_coordination(coordination)
    , m_askQueue(askQueue)
    , m_timers(timers)
    , m_clock(std::move(clock))
{
}

std::optional<QStringList> ProviderAsks::listDirectory(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A name that begins with U+FEFF keeps it, so that it is never taken for the same name without it.
        names.append(FileSystem::entryName(name).value_or(QFile::decodeName(name)));
    }
    ::closedir(dir);
    return names;
}

std::vector<FolderAsk> ProviderAsks::askProvider(const QStringList& folders, FolderAskMode mode,
                                                 FilePresenter* presenter, double perFolder, double budget,
                                                 AskCancellation& cancel) const
{
    // Tested before the queue assertion, so a call that has nothing to ask may come from any
    // thread.
    if (m_vault.provider() != SyncProvider::iCloudDrive || mode == FolderAskMode::off)
        return {};
    Q_ASSERT_X(m_askQueue.isCurrent(), "ProviderAsks::askProvider", "must run on the ask queue");

    const double start = m_clock();
    std::vector<FolderAsk> results;
    for (const QString& folder : folders) {
        // With a budget of 10 s, a folder limit of 4 s and 7 s spent, the next folder gets 3 s. At
        // 9.96 s spent only 0.04 s remains, which is within the reserve, and the pass ends.
        const double remaining = budget - (m_clock() - start);
        if (remaining <= budgetReserve)
            break;
        if (cancel.isCancelled())
            break;
        results.push_back(askFolder(folder, mode, presenter, std::min(remaining, perFolder), cancel));
    }
    return results;
}

FolderAsk ProviderAsks::askFolder(const QString& folder, FolderAskMode mode, FilePresenter* presenter,
                                  double limit, AskCancellation& cancel) const
{
    const QString path = m_vault.url(folder);
    // Must be taken before the coordinated read, or nothing would look new. A folder that cannot
    // be listed counts as empty, so every note the read then finds is reported as revealed.
    const QStringList before = listDirectory(path).value_or(QStringList());

    const std::shared_ptr<FileCoordinator> coordinator = m_coordination.makeCoordinator(presenter);
    const double started = m_clock();
    // Comes before the timer is scheduled, so a refusal can return with no timer to cancel and no
    // end() to call.
    if (!cancel.begin(coordinator))
        return {folder, {}, 0, FolderAsk::Outcome::cancelled()};

    // Shared with the timer's function, so that the flag and the coordinator stay alive for as
    // long as that function does.
    const auto timeout = std::make_shared<AskTimeout>();
    const DelayedWork::Handle timer = m_timers.schedule(limit, [timeout, coordinator] {
        // The flag is set before the cancel, so it is already visible when the cancelled read
        // returns.
        timeout->fire();
        coordinator->cancel();
    });

    std::optional<QStringList> listed;
    const int options = mode == FolderAskMode::metadataOnly ? FileCoordinator::readingImmediatelyAvailableMetadataOnly
                                                            : FileCoordinator::readingPlain;
    const std::optional<CoordinationError> error =
        coordinator->coordinateReading(path, options, [&listed](const QString& granted) {
            // Lists the path the coordinator grants, which may differ from the one asked for. A
            // failed listing is stored as an empty one, so `listed` being present means that the
            // read ran.
            listed = listDirectory(granted).value_or(QStringList());
        });

    m_timers.cancel(timer);
    cancel.end();
    const double waited = m_clock() - started;

    FolderAsk::Outcome outcome;
    // A read that ran counts as done even if a cancel or the time limit came late.
    if (listed)
        outcome = FolderAsk::Outcome::done();
    else if (!error)
        outcome = FolderAsk::Outcome::failed(QStringLiteral("the read didn't run"));
    else if (error->isUserCancelled()) {
        // The caller's cancellation wins over the timer when both have happened.
        if (cancel.isCancelled())
            outcome = FolderAsk::Outcome::cancelled();
        else if (timeout->fired())
            outcome = FolderAsk::Outcome::timedOut();
        else
            outcome = FolderAsk::Outcome::cancelled();
    } else {
        outcome = FolderAsk::Outcome::failed(error->localizedDescription);
    }

    QStringList revealed;
    const QSet<QString> known(before.begin(), before.end());
    for (const QString& name : listed.value_or(QStringList())) {
        if (!known.contains(name) && FolderAsks::isNoteOrNotePlaceholder(name))
            revealed.append(name);
    }
    // Directory order is arbitrary; sorting makes the result repeatable, including the last name,
    // which the sync diagnostics show.
    std::sort(revealed.begin(), revealed.end());
    return {folder, revealed, waited, outcome};
}

} // namespace vesk
