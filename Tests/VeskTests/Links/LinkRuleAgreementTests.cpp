// One link, one note, wherever it is asked: for each link of a few small vaults, the note reached by the
// re-index of the note holding it, by the notes indexed one by one in every order of their arrival, by a full
// reindex of the vault, by following it from the note pane (Ctrl-click), by the export, and, after the vault
// is copied in by the Obsidian importer beside notes of the same names and paths, by the copy of the link in
// the copy. A link to a file other than a note is stored by none of them: following it opens that file, and
// the export finds it.

#include "WorkspaceFixture.h"

#include "Export/LinkResolver.h"
#include "Import/ObsidianImporter.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Model/NotePane/NotePaneModel.h"
#include "Model/Workspace/Workspace.h"
#include "Support/OpenSafely.h"
#include "Views/NotePane/NotePane.h"

#include <QTest>
#include <QUrl>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Runs small hand-written vaults through several ways of resolving a link and compares the answers
// with one expected value. linkVaults() supplies the files and the rows to check; the test writes
// a vault to disk, indexes it in several ways into separate databases, and reads those back
// through storedResolutions(). The export's resolver and a note pane over an open workspace are
// then asked about the same rows. Answers are reduced to paths relative to the vault, or to a
// marker, so that they compare as plain text. The workspace must have finished indexing before its
// pane is asked.
const QString none = QStringLiteral("<none>");
// Kept apart from `none`: that one means a row exists in the links table with no resolved path,
// this one that the table has no row for the source and target at all. It is the default of the
// hash lookups in the test, so a misspelled target in a row shows up as this text.
const QString notStored = QStringLiteral("<not stored>");

// The rows below are filled in by position, so the order of these fields matters and a new one
// belongs at the end with a default. `target` has to match the stored name exactly, because it
// forms half of the lookup key: for [[v1.2 notes|notes]] it is "v1.2 notes", without the text
// after the bar.
struct LinkRow {
    const char* why;
    QString source;
    QString target;   // as the index stores it, and as Ctrl-click hands it on
    bool wiki = true; // false: a Markdown link, which Ctrl-click does not follow
    QString expected; // a note, or `none`
    bool alias = false; // by an alias, which only the index and the note pane read (an export reads no frontmatter)
    QString file = {};  // a file other than a note that the link names (then `expected` is `notStored`)
};

// Paths are relative to the vault's root. The bytes of a row's `source` must contain the link the
// row names, or the index has nothing stored to compare.
struct LinkVault {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> files;
    std::vector<LinkRow> rows;
};

