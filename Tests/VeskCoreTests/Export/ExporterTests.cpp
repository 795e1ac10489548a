// The exporter's frame: destination checks, staging, output names, progress, cancellation and failures,
// shown through the Markdown format.

#include "Export/Exporter.h"

#include "ExportTestVault.h"

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Runs exports from a temporary vault into a real Out folder and checks the returned path, the
// reported progress and what is left on disk. A typical test puts notes, calls exportVault or
// exportNote, and compares a sorted listing with the expected one. Failure tests catch
// ExportError, compare its kind and then look for leftovers, since output has to appear complete
// or not at all. The listing includes hidden items, so a forgotten staging folder would show up in
// it.
class ExporterTest : public ExportVaultTest {
protected:
    Exporter exporter(ExportOptions options = {}) const { return Exporter(vault(), options); }

    // Every item under a folder, relative to it, sorted; hidden items included.
    QStringList listing(const QString& folder) const
    {
        QStringList items;
        // The System filter brings in dangling links and pipes, which would otherwise go
        // unnoticed. Links to folders are listed but not entered.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            items.append(QDir(folder).relativeFilePath(it.next()));
        // The iterator promises no order. Sorting goes by character code: "Plan 2.md" comes before
        // "Plan.md" because a space is lower than a dot, and "Sub" before "idea 2.md" because
        // upper case is lower.
        items.sort();
        return items;
    }

