/*
 * Checks how a parsed Markdown table becomes either a grid layout or a reason for refusing one,
 * how a small cache remembers that answer, and how cell source turns into display text with styled
 * runs. Most tests write a table as text, parse it with tableOf, turn it into display cells with
 * cells, and hand both to decide or to the cache. Text measurement comes from a fake with fixed
 * sizes, so expected widths and heights can be worked out by hand and compared exactly. The fake
 * also counts its calls, which shows when measuring was skipped or a cached answer was reused. The
 * last tests build layouts by hand and check cell rectangles, hit tests and row ranges without
 * parsing.
 */
#include "Editor/MarkdownTableGrid.h"

#include "Editor/MarkdownTable.h"
#include "Editor/TableGridCache.h"
#include "SpanTestPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace vesk {
namespace {

using namespace MarkdownTableGrid;

// A deterministic stand-in for the editor's text layout: every unit is 7 points wide, every line 16
// points high; explicit line feeds make lines, and a width wraps each of them by plain division.
class FakeMeasurer : public Measurer {
public:
    static constexpr double unit = 7;
    static constexpr double line = 16;
    // These two counters are how the tests see work being avoided: a total of zero proves an early
    // refusal, and an unchanged sizeCalls proves a cache hit.
    int sizeCalls = 0;
    int wordCalls = 0;

    // Returns the natural width of the widest piece even when a wrap width is given; the width
    // affects the height alone. Forty units at width 88 are 280 points, 280 / 88 rounds up to 4
    // lines, so the result is 280 by 64.
    QSizeF size(const Cell& cell, std::optional<double> width) override
    {
        ++sizeCalls;
        double natural = 0;
        double lines = 0;
        // Splitting keeps empty pieces, so a trailing line feed adds a line and an empty cell
        // still has one.
        for (const QString& piece : cell.text.split(u'\n')) {
            const double w = double(piece.size()) * unit;
            natural = std::max(natural, w);
            // The inner max keeps a zero or negative width from reaching the division; the outer
            // one gives an empty piece its line, as its ceiling would be 0.
            lines += width ? std::max(1.0, std::ceil(w / std::max(*width, 1.0))) : 1.0;
        }
        return QSizeF(natural, lines * line);
    }

