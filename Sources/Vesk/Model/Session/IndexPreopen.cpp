#include "Model/Session/IndexPreopen.h"

#include "Index/IndexError.h"
#include "Index/NoteIndex.h"
#include "Vault/Vault.h"

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace vesk::indexpreopen {

namespace {

// One pre-open, shared by its pool task and whoever ends it. Its stage moves forward only:
// queued -> opening -> opened, or to ended from any of them. The task drops an index opened for a pre-open
// that ended meanwhile; whoever ends an opened one hands its index to a session or drops it on the pool.
struct Preopen {
    enum class Stage { queued, opening, opened, ended };
    std::mutex mutex;
    std::condition_variable settled;
    Stage stage = Stage::queued;      // under mutex
    QString indexFile;                // under mutex: set when opened (empty when no vault was named)
    std::shared_ptr<NoteIndex> index; // under mutex: set when opened (null when the opening failed)
    std::exception_ptr busy;          // under mutex: the opening found the file held by another process
    QThreadPool* pool = nullptr;
};

std::mutex s_currentMutex;
std::shared_ptr<Preopen> s_current; // under s_currentMutex: the pre-open not yet taken or released

std::mutex s_openerMutex;
std::function<std::shared_ptr<NoteIndex>(const QString&)> s_opener; // under s_openerMutex; empty: the default

std::shared_ptr<NoteIndex> openIndex(const QString& indexFile)
{
    std::function<std::shared_ptr<NoteIndex>(const QString&)> opener;
    {
        const std::lock_guard guard(s_openerMutex);
        opener = s_opener;
    }
    return opener ? opener(indexFile) : std::make_shared<NoteIndex>(indexFile);
}

// Closing an index may write (the last connection checkpoints its log into the file): never on the caller's
// thread, which is the GUI thread.
void dropOnPool(QThreadPool* pool, std::shared_ptr<NoteIndex> index)
{
    if (index)
        pool->start([index = std::move(index)]() mutable { index.reset(); });
}

void run(const std::shared_ptr<Preopen>& preopen, const std::function<std::optional<QString>()>& whichVault)
{
    {
        const std::lock_guard guard(preopen->mutex);
        if (preopen->stage != Preopen::Stage::queued)
            return; // ended before it began
        preopen->stage = Preopen::Stage::opening;
    }
    QString indexFile;
    std::shared_ptr<NoteIndex> index;
    std::exception_ptr busy;
    try {
        if (const std::optional<QString> root = whichVault()) {
            // Only the root's path matters here: no sync provider is looked for.
            const Vault vault(*root, SyncProvider::none);
            vault.ensureSupportDirectory();
            indexFile = vault.indexURL();
            index = openIndex(indexFile);
        }
    } catch (const IndexError& error) {
        // A file another process held past the busy timeout: a second opening would wait as long again, on
        // the GUI thread; the session meets this failure as if its own opening had.
        index.reset();
        if (error.isBusy())
            busy = std::current_exception();
    } catch (...) {
        // The session opens the index itself and meets the failure (or not) with its own handling.
        index.reset();
    }
    {
        const std::lock_guard guard(preopen->mutex);
        if (preopen->stage != Preopen::Stage::ended) {
            preopen->stage = Preopen::Stage::opened;
            preopen->indexFile = indexFile;
            preopen->index = std::move(index);
            preopen->busy = busy;
        }
        preopen->settled.notify_all();
    }
    // Ended while it opened: nobody takes it, and it closes here, on the pool.
    index.reset();
}

std::shared_ptr<Preopen> detachCurrent()
{
    const std::lock_guard guard(s_currentMutex);
    return std::exchange(s_current, nullptr);
}

} // namespace

void start(std::function<std::optional<QString>()> whichVault, QThreadPool* pool)
{
    release();
    auto preopen = std::make_shared<Preopen>();
    preopen->pool = pool ? pool : QThreadPool::globalInstance();
    {
        const std::lock_guard guard(s_currentMutex);
        s_current = preopen;
    }
    preopen->pool->start([preopen, whichVault = std::move(whichVault)] { run(preopen, whichVault); });
}

std::shared_ptr<NoteIndex> take(const QString& indexFile)
{
    const std::shared_ptr<Preopen> preopen = detachCurrent();
    if (!preopen)
        return nullptr;
    std::shared_ptr<NoteIndex> index;
    {
        std::unique_lock guard(preopen->mutex);
        // Not begun: the pool is busy with other work, and the caller opens the file sooner itself.
        if (preopen->stage == Preopen::Stage::queued) {
            preopen->stage = Preopen::Stage::ended;
            return nullptr;
        }
        preopen->settled.wait(guard, [&] { return preopen->stage == Preopen::Stage::opened; });
        preopen->stage = Preopen::Stage::ended;
        index = std::move(preopen->index);
        if (index && preopen->indexFile == indexFile)
            return index;
        if (preopen->busy && preopen->indexFile == indexFile)
            std::rethrow_exception(preopen->busy);
    }
    dropOnPool(preopen->pool, std::move(index));
    return nullptr;
}

void release()
{
    const std::shared_ptr<Preopen> preopen = detachCurrent();
    if (!preopen)
        return;
    std::shared_ptr<NoteIndex> index;
    {
        const std::lock_guard guard(preopen->mutex);
        // A pre-open still queued or opening is dropped by its task.
        const bool opened = preopen->stage == Preopen::Stage::opened;
        preopen->stage = Preopen::Stage::ended;
        if (opened)
            index = std::move(preopen->index);
    }
    dropOnPool(preopen->pool, std::move(index));
}

void setOpenerForTesting(std::function<std::shared_ptr<NoteIndex>(const QString& indexFile)> opener)
{
    const std::lock_guard guard(s_openerMutex);
    s_opener = std::move(opener);
}

} // namespace vesk::indexpreopen
