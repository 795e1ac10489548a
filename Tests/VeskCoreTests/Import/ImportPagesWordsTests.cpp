// A folder of web pages shaped as real ones, imported through the OneNote importer (the importer that takes a
// folder of web pages): every page is reported, written or failed by its name, and every word pandoc reads from
// a page (`pandoc -f html -t plain`) is a word of the page's note. The pages of Tests/Fixtures/ImportPages hold
// definition lists with and without end tags, API listings whose lines end in "<br />" inside preformatted
// text, tables whose cells hold paragraphs and lists, and layout tables nested in cells; two more are written
// here, one of them under a name that begins with U+FEFF beside a page named the same without it.

#include "Import/ImportModel.h"
#include "Import/OneNoteImporter.h"
#include "ImportRunChecks.h"
#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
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

// The text pandoc reads from a page, as plain text.
std::optional<QString> pandocPlainText(const QString& page)
{
    QProcess pandoc;
    pandoc.start(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("-t"), QStringLiteral("plain"),
                                            QStringLiteral("--wrap=none"), page});
    if (!pandoc.waitForFinished(60000) || pandoc.exitStatus() != QProcess::NormalExit || pandoc.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(pandoc.readAllStandardOutput());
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

} // namespace
