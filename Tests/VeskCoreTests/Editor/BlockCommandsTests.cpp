/*
 * Runs the editor's block commands on short Markdown notes and compares the exact text and line
 * ranges that come back. Commands on a single line get its characters from lineOf and its LineRole
 * from roleIn, both taken from the same note and index, because the lines above decide how
 * CommonMark reads a line. Renumbering, splitting into blocks, moving and duplicating take the
 * whole note, with lines counted from zero. The listKey cases go on to apply the returned edits
 * and draw the caret into the result. The PrintTo overloads make gtest's failure messages
 * readable.
 */
#include "Editor/BlockCommands.h"

#include "BlockTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::BlockModel;
using Kind = MarkdownBlock::Kind;

namespace vesk {
// gtest finds PrintTo by argument-dependent lookup, so the overload has to stand in the namespace
// of its type. In the unnamed namespace below it would not be found, and a failed comparison would
// fall back to a generic dump of the value.
inline void PrintTo(const MarkdownBlock& block, std::ostream* os)
{
    PrintTo(block.kind, os);
    *os << " lines " << block.lineRange.first << '-' << block.lineRange.last << " indent " << block.indent
        << " content \"" << block.content.toStdString() << '"';
}
namespace BlockModel {
// Stands one namespace deeper than the overload above for the same lookup reason, as BlockEdit
// belongs to BlockModel. Line feeds in the text are printed raw, so an edit of several lines
// spreads over several lines of the message.
inline void PrintTo(const BlockEdit& edit, std::ostream* os)
{
    *os << '"' << edit.text.toStdString() << "\" lines " << edit.lineRange.first << '-' << edit.lineRange.last;
}
} // namespace BlockModel
} // namespace vesk

namespace {

// How CommonMark reads line `line` of `text`.
LineRole roleIn(const QString& text, qsizetype line)
{
    // Reads the note from its top, since a fence, a paragraph or an HTML block above changes what
    // the line is. The nullopt means no frontmatter: a leading "---" would count as Markdown here.
    return BlockRoles::readWhole(text, std::nullopt).at(size_t(line));
}

// The result is a view into `text`, so the string must outlive it; the case tables below keep
// theirs alive for the whole loop.
QStringView lineOf(const QString& text, qsizetype line)
{
    return QStringView(text).split(u'\n').at(line);
}

} // namespace

