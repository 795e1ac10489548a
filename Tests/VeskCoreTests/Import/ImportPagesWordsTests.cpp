// A folder of web pages shaped as real ones, imported through the OneNote importer (the importer that takes a
// folder of web pages): every page is reported, written or failed by its name, and every word pandoc reads from
// a page (`pandoc -f html -t plain`) is a word of the page's note. The pages of Tests/Fixtures/ImportPages hold
// definition lists with and without end tags, API listings whose lines end in "<br />" inside preformatted
// text, tables whose cells hold paragraphs and lists, and layout tables nested in cells; two more are written
// here, one of them under a name that begins with U+FEFF beside a page named the same without it.
//
// And a small manual of pages in folders (Tests/Fixtures/ImportWebSite), its tables holding links to the other
// pages in header and body cells, its text holding escaped tags and its listings emphasis around code: what
// cmark-gfm renders of each note has every table as a table and every word pandoc reads from the page, and
// every link between the pages resolves through the index to the page its href names, also where two pages in
// two folders share a name; a table inside a list item stays a table.

#include "Editor/MarkdownTable.h"
#include "Import/ImportModel.h"
#include "Import/OneNoteImporter.h"
#include "ImportRunChecks.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/SyncProvider.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The words of a text: runs of letters and digits, with how often each occurs.
QHash<QString, int> pageWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, int> words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        ++words[it.next().captured()];
    return words;
}

// What a program writes for `input`; absent when it fails.
std::optional<QString> toolOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text pandoc reads from a page (a file, or the HTML given), as plain text.
std::optional<QString> pandocPlainText(const QString& page)
{
    return toolOutput(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("-t"), QStringLiteral("plain"),
                                                 QStringLiteral("--wrap=none"), page});
}

std::optional<QString> pandocPlainTextOfHTML(const QString& html)
{
    return toolOutput(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("-t"), QStringLiteral("plain"),
                                                 QStringLiteral("--wrap=none")},
                      html.toUtf8());
}

// The words of `expected` that `kept` lacks, each as often as it lacks it; and the count of `expected`.
QStringList lostWords(const QHash<QString, int>& expected, const QHash<QString, int>& kept)
{
    QStringList lost;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        for (int k = kept.value(it.key()); k < it.value(); ++k)
            lost.append(it.key());
    }
    lost.sort();
    return lost;
}

TEST(ImportPagesWords, EveryPageIsReportedAndKeepsPandocsWords)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir sourceDir(testsupport::diskTempTemplate(QStringLiteral("pages-src")));
    QTemporaryDir vaultDir(testsupport::diskTempTemplate(QStringLiteral("pages-vault")));
    ASSERT_TRUE(sourceDir.isValid());
    ASSERT_TRUE(vaultDir.isValid());
    const QString source = sourceDir.path() + QStringLiteral("/Pages");
    for (QDirIterator it(QStringLiteral(VESK_FIXTURES_DIR "/ImportPages"), {QStringLiteral("*.html")}, QDir::Files); it.hasNext();) {
        const QString page = it.next();
        writeFile(source + u'/' + it.fileName(), readFile(page));
    }
    const QString mark(QChar(0xFEFF));
    writeFile(source + u'/' + mark + QStringLiteral("readme.html"),
              "<html><head><title>Read me</title></head><body><h1>Read me first</h1><dl><dt>golf<dd>hotel<dt>india<dd>juliet</dl>"
              "<pre>kilo<br />lima</pre></body></html>\n");
    writeFile(source + QStringLiteral("/readme.html"), "<p>mike november</p><table><tr><td><p>oscar</p><p>papa</p></td></tr></table>\n");

    OneNoteImporter importer(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    const ImportPlan plan = importer.plan(source);
    ASSERT_FALSE(plan.isBlocked());
    const ImportReport report = importer.run(plan, Vault(vaultDir.path()));
    testsupport::expectEveryItemWrittenOrFailed(plan, report, vaultDir.path());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.notesWritten, plan.noteCount());

    // Every page of the folder is an item of the plan, under its whole name.
    QStringList pages;
    for (QDirIterator it(source, QDir::Files); it.hasNext();)
        pages.append(it.next().mid(source.size() + 1));
    QStringList planned;
    for (const ImportItem& item : plan.items)
        planned.append(item.sourceID);
    pages.sort();
    planned.sort();
    EXPECT_EQ(planned.join(u'\n').toStdString(), pages.join(u'\n').toStdString());

    for (const ImportItem& item : plan.items) {
        const std::optional<QString> plain = pandocPlainText(source + u'/' + item.sourceID);
        ASSERT_TRUE(plain) << "pandoc could not read " << item.sourceID.toStdString();
        const QHash<QString, int> expected = pageWords(*plain);
        const QHash<QString, int> kept = pageWords(FrontmatterDoc(QString::fromUtf8(readFile(vaultDir.path() + u'/' + item.destinationPath))).body);
        int total = 0;
        int found = 0;
        QStringList lost;
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            total += it.value();
            const int present = std::min(it.value(), kept.value(it.key()));
            found += present;
            if (present < it.value())
                lost.append(it.key());
        }
        lost.sort();
        std::cout << "  " << item.sourceID.toStdString() << ": " << found << " of " << total << " words kept\n";
        EXPECT_EQ(found, total) << item.sourceID.toStdString() << " lost " << lost.join(u' ').toStdString();
    }
}

