// Read-only connections for searches, beside the index's own connection.
//
// The index file is in write-ahead mode: a connection of its own reads the last committed state while the
// index's connection writes, and needs neither the index lock nor SQLite's write lock. Searches go through
// these, so a search from the window never waits for a full reindex's batch, the end of its pass, a save or
// a checkpoint; it sees what was committed when its statement began, never half of a note's rows.
//
// A connection is taken from the idle list for one statement and given back; each keeps the statements it
// prepared. Readers are shut out (and the open ones closed) while the file must have no other connection:
// a full reindex of an empty index writing through a rollback journal, a connection that holds the file alone
// on a full disk, and while the file is closed or made anew. Searches then run on the index's connection.

#include "Index/NoteIndex.h"
#include "Index/NoteTokenizer.h"
#include "Index/TopRows.h"

#include <QFile>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

// Idle connections kept open; more searches at once open more, closed when given back.
constexpr std::size_t idleReaders = 4;
// Prepared statements kept per connection.
constexpr qsizetype statementsKept = 64;

} // namespace

struct NoteIndex::Readers {
    struct Connection {
        sqlite3* db = nullptr;
        quint64 generation = 0;
        QHash<QString, std::shared_ptr<Statement>> statements;
        ~Connection()
        {
            statements.clear();
            sqlite3_close_v2(db);
        }
    };

    std::mutex mutex;
    std::condition_variable released;
    QByteArray file;                                // under mutex
    std::vector<std::unique_ptr<Connection>> idle; // under mutex
    int inUse = 0;                                 // under mutex
    bool allowed = false;                          // under mutex
    quint64 generation = 0;                        // under mutex: connections of another are closed on return

    // A connection to read with, or none while readers are shut out or one cannot be opened.
    std::unique_ptr<Connection> take()
    {
        QByteArray path;
        quint64 current = 0;
        {
            std::lock_guard guard(mutex);
            if (!allowed)
                return nullptr;
            ++inUse;
            if (!idle.empty()) {
                std::unique_ptr<Connection> connection = std::move(idle.back());
                idle.pop_back();
                return connection;
            }
            path = file;
            current = generation;
        }
        auto connection = std::make_unique<Connection>();
        connection->generation = current;
        if (sqlite3_open_v2(path.constData(), &connection->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            connection.reset();
            give(nullptr);
            return nullptr;
        }
        sqlite3_busy_timeout(connection->db, s_busyTimeoutMilliseconds.load());
        NoteTokenizer::registerOn(connection->db);
        registerSearchFunctions(connection->db);
        return connection;
    }

    void give(std::unique_ptr<Connection> connection)
    {
        std::unique_ptr<Connection> closing;
        {
            std::lock_guard guard(mutex);
            --inUse;
            if (connection && allowed && connection->generation == generation && idle.size() < idleReaders)
                idle.push_back(std::move(connection));
            else
                closing = std::move(connection);
        }
        released.notify_all();
    }

    // Shuts readers out and waits for those reading to finish; their connections close.
    void shutOut()
    {
        std::vector<std::unique_ptr<Connection>> closing;
        {
            std::unique_lock guard(mutex);
            allowed = false;
            ++generation;
            closing.swap(idle);
            released.wait(guard, [this] { return inUse == 0; });
        }
    }

    void letIn(const QByteArray& path)
    {
        std::lock_guard guard(mutex);
        file = path;
        allowed = true;
    }
};

void NoteIndex::shutOutReaders()
{
    if (m_readers)
        m_readers->shutOut();
}

void NoteIndex::letReadersIn()
{
    // Made by the first opening, during construction, before any other thread can see the index.
    if (!m_readers)
        m_readers = std::make_shared<Readers>();
    m_readers->letIn(QFile::encodeName(m_fileURL));
}

void NoteIndex::readQuery(const QString& sql, const SQLValues& values, const std::function<void(sqlite3_stmt*)>& bindMore,
                          const std::function<void(const Row&)>& row) const
{
    // The index's own connection when this thread holds the lock: it reads its own writes, also those of a
    // transaction not yet committed.
    const std::shared_ptr<Readers> readers = m_readers;
    if (!readers || m_lock.heldByThisThread()) {
        queryCached(sql, values, bindMore, row);
        return;
    }
    std::unique_ptr<Readers::Connection> connection = readers->take();
    if (!connection) {
        queryCached(sql, values, bindMore, row);
        return;
    }
    std::optional<IndexError> failure; // of a statement that failed after its first row
    // False when the statement could not be prepared or failed before its first row: the index's connection
    // then runs it (after this one is given back, since shutting readers out waits for it under the lock),
    // and reports or rebuilds what is wrong.
    const auto readHere = [&] {
        std::shared_ptr<Statement> statement = connection->statements.value(sql);
        if (!statement || sqlite3_stmt_busy(statement->handle())) {
            // A statement still stepping (a callback that searches again) is left alone: this use gets its own.
            std::shared_ptr<Statement> made;
            try {
                made = std::make_shared<Statement>(connection->db, sql);
            } catch (const IndexError&) {
                return false;
            }
            // Searches with filters or the LIKE backend make texts of their own: the cache is bounded.
            if (connection->statements.size() >= statementsKept)
                connection->statements.clear();
            if (!statement)
                connection->statements.insert(sql, made);
            statement = std::move(made);
        }
        const Statement::Stepped stepped = statement->stepThrough(values, bindMore, row);
        if (stepped.result != SQLITE_DONE && stepped.rows == 0)
            return false;
        if (stepped.result != SQLITE_DONE) {
            failure = IndexError::sql(statement->sql(), stepped.message, stepped.result, stepped.systemErrno);
            noticeFailure(*failure);
        }
        return true;
    };
    bool answered = false;
    {
        struct Giving {
            Readers& readers;
            std::unique_ptr<Readers::Connection>& connection;
            bool keep = true;
            ~Giving()
            {
                if (!keep)
                    connection.reset();
                readers.give(std::move(connection));
            }
        } giving{*readers, connection};
        answered = readHere();
        giving.keep = answered;
    }
    if (failure) {
        // A damaged file is rebuilt now, as after a failure on the index's connection (once this connection
        // is given back: the rebuild closes every reader).
        {
            std::lock_guard guard(m_lock);
            recoverIfSafe();
        }
        throw *failure;
    }
    if (!answered)
        queryCached(sql, values, bindMore, row);
}

} // namespace vesk
