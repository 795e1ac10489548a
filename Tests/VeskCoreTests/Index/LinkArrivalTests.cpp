// Links whose answer must not depend on the order in which notes and files reach the index: a note that
// arrives or goes settles every link its names can answer, and a file of a link's name anywhere in the vault
// answers it, by one note's re-index and by a full reindex alike.

#include "IndexTestSupport.h"
#include "Vault/Vault.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>

namespace vesk {
namespace {

using testsupport::IndexTest;

class LinkArrival : public IndexTest {
protected:
    QString vaultRoot() const { return path(QStringLiteral("vault")); }

    void writeNote(const QString& relativePath, const QByteArray& text)
    {
        testsupport::writeFile(vaultRoot() + u'/' + relativePath, text);
    }

    // The note as the vault session re-indexes it: read from its file.
    static void indexOne(NoteIndex& into, const QString& root, const QString& relativePath)
    {
        Note n = note(relativePath);
        n.url = root + u'/' + relativePath;
        const FrontmatterDoc doc(QString::fromUtf8(testsupport::readFile(n.url)));
        into.reindex(n, MarkdownScanner::scan(doc.body, true), doc);
    }

    // "source|target -> resolved" of every stored link, resolved "-" when unresolved, sorted.
    static QStringList links(NoteIndex& of)
    {
        QStringList rows;
        of.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
            rows << row.text(0) + u'|' + row.text(1) + QStringLiteral(" -> ") + (row.isNull(2) ? QStringLiteral("-") : row.text(2));
        });
        rows.sort();
        return rows;
    }

    void removeFile(const QString& relativePath) { ASSERT_TRUE(QFile::remove(vaultRoot() + u'/' + relativePath)); }

    // Sets a folder's modification time to one fixed instant long past, as a folder nothing has changed in
    // for a while.
    void ageFolder(const QString& relativePath)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(vaultRoot() + u'/' + relativePath).constData(), times, 0), 0);
    }

    QStringList fullReindexLinks(const QString& name)
    {
        NoteIndex whole(path(name));
        whole.fullReindex(Vault(vaultRoot(), SyncProvider::none));
        return links(whole);
    }
};

