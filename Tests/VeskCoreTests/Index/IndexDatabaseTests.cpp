// The connection primitives, transactions, errors and the schema lifecycle of the index file.

#include "Index/IndexSchema.h"
#include "IndexTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk {
namespace {

using testsupport::IndexTest;
using testsupport::WithoutFullText;

// What SQLite records of a CREATE statement: without "IF NOT EXISTS" and the final semicolon.
QString stored(QString statement)
{
    statement.replace(QStringLiteral(" IF NOT EXISTS"), QString());
    if (statement.endsWith(u';'))
        statement.chop(1);
    return statement;
}

class IndexDatabase : public IndexTest {};

TEST_F(IndexDatabase, NewFileHasEveryStatementOfTheSchemaVerbatim)
{
    QMap<QString, QString> expected;
    const auto nameOf = [](const QString& text) {
        static const QRegularExpression name(QStringLiteral("^CREATE (?:VIRTUAL )?(?:TABLE|INDEX|TRIGGER) (?:IF NOT EXISTS )?(\\w+)"));
        return name.match(text).captured(1);
    };
    for (const QStringList* list : {&IndexSchema::tableStatements(), &IndexSchema::indexStatements(), &IndexSchema::triggerStatements()})
        for (const QString& statement : *list)
            expected.insert(nameOf(statement), stored(statement));
    expected.insert(QStringLiteral("notes_fts"), stored(IndexSchema::fullTextStatement(QStringLiteral("vesk_cjk unicode61 remove_diacritics 2"))));
    ASSERT_EQ(expected.size(), 15 + 13 + 3 + 1);

    QMap<QString, QString> actual;
    index().query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'notes_fts_%'"), {},
                  [&](const Row& row) { actual.insert(row.text(0), row.text(1)); });
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(index().keywordBackend(), KeywordBackend::fts5);
    // A chunk's text is not stored: the chunk holds its heading trail and its place in the note's body.
    EXPECT_EQ(texts(QStringLiteral("SELECT name FROM pragma_table_info('chunks') ORDER BY cid")),
              (QStringList{"note_path", "ordinal", "trail", "body_start", "body_length", "vector", "embed_provider"}));
    EXPECT_EQ(NoteIndex::schemaVersion, 6);

    // The one row of schema_version: (1, the current version, creation time, NULL).
    index().query(QStringLiteral("SELECT id, version, created, last_full_reindex FROM schema_version"), {}, [&](const Row& row) {
        EXPECT_EQ(row.integer(0), 1);
        EXPECT_EQ(row.integer(1), NoteIndex::schemaVersion);
        EXPECT_NEAR(row.real(2), QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);
        EXPECT_TRUE(row.isNull(3));
    });
    EXPECT_EQ(texts(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
}

TEST_F(IndexDatabase, ReopeningKeepsRowsAndTheCreationTime)
{
    index().run(QStringLiteral("UPDATE schema_version SET created = 12.5"));
    index().run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES (?, ?)"), {SQLValue::text("a.md"), SQLValue::text("x")});
    reopen();
    EXPECT_EQ(texts(QStringLiteral("SELECT created FROM schema_version")), QStringList{QStringLiteral("12.5")});
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 1);
}

// An index made before the link pairs had an index of their own gets it when it is opened, keeping its
// rows, and the update that settles a pair's links finds the pair's rows through it.
TEST_F(IndexDatabase, AnIndexMadeBeforeTheLinkPairIndexGetsItOnOpen)
{
    index().run(QStringLiteral("INSERT INTO links (source_path, target_name) VALUES ('A.md', 'index')"));
    index().exec(QStringLiteral("DROP INDEX idx_links_target_source"));
    ASSERT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_links_target_source'")), 0);
    reopen();
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_links_target_source'")), 1);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM links")), 1);

    QStringList plan;
    index().query(QStringLiteral("EXPLAIN QUERY PLAN UPDATE links SET target_resolved_path = ? "
                                 "WHERE source_path = ? AND target_name = ?"),
                  {SQLValue::text(QStringLiteral("index.md")), SQLValue::text(QStringLiteral("A.md")),
                   SQLValue::text(QStringLiteral("index"))},
                  [&](const Row& row) { plan << row.text(3); });
    // SQLite's wording of a plan differs between its versions; what counts is that the table is searched
    // through that index, never scanned.
    static const QRegularExpression throughTheIndex(QStringLiteral("\\bUSING (COVERING )?INDEX idx_links_target_source\\b"));
    EXPECT_TRUE(std::any_of(plan.cbegin(), plan.cend(), [](const QString& step) { return throughTheIndex.match(step).hasMatch(); }))
        << plan.join(u'\n').toStdString();
    EXPECT_FALSE(std::any_of(plan.cbegin(), plan.cend(), [](const QString& step) { return step.startsWith(QStringLiteral("SCAN")); }))
        << plan.join(u'\n').toStdString();
}

TEST_F(IndexDatabase, OtherSchemaVersionsAreDiscardedWithTheirLogFiles)
{
    // The version before the current one stored chunk vectors as floats.
    for (const int version : {1, NoteIndex::schemaVersion - 1, NoteIndex::schemaVersion + 1}) {
        SCOPED_TRACE(version);
        index().run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES ('a.md', 'x')"));
        index().run(QStringLiteral("UPDATE schema_version SET version = ?"), {SQLValue::integer(version)});
        drop();
        // Leftover log files of the old database must go with it.
        testsupport::writeFile(indexPath() + "-wal", "junk");
        testsupport::writeFile(indexPath() + "-shm", "junk");
        EXPECT_EQ(integer(QStringLiteral("SELECT version FROM schema_version")), NoteIndex::schemaVersion);
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 0);
        drop();
    }
}