// The continuation is everything up to the quote's text, indent and depth included: "  > q" gives
// "  > " and "> > deep" gives "> > ". A missing space is added, so ">said" gives "> ". A lazy line
// belongs to a quote but has no ">" of its own to repeat, so it gives nothing.
TEST(BlockCommandsContinuation, AfterReturnInAQuote)
{
    // Each line is read in its note (`text`, the line `line`).
    const struct {
        const char* name;
        QString text;
        qsizetype line;
        // No value means Return does not carry the quote on. That also holds for a quote line with
        // no text and for a callout that has only its type.
        std::optional<QString> next;
    } cases[] = {
        {"quote", u"> said"_qs, 0, u"> "_qs},
        {"callout", u"> [!note] x"_qs, 0, u"> "_qs},
        {"callout without a title", u"> [!note]"_qs, 0, std::nullopt},
        {"quote without a space", u">said"_qs, 0, u"> "_qs},
        {"indented quote keeps its indent", u"  > q"_qs, 0, u"  > "_qs},
        {"nested quote keeps its depth", u"> > deep"_qs, 0, u"> > "_qs},
        {"quote in an item's text below its marker", u"- a\n  > q"_qs, 1, u"  > "_qs},
        {"heading in a quote", u"> # Title"_qs, 0, u"> "_qs},
        {"empty quote line", u"> "_qs, 0, std::nullopt},
        {"lazy line of a quote", u"> a\nlazy"_qs, 1, std::nullopt},
        {"four spaces after a paragraph continue it", u"text\n    > not a quote"_qs, 1, std::nullopt},
        {"quote marks in fenced code", u"```\n> code\n```"_qs, 1, std::nullopt},
        {"quote marks in an HTML block", u"<div>\n> x\n</div>"_qs, 1, std::nullopt},
        {"bullet", u"- x"_qs, 0, std::nullopt},
        {"heading", u"# Title"_qs, 0, std::nullopt},
        {"paragraph", u"text"_qs, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteContinuation(lineOf(c.text, c.line), roleIn(c.text, c.line)), c.next) << c.name;
}

// Both commands work in whole levels of two spaces and write the indent anew, so tabs and odd
// spaces do not survive.
TEST(BlockCommandsIndent, RewritesLeadingWhitespace)
{
    // The tab counts as one level, and one more makes two levels, written as four spaces.
    EXPECT_EQ(indent(u"\t- a"), u"    - a"_qs);
    // A single space is less than a level, so the line goes from level 0 to level 1: two spaces,
    // not three.
    EXPECT_EQ(indent(u" - a"), u"  - a"_qs);
    EXPECT_EQ(indent(u"> q"), u"  > q"_qs);
    // Already at level 0, the line cannot go lower, but its odd space is still dropped.
    EXPECT_EQ(outdent(u" - a"), u"- a"_qs);
    EXPECT_EQ(outdent(u"    - a"), u"  - a"_qs);
    // Two tabs are two levels; one less leaves two spaces, with the number untouched.
    EXPECT_EQ(outdent(u"\t\t1. a"), u"  1. a"_qs);
    EXPECT_EQ(outdent(u"- a"), u"- a"_qs);
}

// The old markers are taken off, the new one is put before the remaining text, and the indent
// stays for headings, tasks and paragraphs. Some targets keep less: a divider or a blank line
// drops the text, and code puts it between fences on lines of its own, without the indent or the
// language.
TEST(BlockCommandsTurnInto, Kinds)
{
    const struct {
        const char* name;
        QString line;
        Kind kind;
        // The number written for an ordered target. It wins over the one inside the kind:
        // Kind::ordered(9) with 4 gives "4. item". The other targets do not show it.
        qint64 number;
        QString result;
    } cases[] = {
        {"bullet to heading keeps the indent", u"  - item"_qs, Kind::heading(2), 1, u"  ## item"_qs},
        {"to divider", u"item"_qs, Kind::divider(), 1, u"---"_qs},
        {"to code", u"  item"_qs, Kind::code(u"js"_qs), 1, u"```\nitem\n```"_qs},
        {"ordered takes the number argument", u"item"_qs, Kind::ordered(9), 4, u"4. item"_qs},
        {"task to paragraph", u"  - [x] done"_qs, Kind::paragraph(), 1, u"  done"_qs},
        {"to blank", u"# Title"_qs, Kind::blank(), 1, u""_qs},
        {"to callout", u"1. x"_qs, Kind::callout(u"tip"_qs), 1, u"> [!tip] x"_qs},
        {"to table writes no marker", u"- x"_qs, Kind::table(), 1, u"x"_qs},
        {"to open task", u"> q"_qs, Kind::task(false), 1, u"- [ ] q"_qs},
        {"callout to paragraph", u"> [!warning] Take care"_qs, Kind::paragraph(), 1, u"Take care"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turnInto(c.line, roleIn(c.line, 0), c.kind, c.number), c.result) << c.name;
}

// In CommonMark a numbered item can interrupt a paragraph only if it starts at 1. So "2024. It was
// fun." right under "Intro:" is text and gets a bullet put before it, while after a blank line
// "2024." is a marker and gets replaced.
TEST(BlockCommandsTurnInto, TheLineAsCommonMarkReadsItInItsNote)
{
    // A line's markers are those CommonMark reads on it where it stands; lines of code, HTML and tables hold
    // no text to turn and stay as written.
    const struct {
        const char* name;
        QString text;
        qsizetype line;
        Kind kind;
        // The new text of that one line, not of the note. Closing hashes go only when a space sets
        // them apart: "## Title ##" gives "Title", but "# C#" keeps its last hash.
        QString result;
    } cases[] = {
        {"a year after a paragraph line is text", u"Intro:\n2024. It was fun."_qs, 1, Kind::bullet(), u"- 2024. It was fun."_qs},
        {"a year after a blank line is an item", u"Intro:\n\n2024. It was fun."_qs, 2, Kind::bullet(), u"- It was fun."_qs},
        {"a bullet in fenced code", u"```\n- x\n```"_qs, 1, Kind::paragraph(), u"- x"_qs},
        {"a bullet in an HTML block", u"<div>\n- x\n</div>"_qs, 1, Kind::paragraph(), u"- x"_qs},
        {"a table row", u"| a |\n|---|\n| 1 |"_qs, 2, Kind::bullet(), u"| 1 |"_qs},
        {"a line continuing a paragraph", u"text\n    - x"_qs, 1, Kind::paragraph(), u"    - x"_qs},
        {"a nested quote loses every marker", u"> > nested"_qs, 0, Kind::paragraph(), u"nested"_qs},
        {"a heading's closing marks", u"## Title ##"_qs, 0, Kind::paragraph(), u"Title"_qs},
        {"a heading that ends in a hash", u"# C#"_qs, 0, Kind::paragraph(), u"C#"_qs},
        {"a quote's item", u"> 1. step"_qs, 0, Kind::paragraph(), u"step"_qs},
    };
    // The number is fixed at 1 because none of these cases turns a line into an ordered item.
    for (const auto& c : cases)
        EXPECT_EQ(turnInto(lineOf(c.text, c.line), roleIn(c.text, c.line), c.kind, 1), c.result) << c.name;
}

// After a list key only the list holding the caret's line is numbered again: every other line stays as
// written, byte for byte.
TEST(BlockCommandsRenumber, OnlyTheListOfTheLine)
{
    // The list's first number is kept as its start and the items below count up from it: "3. 4. 5.
    // 5." becomes "3. 4. 5. 6.". What belongs to the list follows CommonMark: under "1. " an item
    // indented two spaces is a sibling, as nesting needs three, and a change from "." to ")"
    // starts another list.
    const struct {
        const char* name;
        QString text;
        qsizetype line;
        // What the key did to the line, which decides where counting starts. After itemAdded the
        // list keeps its first number. After indented, an item that opens a nested list becomes 1
        // even if written as "2.", and the list it left closes its gap, so "3. c" becomes "2. c".
        // After outdented, the item takes its place in the outer list and the items after it move
        // up by one.
        ListEdit edit;
        // The whole note. A number that already has the right value keeps its spelling: "02."
        // stays, while the "2." after it becomes "3.".
        QString result;
    } cases[] = {
        {"a year opening a paragraph further down stays",
         u"1. a\n5. b\n6. \n\nIntro:\n2024. It was fun.\n\n3. x\n4. y"_qs, 2, ListEdit::itemAdded,
         u"1. a\n2. b\n3. \n\nIntro:\n2024. It was fun.\n\n3. x\n4. y"_qs},
        {"other lists keep their numbers", u"3. x\n7. y\n\npara\n\n1. a\n2. b\n3. "_qs, 7, ListEdit::itemAdded,
         u"3. x\n7. y\n\npara\n\n1. a\n2. b\n3. "_qs},
        {"a loose list counts across its blank lines", u"1. a\n\n2. b\n3. \n\n3. c"_qs, 3, ListEdit::itemAdded,
         u"1. a\n\n2. b\n3. \n\n4. c"_qs},
        {"a list meant to start at 3 does", u"3. a\n4. b\n5. \n5. c"_qs, 2, ListEdit::itemAdded,
         u"3. a\n4. b\n5. \n6. c"_qs},
        {"delimiter, indent and content as written", u"1) p\n\t1)  a\n\t1)  b\n\t1)  c\n3) q"_qs, 2,
         ListEdit::itemAdded,
         u"1) p\n\t1)  a\n\t2)  b\n\t3)  c\n3) q"_qs},
        {"a tab-indented list with no parent is code", u"\t1)  a\n\t1)  b"_qs, 1, ListEdit::itemAdded,
         u"\t1)  a\n\t1)  b"_qs},
        {"leading zeros kept where the number holds", u"01. a\n02. b\n2. c"_qs, 0, ListEdit::itemAdded,
         u"01. a\n02. b\n3. c"_qs},
        {"another delimiter is another list", u"1. a\n5. b\n1) x\n1) y"_qs, 0, ListEdit::itemAdded,
         u"1. a\n2. b\n1) x\n1) y"_qs},
        {"nested items are left alone", u"1. a\n   1. x\n   1. y\n1. b\n1. "_qs, 4, ListEdit::itemAdded,
         u"1. a\n   1. x\n   1. y\n2. b\n3. "_qs},
        {"two spaces under 1. are the same list", u"1. a\n  1. x\n  1. y\n1. b\n1. "_qs, 4, ListEdit::itemAdded,
         u"1. a\n  2. x\n  3. y\n4. b\n5. "_qs},
        {"a fence ends the list and stays", u"1. a\n1. b\n```\n9. x\n```\n1. c"_qs, 1, ListEdit::itemAdded,
         u"1. a\n2. b\n```\n9. x\n```\n1. c"_qs},
        {"indented code stays", u"Text\n\n    5. code\n    9. code\n\n1. a\n3. b"_qs, 6, ListEdit::itemAdded,
         u"Text\n\n    5. code\n    9. code\n\n1. a\n2. b"_qs},
        {"inside an HTML block nothing changes", u"<div>\n1. a\n1. b\n</div>"_qs, 2, ListEdit::itemAdded,
         u"<div>\n1. a\n1. b\n</div>"_qs},
        {"inline HTML in an item is no HTML block", u"1. a\n   <em>note</em>\n1. b"_qs, 0, ListEdit::itemAdded,
         u"1. a\n   <em>note</em>\n2. b"_qs},
        {"a comment ends the list", u"1. a\n1. b\n<!--\n4. x\n-->"_qs, 0, ListEdit::itemAdded,
         u"1. a\n2. b\n<!--\n4. x\n-->"_qs},
        {"frontmatter stays", u"---\nn: 1\n---\n4. a\n1. b"_qs, 4, ListEdit::itemAdded,
         u"---\nn: 1\n---\n4. a\n5. b"_qs},
        {"not a numbered line", u"- a\n1. x\n5. y"_qs, 0, ListEdit::itemAdded, u"- a\n1. x\n5. y"_qs},
        {"tab opens a nested list at 1 and closes up the list it left", u"1. a\n   1. b\n3. c"_qs, 1,
         ListEdit::indented, u"1. a\n   1. b\n2. c"_qs},
        {"tab joins the nested list above", u"1. a\n   1. x\n   3. b\n3. c"_qs, 2, ListEdit::indented,
         u"1. a\n   1. x\n   2. b\n2. c"_qs},
        {"tab under a nested bullet", u"1. a\n   - x\n   2. b\n3. c"_qs, 2, ListEdit::indented,
         u"1. a\n   - x\n   1. b\n2. c"_qs},
        {"shift tab nests the items that followed", u"1. a\n1. b\n   1. c\n2. d\n\n7) z"_qs, 1,
         ListEdit::outdented, u"1. a\n2. b\n   1. c\n3. d\n\n7) z"_qs},
        {"a paragraph's numbered line is no item", u"Intro:\n2024. It was fun.\n\n3. c\n4. d\n5. "_qs, 1,
         ListEdit::itemAdded, u"Intro:\n2024. It was fun.\n\n3. c\n4. d\n5. "_qs},
        {"a four-backtick fence holds a three-backtick line", u"````\n```\n1. a\n1. b\n````"_qs, 3,
         ListEdit::itemAdded, u"````\n```\n1. a\n1. b\n````"_qs},
        {"a fence line with an info string closes nothing", u"```\n```js\n1. a\n1. b\n```"_qs, 3,
         ListEdit::itemAdded, u"```\n```js\n1. a\n1. b\n```"_qs},
        {"indented code inside an item", u"1. a\n\n       1. x\n       1. y"_qs, 3, ListEdit::itemAdded,
         u"1. a\n\n       1. x\n       1. y"_qs},
        {"a list in a block quote", u"> 1. a\n> 1. b\n> 7. c"_qs, 1, ListEdit::itemAdded,
         u"> 1. a\n> 2. b\n> 3. c"_qs},
    };
    // Where the line is no numbered item, as in code, HTML or a bullet, the result equals the
    // input text.
    for (const auto& c : cases)
        EXPECT_EQ(renumberList(c.text, c.line, c.edit), c.result) << c.name;
}

// Line ranges count from zero and include both ends, so a fenced block's range takes in its two
// fence lines.
TEST(BlockCommandsBlocks, FencesTablesAndLines)
{
    const auto found = blocks(u"a\n```\ncode\n```\nb");
    // ASSERT rather than EXPECT: with fewer blocks, the indexing below would run past the end of
    // the vector.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (MarkdownBlock{Kind::paragraph(), {0, 0}, 0, u"a"_qs}));
    // A fenced block's content is its info string, not its code; with no info string the content
    // is empty and the language is nullopt.
    EXPECT_EQ(found[1], (MarkdownBlock{Kind::code(std::nullopt), {1, 3}, 0, u""_qs}));
    EXPECT_EQ(found[2], (MarkdownBlock{Kind::paragraph(), {4, 4}, 0, u"b"_qs}));

    const auto language = blocks(u"  ```swift \nx");
    ASSERT_EQ(language.size(), 1u);
    EXPECT_EQ(language[0], (MarkdownBlock{Kind::code(u"swift"_qs), {0, 1}, 1, u"swift"_qs}));

    // Only the same marks close a block; a longer run of them does.
    EXPECT_EQ(blocks(u"```\n~~~\nx").size(), 1u);
    const auto longer = blocks(u"```\nx\n````\ny");
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[0].lineRange, (MarkdownBlock::LineRange{0, 2}));

    const auto withTable = blocks(u"x\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- item");
    ASSERT_EQ(withTable.size(), 4u);
    // A table's content is its header row as written. The blank line after it is needed, or "-
    // item" would be the only thing ending the table, and it is a block of its own.
    EXPECT_EQ(withTable[1], (MarkdownBlock{Kind::table(), {1, 3}, 0, u"| a | b |"_qs}));
    EXPECT_EQ(withTable[2].kind, Kind::blank());
    EXPECT_EQ(withTable[3], (MarkdownBlock{Kind::bullet(), {5, 5}, 0, u"item"_qs}));

    // A table right after a fence is a table block of its own.
    const auto afterFence = blocks(u"```\nc\n```\n| a |\n|---|");
    ASSERT_EQ(afterFence.size(), 2u);
    EXPECT_EQ(afterFence[1].kind, Kind::table());
    // A header and a delimiter row are enough for a table; no body row is needed.
    EXPECT_EQ(afterFence[1].lineRange, (MarkdownBlock::LineRange{3, 4}));

    // An empty note still has one empty line, so it gives one blank block rather than none.
    const auto empty = blocks(u"");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, Kind::blank());
}

