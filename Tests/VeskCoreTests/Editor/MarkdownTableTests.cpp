#include "Editor/MarkdownTable.h"

#include "BlockTestPrinters.h"
#include "Editor/BlockRoles.h"
#include "Markdown/MarkdownSpans.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::MarkdownTable;

namespace {

std::vector<Table> allTables(const QString& text)
{
    return tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text));
}

QString cellText(const QString& text, const MarkdownTable::Cell& cell)
{
    return text.mid(cell.content.location, cell.content.length);
}

} // namespace

TEST(MarkdownTableFind, RowsCellsPipesAndAlignments)
{
    const QString text = u"| a | b |\n|---|:-:|\n| 1 | 2 |\n"_qs;
    const auto found = allTables(text);
    ASSERT_EQ(found.size(), 1u);
    const Table& table = found[0];
    EXPECT_EQ(table.range, (TextRange{0, text.size()}));
    EXPECT_EQ(table.alignments, (std::vector{TableAlignment::none, TableAlignment::center}));
    EXPECT_EQ(table.columnCount(), 2);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].kind, RowKind::header);
    EXPECT_EQ(table.rows[1].kind, RowKind::delimiter);
    EXPECT_EQ(table.bodyRows().size(), 1u);
    EXPECT_EQ(table.bodyRows()[0].kind, RowKind::body);
    EXPECT_EQ(&table.lastRow(), &table.rows[2]);

    const Row& header = table.header();
    EXPECT_EQ(header.line, (TextRange{0, 9}));
    EXPECT_EQ(header.fullLine, (TextRange{0, 10}));
    EXPECT_EQ(header.pipes, (std::vector<TextRange>{{0, 1}, {4, 1}, {8, 1}}));
    ASSERT_EQ(header.cells.size(), 2u);
    EXPECT_EQ(header.cells[0].slot, (TextRange{1, 3}));
    EXPECT_EQ(header.cells[0].content, (TextRange{2, 1}));
    EXPECT_EQ(header.cells[1].column, 1);
    EXPECT_EQ(cellText(text, table.rows[2].cells[1]), u"2"_qs);
}

TEST(MarkdownTableFind, HeaderWithoutOuterPipes)
{
    const auto found = allTables(u"a | b\n:-- | --:\n"_qs);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].alignments, (std::vector{TableAlignment::left, TableAlignment::right}));
    EXPECT_EQ(found[0].header().cells.size(), 2u);
    // The delimiter row must have exactly the header's cell count.
    EXPECT_TRUE(allTables(u"a | b\n--|--|--\n"_qs).empty());
}

