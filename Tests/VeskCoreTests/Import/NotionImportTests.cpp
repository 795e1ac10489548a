// Notion exports planned and run into a temporary vault: a zip inside a zip as Notion sends large
// workspaces, built here with Python's zipfile, and small folder exports written by the tests. After every
// run each planned item is a file or a failure, nothing lands outside the destination folder, and copies
// equal their sources.

#include "Import/ImportModel.h"
#include "Import/NotionImporter.h"
#include "Index/NoteIndex.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"
#include "Vault/SyncProvider.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <tuple>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QDateTime importDay(QDate(2025, 3, 1), QTime(12, 0));
const QString destination = QStringLiteral("Imported/Notion 2025-03-01");

// Ids used in the export; the one of "Notes" sorts before "Notes 2" in the file manager's order.
const QString homeID = QStringLiteral("1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d");
const QString subID = QStringLiteral("2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e");
const QString tasksID = QStringLiteral("3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f");
const QString taskOneID = QStringLiteral("4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a");
const QString notesID = QStringLiteral("00000000aaaabbbbccccddddeeeeffff");
const QString innerID = QStringLiteral("5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b");
const QString cutID = QStringLiteral("6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c");
const QString projectsID = QStringLiteral("7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d");

const char* const exportMaker = R"PY(
import io, sys, zipfile
out, home, sub, tasks, task_one, notes, inner, cut, projects = sys.argv[1:10]
pic = bytes(range(256)) * 8
files = {
  "Workspace/Home %s.md" % home:
    "# Home\n\nStatus: Active\nTags: a, b\n\n"
    "See [Sub page](Home%%20%s/Sub%%20page%%20%s.md) and [web](https://www.notion.so/Sub-page-%s?v=%s)\n"
    "and [db](Home%%20%s/Tasks%%20%s.csv) and ![pic](Home%%20%s/My%%20pic.png)\n"
    "and [bad](100%%zz.md) and [missing](Nowhere%%20%s.md) and [up](../../Home%%20%s.md)\n"
    "and [clamped](../../../Folder%%20without%%20id/Plain.md) and [mail](mailto:a@b.c) and [top](#top)\n"
    % (home, sub, sub, tasks, home, tasks, home, "9" * 32, home),
  "Workspace/Home %s/Sub page %s.md" % (home, sub): "# Sub page\n\nBack to [Home](../Home%%20%s.md#Sec%%20one)\n" % home,
  "Workspace/Home %s/My pic.png" % home: pic,
  "Workspace/Home %s/Tasks %s.csv" % (home, tasks): "Name,Status\r\nTask one,Done\r\n",
  "Workspace/Home %s/Tasks %s_all.csv" % (home, tasks):
    "\ufeffName,Status,Notes\r\nTask one,Done,\"line one\r\nline two\"\r\nTask two,Open,x\r\n ,Empty,\r\n",
  "Workspace/Home %s/Tasks %s/Task one %s.md" % (home, tasks, task_one): "# Task one\n\nStatus: Draft\n\nBody one\n",
  "Workspace/Notes": b"raw bytes, no extension",
  "Workspace/Notes %s/Inner %s.md" % (notes, inner): "# Inner\n\nInner text\n",
  "Workspace/Notes 2": b"second raw file",
  "Workspace/A long title that Notion cut  %s.md" % cut: "# A long title that Notion cut off here\n\nCut\n",
  "Workspace/Projects %s.csv" % projects: "Name,Owner\nAlpha,Ann\nBeta,Bob\n",
  "Workspace/Page.html": "<p>html</p>",
  "Folder without id/Plain.md": "Plain text\n",
  "__MACOSX/Workspace/._Home.md": b"\0\5\26\7",
}
part = io.BytesIO()
with zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in files.items():
        z.writestr(name, data)
with zipfile.ZipFile(out + "/Export-5f3e.zip", "w") as z:
    z.writestr("Export-5f3e-Part-1.zip", part.getvalue())
import warnings
warnings.simplefilter("ignore")
with zipfile.ZipFile(out + "/export-dup.zip", "w") as z:
    z.writestr("Page %s.md" % home, "first")
    z.writestr("Page %s.md" % home, "second")
)PY";

// Every regular file and link below a folder, as paths relative to it.
QStringList filesBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(root.size() + 1);
    found.sort();
    return found;
}

