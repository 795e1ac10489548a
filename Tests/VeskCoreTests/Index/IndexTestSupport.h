#pragma once

// Shared pieces of the index tests: a fixture with a fresh index file in a temporary folder, helpers that
// read single values, and a guard for the full-text test switch.

#include "Index/NoteIndex.h"
#include "Index/NoteTokenizer.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "TestSupport/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk::testsupport {

// Turns the FTS5 module off for new indexes while alive.
struct WithoutFullText {
    WithoutFullText() { NoteIndex::setFullTextAllowedForTesting(false); }
    ~WithoutFullText() { NoteIndex::setFullTextAllowedForTesting(true); }
};

// Collects every message logged (debug ones included) while alive, as "category: text".
class LogCapture {
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("com.harlund.vesk.*=true"));
    }
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const
    {
        std::lock_guard guard(m_mutex);
        return m_messages;
    }
    // The messages holding `text`.
    QStringList containing(const QString& text) const { return messages().filter(text, Qt::CaseInsensitive); }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (LogCapture* capture = current()) {
            std::lock_guard guard(capture->m_mutex);
            capture->m_messages << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") + text;
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// The rows of `sql` (one or more statements) run on a connection of its own to `file`, as the sqlite3
// command line prints them: the columns of a row joined by "|", NULL as the empty text. The connection
// knows the note tokenizer, as every connection to an index must; it is the oracle of hand-written FTS5
// queries, independent of the index's own search code.
inline QStringList sqliteRows(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        ADD_FAILURE() << "cannot open " << file.toStdString();
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    EXPECT_TRUE(NoteTokenizer::registerOn(db));
    char* message = nullptr;
    const auto collect = [](void* out, int count, char** values, char**) {
        QStringList columns;
        for (int i = 0; i < count; ++i)
            columns << (values[i] ? QString::fromUtf8(values[i]) : QString());
        static_cast<QStringList*>(out)->append(columns.join(u'|'));
        return 0;
    };
    if (sqlite3_exec(db, sql.toUtf8().constData(), collect, &rows, &message) != SQLITE_OK)
        ADD_FAILURE() << (message ? message : "unknown SQLite error") << " in " << sql.toStdString();
    sqlite3_free(message);
    sqlite3_close_v2(db);
    return rows;
}

class IndexTest : public TempDirTest {
protected:
    IndexTest() : TempDirTest(QStringLiteral("index")) {}

    QString indexPath() const { return path(QStringLiteral("support/index.sqlite")); }

    NoteIndex& index()
    {
        if (!m_index)
            m_index = std::make_unique<NoteIndex>(indexPath());
        return *m_index;
    }
    void reopen()
    {
        m_index.reset();
        m_index = std::make_unique<NoteIndex>(indexPath());
    }
    void drop() { m_index.reset(); }

    qint64 integer(const QString& sql, const SQLValues& values = {})
    {
        qint64 value = -1;
        index().query(sql, values, [&](const Row& row) { value = row.integer(0); });
        return value;
    }
    QStringList texts(const QString& sql, const SQLValues& values = {})
    {
        QStringList values_;
        index().query(sql, values, [&](const Row& row) { values_ << (row.isNull(0) ? QStringLiteral("<null>") : row.text(0)); });
        return values_;
    }

    // A chunk row written by hand: its text is appended to the note's stored body (a `note_text` row is made
    // when the note has none) and the chunk is that slice of the body.
    void addChunkRow(const QString& path, qint64 ordinal, const QString& text, const SQLValue& vector = SQLValue::null(),
                     const SQLValue& provider = SQLValue::null())
    {
        index().run(QStringLiteral("INSERT INTO note_text (note_path, title, body) SELECT ?1, '', ''\n"
                                   "WHERE NOT EXISTS (SELECT 1 FROM note_text WHERE note_path = ?1)"),
                    {SQLValue::text(path)});
        const qint64 start = integer(QStringLiteral("SELECT length(body) FROM note_text WHERE note_path = ?"), {SQLValue::text(path)});
        index().run(QStringLiteral("UPDATE note_text SET body = body || ? WHERE note_path = ?"), {SQLValue::text(text), SQLValue::text(path)});
        index().run(QStringLiteral("INSERT INTO chunks (note_path, ordinal, trail, body_start, body_length, vector, embed_provider)\n"
                                   "VALUES (?, ?, NULL, ?, length(?), ?, ?)"),
                    {SQLValue::text(path), SQLValue::integer(ordinal), SQLValue::integer(start), SQLValue::text(text), vector, provider});
    }

    // A note of the given path and text, indexed as the vault session does it.
    static Note note(const QString& relativePath, qint64 size = 10, QDateTime modified = QDateTime::fromSecsSinceEpoch(1'700'000'000))
    {
        Note n;
        n.relativePath = relativePath;
        n.url = QStringLiteral("/vault/") + relativePath;
        n.modified = modified;
        n.created = QDateTime::fromSecsSinceEpoch(1'600'000'000);
        n.size = size;
        return n;
    }
    bool reindex(const QString& relativePath, const QString& text)
    {
        const FrontmatterDoc doc(text);
        return index().reindex(note(relativePath), MarkdownScanner::scan(doc.body, true), doc);
    }

private:
    std::unique_ptr<NoteIndex> m_index;
};

// Runs `beside` on this thread while another thread holds the index lock inside a transaction in which it ran
// `write`; the transaction commits once `beside` has returned. The other thread lets go by itself after a long
// while, so that a `beside` waiting for it fails instead of hanging: false when it had to.
inline bool besideAHeldTransaction(NoteIndex& index, const std::function<void()>& write,
                                   const std::function<void()>& beside)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool written = false, release = false, timedOut = false;
    std::thread writer([&] {
        index.transaction([&] {
            write();
            std::unique_lock guard(mutex);
            written = true;
            changed.notify_all();
            timedOut = !changed.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
        });
    });
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return written; });
    }
    beside();
    {
        std::lock_guard guard(mutex);
        release = true;
        changed.notify_all();
    }
    writer.join();
    return !timedOut;
}

} // namespace vesk::testsupport
