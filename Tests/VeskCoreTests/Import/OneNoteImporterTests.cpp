// The OneNote importer end to end on export folders made here: Word documents from pandoc and LibreOffice,
// web pages in UTF-8 and Windows-1252, a single-file web archive, OneNote's own files, PDFs with text
// pages, an empty page and only an image (read against pdftotext); and the names of an import, where
// files, folders and the pictures of Word documents never take each other's paths.

#include "Editor/ImageEmbeds.h"
#include "Import/ImportModel.h"
#include "Import/OneNoteGraph.h"
#include "Import/OneNoteImporter.h"
#include "ImportRunChecks.h"
#include "Index/NoteIndex.h"
#include "Markdown/CommonMark.h"
#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/AtomicWrite.h"
#include "Vault/SyncProvider.h"
#include "Vault/Vault.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace onenote_import_tests {

const QDateTime importDay(QDate(2025, 3, 1), QTime(12, 0));
const QString D = QStringLiteral("Imported/OneNote 2025-03-01");

// A PDF of the given page contents (content streams), Helvetica as F1 and a 2×2 grey picture as Im1.
QByteArray makePdf(const std::vector<QByteArray>& pageContents)
{
    std::vector<QByteArray> objects;
    const int pages = int(pageContents.size());
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(5 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      "/Length 4 >>\nstream\n\x10\x80\xF0\x40\nendstream");
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          "/XObject << /Im1 4 0 R >> >> /Contents "
                          + QByteArray::number(6 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + QByteArray::number(pageContents[size_t(i)].size()) + " >>\nstream\n"
                          + pageContents[size_t(i)] + "\nendstream");
    }
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray textPage(const QByteArray& text)
{
    return "BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET";
}

const QByteArray imagePage = "q 200 0 0 200 100 400 cm /Im1 Do Q";

// Runs a tool; empty when it is missing or fails (the caller skips).
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QStringList wordsOf(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.append(it.next().captured());
    return words;
}

QStringList titles(const std::vector<ImportIssue>& issues)
{
    QStringList list;
    for (const ImportIssue& issue : issues)
        list.append(issue.title);
    return list;
}

QStringList destinations(const ImportPlan& plan)
{
    QStringList list;
    for (const ImportItem& item : plan.items)
        list.append(importItemKindName(item.kind) + u' ' + item.destinationPath);
    return list;
}

class OneNoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(exportDir.isValid());
        ASSERT_TRUE(vaultDir.isValid());
    }
    void TearDown() override { AtomicWrite::setBeforeRenameHookForTesting({}); }

    QString src(const QString& relative) const { return exportDir.path() + u'/' + relative; }
    QString note(const QString& relative) const { return QString::fromUtf8(readFile(vaultDir.path() + u'/' + relative)); }
    Vault vault() const { return Vault(vaultDir.path()); }

    // A Word document written by pandoc from Markdown (pictures resolved from the fixtures' Docx folder).
    bool pandocDocx(const QString& relative, const QByteArray& markdown)
    {
        const QString input = exportDir.path() + QStringLiteral("/../") + QFileInfo(relative).completeBaseName() + QStringLiteral(".md");
        writeFile(input, markdown);
        QDir().mkpath(QFileInfo(src(relative)).path());
        return !QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty()
            && QProcess::execute(QStringLiteral("pandoc"), {QStringLiteral("--resource-path=" VESK_FIXTURES_DIR "/Docx"), input,
                                                             QStringLiteral("-o"), src(relative)})
            == 0;
    }

    QTemporaryDir exportParent{testsupport::diskTempTemplate(QStringLiteral("onenote-src"))};
    QTemporaryDir exportDir{exportParent.path() + QStringLiteral("/Export-XXXXXX")};
    QTemporaryDir vaultDir{testsupport::diskTempTemplate(QStringLiteral("onenote-vault"))};
};

TEST_F(OneNoteTest, PlanOrdersReservesAndExplains)
{
    writeFile(src(QStringLiteral("Notes.docx")), "docx");
    writeFile(src(QStringLiteral("notes.pdf")), "pdf");
    writeFile(src(QStringLiteral("Section 10/A.docx")), "a");
    writeFile(src(QStringLiteral("Section 2/B.htm")), "b");
    writeFile(src(QStringLiteral("Page.mht")), "MIME-Version: 1.0\r\n");
    writeFile(src(QStringLiteral("Trip/photo.PNG")), "png");
    writeFile(src(QStringLiteral("Trip/README")), "no extension");
    writeFile(src(QStringLiteral("x_files.png")), "companion");
    writeFile(src(QStringLiteral(".hidden/secret.docx")), "hidden");
    writeFile(src(QStringLiteral("Work.one")), "one");
    writeFile(src(QStringLiteral("Book.textbundle/inside.docx")), "package");

    OneNoteImporter importer(importDay);
    const ImportPlan plan = importer.plan(exportDir.path());
    EXPECT_EQ(destinations(plan), QStringList({
                                      QStringLiteral("note ") + D + QStringLiteral("/Notes.md"),
                                      QStringLiteral("note ") + D + QStringLiteral("/notes 2.md"),
                                      QStringLiteral("note ") + D + QStringLiteral("/Section 2/B.md"),
                                      QStringLiteral("note ") + D + QStringLiteral("/Section 10/A.md"),
                                      QStringLiteral("attachment ") + D + QStringLiteral("/notes 2.pdf"),
                                      QStringLiteral("attachment ") + D + QStringLiteral("/Page.mht"),
                                      QStringLiteral("attachment ") + D + QStringLiteral("/Trip/photo.PNG"),
                                      QStringLiteral("attachment ") + D + QStringLiteral("/Trip/README"),
                                  }));
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Exported OneNote pages (docx, html, pdf)"));
    EXPECT_EQ(titles(plan.issues),
              QStringList({QStringLiteral("1 page is PDF"), QStringLiteral("2 Word documents will be converted")}));
    EXPECT_EQ(titles(plan.unconvertible),
              QStringList({QStringLiteral("Page.mht can't be converted"), QStringLiteral("1 OneNote file can't be read")}));
    EXPECT_EQ(plan.unconvertible[0].sourcePath, QStringLiteral("Page.mht"));
    EXPECT_EQ(plan.items[4].sourceID, QStringLiteral("notes.pdf"));
    EXPECT_EQ(plan.items[6].title, QStringLiteral("photo.PNG"));
    EXPECT_EQ(plan.totalBytes(), 0);
    EXPECT_TRUE(importer.matches(exportDir.path()));
    EXPECT_TRUE(importer.matches(src(QStringLiteral("Work.one"))));
    EXPECT_FALSE(importer.matches(src(QStringLiteral("Notes.docx"))));
}