TEST(MarkdownTableFind, DelimiterCells)
{
    const struct {
        const char* name;
        QString cell;
        std::optional<TableAlignment> alignment;
    } cases[] = {
        {"single dash", u"-"_qs, TableAlignment::none},
        {"colon before", u":-"_qs, TableAlignment::left},
        {"colon after", u"-:"_qs, TableAlignment::right},
        {"colons around", u":--:"_qs, TableAlignment::center},
        {"lone colon", u":"_qs, std::nullopt},
        {"two colons", u"::"_qs, std::nullopt},
        {"dashes with a space", u"- -"_qs, std::nullopt},
        {"other character", u"-=-"_qs, std::nullopt},
        {"empty cell", u""_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = u"| h |\n|"_qs + c.cell + u"|\n"_qs;
        const auto found = allTables(text);
        if (c.alignment) {
            ASSERT_EQ(found.size(), 1u) << c.name;
            EXPECT_EQ(found[0].alignments, std::vector{*c.alignment}) << c.name;
        } else {
            EXPECT_TRUE(found.empty()) << c.name;
        }
    }
}

TEST(MarkdownTableSplit, IndentationAndBlankLines)
{
    const struct {
        const char* name;
        QString line;
        bool isRow;
    } cases[] = {
        {"three spaces", u"   | a | b |"_qs, true},
        {"four spaces", u"    | a | b |"_qs, false},
        {"tab counts four", u"\t| a |"_qs, false},
        {"space and tab", u" \t| a |"_qs, false},
        {"blank", u"   \t "_qs, false},
        {"no pipe", u"a b"_qs, false},
        {"only an escaped pipe", u"a \\| b"_qs, false},
        {"lone pipe", u"|"_qs, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.line, TextRange{0, c.line.size()}).has_value(), c.isRow) << c.name;

    const auto lone = split(u"|", TextRange{0, 1});
    ASSERT_TRUE(lone);
    ASSERT_EQ(lone->cells.size(), 1u);
    EXPECT_EQ(lone->cells[0].slot, (TextRange{1, 0}));
    EXPECT_EQ(lone->pipes, (std::vector<TextRange>{{0, 1}}));

    // Trailing spaces are not part of the row; the blank cell's content sits at its slot's start.
    const auto spaced = split(u"|x|   |  ", TextRange{0, 9});
    ASSERT_TRUE(spaced);
    ASSERT_EQ(spaced->cells.size(), 2u);
    EXPECT_EQ(spaced->cells[1].slot, (TextRange{3, 3}));
    EXPECT_EQ(spaced->cells[1].content, (TextRange{3, 0}));
}

TEST(MarkdownTableSplit, EscapedPipes)
{
    // One backslash escapes the pipe; two escape each other and leave the pipe a boundary; three escape it.
    const QString one = u"a \\| b | c"_qs;
    const auto escaped = split(one, TextRange{0, one.size()});
    ASSERT_TRUE(escaped);
    ASSERT_EQ(escaped->cells.size(), 2u);
    EXPECT_EQ(cellText(one, escaped->cells[0]), u"a \\| b"_qs);
    EXPECT_EQ(escaped->cells[0].escapes, (std::vector<TextRange>{{2, 1}}));
    EXPECT_TRUE(escaped->cells[1].escapes.empty());
    EXPECT_EQ(escaped->pipes, (std::vector<TextRange>{{7, 1}}));

    const QString two = u"a \\\\| b | c"_qs;
    const auto unescaped = split(two, TextRange{0, two.size()});
    ASSERT_TRUE(unescaped);
    EXPECT_EQ(unescaped->cells.size(), 3u);
    EXPECT_EQ(cellText(two, unescaped->cells[0]), u"a \\\\"_qs);
    EXPECT_TRUE(unescaped->cells[0].escapes.empty());

    const QString three = u"| a \\\\\\| b | c |"_qs;
    const auto odd = split(three, TextRange{0, three.size()});
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->cells.size(), 2u);
    EXPECT_EQ(odd->cells[0].escapes, (std::vector<TextRange>{{6, 1}}));

    // A pipe inside inline code still separates cells: only a backslash escapes.
    const QString code = u"`a|b` | c"_qs;
    EXPECT_EQ(split(code, TextRange{0, code.size()})->cells.size(), 3u);

    // In a whole table the escaped pipe keeps the header at two columns.
    const auto found = allTables(u"a \\| b | c\n--- | ---\n"_qs);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].columnCount(), 2);
}

TEST(MarkdownTableFind, WhereTheBodyEnds)
{
    const QString head = u"| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n"_qs;
    const struct {
        const char* name;
        QString after;
        size_t rows;
    } cases[] = {
        {"end of text", u""_qs, 4},
        {"blank line", u"\n| x | y |\n"_qs, 4},
        {"line without pipe", u"plain\n"_qs, 4},
        {"line with only an escaped pipe", u"a \\| b\n"_qs, 4},
        {"heading", u"# x | y\n"_qs, 4},
        {"bullet", u"- x | y\n"_qs, 4},
        {"numbered item", u"1. x | y\n"_qs, 4},
        {"quote", u"> x | y\n"_qs, 4},
        {"fence", u"```\n| x | y |\n"_qs, 4},
        {"indented four", u"    | x | y |\n"_qs, 4},
        {"another body row", u"x | y\n"_qs, 5},
    };
    for (const auto& c : cases) {
        const QString text = head + c.after;
        const auto found = allTables(text);
        ASSERT_FALSE(found.empty()) << c.name;
        EXPECT_EQ(found[0].rows.size(), c.rows) << c.name;
        EXPECT_EQ(found[0].range.end(), found[0].lastRow().fullLine.end()) << c.name;
    }
    // Body rows keep their own cell counts.
    const auto found = allTables(head);
    EXPECT_EQ(found[0].rows[2].cells.size(), 1u);
    EXPECT_EQ(found[0].rows[3].cells.size(), 3u);
}

