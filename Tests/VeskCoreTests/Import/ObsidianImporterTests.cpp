// The Obsidian importer end to end on vaults made here: settings read from real-shaped ".obsidian" files
// (wrong JSON types ignored), the walk that skips hidden, ignored and linked entries, byte-for-byte copies
// that land only in the new folder, and open in place that accepts the vault only where it really is.

#include "Import/CalloutSyntax.h"
#include "Import/ImportModel.h"
#include "Import/ObsidianImporter.h"
#include "ImportRunChecks.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QScopeGuard>
#include <QTimeZone>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::writeFile;

namespace obsidian_import_tests {

// Handed to each importer in place of the current date, so the folder name built from the day is
// the same on every run. No time zone is given, so this is noon in local time.
const QDateTime importDay(QDate(2025, 3, 1), QTime(12, 0));
// Holds the date of importDay and must change with it. The path is relative to the vault, so
// checks on disk put the vault's path and a slash before it.
const QString destination = QStringLiteral("Imported/Obsidian 2025-03-01");

// Keeps the order of the issues, so comparing the result with a list checks their sequence as well
// as their wording.
QStringList titles(const std::vector<ImportIssue>& issues)
{
    QStringList list;
    for (const ImportIssue& issue : issues)
        list.append(issue.title);
    return list;
}

// Sorted, so a test does not depend on the order in which the folder walk meets the files. A list
// compared with the result has to be written in sorted order too.
QStringList sourceIDs(const ImportPlan& plan)
{
    QStringList list;
    for (const ImportItem& item : plan.items)
        list.append(item.sourceID);
    list.sort();
    return list;
}

// Takes its arguments in the order of symlink(2): what the link points to, then where it is made.
// The call fails if something already has the link's name or if its parent folder is missing. A
// failed ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void makeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// --- Settings ---

struct SettingsCase {
    // Becomes the last part of the test's name through the lambda that ends the suite below, so it
    // has to be unique and made of letters and digits.
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // name in ".obsidian", content
    // Compared as a whole, so a field the files should not set has to stay unset here.
    ObsidianSettings expected;
};

// Passing std::nullopt leaves a field unset, which is not the same as an empty string. The case
// with "theme": "" passes QString() because the empty theme is expected to be present.
ObsidianSettings withTheme(std::optional<QString> theme, std::optional<QString> accent, std::optional<qint64> size,
                           std::optional<QString> css)
{
    ObsidianSettings settings;
    settings.theme = std::move(theme);
    settings.accentColor = std::move(accent);
    settings.baseFontSize = size;
    settings.cssTheme = std::move(css);
    return settings;
}

// What the RealShaped case should yield. Its files also hold alwaysUpdateLinks, vimMode,
// interfaceFontFamily and a workspace file, none of which has a counterpart here. The empty
// accentColor in the file is expected to leave that field unset.
ObsidianSettings realShaped()
{
    ObsidianSettings settings;
    settings.attachmentFolderPath = QStringLiteral("Attachments");
    settings.newLinkFormat = QStringLiteral("shortest");
    settings.useMarkdownLinks = false;
    settings.readableLineLength = true;
    settings.tabSize = 4;
    settings.theme = QStringLiteral("obsidian");
    settings.cssTheme = QStringLiteral("Minimal");
    settings.baseFontSize = 16;
    // The file holds an object, not an array: the keys set to true are kept and sorted, so
    // "canvas": false drops out and "daily-notes", written last, comes first.
    settings.corePlugins = {QStringLiteral("daily-notes"), QStringLiteral("file-explorer"), QStringLiteral("graph")};
    // This file holds an array, so the names stay in the order in which they were written.
    settings.communityPlugins = {QStringLiteral("dataview"), QStringLiteral("obsidian-git")};
    return settings;
}

// For cases where the plugin list is what counts. The optional theme serves the case in which a
// second file is readable beside the broken ones.
ObsidianSettings communityOnly(QStringList plugins, std::optional<QString> theme = std::nullopt)
{
    ObsidianSettings settings;
    settings.communityPlugins = std::move(plugins);
    settings.theme = std::move(theme);
    return settings;
}

// The temporary folder and path() come from the first base, the settings files and the expected
// result from the parameter.
class ObsidianSettingsTest : public testsupport::TempDirTest, public ::testing::WithParamInterface<SettingsCase> {};

// Lays out one case's files, reads the folder once and compares the whole result, so a broken file
// must neither stop the others from being read nor leave half-read values behind.
TEST_P(ObsidianSettingsTest, ReadsEachFileOnItsOwn)
{
    // The content is a plain C string and ends at its first zero byte, so a case cannot hold one
    // inside a file.
    for (const auto& [name, content] : GetParam().files)
        writeFile(path(QStringLiteral(".obsidian/") + QString::fromUtf8(name)), QByteArray(content));
    // The reader is given the ".obsidian" folder itself, not the vault that contains it.
    EXPECT_EQ(ObsidianImporter::readSettings(path(QStringLiteral(".obsidian"))), GetParam().expected);
}

// The plugin list is taken whole or not at all: ["dataview", 3] gives an empty list, not one with
// "dataview" in it, and one non-boolean value empties an object in the same way. Sorting by code
// point puts "B" before "a". For numbers, 16.5 is dropped while 4.0 counts as 4. An empty cssTheme
// leaves its field unset, although an empty theme is kept.
INSTANTIATE_TEST_SUITE_P(
    Files, ObsidianSettingsTest,
    ::testing::Values(
        SettingsCase{"RealShaped",
                     {{"app.json", R"({"attachmentFolderPath": "Attachments", "newLinkFormat": "shortest",
                                       "useMarkdownLinks": false, "alwaysUpdateLinks": true, "readableLineLength": true,
                                       "tabSize": 4, "vimMode": false})"},
                      {"appearance.json", R"({"accentColor": "", "theme": "obsidian", "cssTheme": "Minimal",
                                              "baseFontSize": 16, "interfaceFontFamily": ""})"},
                      {"core-plugins.json", R"({"graph": true, "file-explorer": true, "canvas": false, "daily-notes": true})"},
                      {"community-plugins.json", R"(["dataview", "obsidian-git"])"},
                      {"workspace.json", R"({"main": {}})"}},
                     realShaped()},
        SettingsCase{"NoAppFileOnlyAppearance",
                     {{"appearance.json", R"({"theme": "moonstone", "accentColor": "#7c3aed", "baseFontSize": 18,
                                              "cssTheme": "Things"})"}},
                     withTheme(QStringLiteral("moonstone"), QStringLiteral("#7c3aed"), 18, QStringLiteral("Things"))},
        SettingsCase{"AppArrayLeavesAppFieldsOthersStillRead",
                     {{"app.json", R"(["tabSize", 4])"}, {"appearance.json", R"({"theme": ""})"}},
                     withTheme(QString(), std::nullopt, std::nullopt, std::nullopt)},
        SettingsCase{"WrongTypesIgnored",
                     {{"app.json", R"({"tabSize": "4", "spellcheck": 1, "useMarkdownLinks": "true",
                                       "attachmentFolderPath": 7, "strictLineBreaks": null})"},
                      {"appearance.json", R"({"baseFontSize": 16.5, "theme": false, "cssTheme": ""})"}},
                     ObsidianSettings()},
        SettingsCase{"MalformedFilesStandAlone",
                     {{"app.json", R"({"tabSize": 4,)"},
                      {"appearance.json", "\xEF\xBB\xBF{\"theme\": \"obsidian\"}"},
                      {"core-plugins.json", R"("graph")"},
                      {"community-plugins.json", R"(["templater"])"}},
                     // A byte-order mark is read past, as the JSON parser does.
                     communityOnly({QStringLiteral("templater")}, QStringLiteral("obsidian"))},
        SettingsCase{"ObjectListKeepsTrueKeysByCodePoint",
                     {{"community-plugins.json", R"({"b": true, "a": true, "c": false, "B": true})"}},
                     communityOnly({QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")})},
        SettingsCase{"ArrayKeepsOrderAndDuplicates",
                     {{"community-plugins.json", R"(["dataview", "calendar", "dataview"])"}},
                     communityOnly({QStringLiteral("dataview"), QStringLiteral("calendar"), QStringLiteral("dataview")})},
        // Beyond 2^53 a double cannot tell neighbouring integers apart: the integers are read exactly, at
        // both ends of the 64-bit range; a whole number written as a fraction is still an integer.
        SettingsCase{"LargeIntegersExact",
                     {{"app.json", R"({"tabSize": 9007199254740993})"},
                      {"appearance.json", R"({"baseFontSize": -9223372036854775807})"}},
                     [] {
                         // The lambda is called on the spot, because a case needs a finished value
                         // and no helper above sets these two fields together.
                         ObsidianSettings settings;
                         // This is 2^53 + 1. Read through a double it would come back as
                         // 9007199254740992, and the comparison would fail.
                         settings.tabSize = Q_INT64_C(9007199254740993);
                         // One above the smallest 64-bit integer. A double would round it to
                         // -9223372036854775808, so this catches a loss of precision at the
                         // negative end.
                         settings.baseFontSize = -Q_INT64_C(9223372036854775807);
                         return settings;
                     }()},
        SettingsCase{"WholeFractionIsAnInteger", {{"app.json", R"({"tabSize": 4.0})"}},
                     [] {
                         ObsidianSettings settings;
                         settings.tabSize = 4;
                         return settings;
                     }()},
        SettingsCase{"MixedArrayIsEmpty", {{"community-plugins.json", R"(["dataview", 3])"}}, ObsidianSettings()},
        SettingsCase{"ObjectWithNonBooleanIsEmpty", {{"community-plugins.json", R"({"a": true, "b": "yes"})"}},
                     ObsidianSettings()}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Spellcheck and cssTheme are set first and must not change the answer; the theme then does. A new
// settings field therefore has to be weighed for isEmpty() on its own.
TEST(ObsidianSettingsValue, EmptinessLooksOnlyAtLinksThemeAndPlugins)
{
    ObsidianSettings settings;
    EXPECT_TRUE(settings.isEmpty());
    settings.spellcheck = true;
    settings.cssTheme = QStringLiteral("Minimal");
    EXPECT_TRUE(settings.isEmpty());
    // The optional now holds a value, though that value is an empty string. Presence is what
    // counts, not the text.
    settings.theme = QString();
    EXPECT_FALSE(settings.isEmpty());
}

// The input mixes both kinds on purpose. The covered plugins, quickadd and dataview, keep their
// places relative to each other, while my-plugin and a-plugin come out in alphabetical order.
TEST(ObsidianPluginNotes, CoveredInListOrderThenUncoveredSorted)
{
    const std::vector<ImportIssue> issues = ObsidianImporter::pluginNotes(
        {QStringLiteral("quickadd"), QStringLiteral("my-plugin"), QStringLiteral("dataview"), QStringLiteral("a-plugin")});
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(issues.size(), 2U);
    EXPECT_EQ(issues[0].severity, ImportIssue::Severity::info);
    EXPECT_EQ(issues[0].title, QStringLiteral("2 of your plugins have a built-in equivalent"));
    EXPECT_EQ(issues[0].detail,
              QStringLiteral("quickadd: No equivalent yet. Vesk has quick capture, but not scripted capture flows.\n"
                             "dataview: Vesk doesn't run Dataview queries. The frontmatter they read comes across "
                             "untouched, so the data is there \u2014 the views are not."));
    EXPECT_EQ(issues[1].title, QStringLiteral("2 community plugins have no equivalent in Vesk"));
    EXPECT_EQ(issues[1].detail, QStringLiteral("a-plugin, my-plugin.\nYour notes still open normally \u2014 only the extra "
                                               "behaviour these added is missing."));
    // These notes are about the vault as a whole and so name no file. Their ids must differ so
    // that the two can be told apart.
    EXPECT_FALSE(issues[0].sourcePath);
    EXPECT_NE(issues[0].id, issues[1].id);
}

// Covers what the test above leaves out: no plugins, a single one, another letter case and a
// repeated name.
TEST(ObsidianPluginNotes, CountsAndCase)
{
    struct Case {
        QStringList plugins;
        QStringList titles;
    };
    // An empty list gives no issue at all. "Dataview" with a capital is not matched to the covered
    // "dataview", so it counts as having no equivalent. A name listed twice is counted twice,
    // because duplicates are not merged.
    const std::vector<Case> cases{
        {{}, {}},
        {{QStringLiteral("calendar")}, {QStringLiteral("1 of your plugins have a built-in equivalent")}},
        {{QStringLiteral("Dataview")}, {QStringLiteral("1 community plugin has no equivalent in Vesk")}},
        {{QStringLiteral("dataview"), QStringLiteral("dataview")}, {QStringLiteral("2 of your plugins have a built-in equivalent")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(ObsidianImporter::pluginNotes(c.plugins)), c.titles) << c.plugins.join(u',').toStdString();
    // Pins the size of the coverage table, so adding or removing an entry there means changing
    // this number.
    EXPECT_EQ(ObsidianImporter::pluginCoverage().size(), 16);
}

// The strings are matched exactly: one in another letter case gives no mode rather than a default.
TEST(ObsidianMode, RawValues)
{
    EXPECT_EQ(ObsidianImporter::modeFromRawValue(QStringLiteral("openInPlace")), ObsidianImporter::Mode::openInPlace);
    EXPECT_EQ(ObsidianImporter::modeFromRawValue(QStringLiteral("copyIntoVault")), ObsidianImporter::Mode::copyIntoVault);
    EXPECT_EQ(ObsidianImporter::modeFromRawValue(QStringLiteral("copyintovault")), std::nullopt);
    EXPECT_EQ(ObsidianImporter::rawValue(ObsidianImporter::Mode::copyIntoVault), QStringLiteral("copyIntoVault"));
}

// --- Plan and run ---

class ObsidianImportTest : public ::testing::Test {
protected:
    // If one of the folders could not be made, the fatal failure here keeps the test body from
    // running on an invalid path.
    void SetUp() override
    {
        ASSERT_TRUE(sourceDir.isValid());
        ASSERT_TRUE(vaultDir.isValid());
        ASSERT_TRUE(outsideDir.isValid());
        // The probe is set through the class, not through an importer, so it outlives a single
        // test. Clearing it makes each test here start without one.
        CalloutSyntax::setRendererSupportProbe({});
    }
    // Needed even though SetUp clears the probe too: a test may install one that refers to its own
    // local variables, and those are gone once its body returns.
    void TearDown() override { CalloutSyntax::setRendererSupportProbe({}); }

    // A folder inside the temporary one, which leaves room beside it for a link to the vault and
    // for a second source. Its name, space included, shows up in the error messages checked below.
    QString source() const { return sourceDir.path() + QStringLiteral("/My Vault"); }
    QString src(const QString& relative) const { return source() + u'/' + relative; }

    // A vault as Obsidian leaves it: settings, notes with callouts in and out of fences, attachments,
    // a note that is not UTF-8, and what must stay behind (hidden, ignored and linked entries).
    void makeVault()
    {
        writeFile(src(QStringLiteral(".obsidian/app.json")), R"({"attachmentFolderPath": "Files", "tabSize": 2})");
        // One name with a built-in equivalent and one without, so that a plan for this vault
        // carries both plugin issues.
        writeFile(src(QStringLiteral(".obsidian/community-plugins.json")), R"(["dataview", "my-plugin"])");
        writeFile(src(QStringLiteral(".obsidian/workspace.json")), "{}");
        // Two callouts count here, the note and the warning; the one between the fences does not.
        // With the one in Plan.markdown that makes three callouts in two notes.
        writeFile(src(QStringLiteral("Welcome.md")),
                  "# Welcome\n\n> [!note] First\n> body\n\n```\n> [!tip] fenced, not counted\n```\n\n> [!warning]\n");
        writeFile(src(QStringLiteral("Projects/Plan.markdown")), "> [!todo] Ship\n");
        // The upper-case extension checks that notes are recognised in any letter case, and the
        // CRLF line ends would show a copy that went through text conversion.
        writeFile(src(QStringLiteral("Projects/Deep/Log.TXT")), "plain text\r\nwith CRLF\r\n");
        // The bytes E9, E8 and 80 do not form valid UTF-8 where they stand, so the file cannot be
        // decoded as text, yet it has to be copied unchanged.
        writeFile(src(QStringLiteral("Projects/Latin.md")), "caf\xE9 cr\xE8me \x80\n");
        // The length is given because the data has zero bytes inside. Without it the array would
        // end after 8 bytes and the test would lose the part that matters for a binary copy.
        writeFile(src(QStringLiteral("Files/diagram.png")), QByteArray("\x89PNG\r\n\x1A\n\0\0binary", 16));
        writeFile(src(QStringLiteral("Files/board.excalidraw")), "{\"type\":\"excalidraw\"}");
        // Left behind:
        writeFile(src(QStringLiteral(".hidden.md")), "hidden\n");
        writeFile(src(QStringLiteral(".trash/old.md")), "trashed\n");
        writeFile(src(QStringLiteral(".git/HEAD")), "ref: refs/heads/main\n");
        // Neither this folder nor the .textbundle one starts with a dot, so they check that the
        // walk also leaves out folders it knows by name or extension.
        writeFile(src(QStringLiteral("node_modules/pkg/readme.md")), "package\n");
        writeFile(src(QStringLiteral("Projects/.cache/x.md")), "cache\n");
        writeFile(src(QStringLiteral("Book.textbundle/text.md")), "bundle\n");
        // The link targets really exist, so a walk that followed the links would find files to
        // copy and the tests would see them.
        writeFile(outsideDir.path() + QStringLiteral("/secret.md"), "not the vault's\n");
        writeFile(outsideDir.path() + QStringLiteral("/folder/inside.md"), "not the vault's either\n");
        makeLink(outsideDir.path() + QStringLiteral("/secret.md"), src(QStringLiteral("Linked.md")));
        makeLink(outsideDir.path() + QStringLiteral("/folder"), src(QStringLiteral("Linked folder")));
    }

    // Four notes and two attachments. The list has to stay sorted, because it is compared with
    // sorted lists, both as it is and with the destination put before each entry.
    const QStringList copiedFiles{
        QStringLiteral("Files/board.excalidraw"), QStringLiteral("Files/diagram.png"),
        QStringLiteral("Projects/Deep/Log.TXT"),  QStringLiteral("Projects/Latin.md"),
        QStringLiteral("Projects/Plan.markdown"), QStringLiteral("Welcome.md"),
    };

    // Source, vault and outside files have separate roots, so the digests of one tree do not pick
    // up changes in another. Each folder is removed with the fixture.
    QTemporaryDir sourceDir{testsupport::diskTempTemplate(QStringLiteral("obsidian-src"))};
    QTemporaryDir vaultDir{testsupport::diskTempTemplate(QStringLiteral("obsidian-vault"))};
    QTemporaryDir outsideDir{testsupport::diskTempTemplate(QStringLiteral("obsidian-outside"))};
};

TEST_F(ObsidianImportTest, PlanListsTheVaultsOwnFilesAndItsIssues)
{
    makeVault();
    // A creation date stored by an earlier save wins over the file system's own dates.
    const QDateTime stored(QDate(2020, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    // Written before the plan is made, since the plan reads the dates. The result is kept rather
    // than asserted, and the exact date is checked further down only if the attribute could be
    // stored.
    const bool storedSet = FileSystem::setAttribute(src(QStringLiteral("Files/diagram.png")), FileSystem::createdAttribute,
                                                    FileSystem::encodeCreationDate(stored));
    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, importDay);
    const ImportPlan plan = importer.plan(source());

    EXPECT_EQ(sourceIDs(plan), copiedFiles);
    EXPECT_EQ(plan.importerName, QStringLiteral("Obsidian"));
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Obsidian vault \u2014 copied into Vesk"));
    EXPECT_EQ(plan.destinationFolder, destination);
    EXPECT_EQ(plan.source, source());
    EXPECT_TRUE(plan.copiesFiles);
    // Welcome, Plan, Log and Latin. The note that is not UTF-8 still counts as a note.
    EXPECT_EQ(plan.noteCount(), 4);
    // Planning also fills the importer's settings, which are read here from the importer and not
    // from the plan.
    EXPECT_EQ(importer.settings.tabSize, 2);
    EXPECT_EQ(importer.settings.communityPlugins, QStringList({QStringLiteral("dataview"), QStringLiteral("my-plugin")}));

    for (const ImportItem& item : plan.items) {
        // The sourceID is the path relative to the vault, so the folder structure below the
        // destination mirrors the source.
        EXPECT_EQ(item.destinationPath, destination + u'/' + item.sourceID);
        EXPECT_EQ(item.sourceURL, src(item.sourceID));
        EXPECT_EQ(item.byteSize, QFileInfo(src(item.sourceID)).size());
        // Checked on its own because two empty optionals are equal, and the next comparison would
        // pass without any date.
        EXPECT_TRUE(item.modified.has_value());
        EXPECT_EQ(item.modified, FileSystem::modificationTime(src(item.sourceID))) << item.sourceID.toStdString();
        EXPECT_EQ(item.created, FileSystem::creationDate(src(item.sourceID))) << item.sourceID.toStdString();
        if (storedSet && item.sourceID == QLatin1String("Files/diagram.png")) {
            EXPECT_EQ(item.created, stored);
        }
        // The extension is dropped from the title and compared without regard to case, so
        // "Log.TXT" is a note called "Log".
        if (item.sourceID == QLatin1String("Projects/Deep/Log.TXT")) {
            EXPECT_EQ(item.kind, ImportItem::Kind::note);
            EXPECT_EQ(item.title, QStringLiteral("Log"));
        }
        if (item.sourceID == QLatin1String("Files/diagram.png")) {
            EXPECT_EQ(item.kind, ImportItem::Kind::attachment);
        }
    }

    // Three callouts outside fences in two notes; the note that is not UTF-8 is counted apart.
    EXPECT_EQ(titles(plan.issues),
              QStringList({QStringLiteral("3 callouts may render as plain quotes"),
                           QStringLiteral("1 of your plugins have a built-in equivalent"),
                           QStringLiteral("1 community plugin has no equivalent in Vesk"),
                           QStringLiteral("Your Obsidian vault is left untouched")}));
    // No probe is set in this test, so rendering cannot be confirmed and the issue is a warning.
    // The next test installs a probe that says yes and gets an info entry instead.
    EXPECT_EQ(plan.issues[0].severity, ImportIssue::Severity::warning);
    EXPECT_TRUE(plan.issues[0].detail.startsWith(QStringLiteral("Callouts like > [!note] appear in 2 notes. Vesk's")));
    EXPECT_EQ(plan.issues[3].detail,
              QStringLiteral("Vesk copies into Imported/Obsidian 2025-03-01. The original folder isn't modified, moved or "
                             "deleted. You can keep using Obsidian on it while you try Vesk."));
    // Unreadable notes are kept in a list of their own, apart from the issues, and do not block
    // the plan.
    ASSERT_EQ(plan.unconvertible.size(), 1U);
    EXPECT_EQ(plan.unconvertible[0].title, QStringLiteral("1 note isn't readable as text"));
    EXPECT_EQ(plan.unconvertible[0].detail,
              QStringLiteral("1 Markdown file couldn't be read as UTF-8. They'll still be copied byte-for-byte."));
    EXPECT_FALSE(plan.isBlocked());
}

TEST_F(ObsidianImportTest, CalloutIssueFollowsTheRendererProbe)
{
    writeFile(src(QStringLiteral("One.md")), "> [!note]\n> x\n");
    // Records each sample the probe is given, so the test can check both how often it was asked
    // and with what.
    std::vector<QString> asked;
    CalloutSyntax::setRendererSupportProbe([&asked](const QString& sample) {
        asked.push_back(sample);
        return true;
    });
    ObsidianImporter importer(ObsidianImporter::Mode::openInPlace, importDay);
    const ImportPlan plan = importer.plan(source());
    // One question for the whole plan, asked with a fixed sample and not with the text of the
    // note, which here reads differently.
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0], QStringLiteral("> [!note] Title\n> body\n"));
    EXPECT_EQ(titles(plan.issues),
              QStringList({QStringLiteral("No Obsidian settings found"), QStringLiteral("1 callouts found")}));
    EXPECT_EQ(plan.issues[1].severity, ImportIssue::Severity::info);
    EXPECT_EQ(plan.issues[1].detail,
              QStringLiteral("Callouts like > [!note] appear in 1 note and will render as callouts in Vesk."));
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Folder of Markdown (no Obsidian settings)"));

    // Without callouts the probe is not asked.
    asked.clear();
    // Overwrites the only note. The same importer has to read the folder afresh, not reuse what it
    // found in the first plan.
    writeFile(src(QStringLiteral("One.md")), "no callouts\n");
    importer.plan(source());
    EXPECT_TRUE(asked.empty());
}

// Takes digests of both trees before the run and compares them afterwards, so a stray write or a
// changed source file shows up, not just a missing copy. A second run on the same day must then be
// refused.
TEST_F(ObsidianImportTest, CopyRunsByteForByteIntoTheNewFolderOnly)
{
    makeVault();
    writeFile(vaultDir.path() + QStringLiteral("/Existing.md"), "already here\n");
    const QMap<QString, QByteArray> sourceBefore = testsupport::treeDigests(source());
    const QMap<QString, QByteArray> vaultBefore = testsupport::treeDigests(vaultDir.path());

    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, importDay);
    const ImportPlan plan = importer.plan(source());
    std::vector<ImportProgress> progress;
    const ImportReport report =
        importer.run(plan, Vault(vaultDir.path()), [&progress](const ImportProgress& step) { progress.push_back(step); });

    EXPECT_EQ(report.notesWritten, 4);
    EXPECT_EQ(report.attachmentsCopied, 2);
    EXPECT_EQ(report.attachmentsWritten, 0);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.openedInPlace);
    EXPECT_EQ(report.destinationFolder, destination);
    // The report carries the plan's issues followed by its unconvertible entries, which is why the
    // last one is about the unreadable note.
    EXPECT_EQ(report.issues.size(), plan.issues.size() + plan.unconvertible.size());
    EXPECT_EQ(report.issues.back().title, QStringLiteral("1 note isn't readable as text"));
    testsupport::expectEveryItemWrittenOrFailed(plan, report, vaultDir.path());

    // One step per item, reported after the item is done: the count goes from 1 to 6 here and does
    // not start at 0. The size check is fatal because front() and back() need a non-empty list.
    ASSERT_EQ(progress.size(), plan.items.size());
    EXPECT_EQ(progress.front().completed, 1);
    EXPECT_EQ(progress.back().completed, int(plan.items.size()));
    EXPECT_EQ(progress.back().total, int(plan.items.size()));
    EXPECT_EQ(progress.front().phase, QStringLiteral("Copying"));

    // The copies equal their sources by sha256sum; nothing else changed in the vault or the source.
    const QMap<QString, QByteArray> vaultAfter = testsupport::treeDigests(vaultDir.path());
    QStringList expectedNew;
    for (const QString& file : copiedFiles) {
        expectedNew.append(destination + u'/' + file);
        EXPECT_EQ(testsupport::sha256sum(vaultDir.path() + u'/' + destination + u'/' + file), testsupport::sha256sum(src(file)))
            << file.toStdString();
    }
    QStringList added;
    // Splits the files found after the run: a path that was not there before is collected as new,
    // and one that was must still have the same digest. The new ones must then be exactly the
    // planned copies.
    for (auto it = vaultAfter.keyBegin(); it != vaultAfter.keyEnd(); ++it) {
        if (!vaultBefore.contains(*it))
            added.append(*it);
        else
            EXPECT_EQ(vaultAfter.value(*it), vaultBefore.value(*it)) << it->toStdString();
    }
    added.sort();
    EXPECT_EQ(added, expectedNew);
    EXPECT_EQ(testsupport::treeDigests(source()), sourceBefore);
    EXPECT_FALSE(QFileInfo::exists(vaultDir.path() + u'/' + destination + QStringLiteral("/Linked folder")));

    // The same day again: the folder exists, nothing is copied.
    ObsidianImporter again(ObsidianImporter::Mode::copyIntoVault, importDay);
    // Planning succeeds although the folder already exists. The refusal comes from run(), so a
    // caller has to be ready for the error there.
    const ImportPlan second = again.plan(source());
    try {
        again.run(second, Vault(vaultDir.path()));
        // Ends the test at once and throws nothing under the default settings, so the catch below
        // does not take it for an import error.
        FAIL() << "an existing destination was accepted";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::destinationExists);
    }
    // The refused run must leave the vault as the first one left it.
    EXPECT_EQ(testsupport::treeDigests(vaultDir.path()), vaultAfter);
}

// The source changes between plan() and run(). Each item that can no longer be copied has to end
// up in the failures, while the others still go through.
TEST_F(ObsidianImportTest, FailedCopiesAreFailuresAndTheRestIsCopied)
{
    writeFile(src(QStringLiteral("a.md")), "a\n");
    writeFile(src(QStringLiteral("b.md")), "b\n");
    writeFile(src(QStringLiteral("c.md")), "c\n");
    writeFile(src(QStringLiteral("pic.png")), "png");
    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, importDay);
    const ImportPlan plan = importer.plan(source());
    // After the plan, one note vanishes and the picture is swapped for a link to a file outside.
    ASSERT_TRUE(QFile::remove(src(QStringLiteral("b.md"))));
    ASSERT_TRUE(QFile::remove(src(QStringLiteral("pic.png"))));
    writeFile(outsideDir.path() + QStringLiteral("/private.png"), "private");
    // The old picture has to be removed first, as symlink(2) does not replace an existing file.
    // The path now leads out of the vault, though the plan recorded a plain file there.
    makeLink(outsideDir.path() + QStringLiteral("/private.png"), src(QStringLiteral("pic.png")));

    const ImportReport report = importer.run(plan, Vault(vaultDir.path()));
    EXPECT_EQ(report.notesWritten, 2);
    EXPECT_EQ(report.attachmentsCopied, 0);
    QStringList failed;
    for (const ImportFailure& failure : report.failures) {
        failed.append(failure.sourcePath);
        EXPECT_FALSE(failure.reason.isEmpty());
    }
    // Sorted because the test makes no claim about the order in which failures are reported.
    failed.sort();
    EXPECT_EQ(failed, QStringList({QStringLiteral("b.md"), QStringLiteral("pic.png")}));
    testsupport::expectEveryItemWrittenOrFailed(plan, report, vaultDir.path());
    // The content behind the link must not reach the vault, not even as a file left over from a
    // failed attempt.
    EXPECT_FALSE(QFileInfo::exists(vaultDir.path() + u'/' + destination + QStringLiteral("/pic.png")));
}

