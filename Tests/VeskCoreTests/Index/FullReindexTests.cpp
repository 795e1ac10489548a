// The full reindex over a vault folder: counts, pending rows, pruning, progress and rollback.

#include "Index/IndexSchema.h"
#include "Platform/LowPriority.h"
#include "Platform/ProcessMemory.h"
#include "IndexTestSupport.h"
#include "Vault/FakeUbiquity.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace vesk {
namespace {

using testsupport::IndexTest;

class FullReindex : public IndexTest {
protected:
    // Up to a fifth of a second for another thread to finish.
    static void waitBriefly(const std::atomic<bool>& done)
    {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QString vaultRoot() const { return path(QStringLiteral("vault")); }
    void write(const QString& relative, const QByteArray& bytes) { testsupport::writeFile(vaultRoot() + u'/' + relative, bytes); }
    ReindexSummary runPass(std::vector<IndexProgress>* reports = nullptr)
    {
        QDir().mkpath(vaultRoot());
        const Vault vault(vaultRoot(), SyncProvider::none);
        return index().fullReindex(vault, [&](const IndexProgress& progress) {
            // The callback never runs with the index lock held: another thread could take it now.
            std::thread probe([&] {
                EXPECT_TRUE(index().lock().try_lock());
                index().lock().unlock();
            });
            probe.join();
            if (reports)
                reports->push_back(progress);
        });
    }
};

TEST_F(FullReindex, EmptyVaultPrunesEverythingAndReportsOnce)
{
    ASSERT_TRUE(reindex(QStringLiteral("gone.md"), QStringLiteral("x")));
    index().recordPending(QStringLiteral("other.md"), NoteIndex::unreadableReason());
    std::vector<IndexProgress> reports;
    const ReindexSummary summary = runPass(&reports);
    EXPECT_EQ(summary.removed, 1);
    EXPECT_EQ(summary.indexed + summary.unchanged + summary.documentsIndexed, 0);
    EXPECT_EQ(reports, (std::vector<IndexProgress>{{0, 0, QString()}}));
    EXPECT_EQ(reports.front().fraction(), 1.0);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM pending_notes")), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT last_full_reindex IS NOT NULL FROM schema_version")), 1);
}

TEST_F(FullReindex, NotesDocumentsProgressAndASecondPass)
{
    write("a.md", "# A\n[[b]] #one");
    write("Sub/b.md", "B text");
    write("c.txt", "plain");
    write("page.html", "<title>Page</title><p>words</p>");
    write("style.css", "body { color: red; }");
    std::vector<IndexProgress> reports;
    ReindexSummary summary = runPass(&reports);
    EXPECT_EQ(summary.indexed, 3);
    EXPECT_EQ(summary.documentsIndexed, 2);
    ASSERT_EQ(reports.size(), 6u);
    for (qint64 i = 0; i < 6; ++i) {
        EXPECT_EQ(reports[std::size_t(i)].completed, i);
        EXPECT_EQ(reports[std::size_t(i)].total, 5);
    }
    EXPECT_TRUE(reports[5].path.isEmpty());
    EXPECT_TRUE(reports[3].path.endsWith(u".html") || reports[3].path.endsWith(u".css"));
    // Links were resolved once at the end of the pass.
    EXPECT_EQ(index().backlinks(QStringLiteral("Sub/b.md")), QStringList{"a.md"});

    // Unchanged files are recognised; a vanished one is pruned; an edited one rewritten.
    QFile::remove(vaultRoot() + "/c.txt");
    write("Sub/b.md", "B text changed");
    summary = runPass();
    EXPECT_EQ(summary.indexed, 1);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.removed, 1);
    EXPECT_EQ(summary.documentsUnchanged, 2);
    EXPECT_EQ(index().backlinks(QStringLiteral("Sub/b.md")), QStringList{"a.md"});
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(FullReindex, NotesGoThroughInPathOrderWhateverOrderTheWalkFindsThemIn)
{
    // Names whose path order (UTF-16 units) differs from the order folders list them in, and from the order
    // they were made in.
    const QStringList paths {"b.md", "a.md", "B.md", "_x.md", "a/b.md", "a-b.md", "Z/y.md", "a b.md",
                             "z.md", "m/n/o.md", "0.md", "a/a.md", "A/c.md"};
    for (qsizetype i = 0; i < paths.size(); ++i)
        write(paths[i], QByteArray(int(i) + 1, 'x'));
    std::vector<IndexProgress> reports;
    const ReindexSummary summary = runPass(&reports);
    EXPECT_EQ(summary.indexed, paths.size());
    QStringList seen;
    for (const IndexProgress& report : reports)
        if (report.completed < paths.size())
            seen << report.path;
    QStringList sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
    // Each note's row holds its own file's size: the listing's facts went along with their notes.
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(integer(QStringLiteral("SELECT size FROM notes WHERE relative_path = ?"), {SQLValue::text(paths[i])}), i + 1)
            << paths[i].toStdString();
}