    Note noteAt(const QString& relative) const
    {
        for (const Note& note : vault().enumerateNotes()) {
            if (note.relativePath == relative)
                return note;
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with an empty note.
        ADD_FAILURE() << "no note " << relative.toStdString();
        return {};
    }
};

TEST_F(ExporterTest, SingleNoteTakesTheNextFreeName)
{
    put(QStringLiteral("Projects/Plan.md"), "# Plan\n");
    const Note note = noteAt(QStringLiteral("Projects/Plan.md"));
    const Exporter e = exporter();
    // The same note is exported three times: an existing file is left alone and the count starts
    // at 2.
    EXPECT_EQ(e.exportNote(note, ExportFormat::markdown, out()), out() + QStringLiteral("/Plan.md"));
    EXPECT_EQ(e.exportNote(note, ExportFormat::markdown, out()), out() + QStringLiteral("/Plan 2.md"));
    EXPECT_EQ(e.exportNote(note, ExportFormat::markdown, out()), out() + QStringLiteral("/Plan 3.md"));
    EXPECT_EQ(listing(out()), (QStringList{QStringLiteral("Plan 2.md"), QStringLiteral("Plan 3.md"), QStringLiteral("Plan.md")}));
}

TEST_F(ExporterTest, UniqueNames)
{
    testsupport::touch(out() + QStringLiteral("/Plan.pdf"));
    // The number goes before the extension, so the file keeps its type.
    EXPECT_EQ(Exporter::uniqueURL(out(), QStringLiteral("Plan.pdf")), out() + QStringLiteral("/Plan 2.pdf"));
    testsupport::touch(out() + QStringLiteral("/Plan 2.pdf"));
    EXPECT_EQ(Exporter::uniqueURL(out(), QStringLiteral("Plan.pdf")), out() + QStringLiteral("/Plan 3.pdf"));
    QDir(out()).mkpath(QStringLiteral("My Vault"));
    // A folder name has no extension, so its number goes at the end.
    EXPECT_EQ(Exporter::uniqueURL(out(), QStringLiteral("My Vault")), out() + QStringLiteral("/My Vault 2"));
    // A dangling link still takes its name.
    ASSERT_EQ(::symlink("/nonexistent", qPrintable(out() + QStringLiteral("/Gone.md"))), 0);
    // A plain existence check follows the link and reports nothing there, so the name search has
    // to look at the link itself.
    EXPECT_EQ(Exporter::uniqueURL(out(), QStringLiteral("Gone.md")), out() + QStringLiteral("/Gone 2.md"));
}

TEST_F(ExporterTest, OutputBaseNames)
{
    struct Row {
        const char* path;
        const char* base;
    };
    // Just the last extension is cut, a colon becomes a hyphen, a name of blanks becomes
    // "Untitled", and a leading dot goes so that the output is not a hidden file.
    const Row rows[] = {
        {"Projects/Plan.final.md", "Plan.final"},
        {"Report: Q1.md", "Report- Q1"},
        {"   .md", "Untitled"},
        {"a/.hidden.md", "hidden"},
        {"notes.txt", "notes"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Exporter::outputBaseName(QString::fromUtf8(row.path)), QString::fromUtf8(row.base)) << row.path;
}

TEST_F(ExporterTest, VaultExportPlansUniqueNamesPerFolder)
{
    // A.md and A.txt both want to become "A.md". The first in order gets it and the second becomes
    // "A 2.md".
    put(QStringLiteral("A.md"), "a");
    put(QStringLiteral("A.txt"), "t");
    // These two differ in letter case alone and still count as a clash, so the exported names stay
    // distinct on a file system that ignores case.
    put(QStringLiteral("Idea.md"), "I");
    put(QStringLiteral("idea.md"), "i");
    put(QStringLiteral("Sub/Report: Q1.md"), "r");
    // A folder without notes or visible attachments is not recreated: "Empty" is missing from the
    // expected listing.
    put(QStringLiteral("Empty/.keep"), "");
    const QString made = exporter().exportVault(ExportFormat::markdown, out());
    EXPECT_EQ(made, out() + QStringLiteral("/Vault"));
    // A.md sorts before A.txt, Idea.md (upper case) before idea.md.
    EXPECT_EQ(listing(made), (QStringList{QStringLiteral("A 2.md"), QStringLiteral("A.md"), QStringLiteral("Idea.md"),
                                          QStringLiteral("Sub"), QStringLiteral("Sub/Report- Q1.md"),
                                          QStringLiteral("idea 2.md")}));
    // The contents show which source got the numbered name; the listing alone could not tell.
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/A 2.md")), "t");
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/idea 2.md")), "i");
    // No staging folder is left behind.
    EXPECT_EQ(listing(out()).filter(QStringLiteral(".vesk-export-")), QStringList());

    // A second export goes beside the first one instead of merging into it.
    EXPECT_EQ(exporter().exportVault(ExportFormat::markdown, out()), out() + QStringLiteral("/Vault 2"));
}

TEST_F(ExporterTest, ProgressSequence)
{
    // Written out of order, so the expected sequence also proves that notes are taken in sorted
    // order.
    put(QStringLiteral("b.md"), "b");
    put(QStringLiteral("a.md"), "a");
    put(QStringLiteral("c/c.md"), "c");
    std::vector<ExportProgress> seen;
    exporter().exportVault(ExportFormat::markdown, out(), [&](const ExportProgress& p) { seen.push_back(p); });
    // A report comes before its note is handled, with the number already done, and a last one with
    // an empty path closes the run: three notes give four reports.
    const std::vector<ExportProgress> expected{
        {0, 3, QStringLiteral("a.md")}, {1, 3, QStringLiteral("b.md")}, {2, 3, QStringLiteral("c/c.md")}, {3, 3, QString()}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ExporterTest, CancellingLetsTheCurrentNoteFinishAndWritesNothing)
{
    for (int i = 0; i < 10; ++i)
        put(QStringLiteral("n%1.md").arg(i), "x");
    std::stop_source source;
    std::vector<ExportProgress> seen;
    try {
        exporter().exportVault(ExportFormat::markdown, out(),
                               [&](const ExportProgress& p) {
                                   seen.push_back(p);
                                   // Asks for the stop from inside the report that announces the
                                   // fifth note, when four are done.
                                   if (p.completed == 4)
                                       source.request_stop();
                               },
                               source.get_token());
        FAIL() << "no cancellation";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::cancelled);
    }
    // Reports 0 to 4 were seen and none for 5, so the stop takes effect before the next note is
    // announced.
    ASSERT_EQ(seen.size(), 5u);
    // Four notes were already done by then, yet nothing of them may reach the destination.
    EXPECT_EQ(listing(out()), QStringList());
}

TEST_F(ExporterTest, EmptyVaultIsNothingToExportAfterTheDestinationIsMade)
{
    const QString fresh = out() + QStringLiteral("/new/deeper");
    try {
        exporter().exportVault(ExportFormat::markdown, fresh);
        FAIL();
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::nothingToExport);
    }
    // The destination is created before the notes are counted, so the folders exist although the
    // export failed.
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(listing(fresh), QStringList());
}

TEST_F(ExporterTest, DestinationsRefused)
{
    put(QStringLiteral("a.md"), "a");
    testsupport::touch(out() + QStringLiteral("/file"));
    // The link may be made before its target, which the next line creates.
    ASSERT_EQ(::symlink(qPrintable(root() + QStringLiteral("/Inner")), qPrintable(out() + QStringLiteral("/intoVault"))), 0);
    QDir(root()).mkpath(QStringLiteral("Inner"));
    // A file cannot take an export; a folder inside the vault could, but is refused for what it is, not as
    // "can't write" (the user can write there, so that sentence would be untrue).
    struct Case {
        QString destination;
        ExportError::Kind kind;
    };
    const Case refused[] = {
        {out() + QStringLiteral("/file"), ExportError::Kind::destinationUnwritable},          // a file
        {root(), ExportError::Kind::destinationInsideVault},                                 // the vault itself
        {root() + QStringLiteral("/Exports"), ExportError::Kind::destinationInsideVault},   // inside, not there yet
        {out() + QStringLiteral("/intoVault"), ExportError::Kind::destinationInsideVault},  // a link into the vault
        {out() + QStringLiteral("/intoVault/x/y"), ExportError::Kind::destinationInsideVault}, // below such a link
    };
    for (const Case& refusal : refused) {
        const QString& destination = refusal.destination;
        try {
            exporter().exportVault(ExportFormat::markdown, destination);
            ADD_FAILURE() << destination.toStdString();
        } catch (const ExportError& error) {
            EXPECT_EQ(error.kind(), refusal.kind) << destination.toStdString();
            // Compares the sentence as well as the kind, so the error must name the destination as
            // the caller gave it, not the place a link leads to.
            const ExportError expected = refusal.kind == ExportError::Kind::destinationUnwritable
                ? ExportError::destinationUnwritable(destination)
                : ExportError::destinationInsideVault(destination);
            EXPECT_EQ(error.description(), expected.description());
        }
    }
    // A refusal has to come before folders are created; otherwise these two would have appeared
    // inside the vault.
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Exports")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Inner/x")));
}