// A vault groups files that compete for the same names, so that a wrong rule lands on a different
// note instead of on nothing. A new case needs its files, the link written in a source note, and a
// row; the number of notes should stay small, since they are indexed in every possible order.
std::vector<LinkVault> linkVaults()
{
    // Two cases worth tracing. From B/Index.md, ../B/y/.. climbs to the root, enters B, then y,
    // and comes back to B, a folder, so no note answers; ../B/y/../../B climbs once more and ends
    // at the name B in the root, which B.md answers. With endings, Plan.txt means the file of that
    // exact name where it exists, while A/notes.txt, which has no such file, reaches
    // A/notes.txt.md.
    return {
        {"names with a dot",
         {{"Meeting 2024.01.05.md", "m\n"}, {"Dr. Smith.md", "d\n"}, {"v1.2 notes.md", "v\n"},
          {"Index.md", "[[Meeting 2024.01.05]] [[Dr. Smith]] [[v1.2 notes|notes]] [[Dr. Smith.md]]\n"}},
         {{"a date", "Index.md", "Meeting 2024.01.05", true, "Meeting 2024.01.05.md"},
          {"a title", "Index.md", "Dr. Smith", true, "Dr. Smith.md"},
          {"a version", "Index.md", "v1.2 notes", true, "v1.2 notes.md"},
          {"with its extension", "Index.md", "Dr. Smith.md", true, "Dr. Smith.md"}}},
        {"extension twins",
         {{"Plan.md", "p\n"}, {"Plan.txt", "t\n"}, {"Index.md", "[[Plan.txt]] [[./Plan.txt]] [[Plan.md]] [[Plan]]\n"}},
         {{"the text note", "Index.md", "Plan.txt", true, "Plan.txt"},
          {"as a path", "Index.md", "./Plan.txt", true, "Plan.txt"},
          {"the Markdown note", "Index.md", "Plan.md", true, "Plan.md"},
          {"no extension", "Index.md", "Plan", true, "Plan.md"}}},
        {"extension case twins",
         {{"Plan.MD", "upper\n"}, {"Plan.md", "lower\n"}, {"Index.md", "[[Plan.md]] [[Plan.MD]]\n"}},
         {{"spelled as written", "Index.md", "Plan.md", true, "Plan.md"},
          {"the other spelling", "Index.md", "Plan.MD", true, "Plan.MD"}}},
        {"folder case twins",
         {{"A/b/y.md", "[[./y.md]] [[y]]\n"}, {"A/B/y.md", "[[./y.md]]\n"}},
         {{"the note itself", "A/b/y.md", "./y.md", true, "A/b/y.md"},
          {"the twin's note itself", "A/B/y.md", "./y.md", true, "A/B/y.md"},
          {"a bare name: the other note", "A/b/y.md", "y", true, "A/B/y.md"}}},
        {"a note of two endings",
         {{"A/notes.txt.md", "n\n"}, {"Index.md", "[[A/notes.txt.md]] [[A/notes.txt]]\n"}, {"A/Index.md", "[[./notes.txt.md]]\n"}},
         {{"its path", "Index.md", "A/notes.txt.md", true, "A/notes.txt.md"},
          {"its path less one ending", "Index.md", "A/notes.txt", true, "A/notes.txt.md"},
          {"its path from the folder", "A/Index.md", "./notes.txt.md", true, "A/notes.txt.md"}}},
        {"paths that end at a folder",
         {{"B.md", "b\n"}, {"B/Index.md", "[[../B/y/..]] [[../B/y/../../B]]\n"}, {"A/B.markdown", "b\n"},
          {"A/b/plan.md", "[[./]]\n"}},
         {{"a folder climbed back to", "B/Index.md", "../B/y/..", true, none},
          {"a note climbed back to", "B/Index.md", "../B/y/../../B", true, "B.md"},
          {"the link's own folder", "A/b/plan.md", "./", true, none}}},
        {"Markdown links from the note's folder",
         {{"y.md", "y\n"}, {"A/B/Index.md", "[t](./y.md) [[./y]] [u](../../y.md)\n"}},
         {{"./ in a Markdown link", "A/B/Index.md", "./y.md", false, none},
          {"./ in a wiki link", "A/B/Index.md", "./y", true, none},
          {"../ in a Markdown link", "A/B/Index.md", "../../y.md", false, "y.md"}}},
        {"an alias",
         {{"Finance/Budget.md", "---\naliases: [Budget 2025]\n---\nb\n"}, {"Inbox/A.md", "[[Budget 2025]]\n"}},
         {{"by its alias", "Inbox/A.md", "Budget 2025", true, "Finance/Budget.md", true}}},
        {"a name in two folders",
         {{"A/x.md", "[[Setup]]\n"}, {"A/Setup.md", "a\n"}, {"D/Setup.md", "d\n"}},
         {{"the note of the link's own folder", "A/x.md", "Setup", true, "A/Setup.md"}}},
        {"files of other types in another folder",
         {{"Notes/A.md", "[[data.json]] [[run.py]] [[backup.tar.gz]] ![[x.emf]] [[data.v2]] [[attachments/data.json]]\n"},
          {"Templates/B.md", "![[Movies.base]]\n"}, {"attachments/data.json", "{}"}, {"attachments/run.py", "print(1)\n"},
          {"attachments/backup.tar.gz", "gz"}, {"attachments/x.emf", "emf"}, {"Templates/Bases/Movies.base", "views: []\n"},
          {"Notes/data.v2", "v2"}},
         {{"a data file", "Notes/A.md", "data.json", true, notStored, false, "attachments/data.json"},
          {"a script", "Notes/A.md", "run.py", true, notStored, false, "attachments/run.py"},
          {"two extensions", "Notes/A.md", "backup.tar.gz", true, notStored, false, "attachments/backup.tar.gz"},
          {"a drawn picture", "Notes/A.md", "x.emf", true, notStored, false, "attachments/x.emf"},
          {"beside the note", "Notes/A.md", "data.v2", true, notStored, false, "Notes/data.v2"},
          {"by its folder", "Notes/A.md", "attachments/data.json", true, notStored, false, "attachments/data.json"},
          {"an embedded base", "Templates/B.md", "Movies.base", true, notStored, false, "Templates/Bases/Movies.base"}}},
    };
}

