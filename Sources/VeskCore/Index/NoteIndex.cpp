// The connection and its SQL primitives: exec, run (cached statements), query, the backend choice and
// vectors. Lifecycle and schema are in NoteIndexSchema.cpp.

#include "Index/NoteIndex.h"

#include <sqlite3.h>

#include <cstring>

namespace vesk {

// A recursive lock that serves threads in order of arrival. The owner only raises its depth; any
// other thread draws a ticket and sleeps until m_serving reaches it. With m_serving at 4 and
// m_nextTicket at 5, ticket 4 holds the lock; a newcomer draws 5 and goes on once the final unlock
// moves m_serving to 5.
void IndexLock::lock()
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock guard(m_mutex);
    if (m_owner == me) {
        ++m_depth;
        return;
    }
    const quint64 ticket = m_nextTicket++;
    if (m_serving != ticket) {
        // The mutex is let go while the observer runs, so the observer may block or use this
        // lock's state. The ticket is already drawn, so the place in the queue is kept.
        if (void (*observer)() = s_waitObserver.load()) {
            guard.unlock();
            observer();
            guard.lock();
        }
    }
    m_changed.wait(guard, [&] { return m_serving == ticket; });
    m_owner = me;
    m_depth = 1;
}

std::atomic<void (*)()> IndexLock::s_waitObserver{nullptr};

void IndexLock::setWaitObserverForTesting(void (*observer)()) { s_waitObserver = observer; }

// A failed try draws no ticket; an abandoned one would stop the queue when its turn came.
bool IndexLock::try_lock()
{
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard guard(m_mutex);
    if (m_owner == me) {
        ++m_depth;
        return true;
    }
    if (m_serving != m_nextTicket)
        return false; // held, or others are waiting their turn
    ++m_nextTicket;
    m_owner = me;
    m_depth = 1;
    return true;
}

void IndexLock::unlock()
{
    {
        std::lock_guard guard(m_mutex);
        // The owner is not checked here, so only the thread that holds the lock may call this,
        // once for each successful lock.
        if (--m_depth != 0)
            return;
        m_owner = std::thread::id();
        ++m_serving;
    }
    // Everyone is woken because the waiters share one condition variable but wait for different
    // things, a ticket or a `ready` test; waking just one could pick a thread that cannot go on.
    m_changed.notify_all();
}

// Gives up the lock at whatever depth the caller holds it, waits for `ready`, then queues with a
// new ticket and restores the depth. Other threads can run in between, so the caller must look
// again at anything it knew about the index, `ready` included. `ready` is tested with m_mutex held
// and again only after a notification, so the change that makes it true must be followed by one,
// such as a final unlock.
void IndexLock::waitUntil(const std::function<bool()>& ready)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock guard(m_mutex);
    const int depth = m_owner == me ? m_depth : 0;
    if (depth > 0) {
        m_depth = 0;
        m_owner = std::thread::id();
        ++m_serving;
        m_changed.notify_all();
    }
    m_changed.wait(guard, ready);
    if (depth > 0) {
        const quint64 ticket = m_nextTicket++;
        m_changed.wait(guard, [&] { return m_serving == ticket; });
        m_owner = me;
        m_depth = depth;
    }
}

bool IndexLock::heldOnceByThisThread()
{
    std::lock_guard guard(m_mutex);
    return m_owner == std::this_thread::get_id() && m_depth == 1;
}

bool IndexLock::heldByThisThread()
{
    std::lock_guard guard(m_mutex);
    return m_owner == std::this_thread::get_id();
}

// Declared in a primitive after its lock guard and before its statement: when the primitive ends by an
// exception, its statement is finalized first, then a damaged file is rebuilt if nothing else holds the
// index.
struct NoteIndex::AfterFailure {
    const NoteIndex& index;
    // The count is taken at the start so that an exception already in flight is not mistaken for a
    // failure of this primitive: built during one unwinding it holds 1, and a normal end compares
    // 1 > 1.
    int exceptions = std::uncaught_exceptions();
    ~AfterFailure()
    {
        if (std::uncaught_exceptions() > exceptions)
            index.recoverIfSafe();
    }
};

