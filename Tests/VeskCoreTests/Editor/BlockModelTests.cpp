/*
 * Checks what CommonMark makes of a single line and which text a command keeps of it, then the
 * helpers for written numbers and indents and the fixed properties of each Kind. In the line cases
 * each line is a note of its own, so nothing above it plays a part: readWhole gives one LineRole,
 * kindOf puts it into words, and lineContent gets the same line and role. kindOf exists only for
 * these tests, so a wrong kind there points to the role or to kindOf itself.
 */
#include "Editor/BlockCommands.h"
#include "Editor/BlockModel.h"
#include "Editor/BlockRoles.h"

#include "BlockTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using Kind = MarkdownBlock::Kind;

namespace {

// A line's kind in words, as CommonMark reads the line: the item that begins on it, else a quote (or a
// callout on top of it), else its leaf.
QString kindOf(QStringView line, const LineRole& role)
{
    using Item = LineRole::Item;
    using Leaf = LineRole::Leaf;
    // On a line with both a quote and an item the outer one counts, and the offsets tell which
    // that is. "> - x" has its quote end at 2 where the marker begins at 2, so it is a quote; "- >
    // x" has its marker at 0 and its quote end at 4, so it is a bullet.
    if (role.quoteTo > 0 && (role.item == Item::none || role.quoteTo <= role.markerFrom)) {
        // Starts after the last quote mark, and trims so that extra spaces before "[!" do not hide
        // a callout.
        const QStringView rest = line.sliced(role.quoteTo).trimmed();
        // The closing bracket is required: "> [!note" stays a plain quote.
        return rest.startsWith(u"[!") && rest.contains(u']') ? u"callout"_qs : u"quote"_qs;
    }
    // Has no default, so a compiler that checks switches over enums can point out an Item added
    // later. Only a line on which no item begins goes on to its leaf.
    switch (role.item) {
    case Item::bullet: return u"bullet"_qs;
    case Item::ordered: return u"ordered"_qs;
    case Item::task: return u"task"_qs;
    case Item::doneTask: return u"done task"_qs;
    case Item::none: break;
    }
    switch (role.leaf) {
    case Leaf::blank: return u"blank"_qs;
    case Leaf::heading: return u"heading "_qs + QString::number(role.headingLevel);
    case Leaf::thematicBreak: return u"divider"_qs;
    case Leaf::code: return u"code"_qs;
    // Also takes in the leaves not named above, such as HTML and table lines, so these words
    // cannot tell them from a paragraph.
    default: return u"paragraph"_qs;
    }
}

} // namespace

// A line read on its own: its kind and the content a command keeps when it turns the line into another kind.
TEST(BlockCommandsLineContent, OneLineAsCommonMarkReadsIt)
{
    // Nineteen digits. CommonMark allows at most nine in a list marker, so this line is text and
    // its number is never read as one.
    const QString maxNumber = QStringLiteral("9223372036854775807");
    const struct {
        const char* name;
        QString line;
        // Has to match a word that kindOf returns, with the level included for headings.
        QString kind;
        // Kind and content can differ on what is empty: a lone no-break space is a paragraph to
        // CommonMark, yet its content is empty.
        QString content;
    } cases[] = {
        {"blank", u""_qs, u"blank"_qs, u""_qs},
        {"spaces and tab are blank", u" \t"_qs, u"blank"_qs, u""_qs},
        {"no-break space is text", u"\u00A0"_qs, u"paragraph"_qs, u""_qs},
        {"divider", u"---"_qs, u"divider"_qs, u""_qs},
        {"divider between spaces", u"  ***\t"_qs, u"divider"_qs, u""_qs},
        {"underscore divider", u"___"_qs, u"divider"_qs, u""_qs},
        {"spaced dashes are a divider", u"- - -"_qs, u"divider"_qs, u""_qs},
        {"heading 2", u"## Title"_qs, u"heading 2"_qs, u"Title"_qs},
        {"heading trims its spaces", u"#  Two"_qs, u"heading 1"_qs, u"Two"_qs},
        {"heading 6", u"###### x"_qs, u"heading 6"_qs, u"x"_qs},
        {"seven hashes", u"####### x"_qs, u"paragraph"_qs, u"####### x"_qs},
        {"hash and space is an empty heading", u"# "_qs, u"heading 1"_qs, u""_qs},
        {"tag", u"#tag"_qs, u"paragraph"_qs, u"#tag"_qs},
        {"lone dash", u"-"_qs, u"bullet"_qs, u""_qs},
        {"lone plus", u" + "_qs, u"bullet"_qs, u""_qs},
        {"lone angle bracket", u">"_qs, u"quote"_qs, u""_qs},
        {"bullet", u"* item"_qs, u"bullet"_qs, u"item"_qs},
        {"bullet content is trimmed", u"-  item"_qs, u"bullet"_qs, u"item"_qs},
        {"dash without space", u"-x"_qs, u"paragraph"_qs, u"-x"_qs},
        {"task done", u"- [x] done"_qs, u"done task"_qs, u"done"_qs},
        {"task done upper case", u"- [X] done"_qs, u"done task"_qs, u"done"_qs},
        {"another mark is no task", u"* [-] done"_qs, u"bullet"_qs, u"[-] done"_qs},
        {"task open", u"- [ ] open"_qs, u"task"_qs, u"open"_qs},
        {"check box without text is no task", u"- [x]"_qs, u"bullet"_qs, u"[x]"_qs},
        {"empty brackets are a bullet", u"- [] x"_qs, u"bullet"_qs, u"[] x"_qs},
        {"two-character mark is a bullet", u"- [ab] x"_qs, u"bullet"_qs, u"[ab] x"_qs},
        {"number and dot", u"3."_qs, u"ordered"_qs, u""_qs},
        {"number and parenthesis", u"3)"_qs, u"ordered"_qs, u""_qs},
        {"numbered item", u"3. x"_qs, u"ordered"_qs, u"x"_qs},
        {"numbered item with parenthesis", u"3) x"_qs, u"ordered"_qs, u"x"_qs},
        {"no space after the dot", u"3.x"_qs, u"paragraph"_qs, u"3.x"_qs},
        {"number alone", u"3"_qs, u"paragraph"_qs, u"3"_qs},
        {"leading zeros", u"007. x"_qs, u"ordered"_qs, u"x"_qs},
        {"nine digits", u"123456789. x"_qs, u"ordered"_qs, u"x"_qs},
        {"ten digits are text", u"1234567890. x"_qs, u"paragraph"_qs, u"1234567890. x"_qs},
        {"largest 64-bit number is text", maxNumber + u". x"_qs, u"paragraph"_qs, maxNumber + u". x"_qs},
        {"Arabic-Indic digit is text", u"\u0663. x"_qs, u"paragraph"_qs, u"\u0663. x"_qs},
        {"decimal number", u"1.5 apples"_qs, u"paragraph"_qs, u"1.5 apples"_qs},
        {"four spaces are code", u"    - x"_qs, u"code"_qs, u"- x"_qs},
        {"quote", u"> said"_qs, u"quote"_qs, u"said"_qs},
        {"quote without space", u">said"_qs, u"quote"_qs, u"said"_qs},
        {"nested quote", u"> > nested"_qs, u"quote"_qs, u"nested"_qs},
        {"quoted item", u"> - x"_qs, u"quote"_qs, u"x"_qs},
        {"item holding a quote", u"- > x"_qs, u"bullet"_qs, u"x"_qs},
        {"callout", u"> [!warning] Take care"_qs, u"callout"_qs, u"Take care"_qs},
        {"callout type as written", u">   [!Note ]  spaced "_qs, u"callout"_qs, u"spaced"_qs},
        {"callout without content", u"> [!tip]"_qs, u"callout"_qs, u""_qs},
        {"unclosed callout is a quote", u"> [!note"_qs, u"quote"_qs, u"[!note"_qs},
        {"paragraph", u"  plain text  "_qs, u"paragraph"_qs, u"plain text"_qs},
    };
    for (const auto& c : cases) {
        // The cases hold no line feed, so there is one role, and even the empty line has it.
        const LineRole role = BlockRoles::readWhole(c.line, std::nullopt).at(0);
        EXPECT_EQ(kindOf(c.line, role), c.kind) << c.name;
        EXPECT_EQ(BlockModel::lineContent(c.line, role), c.content) << c.name;
    }
}