// (source, target) → the note the stored link row resolves to, `none` when unresolved.
QHash<QString, QString> storedResolutions(NoteIndex& index, const QString& prefix = {})
{
    // Keyed by "source|target", for example "Index.md|Plan.txt". A link written twice in one note
    // with the same target shares a key, and the row read last stays.
    QHash<QString, QString> rows;
    index.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
        QString source = row.text(0);
        // With a prefix, notes outside it are skipped, so the notes that were in the vault before
        // an import cannot answer for their copies. The default prefix lets each row through.
        if (!source.startsWith(prefix))
            return;
        // Turns a path in the copy back into the one used by the rows: "Imported/Obsidian
        // 2025-01-01/A/x.md" becomes "A/x.md".
        source.remove(0, prefix.size());
        QString resolved = row.isNull(2) ? none : row.text(2);
        // A copied link that resolves to a note outside the copy must not pass. Stripping nothing
        // would leave a bare path such as "Plan.md", equal to the expected one, so the result is
        // marked with text that no row expects.
        if (!row.isNull(2) && !prefix.isEmpty())
            resolved = resolved.startsWith(prefix) ? resolved.mid(prefix.size()) : QStringLiteral("outside the copy: ") + resolved;
        rows.insert(source + u'|' + row.text(1), resolved);
    });
    return rows;
}

// Builds the indexes to be compared. Each helper opens a database of its own name, since rows left
// by an earlier run would hide a link that the run at hand failed to store.
class LinkRuleAgreement : public WorkspaceFixture {
protected:
    LinkRuleAgreement() : WorkspaceFixture(QStringLiteral("linkrule")) {}

    void write(const QString& root, const LinkVault& vault)
    {
        // Needs a file system that tells upper and lower case apart: Plan.MD and Plan.md, or
        // A/b/y.md and A/B/y.md, must become two files. Otherwise the second write lands in the
        // first file and the note count awaited in the test is never reached.
        for (const auto& [relative, bytes] : vault.files)
            writeFile(root + u'/' + relative, bytes);
    }

    // Every note of the vault re-indexed alone, in listing order with `source` last.
    QHash<QString, QString> oneNoteAtATime(const QString& root, const QString& source, int run)
    {
        NoteIndex index(path(QStringLiteral("one-note-%1.sqlite").arg(run)));
        std::vector<Note> notes = Vault(root, SyncProvider::none).enumerateNotes();
        // Puts `source` at the end and leaves the others in listing order. By the time its links
        // are indexed, the notes they could name are already known, which singles out the
        // resolution done while indexing the note itself.
        std::stable_partition(notes.begin(), notes.end(), [&](const Note& note) { return note.relativePath != source; });
        for (const Note& note : notes) {
            // The same parse feeds both arguments of reindex(): the scanner gets the body without
            // the frontmatter, and the document carries the frontmatter, where the aliases are.
            const FrontmatterDoc doc(QString::fromUtf8(readFile(note.url)));
            index.reindex(note, MarkdownScanner::scan(doc.body, true), doc);
        }
        return storedResolutions(index);
    }

