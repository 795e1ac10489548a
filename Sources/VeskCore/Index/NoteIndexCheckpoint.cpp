// Checkpoints of the write-ahead log, off the committing thread.
//
// SQLite's own automatic checkpoint runs inside the commit that takes the log past its mark: that commit
// then copies every logged page into the database file and waits for two flushes to disk, which on a busy
// disk takes tens of milliseconds, and the commit is often a note's save on the GUI thread. Here the mark
// only starts a passive checkpoint on a short-lived thread with a connection of its own: it needs neither
// the index lock nor SQLite's write lock, so commits go on while it copies, and the log starts again from
// its beginning at the first commit after a checkpoint that caught up with it.
//
// A passive checkpoint copies no further than the oldest snapshot a reader holds. Beside a long reader (the
// unlinked-mention scan reads page after page) it therefore ends after copying little, and the next commit,
// the log still past the mark, would start another at once: a thread, a connection opened and its schema
// read, for every save, which then runs beside the save and takes processor time and allocator locks from
// it (a save's time grew by half). So a checkpoint that could not catch up is followed by the next only
// once another mark's worth of pages has been logged, as SQLite's own schedule would have it.
//
// The log starts again from its beginning only at a write that finds every page of it copied. Under a
// steady stream of commits (a sync or a checkout bringing notes one by one) that never happens by itself:
// commits land while the checkpoint copies, so it ends a few pages short, and the next commit starts another
// that again ends short. The log then grows without end and a checkpoint starts every few commits. So once a
// checkpoint has copied the whole log it saw, the commit that finds it ended copies what was logged since
// itself, on its own connection: no other commit can come in between (commits hold the index lock), the next
// write finds the log wholly copied and starts it again. That copy waits for the disk as SQLite's own would,
// so it is left to the commit only when the tail is short, or after a few checkpoints that did not catch up
// with the commits (which then log faster than a checkpoint copies).

#include "Index/NoteIndex.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk {

namespace {

// SQLite's own default mark, in pages of the log.
constexpr int checkpointMark = 1000;
// The most pages logged since a checkpoint that copied the whole log it saw which a commit copies itself.
constexpr int checkpointTail = checkpointMark / 2;
// Checkpoints that ended behind the commits after which a commit copies the rest itself, however long.
constexpr int checkpointRounds = 4;

std::atomic<void (*)(bool)> s_checkpointObserver{nullptr};
std::atomic<void (*)(bool)> s_checkpointCopyHook{nullptr};

} // namespace

struct NoteIndex::Checkpointer : std::enable_shared_from_this<Checkpointer> {
    QByteArray file;
    std::mutex mutex;
    std::condition_variable finished;
    bool running = false;
    bool stopped = false;
    // The log's length in pages at which the next checkpoint starts: the mark, or further on after a
    // checkpoint that a reader's snapshot stopped short of the log's end. Written by the checkpoint's thread.
    std::atomic<int> nextStart{checkpointMark};
    // The log's length when the last checkpoint ended having copied all of it; -1 when it ended short of
    // the log's end or has been followed up. Written by the checkpoint's thread.
    std::atomic<int> copiedThrough{-1};
    int lastLogPages = 0; // under the index lock: the log's length at the last commit
    // Checkpoints started since the log last started again or a commit copied its tail.
    std::atomic<int> rounds{0};

    // Called by SQLite after each commit with the pages now in the log (under the index lock).
    static int committed(void* data, sqlite3* db, const char*, int pages)
    {
        auto* self = static_cast<Checkpointer*>(data);
        // A shorter log than at the last commit has started again from its beginning: whatever held the
        // last checkpoint short is behind it.
        if (pages < self->lastLogPages) {
            self->nextStart = checkpointMark;
            self->rounds = 0;
        }
        self->lastLogPages = pages;
        if (self->idle()) {
            const int through = self->copiedThrough.exchange(-1);
            if (through >= 0 && through <= pages
                && (pages - through <= checkpointTail || self->rounds >= checkpointRounds)) {
                // A passive checkpoint waits for no reader: one that holds an older snapshot leaves the log
                // as it is, and the mark starts the next checkpoint as before.
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                self->rounds = 0;
                return SQLITE_OK;
            }
        }
        if (pages >= checkpointMark && pages >= self->nextStart.load())
            self->start();
        return SQLITE_OK;
    }

    bool idle()
    {
        std::lock_guard guard(mutex);
        return !running;
    }

