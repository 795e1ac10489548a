// The organise settings file: its reading rules and its byte-stable writing.

#include "Brain/Filing/OrganiseSettings.h"
#include "Vault/Vault.h"

#include "TestSupport/TestFiles.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Sets the five fields from its arguments, so a row spells out the full value it expects. For
// junk, nullopt (no folder) and QString() (a folder with an empty name) are different values,
// which two of the rows below tell apart.
OrganiseSettings settingsWith(int version, QStringList inbox, QStringList notInbox, QStringList protectedList,
                              std::optional<QString> junk)
{
    OrganiseSettings settings;
    settings.version = version;
    settings.inbox = std::move(inbox);
    settings.notInbox = std::move(notInbox);
    settings.protected_ = std::move(protectedList);
    settings.junkFolder = std::move(junk);
    return settings;
}

TEST(OrganiseSettings, ReadingRules)
{
    const OrganiseSettings defaults;
    // A key that is left out takes its default, version 1 and a junk folder named Junk, whereas
    // null for junkFolder means none. The unknown key "other" is passed over. One value of the
    // wrong type discards the whole file: inbox ["X"] beside a protected that is text gives the
    // defaults, not an inbox holding X.
    const struct {
        const char* name;
        const char* json;
        OrganiseSettings expected;
    } cases[] = {
        {"empty file", "", defaults},
        {"empty object", "{}", defaults},
        {"not an object", "[1]", defaults},
        {"not JSON", "{inbox:", defaults},
        {"null junk folder means none", R"({"junkFolder": null})", settingsWith(1, {}, {}, {}, std::nullopt)},
        {"empty junk folder is kept as read", R"({"junkFolder": ""})", settingsWith(1, {}, {}, {}, QString())},
        {"nulls give empty lists and version 1",
         R"({"version": null, "inbox": null, "notInbox": null, "protected": null})", defaults},
        {"everything given", R"({"version": 2, "inbox": ["/", "Later"], "notInbox": ["/"], "protected": ["A/B"],
          "junkFolder": "Bin", "other": true})",
         settingsWith(2, {"/", "Later"}, {"/"}, {"A/B"}, QStringLiteral("Bin"))},
        {"protected as a string", R"({"inbox": ["X"], "protected": "Daily"})", defaults},
        {"list holding a number", R"({"inbox": ["X", 3]})", defaults},
        {"version as text", R"({"version": "1", "inbox": ["X"]})", defaults},
        {"junk folder as a number", R"({"junkFolder": 4, "inbox": ["X"]})", defaults},
        {"raw tab inside a string is not JSON", "{\"inbox\": [\"A\tB\"]}", defaults},
        {"unknown escape is not JSON", R"({"inbox": ["A\x41"]})", defaults},
        {"escaped tab is JSON", R"({"inbox": ["A\tB"]})", settingsWith(1, {"A\tB"}, {}, {}, QStringLiteral("Junk"))},
    };
    // value_or folds a failed decode into the defaults, so these rows check what a reader ends up
    // with, not whether decode returned nullopt or a value.
    for (const auto& c : cases)
        EXPECT_EQ(OrganiseSettings::decode(c.json).value_or(OrganiseSettings{}), c.expected) << c.name;
    // A NUL inside a string (bytes that a C string cannot hold).
    const QByteArray withNul("{\"inbox\": [\"A\0B\"]}", 17);
    ASSERT_EQ(withNul.size(), 17);
    EXPECT_EQ(OrganiseSettings::decode(withNul), std::nullopt);
}

class OrganiseSettingsFile : public testsupport::TempDirTest {
};

TEST_F(OrganiseSettingsFile, MissingFileSaveAndRoundTrip)
{
    const Vault vault(dir.path());
    EXPECT_EQ(OrganiseSettings::load(vault), OrganiseSettings{});
    EXPECT_EQ(OrganiseSettings::fileURL(vault), dir.path() + QStringLiteral("/.vesk/organise.json"));

    // Having no junk folder must be written out as null: were the key left out, reading it back
    // would give Junk and the round trip below would fail.
    const OrganiseSettings settings = settingsWith(2, {"Later/Soon"}, {"/"}, {"Daily"}, std::nullopt);
    ASSERT_TRUE(settings.save(vault));
    const QByteArray first = readFile(OrganiseSettings::fileURL(vault));
    // Keys come in alphabetical order, not in the order the fields were set, with four-space
    // indents and a closing newline.
    EXPECT_EQ(first, QByteArray("{\n"
                                "    \"inbox\": [\n"
                                "        \"Later/Soon\"\n"
                                "    ],\n"
                                "    \"junkFolder\": null,\n"
                                "    \"notInbox\": [\n"
                                "        \"/\"\n"
                                "    ],\n"
                                "    \"protected\": [\n"
                                "        \"Daily\"\n"
                                "    ],\n"
                                "    \"version\": 2\n"
                                "}\n"));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/.vesk/.nosync")));
    EXPECT_EQ(OrganiseSettings::load(vault), settings);
    // The second save goes over an existing file; equal settings must give equal bytes.
    ASSERT_TRUE(settings.save(vault));
    EXPECT_EQ(readFile(OrganiseSettings::fileURL(vault)), first);
}

TEST_F(OrganiseSettingsFile, DamagedFileReadsAsDefaultsAndAFailedSaveSaysSo)
{
    const Vault vault(dir.path());
    // This is valid JSON with a value of the wrong type: load answers with the defaults.
    writeFile(OrganiseSettings::fileURL(vault), R"({"protected": "Daily"})");
    EXPECT_EQ(OrganiseSettings::load(vault), OrganiseSettings{});

    // A folder standing where the file belongs cannot be replaced: the save reports that it did not write.
    QFile::remove(OrganiseSettings::fileURL(vault));
    // The file written above has to go first, since mkpath can't make a folder where a file of
    // that name stands.
    ASSERT_TRUE(QDir().mkpath(OrganiseSettings::fileURL(vault)));
    EXPECT_FALSE(OrganiseSettings{}.save(vault));
    // The failed save must also leave the folder in place, not clear it out of the way.
    EXPECT_TRUE(QFileInfo(OrganiseSettings::fileURL(vault)).isDir());
}

} // namespace
} // namespace vesk
