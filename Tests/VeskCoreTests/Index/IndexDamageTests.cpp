// A damaged index file: pages overwritten on disk, or a table pointing at another's pages. Whatever meets the
// damage (a full reindex, a read, a write) leads to the file being discarded and made anew from the notes,
// once per opening.

#include "IndexTestSupport.h"
#include "Vault/Vault.h"

#include <QFile>

#include <random>

namespace vesk {
namespace {

using testsupport::IndexTest;
using testsupport::LogCapture;

class IndexDamage : public IndexTest {
protected:
    static constexpr int noteCount = 400;

    QString vaultRoot() const { return path(QStringLiteral("vault")); }
    static QString word(int i) { return QStringLiteral("unique%1word").arg(i); }
    static QString notePath(int i) { return QStringLiteral("f%1/n%2.md").arg(i % 10).arg(i, 4, 10, QLatin1Char('0')); }
    void writeVault()
    {
        for (int i = 0; i < noteCount; ++i) {
            QString text = QStringLiteral("# Note %1\n%2 appears here, with [[n%3]] and #tag%4.\n- [ ] a task\n")
                               .arg(i)
                               .arg(word(i))
                               .arg((i + 1) % noteCount, 4, 10, QLatin1Char('0'))
                               .arg(i % 7);
            text += QStringLiteral("Filler text to give the tables some pages. ").repeated(20);
            testsupport::writeFile(vaultRoot() + u'/' + notePath(i), text.toUtf8());
        }
    }
    ReindexSummary pass()
    {
        const Vault vault(vaultRoot(), SyncProvider::none);
        return index().fullReindex(vault);
    }
    SearchEngine engine() { return SearchEngine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {})); }
    QStringList found(const QString& query)
    {
        QStringList paths;
        for (const SearchHit& hit : engine().keyword(query, 50))
            paths << hit.notePath;
        return paths;
    }
    // Overwrites `count` distinct 4 KiB pages of the closed index file, never the first (its header: the file
    // then still opens), with random bytes.
    void damagePages(unsigned seed, int count)
    {
        QFile file(indexPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        ASSERT_GT(pages, count * 4);
        std::mt19937 random(seed);
        QSet<qint64> chosen;
        while (chosen.size() < count)
            chosen.insert(1 + qint64(random() % quint32(pages - 1)));
        for (const qint64 page : std::as_const(chosen)) {
            QByteArray bytes(4096, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random());
            ASSERT_TRUE(file.seek(page * 4096));
            ASSERT_EQ(file.write(bytes), 4096);
        }
    }
    // Points the `notes` table at a page beyond the end of the file: SQLite then finds the schema malformed,
    // and every statement fails as on a damaged file.
    void misplaceNotesTable()
    {
        index().exec(QStringLiteral("PRAGMA writable_schema = ON;\n"
                                    "UPDATE sqlite_master SET rootpage = 1000000 WHERE name = 'notes';\n"
                                    "PRAGMA writable_schema = RESET;\n"
                                    "PRAGMA writable_schema = OFF;"));
    }
    QStringList integrity() { return texts(QStringLiteral("PRAGMA integrity_check")); }
    // Reads every row of every ordinary table, the full-text table's own tables among them; a read that
    // meets damage fails and reads as nothing.
    void readEveryTable()
    {
        const QStringList tables = texts(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                        "AND sql NOT LIKE 'CREATE VIRTUAL%'"));
        for (const QString& table : tables) {
            try {
                index().query(QStringLiteral("SELECT * FROM \"%1\"").arg(table), {}, [](const Row&) {});
            } catch (const IndexError&) {
            }
        }
    }
};

// A pass over notes whose files are unchanged reads little of the index, so the damage is met either by that
// pass or by the reads that follow it (searches, backlinks, counts; here every row of every table). Whichever
// meets it first has the file rebuilt, once; a rebuild outside a pass asks the owner for one, as the session
// does. Afterwards everything is in place again.
TEST_F(IndexDamage, DamagedPagesAreFoundByTheNextPassOrTheReadsAfterItWhichRebuildTheIndexAndSearchIsRightAfterwards)
{
    writeVault();
    ASSERT_EQ(pass().indexed, noteCount);
    int rebuilt = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        drop(); // closing checkpoints the log into the file
        ASSERT_FALSE(QFile::exists(indexPath() + QStringLiteral("-wal")));
        damagePages(seed, 20);
        const LogCapture log;
        const QString discarded = QStringLiteral("; discarding"); // damaged or unusable, at opening or once open
        index();
        const bool atOpen = log.containing(discarded).size() == 1; // opening's own checks met the damage
        EXPECT_FALSE(index().rebuiltAfterDamage());
        int asked = 0;
        index().setOnRebuiltAfterDamage([&] { ++asked; });
        ReindexSummary summary;
        ASSERT_NO_THROW(summary = pass());
        const bool byThePass = index().rebuiltAfterDamage();
        EXPECT_EQ(asked, 0); // a pass fills the new file itself
        if (atOpen || byThePass) {
            EXPECT_EQ(summary.indexed, noteCount);
        }
        if (!atOpen && !byThePass) {
            for (int i = 0; i < noteCount; i += 37)
                found(word(i));
            index().backlinks(notePath(5));
            index().noteCount();
            readEveryTable();
        }
        if (log.containing(discarded).isEmpty())
            continue; // the damage lies only where nothing reads: the index serves what it holds
        ++rebuilt;
        if (!atOpen && !byThePass) {
            EXPECT_EQ(asked, 1); // met by a read: the owner is asked for a pass
            EXPECT_EQ(pass().indexed, noteCount);
        }
        EXPECT_EQ(log.containing(discarded).size(), 1);
        EXPECT_EQ(integrity(), QStringList{QStringLiteral("ok")});
        EXPECT_NO_THROW(index().exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')")));
        EXPECT_EQ(index().noteCount(), noteCount);
        for (int i = 0; i < noteCount; i += 37)
            EXPECT_EQ(found(word(i)), QStringList{notePath(i)}) << i;
        EXPECT_EQ(found(QStringLiteral("filler")).size(), 50u);
        EXPECT_EQ(index().backlinks(notePath(5)), QStringList{notePath(4)});
        // The next pass finds everything in place.
        EXPECT_EQ(pass().unchanged, noteCount);
    }
    EXPECT_EQ(rebuilt, 3); // twenty random pages out of a few hundred: these seeds all land where reads go
}