TEST_F(OneNoteTest, OnlyNotebookFilesOrPicturesAreBlocked)
{
    writeFile(src(QStringLiteral("Section.one")), "one");
    writeFile(src(QStringLiteral("Notebook.onetoc2")), "toc");
    OneNoteImporter importer(importDay);
    ImportPlan plan = importer.plan(exportDir.path());
    EXPECT_TRUE(plan.items.empty());
    EXPECT_EQ(titles(plan.unconvertible), QStringList({QStringLiteral("2 OneNote files can't be read")}));
    EXPECT_EQ(plan.unconvertible[0].detail, OneNoteImporter::refusalMessage(std::nullopt));
    EXPECT_TRUE(plan.unconvertible[0].detail.startsWith(QStringLiteral("OneNote's own .one and .onepkg files can't be converted.")));
    EXPECT_EQ(titles(plan.issues), QStringList({QStringLiteral("No exported pages found")}));
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Exported OneNote pages (none recognised)"));
    try {
        importer.run(plan, vault());
        FAIL() << "a blocked plan ran";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::notThisFormat);
        EXPECT_EQ(error.description(), plan.issues[0].detail);
    }

    writeFile(src(QStringLiteral("photo.png")), "png");
    plan = importer.plan(exportDir.path());
    EXPECT_EQ(plan.items.size(), 1U);
    EXPECT_TRUE(plan.isBlocked());
    EXPECT_TRUE(testsupport::treeDigests(vaultDir.path()).isEmpty());
}

TEST_F(OneNoteTest, RefusedSources)
{
    writeFile(src(QStringLiteral("Work.one")), "one");
    writeFile(src(QStringLiteral("Page.docx")), "docx");
    struct Case {
        QString source;
        ImportError::Kind kind;
        QString message;
    };
    const std::vector<Case> cases{
        {src(QStringLiteral("Work.one")), ImportError::Kind::notThisFormat, OneNoteImporter::refusalMessage(QStringLiteral("Work.one"))},
        {src(QStringLiteral("Page.docx")), ImportError::Kind::notThisFormat,
         QStringLiteral("Choose the folder holding your exported OneNote pages, not a single file.")},
        {src(QStringLiteral("Gone")), ImportError::Kind::unreadableSource, QStringLiteral("Couldn't find \"Gone\".")},
    };
    for (const Case& c : cases) {
        OneNoteImporter importer(importDay);
        try {
            importer.plan(c.source);
            FAIL() << c.source.toStdString();
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.message);
        }
        EXPECT_FALSE(importer.keptScan());
    }
    EXPECT_TRUE(OneNoteImporter::refusalMessage(QStringLiteral("Work.one"))
                    .startsWith(QStringLiteral("\"Work.one\" can't be converted. OneNote stores pages in a revision-store "
                                               "binary format ")));
}

// A file whose name a folder of the import also takes (after sanitising, or in another letter case) is
// given another name instead of landing on the folder's path.
// The report's unresolved links are, page by page, the links that reach nothing once the index has read the
// imported notes: the ones the index holds unresolved (root-relative links, links to notes that are nowhere)
// and the links to files that are not in the vault (a page that was not exported, a picture that was not);
// a link to an exported page, to a note the vault already holds, to a picture that was exported or to the
// web does not count. A link two pages hold is listed for each; one a page holds twice, once.
TEST_F(OneNoteTest, UnresolvedLinksAreTheOnesTheIndexHolds)
{
    writeFile(vaultDir.path() + QStringLiteral("/Guide.md"), "# Guide\n");
    writeFile(src(QStringLiteral("Trip.html")),
              "<p><a href=\"/url\">root</a> <a href=\"/docs/intro\">docs</a> <a href=\"Other.html\">other page</a> "
              "<a href=\"Missing.html\">gone page</a> <a href=\"gone-note\">gone</a> <a href=\"guide\">guide</a> "
              "<a href=\"https://example.org/x\">web</a> <a href=\"#top\">top</a> <a href=\"photo.png\">photo</a> "
              "<a href=\"pics/kept.png\">kept</a> <a href=\"Missing.html\">gone again</a></p>");
    writeFile(src(QStringLiteral("Other.html")), "<p>other <a href=\"/url\">root again</a> <img src=\"pics/lost.png\"></p>");
    writeFile(src(QStringLiteral("pics/kept.png")), "png");
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault());
    EXPECT_EQ(report.linksRewritten, 1);

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);
    QStringList held;
    for (const NoteIndex::UnresolvedTarget& target : index.unresolvedLinks())
        held.append(target.target);
    held.sort();
    EXPECT_EQ(held, (QStringList{QStringLiteral("/docs/intro"), QStringLiteral("/url"), QStringLiteral("gone-note")}));
    EXPECT_EQ(report.unresolvedLinks,
              (QStringList{QStringLiteral("Other.html \u2192 /url"), QStringLiteral("Other.html \u2192 pics/lost.png"),
                           QStringLiteral("Trip.html \u2192 /docs/intro"), QStringLiteral("Trip.html \u2192 /url"),
                           QStringLiteral("Trip.html \u2192 Missing.html"), QStringLiteral("Trip.html \u2192 gone-note"),
                           QStringLiteral("Trip.html \u2192 photo.png")}))
        << report.unresolvedLinks.join(u'\n').toStdString();
}

TEST_F(OneNoteTest, FilesNeverTakeAFoldersPath)
{
    writeFile(src(QStringLiteral("Q1: plans/Page.htm")), "<p>inside</p>");
    writeFile(src(QStringLiteral("Q1- plans")), "a file without extension");
    writeFile(src(QStringLiteral("work")), "another file without extension");
    writeFile(src(QStringLiteral("Work/Day.htm")), "<p>day</p>");
    OneNoteImporter importer(importDay);
    const ImportPlan plan = importer.plan(exportDir.path());
    QSet<QString> files;
    QSet<QString> folders;
    for (const ImportItem& item : plan.items) {
        files.insert(item.destinationPath.toLower());
        folders.insert(item.destinationPath.left(item.destinationPath.lastIndexOf(u'/')).toLower());
    }
    EXPECT_TRUE(files.intersect(folders).isEmpty()) << destinations(plan).join(u'\n').toStdString();

    const ImportReport report = importer.run(plan, vault());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.notesWritten, 2);
    EXPECT_EQ(report.attachmentsCopied, 2);
    testsupport::expectEveryItemWrittenOrFailed(plan, report, vaultDir.path());
    EXPECT_TRUE(note(D + QStringLiteral("/Q1- plans/Page.md")).contains(QStringLiteral("inside")));
}