class NotionImportTest : public testsupport::TempDirTest {
protected:
    NotionImportTest()
        : TempDirTest(QStringLiteral("notion"))
    {
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("vault")));
    }

    Vault vault() const { return Vault(path(QStringLiteral("vault"))); }

    // Builds the zips of exportMaker into the test's folder; false when python3 is missing.
    bool makeZips()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            return false;
        QProcess maker;
        maker.start(python, {QStringLiteral("-c"), QString::fromUtf8(exportMaker), dir.path(), homeID, subID, tasksID, taskOneID,
                             notesID, innerID, cutID, projectsID});
        EXPECT_TRUE(maker.waitForFinished(60000));
        EXPECT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
        return true;
    }
    QString inVault(const QString& relative) const { return path(QStringLiteral("vault/") + relative); }

    // Each planned item is a file of the vault or a failure; nothing lies outside the destination; every
    // attachment equals its source (a zip's unpacked sources are gone after the run: those tests compare the
    // bytes themselves).
    void expectReportMatchesDisk(const ImportPlan& plan, const ImportReport& report)
    {
        QSet<QString> failed;
        for (const ImportFailure& failure : report.failures)
            failed.insert(failure.sourcePath);
        for (const ImportItem& item : plan.items) {
            const bool written = QFileInfo(inVault(item.destinationPath)).isFile();
            EXPECT_TRUE(written || failed.contains(item.sourceID)) << item.destinationPath.toStdString();
            if (item.kind == ImportItem::Kind::attachment && written && QFileInfo::exists(*item.sourceURL)) {
                EXPECT_EQ(readFile(inVault(item.destinationPath)), readFile(*item.sourceURL)) << item.destinationPath.toStdString();
            }
        }
        for (const QString& file : filesBelow(path(QStringLiteral("vault"))))
            EXPECT_TRUE(file.startsWith(plan.destinationFolder + u'/')) << file.toStdString();
    }
};

