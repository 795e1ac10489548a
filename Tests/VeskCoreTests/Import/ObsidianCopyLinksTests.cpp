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

// Case twins in two folders, links written as paths from the note's folder (a vault whose settings choose
// relative links) and links to the note that holds them go where they should in place, and to the copies of
// the same notes after a copy import into a vault that holds notes of every one of those names.
TEST(ObsidianCopyLinks, CaseTwinsAndRelativePathsResolveAlikeInPlaceAndAfterACopy)
{
    QTemporaryDir sourceDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-twins-src")));
    QTemporaryDir vaultDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-twins-vault")));
    QTemporaryDir supportDir(testsupport::diskTempTemplate(QStringLiteral("obsidian-twins-index")));
    ASSERT_TRUE(sourceDir.isValid() && vaultDir.isValid() && supportDir.isValid());
    const QString source = sourceDir.path() + QStringLiteral("/Community");
    const auto put = [&](const QString& relative, const QByteArray& text) { writeFile(source + u'/' + relative, text); };
    writeFile(source + QStringLiteral("/.obsidian/app.json"), R"({"newLinkFormat": "relative"})");
    put(QStringLiteral("People/BookFusion.md"), "Author of: [[bookfusion|BookFusion]]\n");
    put(QStringLiteral("Plugins/bookfusion.md"), "Developed by: [[BookFusion]]\n");
    put(QStringLiteral("Plugins/terminal.md"), "A plugin.\n");
    put(QStringLiteral("Themes/Terminal.md"), "A theme.\n");
    put(QStringLiteral("Guides/Setup.md"), "Install [[terminal|Terminal]], then pick the [[Terminal]] theme.\n");
    put(QStringLiteral("A/B/x.md"),
        "[[../../C/y]], [[../../C/y#Part|its part]], [[./z]], [y](../../C/y.md) and [[../../../Outside]].\n");
    put(QStringLiteral("A/B/z.md"), "# Top\n\n[[#Top]] and [[z]]\n");
    put(QStringLiteral("C/y.md"), "## Part\n\nBack to [[Plan]].\n");
    put(QStringLiteral("Plan.md"), "[[Plan]] and [[plan]]\n");
    // Notes of every one of those names, in every letter case, and at the paths the links name.
    for (const char* own : {"Plan.md", "plan.md", "BookFusion.md", "bookfusion.md", "Plugins/terminal.md", "Terminal.md",
                            "C/y.md", "A/B/z.md", "z.md", "Outside.md", "Imported/Outside.md"})
        writeFile(vaultDir.path() + u'/' + QString::fromUtf8(own), "mine\n");

    NoteIndex inPlace(supportDir.path() + QStringLiteral("/in-place.sqlite"));
    inPlace.fullReindex(Vault(source, SyncProvider::none));
    const QMap<QString, QString> expected = {
        {QStringLiteral("People/BookFusion.md | bookfusion"), QStringLiteral("Plugins/bookfusion.md")},
        {QStringLiteral("Plugins/bookfusion.md | BookFusion"), QStringLiteral("People/BookFusion.md")},
        {QStringLiteral("Guides/Setup.md | terminal"), QStringLiteral("Plugins/terminal.md")},
        {QStringLiteral("Guides/Setup.md | Terminal"), QStringLiteral("Themes/Terminal.md")},
        {QStringLiteral("A/B/x.md | ../../C/y"), QStringLiteral("C/y.md")},
        {QStringLiteral("A/B/x.md | ../../C/y.md"), QStringLiteral("C/y.md")},
        {QStringLiteral("A/B/x.md | ./z"), QStringLiteral("A/B/z.md")},
        {QStringLiteral("A/B/x.md | ../../../Outside"), QStringLiteral("-")},
        {QStringLiteral("A/B/z.md | z.md"), QStringLiteral("A/B/z.md")},
        {QStringLiteral("A/B/z.md | z"), QStringLiteral("A/B/z.md")},
        {QStringLiteral("C/y.md | Plan"), QStringLiteral("Plan.md")},
        {QStringLiteral("Plan.md | Plan"), QStringLiteral("Plan.md")},
        {QStringLiteral("Plan.md | plan"), QStringLiteral("Plan.md")},
    };
    EXPECT_EQ(linkRows(inPlace), expected);
    EXPECT_EQ(inPlace.backlinks(QStringLiteral("People/BookFusion.md")), QStringList{"Plugins/bookfusion.md"});
    EXPECT_EQ(inPlace.backlinks(QStringLiteral("Plugins/bookfusion.md")), QStringList{"People/BookFusion.md"});
    EXPECT_EQ(unresolvedCount(inPlace), 1);

    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, QDateTime(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc()));
    const ImportReport report = importer.run(importer.plan(source), Vault(vaultDir.path()));
    ASSERT_TRUE(report.failures.empty());
    const QString folder = report.destinationFolder + u'/';
    ASSERT_TRUE(folder.startsWith(QStringLiteral("Imported/")));

    NoteIndex copied(supportDir.path() + QStringLiteral("/copied.sqlite"));
    copied.fullReindex(Vault(vaultDir.path(), SyncProvider::none));
    QMap<QString, QString> expectedAfter;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        expectedAfter.insert(folder + it.key(), *it == u"-" ? *it : folder + *it);
    EXPECT_EQ(linkRows(copied), expectedAfter);
    EXPECT_EQ(copied.backlinks(folder + QStringLiteral("People/BookFusion.md")), QStringList{folder + "Plugins/bookfusion.md"});
    EXPECT_EQ(unresolvedCount(copied), unresolvedCount(inPlace));
    // The links pane's question and the stored rows agree.
    EXPECT_EQ(copied.linkResolution(u"BookFusion", folder + QStringLiteral("Plugins/bookfusion.md")),
              folder + QStringLiteral("People/BookFusion.md"));
    EXPECT_EQ(copied.linkResolution(u"../../C/y", folder + QStringLiteral("A/B/x.md")), folder + QStringLiteral("C/y.md"));
}

} // namespace
} // namespace vesk