TEST_F(FullReindex, LinksResolveByEveryKeyAtItsEndAndANoteWrittenAfterTakesTheLinksWaitingForIt)
{
    // By path, by path without extension, by name in any case (two notes share it: the one in the link's
    // folder wins), by alias, by a name no note has yet.
    write("Work/Plan.md", "p");
    write("Archive/Plan.md", "old");
    write("B.md", "---\naliases: [Budget 2025]\n---\nb");
    write("Quiet.md", "no link names this note during the pass");
    write("Work/Src.md", "[[Work/Plan.md]] [[archive/plan]] [[PLAN]] [[budget 2025]] [[B]] [[Later]]");
    const QString resolutions = QStringLiteral("SELECT target_name || ' -> ' || IFNULL(target_resolved_path, '-') "
                                               "FROM links ORDER BY 1");
    const QStringList expected {"B -> B.md", "Later -> -", "PLAN -> Work/Plan.md", "Work/Plan.md -> Work/Plan.md",
                                "archive/plan -> Archive/Plan.md", "budget 2025 -> B.md"};
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "into an empty index" : "over a populated one");
        if (!empty)
            write("Work/Src.md", "[[Work/Plan.md]] [[archive/plan]] [[PLAN]] [[budget 2025]] [[B]] [[Later]] again");
        runPass();
        EXPECT_EQ(texts(resolutions), expected);
        // The same as a resolution with every note's keys.
        index().resolveLinks();
        EXPECT_EQ(texts(resolutions), expected);
    }
    // A note written after the pass takes the links waiting under each of its keys, and links written after
    // it reach any note, also one no link named during the pass.
    ASSERT_TRUE(reindex(QStringLiteral("Later.md"), QStringLiteral("x")));
    EXPECT_EQ(index().backlinks(QStringLiteral("Later.md")), QStringList{"Work/Src.md"});
    ASSERT_TRUE(reindex(QStringLiteral("New.md"), QStringLiteral("[[quiet]]")));
    EXPECT_EQ(index().backlinks(QStringLiteral("Quiet.md")), QStringList{"New.md"});
}

TEST_F(FullReindex, FilesNotOnThisComputerBecomePendingAndKeepTheirRows)
{
    write("kept.md", "old text");
    write("stale.md", "s");
    runPass();
    write("kept.md", "new text");
    write("local.md", "fresh");
    fakes::FakeUbiquity icloud;
    icloud.setStatus(vaultRoot() + "/kept.md", UbiquityStatus::placeholder);
    icloud.setStatus(vaultRoot() + "/stale.md", UbiquityStatus::stale);
    const ReindexSummary summary = runPass();
    EXPECT_EQ(summary.pending.size(), 2);
    EXPECT_EQ(summary.stale, QStringList{"stale.md"});
    EXPECT_EQ(icloud.downloadRequests, QStringList{vaultRoot() + "/stale.md"});
    EXPECT_EQ(index().body(QStringLiteral("kept.md")), QStringLiteral("old text"));
    const std::vector<NoteIndex::PendingRow> pending = index().pendingNotes();
    EXPECT_EQ(pending, (std::vector<NoteIndex::PendingRow>{{"kept.md", NoteIndex::placeholderReason()},
                                                          {"stale.md", NoteIndex::staleReason()}}));
}