TEST_F(NotionImportTest, NestedZipExportEndToEnd)
{
    if (!makeZips())
        GTEST_SKIP() << "python3 is needed to build the export";
    ASSERT_FALSE(HasFailure());

    QString scratch;
    {
        NotionImporter importer(importDay);
        const QString zip = path(QStringLiteral("Export-5f3e.zip"));
        EXPECT_TRUE(importer.matches(zip));
        const ImportPlan plan = importer.plan(zip);
        EXPECT_EQ(plan.detectedFormat, QStringLiteral("Notion Markdown & CSV export (1 nested archive)"));
        EXPECT_EQ(plan.destinationFolder, destination);
        EXPECT_FALSE(plan.isBlocked());
        ASSERT_TRUE(importer.cache() && importer.cache()->scratch);
        scratch = *importer.cache()->scratch;
        EXPECT_TRUE(QFileInfo(scratch).isDir());
        // The one folder the nested zip became is the root: "Workspace" is the first destination level.
        ASSERT_EQ(importer.cache()->roots.size(), 1);
        EXPECT_TRUE(importer.cache()->roots.first().endsWith(QLatin1String("/Export-5f3e-Part-1")));
        ASSERT_EQ(plan.unconvertible.size(), 1u);
        EXPECT_EQ(plan.unconvertible[0].title, QStringLiteral("Page.html stays as HTML"));

        std::vector<ImportProgress> steps;
        const ImportReport report = importer.run(plan, vault(), [&steps](const ImportProgress& p) { steps.push_back(p); });
        for (const ImportFailure& failure : report.failures)
            ADD_FAILURE() << failure.sourcePath.toStdString() << ": " << failure.reason.toStdString();
        expectReportMatchesDisk(plan, report);

        const QString w = destination + QStringLiteral("/Workspace/");
        // The unpacked pages and attachments went as the run used them; the copies hold their bytes.
        for (const NotionImporter::Page& page : importer.cache()->pages)
            EXPECT_FALSE(QFileInfo::exists(page.url)) << page.url.toStdString();
        for (const NotionImporter::Attachment& attachment : importer.cache()->attachments)
            EXPECT_FALSE(QFileInfo::exists(attachment.url)) << attachment.url.toStdString();
        QByteArray picture;
        for (int i = 0; i < 8; ++i) {
            for (int b = 0; b < 256; ++b)
                picture += char(b);
        }
        EXPECT_EQ(readFile(inVault(w + QStringLiteral("Home/My pic.png"))), picture);
        EXPECT_EQ(readFile(inVault(w + QStringLiteral("Page.html"))), QByteArray("<p>html</p>"));
        // An extensionless file and the folder of a page share one namespace: neither takes the other's name.
        EXPECT_EQ(readFile(inVault(w + QStringLiteral("Notes"))), QByteArray("raw bytes, no extension"));
        EXPECT_TRUE(QFileInfo(inVault(w + QStringLiteral("Notes 2/Inner.md"))).isFile());
        EXPECT_EQ(readFile(inVault(w + QStringLiteral("Notes 2 2"))), QByteArray("second raw file"));

        const QString home = QString::fromUtf8(readFile(inVault(w + QStringLiteral("Home.md"))));
        const QString expectedHome = QStringLiteral("---\ntitle: Home\nnotion-id: ") + homeID
            + QStringLiteral("\nstatus: Active\ntags:\n  - a\n  - b\n---\n"
                             "See [[Sub page]] and [[Sub page|web]]\n"
                             "and [[Tasks|db]] and ![pic](Imported/Notion%202025-03-01/Workspace/Home/My%20pic.png)\n"
                             "and [bad](100%zz.md) and [missing](Nowhere%20")
            + QString(32, u'9')
            + QStringLiteral(".md) and [[Home|up]]\n"
                             "and [[Plain|clamped]] and [mail](mailto:a@b.c) and [top](#top)\n");
        EXPECT_EQ(home, expectedHome);
        EXPECT_EQ(QString::fromUtf8(readFile(inVault(w + QStringLiteral("Home/Sub page.md")))),
                  QStringLiteral("---\ntitle: Sub page\nnotion-id: ") + subID + QStringLiteral("\n---\nBack to [[Home#Sec one|Home]]\n"));
        EXPECT_EQ(report.linksRewritten, 7);
        // The link to the database names its view file, which the vault does not resolve.
        EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("100%zz.md"),
                                                       QStringLiteral("Nowhere%20") + QString(32, u'9') + QStringLiteral(".md"),
                                                       QStringLiteral("Tasks")}));

        // The "_all" twin with its BOM, CR LF and a quoted line break; its row with a page gets the columns
        // over the lifted property, a row without one becomes a note, a row without title nothing.
        const QString taskOne = QString::fromUtf8(readFile(inVault(w + QStringLiteral("Home/Tasks/Task one.md"))));
        EXPECT_TRUE(taskOne.startsWith(QStringLiteral("---\ntitle: Task one\nnotion-id: ") + taskOneID + QStringLiteral("\nstatus: Done\n")))
            << taskOne.toStdString();
        EXPECT_TRUE(taskOne.contains(QStringLiteral("line one")) && taskOne.contains(QStringLiteral("database: Tasks\n---\nBody one\n")))
            << taskOne.toStdString();
        EXPECT_EQ(QString::fromUtf8(readFile(inVault(w + QStringLiteral("Home/Tasks/Task two.md")))),
                  QStringLiteral("---\ntitle: Task two\nstatus: Open\nnotes: x\ndatabase: Tasks\n---\n"));
        EXPECT_EQ(QString::fromUtf8(readFile(inVault(w + QStringLiteral("Home/Tasks.base")))),
                  QStringLiteral("filters:\n  and:\n    - 'file.inFolder(\"") + w + QStringLiteral("Home/Tasks\")'\n"
                                 "properties:\n  status:\n    displayName: 'Status'\n  notes:\n    displayName: 'Notes'\n"
                                 "views:\n  - type: table\n    name: 'Tasks'\n    order:\n      - file.name\n"
                                 "      - note.status\n      - note.notes\n"));
        // A database exported without its pages: its rows go into a folder of their own.
        EXPECT_EQ(QString::fromUtf8(readFile(inVault(w + QStringLiteral("Projects/Beta.md")))),
                  QStringLiteral("---\ntitle: Beta\nowner: Bob\ndatabase: Projects\n---\n"));
        EXPECT_TRUE(QFileInfo(inVault(w + QStringLiteral("A long title that Notion cut.md"))).isFile());
        EXPECT_TRUE(QFileInfo(inVault(destination + QStringLiteral("/Folder without id/Plain.md"))).isFile());
        EXPECT_FALSE(QFileInfo::exists(inVault(destination + QStringLiteral("/__MACOSX"))));
        EXPECT_EQ(report.databasesWritten, 2);
        EXPECT_EQ(report.attachmentsCopied, 4);
        EXPECT_EQ(report.notesWritten, 6 + 1 + 2);

        // Progress: every page twice, every attachment and database once, counted 1 to total.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().completed, steps.back().total);
        EXPECT_EQ(steps.back().total, 2 * 6 + 4 + 2);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].completed, int(i) + 1);

        // A second run of the plan is refused by its existing folder; the scratch folder goes on discard.
        EXPECT_THROW(importer.run(plan, vault()), ImportError);
        importer.discardScratch();
        EXPECT_FALSE(QFileInfo::exists(scratch));
    }

    // Releasing an importer removes its scratch folder too.
    {
        NotionImporter importer(importDay);
        importer.plan(path(QStringLiteral("Export-5f3e.zip")));
        scratch = *importer.cache()->scratch;
        EXPECT_TRUE(QFileInfo(scratch).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST_F(NotionImportTest, RefusalsAndRecognition)
{
    NotionImporter importer(importDay);
    writeFile(path(QStringLiteral("notes.txt")), "x");
    const std::vector<std::pair<QString, QString>> cases = {
        {path(QStringLiteral("missing.zip")), QStringLiteral("Couldn't find \"missing.zip\".")},
        {path(QStringLiteral("notes.txt")),
         QStringLiteral("\"notes.txt\" isn't a Notion export. Choose the .zip Notion emailed you, or the folder you unzipped it into.")},
    };
    for (const auto& [source, sentence] : cases) {
        try {
            importer.plan(source);
            ADD_FAILURE() << "planned " << source.toStdString();
        } catch (const ImportError& error) {
            EXPECT_EQ(error.description(), sentence);
        }
    }
    EXPECT_EQ(importer.cache(), nullptr);

    // An empty folder is blocked; its run is refused before anything is written.
    QDir().mkpath(path(QStringLiteral("empty")));
    const ImportPlan blocked = importer.plan(path(QStringLiteral("empty")));
    ASSERT_EQ(blocked.issues.size(), 2u);
    EXPECT_EQ(blocked.issues[0].severity, ImportIssue::Severity::blocking);
    EXPECT_EQ(blocked.issues[1].severity, ImportIssue::Severity::warning);
    EXPECT_THROW(importer.run(blocked, vault()), ImportError);

    // A plan of another importer object is refused.
    writeFile(path(QStringLiteral("one/Page ") + homeID + QStringLiteral(".md")), "x");
    NotionImporter other(importDay);
    const ImportPlan foreign = other.plan(path(QStringLiteral("one")));
    try {
        importer.run(foreign, vault());
        ADD_FAILURE() << "ran a plan of another importer";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::planMismatch);
    }
    EXPECT_TRUE(filesBelow(path(QStringLiteral("vault"))).isEmpty());
    EXPECT_TRUE(importer.matches(path(QStringLiteral("one"))));
    EXPECT_FALSE(importer.matches(path(QStringLiteral("empty"))));
}

TEST_F(NotionImportTest, FolderExportPlan)
{
    const QString root = path(QStringLiteral("Export/Wrapper"));
    // Folders differing only in case, a CSV that is not UTF-8 whose row pages still import, a hidden file.
    writeFile(root + QStringLiteral("/Notes/a.md"), "a");
    writeFile(root + QStringLiteral("/notes/b.md"), "b");
    writeFile(root + QStringLiteral("/Title.md"), "1");
    writeFile(root + QStringLiteral("/Sub/Title.md"), "2");
    writeFile(root + QStringLiteral("/Bad ") + tasksID + QStringLiteral(".csv"), "Name\n\xff\xfe\n");
    writeFile(root + QStringLiteral("/Bad ") + tasksID + QStringLiteral("/Row.md"), "row");
    writeFile(root + QStringLiteral("/.DS_Store"), "x");
    // A folder the vault would show as one file is read like any other.
    writeFile(root + QStringLiteral("/Kit.textbundle/text.md"), "k");

    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(path(QStringLiteral("Export")));
    QStringList destinations;
    for (const ImportItem& item : plan.items)
        destinations << item.destinationPath.mid(destination.size() + 1);
    // A folder source is scanned from itself, not from the one folder inside it.
    EXPECT_EQ(destinations, QStringList({QStringLiteral("Wrapper/Bad/Row.md"), QStringLiteral("Wrapper/Kit.textbundle/text.md"),
                                         QStringLiteral("Wrapper/Notes/a.md"),
                                         QStringLiteral("Wrapper/notes 2/b.md"), QStringLiteral("Wrapper/Sub/Title.md"),
                                         QStringLiteral("Wrapper/Title.md")}));
    ASSERT_EQ(plan.unconvertible.size(), 1u);
    EXPECT_EQ(plan.unconvertible[0].title, QStringLiteral("Couldn't read Bad ") + tasksID + QStringLiteral(".csv"));
    EXPECT_EQ(importer.cache()->scratch, std::nullopt);

    const ImportReport report = importer.run(plan, vault());
    EXPECT_TRUE(report.failures.empty());
    expectReportMatchesDisk(plan, report);
    // The source folder is untouched by the run and by the release of the importer.
    EXPECT_EQ(readFile(root + QStringLiteral("/Title.md")), QByteArray("1"));
}

TEST_F(NotionImportTest, VanishedSourcesAreFailuresNotEmptyNotes)
{
    const QString root = path(QStringLiteral("Export"));
    writeFile(root + QStringLiteral("/Kept.md"), "kept");
    writeFile(root + QStringLiteral("/Gone.md"), "gone");
    writeFile(root + QStringLiteral("/gone.png"), "png");
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    QFile::remove(root + QStringLiteral("/Gone.md"));
    QFile::remove(root + QStringLiteral("/gone.png"));

    const ImportReport report = importer.run(plan, vault());
    QStringList failed;
    for (const ImportFailure& failure : report.failures)
        failed << failure.sourcePath;
    failed.sort();
    EXPECT_EQ(failed, QStringList({QStringLiteral("Gone.md"), QStringLiteral("gone.png")}));
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_EQ(report.attachmentsCopied, 0);
    EXPECT_FALSE(QFileInfo::exists(inVault(destination + QStringLiteral("/Gone.md"))));
    expectReportMatchesDisk(plan, report);
}

TEST_F(NotionImportTest, SkippedArchiveEntriesAreFailures)
{
    if (!makeZips())
        GTEST_SKIP() << "python3 is needed to build the export";
    ASSERT_FALSE(HasFailure());
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(path(QStringLiteral("export-dup.zip")));
    const ImportReport report = importer.run(plan, vault());
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].sourcePath, QStringLiteral("export-dup.zip/Page ") + homeID + QStringLiteral(".md"));
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_FALSE(report.succeededCompletely());
    expectReportMatchesDisk(plan, report);
}