// Blocks as CommonMark reads the note: an item with everything nested under it, code and HTML blocks whole,
// a block quote whole; the frontmatter and the lines between blocks one line each.
TEST(BlockCommandsBlocks, CommonMarkBlocks)
{
    using Range = MarkdownBlock::LineRange;
    // Seventeen lines that make eleven blocks. No frontmatter range is passed in, so blocks has to
    // find it by itself; otherwise the first "---" would be a divider. The blank line at 11 ends
    // the HTML block and lets the next line be indented code. Adding or removing a line here
    // shifts the ranges expected below it.
    const auto found = blocks(u"---\ntitle: x\n---\n- a\n\n  more\n  - b\n1. c\n<div>\n- x\n</div>\n\n    - code\n> q\nlazy\n- [x] t\n## H");
    std::vector<std::pair<Range, Kind>> shape;
    for (const MarkdownBlock& block : found)
        shape.push_back({block.lineRange, block.kind});
    const std::vector<std::pair<Range, Kind>> expected{
        {{0, 0}, Kind::paragraph()}, {{1, 1}, Kind::paragraph()}, {{2, 2}, Kind::paragraph()}, // frontmatter
        {{3, 6}, Kind::bullet()},                                                               // with its paragraph and list
        {{7, 7}, Kind::ordered(1)},
        {{8, 10}, Kind::paragraph()}, // HTML
        {{11, 11}, Kind::blank()},
        {{12, 12}, Kind::code(std::nullopt)}, // indented code
        {{13, 14}, Kind::quote()},            // with its lazy line
        {{15, 15}, Kind::task(true)},
        {{16, 16}, Kind::heading(2)},
    };
    EXPECT_EQ(shape, expected);
    // An item's content is the text of its first line alone, though its range also covers the
    // nested paragraph and list.
    EXPECT_EQ(found[3].content, u"a"_qs);
    EXPECT_EQ(found[9].content, u"t"_qs);
    EXPECT_EQ(found[10].content, u"H"_qs);

    // "2024." after a paragraph line continues the paragraph; after a blank line it is an item.
    EXPECT_EQ(blocks(u"Intro:\n2024. It was fun.").size(), 1u);
    EXPECT_EQ(blocks(u"Intro:\n\n2024. It was fun.").back().kind, Kind::ordered(2024));
    // A ">" inside fenced code is code; a callout is a quote with a type.
    EXPECT_EQ(blocks(u"```\n> x\n```").size(), 1u);
    // The callout's content is its title; the second line counts only towards the range.
    EXPECT_EQ(blocks(u"> [!tip] Do\n> it").front(), (MarkdownBlock{Kind::callout(u"tip"_qs), {0, 1}, 0, u"Do"_qs}));
}