TEST_F(ObsidianImportTest, RunFollowsThePlanNotTheCurrentMode)
{
    writeFile(src(QStringLiteral("a.md")), "a\n");
    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, importDay);
    const ImportPlan plan = importer.plan(source());
    // Changing the mode after planning must have no effect: the plan already says that files are
    // copied, and run() goes by that.
    importer.mode = ObsidianImporter::Mode::openInPlace;
    const ImportReport report = importer.run(plan, Vault(vaultDir.path()));
    EXPECT_EQ(report.notesWritten, 1);
    EXPECT_EQ(testsupport::readFile(vaultDir.path() + u'/' + destination + QStringLiteral("/a.md")), "a\n");
}

// In this mode the plan's destination is the source folder itself, as a full path, and each item's
// destination equals its sourceID. The run copies nothing; it only accepts or refuses the vault it
// is given.
TEST_F(ObsidianImportTest, OpenInPlaceAcceptsOnlyThePlannedFolder)
{
    makeVault();
    ObsidianImporter importer(ObsidianImporter::Mode::openInPlace, importDay);
    const ImportPlan plan = importer.plan(source());
    EXPECT_FALSE(plan.copiesFiles);
    EXPECT_EQ(plan.destinationFolder, source());
    EXPECT_EQ(plan.detectedFormat, QStringLiteral("Obsidian vault \u2014 opened in place, nothing copied"));
    EXPECT_EQ(plan.unconvertible.at(0).detail,
              QStringLiteral("1 Markdown file couldn't be read as UTF-8. They're left exactly as they are."));
    for (const ImportItem& item : plan.items)
        EXPECT_EQ(item.destinationPath, item.sourceID);
    EXPECT_FALSE(titles(plan.issues).contains(QStringLiteral("Your Obsidian vault is left untouched")));

    // Taken before both the refused and the accepted runs, so the comparison at the end covers
    // them all.
    const QMap<QString, QByteArray> before = testsupport::treeDigests(source());
    try {
        importer.run(plan, Vault(vaultDir.path()));
        FAIL() << "another vault was accepted";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::unreadableSource);
        // The message names both folders by their last path component only, so the expected text
        // is built from the temporary vault's folder name.
        EXPECT_EQ(error.description(), QStringLiteral("To open \"My Vault\" in place, choose it as your Vesk vault. Vesk is "
                                                      "currently using ")
                                           + QFileInfo(vaultDir.path()).fileName() + u'.');
    }

    // The vault opened through a link to the folder, or under a path written another way, is the same folder.
    const QString link = sourceDir.path() + QStringLiteral("/link to vault");
    makeLink(source(), link);
    // The last spelling goes through "." and "Projects/..", which resolves because makeVault
    // created Projects. Comparing the paths as text would refuse both it and the link.
    for (const QString& root : {source(), link, sourceDir.path() + QStringLiteral("/./My Vault/Projects/..")}) {
        const ImportReport report = importer.run(plan, Vault(root));
        EXPECT_TRUE(report.openedInPlace) << root.toStdString();
        // Counts the notes that are now available, although none was written.
        EXPECT_EQ(report.notesWritten, 4);
        EXPECT_EQ(report.attachmentsCopied, 0);
        // Stays the path from the plan, whichever spelling the vault was opened under.
        EXPECT_EQ(report.destinationFolder, source());
    }
    EXPECT_EQ(testsupport::treeDigests(source()), before);
}

