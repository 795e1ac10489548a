// The full reindex's re-check of a vault: a note whose file still has the stamp recorded with its rows is
// not read again; every other way a file can change is noticed; the index's own writes never leave a stamp
// that still matches a file whose text the rows no longer hold; and a pass that finds nothing changed leaves
// the links as they are.

#include "IndexTestSupport.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

namespace vesk {
namespace {

using testsupport::IndexTest;

class NoteStamps : public IndexTest {
protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        // The files of a test are all written a moment before the pass: every stamp is trusted at once.
        NoteIndex::setStampSettleTimeForTesting(0);
        AtomicWrite::setReadHookForTesting([this](const QString& path) {
            std::lock_guard guard(m_readsLock);
            m_reads << path.mid(vaultRoot().size() + 1);
        });
    }
    void TearDown() override
    {
        AtomicWrite::setReadHookForTesting({});
        NoteIndex::setStampSettleTimeForTesting(NoteIndex::defaultStampSettleNanoseconds);
        IndexTest::TearDown();
    }

    QString vaultRoot() const { return path(QStringLiteral("vault")); }
    QString file(const QString& relative) const { return vaultRoot() + u'/' + relative; }
    void write(const QString& relative, const QByteArray& bytes) { testsupport::writeFile(file(relative), bytes); }

    // The vault-relative paths the pass read, in any order.
    QStringList pass(ReindexSummary* summary = nullptr)
    {
        {
            std::lock_guard guard(m_readsLock);
            m_reads.clear();
        }
        QDir().mkpath(vaultRoot());
        const ReindexSummary result = index().fullReindex(Vault(vaultRoot(), SyncProvider::none));
        if (summary)
            *summary = result;
        std::lock_guard guard(m_readsLock);
        QStringList reads = m_reads;
        reads.sort();
        return reads;
    }