// A BlockEdit holds the whole new note and the range where the moved block now stands, so the
// caret can follow it. The flag is true for up and false for down.
TEST(BlockCommandsMove, SwapsWholeBlocks)
{
    const QString text = u"a\n```\ncode\n```\nb"_qs;
    EXPECT_EQ(moveBlock(text, 4, true), (BlockEdit{u"a\nb\n```\ncode\n```"_qs, {1, 1}}));
    EXPECT_EQ(moveBlock(text, 2, true), (BlockEdit{u"```\ncode\n```\na\nb"_qs, {0, 2}}));
    EXPECT_EQ(moveBlock(text, 1, false), (BlockEdit{u"a\nb\n```\ncode\n```"_qs, {2, 4}}));
    EXPECT_EQ(moveBlock(text, 0, false), (BlockEdit{u"```\ncode\n```\na\nb"_qs, {3, 3}}));
    // No result when there is no neighbour on that side, or when the line lies outside the note,
    // as 5 and -1 do here.
    EXPECT_FALSE(moveBlock(text, 0, true));
    EXPECT_FALSE(moveBlock(text, 4, false));
    EXPECT_FALSE(moveBlock(text, 5, true));
    EXPECT_FALSE(moveBlock(text, -1, false));

    // "y" right after a table is one more row of it.
    const QString table = u"x\n| a |\n|---|\n| 1 |\ny"_qs;
    EXPECT_EQ(moveBlock(table, 0, false), (BlockEdit{u"| a |\n|---|\n| 1 |\ny\nx"_qs, {4, 4}}));
    EXPECT_EQ(moveBlock(table, 4, true), (BlockEdit{u"| a |\n|---|\n| 1 |\ny\nx"_qs, {0, 3}}));
    EXPECT_FALSE(moveBlock(table, 2, false));
    const QString tableThenLine = u"x\n| a |\n|---|\n| 1 |\n\ny"_qs;
    // A blank line is a block to swap with, so the table moves down by just one line, from 1-3 to
    // 2-4.
    EXPECT_EQ(moveBlock(tableThenLine, 2, false), (BlockEdit{u"x\n\n| a |\n|---|\n| 1 |\ny"_qs, {2, 4}}));

    // A text ending with a line feed has a last, empty line that is a block too; a paragraph moves whole.
    EXPECT_EQ(moveBlock(u"a\nb\n", 2, true), (BlockEdit{u"\na\nb"_qs, {0, 0}}));
    // The heading is a block apart from "b", so the empty last line passes only "b". Lines are
    // joined again by line feeds, so the result no longer ends with one.
    EXPECT_EQ(moveBlock(u"# a\nb\n", 2, true), (BlockEdit{u"# a\n\nb"_qs, {1, 1}}));
}