TEST_F(NotionImportTest, DatabaseRowsAndTheirIssues)
{
    const QString root = path(QStringLiteral("Export"));
    const QString board = QStringLiteral("Board ") + tasksID;
    QByteArray csv = "Name,Status,Empty\n";
    for (int i = 1; i <= 7; ++i) {
        csv += "T" + QByteArray::number(i) + ",x,y\n";
        // Two pages carrying one row's title: the row cannot say which to describe.
        const QString n = QString::number(i);
        writeFile(root + u'/' + board + QStringLiteral("/T") + n + u' ' + QString(31, u'a') + n + QStringLiteral(".md"), "one");
        writeFile(root + u'/' + board + QStringLiteral("/t") + n + u' ' + QString(31, u'b') + n + QStringLiteral(".md"), "two");
    }
    csv += "Solo, Done ,   \n";
    writeFile(root + u'/' + board + QStringLiteral("_all.csv"), csv);
    writeFile(root + u'/' + board + QStringLiteral("/Solo ") + homeID + QStringLiteral(".md"), "# Solo\n\nStatus: Draft\nEmpty: keep\n\nbody\n");
    writeFile(root + QStringLiteral("/Loose.csv"), "Name,X\nA,1\nB,2\n");

    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    const ImportReport report = importer.run(plan, vault());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.databasesWritten, 2);
    EXPECT_EQ(report.notesWritten, 15 + 2) << report.notesWritten;
    // The cell of spaces leaves the lifted value alone; the Status column replaces it where it stands.
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Board/Solo.md")))),
              QStringLiteral("---\ntitle: Solo\nnotion-id: ") + homeID + QStringLiteral("\nstatus: Done\nempty: keep\ndatabase: Board\n---\nbody\n"));
    QStringList issues;
    for (const ImportIssue& issue : report.issues) {
        if (issue.sourcePath && issue.sourcePath->endsWith(QLatin1String(".csv")))
            issues << issue.title + QStringLiteral(" | ") + issue.detail;
    }
    EXPECT_EQ(issues, QStringList({
        QStringLiteral("7 rows in \"Board\" share a title | Rows named T1, T2, T3, T4, T5 and others couldn't be matched to a single "
                       "page, so their properties were left out rather than written onto the wrong note. The pages themselves "
                       "imported normally."),
        QStringLiteral("2 notes in \"Loose\" came from rows only | This database was exported without \"Include subpages\", so its rows "
                       "have properties but no body text. Re-export from Notion with subpages included if you want the page "
                       "contents too."),
    })) << issues.join(u'\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Loose.base")))),
              QStringLiteral("filters:\n  and:\n    - 'file.inFolder(\"") + destination + QStringLiteral("/Loose\")'\nproperties:\n"
                             "  x:\n    displayName: 'X'\nviews:\n  - type: table\n    name: 'Loose'\n    order:\n      - file.name\n"
                             "      - note.x\n"));
    expectReportMatchesDisk(plan, report);
}