TEST_F(ObsidianImportTest, RefusedSources)
{
    writeFile(src(QStringLiteral("note.md")), "x\n");
    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, importDay);
    // A file and a path that does not exist are refused in the same way, already by plan(), with
    // the same message around the last path component.
    for (const QString& wrong : {src(QStringLiteral("note.md")), src(QStringLiteral("missing"))}) {
        try {
            importer.plan(wrong);
            FAIL() << wrong.toStdString();
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::unreadableSource);
            EXPECT_EQ(error.description(), u'"' + QFileInfo(wrong).fileName()
                                               + QStringLiteral("\" isn't a folder. Choose the vault folder itself, not a "
                                                                "note inside it."));
        }
    }

    // Attachments and a ".obsidian" file but no note: blocked, and the run says why without writing.
    const QString pictures = sourceDir.path() + QStringLiteral("/Pictures");
    writeFile(pictures + QStringLiteral("/a.png"), "png");
    // A plain file under the settings folder's name: reading settings from it has to yield the
    // defaults rather than an error.
    writeFile(pictures + QStringLiteral("/.obsidian"), "not a folder");
    const ImportPlan plan = importer.plan(pictures);
    EXPECT_TRUE(plan.isBlocked());
    EXPECT_EQ(importer.settings, ObsidianSettings());
    // There is no issue about missing settings, because an entry called ".obsidian" exists even
    // though it is not a folder.
    EXPECT_EQ(titles(plan.issues),
              QStringList({QStringLiteral("No notes found"), QStringLiteral("Your Obsidian vault is left untouched")}));
    try {
        importer.run(plan, Vault(vaultDir.path()));
        FAIL() << "a blocked plan ran";
    } catch (const ImportError& error) {
        // The reason names the folder that was planned, so the blocked plan gives run() enough to
        // explain itself.
        EXPECT_EQ(error.description(), QStringLiteral("There are no Markdown files in \"Pictures\". If your vault is "
                                                      "elsewhere, choose the folder that contains the .obsidian folder."));
    }
    // The refusal comes before anything is written: the vault holds no files afterwards.
    EXPECT_TRUE(testsupport::treeDigests(vaultDir.path()).isEmpty());
    // The mere presence of an entry named ".obsidian" is enough here, even as a file and without
    // any notes. The other folder has a note but no such entry and does not match, although it can
    // still be planned.
    EXPECT_TRUE(importer.matches(pictures));
    EXPECT_FALSE(importer.matches(source()));
}

} // namespace obsidian_import_tests