// A list item moves with everything nested under it; an item of a nested list moves among its siblings, past
// their nested lists, and never out of its list; the blank lines between two items stay where they are.
TEST(BlockCommandsMove, ItemsWithTheirContent)
{
    const QString list = u"- a\n  - a1\n  - a2\n    more\n- b"_qs;
    EXPECT_EQ(moveBlock(list, 4, true), (BlockEdit{u"- b\n- a\n  - a1\n  - a2\n    more"_qs, {0, 0}}));
    EXPECT_EQ(moveBlock(list, 0, false), (BlockEdit{u"- b\n- a\n  - a1\n  - a2\n    more"_qs, {1, 4}}));
    EXPECT_EQ(moveBlock(list, 3, true), (BlockEdit{u"- a\n  - a2\n    more\n  - a1\n- b"_qs, {1, 2}}));
    EXPECT_EQ(moveBlock(list, 1, false), (BlockEdit{u"- a\n  - a2\n    more\n  - a1\n- b"_qs, {3, 3}}));
    EXPECT_FALSE(moveBlock(list, 1, true)); // the first item of a nested list stays under its parent
    EXPECT_FALSE(moveBlock(list, 2, false));

    const QString loose = u"1. a\n\n   para\n\n2. b"_qs;
    EXPECT_EQ(moveBlock(loose, 4, true), (BlockEdit{u"2. b\n\n1. a\n\n   para"_qs, {0, 0}}));
    // Past the list's first item, a top-level item swaps with the block before the list.
    EXPECT_EQ(moveBlock(u"Intro\n\n- a\n- b"_qs, 2, true), (BlockEdit{u"Intro\n- a\n\n- b"_qs, {1, 1}}));
    const QString nestedLoose = u"- p\n  - a\n\n  - b"_qs;
    EXPECT_EQ(moveBlock(nestedLoose, 3, true), (BlockEdit{u"- p\n  - b\n\n  - a"_qs, {1, 1}}));
    // Fenced code in an item moves with it; a "- " line inside it is no item.
    const QString fenced = u"- a\n  ```\n  - x\n  ```\n- b"_qs;
    EXPECT_EQ(moveBlock(fenced, 2, false), (BlockEdit{u"- b\n- a\n  ```\n  - x\n  ```"_qs, {1, 4}}));
}

