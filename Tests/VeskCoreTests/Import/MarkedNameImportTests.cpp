// A name that begins with U+FEFF (the byte-order mark as a file's or folder's first character, valid UTF-8) is a
// name of its own: every importer that reads a folder or an archive plans the file under its whole name, writes
// it, and never takes it and the file named the same without the mark for one.

#include "Import/ImportModel.h"
#include "Import/NotionImporter.h"
#include "Import/ObsidianImporter.h"
#include "Import/OneNoteImporter.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QByteArray mark("\xEF\xBB\xBF"); // U+FEFF in UTF-8

enum class Source { folder, inPlace, zip };

struct MarkedNameCase {
    const char* name;
    std::function<std::unique_ptr<NoteImporter>(const QDateTime&)> importer;
    // Source-relative paths: a file, and the one whose name (or whose folder's name) is the same after U+FEFF.
    QByteArray plain;
    QByteArray marked;
    Source source = Source::folder;
};

void PrintTo(const MarkedNameCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each page holds one word that no other page holds, in the form its importer reads.
QByteArray markedPage(const QByteArray& relative, const char* word)
{
    return relative.endsWith(".html") ? QByteArray("<p>") + word + "</p>\n" : QByteArray("# ") + word + "\n\n" + word + "\n";
}

// Every file below a folder, relative to it, with its bytes.
std::map<QString, QByteArray> writtenFilesBelow(const QString& root)
{
    std::map<QString, QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        found[file.mid(root.size() + 1)] = readFile(file);
    }
    return found;
}

class MarkedNameImportTest : public ::testing::TestWithParam<MarkedNameCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sourceDir.isValid());
        ASSERT_TRUE(vaultDir.isValid());
    }

    // Writes the named files (relative path, word) as the case's source and returns the path to import.
    QString makeSource(const std::vector<std::pair<QByteArray, const char*>>& files)
    {
        const MarkedNameCase& c = GetParam();
        const QString folder = sourceDir.path() + QStringLiteral("/Export");
        // Decoded as a whole path: QString::fromUtf8 of the relative path alone would drop its leading U+FEFF.
        for (const auto& [relative, word] : files)
            writeFile(QFile::decodeName(QFile::encodeName(folder) + '/' + relative), markedPage(relative, word));
        if (c.source != Source::zip)
            return folder;
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        EXPECT_FALSE(python.isEmpty());
        const QString zip = sourceDir.path() + QStringLiteral("/Export.zip");
        QProcess zipper;
        zipper.setWorkingDirectory(folder);
        zipper.start(python, {QStringLiteral("-c"), QStringLiteral("import os, sys, zipfile\n"
                                                                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                                   "    for top, _, names in os.walk('.'):\n"
                                                                   "        for n in names: z.write(os.path.join(top, n)[2:])\n"),
                              zip});
        EXPECT_TRUE(zipper.waitForFinished(60000));
        EXPECT_EQ(zipper.exitCode(), 0) << zipper.readAllStandardError().toStdString();
        return zip;
    }

    Vault vault(const QString& source) const { return Vault(GetParam().source == Source::inPlace ? source : vaultDir.path()); }

    const QDateTime day{QDate(2025, 3, 1), QTime(12, 0), QTimeZone::systemTimeZone()};
    QTemporaryDir sourceDir{testsupport::diskTempTemplate(QStringLiteral("marked-src"))};
    QTemporaryDir vaultDir{testsupport::diskTempTemplate(QStringLiteral("marked-vault"))};
};