TEST(MarkdownTableFind, FencesAndFrontmatter)
{
    const QString table = u"| a | b |\n|---|---|\n"_qs;
    EXPECT_TRUE(allTables(u"```\n"_qs + table + u"```\n"_qs).empty());
    EXPECT_TRUE(allTables(u"~~~ text\n"_qs + table).empty());
    EXPECT_TRUE(allTables(u"---\nt: |\n  | a | b |\n  |---|---|\n---\nbody\n"_qs).empty());

    // Right after a closed fence, and right after the frontmatter, a table is found.
    const QString afterFence = u"```\ncode\n```\n"_qs + table;
    const auto fenced = allTables(afterFence);
    ASSERT_EQ(fenced.size(), 1u);
    EXPECT_EQ(fenced[0].range.location, 13);
    const QString afterFrontmatter = u"---\na: |x|\n---\n"_qs + table;
    const auto withFrontmatter = allTables(afterFrontmatter);
    ASSERT_EQ(withFrontmatter.size(), 1u);
    EXPECT_EQ(withFrontmatter[0].range.location, 15);

    // A fence line that ends a body opens a block: the pipe lines after it are code.
    const QString closedByFence = table + u"| 1 | 2 |\n```\n| x | y |\n|---|---|\n```\n"_qs;
    const auto closed = allTables(closedByFence);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].rows.size(), 3u);

    // A range inside a fenced block finds no table, with a reading of its own or the caller's.
    const QString inside = u"intro\n```\n"_qs + table + u"```\n"_qs;
    const TextRange line{10, 0};
    EXPECT_TRUE(tables(inside, line, std::nullopt).empty());
    BlockRoles roles;
    roles.reset(inside, std::nullopt);
    EXPECT_TRUE(tables(inside, line, std::nullopt, roles).empty());
}

TEST(MarkdownTableFind, OnlyTheTablesCommonMarkReads)
{
    // Pipe lines a line-by-line reading took for a table, or missed, where CommonMark (cmark-gfm) decides
    // otherwise. `header` is the line of the table's header, -1 for none.
    const struct {
        const char* name;
        QString text;
        qsizetype header;
        size_t rows;
    } cases[] = {
        {"in an HTML block", u"<div>\n| a | b |\n|---|---|\n</div>\n"_qs, -1, 0},
        {"in an HTML comment", u"<!--\n| a |\n|---|\n-->\n"_qs, -1, 0},
        {"in a fence of four backticks holding three", u"````\n```\n| a |\n|---|\n````\n"_qs, -1, 0},
        {"after a tilde fence holding backticks", u"~~~\n```\n~~~\n| a |\n|---|\n"_qs, 3, 2},
        {"after backticks that open no fence", u"``` a ` b\n\n| a |\n|---|\n"_qs, 2, 2},
        {"in a list item's first line", u"- | a |\n  |---|\n"_qs, -1, 0},
        {"in a block quote", u"> | a |\n> |---|\n"_qs, -1, 0},
        {"in a list item below its first line", u"- x\n\n  | a |\n  |---|\n"_qs, 2, 2},
        {"body ended by a list item", u"| a |\n|---|\n| 1 |\n- x | y\n"_qs, 0, 3},
    };
    for (const auto& c : cases) {
        const auto whole = allTables(c.text);
        ASSERT_EQ(whole.size(), c.header < 0 ? 0u : 1u) << c.name;
        if (c.header >= 0) {
            EXPECT_EQ(c.text.first(whole[0].range.location).count(u'\n'), c.header) << c.name;
            EXPECT_EQ(whole[0].rows.size(), c.rows) << c.name;
        }
        // A range at any line, with a reading that follows the text, finds the same.
        BlockRoles roles;
        roles.reset(c.text, std::nullopt);
        for (qsizetype lineStart = 0; lineStart < c.text.size(); lineStart = c.text.indexOf(u'\n', lineStart) + 1) {
            for (const Table& table : tables(c.text, TextRange{lineStart, 0}, std::nullopt, roles))
                EXPECT_TRUE(std::find(whole.begin(), whole.end(), table) != whole.end()) << c.name << " at " << lineStart;
        }
    }
}