TEST(NotionBaseFile, Columns)
{
    NotionImporter::Database database;
    database.name = QStringLiteral("Bob's table");
    database.rowFolderDestination = QStringLiteral("Imported/N/Bob's \"rows\" \\ here");
    EXPECT_EQ(NotionImporter::basesFile(database, {}),
              QStringLiteral("filters:\n  and:\n    - 'file.inFolder(\"Imported/N/Bob''s \\\"rows\\\" \\\\ here\")'\n"
                             "views:\n  - type: table\n    name: 'Bob''s table'\n    order:\n      - file.name\n"));
    std::vector<std::pair<QString, QString>> columns;
    for (int i = 1; i <= 15; ++i)
        columns.emplace_back(QStringLiteral("c%1").arg(i), QStringLiteral("c%1").arg(i));
    columns[14].second = QStringLiteral("C 15");
    const QString text = NotionImporter::basesFile(database, columns);
    EXPECT_EQ(text.count(QStringLiteral("      - note.")), 12);
    EXPECT_TRUE(text.contains(QStringLiteral("properties:\n  c15:\n    displayName: 'C 15'\nviews:")));
}

TEST_F(NotionImportTest, LinksCountOnlyWhenTheirNoteIsWritten)
{
    const QString root = path(QStringLiteral("Export"));
    writeFile(root + QStringLiteral("/Linker.md"), "[t](Target.md) [u](Target.md)\n");
    writeFile(root + QStringLiteral("/Other.md"), "[t](Target.md)\n");
    writeFile(root + QStringLiteral("/Target.md"), "x\n");
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    AtomicWrite::setBeforeRenameHookForTesting(
        [](const QString&, const QString& target) { return target.endsWith(QLatin1String("/Linker.md")) ? EIO : 0; });
    const ImportReport report = importer.run(plan, vault());
    AtomicWrite::setBeforeRenameHookForTesting({});
    EXPECT_EQ(report.linksRewritten, 1);
    EXPECT_EQ(report.notesWritten, 2);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].sourcePath, QStringLiteral("Linker.md"));
    EXPECT_FALSE(QFileInfo::exists(inVault(destination + QStringLiteral("/Linker.md"))));
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Other.md")))),
              QStringLiteral("---\ntitle: Other\n---\n[[Target|t]]\n"));
    expectReportMatchesDisk(plan, report);
}