TEST_P(MarkedNameImportTest, BothFilesArePlannedAndWrittenEachWithItsOwnText)
{
    const MarkedNameCase& c = GetParam();
    const QString source = makeSource({{c.plain, "alpha"}, {c.marked, "bravo"}});
    const std::unique_ptr<NoteImporter> importer = c.importer(day);
    const ImportPlan plan = importer->plan(source);
    ASSERT_EQ(plan.noteCount(), 2);
    QSet<QString> destinations;
    QSet<QString> sources;
    for (const ImportItem& item : plan.items) {
        destinations.insert(item.destinationPath);
        sources.insert(item.sourceID);
        ASSERT_TRUE(item.sourceURL);
        EXPECT_TRUE(QFileInfo::exists(*item.sourceURL)) << "planned from a path that does not exist: " << item.sourceURL->toStdString();
    }
    EXPECT_EQ(destinations.size(), 2) << "two files planned into one";
    EXPECT_EQ(sources.size(), 2) << "two files read as one";

    const ImportReport report = importer->run(plan, vault(source));
    EXPECT_EQ(report.notesWritten, 2);
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().sourcePath.toStdString();
    if (c.source == Source::inPlace)
        return;
    // Both texts arrive, each in a note of its own; nothing else is written.
    const std::map<QString, QByteArray> written = writtenFilesBelow(vaultDir.path() + u'/' + plan.destinationFolder);
    ASSERT_EQ(written.size(), 2u);
    QStringList words;
    for (const auto& [name, bytes] : written)
        words.append(bytes.contains("alpha") ? QStringLiteral("alpha") : bytes.contains("bravo") ? QStringLiteral("bravo") : name);
    words.sort();
    EXPECT_EQ(words, (QStringList{QStringLiteral("alpha"), QStringLiteral("bravo")}));
    // A copy keeps every name as it was, the mark included.
    if (plan.importerName == u"Obsidian") {
        std::map<QString, QByteArray> expected{{QString::fromUtf8(c.plain), markedPage(c.plain, "alpha")},
                                               {QChar(0xFEFF) + QString::fromUtf8(c.marked.mid(mark.size())), markedPage(c.marked, "bravo")}};
        EXPECT_EQ(written, expected);
    }
}

TEST_P(MarkedNameImportTest, AloneItIsReadUnderItsOwnName)
{
    const MarkedNameCase& c = GetParam();
    const QString source = makeSource({{c.marked, "bravo"}});
    const std::unique_ptr<NoteImporter> importer = c.importer(day);
    const ImportPlan plan = importer->plan(source);
    ASSERT_EQ(plan.noteCount(), 1);
    for (const ImportItem& item : plan.items) {
        ASSERT_TRUE(item.sourceURL);
        EXPECT_TRUE(QFileInfo::exists(*item.sourceURL)) << item.sourceURL->toStdString();
    }
    const ImportReport report = importer->run(plan, vault(source));
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_TRUE(report.succeededCompletely());
    if (c.source == Source::inPlace)
        return;
    const std::map<QString, QByteArray> written = writtenFilesBelow(vaultDir.path() + u'/' + plan.destinationFolder);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.begin()->second.contains("bravo"));
    // The written note's path begins with the mark, as the source's did.
    EXPECT_TRUE(written.begin()->first.startsWith(QChar(0xFEFF))) << written.begin()->first.toStdString();
}

std::unique_ptr<NoteImporter> obsidianCopy(const QDateTime& now)
{
    return std::make_unique<ObsidianImporter>(ObsidianImporter::Mode::copyIntoVault, now);
}

std::unique_ptr<NoteImporter> notion(const QDateTime& now)
{
    return std::make_unique<NotionImporter>(now);
}

std::unique_ptr<NoteImporter> oneNote(const QDateTime& now)
{
    return std::make_unique<OneNoteImporter>(now);
}

INSTANTIATE_TEST_SUITE_P(
    Importers, MarkedNameImportTest,
    ::testing::Values(
        MarkedNameCase{"obsidian", obsidianCopy, "a.md", mark + "a.md"},
        MarkedNameCase{"obsidianFolder", obsidianCopy, "dir/a.md", mark + "dir/a.md"},
        MarkedNameCase{"obsidianInPlace",
                       [](const QDateTime& now) { return std::make_unique<ObsidianImporter>(ObsidianImporter::Mode::openInPlace, now); },
                       "a.md", mark + "a.md", Source::inPlace},
        MarkedNameCase{"notion", notion, "a 0123456789abcdef0123456789abcdef.md", mark + "a 0123456789abcdef0123456789abcde0.md"},
        MarkedNameCase{"notionZip", notion, "a 0123456789abcdef0123456789abcdef.md", mark + "a 0123456789abcdef0123456789abcde0.md",
                       Source::zip},
        MarkedNameCase{"oneNote", oneNote, "a.html", mark + "a.html"},
        MarkedNameCase{"oneNoteFolder", oneNote, "dir/a.html", mark + "dir/a.html"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