    // For every order in which the vault's notes can arrive, the notes re-indexed alone in that order: the
    // stored resolutions of each order, named by the order.
    std::vector<std::pair<QString, QHash<QString, QString>>> everyOrderOfArrival(const QString& root, int run)
    {
        std::vector<Note> notes = Vault(root, SyncProvider::none).enumerateNotes();
        // next_permutation stops when it wraps round to the sorted order, so starting from any
        // other order would leave some out. The comparison must be the same one as in the loop and
        // must tell case twins apart, as it would otherwise take two notes for equal and skip
        // their swaps.
        std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.relativePath < b.relativePath; });
        std::vector<std::pair<QString, QHash<QString, QString>>> orders;
        int order = 0;
        do {
            // A new database for each order: three notes make 6 and four make 24. In many of them
            // a link is indexed before the note it names, so the stored answer has to be brought
            // up to date when that note, or a better match, arrives.
            NoteIndex index(path(QStringLiteral("arrival-%1-%2.sqlite").arg(run).arg(++order)));
            QStringList arrival;
            for (const Note& note : notes) {
                const FrontmatterDoc doc(QString::fromUtf8(readFile(note.url)));
                index.reindex(note, MarkdownScanner::scan(doc.body, true), doc);
                arrival << note.relativePath;
            }
            // Read only once the last note is in, because the answers in between may rightly
            // differ from the final one.
            orders.emplace_back(arrival.join(QStringLiteral(", ")), storedResolutions(index));
        } while (std::next_permutation(notes.begin(), notes.end(),
                                       [](const Note& a, const Note& b) { return a.relativePath < b.relativePath; }));
        return orders;
    }

    QHash<QString, QString> fullReindex(const QString& root, const QString& name, const QString& prefix = {})
    {
        // Takes the listing of the vault as a whole instead of single notes. For the imported copy
        // the whole receiving vault is indexed, and `prefix` then selects the copied notes from
        // the result.
        NoteIndex index(path(name));
        index.fullReindex(Vault(root, SyncProvider::none));
        return storedResolutions(index, prefix);
    }
};