// Pages that share a file name in two folders: each link reaches the page its path names from the linking page,
// and the index resolves it to that page's note.
TEST_F(NotionImportTest, PagesSharingANameAreLinkedByTheirPaths)
{
    const QString root = path(QStringLiteral("Export"));
    writeFile(root + QStringLiteral("/a/x.md"), "See [the y page](y.md) and [the z page](z.md).\n");
    writeFile(root + QStringLiteral("/a/y.md"), "first y\n");
    writeFile(root + QStringLiteral("/a/z.md"), "z\n");
    writeFile(root + QStringLiteral("/b/y.md"), "[other y](../a/y.md), [this y](y.md)\n");
    NotionImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(root), vault());
    EXPECT_EQ(report.notesWritten, 4);
    EXPECT_EQ(report.linksRewritten, 4);
    EXPECT_TRUE(report.unresolvedLinks.isEmpty()) << report.unresolvedLinks.join(u' ').toStdString();

    const Vault indexed(path(QStringLiteral("vault")), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);
    const auto resolved = [&](const QString& from) {
        QStringList links;
        for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(destination + from))
            links.append(link.resolved.value_or(QStringLiteral("(unresolved) ") + link.target).mid(destination.size()));
        links.sort();
        return links;
    };
    EXPECT_EQ(resolved(QStringLiteral("/a/x.md")), QStringList({QStringLiteral("/a/y.md"), QStringLiteral("/a/z.md")}));
    EXPECT_EQ(resolved(QStringLiteral("/b/y.md")), QStringList({QStringLiteral("/a/y.md"), QStringLiteral("/b/y.md")}));
}

// A page's note is made whole before it is written: its text, the values of its database row and its
// rewritten links reach the disk in one write, so no reader ever sees a half-converted note. A page that
// vanished keeps its row's values in a note of their own and is listed once.
TEST_F(NotionImportTest, EachPageIsWrittenOnceWithItsRowAndLinks)
{
    const QString root = path(QStringLiteral("Export"));
    const QString board = QStringLiteral("Board ") + tasksID;
    writeFile(root + u'/' + board + QStringLiteral("_all.csv"), "Name,Status,Due\nLinked,Done,2024-05-01\nGone,Open,\n");
    writeFile(root + u'/' + board + QStringLiteral("/Linked ") + homeID + QStringLiteral(".md"),
              "# Linked\n\nStatus: Draft\nOwner: Ann\n\nSee [other](../Other%20" + subID.toUtf8() + ".md) and [lost](Lost.md)\n");
    writeFile(root + u'/' + board + QStringLiteral("/Gone ") + taskOneID + QStringLiteral(".md"), "# Gone\n\nbody\n");
    writeFile(root + QStringLiteral("/Other ") + subID + QStringLiteral(".md"), "# Other\n\nBack to [board](" + board.toUtf8().replace(" ", "%20") + "_all.csv)\n");
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    QFile::remove(root + u'/' + board + QStringLiteral("/Gone ") + taskOneID + QStringLiteral(".md"));

    QHash<QString, int> renames;
    AtomicWrite::setBeforeRenameHookForTesting([&renames](const QString&, const QString& target) {
        ++renames[target];
        return 0;
    });
    const ImportReport report = importer.run(plan, vault());
    AtomicWrite::setBeforeRenameHookForTesting({});

    for (auto it = renames.cbegin(); it != renames.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(renames.size(), 4); // two pages, the vanished page's row, the view file
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Board/Linked.md")))),
              QStringLiteral("---\ntitle: Linked\nnotion-id: ") + homeID
                  + QStringLiteral("\nstatus: Done\nowner: Ann\ndue: 2024-05-01\ndatabase: Board\n---\n"
                                   "See [[Other|other]] and [lost](Lost.md)\n"));
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Other.md")))),
              QStringLiteral("---\ntitle: Other\nnotion-id: ") + subID + QStringLiteral("\n---\nBack to [[Board|board]]\n"));
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Board/Gone.md")))),
              QStringLiteral("---\nstatus: Open\ndatabase: Board\n---\n"));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].sourcePath, board + QStringLiteral("/Gone ") + taskOneID + QStringLiteral(".md"));
    EXPECT_EQ(report.notesWritten, 2);
    EXPECT_EQ(report.databasesWritten, 1);
    EXPECT_EQ(report.linksRewritten, 2);
    EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("Board"), QStringLiteral("Lost.md")}));
    expectReportMatchesDisk(plan, report);
}