TEST_F(OneNoteTest, ExportRunsEndToEnd)
{
    const QByteArray pdfWords[3] = {"Quarterly planning meeting", "Budget review for marketing", "Action items and owners"};
    writeFile(src(QStringLiteral("Minutes.pdf")),
              makePdf({textPage(pdfWords[0]), textPage(pdfWords[1]), QByteArray(), textPage(pdfWords[2])}));
    writeFile(src(QStringLiteral("Scanned.pdf")), makePdf({imagePage}));
    writeFile(src(QStringLiteral("Broken.pdf")), "%PDF-1.4 not really");
    ASSERT_TRUE(pandocDocx(QStringLiteral("Trips/Trip.docx"),
                           "# Trip\n\nSee [Other](Other.docx), [Next page](Other%2Edocx), [the plan](Weekly%20plan.docx), "
                           "[Other](onenote:https://example.com/x.one#Other&section-id=1), "
                           "[photo](photo.png) and [Minutes](Minutes.docx) and [gone](Missing.docx), "
                           "[a site](http://example.com/page.html).\n"))
        << "pandoc is part of the test setup";
    ASSERT_TRUE(pandocDocx(QStringLiteral("Trips/Other.docx"), "Other page, back to [Trip](Trip.docx).\n"));
    ASSERT_TRUE(pandocDocx(QStringLiteral("Weekly plan.docx"), "Plan ![dot](dot.png)\n"));
    writeFile(src(QStringLiteral("Weekly plan image 1.png")), "a picture of the source, not of the document");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/Docx/libreoffice-full.docx"), src(QStringLiteral("Office.docx"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VESK_FIXTURES_DIR "/Docx/libreoffice-picture.docx"), src(QStringLiteral("Pictures.docx"))));
    writeFile(src(QStringLiteral("Old/Minutes.htm")), "<h1>Old minutes</h1><p>Typed \x93quoted\x94 in Windows-1252</p>"
                                                     "<img src=\"https://example.com/a.png\"><img src=\"http://example.com/b.png\">"
                                                     "<img alt=\"dot\" src=\"data:image/png;base64,iVBORw0KGgo=\">");
    writeFile(src(QStringLiteral("Caf\u00e9.html")), "<p>caf\xC3\xA9 cr\xC3\xA8me</p>");
    writeFile(src(QStringLiteral("Archive.mht")), "MIME-Version: 1.0\r\nContent-Type: multipart/related\r\n");
    writeFile(src(QStringLiteral("Section.one")), QByteArray("\xE4\x52\x5C\x7B", 4));
    const QMap<QString, QByteArray> vaultBefore = testsupport::treeDigests(vaultDir.path());

    OneNoteImporter importer(importDay);
    const ImportPlan plan = importer.plan(exportDir.path());
    std::vector<ImportProgress> progress;
    const ImportReport report = importer.run(plan, vault(), [&](const ImportProgress& step) { progress.push_back(step); });
    const QString scratch = importer.keptScan()->scratch.value_or(QString());

    // Every planned item is a file or a failure; the two PDFs without text fail but their copies stand.
    QStringList failed;
    for (const ImportFailure& failure : report.failures)
        failed.append(failure.sourcePath + QStringLiteral(": ") + failure.reason);
    EXPECT_EQ(failed, QStringList({
                          QStringLiteral("Broken.pdf: \"Broken.pdf\" couldn't be opened as a PDF."),
                          QStringLiteral("Scanned.pdf: \"Scanned.pdf\" has no extractable text \u2014 it's probably scanned images."),
                      }));
    EXPECT_EQ(report.notesWritten, 8);
    for (const ImportItem& item : plan.items) {
        const bool isFailedNote = item.kind == ImportItem::Kind::note
            && (item.sourceID == QLatin1String("Broken.pdf") || item.sourceID == QLatin1String("Scanned.pdf"));
        EXPECT_EQ(QFileInfo(vaultDir.path() + u'/' + item.destinationPath).isFile(), !isFailedNote) << item.sourceID.toStdString();
    }
    EXPECT_EQ(testsupport::sha256sum(vaultDir.path() + u'/' + D + QStringLiteral("/Scanned.pdf")),
              testsupport::sha256sum(src(QStringLiteral("Scanned.pdf"))));
    EXPECT_EQ(testsupport::sha256sum(vaultDir.path() + u'/' + D + QStringLiteral("/Archive.mht")),
              testsupport::sha256sum(src(QStringLiteral("Archive.mht"))));

    // Nothing outside the destination and its attachments folder; the scratch folder is gone.
    EXPECT_EQ(testsupport::filesOutside(testsupport::treeDigests(vaultDir.path()),
                                        {D, QStringLiteral("Attachments/OneNote-2025-03-01")}),
              QStringList(vaultBefore.keys()));
    EXPECT_FALSE(scratch.isEmpty() || QFileInfo::exists(scratch));

    // PDF: the words pdftotext finds, page by page, with the empty page dropped.
    const QString minutes = note(D + QStringLiteral("/Minutes.md"));
    EXPECT_TRUE(minutes.startsWith(QStringLiteral("---\ntitle: Minutes\nsource: OneNote\nsource-file: Minutes.pdf\n"
                                                  "source-format: pdf\n---\n")))
        << minutes.toStdString();
    EXPECT_EQ(minutes.count(QStringLiteral("\n\n---\n\n")), 2);
    const QByteArray oracle = runTool(QStringLiteral("pdftotext"), {src(QStringLiteral("Minutes.pdf")), QStringLiteral("-")});
    if (oracle.isEmpty())
        ADD_FAILURE() << "pdftotext (poppler-utils) is part of the test setup";
    EXPECT_EQ(wordsOf(minutes.mid(minutes.indexOf(QStringLiteral("---\n"), 4) + 4)).join(u' '),
              wordsOf(QString::fromUtf8(oracle)).join(u' '));

    // Links between pages became wikilinks; picture links and unknown pages stayed.
    const QString trip = note(D + QStringLiteral("/Trips/Trip.md"));
    EXPECT_TRUE(trip.contains(QStringLiteral("[[Other]]"))) << trip.toStdString();
    EXPECT_TRUE(trip.contains(QStringLiteral("[[Other|Next page]]")));
    EXPECT_TRUE(trip.contains(QStringLiteral("[[Weekly plan|the plan]]")));
    EXPECT_EQ(trip.count(QStringLiteral("[[Other]]")), 2); // the second from a OneNote link by its label
    EXPECT_TRUE(trip.contains(QStringLiteral("[photo](photo.png)")));
    EXPECT_TRUE(trip.contains(QStringLiteral("[gone](Missing.docx)")));
    EXPECT_TRUE(note(D + QStringLiteral("/Trips/Other.md")).contains(QStringLiteral("[[Trip]]")));
    EXPECT_EQ(report.linksRewritten, 5);
    // "Minutes" names a PDF page and a web page: ambiguous, so its link stays. An address on the web is no page.
    EXPECT_TRUE(trip.contains(QStringLiteral("[a site](http://example.com/page.html)")));
    // The links left to Minutes.docx, Missing.docx and photo.png lead to files that are not in the vault.
    EXPECT_EQ(report.unresolvedLinks,
              QStringList({QStringLiteral("Trips/Trip.docx \u2192 Minutes.docx"), QStringLiteral("Trips/Trip.docx \u2192 Missing.docx"),
                           QStringLiteral("Trips/Trip.docx \u2192 photo.png")}));

    // Web pages: Windows-1252 read as such, remote pictures counted, the data-URI picture saved.
    const QString old = note(D + QStringLiteral("/Old/Minutes.md"));
    EXPECT_TRUE(old.contains(QStringLiteral("\u201Cquoted\u201D"))) << old.toStdString();
    EXPECT_TRUE(note(D + QStringLiteral("/Caf\u00e9.md")).contains(QStringLiteral("caf\u00e9 cr\u00e8me")));
    const QStringList reportTitles = titles(report.issues);
    EXPECT_TRUE(reportTitles.contains(QStringLiteral("2 images in Minutes are still remote")));
    EXPECT_TRUE(reportTitles.contains(QStringLiteral("1 images from Weekly plan copied beside the note")));
    EXPECT_TRUE(QFileInfo::exists(vaultDir.path() + QStringLiteral("/Attachments/OneNote-2025-03-01/dot.png")));

    // The document's picture did not overwrite the source's file of the same name.
    EXPECT_EQ(readFile(vaultDir.path() + u'/' + D + QStringLiteral("/Weekly plan image 1.png")),
              "a picture of the source, not of the document");
    EXPECT_EQ(readFile(vaultDir.path() + u'/' + D + QStringLiteral("/Weekly plan image 1 2.png")),
              readFile(QStringLiteral(VESK_FIXTURES_DIR "/Docx/dot.png")));
    EXPECT_TRUE(note(D + QStringLiteral("/Office.md")).contains(QStringLiteral("source-file: Office.docx")));

    // Each picture of a Word document is shown in its note, in its place, from the picture's copy.
    const QString plan1 = note(D + QStringLiteral("/Weekly plan.md"));
    EXPECT_TRUE(plan1.contains(QStringLiteral("Plan ![dot](Imported/OneNote%202025-03-01/Weekly%20plan%20image%201%202.png)")))
        << plan1.toStdString();
    const QString pictures = note(D + QStringLiteral("/Pictures.md"));
    EXPECT_TRUE(pictures.contains(QStringLiteral("Before the picture ![](Imported/OneNote%202025-03-01/Pictures%20image%201.png) after it")))
        << pictures.toStdString();
    for (const QString& text : {plan1, pictures}) {
        const QList<ImageEmbed> embeds = MarkdownSpans::imageEmbeds(text);
        EXPECT_EQ(embeds.size(), text == plan1 ? 1 : 2) << text.toStdString();
        for (const ImageEmbed& embed : embeds)
            EXPECT_EQ(readFile(vaultDir.path() + u'/' + embed.target), readFile(QStringLiteral(VESK_FIXTURES_DIR "/Docx/dot.png")))
                << embed.target.toStdString();
    }
    EXPECT_TRUE(pictures.contains(QStringLiteral("with **bold** text and m\u00B2 and H\u2082O."))) << pictures.toStdString();

    // Counts: 4 attachments of the plan + 1 PDF copy... every copy and saved picture counted once.
    EXPECT_EQ(report.attachmentsCopied, int(plan.attachmentCount()) + 1 /* data URI */ + 2 /* Word pictures */);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().phase, QStringLiteral("Converting"));
    EXPECT_EQ(progress.back().phase, QStringLiteral("Fixing links"));
    EXPECT_EQ(progress.back().total, 2 * int(plan.noteCount()) + int(plan.attachmentCount()));
    EXPECT_EQ(progress.back().completed, progress.back().total - 2);
    EXPECT_FALSE(report.succeededCompletely());

    // The same plan again: the folder exists. An older plan: refused.
    EXPECT_THROW(importer.run(plan, vault()), ImportError);
    const ImportPlan newer = importer.plan(exportDir.path());
    try {
        importer.run(plan, vault());
        FAIL() << "an older plan ran";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::planMismatch);
    }
    (void)newer;
}