struct TableShape {
    int tables = 0;
    int rows = 0;
    int headerCells = 0;
    int bodyCells = 0;
    friend bool operator==(const TableShape&, const TableShape&) = default;
};

std::ostream& operator<<(std::ostream& out, const TableShape& shape)
{
    return out << shape.tables << " tables, " << shape.rows << " rows, " << shape.headerCells << " header cells, " << shape.bodyCells
               << " body cells";
}

TableShape tableShape(const QString& html)
{
    return TableShape{int(html.count(QStringLiteral("<table>"))), int(html.count(QStringLiteral("<tr>"))),
                      int(html.count(QRegularExpression(QStringLiteral("<th[ >]")))),
                      int(html.count(QRegularExpression(QStringLiteral("<td[ >]"))))};
}

TEST(ImportPagesWords, ManualWithLinksInTablesReadsBackInCmark)
{
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (cmark.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty())
        GTEST_SKIP() << "cmark-gfm or pandoc is not installed";
    QTemporaryDir sourceDir(testsupport::diskTempTemplate(QStringLiteral("site-src")));
    QTemporaryDir vaultDir(testsupport::diskTempTemplate(QStringLiteral("site-vault")));
    ASSERT_TRUE(sourceDir.isValid());
    ASSERT_TRUE(vaultDir.isValid());
    const QString fixture = QStringLiteral(VESK_FIXTURES_DIR "/ImportWebSite");
    const QString source = sourceDir.path() + QStringLiteral("/kestrel");
    for (QDirIterator it(fixture, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (it.fileName() != u"README.md") // the fixture's own description
            writeFile(source + file.mid(fixture.size()), readFile(file));
    }

    OneNoteImporter importer(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    const ImportPlan plan = importer.plan(source);
    ASSERT_FALSE(plan.isBlocked());
    const ImportReport report = importer.run(plan, Vault(vaultDir.path()));
    testsupport::expectEveryItemWrittenOrFailed(plan, report, vaultDir.path());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.notesWritten, 5);
    EXPECT_EQ(report.attachmentsCopied, 1);

    QHash<QString, QString> notes; // source page → destination of its note
    for (const ImportItem& item : plan.items) {
        if (item.sourceID.endsWith(QLatin1String(".html")))
            notes.insert(item.sourceID, item.destinationPath);
    }
    ASSERT_EQ(notes.size(), 5);

    // The first row of each table is its header row, and cmark-gfm makes every row as wide as the header.
    const QHash<QString, TableShape> shapes{
        {QStringLiteral("index.html"), {1, 6, 4, 20}},
        {QStringLiteral("api/The-Closure-API.html"), {1, 2, 2, 2}},
        {QStringLiteral("api/Types.html"), {0, 0, 0, 0}},
        {QStringLiteral("guide/Types.html"), {0, 0, 0, 0}},
        {QStringLiteral("guide/Install.html"), {2, 5, 4, 6}},
    };
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        const std::string page = it.key().toStdString();
        const QString body = FrontmatterDoc(QString::fromUtf8(readFile(vaultDir.path() + u'/' + it.value()))).body;
        const std::optional<QString> html =
            toolOutput(cmark, {QStringLiteral("--unsafe"), QStringLiteral("--extension"), QStringLiteral("table")}, body.toUtf8());
        ASSERT_TRUE(html) << page;
        EXPECT_EQ(tableShape(*html), shapes.value(it.key())) << page << "\n" << body.toStdString() << "\n" << html->toStdString();
        // The only rule of each page is the one under its header: emphasis in a listing leaves no line of markers.
        EXPECT_EQ(html->count(QStringLiteral("<hr />")), 1) << page << "\n" << body.toStdString();

        const std::optional<QString> expected = pandocPlainText(source + u'/' + it.key());
        const std::optional<QString> shown = pandocPlainTextOfHTML(*html);
        ASSERT_TRUE(expected && shown) << page;
        const QStringList lost = lostWords(pageWords(*expected), pageWords(*shown));
        EXPECT_TRUE(lost.isEmpty()) << page << " lost " << lost.join(u' ').toStdString() << "\n" << body.toStdString();
    }
    const QString index = QString::fromUtf8(readFile(vaultDir.path() + u'/' + notes.value(QStringLiteral("index.html"))));
    EXPECT_TRUE(index.contains(QStringLiteral("| [[The-Closure-API\\|The Closure API]] |"))) << index.toStdString();
    // Vesk's own table reader sees the same table: a header of four cells over five rows.
    const std::vector<MarkdownTable::Table> tables = MarkdownTable::tables(index, std::nullopt, std::nullopt);
    ASSERT_EQ(tables.size(), 1u) << index.toStdString();
    EXPECT_EQ(tables.front().columnCount(), 4);
    EXPECT_EQ(tables.front().bodyRows().size(), 5u);

    // Every link between the pages resolves through the index, those in table cells included, and the picture
    // each page shows is beside it where its link says.
    const Vault indexed(vaultDir.path(), SyncProvider::none);
    NoteIndex noteIndex(indexed);
    noteIndex.fullReindex(indexed);
    const auto resolvedLinks = [&](const QString& page) {
        QStringList links;
        for (const NoteIndex::OutgoingLink& link : noteIndex.outgoingLinks(notes.value(page)))
            links.append(link.target + QStringLiteral(" -> ") + link.resolved.value_or(QStringLiteral("(unresolved)")));
        links.sort();
        return links.join(u'\n').toStdString();
    };
    const QString closure = notes.value(QStringLiteral("api/The-Closure-API.html"));
    const QString types = notes.value(QStringLiteral("api/Types.html"));
    const QString top = notes.value(QStringLiteral("index.html"));
    const auto link = [](const QString& target, const QString& to) { return target + QStringLiteral(" -> ") + to; };
    EXPECT_EQ(resolvedLinks(QStringLiteral("index.html")),
              QStringList({link(QStringLiteral("The-Closure-API"), closure), link(QStringLiteral("The-Closure-API"), closure),
                           link(QStringLiteral("The-Closure-API"), closure), link(QStringLiteral("The-Closure-API"), closure),
                           link(QStringLiteral("Types"), types), link(QStringLiteral("Types"), types), link(QStringLiteral("Types"), types),
                           link(QStringLiteral("Types"), types)})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(resolvedLinks(QStringLiteral("api/The-Closure-API.html")),
              QStringList({link(QStringLiteral("Types"), types), link(QStringLiteral("Types"), types), link(QStringLiteral("index"), top)})
                  .join(u'\n')
                  .toStdString());
    // The one link that reaches nothing is the one to the page that is not in the export.
    EXPECT_EQ(report.unresolvedLinks, QStringList({QStringLiteral("index.html \u2192 api/Retired.html")}))
        << report.unresolvedLinks.join(u' ').toStdString();

    // Two pages share the name Types.html: every link of every page resolves to the note of the page its href
    // names from the page's folder, and every link of a note to another note is such a link.
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        const QString html = QString::fromUtf8(readFile(source + u'/' + it.key()));
        const QString folder = QFileInfo(it.key()).path() == u"." ? QString() : QFileInfo(it.key()).path();
        static const QRegularExpression href(QStringLiteral("<a href=\"([^\"#]*)[^\"]*\""));
        QStringList expected;
        for (auto match = href.globalMatch(html); match.hasNext();) {
            const QString page = QDir::cleanPath(folder.isEmpty() ? match.next().captured(1) : folder + u'/' + match.next().captured(1));
            if (notes.contains(page))
                expected.append(notes.value(page));
        }
        QStringList resolved;
        for (const NoteIndex::OutgoingLink& link : noteIndex.outgoingLinks(it.value()))
            resolved.append(link.resolved.value_or(QStringLiteral("(unresolved) ") + link.target));
        expected.sort();
        resolved.sort();
        EXPECT_EQ(resolved.join(u'\n').toStdString(), expected.join(u'\n').toStdString()) << it.key().toStdString();
    }
    // The page that is not in the export stays a link to its file, and no other link does.
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        const QString body = FrontmatterDoc(QString::fromUtf8(readFile(vaultDir.path() + u'/' + it.value()))).body;
        static const QRegularExpression htmlLink(QStringLiteral("\\]\\(<?([^)>]*\\.html)"));
        for (auto match = htmlLink.globalMatch(body); match.hasNext();)
            EXPECT_EQ(match.next().captured(1), QStringLiteral("api/Retired.html")) << it.key().toStdString();
    }
    const QString install = QString::fromUtf8(readFile(vaultDir.path() + u'/' + notes.value(QStringLiteral("guide/Install.html"))));
    // From guide/, "Types" is guide/Types; the API's page is named by its folder. The bracket before a link stays one.
    EXPECT_TRUE(install.contains(QStringLiteral("[[Types|Types in practice]] &#91;[[Types]]\\], Reference: [[api/Types|Types]]")))
        << install.toStdString();

    for (const QString& page : {QStringLiteral("index.html"), QStringLiteral("api/The-Closure-API.html")}) {
        const QString note = vaultDir.path() + u'/' + notes.value(page);
        static const QRegularExpression picture(QStringLiteral("!\\[[^\\]]*\\]\\(([^)]+)\\)"));
        const QRegularExpressionMatch match = picture.match(QString::fromUtf8(readFile(note)));
        ASSERT_TRUE(match.hasMatch()) << page.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(note).path() + u'/' + match.captured(1))) << match.captured(1).toStdString();
    }
}

} // namespace