// Notion names a database row's page file with one space where the row's title holds a run of them: the
// row and the page are still one note, its heading stripped and its property lines lifted.
TEST_F(NotionImportTest, RowTitleWithARunOfSpacesMatchesItsPage)
{
    const QString root = path(QStringLiteral("Export"));
    const QString database = QStringLiteral("Full page DB ") + tasksID;
    writeFile(root + u'/' + database + QStringLiteral(".csv"), "Name,Tags\nFull page DB entry 1  - with a page,a\n");
    writeFile(root + u'/' + database + QStringLiteral("/Full page DB entry 1 - with a page ") + homeID + QStringLiteral(".md"),
              "# Full page DB entry 1  - with a page\n\nTags: a\n\nBody\n");
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    const ImportReport report = importer.run(plan, vault());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_EQ(filesBelow(inVault(destination)),
              QStringList({QStringLiteral("Full page DB.base"), QStringLiteral("Full page DB/Full page DB entry 1 - with a page.md")}));
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Full page DB/Full page DB entry 1 - with a page.md")))),
              QStringLiteral("---\ntitle: Full page DB entry 1 - with a page\nnotion-id: ") + homeID
                  + QStringLiteral("\ntags: a\ndatabase: Full page DB\n---\nBody\n"));
}

// A link to a database becomes a wikilink to its view file, which no note of the vault answers to: the
// report lists it as unresolved rather than calling the import complete.
TEST_F(NotionImportTest, LinksToADatabaseAreReportedUnresolved)
{
    const QString root = path(QStringLiteral("Export"));
    const QString database = QStringLiteral("Full page DB ") + tasksID;
    writeFile(root + u'/' + database + QStringLiteral(".csv"), "Name\nRow\n");
    writeFile(root + QStringLiteral("/Home ") + homeID + QStringLiteral(".md"),
              "# Home\n\n[Full page DB](Full%20page%20DB%20" + tasksID.toUtf8() + ".csv) and [web](https://www.notion.so/x-" + tasksID.toUtf8()
                  + ") and [page](Home%20" + homeID.toUtf8() + ".md)\n");
    NotionImporter importer(importDay);
    const ImportPlan plan = importer.plan(root);
    const ImportReport report = importer.run(plan, vault());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(QString::fromUtf8(readFile(inVault(destination + QStringLiteral("/Home.md")))),
              QStringLiteral("---\ntitle: Home\nnotion-id: ") + homeID
                  + QStringLiteral("\n---\n[[Full page DB]] and [[Full page DB|web]] and [[Home|page]]\n"));
    EXPECT_EQ(report.linksRewritten, 3);
    EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("Full page DB")}));
    EXPECT_FALSE(report.succeededCompletely());
}

// Notion wraps a workspace's pages in an "Export-<id>" folder, inside the nested "…-Part-1" archive or at
// the top of the zip: like the nested archive's own folder, it adds no destination level.
TEST_F(NotionImportTest, ExportWrapperFolderIsNoDestinationLevel)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is needed to build the export";
    const char* const maker = R"PY(
import io, sys, zipfile
out, page = sys.argv[1:3]
uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
def zipped(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    return data.getvalue()
inner = zipped({"Export-%s/Private & Shared/Page %s.md" % (uuid, page): "# Page\n\nin part\n"})
with open(out + "/Export-%s.zip" % uuid, "wb") as f:
    f.write(zipped({"Export-%s-Part-1.zip" % uuid: inner}))
with open(out + "/flat.zip", "wb") as f:
    f.write(zipped({"Export-%s/Export-%s/Page %s.md" % (uuid, uuid.replace("-", ""), page): "# Page\n\ntwice\n"}))
with open(out + "/kept.zip", "wb") as f:
    f.write(zipped({"Export-%s/Workspace/Page %s.md" % (uuid, page): "# Page\n\nkept\n",
                    "Export-%s/Notes/Other %s.md" % (uuid, page): "# Other\n"}))
)PY";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(maker), dir.path(), homeID});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const std::vector<std::tuple<const char*, QString, QStringList>> cases = {
        {"wrapper inside the nested part", QStringLiteral("Export-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.zip"),
         {QStringLiteral("Private & Shared/Page.md")}},
        {"wrappers one inside the other", QStringLiteral("flat.zip"), {QStringLiteral("Page.md")}},
        {"an ordinary folder below the wrapper stays", QStringLiteral("kept.zip"),
         {QStringLiteral("Notes/Other.md"), QStringLiteral("Workspace/Page.md")}},
    };
    for (const auto& [why, zip, expected] : cases) {
        NotionImporter importer(importDay);
        const ImportPlan plan = importer.plan(path(zip));
        QStringList destinations;
        for (const ImportItem& item : plan.items)
            destinations << item.destinationPath.mid(destination.size() + 1);
        destinations.sort();
        EXPECT_EQ(destinations, expected) << why;
    }
}