// Word keeps drawings and the previews of objects as Windows metafiles, which the editor cannot draw: they are
// copied and linked in their places like every picture, and the report names each one the note shows by name
// only. A picture the editor draws is not named; a file of the package the text never shows is not either.
// A PDF page's text is text: a line that looks like a list item, a heading or a quote, asterisks and
// brackets read back in CommonMark as that text, one paragraph a page.
TEST_F(OneNoteTest, PdfTextReadsBackAsText)
{
    const std::vector<QByteArray> lines{"1986. A great year.", "# not a heading", "> not a quote", "- not an item",
                                        "*not emphasis* [x] &#91; a_b", "===", "| a | b |"};
    std::vector<QByteArray> pages;
    for (const QByteArray& line : lines)
        pages.push_back(textPage(line));
    writeFile(src(QStringLiteral("Looks.pdf")), makePdf(pages));
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault());
    ASSERT_TRUE(report.failures.empty()) << report.failures.front().reason.toStdString();
    const FrontmatterDoc document(note(D + QStringLiteral("/Looks.md")));
    const QStringList parts = document.body.trimmed().split(QStringLiteral("\n\n---\n\n"));
    ASSERT_EQ(parts.size(), qsizetype(lines.size())) << document.body.toStdString();
    for (size_t i = 0; i < lines.size(); ++i) {
        const CommonMarkTree tree(parts[qsizetype(i)]);
        cmark_node* block = CommonMarkTree::firstChild(tree.root());
        ASSERT_TRUE(block && !CommonMarkTree::next(block) && CommonMarkTree::kind(block) == CommonMarkTree::Kind::paragraph)
            << parts[qsizetype(i)].toStdString();
        QString shown;
        tree.walk([&](cmark_node* node) {
            EXPECT_NE(CommonMarkTree::kind(node), CommonMarkTree::Kind::emphasis) << parts[qsizetype(i)].toStdString();
            if (CommonMarkTree::kind(node) == CommonMarkTree::Kind::text)
                shown += CommonMarkTree::literal(node);
            return true;
        });
        EXPECT_EQ(shown.simplified(), QString::fromUtf8(lines[i])) << parts[qsizetype(i)].toStdString();
    }
}