TEST_F(IndexDatabase, EmptyVersionTableCountsAsCurrentAndIsCompleted)
{
    index().run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES ('a.md', 'x')"));
    index().run(QStringLiteral("DELETE FROM schema_version"));
    reopen();
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 1);
    EXPECT_EQ(integer(QStringLiteral("SELECT version FROM schema_version")), NoteIndex::schemaVersion);
}

TEST_F(IndexDatabase, FileOfRandomBytesIsReplaced)
{
    QByteArray junk;
    for (int i = 0; i < 8192; ++i)
        junk.append(char((i * 7919 + 13) % 251));
    testsupport::writeFile(indexPath(), junk);
    EXPECT_NO_THROW(index());
    EXPECT_EQ(integer(QStringLiteral("SELECT version FROM schema_version")), NoteIndex::schemaVersion);
}

TEST_F(IndexDatabase, FileHeldByAnotherConnectionIsLeftAloneAndNotOpened)
{
    // A second instance or a backup tool holding the file past the busy timeout: the good index is kept.
    struct Case {
        const char* what;
        const char* hold;
    };
    const Case cases[] = {
        {"exclusive connection, no reads either", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT COUNT(*) FROM tags;"},
        {"open write transaction, reads allowed", "BEGIN EXCLUSIVE;"},
    };
    struct ShortBusyTimeout {
        ShortBusyTimeout() { NoteIndex::setBusyTimeoutForTesting(50); }
        ~ShortBusyTimeout() { NoteIndex::setBusyTimeoutForTesting(5000); }
    } shortTimeout;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        index().run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES ('kept.md', 'x')"));
        drop();
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(indexPath()).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, c.hold, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
        try {
            NoteIndex held(indexPath());
            ADD_FAILURE() << "opened a file another connection holds";
        } catch (const IndexError& error) {
            EXPECT_TRUE(error.isBusy()) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(QStringLiteral("database is locked"))) << error.description().toStdString();
        }
        sqlite3_close_v2(holder);
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags WHERE note_path = 'kept.md'")), 1);
        index().run(QStringLiteral("DELETE FROM tags"));
    }
}