TEST(BlockCommandsDuplicate, CopiesWholeBlocks)
{
    const QString text = u"a\n```\ncode\n```\nb"_qs;
    EXPECT_EQ(duplicateBlock(text, 2), (BlockEdit{u"a\n```\ncode\n```\n```\ncode\n```\nb"_qs, {4, 6}}));
    EXPECT_EQ(duplicateBlock(text, 4), (BlockEdit{u"a\n```\ncode\n```\nb\nb"_qs, {5, 5}}));
    EXPECT_EQ(duplicateBlock(u"| a |\n|---|", 0), (BlockEdit{u"| a |\n|---|\n| a |\n|---|"_qs, {2, 3}}));
    EXPECT_FALSE(duplicateBlock(text, 5));
    // The one empty line of an empty note is doubled, which makes two empty lines with a single
    // line feed between them.
    EXPECT_EQ(duplicateBlock(u"", 0), (BlockEdit{u"\n"_qs, {1, 1}}));
    // An item with its nested list; a nested item alone.
    EXPECT_EQ(duplicateBlock(u"- a\n  - b\n- c", 0), (BlockEdit{u"- a\n  - b\n- a\n  - b\n- c"_qs, {2, 3}}));
    EXPECT_EQ(duplicateBlock(u"- a\n  - b\n- c", 1), (BlockEdit{u"- a\n  - b\n  - b\n- c"_qs, {2, 2}}));
}