TEST_F(OneNoteTest, PicturesTheEditorCannotDrawAreNamed)
{
    const QString fixtures = QStringLiteral(VESK_FIXTURES_DIR "/Docx/");
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("word-metafiles.docx"), src(QStringLiteral("Drawing.docx"))));
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("libreoffice-metafiles.docx"), src(QStringLiteral("Resaved.docx"))));
    ASSERT_TRUE(QFile::copy(fixtures + QStringLiteral("libreoffice-picture.docx"), src(QStringLiteral("Pictures.docx"))));
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault());
    EXPECT_TRUE(report.failures.empty());

    QStringList notShown;
    for (const ImportIssue& issue : report.issues) {
        if (issue.title.endsWith(QLatin1String("can't be shown")))
            notShown.append(issue.sourcePath.value_or(QString()) + u' ' + issue.title + QStringLiteral(": ") + issue.detail);
    }
    const QString detail = QStringLiteral("Vesk can't draw this kind of picture, so the note shows each file's name where the "
                                          "picture stands, and a click opens it in your default app: ");
    EXPECT_EQ(notShown, QStringList({
                            QStringLiteral("Drawing.docx 2 images from Drawing can't be shown: ") + detail
                                + QStringLiteral("Drawing image 1.emf, Drawing image 2.wmf"),
                            // LibreOffice writes both pictures again as .wmf (the first still an EMF inside), the
                            // object's preview also as a fallback picture, which the text does not show.
                            QStringLiteral("Resaved.docx 2 images from Resaved can't be shown: ") + detail
                                + QStringLiteral("Resaved image 1.wmf, Resaved image 2.wmf"),
                        }));

    // Each metafile stands in its place as an embed of its copy.
    const QString drawing = note(D + QStringLiteral("/Drawing.md"));
    EXPECT_TRUE(drawing.endsWith(QStringLiteral("Before the drawing\n\n![](Imported/OneNote%202025-03-01/Drawing%20image%201.emf)\n\n"
                                                "A chart as an object: ![](Imported/OneNote%202025-03-01/Drawing%20image%202.wmf)\n\n"
                                                "After the object\n")))
        << drawing.toStdString();
    const QList<ImageEmbed> embeds = MarkdownSpans::imageEmbeds(drawing);
    ASSERT_EQ(embeds.size(), 2);
    EXPECT_EQ(readFile(vaultDir.path() + u'/' + embeds[0].target), readFile(fixtures + QStringLiteral("metafile.emf")));
    EXPECT_EQ(readFile(vaultDir.path() + u'/' + embeds[1].target), readFile(fixtures + QStringLiteral("metafile.wmf")));
    EXPECT_EQ(MarkdownSpans::imageEmbeds(note(D + QStringLiteral("/Resaved.md"))).size(), 2);
}

// A link rewrite whose write fails leaves the note as converted and counts nothing.
TEST_F(OneNoteTest, LinksCountOnlyWhenWritten)
{
    writeFile(src(QStringLiteral("A.html")), "<p><a href=\"B.html\">B</a></p>");
    writeFile(src(QStringLiteral("B.html")), "<p><a href=\"A.html\">A</a></p>");
    OneNoteImporter importer(importDay);
    const ImportPlan plan = importer.plan(exportDir.path());
    const ImportReport report = importer.run(plan, vault(), [](const ImportProgress& step) {
        if (step.phase == QLatin1String("Fixing links")) {
            AtomicWrite::setBeforeRenameHookForTesting([](const QString&, const QString& target) {
                return target.endsWith(QLatin1String("/A.md")) ? EIO : 0;
            });
        }
    });
    EXPECT_EQ(report.linksRewritten, 1);
    EXPECT_TRUE(note(D + QStringLiteral("/A.md")).contains(QStringLiteral("[B](B.html)")));
    EXPECT_TRUE(note(D + QStringLiteral("/B.md")).contains(QStringLiteral("[[A]]")));
}

TEST(OneNoteLinks, RewriteTable)
{
    const QHash<QString, QStringList> titles{
        {QStringLiteral("other"), {QStringLiteral("D/Other.md")}},
        {QStringLiteral("weekly plan"), {QStringLiteral("D/S/Weekly plan.md")}},
        {QStringLiteral("minutes"), {QStringLiteral("D/A/Minutes.md"), QStringLiteral("D/B/Minutes.md")}},
        {QStringLiteral("c# notes"), {QStringLiteral("D/C# notes.md")}},
    };
    struct Case {
        const char* name;
        QString text;
        QString expected;
        int rewritten;
        QStringList unresolved;
    };
    const std::vector<Case> cases{
        {"SameLabel", QStringLiteral("[Other](Other.docx)"), QStringLiteral("[[Other]]"), 1, {}},
        {"OtherLabel", QStringLiteral("go [Next page](Other.docx)!"), QStringLiteral("go [[Other|Next page]]!"), 1, {}},
        {"PercentEscapes", QStringLiteral("[p](Weekly%20plan.docx)"), QStringLiteral("[[Weekly plan|p]]"), 1, {}},
        {"BadEscapeKeptAsWritten", QStringLiteral("[x](Oth%zzer.docx)"), QStringLiteral("[x](Oth%zzer.docx)"), 0,
         {QStringLiteral("Oth%zzer.docx")}},
        {"OneNoteLinkByLabel", QStringLiteral("[Other](onenote:#Page&id=1)"), QStringLiteral("[[Other]]"), 1, {}},
        {"Ambiguous", QStringLiteral("[m](Minutes.docx) [m](Minutes.docx)"), QStringLiteral("[m](Minutes.docx) [m](Minutes.docx)"),
         0, {QStringLiteral("Minutes.docx"), QStringLiteral("Minutes.docx")}},
        {"NotAPage", QStringLiteral("[photo](photo.png)"), QStringLiteral("[photo](photo.png)"), 0, {}},
        {"WebAddressesNoPages", QStringLiteral("[a](http://example.com/Other.html) [b](HTTPS://x.org/Other.docx) [c](mailto:x@y.org/Other.pdf)"),
         QStringLiteral("[a](http://example.com/Other.html) [b](HTTPS://x.org/Other.docx) [c](mailto:x@y.org/Other.pdf)"), 0, {}},
        {"FileAddressAndDrivePathArePages", QStringLiteral("[x](file:///C:/Export/Other.docx) [y](C:\\Export\\Missing.docx)"),
         QStringLiteral("[[Other|x]] [y](C:\\Export\\Missing.docx)"), 1, {QStringLiteral("C:\\Export\\Missing.docx")}},
        // A place in the page or a query after the page's name still leads to the page; an escaped "#" is part of the name.
        {"PlaceInThePage", QStringLiteral("[closures](api/Other.html#index-closures) [q](Other.htm?view=1#x) [c](C%23%20notes.html)"),
         QStringLiteral("[[Other|closures]] [[Other|q]] [[C# notes|c]]"), 3, {}},
        {"PlaceInAWebPage", QStringLiteral("[w](https://example.org/Other.html#a)"), QStringLiteral("[w](https://example.org/Other.html#a)"), 0, {}},
        {"MissingPageWithAPlace", QStringLiteral("[m](Gone.html#x)"), QStringLiteral("[m](Gone.html#x)"), 0, {QStringLiteral("Gone.html#x")}},
        {"Image", QStringLiteral("![x](Other.docx)"), QStringLiteral("![x](Other.docx)"), 0, {}},
        // Brackets in a label pair up: a picture as a link's text; escaped brackets are text.
        {"PictureAsLabel", QStringLiteral("[![Up](up.png)](Other.html) [![a](b.png) x](Other.html)"),
         QStringLiteral("[[Other|![Up](up.png)]] [[Other|![a](b.png) x]]"), 2, {}},
        {"EscapedBracketsInLabel", QStringLiteral("[a\\]b](Other.html) \\[[Other](Other.html)\\]"),
         QStringLiteral("[[Other|a\\]b]] &#91;[[Other]]\\]"), 2, {}},
        // An escaped "!" before a link leaves it a link, and keeps the wikilink from reading as an embed.
        {"EscapedBangBeforeLink", QStringLiteral("if (\\![Other](Other.html)) \\\\![x](Other.html)"),
         QStringLiteral("if (&#33;[[Other]]) \\\\![x](Other.html)"), 1, {}},
        // A "(" after a link (a call in a source listing) is escaped, so the wikilink does not open a link to it.
        {"ParenthesisAfterLink", QStringLiteral("[f](Other.html)(search) [g](Other.html) (x)"),
         QStringLiteral("[[Other|f]]\\(search) [[Other|g]] (x)"), 2, {}},
        {"UnpairedBracketInLabel", QStringLiteral("[a [Other](Other.html)"), QStringLiteral("[a [[Other]]"), 1, {}},
        {"LabelAcrossLines", QStringLiteral("[Oth\ner](Other.docx)"), QStringLiteral("[Oth\ner](Other.docx)"), 0, {}},
        {"NoParenthesis", QStringLiteral("[Other] (Other.docx)"), QStringLiteral("[Other] (Other.docx)"), 0, {}},
        {"Unclosed", QStringLiteral("[Other](Other.docx"), QStringLiteral("[Other](Other.docx"), 0, {}},
        {"Empty", QString(), QString(), 0, {}},
    };
    for (const Case& c : cases) {
        const OneNoteImporter::RewriteResult result = OneNoteImporter::rewriteLinks(c.text, titles);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.rewritten, c.rewritten) << c.name;
        EXPECT_EQ(result.unresolved, c.unresolved) << c.name;
    }
}