TEST(MarkdownTableFind, RowLengthLimit)
{
    // A header row of exactly `length` units with its line feed.
    const auto textWithRow = [](qsizetype length) {
        const QString start = u"| a | "_qs;
        return start + QString(length - start.size() - 2, u'x') + u"|\n|---|---|\n| 1 | 2 |"_qs;
    };
    const QString atLimit = textWithRow(5000);
    ASSERT_EQ(atLimit.indexOf(u'\n') + 1, 5000);
    EXPECT_EQ(allTables(atLimit).size(), 1u);
    EXPECT_TRUE(allTables(textWithRow(5001)).empty());

    // A long body row disqualifies the whole table too.
    const QString longBody = u"| a |\n|---|\n| "_qs + QString(5000, u'y') + u" |\n"_qs;
    EXPECT_TRUE(allTables(longBody).empty());
}

TEST(MarkdownTableFind, RangeSelectsTouchingTables)
{
    const QString text = u"| a |\n|---|\n\nbetween\n\n| b |\n|---|\n| 2 |\n\nafter"_qs;
    EXPECT_EQ(allTables(text).size(), 2u);
    // Without the blank lines CommonMark reads every line after the first delimiter row as a body row of
    // the first table: the body ends at "between", which holds no pipe, and no second table begins.
    const auto joined = allTables(u"| a |\n|---|\nbetween\n| b |\n|---|\n| 2 |\nafter"_qs);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].rows.size(), 2u);
    const qsizetype second = text.indexOf(u"| b");
    const auto touched = tables(text, TextRange{second + 2, 0}, std::nullopt);
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].range.location, second);
    EXPECT_TRUE(tables(text, TextRange{text.indexOf(u"between"), 3}, std::nullopt).empty());
    // A range reaching from the first table into the second touches both; one past the text is clamped.
    EXPECT_EQ(tables(text, TextRange{2, second}, std::nullopt).size(), 2u);
    EXPECT_TRUE(tables(text, TextRange{text.size() + 10, 4}, std::nullopt).empty());
    EXPECT_TRUE(tables(u"", std::nullopt, std::nullopt).empty());
}

TEST(MarkdownTableFind, OtherLineBreaks)
{
    const QString text = u"| a |\r\n|---|\r\n| 1 |"_qs;
    const auto found = allTables(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows[0].line, (TextRange{0, 5}));
    EXPECT_EQ(found[0].rows[0].fullLine, (TextRange{0, 7}));
    EXPECT_EQ(found[0].rows[1].fullLine, (TextRange{7, 7}));
    EXPECT_EQ(found[0].rows[2].line, found[0].rows[2].fullLine);
    // A line separator breaks no line for CommonMark: "|---|" and "| 1 |" are one line, no delimiter row.
    EXPECT_TRUE(allTables(u"| a |\n|---|\u2028| 1 |"_qs).empty());
    // Nor does a lone CR: the rows must begin CommonMark's lines.
    EXPECT_TRUE(allTables(u"| a |\r|---|\r| 1 |"_qs).empty());
    EXPECT_EQ(contentRange(TextRange{0, 7}, text), (TextRange{0, 5}));
    EXPECT_EQ(contentRange(TextRange{0, 3}, u"\n\r\u2029"), (TextRange{0, 0}));
}

