/*
 * Checks the charm catalogue, the folder colour names and the style file kept at .vesk/style.json
 * in a vault. The charm and colour tests need no disk. The style tests plant raw bytes in a
 * temporary vault, load them with VaultStyle::load, change folderColors, save, and read the bytes
 * back. Loading gives an empty map for a file it cannot use, the same result as for no file, so
 * the last test has to prove that a later save leaves such a file alone.
 */
#include "Vault/Charms.h"
#include "Vault/VaultStyle.h"

#include <gtest/gtest.h>

#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace vesk;

TEST(CharmCatalogTest, HoldsNinetyUniqueCharmsInGroupOrder)
{
    const auto& catalog = Charm::catalog();
    // Ends the test on a wrong size, since front() and back() on an empty catalogue would be
    // undefined.
    ASSERT_EQ(catalog.size(), 90u);
    EXPECT_EQ(catalog.front().id, QStringLiteral("airplane"));
    EXPECT_EQ(catalog.back().id, QStringLiteral("exclamationmark.triangle"));

    // A set drops repeats, so 90 ids from 90 charms means that no id is used twice.
    QSet<QString> ids;
    for (const Charm& charm : catalog)
        ids.insert(charm.id);
    EXPECT_EQ(ids.size(), 90);

    // The groups come in the catalogue as contiguous runs, in the order of allGroups().
    size_t index = 0;
    // One index crosses the catalogue and never goes back: two groups of 9 take it to 9 and then
    // to 18. If a group were split in two, or missing from allGroups(), the walk would stick at
    // the stray charm and end below 90.
    for (Charm::Group group : Charm::allGroups()) {
        // The bounds test has to come first, because the last run ends where there is no further
        // charm to look at.
        while (index < catalog.size() && catalog[index].group == group)
            ++index;
    }
    EXPECT_EQ(index, catalog.size());
}