TEST_F(LinkArrival, EveryOrderOfArrivalEndsWhereAFullReindexPutsTheLinks)
{
    const QStringList notes{QStringLiteral("A/x.md"), QStringLiteral("A/Setup.md"), QStringLiteral("D/Setup.md")};
    writeNote(notes[0], "[[Setup]]\n");
    writeNote(notes[1], "a\n");
    writeNote(notes[2], "d\n");
    const QStringList whole = fullReindexLinks(QStringLiteral("whole.sqlite"));
    ASSERT_EQ(whole, QStringList{"A/x.md|Setup -> A/Setup.md"});

    QList<int> order{0, 1, 2};
    int run = 0;
    do {
        QStringList arrival;
        for (const int i : order)
            arrival << notes[i];
        SCOPED_TRACE(arrival.join(QStringLiteral(", ")).toStdString());
        NoteIndex one(path(QStringLiteral("one-%1.sqlite").arg(++run)));
        for (const QString& relativePath : std::as_const(arrival))
            indexOne(one, vaultRoot(), relativePath);
        EXPECT_EQ(links(one), whole) << "indexed one by one";

        // The note the link went to goes: the link goes to the other note of that name, as a full reindex of
        // the vault without it puts it; and back when it returns.
        one.removeNote(QStringLiteral("A/Setup.md"));
        EXPECT_EQ(links(one), QStringList{"A/x.md|Setup -> D/Setup.md"}) << "after the removal";
        indexOne(one, vaultRoot(), QStringLiteral("A/Setup.md"));
        EXPECT_EQ(links(one), whole) << "after the return";
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(run, 6);
}

// A name a note stops answering to (an alias dropped) leaves the links that went by it unresolved, by a
// note's re-index and by a full reindex of an index that held the old answer.
TEST_F(LinkArrival, ALinkToANameNoNoteBearsAnyLongerIsUnresolved)
{
    writeNote(QStringLiteral("Inbox/A.md"), "[[Budget 2025]]\n");
    writeNote(QStringLiteral("Finance/Budget.md"), "---\naliases: [Budget 2025]\n---\nb\n");
    NoteIndex one(path(QStringLiteral("one.sqlite")));
    indexOne(one, vaultRoot(), QStringLiteral("Inbox/A.md"));
    indexOne(one, vaultRoot(), QStringLiteral("Finance/Budget.md"));
    ASSERT_EQ(links(one), QStringList{"Inbox/A.md|Budget 2025 -> Finance/Budget.md"});
    writeNote(QStringLiteral("Finance/Budget.md"), "b\n");
    indexOne(one, vaultRoot(), QStringLiteral("Finance/Budget.md"));
    EXPECT_EQ(links(one), QStringList{"Inbox/A.md|Budget 2025 -> -"});

    // The same index state reached behind a full reindex's back: the pass leaves no stale answer either.
    one.exec(QStringLiteral("UPDATE links SET target_resolved_path = 'Finance/Budget.md'"));
    one.fullReindex(Vault(vaultRoot(), SyncProvider::none));
    EXPECT_EQ(links(one), QStringList{"Inbox/A.md|Budget 2025 -> -"});
}

// A file of exactly a link's name, anywhere in the vault, answers the link as a note of that name would be
// found: it is a link to that file, not a note link waiting for a note.
TEST_F(LinkArrival, AFileElsewhereInTheVaultAnswersItsName)
{
    for (const char* file : {"attachments/data.json", "attachments/run.py", "attachments/backup.tar.gz",
                             "Templates/Bases/Movies.base", "Other/x.cfg"})
        writeNote(QString::fromUtf8(file), "bytes");
    writeNote(QStringLiteral("Notes/A.md"),
              "[[data.json]] [[run.py]] [[backup.tar.gz]] ![[Movies.base]] [[attachments/DATA.json]]\n"
              "[j](../attachments/run.py) [[backup.tar]] [[Missing.json]] [[./x.cfg]] [[Bases/Movies.base]]\n");
    const QStringList expected{"Notes/A.md|./x.cfg -> -", "Notes/A.md|Missing.json -> -", "Notes/A.md|backup.tar -> -"};

    NoteIndex one(path(QStringLiteral("one.sqlite")));
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), expected) << "the note's re-index";
    EXPECT_EQ(fullReindexLinks(QStringLiteral("whole.sqlite")), expected) << "a full reindex";
}

// The full reindex asks whether such a file exists as a note's own re-index does.
TEST_F(LinkArrival, AFullReindexAsksWhetherAFileBesideTheNoteExists)
{
    writeNote(QStringLiteral("Notes/data.v2"), "bytes");
    writeNote(QStringLiteral("Notes/A.md"), "[[data.v2]] [[data.v3]]\n");
    const QStringList expected{"Notes/A.md|data.v3 -> -"};
    NoteIndex one(path(QStringLiteral("one.sqlite")));
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), expected) << "the note's re-index";
    EXPECT_EQ(fullReindexLinks(QStringLiteral("whole.sqlite")), expected) << "a full reindex";
}