TEST(MarkdownTableAt, CaretAtTheEnd)
{
    const QString unterminated = u"| a |\n|---|\n| 1 |"_qs;
    ASSERT_TRUE(table(unterminated.size(), unterminated, std::nullopt));
    ASSERT_TRUE(table(0, unterminated, std::nullopt));
    EXPECT_EQ(table(3, unterminated, std::nullopt)->rows.size(), 3u);

    const QString terminated = unterminated + u"\n"_qs;
    EXPECT_FALSE(table(terminated.size(), terminated, std::nullopt));
    EXPECT_TRUE(table(terminated.size() - 1, terminated, std::nullopt));

    const QString followed = u"| a |\n|---|\nafter"_qs;
    EXPECT_FALSE(table(followed.indexOf(u"after"), followed, std::nullopt));
}

TEST(MarkdownTableCaret, DisplayRowsAndColumns)
{
    const QString text = u"| a | b |\n|---|---|\n| 1 |   |\n| 2 ||"_qs;
    const auto found = allTables(text);
    ASSERT_EQ(found.size(), 1u);
    const Table& t = found[0];
    const qsizetype row2 = text.indexOf(u"| 1");
    const qsizetype row3 = text.indexOf(u"| 2");
    EXPECT_EQ(t.caretOffset(0, 0), 3);                  // end of "a"
    EXPECT_EQ(t.caretOffset(-5, 1), 7);                 // below 1 is the header
    EXPECT_EQ(t.caretOffset(1, 0), row2 + 3);           // display row 1 is the first body row
    EXPECT_EQ(t.caretOffset(1, 1), row2 + 6);           // empty cell: after the first space
    EXPECT_EQ(t.caretOffset(1, 2), row2 + 9);           // beyond the cells: end of the line
    EXPECT_EQ(t.caretOffset(1, -1), row2 + 9);
    EXPECT_EQ(t.caretOffset(2, 1), row3 + 5);           // empty slot: its start
    EXPECT_EQ(t.caretOffset(99, 0), row3 + 3);          // beyond the body: the last row
    EXPECT_EQ(t.caretOffset(std::numeric_limits<qsizetype>::max(), 0), row3 + 3);
}

TEST(MarkdownTableFind, ColumnPadding)
{
    EXPECT_FALSE(allTables(u"| a | b |\n|-|-|\n"_qs)[0].isColumnPadded());
    EXPECT_TRUE(allTables(u"| a | b |\n|---|---|\n| 1 | 2 |\n"_qs)[0].isColumnPadded());
    EXPECT_FALSE(allTables(u"| a | b |\n|---|---|\n| 1 | 2 | 3 |\n"_qs)[0].isColumnPadded());
    EXPECT_TRUE(allTables(u"  | a |\n  |---|\n"_qs)[0].isColumnPadded());
}