TEST_F(IndexDatabase, FullTextTableFollowsTheModuleBothWays)
{
    // Made with FTS5, opened where it is missing: rebuilt as a LIKE index rather than failing every write.
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("alpha")));
    drop();
    {
        WithoutFullText off;
        EXPECT_EQ(index().keywordBackend(), KeywordBackend::likeScan);
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes_fts'")), 0);
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
        EXPECT_NO_THROW(reindex(QStringLiteral("b.md"), QStringLiteral("beta words")));
        drop();
    }
    // Made without, opened with FTS5: the new full-text table is filled from the stored text at once.
    EXPECT_EQ(index().keywordBackend(), KeywordBackend::fts5);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'beta'")), 1);
    EXPECT_NO_THROW(index().removeNote(QStringLiteral("b.md")));
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(IndexDatabase, ClosedIndexFailsEveryPrimitiveWithTheClosedSentence)
{
    index().close();
    index().close(); // twice is harmless
    const auto expectClosed = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.kind(), IndexError::Kind::cannotOpen);
            EXPECT_EQ(error.detail(), QStringLiteral("index is closed"));
            EXPECT_EQ(error.description(), QStringLiteral("Vesk couldn't open its search index (index is closed). Quit Vesk and delete ")
                                               + indexPath() + QStringLiteral(" \u2014 the index is only a cache and rebuilds itself from your notes."));
        }
    };
    expectClosed([&] { index().exec(QStringLiteral("SELECT 1")); });
    expectClosed([&] { index().run(QStringLiteral("SELECT 1")); });
    expectClosed([&] { index().query(QStringLiteral("SELECT 1"), {}, [](const Row&) {}); });
    EXPECT_EQ(index().title(QStringLiteral("a.md")), std::nullopt);
}

TEST_F(IndexDatabase, SyntaxErrorsCarryTheStatementAndSQLitesMessage)
{
    const QString bad = QStringLiteral("SELEC 1");
    for (const bool viaRun : {false, true}) {
        try {
            int calls = 0;
            if (viaRun)
                index().run(bad);
            else
                index().query(bad, {}, [&](const Row&) { ++calls; });
            ADD_FAILURE() << "no error";
        } catch (const IndexError& error) {
            EXPECT_EQ(error.kind(), IndexError::Kind::sql);
            EXPECT_EQ(error.statement(), bad);
            EXPECT_TRUE(error.detail().contains(QStringLiteral("syntax error"))) << error.detail().toStdString();
            EXPECT_FALSE(error.description().contains(bad));
        }
    }
    // The sentence names no settings pane and no file to delete: a damaged index is rebuilt by itself.
    const IndexError busy = IndexError::sql(QStringLiteral("UPDATE x"), QStringLiteral("database is locked"), SQLITE_BUSY);
    EXPECT_EQ(busy.description(),
              QStringLiteral("The search index rejected a change (database is locked). If its file is damaged, Vesk "
                             "rebuilds it from your notes by itself, without touching them."));
    EXPECT_FALSE(busy.isDiskFull());
    // A full disk is not damage, whether SQLite says so itself or passes the file system's error on.
    struct Case {
        int code;
        int systemErrno;
        bool full;
        bool damage;
    };
    for (const Case& c : {Case{SQLITE_FULL, 0, true, false}, Case{SQLITE_IOERR_WRITE, ENOSPC, true, false},
                          Case{SQLITE_IOERR_SHMSIZE, EDQUOT, true, false}, Case{SQLITE_IOERR_WRITE, EIO, false, false},
                          Case{SQLITE_CORRUPT, ENOSPC, false, true}}) {
        SCOPED_TRACE(c.code);
        const IndexError error = IndexError::sql(QStringLiteral("INSERT"), QStringLiteral("disk I/O error"), c.code, c.systemErrno);
        EXPECT_EQ(error.isDiskFull(), c.full);
        EXPECT_EQ(error.isDamage(), c.damage);
        EXPECT_EQ(error.description().contains(QStringLiteral("the disk is full")), c.full) << error.description().toStdString();
    }
    EXPECT_EQ(IndexError::sql(QStringLiteral("INSERT"), QStringLiteral("database or disk is full"), SQLITE_FULL).description(),
              QStringLiteral("The search index couldn't save a change because the disk is full (database or disk is full). "
                             "Search shows what the index already holds, and the change is indexed once there is space again."));
    EXPECT_THROW(index().query(QStringLiteral("-- nothing"), {}, [](const Row&) {}), IndexError);
}

TEST_F(IndexDatabase, FailedStepLeavesTheCachedStatementReusable)
{
    const QString insert = QStringLiteral("INSERT INTO pending_notes (relative_path, reason, noticed) VALUES (?, ?, ?)");
    EXPECT_THROW(index().run(insert, {SQLValue::text("a.md"), SQLValue::null(), SQLValue::real(1)}), IndexError);
    EXPECT_NO_THROW(index().run(insert, {SQLValue::text("a.md"), SQLValue::text("r"), SQLValue::real(1)}));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM pending_notes")), 1);
}