std::atomic<bool> NoteIndex::s_fullTextAllowed{true};
std::atomic<int> NoteIndex::s_passCacheKiB{4096};
std::atomic<qint64> NoteIndex::s_passReadBytesPerBatch{1 << 20};
std::atomic<int> NoteIndex::s_busyTimeoutMilliseconds{busyTimeoutMilliseconds};

// The test is repeated in a loop because another pass can begin after the wait is satisfied but
// before this thread's new ticket is served.
void NoteIndex::awaitWriteTurn()
{
    // Called with the lock held. A full reindex of another thread keeps its transaction open between its
    // batches: a write now would land inside it (and be undone with it, or be overwritten by the pass's
    // older reading of the same file), so it waits for the pass to end.
    while (passOfAnotherThread())
        m_lock.waitUntil([&] { return !passOfAnotherThread(); });
}

// A default thread id means no pass is running. The pass's own thread is let through, as otherwise
// its writes would wait for themselves.
bool NoteIndex::passOfAnotherThread() const
{
    const std::thread::id pass = m_passThread.load();
    return pass != std::thread::id() && pass != std::this_thread::get_id();
}

void NoteIndex::setFullTextAllowedForTesting(bool allowed) { s_fullTextAllowed = allowed; }

void NoteIndex::setPassCacheSizeForTesting(int kibibytes) { s_passCacheKiB = kibibytes; }

void NoteIndex::setPassReadBytesPerBatchForTesting(qint64 bytes) { s_passReadBytesPerBatch = bytes; }

void NoteIndex::setBusyTimeoutForTesting(int milliseconds) { s_busyTimeoutMilliseconds = milliseconds; }

void NoteIndex::throwClosed() const { throw IndexError::cannotOpen(m_fileURL, QStringLiteral("index is closed")); }

QString NoteIndex::lastError() const
{
    const char* message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    return message && *message ? QString::fromUtf8(message) : QStringLiteral("unknown SQLite error");
}

void NoteIndex::exec(const QString& sql)
{
    std::lock_guard guard(m_lock);
    recoverIfSafe();
    const AfterFailure afterFailure{*this};
    if (!m_db)
        throwClosed();
    // The lookup is dropped before the SQL runs, so it is gone even if the statement fails. While
    // m_internalWrites is above 0 it is kept, and keeping it right is then up to the code that
    // raised the counter.
    if (m_internalWrites == 0)
        dropNameLookup();
    char* message = nullptr;
    const int result = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const QString detail = message && *message ? QString::fromUtf8(message) : lastError();
        // SQLite allocated the message, so it is freed here once `detail` holds a copy, and on the
        // success path below; freeing null does nothing.
        sqlite3_free(message);
        forgetVectorChanges();
        const IndexError error = IndexError::sql(sql, detail, sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db));
        noticeFailure(error);
        throw error;
    }
    sqlite3_free(message);
}

void NoteIndex::run(const QString& sql, const SQLValues& values)
{
    std::lock_guard guard(m_lock);
    // This comes before the other checks because waiting releases the lock: another thread may
    // close the index meanwhile, so m_db is tested only afterwards.
    awaitWriteTurn();
    recoverIfSafe();
    const AfterFailure afterFailure{*this};
    if (!m_db)
        throwClosed();
    if (m_internalWrites == 0)
        dropNameLookup();
    // The cache key is the SQL text itself, so changing values belong in `values`; written into
    // the text, each would leave another statement in the cache.
    std::shared_ptr<Statement> statement = m_writeCache.value(sql);
    if (!statement) {
        try {
            statement = std::make_shared<Statement>(m_db, sql);
        } catch (const IndexError& error) {
            noticeFailure(error);
            throw;
        }
        m_writeCache.insert(sql, statement);
    }
    statement->reset();
    statement->bind(values);
    int result = SQLITE_ROW;
    // Rows the statement returns are stepped over and discarded; only reaching SQLITE_DONE counts
    // as success.
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement->handle());
    if (result != SQLITE_DONE) {
        // Read before the reset, because later calls on the same connection can replace SQLite's
        // message.
        const QString detail = lastError();
        statement->reset();
        forgetVectorChanges();
        const IndexError error = IndexError::sql(statement->sql(), detail, result, sqlite3_system_errno(m_db));
        noticeFailure(error);
        throw error;
    }
    // No cached statement keeps a read cursor open or holds bound copies between uses.
    statement->reset();
}