TEST_F(ExporterTest, UnreadableNoteEndsTheExportWithoutOutput)
{
    put(QStringLiteral("a.md"), "a");
    put(QStringLiteral("b.md"), "b");
    put(QStringLiteral("c.md"), "c");
    // The note disappears between the listing and its read, as when another program deletes it.
    const auto removeB = [&](const ExportProgress& p) {
        // The report for b.md comes before b.md is read, which makes this the exact moment to
        // remove it.
        if (p.currentPath == u"b.md")
            QFile::remove(vaultPath(QStringLiteral("b.md")));
    };
    try {
        exporter().exportVault(ExportFormat::markdown, out(), removeB);
        FAIL();
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::noteUnreadable);
        EXPECT_EQ(error.payload(), QStringLiteral("b.md"));
    }
    // a.md had been handled by then, so an empty folder shows that finished notes are thrown away
    // with the failed export.
    EXPECT_EQ(listing(out()), QStringList());
}

TEST_F(ExporterTest, NoteLinkedFromOutsideIsNotExported)
{
    put(QStringLiteral("a.md"), "a");
    testsupport::writeFile(temp.path() + QStringLiteral("/secret.md"), "SECRET");
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/secret.md")), qPrintable(vaultPath(QStringLiteral("s.md")))), 0);
    const QString made = exporter().exportVault(ExportFormat::markdown, out());
    // The link has a note's extension and lies in the vault, but its target does not, so it must
    // be left out.
    EXPECT_FALSE(QFileInfo::exists(made + QStringLiteral("/s.md")));
}