TEST_F(IndexDatabase, CallbackErrorEndsTheQueryUnchanged)
{
    for (int i = 0; i < 4; ++i)
        index().run(QStringLiteral("INSERT INTO tags (note_path, tag) VALUES (?, 't')"), {SQLValue::text(QString::number(i))});
    struct Stop {};
    int calls = 0;
    EXPECT_THROW(index().query(QStringLiteral("SELECT note_path FROM tags"), {},
                               [&](const Row&) {
                                   if (++calls == 2)
                                       throw Stop{};
                               }),
                 Stop);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 4);
}

TEST_F(IndexDatabase, NestedTransactionsCommitOrRollBackWithTheOuterOne)
{
    const QString insert = QStringLiteral("INSERT INTO tags (note_path, tag) VALUES (?, 't')");
    struct Boom {};
    // Inner failure not caught: everything rolls back.
    EXPECT_THROW(index().transaction([&] {
        index().run(insert, {SQLValue::text("outer")});
        index().transaction([&] {
            index().run(insert, {SQLValue::text("inner")});
            throw Boom{};
        });
    }),
                 Boom);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 0);
    // Inner failure caught by the outer body: the outer commits, with what the inner wrote before throwing.
    const int result = index().transaction([&] {
        index().run(insert, {SQLValue::text("outer")});
        try {
            index().transaction([&] {
                index().run(insert, {SQLValue::text("inner")});
                throw Boom{};
            });
        } catch (const Boom&) {
        }
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 2);
    // The depth is back to 0: a new transaction begins and commits on its own.
    EXPECT_NO_THROW(index().transaction([&] { index().run(insert, {SQLValue::text("again")}); }));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM tags")), 3);
}

TEST_F(IndexDatabase, BindingAndReadingEdgeValues)
{
    index().run(QStringLiteral("INSERT INTO chunks (note_path, ordinal, trail, body_start, body_length, vector, embed_provider)\n"
                               "VALUES (?, ?, ?, 0, 0, ?, ?)"),
                {SQLValue::text("a.md"), SQLValue::integer(0), SQLValue::text(QString()), SQLValue::blob({}), SQLValue::null()});
    index().query(QStringLiteral("SELECT trail, vector, embed_provider, typeof(trail) FROM chunks"), {}, [](const Row& row) {
        EXPECT_EQ(row.text(3), QStringLiteral("text")); // an empty text is a text, not NULL
        EXPECT_FALSE(row.isNull(0));
        EXPECT_TRUE(row.isNull(1)); // an empty blob is NULL
        EXPECT_TRUE(row.blob(1).isEmpty());
        EXPECT_EQ(row.text(2), QString());
        EXPECT_EQ(row.integer(2), 0);
        EXPECT_EQ(row.real(2), 0.0);
    });
}

