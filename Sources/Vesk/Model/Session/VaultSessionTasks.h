#pragma once

// What the vault session's source files share and nothing else needs: posting work to the GUI thread or the
// thread pool, the searches the embedding back-fill gives way to, and the cancellation flag of a background task.

#include "Model/Session/VaultSession.h"

#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vesk {

namespace sessiontasks {

// Runs `work` on the GUI thread at its next turn. Posting to the application object is safe from any thread;
// the work itself checks that whatever it touches still exists.
inline void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

inline void inBackground(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

inline bool waitsForDownload(UbiquityStatus status)
{
    return status == UbiquityStatus::stale || status == UbiquityStatus::placeholder
        || status == UbiquityStatus::downloading;
}

inline bool isDocumentPath(const QString& path)
{
    const auto kind = Vault::indexedKind(path);
    return kind && *kind != Vault::IndexedKind::note;
}

inline QString lastComponentWithoutExtension(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// The texts of the kept copies of a note ("Plan (recovered).md", "Plan (conflict from …).md", numbered ones
// too) that lie in `folder` (absolute), beside the note `name` (a file name). Copies that cannot be read are
// left out. Blocking file reads.
QStringList keptCopyTexts(const QString& folder, const QString& name);

} // namespace sessiontasks

// Searches under way, for the back-fill to give way to: it waits before each embedding and each store
// until none runs, or until `longestWait` has passed, so that it still moves on under searches that never
// stop.
struct VaultSession::SearchActivity {
    static constexpr std::chrono::milliseconds longestWait{100};
    std::mutex lock;
    std::condition_variable quiet;
    int running = 0;

    void began()
    {
        std::lock_guard guard(lock);
        ++running;
    }
    void ended()
    {
        {
            std::lock_guard guard(lock);
            --running;
        }
        quiet.notify_all();
    }
    void giveWay()
    {
        std::unique_lock guard(lock);
        quiet.wait_for(guard, longestWait, [this] { return running == 0; });
    }
};

struct VaultSession::Task {
    std::atomic_bool cancelled{false};
    // For the re-check of a note write: the text written holds what the user typed, saved over a change
    // another program made (kept both or merged). When another write replaced it meanwhile, the text is kept
    // as a recovered copy. Read and written on the GUI thread only.
    bool keepsTypedText = false;
};

} // namespace vesk