    static struct stat statOf(const QString& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st;
    }
    static void setModified(const QString& path, const struct timespec& modified)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    static bool sameTime(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

private:
    std::mutex m_readsLock;
    QStringList m_reads;
};

// How a note's file is changed between two passes, and whether the second pass must read it.
struct Change {
    const char* name;
    bool reread;
    QByteArray text; // the note's text after the change
    std::function<void(const QString& path)> apply;
};

TEST_F(NoteStamps, ChangesToAFileAreNoticedAndAnUnchangedVaultIsNotRead)
{
    // The old text and every new one have the same length, so the size never tells.
    const QByteArray old = "# Plan\nthe first text.";
    const QByteArray same = "# Plan\nthe other text.";
    ASSERT_EQ(old.size(), same.size());
    // Rewrites the file in place until its change time moves on from the recorded one (the change time
    // has the granularity of a kernel clock tick), then sets the modification time back.
    const auto rewriteInPlace = [](const QString& path, const QByteArray& text) {
        const struct stat before = statOf(path);
        QElapsedTimer clock;
        clock.start();
        struct stat after {};
        do {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            out.write(text);
            out.close();
            setModified(path, before.st_mtim);
            after = statOf(path);
        } while (sameTime(after.st_ctim, before.st_ctim) && clock.elapsed() < 5000);
        ASSERT_FALSE(sameTime(after.st_ctim, before.st_ctim));
        ASSERT_TRUE(sameTime(after.st_mtim, before.st_mtim));
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_ino, before.st_ino);
    };
    const std::vector<Change> changes = {
        {"nothing", false, old, [](const QString&) {}},
        {"rewritten with the old modification time and size restored (touch -d)", true, same,
         [&](const QString& path) { rewriteInPlace(path, same); }},
        {"replaced by another file of the same size and modification time (a new inode)", true, same,
         [](const QString& path) {
             const struct stat before = statOf(path);
             const QString other = path + QStringLiteral(".other");
             testsupport::writeFile(other, "# Plan\nthe other text.");
             setModified(other, before.st_mtim);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
             const struct stat after = statOf(path);
             ASSERT_NE(after.st_ino, before.st_ino);
             ASSERT_TRUE(sameTime(after.st_mtim, before.st_mtim));
             ASSERT_EQ(after.st_size, before.st_size);
         }},
        {"touched: a new modification time, the same text", true, old,
         [](const QString& path) {
             struct stat st = statOf(path);
             st.st_mtim.tv_sec -= 3600;
             setModified(path, st.st_mtim);
         }},
        {"its attributes changed (chmod): the change time moves on", true, old,
         [](const QString& path) {
             const struct stat before = statOf(path);
             QElapsedTimer clock;
             clock.start();
             mode_t mode = before.st_mode & 07777;
             do {
                 mode ^= S_IXOTH;
                 ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
             } while (sameTime(statOf(path).st_ctim, before.st_ctim) && clock.elapsed() < 5000);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        drop();
        QFile::remove(indexPath());
        QFile::remove(indexPath() + QStringLiteral("-wal"));
        QFile::remove(indexPath() + QStringLiteral("-shm"));
        write(QStringLiteral("Plan.md"), old);
        write(QStringLiteral("Sub/Other.md"), "# Other\n[[Plan]]");
        ASSERT_EQ(pass(), (QStringList{"Plan.md", "Sub/Other.md"}));

        change.apply(file(QStringLiteral("Plan.md")));
        ReindexSummary summary;
        const QStringList reads = pass(&summary);
        EXPECT_EQ(reads, change.reread ? QStringList{"Plan.md"} : QStringList());
        EXPECT_EQ(summary.indexed, change.text == old ? 0 : 1);
        EXPECT_EQ(summary.unchanged, change.text == old ? 2 : 1);
        EXPECT_EQ(index().body(QStringLiteral("Plan.md")), QString::fromUtf8(change.text));

        // The stamp of what was read is recorded: a third pass reads nothing.
        EXPECT_EQ(pass(), QStringList());
    }
}

TEST_F(NoteStamps, AFileThatChangedJustBeforeItWasReadIsReadAgainNextTime)
{
    // A second write within the same tick of the change time's clock would leave the stamp as it was, so a
    // file changed less than the settle time before its read gets no stamp.
    NoteIndex::setStampSettleTimeForTesting(3600LL * 1'000'000'000);
    write(QStringLiteral("a.md"), "alpha");
    write(QStringLiteral("b.md"), "beta");
    EXPECT_EQ(pass(), (QStringList{"a.md", "b.md"}));
    ReindexSummary summary;
    EXPECT_EQ(pass(&summary), (QStringList{"a.md", "b.md"}));
    EXPECT_EQ(summary.unchanged, 2);
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_stamps")), 0);

    NoteIndex::setStampSettleTimeForTesting(0);
    EXPECT_EQ(pass(), (QStringList{"a.md", "b.md"}));
    EXPECT_EQ(pass(), QStringList());
}

TEST_F(NoteStamps, TheIndexsOwnWritesLeaveNoStampThatStillMatches)
{
    write(QStringLiteral("a.md"), "alpha");
    write(QStringLiteral("b.md"), "beta");
    pass();
    ASSERT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_stamps")), 2);

    // The rows take a text that is not the file's (an editor's text whose save then failed): the file keeps
    // its stamp, so the next pass must read it and bring the rows back to the file's text.
    const FrontmatterDoc doc(QStringLiteral("unsaved editor text"));
    Note a;
    a.relativePath = QStringLiteral("a.md");
    a.url = file(QStringLiteral("a.md"));
    a.modified = a.created = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(index().reindex(a, MarkdownScanner::scan(doc.body, true), doc));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_stamps WHERE relative_path = 'a.md'")), 0);
    ReindexSummary summary;
    EXPECT_EQ(pass(&summary), QStringList{"a.md"});
    EXPECT_EQ(summary.indexed, 1);
    EXPECT_EQ(index().body(QStringLiteral("a.md")), QStringLiteral("alpha"));

    // A removed note takes its stamp with it.
    index().removeNote(QStringLiteral("b.md"));
    EXPECT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM note_stamps WHERE relative_path = 'b.md'")), 0);
    EXPECT_EQ(pass(), QStringList{"b.md"});
    EXPECT_EQ(index().body(QStringLiteral("b.md")), QStringLiteral("beta"));
}

TEST_F(NoteStamps, LinksAreResolvedAgainWhenSomethingChangedTheNotesTheyLeadTo)
{
    write(QStringLiteral("A/Plan.md"), "plan a");
    write(QStringLiteral("B/Plan.md"), "plan b");
    write(QStringLiteral("C/Links.md"), "[[Plan]]");
    pass();
    const auto target = [&] {
        return texts(QStringLiteral("SELECT target_resolved_path FROM links WHERE source_path = 'C/Links.md'"));
    };
    ASSERT_EQ(target(), QStringList{"A/Plan.md"});

    // Nothing changed since the last pass, which resolved every link: the end of this one leaves them alone
    // (a row changed behind the index's back shows it).
    index().exec(QStringLiteral("UPDATE links SET target_resolved_path = NULL"));
    pass();
    EXPECT_EQ(target(), QStringList{"<null>"});
    index().exec(QStringLiteral("UPDATE links SET target_resolved_path = 'A/Plan.md'"));

    // A note removed since the last pass: its removal sends the link to the other note of that name, and
    // the next pass, which resolves every link, keeps it there.
    index().removeNote(QStringLiteral("A/Plan.md"));
    QFile::remove(file(QStringLiteral("A/Plan.md")));
    EXPECT_EQ(target(), QStringList{"B/Plan.md"});
    index().exec(QStringLiteral("UPDATE links SET target_resolved_path = NULL"));
    ReindexSummary summary;
    EXPECT_EQ(pass(&summary), QStringList());
    EXPECT_EQ(summary.removed, 0);
    EXPECT_EQ(target(), QStringList{"B/Plan.md"});

    // A note that vanished while no one looked is pruned by the pass, which then resolves the links.
    write(QStringLiteral("A/Plan.md"), "plan a again");
    pass();
    index().exec(QStringLiteral("UPDATE links SET target_resolved_path = 'A/Plan.md'"));
    QFile::remove(file(QStringLiteral("A/Plan.md")));
    pass(&summary);
    EXPECT_EQ(summary.removed, 1);
    EXPECT_EQ(target(), QStringList{"B/Plan.md"});
}

} // namespace
} // namespace vesk
