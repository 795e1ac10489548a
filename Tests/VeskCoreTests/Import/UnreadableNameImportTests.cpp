// Files whose names are not valid UTF-8 (what unzip makes of a Mac archive's names): every importer that reads
// a folder lists each by name, in the plan and as a failure of the run, and imports the rest; none of them
// reports complete success.

#include "Import/ImportModel.h"
#include "Import/NotionImporter.h"
#include "Import/ObsidianImporter.h"
#include "Import/OneNoteImporter.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <cstdio>
#include <filesystem>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct UnreadableNameCase {
    const char* name;
    std::function<std::unique_ptr<NoteImporter>(const QDateTime&)> importer;
    // Source-relative paths as bytes: a file that imports, and the entry whose name is not UTF-8.
    QByteArray readable;
    QByteArray unreadable;
    bool unreadableIsFolder = false;
    bool inPlace = false;
};

void PrintTo(const UnreadableNameCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadableNameImportTest : public ::testing::TestWithParam<UnreadableNameCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sourceDir.isValid());
        ASSERT_TRUE(vaultDir.isValid());
    }
    // QTemporaryDir cannot name what it would remove: the source goes by its bytes.
    void TearDown() override { std::filesystem::remove_all(QFile::encodeName(sourceDir.path()).toStdString()); }

    // Writes a file under the source by the bytes of its path, as the file system holds it.
    void writeRaw(const QByteArray& relative, const QByteArray& contents) const
    {
        // By bytes throughout: QDir and QFile would read a name that is not UTF-8 as another name.
        const std::filesystem::path path = (QFile::encodeName(sourceDir.path()) + '/' + relative).toStdString();
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(contents.constData(), 1, size_t(contents.size()), file);
        std::fclose(file);
    }

    QTemporaryDir sourceDir{testsupport::diskTempTemplate(QStringLiteral("unreadable-src"))};
    QTemporaryDir vaultDir{testsupport::diskTempTemplate(QStringLiteral("unreadable-vault"))};
};

TEST_P(UnreadableNameImportTest, ListedByNameAndNeverACompleteSuccess)
{
    const UnreadableNameCase& c = GetParam();
    writeRaw(c.readable, "<p>kept</p>\n");
    writeRaw(c.unreadable, "<p>left out</p>\n");
    // The name as the user is shown it: the byte that is not UTF-8 as U+FFFD, every other character as it is (a
    // leading U+FEFF too, which QString::fromUtf8 would drop).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString shown = utf8.decode(c.unreadableIsFolder ? c.unreadable.left(c.unreadable.indexOf('/')) : c.unreadable);
    ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));

    const QDateTime day(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::systemTimeZone());
    const std::unique_ptr<NoteImporter> importer = c.importer(day);
    const ImportPlan plan = importer->plan(sourceDir.path());
    ASSERT_FALSE(plan.isBlocked());
    EXPECT_EQ(plan.noteCount(), 1);
    const auto named = std::find_if(plan.unconvertible.begin(), plan.unconvertible.end(),
                                    [&](const ImportIssue& issue) { return issue.sourcePath == shown; });
    ASSERT_NE(named, plan.unconvertible.end()) << "the plan names what it leaves out";
    EXPECT_EQ(named->title, u'"' + shown + QStringLiteral("\" can't be imported"));

    const ImportReport report = importer->run(plan, Vault(c.inPlace ? sourceDir.path() : vaultDir.path()));
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_FALSE(report.succeededCompletely());
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures.front().sourcePath, shown);
    EXPECT_EQ(report.failures.front().reason, c.unreadableIsFolder ? QStringLiteral("Left out with everything in it: its name isn't valid UTF-8.")
                                                                 : QStringLiteral("Left out: its name isn't valid UTF-8."));
    if (!c.inPlace)
        EXPECT_TRUE(report.summary().contains(QStringLiteral(" \u00B7 1 failed"))) << report.summary().toStdString();
}

std::unique_ptr<NoteImporter> obsidianCopy(const QDateTime& now)
{
    return std::make_unique<ObsidianImporter>(ObsidianImporter::Mode::copyIntoVault, now);
}

INSTANTIATE_TEST_SUITE_P(
    Importers, UnreadableNameImportTest,
    ::testing::Values(
        UnreadableNameCase{"obsidian", obsidianCopy, "a.md", "b\xA6.md"},
        UnreadableNameCase{"obsidianFolder", obsidianCopy, "a.md", "c\xA6/d.md", true},
        UnreadableNameCase{"obsidianAfterAByteOrderMark", obsidianCopy, "a.md", "\xEF\xBB\xBF" "b\xA6.md"},
        UnreadableNameCase{"obsidianInPlace",
                           [](const QDateTime& now) { return std::make_unique<ObsidianImporter>(ObsidianImporter::Mode::openInPlace, now); },
                           "a.md", "b\xA6.md", false, true},
        UnreadableNameCase{"notion", [](const QDateTime& now) { return std::make_unique<NotionImporter>(now); },
                           "a 0123456789abcdef0123456789abcdef.md", "b\xA6 0123456789abcdef0123456789abcde0.md"},
        UnreadableNameCase{"oneNote", [](const QDateTime& now) { return std::make_unique<OneNoteImporter>(now); }, "a.html",
                           "b\xA6.html"},
        UnreadableNameCase{"oneNoteFolder", [](const QDateTime& now) { return std::make_unique<OneNoteImporter>(now); },
                           "a.html", "c\xA6/d.html", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