TEST_F(IndexDamage, DamageMetByAReadIsRebuiltOnceAndTheOwnerIsAskedForAPass)
{
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("# A\nalpha")));
    int asked = 0;
    index().setOnRebuiltAfterDamage([&] { ++asked; });
    misplaceNotesTable();
    // The read fails (and reads as none), the file goes at once: the index is empty and sound.
    EXPECT_EQ(index().noteCount(), 0);
    EXPECT_TRUE(index().rebuiltAfterDamage());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(integrity(), QStringList{QStringLiteral("ok")});
    EXPECT_TRUE(found(QStringLiteral("alpha")).isEmpty());
    ASSERT_TRUE(reindex(QStringLiteral("b.md"), QStringLiteral("# B\nbeta")));
    EXPECT_EQ(found(QStringLiteral("beta")), QStringList{QStringLiteral("b.md")});
    EXPECT_EQ(index().noteCount(), 1);

    // Damaged again in the same opening: no second rebuild, no loop; the damage shows in the errors.
    const LogCapture log;
    misplaceNotesTable();
    try {
        index().query(QStringLiteral("SELECT COUNT(*) FROM notes"), {}, [](const Row&) {});
        ADD_FAILURE() << "no error";
    } catch (const IndexError& error) {
        EXPECT_TRUE(error.isDamage()) << error.detail().toStdString();
    }
    EXPECT_EQ(index().noteCount(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(log.containing(QStringLiteral("damaged again; not rebuilt twice")).size(), 1);
    EXPECT_THROW(reindex(QStringLiteral("c.md"), QStringLiteral("# C\ngamma")), IndexError);
    EXPECT_EQ(asked, 1);

    // The next opening finds the schema malformed and discards the file itself; the index works again.
    reopen();
    EXPECT_FALSE(index().rebuiltAfterDamage());
    EXPECT_EQ(integrity(), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(index().noteCount(), 0);
    ASSERT_TRUE(reindex(QStringLiteral("c.md"), QStringLiteral("# C\ngamma")));
    EXPECT_EQ(found(QStringLiteral("gamma")), QStringList{QStringLiteral("c.md")});
}

TEST_F(IndexDamage, DamageMetInsideATransactionWaitsForItsEnd)
{
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("# A\nalpha")));
    index().run(QStringLiteral("INSERT INTO pending_notes (relative_path, reason, noticed) VALUES ('p.md', 'r', 0)"));
    misplaceNotesTable();
    bool failed = false;
    try {
        index().transaction([&] {
            for (int i = 0; i < 2; ++i) {
                try {
                    index().query(QStringLiteral("SELECT relative_path FROM notes"), {}, [](const Row&) {});
                } catch (const IndexError& error) {
                    failed = error.isDamage();
                }
                // Still the same file and connection while the transaction is open.
                EXPECT_FALSE(index().rebuiltAfterDamage());
            }
        });
    } catch (const IndexError&) {
        // Its commit may meet the damage too.
    }
    EXPECT_TRUE(failed);
    // After it, the next use of the index (or its rollback) finds the file rebuilt.
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM pending_notes")), 0);
    EXPECT_TRUE(index().rebuiltAfterDamage());
    EXPECT_EQ(integrity(), QStringList{QStringLiteral("ok")});

    // A transaction whose body fails on the damage is rolled back, then the file is rebuilt at once.
    reopen();
    ASSERT_TRUE(reindex(QStringLiteral("a.md"), QStringLiteral("# A\nalpha")));
    misplaceNotesTable();
    EXPECT_THROW(index().removeNote(QStringLiteral("a.md")), IndexError);
    EXPECT_TRUE(index().rebuiltAfterDamage());
    EXPECT_EQ(integrity(), QStringList{QStringLiteral("ok")});
}

} // namespace
} // namespace vesk