// Files that arrive or go after the index last looked at the vault's files are seen by the next re-index,
// and the index tells which file a link names, as following the link asks.
TEST_F(LinkArrival, FilesThatArriveOrGoAreSeenByTheNextReindex)
{
    writeNote(QStringLiteral("attachments/run.py"), "print(1)");
    writeNote(QStringLiteral("Templates/Bases/Movies.base"), "views: []");
    writeNote(QStringLiteral("Notes/data.v2"), "bytes");
    writeNote(QStringLiteral("Notes/A.md"), "[[Missing.json]] [[run.py]]\n");
    NoteIndex one(path(QStringLiteral("one.sqlite")));
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), QStringList{"Notes/A.md|Missing.json -> -"});

    writeNote(QStringLiteral("Elsewhere/Missing.json"), "{}");
    QFile::remove(vaultRoot() + QStringLiteral("/attachments/run.py"));
    writeNote(QStringLiteral("Notes/A.md"), "[[Missing.json]] [[run.py]] \n");
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), QStringList{"Notes/A.md|run.py -> -"});
    EXPECT_EQ(links(one), fullReindexLinks(QStringLiteral("after.sqlite")));

    EXPECT_EQ(one.linkedFile(u"Movies.base", QStringLiteral("Notes/A.md"), vaultRoot()),
              QStringLiteral("Templates/Bases/Movies.base"));
    EXPECT_EQ(one.linkedFile(u"data.v2", QStringLiteral("Notes/A.md"), vaultRoot()), QStringLiteral("Notes/data.v2"));
    EXPECT_EQ(one.linkedFile(u"Missing.json", QStringLiteral("Notes/A.md"), vaultRoot()), QStringLiteral("Elsewhere/Missing.json"));
    EXPECT_EQ(one.linkedFile(u"run.py", QStringLiteral("Notes/A.md"), vaultRoot()), std::nullopt);
    EXPECT_EQ(one.linkedFile(u"Setup", QStringLiteral("Notes/A.md"), vaultRoot()), std::nullopt);
}

// A full reindex over a kept index ends where a fresh one does, also for links that name a file only because
// a file of their name exists, when such files arrived or went since the notes were last read (and over an
// index made before it recorded which links a file answered).
//
// No note changes after it is first indexed, and every stamp is trusted at once: the kept index then knows
// each note as unchanged, so what the pass writes again is only what the files that came and went, or the
// index's missing record of them, ask for (a stamp left untrusted would have every note read anyway).
TEST_F(LinkArrival, AFullReindexOverAKeptIndexEndsWhereAFreshOneDoes)
{
    struct TrustedStamps {
        TrustedStamps() { NoteIndex::setStampSettleTimeForTesting(0); }
        ~TrustedStamps() { NoteIndex::setStampSettleTimeForTesting(NoteIndex::defaultStampSettleNanoseconds); }
    } trustedStamps;
    writeNote(QStringLiteral("D/x.md"), "[[data.json]]\n");
    writeNote(QStringLiteral("Notes/y.md"), "[[./data.json]]\n");
    writeNote(QStringLiteral("Notes/z.md"), "[[DATA.json]] [[Notes]]\n");
    writeNote(QStringLiteral("Notes/data.json.mdown"), "a note\n");
    writeNote(QStringLiteral("Other/DATA.json.md"), "another note\n");
    NoteIndex kept(path(QStringLiteral("kept.sqlite")));
    const Vault vault(vaultRoot(), SyncProvider::none);
    kept.fullReindex(vault);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"data.json written at the root and beside the notes",
         [&] {
             writeNote(QStringLiteral("data.json"), "{}");
             writeNote(QStringLiteral("Notes/data.json"), "{}");
         }},
        {"both removed", [&] {
             removeFile(QStringLiteral("data.json"));
             removeFile(QStringLiteral("Notes/data.json"));
         }},
        {"one written in another folder while a note is re-indexed", [&] {
             writeNote(QStringLiteral("Elsewhere/data.json"), "{}");
             indexOne(kept, vaultRoot(), QStringLiteral("Notes/z.md"));
         }},
        {"an index from before links to files were recorded, whose file goes", [&] {
             kept.close();
             {
                 NoteIndex old(path(QStringLiteral("kept.sqlite")));
                 old.exec(QStringLiteral("DROP TABLE file_links"));
             }
             removeFile(QStringLiteral("Elsewhere/data.json"));
         }},
    };
    std::optional<NoteIndex> reopened;
    QStringList before = links(kept);
    int fresh = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        NoteIndex* index = &kept;
        if (std::string_view(step.what).starts_with("an index from before")) {
            reopened.emplace(path(QStringLiteral("kept.sqlite")));
            index = &*reopened;
        }
        index->fullReindex(vault);
        const QStringList now = links(*index);
        EXPECT_EQ(now, fullReindexLinks(QStringLiteral("fresh-%1.sqlite").arg(++fresh)));
        EXPECT_NE(now, before) << "the step changes which links are stored";
        before = now;
    }
}

