#include "Editor/BlockModel.h"

#include "BlockTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using Kind = MarkdownBlock::Kind;

namespace {

struct ClassifyCase {
    const char* name;
    QString line;
    Kind kind;
    QString content;
};

} // namespace

TEST(BlockModelClassify, Lines)
{
    const QString maxNumber = QStringLiteral("9223372036854775807");
    const QString overflowNumber = QStringLiteral("9223372036854775808");
    const ClassifyCase cases[] = {
        {"blank", u""_qs, Kind::blank(), u""_qs},
        {"spaces, tab and no-break space are blank", u" \t\u00A0"_qs, Kind::blank(), u""_qs},
        {"divider", u"---"_qs, Kind::divider(), u""_qs},
        {"divider between spaces", u"  ***\t"_qs, Kind::divider(), u""_qs},
        {"underscore divider", u"___"_qs, Kind::divider(), u""_qs},
        {"divider passed with its break is a paragraph", u"---\n"_qs, Kind::paragraph(), u"---\n"_qs},
        {"spaced dashes are a bullet", u"- - -"_qs, Kind::bullet(), u"- -"_qs},
        {"heading 2", u"## Title"_qs, Kind::heading(2), u"Title"_qs},
        {"heading keeps spaces after the first", u"#  Two"_qs, Kind::heading(1), u" Two"_qs},
        {"heading 6", u"###### x"_qs, Kind::heading(6), u"x"_qs},
        {"seven hashes", u"####### x"_qs, Kind::paragraph(), u"####### x"_qs},
        {"hash and space trims to a hash", u"# "_qs, Kind::paragraph(), u"#"_qs},
        {"tag", u"#tag"_qs, Kind::paragraph(), u"#tag"_qs},
        {"ideographic space before a heading is trimmed", u"\u3000# x"_qs, Kind::heading(1), u"x"_qs},
        {"a space carrying a mark is no space", u"## \u0301x"_qs, Kind::paragraph(), u"## \u0301x"_qs},
        {"lone dash", u"-"_qs, Kind::bullet(), u""_qs},
        {"lone plus", u" + "_qs, Kind::bullet(), u""_qs},
        {"lone angle bracket", u">"_qs, Kind::quote(), u""_qs},
        {"bullet", u"* item"_qs, Kind::bullet(), u"item"_qs},
        {"bullet content is not trimmed", u"-  item"_qs, Kind::bullet(), u" item"_qs},
        {"dash without space", u"-x"_qs, Kind::paragraph(), u"-x"_qs},
        {"task done", u"- [x] done"_qs, Kind::task(true), u"done"_qs},
        {"task done upper case", u"- [X] done"_qs, Kind::task(true), u"done"_qs},
        {"any mark is done", u"* [-] done"_qs, Kind::task(true), u"done"_qs},
        {"task open", u"- [ ] open"_qs, Kind::task(false), u"open"_qs},
        {"task without content", u"- [x]"_qs, Kind::task(true), u""_qs},
        {"empty brackets are a bullet", u"- [] x"_qs, Kind::bullet(), u"[] x"_qs},
        {"task mark is one character", u"+ [e\u0301] x"_qs, Kind::task(true), u"x"_qs},
        {"two-character mark is a bullet", u"- [ab] x"_qs, Kind::bullet(), u"[ab] x"_qs},
        {"number and dot", u"3."_qs, Kind::ordered(3), u""_qs},
        {"number and parenthesis", u"3)"_qs, Kind::ordered(3), u""_qs},
        {"numbered item", u"3. x"_qs, Kind::ordered(3), u"x"_qs},
        {"numbered item with parenthesis", u"3) x"_qs, Kind::ordered(3), u"x"_qs},
        {"no space after the dot", u"3.x"_qs, Kind::paragraph(), u"3.x"_qs},
        {"number alone", u"3"_qs, Kind::paragraph(), u"3"_qs},
        {"leading zeros", u"007. x"_qs, Kind::ordered(7), u"x"_qs},
        {"largest 64-bit number", maxNumber + u". x"_qs, Kind::ordered(std::numeric_limits<qint64>::max()), u"x"_qs},
        {"one past the largest number", overflowNumber + u". x"_qs, Kind::paragraph(), overflowNumber + u". x"_qs},
        {"one past the largest number alone", overflowNumber + u"."_qs, Kind::paragraph(), overflowNumber + u"."_qs},
        {"Arabic-Indic digit does not parse", u"\u0663. x"_qs, Kind::paragraph(), u"\u0663. x"_qs},
        {"ASCII digits run into another numeral", u"3\u0663. x"_qs, Kind::paragraph(), u"3\u0663. x"_qs},
        {"digit with a mark", u"3\u0301. x"_qs, Kind::paragraph(), u"3\u0301. x"_qs},
        {"decimal number", u"1.5 apples"_qs, Kind::paragraph(), u"1.5 apples"_qs},
        {"quote", u"> said"_qs, Kind::quote(), u"said"_qs},
        {"quote without space", u">said"_qs, Kind::quote(), u"said"_qs},
        {"nested quote", u"> > nested"_qs, Kind::quote(), u"> nested"_qs},
        {"callout", u"> [!warning] Take care"_qs, Kind::callout(u"warning"_qs), u"Take care"_qs},
        {"callout type as written", u">   [!Note ]  spaced "_qs, Kind::callout(u"Note "_qs), u"spaced"_qs},
        {"callout without content", u"> [!tip]"_qs, Kind::callout(u"tip"_qs), u""_qs},
        {"unclosed callout is a quote", u"> [!note"_qs, Kind::quote(), u"[!note"_qs},
        {"quote tab is not skipped", u">\t[!note] x"_qs, Kind::quote(), u"\t[!note] x"_qs},
        {"paragraph", u"  plain text  "_qs, Kind::paragraph(), u"plain text"_qs},
    };
    for (const ClassifyCase& c : cases) {
        const BlockModel::Classification result = BlockModel::classify(c.line);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.content, c.content) << c.name;
    }
}