void NoteIndex::query(const QString& sql, const SQLValues& values, const std::function<void(const Row&)>& row) const
{
    std::lock_guard guard(m_lock);
    recoverIfSafe();
    const AfterFailure afterFailure{*this};
    if (!m_db)
        throwClosed();
    // Prepared anew for each call, so a callback may run the same SQL again without disturbing
    // this one. Declared after afterFailure, it is finalized before any recovery, also when `row`
    // throws.
    std::optional<Statement> statement;
    try {
        statement.emplace(m_db, sql);
    } catch (const IndexError& error) {
        noticeFailure(error);
        throw;
    }
    statement->bind(values);
    int result = sqlite3_step(statement->handle());
    // One Row over the statement's handle serves every step, so a callback must take what it needs
    // before it returns.
    const Row current(statement->handle());
    while (result == SQLITE_ROW) {
        row(current);
        result = sqlite3_step(statement->handle());
    }
    if (result != SQLITE_DONE) {
        const IndexError error = IndexError::sql(statement->sql(), lastError(), result, sqlite3_system_errno(m_db));
        noticeFailure(error);
        throw error;
    }
}

void NoteIndex::queryCached(const QString& sql, const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                            const std::function<void(const Row&)>& row) const
{
    std::lock_guard guard(m_lock);
    recoverIfSafe();
    const AfterFailure afterFailure{*this};
    if (!m_db)
        throwClosed();
    // This shared pointer keeps the statement alive for the whole call, even if the cache lets go
    // of it while a callback runs.
    std::shared_ptr<Statement> statement = m_readCache.value(sql);
    if (!statement || sqlite3_stmt_busy(statement->handle())) {
        // A statement still stepping (a callback that searches again) is left alone: this use gets its own.
        std::shared_ptr<Statement> made;
        try {
            made = std::make_shared<Statement>(m_db, sql);
        } catch (const IndexError& error) {
            noticeFailure(error);
            throw;
        }
        // Only the first statement for a text is cached. One made because the cached one is busy
        // ends with this call, and the cached one stays in place.
        if (!statement)
            m_readCache.insert(sql, made);
        statement = std::move(made);
    }
    const Statement::Stepped stepped = statement->stepThrough(values, bindMore, row);
    if (stepped.result != SQLITE_DONE) {
        // The message and errno that stepThrough brought back come first; the connection's current
        // message is used only when it gave none.
        const IndexError error = IndexError::sql(statement->sql(),
                                                 stepped.message.isEmpty() ? lastError() : stepped.message,
                                                 stepped.result, stepped.systemErrno);
        noticeFailure(error);
        throw error;
    }
}

// Takes only the small backend lock, so reading the choice does not wait for a query or write that
// holds m_lock.
KeywordBackend NoteIndex::keywordBackend() const
{
    std::lock_guard guard(m_backendLock);
    return m_storedKeywordBackend;
}

// Takes m_lock first and m_backendLock second, so the choice cannot change while another thread is
// inside a primitive. Code that needs both must keep this order, or two threads could block each
// other.
void NoteIndex::useKeywordBackend(KeywordBackend backend)
{
    std::lock_guard guard(m_lock);
    std::lock_guard backendGuard(m_backendLock);
    m_storedKeywordBackend = backend;
}

QByteArray NoteIndex::encode(const std::vector<float>& vector)
{
    // Native byte order (little-endian on every supported processor), no header.
    return QByteArray(reinterpret_cast<const char*>(vector.data()), qsizetype(vector.size() * sizeof(float)));
}

// The division drops an incomplete last value: 10 bytes give 2 floats, and 8 bytes are copied.
// Copying avoids reading floats through a pointer that may not be aligned for them, and empty
// input skips the copy because its pointer may be null.
std::vector<float> NoteIndex::decode(const QByteArray& bytes)
{
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

} // namespace vesk