TEST(CharmCatalogTest, GroupSizesAndTitles)
{
    struct Row {
        Charm::Group group;
        size_t count;
        const char* raw;
        const char* title;
    };
    // The counts add up to 90, the full catalogue. A charm moved to another group changes two rows
    // here; an added one changes a row and the total in the test above.
    const Row rows[] = {
        {Charm::Group::places, 9, "places", "Places & travel"},
        {Charm::Group::home, 9, "home", "Home & personal"},
        {Charm::Group::life, 7, "life", "Life & occasions"},
        {Charm::Group::food, 5, "food", "Food & drink"},
        {Charm::Group::health, 4, "health", "Health"},
        {Charm::Group::sport, 19, "sport", "Sport & fitness"},
        {Charm::Group::work, 6, "work", "Work & money"},
        {Charm::Group::tech, 11, "tech", "Tech"},
        {Charm::Group::leisure, 8, "leisure", "Learning & leisure"},
        {Charm::Group::practical, 12, "practical", "Practical"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(Charm::catalog(row.group).size(), row.count);
        EXPECT_EQ(rawValue(row.group), QString::fromUtf8(row.raw));
        EXPECT_EQ(title(row.group), QString::fromUtf8(row.title));
    }
    EXPECT_EQ(Charm::catalog(Charm::Group::sport).front().id, QStringLiteral("figure.run"));
    EXPECT_EQ(Charm::frontmatterKey(), QStringLiteral("icon"));
}

TEST(CharmCatalogTest, Search)
{
    // Returns the ids in catalogue order, so the expected lists check order as well as membership.
    // The match is on any part of the text: "car" is found in the middle of "creditcard".
    auto matching = [](const QString& search) {
        QStringList ids;
        for (const Charm& charm : Charm::catalog()) {
            if (charm.matches(search))
                ids << charm.id;
        }
        return ids;
    };
    // Trimmed of spaces and tabs, lower-cased; label first, then id.
    EXPECT_EQ(matching(QStringLiteral("  CAR ")),
              (QStringList{QStringLiteral("car"), QStringLiteral("cart"), QStringLiteral("creditcard")}));
    EXPECT_EQ(matching(QStringLiteral("walk")), QStringList{QStringLiteral("figure.walk")});
    // A null search and one of whitespace alone both come down to an empty text, which matches
    // every charm.
    EXPECT_EQ(matching(QString()).size(), 90);
    EXPECT_EQ(matching(QStringLiteral("\t ")).size(), 90);
    // A label match: "Wi-Fi" by its label, "First aid" across the space.
    EXPECT_EQ(matching(QStringLiteral("wi-fi")), QStringList{QStringLiteral("wifi")});
    EXPECT_EQ(matching(QStringLiteral("first aid")), QStringList{QStringLiteral("bandage")});
    EXPECT_TRUE(matching(QStringLiteral("zzz")).isEmpty());
}

TEST(FolderColorTest, RawValuesAndNames)
{
    const auto& colors = allFolderColors();
    ASSERT_EQ(colors.size(), 11u);
    QStringList raws;
    for (FolderColor color : colors)
        raws << rawValue(color);
    EXPECT_EQ(raws.join(u','),
              QStringLiteral("red,orange,yellow,green,teal,blue,indigo,purple,pink,brown,gray"));
    // Each raw value has to lead back to its own colour, which would fail if two colours shared
    // one.
    for (FolderColor color : colors)
        EXPECT_EQ(folderColorFromRawValue(rawValue(color)), color);

    EXPECT_EQ(folderColorFromRawValue(u"blue"), FolderColor::blue);
    // The lookup is exact: another case, another spelling and the empty text give no colour at
    // all, not a default one.
    EXPECT_EQ(folderColorFromRawValue(u"Blue"), std::nullopt);
    EXPECT_EQ(folderColorFromRawValue(u"grey"), std::nullopt);
    EXPECT_EQ(folderColorFromRawValue(u""), std::nullopt);
    EXPECT_EQ(displayName(FolderColor::gray), QStringLiteral("Gray"));
    EXPECT_EQ(displayName(FolderColor::indigo), QStringLiteral("Indigo"));
}

// The helpers bypass VaultStyle and handle raw bytes, so a test can plant malformed input and
// later compare the file byte for byte.
class VaultStyleFileTest : public testsupport::TempDirTest {
protected:
    VaultStyleFileTest() : TempDirTest(QStringLiteral("style")) {}

    // dir comes from the base class, so it exists before this member is built from its path.
    Vault vault{dir.path(), SyncProvider::none};

    QString stylePath() const { return path(QStringLiteral(".vesk/style.json")); }
    void writeStyle(const QByteArray& bytes) const { testsupport::writeFile(stylePath(), bytes); }
    // Empty (not "<missing>") when there is no file.
    QByteArray readStyle() const
    {
        QFile file(stylePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(VaultStyleFileTest, Loading)
{
    EXPECT_EQ(VaultStyle::fileURL(vault), stylePath());
    struct Row {
        const char* name;
        // No value means that no file is written, which is a different case from a file with empty
        // content.
        std::optional<QByteArray> file;
        QHash<QString, QString> expected;
    };
    // One value of the wrong type empties the whole map: with "A":"teal" and "B":5, A is lost too.
    // "mauve" is text, so it is kept although it names no known colour.
    const Row rows[] = {
        {"no file", std::nullopt, {}},
        {"empty object: key missing", QByteArray("{}"), {}},
        {"one entry", QByteArray(R"({"folderColors":{"A":"teal"}})"), {{"A", "teal"}}},
        {"unknown colours kept as read", QByteArray(R"({"folderColors":{"A/B":"mauve"},"x":1})"), {{"A/B", "mauve"}}},
        {"a value that is not text", QByteArray(R"({"folderColors":{"A":"teal","B":5}})"), {}},
        {"not JSON", QByteArray("{folderColors"), {}},
        {"not an object", QByteArray("[1]"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the file of the row before, so that a row without bytes really starts with none.
        QFile::remove(stylePath());
        if (row.file)
            writeStyle(*row.file);
        EXPECT_EQ(VaultStyle::load(vault).folderColors, row.expected);
    }
}

TEST_F(VaultStyleFileTest, SavingRoundTripsAndCreatesTheFolder)
{
    ASSERT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/.vesk")));
    VaultStyle style;
    style.folderColors = {{"Projects", "blue"}, {QString::fromUtf8("Caf\xC3\xA9/Old"), "gray"}};
    EXPECT_TRUE(style.save(vault));
    EXPECT_EQ(VaultStyle::load(vault), style);
    EXPECT_FALSE(readStyle().contains('\n')); // compact

    // A removed key has to leave the file as well. A save that merged old and new colours would
    // bring "Projects" back.
    style.folderColors.remove("Projects");
    EXPECT_TRUE(style.save(vault));
    EXPECT_EQ(VaultStyle::load(vault), style);
}

TEST_F(VaultStyleFileTest, SavingKeepsWhatItCannotRead)
{
    // Keys Vesk does not know survive a save.
    writeStyle(R"({"folderColors":{"A":"red"},"future":{"x":[1,2]}})");
    VaultStyle style = VaultStyle::load(vault);
    style.folderColors.insert("B", "green");
    EXPECT_TRUE(style.save(vault));
    const QJsonObject saved = QJsonDocument::fromJson(readStyle()).object();
    EXPECT_EQ(saved.value("future").toObject().value("x").toArray().size(), 2);
    EXPECT_EQ(saved.value("folderColors").toObject().size(), 2);

    // A file that failed to load is not overwritten with only the new colour.
    for (const QByteArray& broken : {QByteArray(R"({"folderColors":{"A":"red","B":7}})"),
                                     QByteArray(R"({"folderColors":{"A":"red"},)"), QByteArray("[]")}) {
        SCOPED_TRACE(broken.toStdString());
        writeStyle(broken);
        VaultStyle fresh = VaultStyle::load(vault);
        EXPECT_TRUE(fresh.folderColors.isEmpty());
        fresh.folderColors.insert("C", "pink");
        // The refusal comes as a false result, not an exception. Writing here would replace the
        // user's "A":"red" with C alone.
        EXPECT_FALSE(fresh.save(vault));
        EXPECT_EQ(readStyle(), broken);
    }
}