TEST(BlockModelClassify, EmptyOrderedNumber)
{
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"12)"), 12);
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"0."), 0);
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"12. "), std::nullopt);
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"12"), std::nullopt);
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"."), std::nullopt);
    EXPECT_EQ(BlockModel::emptyOrderedNumber(u"+1."), std::nullopt);
}

// The list marker of an ordered line covers the number as written, so leading zeros count.
TEST(BlockModelClassify, WrittenNumberLength)
{
    EXPECT_EQ(BlockModel::writtenNumberLength(u"007. x"), 3);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"7. x"), 1);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"  12) x"), 2);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"0003."), 4);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"3.x"), 0);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"- x"), 0);
}

TEST(BlockModelIndent, LevelsAndStrings)
{
    const struct {
        const char* name;
        QString line;
        qsizetype level;
    } cases[] = {
        {"one space", u" x"_qs, 0},
        {"two spaces", u"  x"_qs, 1},
        {"three spaces", u"   x"_qs, 1},
        {"tab", u"\tx"_qs, 1},
        {"tab and space", u"\t x"_qs, 1},
        {"two tabs", u"\t\tx"_qs, 2},
        {"only spaces", u"    "_qs, 2},
        {"no-break spaces do not indent", u"\u00A0\u00A0x"_qs, 0},
        {"a space with a mark ends the indent", u"  \u0301 x"_qs, 0},
        {"empty", u""_qs, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockModel::indentLevel(c.line), c.level) << c.name;

    EXPECT_EQ(BlockModel::indentString(-1), u""_qs);
    EXPECT_EQ(BlockModel::indentString(0), u""_qs);
    EXPECT_EQ(BlockModel::indentString(2), u"    "_qs);
}

TEST(BlockModelKind, NamesMarkersAndEquality)
{
    const struct {
        Kind kind;
        QString displayName;
        QString marker;
        bool listItem;
    } cases[] = {
        {Kind::heading(2), u"Heading 2"_qs, u"## "_qs, false},
        {Kind::heading(0), u"Heading 0"_qs, u"# "_qs, false},
        {Kind::heading(9), u"Heading 9"_qs, u"###### "_qs, false},
        {Kind::ordered(1), u"Numbered list"_qs, u"4. "_qs, true},
        {Kind::task(true), u"To-do list"_qs, u"- [x] "_qs, true},
        {Kind::task(false), u"To-do list"_qs, u"- [ ] "_qs, true},
        {Kind::callout(u"note"_qs), u"Callout"_qs, u"> [!note] "_qs, false},
        {Kind::code(u"js"_qs), u"Code"_qs, u""_qs, false},
        {Kind::paragraph(), u"Text"_qs, u""_qs, false},
        {Kind::bullet(), u"Bulleted list"_qs, u"- "_qs, true},
        {Kind::quote(), u"Quote"_qs, u"> "_qs, false},
        {Kind::divider(), u"Divider"_qs, u""_qs, false},
        {Kind::table(), u"Table"_qs, u""_qs, false},
        {Kind::blank(), u"Empty"_qs, u""_qs, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind.displayName(), c.displayName);
        EXPECT_EQ(c.kind.marker(4), c.marker) << c.displayName.toStdString();
        EXPECT_EQ(c.kind.isListItem(), c.listItem) << c.displayName.toStdString();
    }

    EXPECT_EQ(Kind::heading(2), Kind::heading(2));
    EXPECT_NE(Kind::heading(2), Kind::heading(3));
    EXPECT_NE(Kind::task(true), Kind::task(false));
    EXPECT_NE(Kind::callout(u"a"_qs), Kind::callout(u"A"_qs));
    EXPECT_NE(Kind::code(std::nullopt), Kind::code(u""_qs));
    EXPECT_NE(Kind::bullet(), Kind::quote());
}