    void start()
    {
        {
            std::lock_guard guard(mutex);
            if (running || stopped)
                return;
            running = true;
        }
        rounds = std::min(rounds.load() + 1, checkpointRounds);
        if (void (*observer)(bool) = s_checkpointObserver.load())
            observer(false);
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void run()
    {
        sqlite3* connection = nullptr;
        if (sqlite3_open_v2(file.constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK) {
            // The connection learns that the file is in write-ahead mode only once it has read it.
            sqlite3_exec(connection, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
            // A passive checkpoint copies what it can without waiting for readers or writers; what it leaves
            // is taken by the next one.
            int logPages = -1;
            int copied = -1;
            void (*copyHook)(bool) = s_checkpointCopyHook.load();
            if (copyHook)
                copyHook(false);
            const int result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
            if (copyHook)
                copyHook(true);
            const bool whole = result == SQLITE_OK && copied >= 0 && copied == logPages;
            nextStart = result == SQLITE_OK && copied >= 0 && copied < logPages ? logPages + checkpointMark : checkpointMark;
            copiedThrough = whole ? logPages : -1;
        }
        sqlite3_close_v2(connection);
        {
            std::lock_guard guard(mutex);
            running = false;
            finished.notify_all();
        }
        if (void (*observer)(bool) = s_checkpointObserver.load())
            observer(true);
    }

    // Waits for a running checkpoint and starts no other.
    void stop()
    {
        std::unique_lock guard(mutex);
        stopped = true;
        finished.wait(guard, [this] { return !running; });
    }

    // Waits for a running checkpoint to end. With the index lock held no other starts (they start from
    // commits, which hold it).
    void awaitIdle()
    {
        std::unique_lock guard(mutex);
        finished.wait(guard, [this] { return !running; });
    }
};

void NoteIndex::startCheckpointing()
{
    stopCheckpointing();
    // A closed index has nothing to checkpoint (a pass ended by the index closing under it gets here).
    if (!m_db)
        return;
    m_checkpointer = std::make_shared<Checkpointer>();
    m_checkpointer->file = QFile::encodeName(m_fileURL);
    // The hook replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(m_db, &Checkpointer::committed, m_checkpointer.get());
    // Without a limit the log file keeps the size of the largest burst of writes it ever held (a full
    // reindex, the embedding back-fill) for as long as the index is open; with one, the first commit after a
    // checkpoint has caught up cuts it back. A failure leaves the log as it was.
    const QByteArray limit = "PRAGMA journal_size_limit = " + QByteArray::number(s_logSizeLimit.load());
    sqlite3_exec(m_db, limit.constData(), nullptr, nullptr, nullptr);
}

std::atomic<qint64> NoteIndex::s_logSizeLimit{4 * 1024 * 1024};

void NoteIndex::setLogSizeLimitForTesting(qint64 bytes) { s_logSizeLimit = bytes; }

void NoteIndex::setCheckpointObserverForTesting(void (*observer)(bool ended)) { s_checkpointObserver = observer; }

void NoteIndex::setCheckpointCopyHookForTesting(void (*hook)(bool copied)) { s_checkpointCopyHook = hook; }

bool NoteIndex::truncateLog()
{
    std::lock_guard guard(m_lock);
    if (!m_db || m_transactionDepth != 0 || sqlite3_get_autocommit(m_db) == 0 || passOfAnotherThread())
        return false;
    // A checkpoint of the other connection holds the checkpoint lock, which SQLite does not wait for.
    if (m_checkpointer)
        m_checkpointer->awaitIdle();
    // Searches read on connections of their own: the log cannot be emptied while one of them reads from it.
    // Rather than wait for them (with the lock held, so a save would wait too), what can be copied is, as a
    // passive checkpoint would, and the first commit after a checkpoint that catches up cuts the log back.
    sqlite3_busy_timeout(m_db, 0);
    int logFrames = -1;
    int copied = -1;
    const int result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    sqlite3_busy_timeout(m_db, s_busyTimeoutMilliseconds.load());
    return result == SQLITE_OK && logFrames == 0;
}

void NoteIndex::checkpointNow()
{
    if (!m_db)
        return;
    // One the last commit's hook started holds the checkpoint lock: it copies what it can, this one the rest.
    if (m_checkpointer)
        m_checkpointer->awaitIdle();
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void NoteIndex::checkpointBesideReaders()
{
    std::shared_ptr<Checkpointer> checkpointer;
    {
        std::lock_guard guard(m_lock);
        checkpointer = m_checkpointer;
        if (!checkpointer) {
            checkpointNow();
            return;
        }
    }
    // Without the index lock: reads on the index's connection go on while the other connection copies. One
    // that the last commit started holds the checkpoint lock: it copies what it can, the next one the rest.
    checkpointer->awaitIdle();
    checkpointer->start();
    checkpointer->awaitIdle();
}

void NoteIndex::stopCheckpointing()
{
    if (!m_checkpointer)
        return;
    if (m_db)
        sqlite3_wal_hook(m_db, nullptr, nullptr);
    m_checkpointer->stop();
    m_checkpointer.reset();
}

} // namespace vesk