// A link in a table's cell becomes a wikilink whose alias bar is escaped, so the cell, and with a header cell the
// whole table, stays as it was; a "|" in a line of no table is the alias bar as ever.
TEST(OneNoteLinks, LinksInTableCellsKeepTheirCells)
{
    const QHash<QString, QStringList> titles{
        {QStringLiteral("the-closure-api"), {QStringLiteral("D/The-Closure-API.md")}},
        {QStringLiteral("types"), {QStringLiteral("D/Types.md")}},
    };
    const QString table = QStringLiteral(
        "| [The Closure API](The-Closure-API.html) | [Types](Types.html) |\n"
        "| --- | --- |\n"
        "| [closures](The-Closure-API.html) | a \\| b [types](Types.html) |\n"
        "\n"
        "see [the API](The-Closure-API.html) | not a table\n");
    const OneNoteImporter::RewriteResult result = OneNoteImporter::rewriteLinks(table, titles);
    EXPECT_EQ(result.text.toStdString(),
              "| [[The-Closure-API\\|The Closure API]] | [[Types]] |\n"
              "| --- | --- |\n"
              "| [[The-Closure-API\\|closures]] | a \\| b [[Types\\|types]] |\n"
              "\n"
              "see [[The-Closure-API|the API]] | not a table\n");
    EXPECT_EQ(result.rewritten, 5);
}

// A row that the table reader passes over for its length before the links are rewritten (over 5000 units) and
// reads afterwards still gets its alias bars escaped, so cmark-gfm and the reader see the cells it was written with.
TEST(OneNoteLinks, LinksInARowTooLongToReadBeforeRewriting)
{
    const QHash<QString, QStringList> titles{{QStringLiteral("other"), {QStringLiteral("D/Other.md")}}};
    const QString row = QStringLiteral("| ") + QStringLiteral("[x](Other.html) ").repeated(350) + QStringLiteral("|");
    ASSERT_GT(row.size(), 5000);
    const OneNoteImporter::RewriteResult result = OneNoteImporter::rewriteLinks(row + QStringLiteral("\n| --- |\n"), titles);
    EXPECT_EQ(result.rewritten, 350);
    EXPECT_EQ(result.text.count(QStringLiteral("[[Other\\|x]]")), 350);
    EXPECT_LT(result.text.indexOf(u'\n'), 5000);
}

// Targets the converters write between "<" and ">" (a name with spaces, as exports write them) are page links too.
TEST(OneNoteLinks, BracketedTargets)
{
    const QHash<QString, QStringList> titles{
        {QStringLiteral("my page"), {QStringLiteral("D/My Page.md")}},
        {QStringLiteral("a (b)"), {QStringLiteral("D/a (b).md")}},
    };
    struct Case {
        const char* name;
        QString text;
        QString expected;
        int rewritten;
        QStringList unresolved;
    };
    const std::vector<Case> cases{
        {"Space", QStringLiteral("[My Page](<My Page.html>)"), QStringLiteral("[[My Page]]"), 1, {}},
        {"SpaceOtherLabel", QStringLiteral("see [it](<../S/My Page.htm>)."), QStringLiteral("see [[My Page|it]]."), 1, {}},
        {"ParenthesesInside", QStringLiteral("[x](<a (b).docx>)"), QStringLiteral("[[a (b)|x]]"), 1, {}},
        {"EscapesResolved", QStringLiteral("[x](<a \\(b\\).docx>) [y](<My Page\\>.html>)"),
         QStringLiteral("[[a (b)|x]] [y](<My Page\\>.html>)"), 1, {QStringLiteral("My Page>.html")}},
        {"MissingPage", QStringLiteral("[x](<Gone Page.html>)"), QStringLiteral("[x](<Gone Page.html>)"), 0,
         {QStringLiteral("Gone Page.html")}},
        {"NotAPage", QStringLiteral("[x](<my photo.png>)"), QStringLiteral("[x](<my photo.png>)"), 0, {}},
        {"Unclosed", QStringLiteral("[x](<My Page.html)"), QStringLiteral("[x](<My Page.html)"), 0, {}},
    };
    for (const Case& c : cases) {
        const OneNoteImporter::RewriteResult result = OneNoteImporter::rewriteLinks(c.text, titles);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.rewritten, c.rewritten) << c.name;
        EXPECT_EQ(result.unresolved, c.unresolved) << c.name;
    }
}

