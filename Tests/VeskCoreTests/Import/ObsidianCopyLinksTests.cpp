// An Obsidian vault copied into a Vesk vault keeps its links: the real importer copies it, the real index
// reads both the folder in place and the vault after the copy, and every link means the same note.

#include "Import/ObsidianImporter.h"
#include "Index/NoteIndex.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::writeFile;

// (source path, target name) → resolved path, "-" when unresolved, for every link row of the index.
QMap<QString, QString> linkRows(NoteIndex& index)
{
    QMap<QString, QString> rows;
    index.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
        rows.insert(row.text(0) + QStringLiteral(" | ") + row.text(1), row.isNull(2) ? QStringLiteral("-") : row.text(2));
    });
    return rows;
}

qint64 unresolvedCount(NoteIndex& index)
{
    qint64 count = 0;
    for (const NoteIndex::UnresolvedTarget& target : index.unresolvedLinks())
        count += target.count;
    return count;
}

TEST(ObsidianCopyLinks, EveryLinkResolvedInPlaceResolvesToTheSameNoteAfterACopy)
{
    QTemporaryDir sourceDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-links-src")));
    QTemporaryDir vaultDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-links-vault")));
    QTemporaryDir supportDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-links-index")));
    ASSERT_TRUE(sourceDir.isValid() && vaultDir.isValid() && supportDir.isValid());
    const QString source = sourceDir.path() + QStringLiteral("/Research");
    const auto put = [&](const QString& relative, const QByteArray& text) { writeFile(source + u'/' + relative, text); };
    writeFile(source + QStringLiteral("/.obsidian/app.json"), R"({"newLinkFormat": "absolute"})");
    put(QStringLiteral("Index.md"),
        "# Index\n\nSee [[Projects/Plan]], [[Projects/Plan#Goals|the goals]] and [[Areas/Home/Budget]].\n"
        "Bare names: [[Plan]], [[Budget]]. Nowhere: [[Missing/Note]].\n\n"
        "| Area | Link |\n| --- | --- |\n| Work | [[Projects/Plan\\|the plan]] |\n| Home | [[Areas/Home/Budget\\|budget]] |\n");
    put(QStringLiteral("Projects/Plan.md"), "# Plan\n\n## Goals\n\nBack to [[Index]] and [[Areas/Home/Budget|money]].\n");
    put(QStringLiteral("Areas/Home/Budget.md"), "# Budget\n\n[[Projects/Plan]]\n");
    put(QStringLiteral("Daily/2025/2025-01-01.md"),
        "| Day | Links |\n|---|---|\n| 1 | [[Projects/Plan\\|plan]], [[Index\\|home]] |\n");
    // The vault it is copied into has notes of the same names and paths of its own.
    writeFile(vaultDir.path() + QStringLiteral("/Plan.md"), "mine\n");
    writeFile(vaultDir.path() + QStringLiteral("/Projects/Plan.md"), "mine too\n");
    writeFile(vaultDir.path() + QStringLiteral("/Budget.md"), "mine as well\n");

    NoteIndex inPlace(supportDir.path() + QStringLiteral("/in-place.sqlite"));
    inPlace.fullReindex(Vault(source, SyncProvider::none));
    const QMap<QString, QString> before = linkRows(inPlace);
    // Every link but the one to a note nobody has resolves in place.
    EXPECT_EQ(before.size(), 10);
    EXPECT_EQ(before.value(QStringLiteral("Index.md | Projects/Plan\\")), QString()) << "the escaped pipe is no part of the target";
    EXPECT_EQ(before.value(QStringLiteral("Index.md | Missing/Note")), QStringLiteral("-"));
    EXPECT_EQ(unresolvedCount(inPlace), 1);

    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, QDateTime(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc()));
    const ImportReport report = importer.run(importer.plan(source), Vault(vaultDir.path()));
    ASSERT_TRUE(report.failures.empty());
    const QString folder = report.destinationFolder;
    ASSERT_FALSE(folder.isEmpty());

    NoteIndex copied(supportDir.path() + QStringLiteral("/copied.sqlite"));
    copied.fullReindex(Vault(vaultDir.path(), SyncProvider::none));
    const QMap<QString, QString> after = linkRows(copied);
    EXPECT_EQ(after.size(), before.size());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString expected = *it == u"-" ? *it : folder + u'/' + *it;
        EXPECT_EQ(after.value(folder + u'/' + it.key()), expected) << it.key().toStdString();
    }
    EXPECT_EQ(unresolvedCount(copied), unresolvedCount(inPlace));
}

} // namespace
} // namespace vesk