// Notion splits a large export into several archives, "Export-<id>-Part-1.zip", "…-Part-2.zip" and so on,
// inside the one download. The parts hold pieces of one tree: here the database's table lies in the first
// part and its row's page in the second, a page and its subpage are split likewise, and a raw file of the
// same path comes in both. Whether the parts hold the pages directly or below their own "Export-<id>"
// folder, the import is that of one export: no part is a destination level, the links and the row across
// parts resolve, and the file of the same path in two parts gives two files.
TEST_F(NotionImportTest, PartsOfASplitExportAreOneTree)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is needed to build the export";
    const char* const maker = R"PY(
import io, sys, zipfile
out, home, sub, tasks, task_one = sys.argv[1:6]
uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
def zipped(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    return data.getvalue()
first = {
    "Workspace/Home %s.md" % home: "# Home\n\nSee [Sub page](Home%%20%s/Sub%%20page%%20%s.md)\n" % (home, sub),
    "Workspace/Home %s/Tasks %s_all.csv" % (home, tasks): "Name,Status\nTask one,Done\n",
    "Workspace/Notes": "from the first part",
}
second = {
    "Workspace/Home %s/Sub page %s.md" % (home, sub): "# Sub page\n\nBack [Home](../Home%%20%s.md)\n" % home,
    "Workspace/Home %s/Tasks %s/Task one %s.md" % (home, tasks, task_one): "# Task one\n\nBody\n",
    "Workspace/Notes": "from the second part",
}
for name, wrapper in (("direct", ""), ("wrapped", "Export-%s/" % uuid)):
    parts = {}
    for number, files in ((1, first), (2, second)):
        parts["Export-%s-Part-%d.zip" % (uuid, number)] = zipped({wrapper + path: text for path, text in files.items()})
    with open("%s/%s.zip" % (out, name), "wb") as f:
        f.write(zipped(parts))
)PY";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(maker), dir.path(), homeID, subID, tasksID, taskOneID});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QStringList expected = {QStringLiteral("Workspace/Home.md"),        QStringLiteral("Workspace/Home/Sub page.md"),
                                  QStringLiteral("Workspace/Home/Tasks.base"), QStringLiteral("Workspace/Home/Tasks/Task one.md"),
                                  QStringLiteral("Workspace/Notes"),           QStringLiteral("Workspace/Notes 2")};
    for (const QString& zip : {QStringLiteral("direct.zip"), QStringLiteral("wrapped.zip")}) {
        SCOPED_TRACE(zip.toStdString());
        QDir(path(QStringLiteral("vault"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("vault")));
        NotionImporter importer(importDay);
        const ImportPlan plan = importer.plan(path(zip));
        QStringList destinations;
        for (const ImportItem& item : plan.items)
            destinations << item.destinationPath.mid(destination.size() + 1);
        destinations.sort();
        EXPECT_EQ(destinations, expected);

        const ImportReport report = importer.run(plan, vault());
        expectReportMatchesDisk(plan, report);
        EXPECT_TRUE(report.failures.empty());
        EXPECT_EQ(report.unresolvedLinks, QStringList());
        EXPECT_EQ(report.notesWritten, 3);
        EXPECT_EQ(report.linksRewritten, 2);
        const auto note = [&](const QString& relative) { return QString::fromUtf8(readFile(inVault(destination + u'/' + relative))); };
        EXPECT_EQ(note(QStringLiteral("Workspace/Home.md")),
                  QStringLiteral("---\ntitle: Home\nnotion-id: ") + homeID + QStringLiteral("\n---\nSee [[Sub page]]\n"));
        EXPECT_EQ(note(QStringLiteral("Workspace/Home/Sub page.md")),
                  QStringLiteral("---\ntitle: Sub page\nnotion-id: ") + subID + QStringLiteral("\n---\nBack [[Home]]\n"));
        EXPECT_EQ(note(QStringLiteral("Workspace/Home/Tasks/Task one.md")),
                  QStringLiteral("---\ntitle: Task one\nnotion-id: ") + taskOneID
                      + QStringLiteral("\nstatus: Done\ndatabase: Tasks\n---\nBody\n"));
        EXPECT_EQ(note(QStringLiteral("Workspace/Notes")), QStringLiteral("from the first part"));
        EXPECT_EQ(note(QStringLiteral("Workspace/Notes 2")), QStringLiteral("from the second part"));
    }
}

} // namespace