// Pages that share a file name in two folders: a link reaches the page its address names from the linking page's
// folder (not whichever page bears the name), and names that page's note so the index resolves it there: by the
// note's name where the name leads to it, else by as much of its path as it takes.
TEST_F(OneNoteTest, PagesSharingANameAreLinkedByTheirPaths)
{
    writeFile(src(QStringLiteral("a/x.html")), "<p>See <a href=\"y.html\">the y page</a> and <a href=\"z.html\">the z page</a>.</p>");
    writeFile(src(QStringLiteral("a/y.html")), "<p>first y</p>");
    writeFile(src(QStringLiteral("a/z.html")), "<p>z</p>");
    writeFile(src(QStringLiteral("b/y.html")),
              "<p><a href=\"../a/y.html\">other y</a>, <a href=\"y.html#top\">this y</a>, <a href=\"/a/z.html\">z</a>, "
              "<a href=\"..\\a\\x.html\">x</a>, <a href=\"../A/Z.HTML\">shouted z</a> and [<a href=\"../a/y.html\">Y</a>]</p>");
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault(), {});
    EXPECT_EQ(report.notesWritten, 4);
    EXPECT_TRUE(report.unresolvedLinks.isEmpty()) << report.unresolvedLinks.join(u' ').toStdString();
    EXPECT_TRUE(note(D + QStringLiteral("/a/x.md")).contains(QStringLiteral("See [[y|the y page]] and [[z|the z page]]."))) << note(D + QStringLiteral("/a/x.md")).toStdString();
    // From b/y, "y" names the other y (a note links itself by its name only when no other note bears it), so b/y
    // links itself by its path; a bracket before a link is written so that the link's "[[" stays one.
    EXPECT_TRUE(note(D + QStringLiteral("/b/y.md"))
                    .contains(QStringLiteral("[[y|other y]], [[b/y|this y]], [[z]], [[x]], [[z|shouted z]] and &#91;[[y|Y]]\\]")))
        << note(D + QStringLiteral("/b/y.md")).toStdString();
    EXPECT_EQ(report.linksRewritten, 8);

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);
    const auto resolved = [&](const QString& from) {
        QStringList links;
        for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(D + from))
            links.append(link.resolved.value_or(QStringLiteral("(unresolved)")).mid(D.size()));
        links.sort();
        return links;
    };
    EXPECT_EQ(resolved(QStringLiteral("/a/x.md")), QStringList({QStringLiteral("/a/y.md"), QStringLiteral("/a/z.md")}));
    EXPECT_EQ(resolved(QStringLiteral("/b/y.md")),
              QStringList({QStringLiteral("/a/x.md"), QStringLiteral("/a/y.md"), QStringLiteral("/a/y.md"), QStringLiteral("/a/z.md"),
                           QStringLiteral("/a/z.md"), QStringLiteral("/b/y.md")}));
}

// Web pages link to each other by file names with spaces left as they are; the links follow the import.
TEST_F(OneNoteTest, WebPageLinksWithSpaces)
{
    writeFile(src(QStringLiteral("Index.html")), "<p><a href=\"My Page.html\">My Page</a>, <a href=\"My Page.html\">mine</a> "
                                                 "and <a href=\"Gone Page.html\">gone</a></p>");
    writeFile(src(QStringLiteral("My Page.html")), "<p>text</p>");
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault(), {});
    const QString index = note(D + QStringLiteral("/Index.md"));
    EXPECT_TRUE(index.contains(QStringLiteral("[[My Page]], [[My Page|mine]] and [gone](<Gone Page.html>)"))) << index.toStdString();
    EXPECT_EQ(report.linksRewritten, 2);
    // A link left to a page that is not in the vault reaches nothing.
    EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("Index.html \u2192 Gone Page.html")}));
}

// Pages whose names hold what a link's syntax reads (parentheses, "#", "]]", a dot before a file type's
// extension, a note's extension): every href of the linking page reaches, through the index, the note of the
// page it names, from a table's cell as well as from text, and the report finds nothing unresolved. A "#"
// cannot stand in a link's target at all (what follows it names a heading), so the page's note and a folder
// are named with "-" in its place.
TEST_F(OneNoteTest, PageNamesLinksReadOtherwiseReachTheirNotes)
{
    struct Case {
        const char* page;     // the page's file, in the export
        const char* href;     // how the linking page names it
        const char* note;     // its note, below the import's folder
    };
    const std::vector<Case> cases{
        {"x(1).html", "x(1).html", "x(1).md"},
        {"Meeting (draft).html", "Meeting%20(draft).html", "Meeting (draft).md"},
        {"Meeting (draft).html", "Meeting (draft).html", "Meeting (draft).md"},
        {"x(1).html", "x%281%29.html", "x(1).md"},
        {"f(g(x)).html", "f(g(x)).html#top", "f(g(x)).md"},
        {"a)b.html", "a)b.html", "a)b.md"},
        {"C#.html", "C%23.html", "C-.md"},
        {"x]]y.html", "x]]y.html", "x]]y.md"},
        {"z].html", "z%5D.html", "z].md"},
        {"photo.png.html", "photo.png.html", "photo.png.md"},
        {"notes.txt.html", "notes.txt.html", "notes.txt.md"},
        {"notes.html", "notes.html", "notes.md"},
        {"os.path.html", "os.path.html", "os.path.md"},
        {"C#/intro.html", "C%23/intro.html", "C-/intro.md"},
        {"intro.html", "intro.html", "intro.md"},
    };
    QByteArray index = "<p>";
    QByteArray table = "<table><tr><th>page</th></tr>";
    for (const Case& c : cases) {
        writeFile(src(QString::fromUtf8(c.page)), QByteArray("<p>the page ") + c.page + "</p>");
        index += QByteArray("<a href=\"") + c.href + "\">to " + c.href + "</a>, ";
        table += QByteArray("<tr><td><a href=\"") + c.href + "\">" + c.href + "</a></td></tr>";
    }
    writeFile(src(QStringLiteral("Index.html")), index + "</p>" + table + "</table>");
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault(), {});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(report.unresolvedLinks.isEmpty()) << report.unresolvedLinks.join(u'\n').toStdString();
    EXPECT_EQ(report.linksRewritten, 2 * int(cases.size()));
    const QString written = note(D + QStringLiteral("/Index.md"));
    EXPECT_FALSE(written.contains(QRegularExpression(QStringLiteral("\\]\\([^)]*html")))) << written.toStdString();

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex noteIndex(indexed);
    noteIndex.fullReindex(indexed);
    QStringList expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(QFileInfo::exists(vaultDir.path() + u'/' + D + u'/' + QString::fromUtf8(c.note))) << c.note;
        expected << D + u'/' + QString::fromUtf8(c.note) << D + u'/' + QString::fromUtf8(c.note);
    }
    QStringList resolved;
    for (const NoteIndex::OutgoingLink& link : noteIndex.outgoingLinks(D + QStringLiteral("/Index.md")))
        resolved.append(link.resolved.value_or(QStringLiteral("(unresolved) ") + link.target));
    expected.sort();
    resolved.sort();
    EXPECT_EQ(resolved.join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << written.toStdString();
}