TEST_F(LinkRuleAgreement, EveryLinkReachesOneNoteWhereverItIsFollowed)
{
    const std::vector<LinkVault> vaults = linkVaults();
    int run = 0;
    for (const LinkVault& vault : vaults) {
        SCOPED_TRACE(vault.name);
        ++run;
        // Numbered by vault, so that neither folders nor databases of two vaults meet within the
        // one test.
        const QString root = makeVaultFolder(QStringLiteral("vault-%1").arg(run));
        write(root, vault);

        // The vault copied in beside notes of every one of its names and paths.
        const QString into = makeVaultFolder(QStringLiteral("into-%1").arg(run));
        write(into, vault);
        // The fixed time gives the destination folder a known name, which is checked below before
        // it serves as the prefix.
        ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault,
                                  QDateTime(QDate(2025, 1, 1), QTime(12, 0), QTimeZone::utc()));
        const ImportReport report = importer.run(importer.plan(root), Vault(into));
        ASSERT_TRUE(report.failures.empty());
        ASSERT_EQ(report.destinationFolder, QStringLiteral("Imported/Obsidian 2025-01-01"));
        // The lookup by the row's own target also checks that the copied link is still stored
        // under the name it was written with; a link with another spelling would miss its key and
        // read as not stored.
        const QHash<QString, QString> copied =
            fullReindex(into, QStringLiteral("copied-%1.sqlite").arg(run), report.destinationFolder + u'/');
        const QHash<QString, QString> whole = fullReindex(root, QStringLiteral("whole-%1.sqlite").arg(run));
        // Computed once for each vault, as it does not depend on a row. Only the re-index with the
        // source last has to be made again for each row.
        const auto arrivals = everyOrderOfArrival(root, run);
        const LinkResolver exported(Vault(root, SyncProvider::none));
        // Files such as data.json are left out, because the workspace lists notes only. The count
        // tells when the window has the whole vault, and later that following a link to a file
        // added no note.
        const qsizetype noteCount = std::count_if(vault.files.begin(), vault.files.end(), [](const auto& file) {
            return Vault::indexedKind(file.first) == VaultIndexedKind::note;
        });

        // The vault opened in the window, its note pane following links.
        Workspace workspace(quickOptions());
        ASSERT_TRUE(workspace.open(root));
        // All three conditions are needed: the session may not exist yet, indexing may still be
        // running, and the list of notes may lag behind. Asking the pane earlier could give an
        // answer from part of the vault.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing()
                                                 && qsizetype(workspace.notes().size()) == noteCount; },
                                    30000));
        // Declared after the workspace it points to, so it is destroyed first.
        NotePane pane(&workspace);

        for (const LinkRow& row : vault.rows) {
            SCOPED_TRACE(std::string(row.why) + ": " + row.source.toStdString() + " [[" + row.target.toStdString() + "]]");
            const QString key = row.source + u'|' + row.target;
            const std::string expected = row.expected.toStdString();
            // The row's position makes the database name unique: row 1 of vault 3 gives 301. This
            // holds as long as a vault has fewer than 100 rows.
            const QHash<QString, QString> oneNote = oneNoteAtATime(root, row.source, run * 100 + int(&row - vault.rows.data()));
            EXPECT_EQ(oneNote.value(key, notStored).toStdString(), expected) << "the re-index of its note";
            for (const auto& [order, stored] : arrivals)
                EXPECT_EQ(stored.value(key, notStored).toStdString(), expected) << "indexed one by one: " << order.toStdString();
            EXPECT_EQ(whole.value(key, notStored).toStdString(), expected) << "a full reindex";
            EXPECT_EQ(copied.value(key, notStored).toStdString(), expected) << "after a copy import";

            // For these rows the checks above expected the link to be missing from the index, so
            // the export is asked for the file instead of a note. Alias rows skip the export
            // altogether.
            if (!row.file.isEmpty()) {
                EXPECT_EQ(exported.file(row.target).value_or(none).toStdString(), row.file.toStdString()) << "the export";
            } else if (!row.alias) {
                std::optional<QString> export_;
                if (row.wiki) {
                    export_ = exported.note(row.target, row.source);
                } else if (const std::optional<QString> file = exported.fileURL(row.target, row.source)) {
                    // A Markdown link gives the export a full path, which is cut back to the
                    // vault's root: ../../y.md from A/B/Index.md becomes "y.md". When no file is
                    // found, `export_` stays empty and reads as `none`.
                    export_ = Vault(root, SyncProvider::none).relativePath(*file);
                }
                EXPECT_EQ(export_.value_or(none).toStdString(), expected) << "the export";
            }

            if (!row.wiki)
                continue;
            workspace.setSelection(row.source);
            // The pane resolves a link from the note it has loaded. Checking the path as well as
            // the page matters, since the note of the previous row may still be showing as loaded.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane.page() == NotePane::Page::loaded
                                                     && pane.model().loadedPath() == row.source; },
                                        10000));
            if (!row.file.isEmpty()) {
                // Following it opens the file (or shows it, when it could run as a program), and creates no note.
                QStringList opened;
                OpenSafely::Desktop& desktop = OpenSafely::desktop();
                // The desktop calls are shared by the whole process. They are replaced so that no
                // real program starts, and put back before `opened`, which the replacements hold
                // by reference, goes out of scope.
                const OpenSafely::Desktop kept = desktop;
                desktop.openUrl = [&opened](const QString& url) {
                    opened << QUrl(url).toLocalFile();
                    return true;
                };
                // Both ways of handing over a file write to the same list, so the check holds
                // whether the file is opened or shown. done(true) tells the caller that showing it
                // worked.
                desktop.showItems = [&opened](const QStringList& uris, std::function<void(bool)> done) {
                    for (const QString& uri : uris)
                        opened << QUrl(uri).toLocalFile();
                    done(true);
                };
                pane.model().openOrCreate(row.target);
                desktop = kept;
                // Read with no waiting, so the file has to be handed over within openOrCreate()
                // itself. Comparing whole lists also rejects a second opening of the same file.
                EXPECT_EQ(opened, QStringList{root + u'/' + row.file}) << "Ctrl-click";
                EXPECT_EQ(qsizetype(workspace.notes().size()), noteCount) << "Ctrl-click created a note";
                continue;
            }
            // The outer optional says whether an answer has come, the inner one whether it is a
            // note. A link that reaches nothing fills the outer with an empty inner, which ends
            // the wait and reads as `none`.
            std::optional<std::optional<QString>> followed;
            pane.model().findLinkedNote(row.target, [&followed](std::optional<QString> note) { followed = note; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return followed.has_value(); }, 10000)) << "Ctrl-click";
            EXPECT_EQ(followed->value_or(none).toStdString(), expected) << "Ctrl-click";
        }
    }
}

} // namespace