TEST(MarkdownTableRestyle, WideningOverPipeRuns)
{
    const QString text = u"intro\n| a | b |\n|---|---|\n| 1 | 2 |\n\noutro"_qs;
    const qsizetype tableStart = 6;
    const qsizetype tableEnd = text.indexOf(u"\n\n") + 1;
    const qsizetype inBody = text.indexOf(u"| 1") + 2;
    const auto rolesOf = [](QStringView of, std::optional<TextRange> frontmatter) {
        BlockRoles roles;
        roles.reset(of, frontmatter);
        return roles;
    };
    BlockRoles roles = rolesOf(text, std::nullopt);

    EXPECT_EQ(restyleRange(TextRange{inBody, 1}, text, std::nullopt, roles), TextRange::fromBounds(tableStart, tableEnd));
    // The margins reach the line before: the intro joins, and the run below it too.
    EXPECT_EQ(restyleRange(TextRange{tableStart, 0}, text, std::nullopt, roles), TextRange::fromBounds(0, tableEnd));
    EXPECT_EQ(widenedToPipeRuns(TextRange{tableStart, 0}, text, std::nullopt, roles),
              TextRange::fromBounds(tableStart, tableEnd));
    // A line without pipes stays alone; the lines of the range are always inside.
    EXPECT_EQ(widenedToPipeRuns(TextRange{text.size() - 1, 0}, text, std::nullopt, roles),
              TextRange::fromBounds(text.size() - 5, text.size()));
    BlockRoles none = rolesOf(u"", std::nullopt);
    EXPECT_EQ(restyleRange(TextRange{3, 100}, u"", std::nullopt, none), (TextRange{0, 0}));
    EXPECT_EQ(widenedToPipeRuns(TextRange{3, 100}, u"", std::nullopt, none), (TextRange{0, 0}));
    BlockRoles ab = rolesOf(u"ab", std::nullopt);
    EXPECT_EQ(restyleRange(TextRange{-4, 2}, u"ab", std::nullopt, ab), (TextRange{0, 2}));

    // Only lines CommonMark reads in a table join the run: not pipe lines of a paragraph, a list item, code
    // or the frontmatter.
    const QString mixed = u"---\nx: |a|\n---\n| a |\n- b | c\n\n| d |\n|---|\n```|\n| e |"_qs;
    const auto frontmatter = MarkdownSpans::frontmatterRange(mixed);
    BlockRoles mixedRoles = rolesOf(mixed, frontmatter);
    const qsizetype d = mixed.indexOf(u"| d");
    EXPECT_EQ(widenedToPipeRuns(TextRange{d, 0}, mixed, frontmatter, mixedRoles), TextRange::fromBounds(d, d + 12));
    const qsizetype a = mixed.indexOf(u"| a");
    EXPECT_EQ(widenedToPipeRuns(TextRange{a, 0}, mixed, frontmatter, mixedRoles), TextRange::fromBounds(a, a + 6));
    const qsizetype e = mixed.indexOf(u"| e");
    EXPECT_EQ(widenedToPipeRuns(TextRange{e, 0}, mixed, frontmatter, mixedRoles), TextRange::fromBounds(e, e + 5));

    // Inside the frontmatter the run does not reach a later frontmatter line; without it, CommonMark reads
    // those lines as a heading (the "---" underlines them), no table either.
    const QString yaml = u"---\nx: |a|\ny: |b|\n---\n"_qs;
    const auto yamlFrontmatter = MarkdownSpans::frontmatterRange(yaml);
    ASSERT_TRUE(yamlFrontmatter);
    BlockRoles withFrontmatter = rolesOf(yaml, yamlFrontmatter);
    EXPECT_EQ(widened(TextRange{4, 0}, yaml, yamlFrontmatter, withFrontmatter), (TextRange{4, 7}));
    BlockRoles without = rolesOf(yaml, std::nullopt);
    EXPECT_EQ(widened(TextRange{4, 0}, yaml, std::nullopt, without), (TextRange{4, 7}));
    const QString table = u"x\n\n| a |\n|---|\n"_qs;
    BlockRoles tableRoles = rolesOf(table, std::nullopt);
    EXPECT_EQ(widened(TextRange{3, 0}, table, std::nullopt, tableRoles), (TextRange{3, 12}));
}

TEST(MarkdownTableRestyle, MightContainTable)
{
    EXPECT_FALSE(mightContainTable(u"", TextRange{0, 0}));
    const QString text = u"one\ntwo \\| x\nthree"_qs;
    EXPECT_FALSE(mightContainTable(text, TextRange{0, 2}));
    EXPECT_TRUE(mightContainTable(text, TextRange{5, 0}));          // escaped pipes count here
    EXPECT_TRUE(mightContainTable(text, TextRange{2, 3}));          // reaches into the second line
    EXPECT_FALSE(mightContainTable(text, TextRange{0, 4}));         // ends on the first line's break
    EXPECT_FALSE(mightContainTable(text, TextRange{99, 0}));
}
