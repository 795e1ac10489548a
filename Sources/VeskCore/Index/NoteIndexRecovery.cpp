// A damaged index file: noticed in the errors of the primitives, discarded and made anew once nothing holds
// the index, once per opening; and the full reindex that meets the damage, which runs once more into the
// new file.
//
// The file is only a cache of the notes, so nothing is repaired: SQLITE_CORRUPT or SQLITE_NOTADB from any
// statement means the file goes. The rebuild waits for a moment when no statement of the index is open and
// no transaction runs (the primitives check on entry and as they fail, transactions after their rollback),
// so no caller is left holding a statement of the closed connection. It happens at most once per opening:
// a file that is damaged again (a failing disk) is left failing rather than rebuilt in a loop.

#include "Index/IndexLog.h"
#include "Index/NoteIndex.h"

#include <QFileInfo>

namespace vesk {

namespace {

// The index whose fullReindex() this thread is in, if any: a rebuild it causes is filled by that pass.
thread_local const NoteIndex* t_reindexing = nullptr;

} // namespace

void NoteIndex::setOnRebuiltAfterDamage(std::function<void()> callback)
{
    std::lock_guard guard(m_lock);
    m_onRebuiltAfterDamage = std::move(callback);
}

void NoteIndex::noticeFailure(const IndexError& error) const
{
    if (error.isDiskFull()) {
        noticeDiskFull();
        return;
    }
    if (!error.isDamage())
        return;
    if (!m_rebuiltAfterDamage)
        m_damaged = true;
    else if (!m_damagedAgain.exchange(true))
        qCWarning(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                      << "damaged again; not rebuilt twice in one opening.";
}

void NoteIndex::recoverIfSafe() const noexcept
{
    if (!m_damaged.load(std::memory_order_relaxed) || !m_constructed)
        return;
    auto* self = const_cast<NoteIndex*>(this);
    if (!self->m_lock.heldOnceByThisThread() || m_transactionDepth != 0 || m_passThread.load() != std::thread::id())
        return; // a caller above may still hold a statement, or a transaction is open: later
    try {
        self->rebuildDamagedFile();
    } catch (...) {
        // rebuildDamagedFile() reports its own failures; nothing may leave a destructor.
    }
}

bool NoteIndex::rebuildAfterDamage()
{
    std::lock_guard guard(m_lock);
    // Another thread's full reindex keeps its transaction open between batches: the file goes after it.
    awaitWriteTurn();
    if (!m_lock.heldOnceByThisThread() || m_transactionDepth != 0)
        return false;
    return rebuildDamagedFile();
}

bool NoteIndex::rebuildDamagedFile()
{
    if (!m_db)
        return false; // closed by its owner: nothing to rebuild
    m_damaged = false;
    if (m_rebuiltAfterDamage)
        return false;
    const QString name = QFileInfo(m_fileURL).fileName();
    m_rebuiltAfterDamage = true;
    qCWarning(indexLog).noquote() << "Index" << name << "damaged; discarding it and rebuilding from the notes.";
    try {
        m_bulkMode = false;
        m_fullTextByHand = false;
        dropNameLookup();
        discardDatabaseFile();
        open();
        createSchema();
        forgetVectorChanges();
    } catch (const std::exception& error) {
        // The index stays closed: every operation fails with "index is closed".
        qCWarning(indexLog).noquote() << "Index" << name << "could not be rebuilt.";
        qCDebug(indexLog).noquote() << "Index rebuild failed:" << describeError(error);
        closeConnection();
        return false;
    }
    if (t_reindexing != this && m_onRebuiltAfterDamage)
        m_onRebuiltAfterDamage();
    return true;
}

ReindexSummary NoteIndex::fullReindex(const Vault& vault, const ProgressCallback& progress)
{
    // While this thread is in here, a rebuild it causes needs no announcing: the pass fills the new file.
    struct Inside {
        const NoteIndex* before = std::exchange(t_reindexing, nullptr);
        explicit Inside(const NoteIndex* index) { t_reindexing = index; }
        ~Inside() { t_reindexing = before; }
    } inside(this);
    const bool rebuiltBefore = m_rebuiltAfterDamage;
    try {
        return fullReindexPass(vault, progress);
    } catch (const IndexError& error) {
        // Rebuilt while the pass failed (its rollback was the moment), or damaged and rebuilt now.
        const bool rebuilt = (!rebuiltBefore && m_rebuiltAfterDamage) || ((error.isDamage() || m_damaged) && rebuildAfterDamage());
        if (!rebuilt)
            throw;
    }
    // Once more, into the empty file; a failure now is reported as it is.
    return fullReindexPass(vault, progress);
}

} // namespace vesk