// A page's table inside a quote (and inside a list item in the quote) and a list numbered from 10 are
// imported as cmark-gfm reads them back: the tables inside the quote and the item, the list from 10; the
// links in those tables and items reach their pages' notes through the index.
TEST_F(OneNoteTest, QuotedTablesAndNumberedListsReadBackAsThePageDrewThem)
{
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (cmark.isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    writeFile(src(QStringLiteral("Guide.html")),
              "<h1>Guide</h1><blockquote><p>Options:</p><table><tr><th>Name</th><th>Page</th></tr>"
              "<tr><td>one</td><td><a href=\"x(1).html\">x one</a></td></tr></table>"
              "<ul><li>Also:<table><tr><th>Page</th></tr><tr><td><a href=\"C%23.html\">C sharp</a></td></tr></table></li></ul>"
              "</blockquote><p>Steps:</p><ol start=\"10\"><li><a href=\"photo.png.html\">ten</a></li><li>eleven</li></ol>");
    writeFile(src(QStringLiteral("x(1).html")), "<p>x</p>");
    writeFile(src(QStringLiteral("C#.html")), "<p>c</p>");
    writeFile(src(QStringLiteral("photo.png.html")), "<p>p</p>");
    OneNoteImporter importer(importDay);
    const ImportReport report = importer.run(importer.plan(exportDir.path()), vault(), {});
    EXPECT_TRUE(report.unresolvedLinks.isEmpty()) << report.unresolvedLinks.join(u'\n').toStdString();
    const QString guide = note(D + QStringLiteral("/Guide.md"));

    QProcess process;
    process.start(cmark, {QStringLiteral("--extension"), QStringLiteral("table")});
    process.write(FrontmatterDoc(guide).body.toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    QString html = QString::fromUtf8(process.readAllStandardOutput());
    html.remove(QRegularExpression(QStringLiteral("\\s+|</?p>|<a [^>]*>|</a>")));
    EXPECT_EQ(html.toStdString(),
              "<h1>Guide</h1><blockquote>Options:<table><thead><tr><th>Name</th><th>Page</th></tr></thead><tbody><tr><td>one</td>"
              "<td>[[x(1)|xone]]</td></tr></tbody></table><ul><li>Also:<table><thead><tr><th>Page</th></tr></thead><tbody><tr>"
              "<td>[[C-|Csharp]]</td></tr></tbody></table></li></ul></blockquote>Steps:<olstart=\"10\"><li>[[photo.png.md|ten]]</li>"
              "<li>eleven</li></ol>")
        << guide.toStdString();

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);
    QStringList resolved;
    for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(D + QStringLiteral("/Guide.md")))
        resolved.append(link.resolved.value_or(QStringLiteral("(unresolved) ") + link.target).mid(D.size() + 1));
    resolved.sort();
    EXPECT_EQ(resolved, QStringList({QStringLiteral("C-.md"), QStringLiteral("photo.png.md"), QStringLiteral("x(1).md")}));
}

// A web page's href is a path from the page: a page that was not exported at that path is not reached
// through another page of its name or of the link's text (another manual's "functions.html"), and the link is
// reported; a path from the site's root reaches the page of the manual the linking page is in, also when the
// manual lies in a folder of the export; a note the export held as a file reaches its copy, also where a
// page's note took its name; a link inside the text of a link to a place in the page (a table of contents
// entry whose heading holds a link) reaches its page too.
TEST_F(OneNoteTest, WebPageHrefsReachOnlyThePageAtTheirPath)
{
    writeFile(src(QStringLiteral("other/functions.html")), "<p>another manual's functions</p>");
    writeFile(src(QStringLiteral("other/Documentation.html")), "<p>another manual's documentation</p>");
    writeFile(src(QStringLiteral("manual/html/license.html")), "<p>license</p>");
    writeFile(src(QStringLiteral("manual/html/lib/guide.html")), "<p>the guide as a page</p>");
    writeFile(src(QStringLiteral("manual/html/lib/guide.md")), "# the guide as Markdown\n");
    writeFile(src(QStringLiteral("manual/html/lib/vacuum.html")), "<p>vacuum</p>");
    writeFile(src(QStringLiteral("manual/html/lib/page.html")),
              "<p><a href=\"functions.html\">f</a> <a href=\"../api/functions.html\">g</a> <a href=\"docs.html\">Documentation</a> "
              "<a href=\"/license.html\">License</a> <a href=\"guide.md#top\">guide</a></p>"
              "<div><a href=\"#vacuum\">2.9. Used By <a href=\"vacuum.html\">VACUUM</a></a></div>");
    OneNoteImporter importer(importDay);
    const ImportPlan plan = importer.plan(exportDir.path());
    QString guideCopy;
    for (const ImportItem& item : plan.items)
        if (item.sourceID == u"manual/html/lib/guide.md")
            guideCopy = item.destinationPath;
    EXPECT_EQ(guideCopy, D + QStringLiteral("/manual/html/lib/guide 2.md"));
    const ImportReport report = importer.run(plan, vault(), {});
    EXPECT_EQ(report.linksRewritten, 3);
    EXPECT_EQ(report.unresolvedLinks,
              QStringList({QStringLiteral("manual/html/lib/page.html \u2192 ../api/functions.html"),
                           QStringLiteral("manual/html/lib/page.html \u2192 docs.html"),
                           QStringLiteral("manual/html/lib/page.html \u2192 functions.html")}));

    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex index(indexed);
    index.fullReindex(indexed);
    QStringList resolved;
    for (const NoteIndex::OutgoingLink& link : index.outgoingLinks(D + QStringLiteral("/manual/html/lib/page.md")))
        resolved.append(link.resolved.value_or(QStringLiteral("(unresolved) ") + link.target));
    resolved.sort();
    EXPECT_EQ(resolved, QStringList({guideCopy, D + QStringLiteral("/manual/html/lib/vacuum.md"), D + QStringLiteral("/manual/html/license.md")})) << resolved.join(u'\n').toStdString();
}

TEST(OneNoteGraphConstants, RefusesWithTheExportRoute)
{
    EXPECT_EQ(OneNoteGraph::keychainAccount(), QStringLiteral("onenote.graph.token"));
    EXPECT_TRUE(OneNoteGraph::pagesEndpoint().endsWith(QStringLiteral("/v1.0/me/onenote/pages")));
    EXPECT_EQ(OneNoteGraph::requiredScopes(),
              QStringList({QStringLiteral("Notes.Read"), QStringLiteral("Notes.Read.All"), QStringLiteral("offline_access")}));
    try {
        OneNoteGraph::plan();
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::automationDenied);
        EXPECT_TRUE(error.description().contains(QStringLiteral("\n\nFor now: in OneNote choose File \u2192 Export")));
    }
}

} // namespace onenote_import_tests
