// The link map: shortest unambiguous wikilinks, aliases one level deep, and names that clash by case.

#include "Import/ImportLinkMap.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Registers pages and aliases in a fresh map for each test and checks the link text that comes
// out. A page is stored under its identifier, and its file name is counted ignoring case. A link
// then uses the bare name if the count is one, or the path without ".md" if it is higher. Links
// are worked out when asked for, so pages should be registered before links are written: a later
// page with the same name changes the answer for an earlier one.
TEST(ImportLinkMap, EmptyIdentifierIsIgnored)
{
    ImportLinkMap map;
    map.registerPage(QString(), QStringLiteral("A/Plan.md"));
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.destination(QString()), std::nullopt);
    // The ignored page did not count its name: a later Plan stays bare.
    map.registerPage(QStringLiteral("p"), QStringLiteral("B/Plan.md"));
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("p")), QStringLiteral("Plan"));
}

// Plan and plan count as one name, so both pages need their folder, including the one that was
// registered while its name was still unique. Each keeps its own spelling, and Other is
// unaffected.
TEST(ImportLinkMap, NamesEqualIgnoringCaseAreQualified)
{
    ImportLinkMap map;
    map.registerPage(QStringLiteral("a"), QStringLiteral("A/Plan.md"));
    map.registerPage(QStringLiteral("b"), QStringLiteral("B/plan.md"));
    map.registerPage(QStringLiteral("c"), QStringLiteral("C/Other.md"));
    EXPECT_EQ(map.count(), 3);
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("a")), QStringLiteral("A/Plan"));
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("b")), QStringLiteral("B/plan"));
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("c")), QStringLiteral("Other"));
    EXPECT_EQ(map.wikilink(QStringLiteral("a")), QStringLiteral("[[A/Plan]]"));
}

// The identifier is stored once but its name is counted on both calls. The only page is therefore
// treated as ambiguous and linked by its full path, so a caller that wants short links registers
// each page once.
TEST(ImportLinkMap, RegisteringTwiceCountsTwice)
{
    ImportLinkMap map;
    map.registerPage(QStringLiteral("a"), QStringLiteral("Imported/N/Projects/Plan.md"));
    map.registerPage(QStringLiteral("a"), QStringLiteral("Imported/N/Projects/Plan.md"));
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("a")), QStringLiteral("Imported/N/Projects/Plan"));
}

struct WikilinkCase {
    const char* name;
    // Absent and empty are different values here, yet both give a link without an alias part.
    std::optional<QString> alias;
    const char* expected;
};

class ImportLinkMapWikilinkTest : public ::testing::TestWithParam<WikilinkCase> {};

TEST_P(ImportLinkMapWikilinkTest, Writes)
{
    ImportLinkMap map;
    map.registerPage(QStringLiteral("w"), QStringLiteral("Notes/Weekly.md"));
    EXPECT_EQ(map.wikilink(QStringLiteral("w"), GetParam().alias), QString::fromUtf8(GetParam().expected));
}

// An alias is left out when it equals the target exactly. This comparison respects case, unlike
// the one for clashing names, so "weekly" is still written after the bar.
INSTANTIATE_TEST_SUITE_P(Cases, ImportLinkMapWikilinkTest,
                         ::testing::Values(WikilinkCase{"noAlias", std::nullopt, "[[Weekly]]"},
                                           WikilinkCase{"aliasEqualToTarget", QStringLiteral("Weekly"), "[[Weekly]]"},
                                           WikilinkCase{"emptyAlias", QString(), "[[Weekly]]"},
                                           WikilinkCase{"otherAlias", QStringLiteral("My list"), "[[Weekly|My list]]"},
                                           WikilinkCase{"aliasDiffersByCase", QStringLiteral("weekly"), "[[Weekly|weekly]]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An alias does not serve as fallback text: for an unknown identifier the caller gets nothing and
// has to decide what to write.
TEST(ImportLinkMap, UnknownIdentifierGivesNothing)
{
    ImportLinkMap map;
    EXPECT_EQ(map.wikilinkTarget(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(map.wikilink(QStringLiteral("x"), QStringLiteral("A")), std::nullopt);
}

// An alias is looked up once and its target must be a page. "short" leads to id1 and so to
// F/Page.md, but "shorter" leads to "short", which is no page, and gives nothing. The single step
// also means that "self", which names itself, ends without a loop.
TEST(ImportLinkMap, AliasesResolveOneLevel)
{
    ImportLinkMap map;
    map.registerPage(QStringLiteral("id1"), QStringLiteral("F/Page.md"));
    map.registerAlias(QStringLiteral("short"), QStringLiteral("id1"));
    map.registerAlias(QStringLiteral("shorter"), QStringLiteral("short"));
    map.registerAlias(QStringLiteral("self"), QStringLiteral("self"));
    map.registerAlias(QString(), QStringLiteral("id1"));
    EXPECT_EQ(map.destination(QStringLiteral("short")), QStringLiteral("F/Page.md"));
    EXPECT_EQ(map.wikilink(QStringLiteral("short")), QStringLiteral("[[Page]]"));
    EXPECT_EQ(map.destination(QStringLiteral("shorter")), std::nullopt);
    EXPECT_EQ(map.destination(QStringLiteral("self")), std::nullopt);
    // Only pages are counted; the aliases registered above add nothing.
    EXPECT_EQ(map.count(), 1);
}

} // namespace