TEST(IndexVectors, EncodeAndDecode)
{
    EXPECT_EQ(NoteIndex::encode({1.0f, 2.0f, 3.0f}).size(), 12);
    EXPECT_EQ(NoteIndex::decode(NoteIndex::encode({1.5f, -2.0f}) + QByteArray("x")), (std::vector<float>{1.5f, -2.0f}));
    EXPECT_TRUE(NoteIndex::decode(QByteArray("abc")).empty());
    EXPECT_TRUE(NoteIndex::encode({}).isEmpty());
    EXPECT_EQ(NoteIndex::chunks(std::vector<int>{1, 2, 3, 4, 5}, 2), (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_TRUE(NoteIndex::chunks(std::vector<int>{}, 500).empty());
    EXPECT_EQ(keywordBackendFromRawValue(u"likeScan"), KeywordBackend::likeScan);
    EXPECT_EQ(keywordBackendFromRawValue(u"FTS5"), std::nullopt);
}

TEST_F(IndexDatabase, KilledWriterLeavesAnIndexThatOpens)
{
    ASSERT_TRUE(reindex(QStringLiteral("kept.md"), QStringLiteral("kept text")));
    drop();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A second process writes half a reindex and is killed inside the transaction.
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(indexPath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        NoteTokenizer::registerOn(db);
        sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM note_text; INSERT INTO note_text (note_path, title, body) "
                         "VALUES ('half.md', 'h', 'half');", nullptr, nullptr, nullptr);
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(texts(QStringLiteral("SELECT note_path FROM note_text")), QStringList{QStringLiteral("kept.md")});
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(IndexDatabase, LongLogIsCheckpointedIntoTheFileWhileTheIndexStaysOpen)
{
    // Checkpoints run on their own thread once the log is long; the rows reach the database file without
    // the index being closed, and every commit meanwhile is kept.
    index().exec(QStringLiteral("CREATE TABLE scratch (n INTEGER, text TEXT)"));
    const QString big(40000, u'x');
    const qint64 before = QFileInfo(indexPath()).size();
    for (int i = 0; i < 150; ++i)
        index().transaction([&] { index().run(QStringLiteral("INSERT INTO scratch VALUES (?, ?)"), {SQLValue::integer(i), SQLValue::text(big)}); });
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(indexPath()).size() < before + 2'000'000 && clock.elapsed() < 20000)
        QThread::msleep(5);
    EXPECT_GE(QFileInfo(indexPath()).size(), before + 2'000'000);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM scratch")), 150);
    reopen();
    EXPECT_EQ(integer(QStringLiteral("SELECT SUM(LENGTH(text)) FROM scratch")), 150 * 40000);
}

// Counted by the test below: checkpoints begun and ended.
std::mutex g_checkpointMutex;
std::condition_variable g_checkpointChanged;
int g_checkpointsBegun = 0;
int g_checkpointsEnded = 0;

void countCheckpoint(bool ended)
{
    std::lock_guard guard(g_checkpointMutex);
    ++(ended ? g_checkpointsEnded : g_checkpointsBegun);
    g_checkpointChanged.notify_all();
}

// A checkpoint that a reader's snapshot stops short (it copies nothing past what the reader sees) is not
// followed by another at every commit, each with a thread and a connection of its own beside the writes: the
// next begins once another mark's worth of pages (1,000) has been logged, and then does begin.
TEST_F(IndexDatabase, ACheckpointStoppedShortByAReaderWaitsForTheLogToGrowByAMark)
{
    index().exec(QStringLiteral("CREATE TABLE scratch (n INTEGER, text TEXT)"));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(indexPath()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    NoteIndex::setCheckpointObserverForTesting(&countCheckpoint);
    const QString row(3000, u'x'); // a page or so of the log per commit
    int n = 0;
    // One commit, then whatever checkpoint it began has ended; the number begun so far.
    const auto commit = [&] {
        index().transaction([&] { index().run(QStringLiteral("INSERT INTO scratch VALUES (?, ?)"), {SQLValue::integer(++n), SQLValue::text(row)}); });
        std::unique_lock guard(g_checkpointMutex);
        g_checkpointChanged.wait(guard, [] { return g_checkpointsEnded == g_checkpointsBegun; });
        return g_checkpointsBegun;
    };
    // The log's length in pages (frames): it only grows here, the reader keeping it from starting again.
    const qint64 pageSize = integer(QStringLiteral("SELECT page_size FROM pragma_page_size()"));
    const auto logPages = [&] { return (QFileInfo(indexPath() + QStringLiteral("-wal")).size() - 32) / (pageSize + 24); };
    while (commit() == 0 && n < 5000) {
    }
    ASSERT_EQ(g_checkpointsBegun, 1);
    const qint64 first = logPages();
    EXPECT_GE(first, 1000);
    while (commit() == 1 && n < 5000) {
    }
    const qint64 second = logPages();
    NoteIndex::setCheckpointObserverForTesting(nullptr);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(reader);
    EXPECT_EQ(g_checkpointsBegun, 2);
    // At the first commit that took the log past the first checkpoint's length and a mark.
    EXPECT_GE(second, first + 1000);
    EXPECT_LT(second, first + 1000 + 10);
}

// Where the test below places a commit around a checkpoint's copy. Guarded by g_checkpointMutex; the copy hook
// waits only while `armed`, so that a test that ends early leaves no checkpoint waiting.
struct CommitAroundCopy {
    bool armed = false;
    bool copying = false;  // a checkpoint waits to copy
    bool snapshot = false; // the placed commit has taken its snapshot of the log
    bool copied = false;   // the checkpoint has copied
    bool landed = false;   // the placed commit has been committed
} g_around;

void placeCommitAroundCopy(bool copied)
{
    std::unique_lock guard(g_checkpointMutex);
    if (!g_around.armed)
        return;
    if (!copied) {
        g_around.copying = true;
        g_checkpointChanged.notify_all();
        g_checkpointChanged.wait(guard, [] { return !g_around.armed || g_around.snapshot; });
    } else {
        g_around.copied = true;
        g_checkpointChanged.notify_all();
        g_checkpointChanged.wait(guard, [] { return !g_around.armed || g_around.landed; });
    }
}

// Under a steady stream of commits (notes arriving one by one) every checkpoint ends a few pages short of the
// log's end, commits having landed while it copied. The log must still start again from its beginning now and
// then, rather than grow with every commit while a checkpoint starts every few commits.
//
// Which commit lands while a checkpoint copies is left to no thread's timing: after each commit that starts a
// checkpoint, the next one takes its snapshot of the log before the checkpoint copies and commits once the
// checkpoint has copied, so its pages land past the log the checkpoint saw; the stream goes on once the
// checkpoint has ended.
TEST_F(IndexDatabase, AStreamOfCommitsStartsTheLogAgainWithFewCheckpoints)
{
    index().exec(QStringLiteral("CREATE TABLE scratch (n INTEGER, text TEXT)"));
    {
        std::lock_guard guard(g_checkpointMutex);
        g_checkpointsBegun = g_checkpointsEnded = 0;
        g_around = CommitAroundCopy{};
        g_around.armed = true;
    }
    NoteIndex::setCheckpointObserverForTesting(&countCheckpoint);
    NoteIndex::setCheckpointCopyHookForTesting(&placeCommitAroundCopy);
    struct Disarm {
        ~Disarm()
        {
            {
                std::lock_guard guard(g_checkpointMutex);
                g_around.armed = false;
            }
            g_checkpointChanged.notify_all();
            NoteIndex::setCheckpointCopyHookForTesting(nullptr);
            NoteIndex::setCheckpointObserverForTesting(nullptr);
        }
    } disarm;
    // The log's first salt changes each time the log starts again from its beginning.
    const auto logSalt = [&]() -> QByteArray {
        QFile log(indexPath() + QStringLiteral("-wal"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QByteArray header = log.read(32);
        return header.size() == 32 ? header.mid(16, 4) : QByteArray();
    };
    const QString row(6000, u'x'); // two or three pages of the log per commit
    QByteArray salt = logSalt();
    int starts = 0;
    const auto noteStart = [&] {
        if (const QByteArray now = logSalt(); now != salt) {
            starts += salt.isEmpty() ? 0 : 1;
            salt = now;
        }
    };
    const auto begun = [] {
        std::lock_guard guard(g_checkpointMutex);
        return g_checkpointsBegun;
    };
    const auto await = [](const std::function<bool()>& condition) {
        std::unique_lock guard(g_checkpointMutex);
        g_checkpointChanged.wait(guard, condition);
    };
    int n = 0;
    const auto insert = [&] { index().run(QStringLiteral("INSERT INTO scratch VALUES (?, ?)"), {SQLValue::integer(n++), SQLValue::text(row)}); };
    while (n < 3000) {
        const int begunBefore = begun();
        index().transaction(insert);
        noteStart();
        if (begun() == begunBefore)
            continue;
        // This commit started a checkpoint. The next takes its snapshot as it begins, before the checkpoint
        // copies, and commits after it has copied.
        index().transaction([&] {
            await([] { return g_around.copying || g_checkpointsEnded == g_checkpointsBegun; });
            insert();
            {
                std::lock_guard guard(g_checkpointMutex);
                g_around.snapshot = true;
            }
            g_checkpointChanged.notify_all();
            await([] { return g_around.copied || g_checkpointsEnded == g_checkpointsBegun; });
        });
        {
            std::lock_guard guard(g_checkpointMutex);
            g_around.landed = true;
        }
        g_checkpointChanged.notify_all();
        await([] { return g_checkpointsEnded == g_checkpointsBegun; });
        {
            std::lock_guard guard(g_checkpointMutex);
            g_around = CommitAroundCopy{};
            g_around.armed = true;
        }
        noteStart();
    }
    await([] { return g_checkpointsEnded == g_checkpointsBegun; });
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM scratch")), n);
    // Some 7,500 pages were logged, past the mark several times over.
    EXPECT_GE(starts, 2);
    // A few checkpoints for each time the log ran up to the mark, not one every few commits.
    EXPECT_LE(begun(), 4 * (starts + 1));
}

} // namespace
} // namespace vesk
