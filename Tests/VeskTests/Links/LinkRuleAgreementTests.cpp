// One link, one note, wherever it is asked: for each link of a few small vaults, the note reached by the
// re-index of the note holding it, by a full reindex of the vault, by following it from the note pane
// (Ctrl-click), by the export, and, after the vault is copied in by the Obsidian importer beside notes of the
// same names and paths, by the copy of the link in the copy.

#include "WorkspaceFixture.h"

#include "Export/LinkResolver.h"
#include "Import/ObsidianImporter.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Model/NotePane/NotePaneModel.h"
#include "Model/Workspace/Workspace.h"
#include "Views/NotePane/NotePane.h"

#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

const QString none = QStringLiteral("<none>");
const QString notStored = QStringLiteral("<not stored>");

struct LinkRow {
    const char* why;
    QString source;
    QString target;   // as the index stores it, and as Ctrl-click hands it on
    bool wiki = true; // false: a Markdown link, which Ctrl-click does not follow
    QString expected; // a note, or `none`
    bool alias = false; // by an alias, which only the index and the note pane read (an export reads no frontmatter)
};

struct LinkVault {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> files;
    std::vector<LinkRow> rows;
};

std::vector<LinkVault> linkVaults()
{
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
    };
}

// (source, target) → the note the stored link row resolves to, `none` when unresolved.
QHash<QString, QString> storedResolutions(NoteIndex& index, const QString& prefix = {})
{
    QHash<QString, QString> rows;
    index.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
        QString source = row.text(0);
        if (!source.startsWith(prefix))
            return;
        source.remove(0, prefix.size());
        QString resolved = row.isNull(2) ? none : row.text(2);
        if (!row.isNull(2) && !prefix.isEmpty())
            resolved = resolved.startsWith(prefix) ? resolved.mid(prefix.size()) : QStringLiteral("outside the copy: ") + resolved;
        rows.insert(source + u'|' + row.text(1), resolved);
    });
    return rows;
}

class LinkRuleAgreement : public WorkspaceFixture {
protected:
    LinkRuleAgreement() : WorkspaceFixture(QStringLiteral("linkrule")) {}

    void write(const QString& root, const LinkVault& vault)
    {
        for (const auto& [relative, bytes] : vault.files)
            writeFile(root + u'/' + relative, bytes);
    }

    // Every note of the vault re-indexed alone, in listing order with `source` last.
    QHash<QString, QString> oneNoteAtATime(const QString& root, const QString& source, int run)
    {
        NoteIndex index(path(QStringLiteral("one-note-%1.sqlite").arg(run)));
        std::vector<Note> notes = Vault(root, SyncProvider::none).enumerateNotes();
        std::stable_partition(notes.begin(), notes.end(), [&](const Note& note) { return note.relativePath != source; });
        for (const Note& note : notes) {
            const FrontmatterDoc doc(QString::fromUtf8(readFile(note.url)));
            index.reindex(note, MarkdownScanner::scan(doc.body, true), doc);
        }
        return storedResolutions(index);
    }

    QHash<QString, QString> fullReindex(const QString& root, const QString& name, const QString& prefix = {})
    {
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
        const QString root = makeVaultFolder(QStringLiteral("vault-%1").arg(run));
        write(root, vault);

        // The vault copied in beside notes of every one of its names and paths.
        const QString into = makeVaultFolder(QStringLiteral("into-%1").arg(run));
        write(into, vault);
        ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault,
                                  QDateTime(QDate(2025, 1, 1), QTime(12, 0), QTimeZone::utc()));
        const ImportReport report = importer.run(importer.plan(root), Vault(into));
        ASSERT_TRUE(report.failures.empty());
        ASSERT_EQ(report.destinationFolder, QStringLiteral("Imported/Obsidian 2025-01-01"));
        const QHash<QString, QString> copied =
            fullReindex(into, QStringLiteral("copied-%1.sqlite").arg(run), report.destinationFolder + u'/');
        const QHash<QString, QString> whole = fullReindex(root, QStringLiteral("whole-%1.sqlite").arg(run));
        const LinkResolver exported(Vault(root, SyncProvider::none));

        // The vault opened in the window, its note pane following links.
        Workspace workspace(quickOptions());
        ASSERT_TRUE(workspace.open(root));
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.session() && !workspace.session()->indexing()
                                                 && workspace.notes().size() == vault.files.size(); },
                                    30000));
        NotePane pane(&workspace);

        for (const LinkRow& row : vault.rows) {
            SCOPED_TRACE(std::string(row.why) + ": " + row.source.toStdString() + " [[" + row.target.toStdString() + "]]");
            const QString key = row.source + u'|' + row.target;
            const std::string expected = row.expected.toStdString();
            const QHash<QString, QString> oneNote = oneNoteAtATime(root, row.source, run * 100 + int(&row - vault.rows.data()));
            EXPECT_EQ(oneNote.value(key, notStored).toStdString(), expected) << "the re-index of its note";
            EXPECT_EQ(whole.value(key, notStored).toStdString(), expected) << "a full reindex";
            EXPECT_EQ(copied.value(key, notStored).toStdString(), expected) << "after a copy import";

            if (!row.alias) {
                std::optional<QString> export_;
                if (row.wiki) {
                    export_ = exported.note(row.target, row.source);
                } else if (const std::optional<QString> file = exported.fileURL(row.target, row.source)) {
                    export_ = Vault(root, SyncProvider::none).relativePath(*file);
                }
                EXPECT_EQ(export_.value_or(none).toStdString(), expected) << "the export";
            }

            if (!row.wiki)
                continue;
            workspace.setSelection(row.source);
            ASSERT_TRUE(QTest::qWaitFor([&] { return pane.page() == NotePane::Page::loaded
                                                     && pane.model().loadedPath() == row.source; },
                                        10000));
            std::optional<std::optional<QString>> followed;
            pane.model().findLinkedNote(row.target, [&followed](std::optional<QString> note) { followed = note; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return followed.has_value(); }, 10000)) << "Ctrl-click";
            EXPECT_EQ(followed->value_or(none).toStdString(), expected) << "Ctrl-click";
        }
    }
}

} // namespace