// Return and Tab on a line that is no list item: a block quote continues on the next line, and Tab indents a
// quote line, only where CommonMark reads a quote's ">" on the line.
TEST(BlockCommandsQuoteKeys, ReturnAndTabWhereCommonMarkReadsAQuote)
{
    // Stands for the caret in the texts before and after the key. Each `before` must hold it once,
    // as its place is looked up and the mark removed.
    const QString caret = u"‸"_qs;
    const struct {
        const char* name;
        QString before;
        ListKey key;
        QString after;
    } cases[] = {
        {"return continues a quote", u"> said‸"_qs, ListKey::newline, u"> said\n> ‸"_qs},
        {"return keeps a nested quote's depth", u"> > deep‸"_qs, ListKey::newline, u"> > deep\n> > ‸"_qs},
        {"return after a callout's title", u"> [!tip] Hint‸"_qs, ListKey::newline, u"> [!tip] Hint\n> ‸"_qs},
        {"return on a paragraph's line indented four", u"text\n    > more‸"_qs, ListKey::newline,
         u"text\n    > more\n‸"_qs},
        {"return on quote marks in an HTML block", u"<div>\n> x‸\n</div>"_qs, ListKey::newline,
         u"<div>\n> x\n‸\n</div>"_qs},
        {"return on a lazy line", u"> a\nlazy‸"_qs, ListKey::newline, u"> a\nlazy\n‸"_qs},
        {"tab indents a quote line", u"> q‸"_qs, ListKey::tab, u"  > q‸"_qs},
        {"tab on a paragraph's line indented four is a tab", u"text\n    > more‸"_qs, ListKey::tab,
         u"text\n    > more\t‸"_qs},
    };
    for (const auto& c : cases) {
        const qsizetype at = c.before.indexOf(caret);
        QString text = c.before;
        // The command must see the note without the mark. `at` stays valid, since the characters
        // before the mark do not move, and the zero length makes it a caret rather than a
        // selection.
        text.remove(at, caret.size());
        const ListKeyEdits result = listKey(text, TextRange{at, 0}, c.key);
        QString after = applied(text, result.edits);
        // The returned caret is an offset into the text after the edits: for "> said" it goes from
        // 6 to 9, past the new "\n> ". The clamp matters because QString::insert beyond the end
        // would pad the text, which would blur what a wrong caret looks like.
        after.insert(std::clamp<qsizetype>(result.caret, 0, after.size()), caret);
        EXPECT_EQ(after, c.after) << c.name;
    }
}