// The list marker of an ordered line covers the number as written, so leading zeros count.
TEST(BlockModelNumber, WrittenNumberLength)
{
    // Counts digits, not value: "007" gives 3. The indent is left out, so "  12) x" gives 2.
    EXPECT_EQ(BlockModel::writtenNumberLength(u"007. x"), 3);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"7. x"), 1);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"  12) x"), 2);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"0003."), 4);
    // Zero means the line has no ordered marker; here the space after the dot is missing. At the
    // end of a line none is needed, as "0003." shows.
    EXPECT_EQ(BlockModel::writtenNumberLength(u"3.x"), 0);
    EXPECT_EQ(BlockModel::writtenNumberLength(u"- x"), 0);
}

TEST(BlockModelIndent, LevelsAndStrings)
{
    const struct {
        const char* name;
        QString line;
        // Two spaces make a level and a leftover space is dropped, so three spaces give 1. A tab
        // is a level by itself. In the case with the combining accent, the second space carries
        // the mark and no longer counts, which leaves one space and level 0.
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

    // A negative level gives no indent, so a caller may subtract without checking first.
    EXPECT_EQ(BlockModel::indentString(-1), u""_qs);
    EXPECT_EQ(BlockModel::indentString(0), u""_qs);
    EXPECT_EQ(BlockModel::indentString(2), u"    "_qs);
}

TEST(BlockModelKind, NamesMarkersAndEquality)
{
    const struct {
        Kind kind;
        QString displayName;
        // The marker clamps a heading's level to 1 to 6 while the display name shows it as given:
        // heading(9) is "Heading 9" but writes six hashes. Kinds that are not made by a prefix,
        // such as code, dividers and tables, have an empty marker.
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
        // 4 differs from the 1 in Kind::ordered(1), which shows that the argument is what gets
        // written.
        EXPECT_EQ(c.kind.marker(4), c.marker) << c.displayName.toStdString();
        EXPECT_EQ(c.kind.isListItem(), c.listItem) << c.displayName.toStdString();
    }

    EXPECT_EQ(Kind::heading(2), Kind::heading(2));
    EXPECT_NE(Kind::heading(2), Kind::heading(3));
    EXPECT_NE(Kind::task(true), Kind::task(false));
    // Equality takes in the value a kind carries, and callout types are compared with their case.
    EXPECT_NE(Kind::callout(u"a"_qs), Kind::callout(u"A"_qs));
    // No language and an empty language are different kinds. Code that builds a fence without a
    // language has to use nullopt to equal what blocks returns.
    EXPECT_NE(Kind::code(std::nullopt), Kind::code(u""_qs));
    EXPECT_NE(Kind::bullet(), Kind::quote());
}