    // Any white space ends a word, line feeds included. Blank text leaves no words and gives 0; a
    // longest word of five letters gives 35.
    double longestWordWidth(const Cell& cell) override
    {
        ++wordCalls;
        qsizetype longest = 0;
        for (const QString& word : cell.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longest = std::max(longest, word.size());
        return double(longest) * unit;
    }

    double lineHeight() const override { return line; }
};

// Parses text that must hold exactly one table. Callers keep the same text and pass it on together
// with the table, since cells and the cache take both.
MarkdownTable::Table tableOf(const QString& text)
{
    const auto tables = MarkdownTable::tables(text, std::nullopt, std::nullopt);
    // EXPECT is used because the ASSERT macros can't be used in a function that returns a value.
    // The check therefore doesn't stop here, and the next line must cope with an empty result.
    EXPECT_EQ(tables.size(), 1u) << text.toStdString();
    return tables.empty() ? MarkdownTable::Table{} : tables.front();
}

// A table of `columns` one-letter columns and `body` body rows.
QString tableText(int columns, int body)
{
    // Builds one line with a pipe before the first cell and after each cell: two columns of h give
    // |h|h| and a line feed.
    auto row = [columns](const QString& cell) {
        QString line = u"|"_qs;
        for (int c = 0; c < columns; ++c)
            line += cell + u'|';
        return line + u'\n';
    };
    // The header and the delimiter row come on top of the body rows, so tableText(2, 1) is three
    // lines long.
    QString text = row(u"h"_qs) + row(u"-"_qs);
    for (int r = 0; r < body; ++r)
        text += row(u"b"_qs);
    return text;
}

// --- Precheck ---

TEST(MarkdownTableGridPolicy, PrecheckLimits)
{
    // An empty reason means the table passes the precheck.
    struct Case {
        const char* name;
        int columns;
        int body;
        std::optional<Reason> reason;
    };
    // The limits are inclusive, and each pair sits on either side of one of them. Cells are
    // counted with the header but without the delimiter row: 10 columns and 39 body rows make 10 x
    // 40 = 400 and pass, while 40 body rows make 410. The row limit counts body rows, as 200 of
    // them pass beside a header.
    const Case cases[] = {
        {"twelveColumns", 12, 1, std::nullopt},
        {"thirteenColumns", 13, 1, Reason::tooManyColumns},
        {"twoHundredRows", 1, 200, std::nullopt},
        {"twoHundredOneRows", 1, 201, Reason::tooManyRows},
        {"fourHundredCells", 10, 39, std::nullopt},
        {"fourHundredTenCells", 10, 40, Reason::tooManyCells},
    };
    const Policy policy = Policy::mac(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = tableText(c.columns, c.body);
        EXPECT_EQ(precheck(tableOf(text), policy), c.reason);
    }

    // Rows of 5001 units or more are refused even in a table built by other means.
    MarkdownTable::Table table = tableOf(tableText(2, 1));
    // Index 2 is the first body row, after the header and the delimiter row. Changing the recorded
    // length is enough, since precheck gets no text to measure the line from.
    table.rows[2].fullLine.length = 5000;
    EXPECT_EQ(precheck(table, policy), std::nullopt);
    table.rows[2].fullLine.length = 5001;
    EXPECT_EQ(precheck(table, policy), Reason::longLine);
}

TEST(MarkdownTableGridPolicy, PolicyPresets)
{
    const Policy mac = Policy::mac(13);
    EXPECT_EQ(mac.em, 13);
    EXPECT_EQ(mac.maxHeight, std::nullopt);
    EXPECT_EQ(mac, Policy(13));
    Policy iOS = Policy::iOS(13);
    EXPECT_EQ(iOS.maxHeight, 2400);
    // With the height limit removed the two presets must be equal, so a new policy field that
    // differs by platform will fail here.
    iOS.maxHeight.reset();
    EXPECT_EQ(iOS, mac);
}

// --- Decision ---

TEST(MarkdownTableGridPolicy, WidthTestsComeBeforeMeasuring)
{
    // The order matters for cost: a width that can't work is refused before any text is laid out.
    // Three columns of at least 56 points need 168, so 160 is too narrow and exactly 168 is
    // enough.
    const QString text = tableText(3, 1);
    const MarkdownTable::Table table = tableOf(text);
    const Cells tableCells = cells(table, text);
    const Policy policy = Policy::mac(14); // the narrowest column is 56 points
    FakeMeasurer measurer;
    EXPECT_EQ(decide(table, tableCells, 99.9, policy, measurer), Decision(Reason::noWidth));
    // NaN compares false with everything, so a plain test for less than 100 would let it through.
    EXPECT_EQ(decide(table, tableCells, std::numeric_limits<double>::quiet_NaN(), policy, measurer),
              Decision(Reason::noWidth));
    EXPECT_EQ(decide(table, tableCells, 160, policy, measurer), Decision(Reason::tooNarrow));
    // Covers the three refusals above together, so this check has to stay ahead of the first call
    // that measures.
    EXPECT_EQ(measurer.sizeCalls + measurer.wordCalls, 0);
    EXPECT_TRUE(isGrid(decide(table, tableCells, 168, policy, measurer)));
    EXPECT_GT(measurer.sizeCalls, 0);
}

TEST(MarkdownTableGridPolicy, IdealWidthsThatFitAreKept)
{
    const QString text = u"| ab | c |\n|---|---|\n| abcd | e |\n"_qs;
    const MarkdownTable::Table table = tableOf(text);
    FakeMeasurer measurer;
    // The ideal widths add up to 67, well within 640. The 56-point minimum doesn't widen columns
    // that already fit, and the spare width isn't handed out.
    const Decision decision = decide(table, cells(table, text), 640, Policy::mac(14), measurer);
    // Natural widths 28 and 7 plus 2 x 8 padding; one line of 16 plus 2 x 5 padding per row.
    const Layout expected{{44, 23}, {26, 26}, QSizeF(67, 52), 68};
    EXPECT_EQ(decision, Decision(expected));
}

TEST(MarkdownTableGridPolicy, RowsWithoutCellsKeepTheirPadding)
{
    // A table built by other means may have no columns: its rows are still 2 x padY high.
    MarkdownTable::Table table;
    // Three table rows stand for header, delimiter and one body row. The delimiter has no display
    // row, hence two rows of cells and two heights. The reserved height is the grid's 20 points
    // plus 16.
    table.rows.resize(3);
    FakeMeasurer measurer;
    const Decision decision = decide(table, Cells(2), 300, Policy::mac(14), measurer);
    EXPECT_EQ(decision, Decision(Layout{{}, {10, 10}, QSizeF(0, 20), 36}));
    EXPECT_EQ(measurer.sizeCalls + measurer.wordCalls, 0);
}

TEST(MarkdownTableGridPolicy, WidthsThatDoNotFitSumExactlyToTheWidth)
{
    // Column 0: 40 units of five-letter words (ideal 296, floor 56); column 1: one 20-letter word (ideal 156,
    // its floor capped at 40 % of 200 = 80). The floors (136) fit; the slack of 64 goes by room (240 : 76).
    const QString words = u"aaaaa aaaaa aaaaa aaaaa aaaaa aaaaa aaa"_qs;
    ASSERT_EQ(words.size(), 39);
    const QString text = u"| h | k |\n|---|---|\n| "_qs + words + u"x | bbbbbbbbbbbbbbbbbbbb |\n"_qs;
    // The longest word in column 0 needs 5 x 7 + 16 = 51 points, which the 56-point minimum raises
    // to 56. The ideals, 296 + 156 = 452, don't fit in 200, so the slack is shared in proportion
    // to ideal minus floor.
    const MarkdownTable::Table table = tableOf(text);
    FakeMeasurer measurer;
    const Decision decision = decide(table, cells(table, text), 200, Policy::mac(14), measurer);
    ASSERT_TRUE(isGrid(decision));
    const Layout& layout = std::get<Layout>(decision);
    // floor(56 + 48.6) = 104; the last column absorbs the rounding: 200 - 104 = 96, not floor(95.4).
    EXPECT_EQ(layout.columnWidths, (std::vector<double>{104, 96}));
    // Wrapped at 88 points the 280-point cell takes 4 lines: 64 + 10.
    EXPECT_EQ(layout.rowHeights, (std::vector<double>{26, 74}));
    EXPECT_EQ(layout.size, QSizeF(200, 100));
    EXPECT_EQ(layout.reservedHeight, 116);

    // At an odd width the sum still comes out exact.
    for (const double width : {173.0, 199.0, 251.0, 289.0}) {
        SCOPED_TRACE(width);
        const Decision other = decide(table, cells(table, text), width, Policy::mac(14), measurer);
        ASSERT_TRUE(isGrid(other));
        const auto& widths = std::get<Layout>(other).columnWidths;
        EXPECT_EQ(widths[0] + widths[1], width);
        // The first column must be a whole number of points; the last one takes what is left,
        // which keeps the sum exact.
        EXPECT_EQ(widths[0], std::floor(widths[0]));
    }
}

TEST(MarkdownTableGridPolicy, FloorsThatDoNotFitShrinkByTheSameFraction)
{
    // Floors 80, 80 and 56 add up to 216 > 200: the two columns above 56 give up a third of their excess
    // over 56 each (8 points); the column at 56 keeps it.
    const QString twenty = QString(20, u'w');
    const QString shortWords = u"a a a a a a a a a a a a a a a a a a a a"_qs;
    const QString text = u"| h | k | l |\n|---|---|---|\n| "_qs + twenty + u" | "_qs + twenty + u" | "_qs + shortWords
                         + u" |\n"_qs;
    const MarkdownTable::Table table = tableOf(text);
    FakeMeasurer measurer;
    const Decision decision = decide(table, cells(table, text), 200, Policy::mac(14), measurer);
    ASSERT_TRUE(isGrid(decision));
    // Above the three minimums, 200 - 168 = 32 points remain for an excess of 24 + 24 = 48. Each
    // wide column keeps two thirds of its 24 points, giving 56 + 16 = 72.
    EXPECT_EQ(std::get<Layout>(decision).columnWidths, (std::vector<double>{72, 72, 56}));
}

TEST(MarkdownTableGridPolicy, TallCellsAndTallGrids)
{
    // Joins the pieces with break tags, which cells turns into line feeds, so the count is also
    // the number of lines at a generous width.
    auto lines = [](int count) {
        QStringList pieces;
        for (int i = 0; i < count; ++i)
            pieces << u"a"_qs;
        return pieces.join(u"<br>");
    };
    FakeMeasurer measurer;
    // Eight lines are 128 points, within 16 x 8 + 0.5; nine are not.
    const QString eight = u"| h |\n|---|\n| "_qs + lines(8) + u" |\n"_qs;
    const QString nine = u"| h |\n|---|\n| "_qs + lines(9) + u" |\n"_qs;
    const MarkdownTable::Table tableEight = tableOf(eight);
    const MarkdownTable::Table tableNine = tableOf(nine);
    EXPECT_TRUE(isGrid(decide(tableEight, cells(tableEight, eight), 400, Policy::mac(14), measurer)));
    EXPECT_EQ(decide(tableNine, cells(tableNine, nine), 400, Policy::mac(14), measurer), Decision(Reason::cellTooTall));

    // 60 body rows of two lines (42 points each) and the header: 2546 points, too tall only with a limit.
    QString tall = u"| h |\n|---|\n"_qs;
    // Two lines keep each cell far below the limit for a single cell, and 60 rows stay under the
    // row limit, so the total height is what decides.
    for (int i = 0; i < 60; ++i)
        tall += u"| a<br>b |\n"_qs;
    const MarkdownTable::Table tallTable = tableOf(tall);
    const Cells tallCells = cells(tallTable, tall);
    EXPECT_EQ(decide(tallTable, tallCells, 400, Policy::iOS(14), measurer), Decision(Reason::gridTooTall));
    const Decision mac = decide(tallTable, tallCells, 400, Policy::mac(14), measurer);
    ASSERT_TRUE(isGrid(mac));
    EXPECT_EQ(std::get<Layout>(mac).size.height(), 26 + 60 * 42);
}

// --- Cache ---

TEST(TableGridCache, RoundsTheWidthAndMeasuresOnce)
{
    // The text before the table makes sure that the cache also works for a table that doesn't
    // start at position 0.
    const QString text = u"intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"_qs;
    const MarkdownTable::Table table = tableOf(text);
    TableGridCache cache;
    EXPECT_EQ(cache.capacity(), 64);
    FakeMeasurer measurer;
    // The cache returns a pair: the decision and the display cells that go with it.
    const auto first = cache.decision(table, text, 640.2, Policy::mac(14), measurer);
    const int measured = measurer.sizeCalls;
    EXPECT_GT(measured, 0);
    // 640.2 and 639.6 both round to 640, so the second call must find the first entry and measure
    // nothing.
    const auto second = cache.decision(table, text, 639.6, Policy::mac(14), measurer);
    EXPECT_EQ(measurer.sizeCalls, measured);
    EXPECT_EQ(first, second);
    // The clock advances on a hit too, which is what lets the cache order its entries by last use.
    EXPECT_EQ(cache.clock(), 2);
    EXPECT_EQ(cache.count(), 1);
    // A grid comes with a row of cells for the header and one per body row, each as wide as the table.
    ASSERT_TRUE(isGrid(first.first));
    ASSERT_EQ(first.second.size(), 2u);
    EXPECT_EQ(first.second[0].size(), 2u);
    EXPECT_TRUE(first.second[0][0].isHeader);

    // Another rounded width, or another policy, is another entry.
    cache.decision(table, text, 640.5, Policy::mac(14), measurer);
    cache.decision(table, text, 640.2, Policy::iOS(14), measurer);
    EXPECT_EQ(cache.count(), 3);
}

TEST(TableGridCache, NoWidthAtTheRoundingEdge)
{
    const QString text = tableText(1, 1);
    const MarkdownTable::Table table = tableOf(text);
    TableGridCache cache;
    FakeMeasurer measurer;
    const auto refused = cache.decision(table, text, 99.4, Policy::mac(14), measurer);
    EXPECT_EQ(refused.first, Decision(Reason::noWidth));
    EXPECT_TRUE(refused.second.empty());
    EXPECT_EQ(measurer.sizeCalls, 0);
    EXPECT_TRUE(isGrid(cache.decision(table, text, 99.5, Policy::mac(14), measurer).first));
    // A width that is no number is no width.
    EXPECT_EQ(cache.decision(table, text, std::numeric_limits<double>::infinity(), Policy::mac(14), measurer).first,
              Decision(Reason::noWidth));
    EXPECT_EQ(cache.decision(table, text, std::numeric_limits<double>::quiet_NaN(), Policy::mac(14), measurer).first,
              Decision(Reason::noWidth));
}

// Callers must look at the decision before indexing the cells. The nine-line cell has to be
// measured to be refused, and even then the cells are not handed back.
TEST(TableGridCache, SourceDecisionsComeWithoutCells)
{
    const QString text = u"| h |\n|---|\n| a<br>a<br>a<br>a<br>a<br>a<br>a<br>a<br>a |\n"_qs;
    const MarkdownTable::Table table = tableOf(text);
    TableGridCache cache;
    FakeMeasurer measurer;
    const auto result = cache.decision(table, text, 400, Policy::mac(14), measurer);
    EXPECT_EQ(result.first, Decision(Reason::cellTooTall));
    EXPECT_TRUE(result.second.empty());
    // A larger em raises the minimum column width: at 40 it exceeds the 100 points on offer, so
    // one column is already too narrow.
    const auto narrow = cache.decision(table, text, 100, Policy::mac(40), measurer);
    EXPECT_EQ(narrow.first, Decision(Reason::tooNarrow));
    EXPECT_TRUE(narrow.second.empty());
}

TEST(TableGridCache, EvictsTheLeastRecentlyUsedEntry)
{
    std::vector<QString> texts;
    for (int i = 0; i < 66; ++i)
        texts.push_back(u"| t"_qs + QString::number(i) + u" | x |\n|---|---|\n"_qs);
    std::vector<MarkdownTable::Table> tables;
    for (const QString& text : texts)
        tables.push_back(tableOf(text));

    TableGridCache cache(64);
    FakeMeasurer measurer;
    // Tells a miss from a hit by whether sizeCalls grew. This works because each of these tables
    // has header text to measure and is wide enough to get past the early refusals.
    auto ask = [&](int i) {
        const int before = measurer.sizeCalls;
        cache.decision(tables[size_t(i)], texts[size_t(i)], 500, Policy::mac(14), measurer);
        return measurer.sizeCalls > before; // true when it had to measure
    };
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(ask(i));
    EXPECT_FALSE(ask(0)); // table 0 is now the most recently used
    EXPECT_TRUE(ask(64)); // the 65th evicts table 1, the least recently used, not table 0, the oldest
    EXPECT_EQ(cache.count(), 64);
    EXPECT_FALSE(ask(0));
    // Confirms the eviction, and must come last: the miss stores table 1 again and pushes out
    // another entry.
    EXPECT_TRUE(ask(1));

    // A capacity of 0 is raised to 1, so the second table replaces the first.
    TableGridCache tiny(0);
    EXPECT_EQ(tiny.capacity(), 1);
    tiny.decision(tables[0], texts[0], 500, Policy::mac(14), measurer);
    tiny.decision(tables[1], texts[1], 500, Policy::mac(14), measurer);
    EXPECT_EQ(tiny.count(), 1);
}

// --- Display cells ---

Cell onlyBodyCell(const QString& source)
{
    const QString text = u"| h |\n|---|\n| "_qs + source + u" |\n"_qs;
    const Cells all = cells(tableOf(text), text);
    EXPECT_EQ(all.size(), 2u);
    // A failed size check doesn't stop the function, so it falls back to an empty cell instead of
    // indexing out of range.
    return all.size() == 2 && !all[1].empty() ? all[1][0] : Cell{};
}

// Matches what onlyBodyCell yields: its delimiter row has no colons, so there is no alignment, and
// a body cell isn't a header.
Cell cellWith(const QString& text, std::vector<Run> runs)
{
    return Cell{text, std::move(runs), TableAlignment::none, false};
}

// Positions count in the display text, after markers are removed: in a *b* c the b is at 3 in the
// source but at 2 here.
Run run(qsizetype location, qsizetype length, RunStyle::Kind kind)
{
    return Run{TextRange{location, length}, RunStyle::of(kind)};
}

TEST(MarkdownTableGridCells, MarkersBecomeRuns)
{
    using K = RunStyle::Kind;
    struct Case {
        const char* name;
        QString source;
        Cell expected;
    };
    // Whole cells are compared, so a missing, extra or shifted run fails as well as wrong text.
    // Tags that aren't understood stay in the text and are made faint: in a<hr>b the run starts at
    // 1 and covers the 4 units of the tag.
    const Case cases[] = {
        {"bold", u"**bold**"_qs, cellWith(u"bold"_qs, {run(0, 4, K::bold)})},
        {"italicInText", u"a *b* c"_qs, cellWith(u"a b c"_qs, {run(2, 1, K::italic)})},
        {"code", u"x `y` z"_qs, cellWith(u"x y z"_qs, {run(2, 1, K::code)})},
        {"tag", u"#todo"_qs, cellWith(u"#todo"_qs, {run(0, 5, K::link)})},
        // In a table the alias pipe is escaped; "Some Note" and the escaped pipe go.
        {"wikilinkAlias", u"[[Some Note\\|Alias]]"_qs, cellWith(u"Alias"_qs, {run(0, 5, K::link)})},
        {"wikilink", u"[[Some Note]]"_qs, cellWith(u"Some Note"_qs, {run(0, 9, K::link)})},
        {"embed", u"![[pic.png]]"_qs, cellWith(u"pic.png"_qs, {run(0, 7, K::faint)})},
        {"markdownLink", u"see [here](x.md)"_qs, cellWith(u"see here"_qs, {run(4, 4, K::link)})},
        {"image", u"![alt](pic.png)"_qs, cellWith(u"alt"_qs, {run(0, 3, K::faint)})},
        {"escapedPipe", u"a \\| b"_qs, cellWith(u"a | b"_qs, {})},
        {"pairedTag", u"<b>x</b> y"_qs, cellWith(u"x y"_qs, {run(0, 1, K::bold)})},
        {"inertTag", u"a<hr>b"_qs, cellWith(u"a<hr>b"_qs, {run(1, 4, K::faint)})},
        {"breakWithAttributeIsInert", u"a<br class=x>b"_qs, cellWith(u"a<br class=x>b"_qs, {run(1, 12, K::faint)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onlyBodyCell(c.source), c.expected);
    }
}

TEST(MarkdownTableGridCells, LineBreakTags)
{
    struct Case {
        const char* source;
        const char* text;
    };
    // Letter case, white space before the slash or bracket, and the slash itself don't matter, but
    // a space after the opening bracket or a longer name does. Breaks at either end are kept, so
    // they add a line to the cell's height.
    const Case cases[] = {
        {"a<br>b", "a\nb"},       {"a<BR>b", "a\nb"},     {"a<br/>b", "a\nb"},   {"a<br />b", "a\nb"},
        {"a<Br\t/>b", "a\nb"},    {"a<br>", "a\n"},       {"<br>b", "\nb"},      {"a<br><br>b", "a\n\nb"},
        {"a<br>*b*<br>", "a\nb\n"}, {"a< br>b", "a< br>b"}, {"a<brx>b", "a<brx>b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(onlyBodyCell(QString::fromUtf8(c.source)).text, QString::fromUtf8(c.text));
    }
    // Inside a code span the tag stays text.
    EXPECT_EQ(onlyBodyCell(u"`a<br>b` c<br>d"_qs),
              cellWith(u"a<br>b c\nd"_qs, {run(0, 6, RunStyle::Kind::code)}));
}

TEST(MarkdownTableGridCells, StyledHTML)
{
    const Cell cell = onlyBodyCell(u"<span style='color: red'>x</span>"_qs);
    EXPECT_EQ(cell.text, u"x"_qs);
    // Searches the runs instead of comparing the list, so further runs may be present. The type
    // needs its namespace because a test body is a member of a class derived from testing::Test,
    // whose own Run would hide it.
    EXPECT_NE(std::find(cell.runs.begin(), cell.runs.end(), MarkdownTableGrid::Run{TextRange{0, 1}, RunStyle::colored(CSSColor{1, 0, 0, 1})}),
              cell.runs.end());
    const Cell sized = onlyBodyCell(u"<sup>2</sup>"_qs);
    EXPECT_EQ(sized.text, u"2"_qs);
    EXPECT_NE(std::find(sized.runs.begin(), sized.runs.end(), run(0, 1, RunStyle::Kind::sup)), sized.runs.end());
}

TEST(MarkdownTableGridCells, RowsAlignmentsAndHeader)
{
    const QString text = u"| A | B |\n|:--|--:|\n| 1 |\n| 1 | 2 | 3 |\n"_qs;
    const Cells all = cells(tableOf(text), text);
    // Four source lines give three rows, because the delimiter row only supplies alignments. These
    // must be ASSERT checks, since the lines below index the rows directly.
    ASSERT_EQ(all.size(), 3u);
    for (const auto& row : all)
        ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(all[0][0], (Cell{u"A"_qs, {}, TableAlignment::left, true}));
    EXPECT_EQ(all[0][1], (Cell{u"B"_qs, {}, TableAlignment::right, true}));
    // A short row is filled with empty cells of the column's alignment; extra cells are not shown.
    EXPECT_EQ(all[1][1], (Cell{QString(), {}, TableAlignment::right, false}));
    EXPECT_EQ(all[2][1], (Cell{u"2"_qs, {}, TableAlignment::right, false}));
}

// --- Geometry ---

TEST(MarkdownTableGridLayout, RectanglesAndHitTests)
{
    // The columns meet at x = 10 and the rows at y = 5; the right and bottom edges are 30 and 12.
    const Layout layout{{10, 20}, {5, 7}, QSizeF(30, 12), 28};
    EXPECT_EQ(layout.cellRect(0, 0), QRectF(0, 0, 10, 5));
    EXPECT_EQ(layout.cellRect(1, 1), QRectF(10, 5, 20, 7));

    struct Case {
        const char* name;
        QPointF point;
        std::optional<CellIndex> cell;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cells include their left and top edges but not the right and bottom ones, so a point on an
    // inner border belongs to exactly one cell, and the grid's outer right and bottom edges belong
    // to none.
    const Case cases[] = {
        {"origin", {0, 0}, CellIndex{0, 0}},
        {"innerBorderGoesDownRight", {10, 5}, CellIndex{1, 1}},
        {"justInside", {29.99, 11.99}, CellIndex{1, 1}},
        {"rightEdge", {30, 0}, std::nullopt},
        {"bottomEdge", {0, 12}, std::nullopt},
        {"negative", {-0.01, 1}, std::nullopt},
        {"notANumber", {nan, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.cell(c.point), c.cell);
    }
    // A layout without rows or columns has no cell to name, not even at the origin.
    EXPECT_EQ(Layout{}.cell(QPointF(0, 0)), std::nullopt);
    // Rounding: a size a little larger than the sums still answers with the last row and column.
    const Layout loose{{10, 20}, {5, 7}, QSizeF(30.5, 12.5), 28};
    EXPECT_EQ(loose.cell(QPointF(30.2, 12.2)), (CellIndex{1, 1}));
}

TEST(MarkdownTableGridLayout, RowsInABand)
{
    // The row borders are at 0, 5, 12 and 15.
    const Layout layout{{10}, {5, 7, 3}, QSizeF(10, 15), 31};
    struct Case {
        const char* name;
        double top;
        double bottom;
        RowRange rows;
    };
    // A range runs from the first row to one past the last. Merely touching a border doesn't
    // count: a band from 0 to 5 ends where row 1 begins and gives {0, 1}, while 4 to 6 crosses
    // that border and gives {0, 2}. A band that meets no row gives {0, 0}, whichever side of the
    // grid it lies on.
    const Case cases[] = {
        {"touchingSecondRowIsFirstOnly", 0, 5, {0, 1}},
        {"acrossTheFirstBorder", 4, 6, {0, 2}},
        {"everything", -10, 100, {0, 3}},
        {"insideTheLast", 13, 14, {2, 3}},
        {"touchingTheBottom", 15, 20, {0, 0}},
        {"aboveTheGrid", -5, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.rows(c.top, c.bottom), c.rows);
    }
}

} // namespace
} // namespace vesk