TEST_F(ExporterTest, AttachmentsOnlyInAMarkdownVaultExport)
{
    put(QStringLiteral("a.md"), "![[pic.png]]");
    put(QStringLiteral("img/pic.png"), "PNG");
    // A folder holding just a hidden file must not turn up in the export.
    put(QStringLiteral("Docs/empty/.x"), "");
    testsupport::writeFile(temp.path() + QStringLiteral("/outside/secret.png"), "SECRET");
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outside")), qPrintable(vaultPath(QStringLiteral("linked")))), 0);
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outside/secret.png")), qPrintable(vaultPath(QStringLiteral("img/s.png")))), 0);

    const QString markdown = exporter().exportVault(ExportFormat::markdown, out());
    // Neither the linked folder nor the linked picture is listed: attachments reached through
    // links to the outside are not copied.
    EXPECT_EQ(listing(markdown), (QStringList{QStringLiteral("a.md"), QStringLiteral("img"), QStringLiteral("img/pic.png")}));

    ExportOptions without;
    without.includeAttachments = false;
    const QString bare = exporter(without).exportVault(ExportFormat::markdown, out());
    // With attachments off, the "img" folder is not created either.
    EXPECT_EQ(listing(bare), QStringList{QStringLiteral("a.md")});

    const QString single = exporter().exportNote(noteAt(QStringLiteral("a.md")), ExportFormat::markdown, out());
    // A single note comes out as a plain file even though it embeds a picture.
    EXPECT_TRUE(QFileInfo(single).isFile());
}

} // namespace

namespace {

TEST_F(ExporterTest, FailedRenderLeavesNoStagingFolder)
{
    put(QStringLiteral("a.md"), "# A");
    put(QStringLiteral("b.md"), "# B");
    // No PDF renderer is set, so a PDF export is bound to fail, which is a simple way to reach the
    // clean-up after a failed render.
    const Exporter plain = exporter();
    // One note and a whole vault are exported by different calls, and both have to clean up.
    for (const bool wholeVault : {false, true}) {
        try {
            if (wholeVault)
                plain.exportVault(ExportFormat::pdf, out());
            else
                plain.exportNote(noteAt(QStringLiteral("a.md")), ExportFormat::pdf, out());
            ADD_FAILURE() << "no failure";
        } catch (const ExportError& error) {
            EXPECT_EQ(error.kind(), ExportError::Kind::renderFailed);
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't build the pdf: ")));
        }
        EXPECT_EQ(listing(out()), QStringList());
    }
}

TEST_F(ExporterTest, PDFGetsThePrintPageFromTheRenderer)
{
    put(QStringLiteral("a.md"), "# A\n[[b]]");
    put(QStringLiteral("b.md"), "# B");
    Exporter e = exporter();
    QStringList pages;
    // The callback receives the finished page and the paper size, and the bytes it returns become
    // the file's content.
    e.setPDFRenderer([&](const QString& html, const QSizeF& size) {
        pages.append(html);
        EXPECT_EQ(size, QSizeF(595, 842));
        return QByteArray("%PDF-1.4\n");
    });
    const QString made = e.exportVault(ExportFormat::pdf, out());
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/a.pdf")), "%PDF-1.4\n");
    // Fatal because pages[0] is read next; notes are taken in sorted order, so that page is a.md.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("data-render=\"pdf\"")));
    // PDF pages never link to other pages.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("<span class=\"wikilink\">b</span>")));
}

} // namespace