// The notes are read on threads at the lowest CPU priority, in the first batch and in those read while
// another is written, so that searches and saves get the processor first; the pass's own thread, which
// writes, keeps its priority.
TEST_F(FullReindex, NotesAreReadAtTheLowestPriorityAndWrittenAtTheCallers)
{
    constexpr int notes = 300; // more than one batch of reads
    for (int i = 0; i < notes; ++i)
        write(QStringLiteral("n%1.md").arg(i), "text");
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(vaultRoot());
    std::mutex mutex;
    QSet<QString> readLowered; // the listing looks at each file too, on the caller's thread
    icloud.beforeItemValues = [&](const QString& path) {
        if (!lowpriority::isLowered())
            return;
        std::lock_guard guard(mutex);
        readLowered.insert(path);
    };
    EXPECT_EQ(runPass().indexed, notes);
    for (int i = 0; i < notes; ++i) {
        const QString path = QDir::cleanPath(vaultRoot() + QStringLiteral("/n%1.md").arg(i));
        EXPECT_TRUE(readLowered.contains(path)) << path.toStdString();
    }
    EXPECT_FALSE(lowpriority::isLowered());
}

// The memory a pass freed goes back to the system after the pass, on a thread of its own, and only once the
// process is quiet: handing it back holds the allocator's locks, which a search beside the pass would wait for.
TEST_F(FullReindex, FreedMemoryIsHandedBackAfterThePassOffItsThreadOnceTheProcessIsQuiet)
{
    for (int i = 0; i < 300; ++i) // more than one batch
        write(QStringLiteral("n%1.md").arg(i), "text");
    // Shared with the trimming thread, which may still hold the seams' copies when the test ends.
    struct Seen {
        std::atomic<bool> quiet = false;
        std::mutex mutex;
        std::condition_variable changed;
        int trims = 0;
        std::thread::id thread;
    };
    const auto seen = std::make_shared<Seen>();
    struct Seams {
        ~Seams()
        {
            processmemory::setTrimObserverForTesting({});
            processmemory::setQuietTestForTesting({});
        }
    } seams;
    // Quiet is replaced first: a trim an earlier test asked for waits too, and none is under way unseen.
    processmemory::setQuietTestForTesting([seen] { return seen->quiet.load(); });
    processmemory::setTrimObserverForTesting([seen] {
        std::lock_guard guard(seen->mutex);
        ++seen->trims;
        seen->thread = std::this_thread::get_id();
        seen->changed.notify_all();
    });
    EXPECT_EQ(runPass().indexed, 300);
    {
        std::lock_guard guard(seen->mutex);
        EXPECT_EQ(seen->trims, 0); // asked for, waiting for quiet
    }
    seen->quiet = true;
    std::unique_lock guard(seen->mutex);
    ASSERT_TRUE(seen->changed.wait_for(guard, std::chrono::seconds(30), [&] { return seen->trims > 0; }));
    EXPECT_EQ(seen->trims, 1);
    EXPECT_NE(seen->thread, std::this_thread::get_id());
}

TEST_F(FullReindex, FailureInTheNotePassLeavesTheIndexAsItWas)
{
    write("a.md", "# A\nfirst");
    runPass();
    index().recordPending(QStringLiteral("x.md"), NoteIndex::unreadableReason());
    write("a.md", "# Boom\nsecond");
    write("b.md", "other");
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    EXPECT_THROW(runPass(), IndexError);
    EXPECT_EQ(texts(QStringLiteral("SELECT relative_path FROM notes")), QStringList{"a.md"});
    EXPECT_EQ(texts(QStringLiteral("SELECT relative_path FROM pending_notes")), QStringList{"x.md"});
    // Bulk mode is off again: a single reindex resolves its links at once.
    ASSERT_TRUE(reindex(QStringLiteral("c.md"), QStringLiteral("[[a]]")));
    EXPECT_EQ(index().backlinks(QStringLiteral("a.md")), QStringList{"c.md"});
}