// Saving a note changes its own folder's time; when no other file arrived or went, the kept list of the
// vault's files serves on, so a note whose links name dotted names of no known type does not walk the
// vault again at every save.
TEST_F(LinkArrival, ASaveThatChangedOnlyItsOwnFolderKeepsTheListOfFiles)
{
    writeNote(QStringLiteral("Notes/A.md"), "[[x.cfg]]\n");
    testsupport::writeFile(vaultRoot() + QStringLiteral("/Other/keep.bin"), "bytes");
    ageFolder(QStringLiteral("Other"));
    NoteIndex one(path(QStringLiteral("one.sqlite")));
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    ASSERT_EQ(links(one), QStringList{"Notes/A.md|x.cfg -> -"});

    // A file arrives where the kept list does not look: its folder's time is set back as it was. The list
    // is kept across the save, so the link still reads as a note link.
    testsupport::writeFile(vaultRoot() + QStringLiteral("/Other/x.cfg"), "bytes");
    ageFolder(QStringLiteral("Other"));
    writeNote(QStringLiteral("Notes/A.md"), "[[x.cfg]] saved\n");
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), QStringList{"Notes/A.md|x.cfg -> -"}) << "the vault was walked again";

    // A folder whose files changed is listed anew.
    testsupport::writeFile(vaultRoot() + QStringLiteral("/Other/y.cfg"), "bytes");
    writeNote(QStringLiteral("Notes/A.md"), "[[x.cfg]] saved again\n");
    indexOne(one, vaultRoot(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(links(one), QStringList{});
}

// The links of a name many notes use are settled in short holds of the index lock, each asking its names
// again; another note's writes between them leave the links where a full reindex puts them.
TEST_F(LinkArrival, LinksSettledInShortHoldsBesideOtherWritesEndWhereAFullReindexPutsThem)
{
    struct ShortHolds {
        ShortHolds() { NoteIndex::setSettleHoldForTesting(0); }
        ~ShortHolds() { NoteIndex::setSettleHoldForTesting(NoteIndex::defaultSettleHoldMilliseconds); }
    } shortHolds;
    QStringList notes;
    for (int i = 0; i < 120; ++i) {
        const QString note = QStringLiteral("F%1/n%2.md").arg(i % 12).arg(i);
        writeNote(note, QByteArrayLiteral("[[Hub]] [[Topic ") + QByteArray::number(i % 5) + "]]\n");
        notes << note;
    }
    for (const char* hub : {"F1/Hub.md", "F7/Hub.md", "F3/Topic 2.md", "Topic 2.md"}) {
        writeNote(QString::fromUtf8(hub), "hub\n");
        notes << QString::fromUtf8(hub);
    }
    NoteIndex one(path(QStringLiteral("one.sqlite")));
    for (const QString& note : std::as_const(notes))
        indexOne(one, vaultRoot(), note);
    const QStringList whole = fullReindexLinks(QStringLiteral("whole.sqlite"));
    ASSERT_EQ(links(one), whole);

    // One hub goes and comes back while another thread writes notes that link both names.
    std::thread other([&] {
        for (int i = 0; i < 12; ++i) {
            one.removeNote(notes.at(i * 10));
            indexOne(one, vaultRoot(), notes.at(i * 10));
        }
        one.removeNote(QStringLiteral("F3/Topic 2.md"));
        indexOne(one, vaultRoot(), QStringLiteral("F3/Topic 2.md"));
    });
    one.removeNote(QStringLiteral("F1/Hub.md"));
    EXPECT_EQ(one.backlinks(QStringLiteral("F1/Hub.md")), QStringList{});
    indexOne(one, vaultRoot(), QStringLiteral("F1/Hub.md"));
    other.join();
    EXPECT_EQ(links(one), whole);
}

} // namespace
} // namespace vesk