TEST_F(FullReindex, BulkWritesOfAnEmptyIndexKeepTheSchemaAndTheFullTextTableInStep)
{
    // The first pass writes into an empty index (indexes built at the end, full-text rows written without
    // the triggers); afterwards the schema reads as before and the triggers keep working.
    const auto schema = [&] { return texts(QStringLiteral("SELECT name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name")); };
    const QStringList before = schema();
    write("a.md", "# Alpha\nquartz words [[b]] #one");
    write("b.md", "# Beta\nmore quartz");
    write("c.md", "---\ntags: [two]\n---\nplain");
    EXPECT_EQ(runPass().indexed, 3);
    EXPECT_EQ(schema(), before);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'quartz'")), 2);
    EXPECT_EQ(index().backlinks(QStringLiteral("b.md")), QStringList{"a.md"});
    ASSERT_TRUE(reindex(QStringLiteral("c.md"), QStringLiteral("now quartz too")));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'quartz'")), 3);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));

    // A pass that fails on an empty index leaves it empty with its whole schema.
    index().exec(QStringLiteral("DELETE FROM note_text; DELETE FROM notes; INSERT INTO notes_fts(notes_fts) VALUES('rebuild')"));
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Beta' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    const QStringList withBoom = schema();
    EXPECT_THROW(runPass(), IndexError);
    EXPECT_EQ(schema(), withBoom);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(FullReindex, APassIntoAnEmptyIndexLeavesItInWriteAheadModeWhateverHappens)
{
    // A pass into an empty index may write past the log and sort its indexes outside memory; afterwards the
    // index is in write-ahead mode with temporary storage in memory again, whether the pass committed,
    // failed, another connection had the file open all along, or the connection had temporary objects.
    struct Case {
        const char* name;
        bool otherConnection;
        bool fails;
        bool temporaryObjects = false;
    };
    for (const Case& c : {Case{"alone", false, false}, Case{"failing", false, true}, Case{"shared", true, false},
                          Case{"shared and failing", true, true}, Case{"temporary objects", false, false, true}}) {
        SCOPED_TRACE(c.name);
        drop();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(indexPath() + QLatin1String(suffix));
        write("a.md", "# Alpha\nquartz [[b]] #one");
        write("b.md", c.fails ? "# Boom\nquartz" : "# Beta\nquartz");
        index();
        sqlite3* other = nullptr;
        qint64 seenByOther = -1;
        const auto countFromOther = [&] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM notes", -1, &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW)
                seenByOther = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        };
        if (c.otherConnection) {
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(indexPath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            countFromOther();
            EXPECT_EQ(seenByOther, 0);
        }
        if (c.temporaryObjects)
            index().exec(QStringLiteral("CREATE TEMP TABLE scratch (n INTEGER); INSERT INTO scratch VALUES (7)"));
        if (c.fails) {
            index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                        "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
            EXPECT_THROW(runPass(), IndexError);
            EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
        } else {
            EXPECT_EQ(runPass().indexed, 2);
            EXPECT_EQ(index().backlinks(QStringLiteral("b.md")), QStringList{"a.md"});
        }
        EXPECT_EQ(texts(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
        EXPECT_EQ(integer(QStringLiteral("PRAGMA temp_store")), 2); // memory
        if (c.temporaryObjects) {
            EXPECT_EQ(integer(QStringLiteral("SELECT n FROM temp.scratch")), 7);
        }
        if (!c.fails) {
            EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")),
                      qint64(IndexSchema::indexNames().size()));
        }
        EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
        // The index goes on taking saves, and another connection sees what was committed.
        ASSERT_TRUE(reindex(QStringLiteral("c.md"), QStringLiteral("quartz again")));
        EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes_fts WHERE notes_fts MATCH 'quartz'")), c.fails ? 1 : 3);
        if (other) {
            countFromOther();
            EXPECT_EQ(seenByOther, c.fails ? 1 : 3);
            sqlite3_close(other);
        }
    }
}

TEST_F(FullReindex, AnIndexClosedDuringAPassIntoItEndsThePassAndOpensAgain)
{
    // The window closes the index of a vault it leaves while a pass runs on another thread: between two
    // batches of the pass, here from its progress callback, which runs without the lock.
    for (int i = 0; i < 600; ++i)
        write(QStringLiteral("n%1.md").arg(i, 4, 10, QLatin1Char('0')), QByteArray("# Note\nquartz [[n0001]] #tag\n"));
    QDir().mkpath(vaultRoot());
    const Vault vault(vaultRoot(), SyncProvider::none);
    qint64 reports = 0;
    EXPECT_THROW(index().fullReindex(vault,
                                     [&](const IndexProgress&) {
                                         if (++reports == 300)
                                             index().close();
                                     }),
                 IndexError);
    EXPECT_GE(reports, 300);
    reopen();
    EXPECT_EQ(texts(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    EXPECT_EQ(runPass().indexed, 600);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(FullReindex, AProcessKilledDuringAPassIntoAnEmptyIndexLeavesAnEmptyIndexThatOpens)
{
    for (int i = 0; i < 1000; ++i)
        write(QStringLiteral("n%1.md").arg(i, 4, 10, QLatin1Char('0')),
              QByteArray("# Note\nsome words to index [[n0001]] #tag\n- [ ] a task\n") + QByteArray(1500, 'w'));
    QDir().mkpath(vaultRoot());
    const auto schema = [&] { return texts(QStringLiteral("SELECT name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name")); };
    const QStringList before = schema();
    drop(); // the child's connection is the only one
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A tiny page cache makes the pass write its pages into the file long before its end.
        NoteIndex::setPassCacheSizeForTesting(64);
        NoteIndex doomed(indexPath());
        const Vault vault(vaultRoot(), SyncProvider::none);
        doomed.fullReindex(vault, [](const IndexProgress& progress) {
            if (progress.completed >= 768) // two batches written, the third read
                raise(SIGKILL);
        });
        _exit(0);
    }
    int status = 0;
    // The child indexes with sanitizers and a tiny cache, on what may be a small, busy machine: wait by the
    // clock, generously, rather than by a count of short sleeps that a loaded scheduler stretches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!WIFSIGNALED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the pass was not killed midway";
    }
    EXPECT_EQ(texts(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(texts(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM links")), 0);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    EXPECT_EQ(runPass().indexed, 1000);
    EXPECT_EQ(index().backlinks(QStringLiteral("n0001.md")).size(), 1000);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(FullReindex, ReadersGetInDuringAPassAndAnotherThreadsSaveWaitsForItsEnd)
{
    // Enough notes for several batches: the pass lets the lock go between them.
    for (int i = 0; i < 700; ++i)
        write(QStringLiteral("n%1.md").arg(i, 4, 10, QLatin1Char('0')), QByteArray("# Note\nold text ") + QByteArray::number(i));
    write("a-saved.md", "old saved text");
    QDir().mkpath(vaultRoot());
    const Vault vault(vaultRoot(), SyncProvider::none);

    qint64 seenMidway = -1;
    std::thread saver;
    // The pass goes in path order: it has read the old text of "a-saved.md" by the time the save starts.
    std::atomic<bool> saved = false;
    std::atomic<bool> done = false;
    const auto save = [&] {
        // What the session does on a save: the file, then the note's reindex from another thread. Written
        // inside the pass's transaction, it would be overwritten by the pass's older reading of the file.
        write("a-saved.md", "new saved text");
        saved = reindex(QStringLiteral("a-saved.md"), QStringLiteral("new saved text"));
        done = true;
    };
    const ReindexSummary summary = index().fullReindex(vault, [&](const IndexProgress& progress) {
        if (progress.completed == 300)
            saver = std::thread(save);
        if (progress.completed == 600) {
            waitBriefly(done); // a save that got in would be done by now; one that waits is not
            EXPECT_FALSE(done);
            std::thread reader([&] { seenMidway = index().noteCount(); });
            reader.join();
        }
    });
    saver.join();
    EXPECT_EQ(summary.indexed, 701);
    EXPECT_GT(seenMidway, 0);   // the reader did not wait for the pass...
    EXPECT_LT(seenMidway, 701); // ...which had not ended yet
    EXPECT_TRUE(saved);
    EXPECT_EQ(index().body(QStringLiteral("a-saved.md")), QStringLiteral("new saved text"));
    EXPECT_EQ(index().noteCount(), 701);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

TEST_F(FullReindex, AFailedPassRollsBackAloneAndTheWaitingSaveLandsAfterIt)
{
    for (int i = 0; i < 700; ++i)
        write(QStringLiteral("n%1.md").arg(i, 4, 10, QLatin1Char('0')), i == 650 ? QByteArray("# Boom\n") : QByteArray("# Note\n"));
    QDir().mkpath(vaultRoot());
    const Vault vault(vaultRoot(), SyncProvider::none);
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    std::thread saver;
    std::atomic<bool> saved = false;
    std::atomic<bool> done = false;
    EXPECT_THROW(index().fullReindex(vault, [&](const IndexProgress& progress) {
        if (progress.completed == 300)
            saver = std::thread([&] {
                saved = reindex(QStringLiteral("elsewhere.md"), QStringLiteral("# Kept\n[[n0001]]"));
                done = true;
            });
        if (progress.completed == 600)
            waitBriefly(done);
    }), IndexError);
    saver.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(texts(QStringLiteral("SELECT relative_path FROM notes")), QStringList{"elsewhere.md"});
    EXPECT_EQ(texts(QStringLiteral("SELECT text FROM headings")), QStringList{"Kept"});
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    // Nothing of the failed pass is left over: the next one completes (and prunes the saved note, which is
    // no file of the vault).
    index().exec(QStringLiteral("DROP TRIGGER boom"));
    EXPECT_EQ(index().fullReindex(vault).indexed, 700);
    EXPECT_EQ(index().noteCount(), 700);
}

TEST_F(FullReindex, DocumentsAreWrittenInBatchesOfFifty)
{
    for (int i = 0; i < 120; ++i)
        write(QStringLiteral("pages/p%1.html").arg(i, 3, 10, QLatin1Char('0')), "<p>page</p>");
    // Count the commits through a trigger-free observer: the stored pages after each flush are a multiple of 50.
    std::vector<qint64> seen;
    QDir().mkpath(vaultRoot());
    const Vault vault(vaultRoot(), SyncProvider::none);
    index().fullReindex(vault, [&](const IndexProgress&) { seen.push_back(index().documentCount()); });
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<qint64>{0, 50, 100, 120}));
}

TEST_F(FullReindex, DocumentRowsAndStamps)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const VaultDocument page{QStringLiteral("report.html"), {}, VaultIndexedKind::page, when, 100};
    EXPECT_EQ(NoteIndex::prepared(page, "<title>  Weekly   notes </title><p>x</p>").title, QStringLiteral("Weekly notes"));
    EXPECT_EQ(NoteIndex::prepared(page, "<title>   </title>").title, QStringLiteral("report.html"));
    const VaultDocument sheet{QStringLiteral("a/site.css"), {}, VaultIndexedKind::stylesheet, when, 100};
    const NoteIndex::PreparedDocument css = NoteIndex::prepared(sheet, QByteArray(300, 'a'));
    EXPECT_EQ(css.title, QStringLiteral("site.css"));
    EXPECT_EQ(css.wordCount, 0);
    EXPECT_EQ(css.excerpt.size(), 200);
    EXPECT_TRUE(css.hash.startsWith(QStringLiteral("doc2:")));
    // A large page is indexed by its title alone; touching it changes its hash.
    VaultDocument large{QStringLiteral("big.html"), {}, VaultIndexedKind::page, when, 3'000'000};
    const NoteIndex::PreparedDocument big = NoteIndex::prepared(large, "<title>Big</title>");
    EXPECT_EQ(big.body, QStringLiteral("Big"));
    EXPECT_TRUE(big.chunks.isEmpty());
    large.modified = when.addSecs(1);
    EXPECT_NE(NoteIndex::prepared(large, "<title>Big</title>").hash, big.hash);

    EXPECT_TRUE(index().write(NoteIndex::prepared(page, "<title>T</title><p>words</p>")));
    EXPECT_EQ(texts(QStringLiteral("SELECT folder FROM notes")), QStringList{"/"});
    const std::optional<NoteIndex::DocumentStamp> stamp = index().storedDocumentStamps().value(page.relativePath);
    EXPECT_TRUE(NoteIndex::stampMatches(stamp, page));
    EXPECT_FALSE(NoteIndex::stampMatches(NoteIndex::DocumentStamp{stamp->modified, stamp->size, QStringLiteral("doc1:x")}, page));
    EXPECT_FALSE(NoteIndex::stampMatches(std::nullopt, page));
    // The same content again only refreshes the stamps.
    VaultDocument touched = page;
    touched.modified = when.addSecs(60);
    EXPECT_FALSE(index().write(NoteIndex::prepared(touched, "<title>T</title><p>words</p>")));
    EXPECT_TRUE(NoteIndex::stampMatches(index().storedDocumentStamps(page.relativePath).value(page.relativePath), touched));
    EXPECT_EQ(NoteIndex::pendingReason(UbiquityStatus::downloading), NoteIndex::downloadingReason());
    EXPECT_EQ(NoteIndex::pendingReason(UbiquityStatus::notUbiquitous), std::nullopt);
}

// ---- The write-ahead log over a pass ----

class FullReindexLog : public FullReindex {
protected:
    void SetUp() override
    {
        FullReindex::SetUp();
        // Cut back to nothing once a checkpoint has caught up, so the file's size tells what the log holds.
        NoteIndex::setLogSizeLimitForTesting(0);
    }
    void TearDown() override
    {
        drop();
        NoteIndex::setLogSizeLimitForTesting(4 * 1024 * 1024);
        NoteIndex::setPassReadBytesPerBatchForTesting(1 << 20);
        FullReindex::TearDown();
    }
    qint64 logBytes() const { return QFileInfo(indexPath() + QStringLiteral("-wal")).size(); }
    // `count` notes of about a kilobyte, with a heading, a link and a tag each; `round` changes every text.
    void writeNotes(int count, int round, int boomAt = -1)
    {
        for (int i = 0; i < count; ++i) {
            QByteArray text = (i == boomAt ? QByteArray("# Boom\n") : QByteArray("# Note\n")) + "[[n"
                + QByteArray::number((i + 1) % count).rightJustified(4, '0') + "]] #tag" + QByteArray::number(i % 7)
                + "\n";
            for (int w = 0; w < 60; ++w)
                text += "word" + QByteArray::number((i * 31 + w * 7 + round) % 997) + ' ';
            write(QStringLiteral("n%1.md").arg(i, 4, 10, QLatin1Char('0')), text);
        }
    }
};

TEST_F(FullReindexLog, APassOverAPopulatedIndexKeepsTheLogBoundedAndEmptiesItAtTheEnd)
{
    constexpr int notes = 1800; // seven batches
    writeNotes(notes, 0);
    runPass();
    EXPECT_EQ(logBytes(), 0);
    const qint64 indexBytes = QFileInfo(indexPath()).size();
    ASSERT_GT(indexBytes, 0);

    // Every note changes, as when the index of one vault is rewritten for another. The saved page is
    // reported after the notes' writes: the log is seen as they left it.
    writeNotes(notes, 1);
    write("page.html", "<p>A saved page</p>");
    QDir().mkpath(vaultRoot());
    const Vault vault(vaultRoot(), SyncProvider::none);
    qint64 largest = 0;
    const ReindexSummary summary = index().fullReindex(vault, [&](const IndexProgress&) { largest = std::max(largest, logBytes()); });
    EXPECT_EQ(summary.indexed, notes);
    // In one transaction the log would hold every page the pass touched, more than the whole index; batch by
    // batch it holds what one batch touched.
    EXPECT_LT(largest, indexBytes * 3 / 4) << "index " << indexBytes;
    EXPECT_EQ(logBytes(), 0);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    EXPECT_EQ(index().backlinks(QStringLiteral("n0001.md")), QStringList{"n0000.md"});
}

TEST_F(FullReindexLog, AFailureAfterCommittedBatchesLeavesAWholeIndex)
{
    constexpr int notes = 700;
    writeNotes(notes, 0);
    runPass();
    writeNotes(notes, 1, 650); // fails in the third batch, after two were committed
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    EXPECT_THROW(runPass(), IndexError);
    // The full-text table is in step and its triggers are in place; links of the committed notes resolve.
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'note_text_%'")), 3);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path IS NULL")), 0);
    EXPECT_EQ(index().noteCount(), notes);
    ASSERT_TRUE(reindex(QStringLiteral("n0000.md"), QStringLiteral("# Note\nreplaced text")));
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
    index().exec(QStringLiteral("DROP TRIGGER boom"));
    // Left to do: the notes of the rolled-back batches, and the one rewritten since.
    EXPECT_EQ(index().fullReindex(Vault(vaultRoot(), SyncProvider::none)).indexed, notes - 512 + 1);
}

// A batch reads at most its budget of bytes (by the listed sizes of the notes to read), however few notes
// that is, and a note longer than the budget is a batch of its own. Seen through the batches a failure
// leaves committed: each batch over a populated index commits before the next.
TEST_F(FullReindexLog, BatchesHoldTheirBudgetOfBytesWhateverTheirCountOfNotes)
{
    // Twelve notes of 1,000 bytes, the fourth of 5,000; "# Boom" in the eighth when `boom`.
    const auto writeSized = [&](int round, bool boom) {
        for (int i = 0; i < 12; ++i) {
            QByteArray text = (boom && i == 7 ? QByteArray("# Boom\n") : QByteArray("# Note\n")) + "round "
                + QByteArray::number(round) + "\n";
            text += QByteArray((i == 3 ? 5000 : 1000) - text.size(), 'w');
            write(QStringLiteral("n%1.md").arg(i, 2, 10, QLatin1Char('0')), text);
        }
    };
    writeSized(0, false);
    EXPECT_EQ(runPass().indexed, 12);
    NoteIndex::setPassReadBytesPerBatchForTesting(2500);
    // Batches: n00-n02 (3,000 bytes), n03 alone, n04-n06, n07-n09 (fails), n10-n11.
    writeSized(1, true);
    index().exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    EXPECT_THROW(runPass(), IndexError);
    index().exec(QStringLiteral("DROP TRIGGER boom"));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_text WHERE body LIKE '%round 1%'")), 7);
    EXPECT_EQ(runPass().indexed, 5);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_text WHERE body LIKE '%round 1%'")), 12);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

// A batch's commit can fail after its writes went through (here a deferred foreign key, checked only at the
// commit, which then leaves the transaction open): the pass reports it, rolls the batch back and leaves
// nothing marked as running, so that the next save from any thread goes through instead of waiting forever.
TEST_F(FullReindexLog, ABatchWhoseCommitFailsLeavesNothingRunningAndNoTransactionOpen)
{
    constexpr int notes = 300; // two batches
    writeNotes(notes, 0);
    runPass();
    writeNotes(notes, 1, 100); // in the first batch
    index().exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    index().exec(QStringLiteral("CREATE TABLE missing (id INTEGER PRIMARY KEY);"
                                "CREATE TABLE guard (id INTEGER REFERENCES missing (id) DEFERRABLE INITIALLY DEFERRED);"
                                "CREATE TRIGGER boom AFTER INSERT ON headings WHEN new.text = 'Boom' "
                                "BEGIN INSERT INTO guard VALUES (1); END;"));
    EXPECT_THROW(runPass(), IndexError);

    bool elsewhere = true;
    std::thread([&] { elsewhere = index().fullReindexElsewhere(); }).join();
    ASSERT_FALSE(elsewhere); // else the save below would wait for a pass that ended
    std::atomic<bool> saved = false;
    std::thread([&] { saved = reindex(QStringLiteral("n0000.md"), QStringLiteral("# Note\nsaved after the failure")); }).join();
    EXPECT_TRUE(saved);
    // The save was committed on its own, and nothing of the failed batch was.
    const QString file = indexPath();
    EXPECT_EQ(testsupport::sqliteRows(file, QStringLiteral("SELECT body FROM note_text WHERE note_path = 'n0000.md'")),
              QStringList{"# Note\nsaved after the failure"});
    EXPECT_EQ(testsupport::sqliteRows(file, QStringLiteral("SELECT COUNT(*) FROM guard")), QStringList{"0"});
    EXPECT_EQ(testsupport::sqliteRows(file, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
                                                           "AND name LIKE 'note_text_%'")),
              QStringList{"3"});
    index().exec(QStringLiteral("DROP TRIGGER boom"));
    EXPECT_EQ(index().fullReindex(Vault(vaultRoot(), SyncProvider::none)).indexed, notes);
    EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
}

} // namespace
} // namespace vesk
