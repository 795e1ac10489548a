/*
 * Checks the Markdown note scanner against expected results, first with tables of small notes that
 * pin single rules, then with random and very long input. Table cases mainly pass a whole note to
 * scan and compare one part of the returned NoteScan, while the smaller text functions are also
 * called directly. The random tests compare those functions with slow, literal versions of the
 * same rules written here, using fixed seeds so that a failure can be repeated. Ranges are
 * half-open and count UTF-16 units of the text as written, and line numbers start at zero. The
 * tests share helpers but no mutable state, so they can run in any order.
 */
#include "Markdown/MarkdownScanner.h"
#include "Markdown/CommonMark.h"
#include "Markdown/UnicodeText.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

// gtest finds PrintTo by argument-dependent lookup, so an overload must live in the namespace of
// its type: the global one for QString, vesk for the scan types below. Moved elsewhere it would
// still compile, but failures would no longer print the text readably.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vesk {
// Prints the end rather than the length, so that a failure shows the same two numbers that a test
// passes to bounds.
inline void PrintTo(const TextRange& range, std::ostream* os)
{
    *os << '[' << range.location << ", " << range.end() << ')';
}
// An absent heading, block or alias prints as "-", while one that is present but empty prints as
// nothing. The tests depend on that difference: "[[Note|]]" has an empty alias and "[[Note]]" has
// none.
inline void PrintTo(const NoteScan::Wikilink& link, std::ostream* os)
{
    *os << "{target \"" << link.target.toStdString() << "\" heading "
        << (link.heading ? link.heading->toStdString() : "-") << " block "
        << (link.blockID ? link.blockID->toStdString() : "-") << " alias "
        << (link.alias ? link.alias->toStdString() : "-") << (link.isEmbed ? " embed" : "") << " ["
        << link.range.location << ", " << link.range.end() << ")}";
}
inline void PrintTo(const NoteScan::TaskItem& task, std::ostream* os)
{
    *os << "{\"" << task.text.toStdString() << "\" " << (task.done ? "done" : "open") << " line " << task.line << '}';
}
inline void PrintTo(const NoteScan::Heading& heading, std::ostream* os)
{
    *os << "{" << heading.level << " \"" << heading.text.toStdString() << "\" line " << heading.line << '}';
}
inline void PrintTo(const NoteScan::MarkdownLink& link, std::ostream* os)
{
    *os << "{\"" << link.text.toStdString() << "\" -> \"" << link.url.toStdString() << '"'
        << (link.isImage ? " image" : "") << " [" << link.range.location << ", " << link.range.end() << ")}";
}
} // namespace vesk

using namespace vesk;
using namespace vesk::MarkdownScanner;

namespace {

// fromUtf16 without a length reads up to the terminating zero, so a test text cannot hold a zero
// unit itself.
QString q(const char16_t* text) { return QString::fromUtf16(text); }

// Takes the range second, ahead of the optional parts, so that a plain link needs just a target
// and a range. The struct itself is filled in another order, with the range last.
NoteScan::Wikilink link(QString target, TextRange range, std::optional<QString> heading = std::nullopt,
                        std::optional<QString> blockID = std::nullopt, std::optional<QString> alias = std::nullopt,
                        bool isEmbed = false)
{
    // This is positional initialisation, and heading, blockID and alias share one type. Reordering
    // those fields in NoteScan::Wikilink would still compile here and silently swap them in the
    // expected values.
    return NoteScan::Wikilink{std::move(target), std::move(heading), std::move(blockID), std::move(alias), isEmbed,
                              range};
}

// Both numbers are offsets, the second one past the last unit: bounds(2, 14) starts at 2 and is 12
// units long.
TextRange bounds(qsizetype from, qsizetype to) { return TextRange::fromBounds(from, to); }

// A line with its code and HTML blanked as the scan blanks them, as CommonMark reads the line alone.
QString blankedCodeAndHTML(QStringView line)
{
    // The tree sees this line without its neighbours, so a line from the middle of a fence or
    // comment is read here as ordinary text. The temporary tree lives until the end of the full
    // expression, and so outlasts the call that uses its ranges.
    return blankedCharacters(line, CommonMarkTree(line).codeAndHTML());
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Line rules: headings, fences, indented code.

TEST(MarkdownScanner, EmptyBodyIsTheEmptyScan)
{
    // Both masking modes must give a default-constructed NoteScan, so empty input may not leave
    // behind an empty title, an empty heading or a counted word.
    EXPECT_EQ(scan(u"", true), NoteScan{});
    EXPECT_EQ(scan(u"", false), NoteScan{});
}

TEST(MarkdownScanner, HeadingLevels)
{
    // A level of nullopt means that the line must give no heading at all, as with seven hashes or
    // a hash directly followed by text.
    struct Case { const char16_t* line; std::optional<qint64> level; };
    const Case cases[] = {
        {u"#", 1}, {u"###", 3}, {u"# Title", 1}, {u"###### six", 6},
        {u"####### seven", std::nullopt}, {u"#tag", std::nullopt}, {u"#\tx", 1},
        {u"", std::nullopt}, {u"x #", std::nullopt},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.line, true);
        // The emptiness check comes first because front() on an empty vector is undefined. It also
        // lets "no heading" and "wrong level" fail through the same comparison.
        const std::optional<qint64> level = s.headings.empty() ? std::nullopt
                                                               : std::optional<qint64>(s.headings.front().level);
        EXPECT_EQ(level, c.level) << q(c.line).toStdString();
    }
}

TEST(MarkdownScanner, TitleAndHeadings)
{
    struct Case {
        const char* name;
        const char16_t* body;
        std::optional<QString> title;
        std::vector<NoteScan::Heading> headings;
    };
    const Case cases[] = {
        {"first level-1 heading is the title", u"# Title\ntext\n# Other",
         QStringLiteral("Title"), {{1, "Title", 0}, {1, "Other", 2}}},
        {"a level-2 heading sets no title", u"## Sub\n# Real", QStringLiteral("Real"), {{2, "Sub", 0}, {1, "Real", 1}}},
        {"an empty heading still takes the title", u"#\n# Real", QString(), {{1, "", 0}, {1, "Real", 1}}},
        {"closing hashes are stripped", u"## Title ##", std::nullopt, {{2, "Title", 0}}},
        {"a hash that closes no sequence is text", u"# C#", QStringLiteral("C#"), {{1, "C#", 0}}},
        {"indented by three spaces", u"   # Spaced  ", QStringLiteral("Spaced"), {{1, "Spaced", 0}}},
        {"a space and a tab make indented code", u" \t# Spaced", std::nullopt, {}},
        {"seven hashes are text", u"####### x", std::nullopt, {}},
        {"setext level 1 is the title", u"Title\n=====\ntext", QStringLiteral("Title"), {{1, "Title", 0}}},
        {"setext level 2", u"Intro\n\nSub  \n---\n# Real", QStringLiteral("Real"), {{2, "Sub", 2}, {1, "Real", 4}}},
        {"setext over two lines is one heading at its first line", u"one\n  two\n===", QStringLiteral("one two"),
         {{1, "one two", 0}}},
        {"a rule after a blank line is no underline", u"text\n\n---", std::nullopt, {}},
        {"markup in a heading is kept as written", u"## A `b` [c](d)", std::nullopt, {{2, "A `b` [c](d)", 0}}},
        {"a heading inside a list item and a quote", u"- # In item\n> ## In quote", QStringLiteral("In item"),
         {{1, "In item", 0}, {2, "In quote", 1}}},
        {"no heading in fenced code", u"```\n# Not\n```", std::nullopt, {}},
    };
    // Title and headings are compared separately, since a level-2 heading belongs in the list but
    // must leave the title unset.
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.headings, c.headings) << c.name;
    }
}

TEST(MarkdownScanner, HeadingLineContributesNothingElse)
{
    // The same text is tried as a hash heading and as an underlined one, because they take
    // different numbers of lines. In the second form neither the text nor the "---" below it may
    // reach the word count or the excerpt.
    for (const char16_t* body : {u"# Read [[Other]] #tag ^id [a](b)", u"Read [[Other]] #tag ^id [a](b)\n---"}) {
        const NoteScan s = scan(body, true);
        EXPECT_EQ(s.headings.size(), 1u);
        EXPECT_TRUE(s.wikilinks.empty());
        EXPECT_TRUE(s.markdownLinks.empty());
        EXPECT_TRUE(s.tags.isEmpty());
        EXPECT_TRUE(s.blockIDs.isEmpty());
        EXPECT_EQ(s.wordCount, 0);
        EXPECT_EQ(s.excerpt, QString());
    }
}

TEST(MarkdownScanner, AnEscapedPipeSeparatesTargetAndAlias)
{
    // In a table row the pipe of a wikilink is escaped so the row keeps its columns.
    const NoteScan s = scan(u"| Link | Note |\n| --- | --- |\n| [[Projects/Plan\\|the plan]] | [[Plan#Goals \\| goals]] |", true);
    // This has to be an ASSERT: with fewer than two links the indexing below would read past the
    // end of the vector.
    ASSERT_EQ(s.wikilinks.size(), 2u);
    // The first two rows take 15 and 13 units plus a line feed each, so the third starts at 30 and
    // its first link at 32. The link is 27 units long with the backslash counted, which gives the
    // end at 59. The backslash belongs to the range but to neither the target nor the alias.
    EXPECT_EQ(s.wikilinks[0], link(QStringLiteral("Projects/Plan"), bounds(32, 59), std::nullopt, std::nullopt,
                                   QStringLiteral("the plan")));
    EXPECT_EQ(s.wikilinks[1], link(QStringLiteral("Plan"), bounds(62, 85), QStringLiteral("Goals"), std::nullopt,
                                   QStringLiteral("goals")));
}

TEST(MarkdownScanner, CodeAndTagsAfterAnEscapedPipeInACellAreMaskedWhereTheyStand)
{
    // cmark-gfm reads a cell's "\|" as "|" before its inlines: code and tags after one must still be masked
    // where they are written, and the link before them read whole.
    const QString head = u"| H |\n|---|\n"_qs;
    // Each expected entry is target and alias joined by "|", so "y|Yi" stands for target "y" with
    // alias "Yi", and "x|" for an empty alias.
    const struct {
        const char* name;
        QString row;
        QStringList targetsAndAliases;
    } cases[] = {
        {"a tag right after the link", u"| a [[y\\|A]]<br>x |"_qs, {u"y|A"_qs}},
        // Code is read as no syntax: the aliases, code only, are empty.
        {"code aliases", u"| [[x\\|`X`]], [[y\\|`YYYY`]] |"_qs, {u"x|"_qs, u"y|"_qs}},
        {"eight links and tags", u"| "_qs + u"[[y\\|Yi]], <br>"_qs.repeated(8) + u" |"_qs, QStringList(8, u"y|Yi"_qs)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString body = head + c.row;
        QStringList found;
        // The loop binds to a member of the temporary NoteScan, which keeps the whole result alive
        // until the loop ends. Going through a function that returns a reference would not.
        for (const NoteScan::Wikilink& l : scan(body, true).wikilinks) {
            // value_or makes an absent alias look the same as an empty one, so this comparison
            // cannot tell the two apart.
            found << l.target + u'|' + l.alias.value_or(QString());
            // The range is the link as written.
            EXPECT_TRUE(body.mid(l.range.location, l.range.length).startsWith(u"[["_qs)) << l.range.location;
            // Offsets taken from a cell text without its backslashes would come out one unit too
            // small for each one dropped. The row of eight links makes such an error add up, and
            // the slice would no longer begin and end at its brackets.
            EXPECT_TRUE(body.mid(l.range.location, l.range.length).endsWith(u"]]"_qs)) << l.range.location;
        }
        // Joining both lists checks count, order and content in one comparison, and a failure
        // prints the whole row of links.
        EXPECT_EQ(found.join(u", "_qs).toStdString(), c.targetsAndAliases.join(u", "_qs).toStdString());
    }
}

TEST(MarkdownScanner, FencesAndIndentedCodeHideTheirLines)
{
    // Counts are enough here, since every case asks whether a line is hidden, not how its link is
    // read.
    struct Case { const char* name; const char16_t* body; qsizetype links; qsizetype tasks; };
    // The contrasting pairs matter most. After "  ~~~~" the run "~~~" is too short to close the
    // fence, so "[[b]]" stays hidden and the count is 0; with "~~~~" the fence closes and the
    // count is 1. Likewise four leading spaces make code at the start of a note, but continue a
    // paragraph or nest an item when the line before allows it.
    const Case cases[] = {
        {"backtick fence", u"```\n[[a]]\n```\n[[b]]", 1, 0},
        {"tilde marker does not close a backtick fence", u"```\n~~~\n[[a]]\n```\n[[b]]", 1, 0},
        {"a marker with an info string closes nothing", u"```js\n[[a]]\n```text\n[[b]]", 0, 0},
        {"a shorter run closes nothing", u"  ~~~~\n[[a]]\n~~~\n[[b]]", 0, 0},
        {"a run as long closes", u"  ~~~~\n[[a]]\n~~~~\n[[b]]", 1, 0},
        {"unclosed fence swallows the rest", u"[[a]]\n```\n[[b]]\n[[c]]", 1, 0},
        {"a fence inside a list item ends with the item", u"- ```\n  [[a]]\n- [ ] [[b]]", 1, 1},
        {"four spaces are indented code", u"    code [[x]]", 0, 0},
        {"a tab is indented code", u"\tcode [[x]]", 0, 0},
        {"an item indented four spaces is code", u"    - [ ] nested task [[x]]", 0, 0},
        {"a tab before an ordered item is code", u"\t1. [x] item [[x]]", 0, 0},
        {"a nested item is scanned", u"- a\n    - [ ] nested task [[x]]", 1, 1},
        {"four spaces after a paragraph line continue it", u"para\n    still para [[x]]", 1, 0},
        {"three spaces are not code", u"   text [[x]]", 1, 0},
        {"a task in fenced code is none", u"```\n- [ ] x\n```", 0, 0},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        // The casts make both sides signed, because size() of a standard vector is unsigned while
        // the expected counts are qsizetype.
        EXPECT_EQ(qsizetype(s.wikilinks.size()), c.links) << c.name;
        EXPECT_EQ(qsizetype(s.tasks.size()), c.tasks) << c.name;
    }
}

TEST(MarkdownScanner, LinesAreWhatCommonMarkReadsThem)
{
    // Cases where a reading line by line and CommonMark disagree; the scan follows CommonMark.
    struct Case {
        const char* name;
        const char16_t* body;
        std::vector<NoteScan::TaskItem> tasks;
        // Holds the zero-based line of each expected link. A NoteScan link carries an offset and
        // no line, so the test works the line out itself.
        std::vector<qint64> wikilinkLines;
        std::vector<NoteScan::Heading> headings;
    };
    const Case cases[] = {
        {"an ordered list not starting at 1 cannot interrupt a paragraph", u"Intro:\n2. [ ] buy milk", {}, {}, {}},
        {"one starting at 1 can", u"Intro:\n1. [ ] buy milk", {{"buy milk", false, 1}}, {}, {}},
        {"an item inside an HTML block is HTML", u"<div>\n- [ ] x\n</div>", {}, {}, {}},
        {"an item's continuation line four spaces in is its text",
         u"10. Step ten.\n    Then see [[y]].\n\n    And [[z]].", {}, {1, 3}, {}},
        {"setext headings are headings", u"Title\n=====\n[[a]]\n\nPart\n----", {}, {2},
         {{1, "Title", 0}, {2, "Part", 4}}},
        {"a link in a comment does not count", u"<!-- see [[x]] -->\n[[y]] <!-- [[z]] -->", {}, {1}, {}},
        {"a comment over lines hides every line", u"a\n<!--\n- [ ] [[x]]\n-->\n[[y]]", {}, {4}, {}},
        {"indented code inside an item is code", u"- a\n\n      [[code]]\n\n  [[text]]", {}, {4}, {}},
        {"a list item's indented fence", u"1. a\n   ```\n   [[code]]\n   ```\n   [[text]]", {}, {4}, {}},
        {"a quote's lazy line is its paragraph", u"> quoted\nlazy [[x]]", {}, {1}, {}},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(s.tasks, c.tasks) << c.name;
        std::vector<qint64> lines;
        const QString body = q(c.body);
        for (const NoteScan::Wikilink& l : s.wikilinks)
            lines.push_back(qint64(body.first(l.range.location).count(u'\n')));
        EXPECT_EQ(lines, c.wikilinkLines) << c.name;
        EXPECT_EQ(s.headings, c.headings) << c.name;
    }
}

TEST(MarkdownScanner, LineNumbersCountLineFeedsOnly)
{
    // A carriage return stays part of its line; a trailing line feed yields a last, empty line.
    const NoteScan s = scan(u"a\r\n# H\r\n- [ ] t\r\n", true);
    // The CR before a line feed is part of the line break to CommonMark: no heading or task text ends in it.
    ASSERT_EQ(s.headings.size(), 1u);
    EXPECT_EQ(s.headings[0].line, 1);
    EXPECT_EQ(s.headings[0].text, u"H");
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0].line, 2);
    EXPECT_EQ(s.tasks[0].text, u"t");
}

// ---------------------------------------------------------------------------------------------------
// Tasks and words.

TEST(MarkdownScanner, Tasks)
{
    // The task items of GitHub's task lists as cmark-gfm reads them: "[ ]", "[x]" or "[X]" after a list
    // marker, then a space and text.
    using T = NoteScan::TaskItem;
    // An empty task list means that the line must be read as an ordinary item or as text.
    struct Case { const char16_t* body; std::vector<T> tasks; };
    // Task text is kept as written, markup included, but trimmed and limited to the first line of
    // the item: "- [ ] first line\n  goes on" gives "first line". The rejected forms each break
    // one part of the pattern: the mark, the width of the box, the space after the marker or the
    // text after the box.
    const Case cases[] = {
        {u"- [ ] buy milk", {T{"buy milk", false, 0}}},
        {u"- [x] done", {T{"done", true, 0}}},
        {u"* [X] done", {T{"done", true, 0}}},
        {u"+ [ ]   spaced  ", {T{"spaced", false, 0}}},
        {u"1. [ ] first", {T{"first", false, 0}}},
        {u"7) [x] seventh", {T{"seventh", true, 0}}},
        {u"- [ ] `code` <b>kept</b>", {T{"`code` <b>kept</b>", false, 0}}},
        {u"text\n\n- a\n  - [x] nested", {T{"nested", true, 3}}},
        // cmark-gfm's task lists do not reach into block quotes.
        {u"> - [ ] quoted", {}},
        {u"- [ ] first line\n  goes on", {T{"first line", false, 0}}},
        {u"1. [-] other marks", {}},
        {u"2)[/] no space after the marker", {}},
        {u"3.    [ ]x", {}},
        {u"- [\t] tab", {}},
        {u"- [ ]", {}},
        {u"- [] x", {}},
        {u"-[ ] x", {}},
        {u"- [  ] x", {}},
        {u"- [", {}},
        {u"[ ] x", {}},
        {u"- x", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).tasks, c.tasks) << q(c.body).toStdString();
}

TEST(MarkdownScanner, WordsAreRunsBetweenSpacesAndTabs)
{
    struct Case { const char16_t* body; qint64 words; };
    // Marks standing alone count as words. "- [ ] buy milk" gives 5 for "-", "[", "]", "buy" and
    // "milk", because the box has a space inside it. Headings, fenced lines and indented code add
    // nothing.
    const Case cases[] = {
        {u"- [ ] buy milk", 5},
        {u"a | b", 3},
        {u"one\ttwo  three", 3},
        {u"Run `make` now", 2},           // inline code is blanked before counting
        {u"a <b>x</b>y", 3},              // tags blanked: "a", "x", "y"
        {u"caf\u00E9\u00A0bar", 1},       // a no-break space is not a separator here
        {u"# Heading words\n```\nx y\n```\n    code", 0},
        {u"\U0001F600 \U0001F600", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).wordCount, c.words) << q(c.body).toStdString();
}

// ---------------------------------------------------------------------------------------------------
// Wikilinks.

TEST(MarkdownScanner, WikilinkParts)
{
    struct Case { const char16_t* line; std::vector<NoteScan::Wikilink> links; };
    // A link needs a target, a heading or a block id to be recorded. "[[|x]]" has none of them and
    // is dropped, while "[[#Part]]" is kept with an empty target. Spaces around target, heading
    // and alias are removed, but those in a block id stay, as in " x ". The first "|" starts the
    // alias and later ones belong to it, so "[[a|b|c]]" shows "b|c".
    const Case cases[] = {
        {u"[[Note]]", {link("Note", bounds(0, 8))}},
        {u"[[ Note # Part | shown ]]", {link("Note", bounds(0, 25), QStringLiteral("Part"), std::nullopt, QStringLiteral("shown"))}},
        {u"[[Note#Part|shown]]", {link("Note", bounds(0, 19), QStringLiteral("Part"), std::nullopt, QStringLiteral("shown"))}},
        {u"[[#Part]]", {link("", bounds(0, 9), QStringLiteral("Part"))}},
        {u"[[Note#^ab-1]]", {link("Note", bounds(0, 14), std::nullopt, QStringLiteral("ab-1"))}},
        {u"[[#^ x ]]", {link("", bounds(0, 9), std::nullopt, QStringLiteral(" x "))}},
        {u"[[Note|]]", {link("Note", bounds(0, 9), std::nullopt, std::nullopt, QString())}},
        {u"[[a|b|c]]", {link("a", bounds(0, 9), std::nullopt, std::nullopt, QStringLiteral("b|c"))}},
        {u"x ![[pic.png]]", {link("pic.png", bounds(2, 14), std::nullopt, std::nullopt, std::nullopt, true)}},
        {u"[[]] [[|x]] [[ ]]", {}},
        {u"[[#]]", {link("", bounds(0, 5), QString())}}, // an empty heading is still a heading
        {u"[[a]][[b]]", {link("a", bounds(0, 5)), link("b", bounds(5, 10))}},
        {u"[[unclosed", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.line, true).wikilinks, c.links) << q(c.line).toStdString();
}

TEST(MarkdownScanner, NestedWikilinks)
{
    struct Case { const char16_t* line; std::vector<NoteScan::Wikilink> links; };
    // Openings and closings are matched by depth. In "[[a [[b]] c]]" the inner "]]" closes the
    // inner opening, so the outer link runs on to 13. Brackets are taken in pairs from the left,
    // so in "[[[x]]" the third one is part of the target.
    const Case cases[] = {
        // The inner link is part of the outer link's text and is not recorded by itself.
        {u"[[a [[b]] c]]", {link("a [[b]] c", bounds(0, 13))}},
        // An outer opening that never closes gives way to the inner link.
        {u"[[a [[b]]", {link("b", bounds(4, 9))}},
        {u"[[[[x]]]]", {link("[[x]]", bounds(0, 9))}},
        {u"[[[x]]", {link("[x", bounds(0, 6))}},
        {u"[[a]] ]] [[b", {link("a", bounds(0, 5))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.line, true).wikilinks, c.links) << q(c.line).toStdString();
}

TEST(MarkdownScanner, WikilinkRangesCountUtf16UnitsOfTheBody)
{
    struct Case { const char* name; const char16_t* body; TextRange range; };
    // Each expected start is the number of units before the link. For "`\U0001F600` [[x]]" that is
    // 1 for the backtick, 2 for the emoji, 1 for the backtick and 1 for the space, hence 5.
    // Blanking turns the emoji into one space, so an offset counted in the blanked text would be
    // one too small.
    const Case cases[] = {
        {"emoji before the link counts two units", u"\U0001F600 [[x]]", bounds(3, 8)},
        {"offset of a later line", u"ab\n\U0001F600 [[x]]", bounds(6, 11)},
        {"carriage return belongs to its line", u"a\r\n[[x]]", bounds(3, 8)},
        {"decomposed accent is one character of two units", u"e\u0301 [[x]]", bounds(3, 8)},
        {"flag (two scalars, four units) before the link", u"\U0001F1EB\U0001F1F7[[x]]", bounds(4, 9)},
        {"masked emoji in code keeps its units", u"`\U0001F600` [[x]]", bounds(5, 10)},
        {"masked emoji in a tag keeps its units", u"<i title='\U0001F600'>[[x]]</i>", bounds(14, 19)},
        {"embed range starts at the bang", u"\u00E9![[x]]", bounds(1, 7)},
        {"emoji inside the link", u"[[\U0001F600]] [[y]]", bounds(7, 12)},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        // back() on an empty vector is undefined, so a missing link has to end the test here.
        ASSERT_FALSE(s.wikilinks.empty()) << c.name;
        // The last link is the one compared, which lets a case put another link in front: in
        // "[[\U0001F600]] [[y]]" the first takes 6 units and the space one, so the second starts
        // at 7.
        EXPECT_EQ(s.wikilinks.back().range, c.range) << c.name;
    }
}

TEST(MarkdownScanner, ExtractWikilinksCountsTheSourceLine)
{
    NoteScan s;
    const QString source = q(u"`\U0001F600` [[x]]");
    const QString masked = blankedCodeAndHTML(source);
    // The two backticks and the emoji are three characters and become three spaces. The fourth
    // space is the one from the source, so the masked line is one unit shorter than the source.
    EXPECT_EQ(masked, q(u"    [[x]]"));
    // Both calls append to the same NoteScan, and 10 stands for the offset of the line in the
    // note. With the source line the link is placed at 5 as written, giving 15. Without it the
    // position in the masked text is taken as it is, 4, giving 14.
    extractWikilinks(masked, 10, s, source);
    extractWikilinks(masked, 10, s);
    ASSERT_EQ(s.wikilinks.size(), 2u);
    EXPECT_EQ(s.wikilinks[0].range, bounds(15, 20));
    EXPECT_EQ(s.wikilinks[1].range, bounds(14, 19));
}

// ---------------------------------------------------------------------------------------------------
// Markdown links, tags, block ids.

TEST(MarkdownScanner, MarkdownLinks)
{
    using L = NoteScan::MarkdownLink;
    struct Case { const char16_t* body; std::vector<L> links; };
    // A link without a destination is not recorded, so "[a]()" and "[a](<>)" give nothing, whereas
    // empty link text is accepted. In "[a](b [c](d)" the first destination has a space and never
    // closes, so its brackets are plain text and just the link at 6 to 12 remains.
    const Case cases[] = {
        {u"[a](b \"Title\")", {L{"a", "b", false, bounds(0, 14)}}},
        {u"[a](f(x))", {L{"a", "f(x)", false, bounds(0, 9)}}},
        {u"[a]()", {}},
        {u"[a](<>)", {}},
        {u"![alt](i.png)", {L{"alt", "i.png", true, bounds(0, 13)}}},
        {u"[](x)", {L{"", "x", false, bounds(0, 5)}}},
        {u"[a](<b c> 'title')", {L{"a", "b c", false, bounds(0, 18)}}},
        {u"[a] (b)", {}},
        {u"[a](b c)", {}},
        {u"[a](b [c](d)", {L{"c", "d", false, bounds(6, 12)}}},
        {u"[a](b) and [c](https://x.y/?q=1)", {L{"a", "b", false, bounds(0, 6)}, L{"c", "https://x.y/?q=1", false, bounds(11, 32)}}},
        {u"[a [b](c)", {L{"b", "c", false, bounds(3, 9)}}},
        {u"`[a](b)` [c](d)", {L{"c", "d", false, bounds(9, 15)}}},
        {u"[*em* `c`](d)", {L{"*em* `c`", "d", false, bounds(0, 13)}}},
        // Destinations as CommonMark reads them: no angle brackets, escapes and character references
        // resolved, balanced parentheses kept, percent escapes left for the index to decode.
        {u"[m](<Meeting (draft).html>)", {L{"m", "Meeting (draft).html", false, bounds(0, 27)}}},
        {u"[x one](x%281%29.html)", {L{"x one", "x%281%29.html", false, bounds(0, 22)}}},
        {u"[e](a\\(b\\).md) [f](a&amp;b.md)", {L{"e", "a(b).md", false, bounds(0, 14)}, L{"f", "a&b.md", false, bounds(15, 30)}}},
        // References: the destination of the definition, the range of the use.
        {u"See [x][ref] and [ref].\n\n[ref]: target.md \"T\"",
         {L{"x", "target.md", false, bounds(4, 12)}, L{"ref", "target.md", false, bounds(17, 22)}}},
        {u"[x][nowhere]", {}},
        // A link over two lines starts on the first.
        {u"a [two\nlines](t.md)", {L{"two\nlines", "t.md", false, bounds(2, 19)}}},
        // No link in code, HTML or comments; an autolink is no Markdown link.
        {u"```\n[a](b)\n```\n    [c](d)", {}},
        {u"x <!-- [a](b) --> y\n<!--\n[c](d)\n-->", {}},
        {u"<div>\n[a](b)\n</div>", {}},
        {u"<https://x.y> https://z.w", {}},
    };
    // The comparison covers text, destination, image flag and range together, so a reference link
    // must report the range of its use and not that of its definition.
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).markdownLinks, c.links) << q(c.body).toStdString();
}

TEST(MarkdownScanner, Tags)
{
    struct Case { const char16_t* body; QStringList tags; };
    // Tags come in order of first appearance and without repeats, compared exactly, so "tag" and
    // "Tag" both stay and the two spellings of the accented word are not merged. A tag needs more
    // than digits, "-" and "_": "#2024" is none but "#2024a" is. A single closing slash is
    // dropped, so "#a/b/" gives "a/b" and "#a/b//" gives "a/b/". What stands before the hash
    // matters too: a space, an opening bracket, a quote, ">", "," or ";" lets a tag start, while a
    // letter, ".", "!", ")", ":" or another hash does not.
    const Case cases[] = {
        {u"#tag, #tag and #Tag", {"tag", "Tag"}},
        {u"(#x)", {"x"}},
        {u"#2024 #- #_", {}},
        {u"#2024a #a/b/ #a/b//", {"2024a", "a/b", "a/b/"}},
        {u"a#b x.com/#part", {}},
        {u"(#a [#b {#c >#d ,#e ;#f \"#g '#h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {u".#i !#j )#k :#l", {}},
        {u"#caf\u00E9 #cafe\u0301 #\u65E5\u672C #\u00FCber-alles_2", {q(u"caf\u00E9"), q(u"cafe\u0301"), q(u"\u65E5\u672C"), q(u"\u00FCber-alles_2")}},
        {u"#tag\U0001F600 #x.y", {"tag", "x"}},
        {u"a\u00A0#nbsp b\u3000#ideographic c\u2003#em", {"nbsp", "ideographic", "em"}},
        {u"#a#b", {"a"}},
        {u"##double", {}},
        {u"#\u0663\u0664 #x\u00B2", {"x\u00B2"}},
        {u"line one #first\nline two #second #first", {"first", "second"}},
        {u"`#code` <span title=\"#attr\">#shown</span>", {"shown"}},
        // An address holds no tag, whether written <...> or found bare.
        {u"<https://x.y/#a> https://x.y/#b www.x.y/#c #real", {"real"}},
        {u"```\n#fenced\n```\n<div>\n#html\n</div>\n\n#after", {"after"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).tags, c.tags) << q(c.body).toStdString();
}

TEST(MarkdownScanner, BlockIDs)
{
    struct Case { const char16_t* body; QStringList ids; };
    // A block id is the last thing on its line, apart from spaces and tabs, and needs text and a
    // space before the caret; a tab there is not enough. In "a ^x ^y" just "y" qualifies. Unlike
    // tags, repeated ids are all kept, as "one ^a\ntwo ^a" shows.
    const Case cases[] = {
        {u"Paragraph ^block-1", {"block-1"}},
        {u"Paragraph ^block-1  \t", {"block-1"}},
        {u"a ^x ^y", {"y"}},
        {u"a ^\u00E9t\u00E9-\u0663", {q(u"\u00E9t\u00E9-\u0663")}},
        {u"^only", {}},
        {u"  ^only", {}},
        {u"text ^a_b", {}},
        {u"text\t^x", {}},
        {u"text ^", {}},
        {u"text ^a^b", {}},
        {u"text ^a.b", {}},
        {u"one ^a\ntwo ^a", {"a", "a"}},
        {u"text `^code`", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).blockIDs, c.ids) << q(c.body).toStdString();
}

// ---------------------------------------------------------------------------------------------------
// Masking.

// In the expected texts "_" stands for a blanked character.
TEST(MarkdownScanner, BlankingKeepsEveryCharacterInPlace)
{
    struct Case { const char16_t* line; const char16_t* masked; };
    const Case cases[] = {
        {u"no code", u"no code"},
        {u"Use `[[x]]` and `#y`", u"Use _______ and ____"},
        {u"open `code to the end", u"open `code to the end"}, // an unclosed backtick is text
        {u"`\U0001F600e\u0301` \u00E9", u"____ \u00E9"},
        {u"``", u"``"},
        {u"a <b>x</b> `c`", u"a ___x____ ___"},
        {u"x <!-- [[hidden]] --> shown", u"x ___________________ shown"},
        {u"<!-- [[hidden]] --> shown", u"_________________________"}, // an HTML block: the whole line
        {u"<code>#x</code> #y", u"______#x_______ #y"},
        {u"a <i title='\U0001F600'>x</i>", u"a _____________x____"},
        {u"a < b", u"a < b"},
        {u"only `code` <", u"only ______ <"},
        {u"`<b>`x`</b>`", u"_____x______"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blankedCodeAndHTML(c.line), q(c.masked).replace(u'_', u' ')) << q(c.line).toStdString();
}

TEST(MarkdownScanner, CodeAndMarkupHideLinksAndTags)
{
    struct Case {
        const char* name;
        const char16_t* line;
        // Passed to scan as its second argument. When it is false, tags and HTML blocks stay
        // readable text, so a link in an attribute or inside a "<div>" block is found.
        bool masksMarkup;
        qsizetype wikilinks;
        QStringList tags;
    };
    // Masking covers the tags and not the text between them, hence "<b>[[x]] #t</b>" still gives a
    // link and a tag. An HTML block is different: it hides its inner lines as well, until a blank
    // line ends it.
    const Case cases[] = {
        {"inline code", u"Use `[[x]]` and `#y`", true, 0, {}},
        {"link inside a tag attribute", u"<a title=\"[[x]] #t\">y</a>", true, 0, {}},
        {"attribute read when markup is not masked", u"<a title=\"[[x]] #t\">y</a>", false, 1, {"t"}},
        {"comment", u"<!-- [[x]] #t -->", true, 0, {}},
        {"text between code tags is text", u"<code>[[x]] #t</code>", true, 1, {"t"}},
        {"comment over lines", u"a <!--\n[[x]] #t\n--> b", true, 0, {}},
        {"HTML block", u"<div>\n[[x]] #t\n</div>", true, 0, {}},
        {"HTML block read when markup is not masked", u"<div>\n[[x]] #t\n</div>", false, 1, {"t"}},
        {"the blank line ends an HTML block", u"<div>\n\n[[x]] #t\n</div>", true, 1, {"t"}},
        {"text between tags stays", u"<b>[[x]] #t</b>", true, 1, {"t"}},
        {"crossing tags are masked, the text between stays", u"<b><i>#t</b></i>", true, 0, {"t"}},
        {"escaped tag is text", u"\\<b title='#t'>", true, 0, {"t"}},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.line, c.masksMarkup);
        EXPECT_EQ(qsizetype(s.wikilinks.size()), c.wikilinks) << c.name;
        EXPECT_EQ(s.tags, c.tags) << c.name;
    }
}

TEST(MarkdownScanner, MarkupMaskingKeepsPositions)
{
    // The opening tag is three units and is blanked to three spaces, so the link stays at 3 to 8
    // whether or not the markup is masked.
    for (bool masks : {true, false}) {
        const NoteScan s = scan(u"<b>[[x]]</b>", masks);
        ASSERT_EQ(s.wikilinks.size(), 1u) << masks;
        EXPECT_EQ(s.wikilinks[0].range, bounds(3, 8)) << masks;
    }
}

TEST(MarkdownScanner, TagOfAnyLengthIsMasked)
{
    // CommonMark sets no length limit on a tag: a long attribute is still markup.
    auto line = [](qsizetype tagLength) {
        const QString head = QStringLiteral("a <span title=\"[[inside]]");
        const QString tail = QStringLiteral("\">");
        // The filler brings everything before "text" to tagLength units. The fixed parts take 27,
        // so 512 needs 485 filler characters, and a length below 27 would make the count negative.
        return head + QString(tagLength - head.size() - tail.size(), u'x') + tail + QStringLiteral("text");
    };
    // The lengths lie close together and far apart, so that a fixed limit on how far the end of a
    // tag is searched would show as a found link or a wrong word count.
    for (const qsizetype length : {512, 513, 5000}) {
        const NoteScan s = scan(line(length), true);
        EXPECT_TRUE(s.wikilinks.empty()) << length;
        // The blanked tag leaves "a" and "text" apart, which makes two words. Any attribute text
        // left unmasked could add to them.
        EXPECT_EQ(s.wordCount, 2) << length;
    }
}

// ---------------------------------------------------------------------------------------------------
// Excerpt.

TEST(MarkdownScanner, Excerpt)
{
    struct Case { const char* name; const char16_t* body; const char16_t* excerpt; };
    // Spacing depends on what was removed. Blanked code leaves its width, so "Run `make` now"
    // keeps eight spaces, six for the code and two around it. Once a link, an embed or markup has
    // been taken out, runs of spaces shrink to one and the ends are trimmed. The excerpt comes
    // from the first line that still shows something, so headings, code, quotes, rules and lines
    // of tags are passed over.
    const Case cases[] = {
        {"code is blanked, spaces kept", u"Run `make` now", u"Run        now"},
        {"skips headings, fences, code, blanks, tags, quotes and rules",
         u"# Title\n```\nfenced\n```\n    indented\n\n#tag #other\n> quote\n---\n  Body here  ", u"Body here"},
        {"skips a setext heading", u"Title\n===\nBody", u"Body"},
        {"list prefix, emphasis, wikilink alias and embed",
         u"- [ ] **Buy** [[milk|Milk]] ![[x.png]]", u"Buy Milk"},
        {"links keep their text, images go", u"See [doc](a.md) and ![img](i.png)  now", u"See doc and now"},
        {"judged on the unmasked line, the quote prefix still goes", u"<b>></b> not a quote", u"not a quote"},
        {"markup-only line is skipped", u"<!-- note -->\n<br>\n\nSecond", u"Second"},
        {"an HTML block runs to the blank line", u"<br>\nStill HTML\n\nThird", u"Third"},
        {"markup masking collapses spaces", u"<b>Bold</b>   and\ttext", u"Bold and text"},
        {"a judging line starting with a tag is judged by the tag", u"<b>#tag</b>", u"#tag"},
        {"wikilink heading part stays", u"See [[Note#Part]]", u"See Note#Part"},
        {"only-bars wikilink shows nothing", u"x [[|]] y", u"x  y"},
        {"done task prefix", u"- [x] finished", u"finished"},
        {"capital X prefix is not stripped whole", u"- [X] finished", u"[X] finished"},
        {"tab-only line is blank", u"\t\t\nfirst", u"first"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).excerpt, q(c.excerpt)) << c.name;
}

TEST(MarkdownScanner, ExcerptIsCutToTwoHundredCharacters)
{
    // 250 characters must be cut and exactly 200 must not, which pins the limit from both sides.
    EXPECT_EQ(scan(QString(250, u'a'), true).excerpt, QString(200, u'a'));
    EXPECT_EQ(scan(QString(200, u'a'), true).excerpt, QString(200, u'a'));
    // Characters, not units: 250 emoji give 200 emoji (400 units).
    QString emoji;
    // Each emoji is a surrogate pair, so a cut counted in units would give 100 of them, and one at
    // an odd unit would split a pair.
    for (int i = 0; i < 250; ++i)
        emoji += q(u"\U0001F600");
    EXPECT_EQ(scan(emoji, true).excerpt, emoji.first(400));
    // More than 200 units but not more than 200 characters: nothing is cut.
    EXPECT_EQ(scan(emoji.first(300), true).excerpt, emoji.first(300));
}

TEST(MarkdownScanner, WithoutEmbeds)
{
    struct Case { const char16_t* text; const char16_t* result; };
    // Embeds go first and repeatedly, since removing one can create another: in "![![[a]][b]] c"
    // taking out "![[a]]" leaves "![[b]] c", which then gives "c". A link destination ends at the
    // first ")", so "[a](b(c)d)" becomes "ad)". Text in which nothing was removed keeps its
    // spacing, as "plain  text  " shows.
    const Case cases[] = {
        {u"See [doc](a.md) and ![img](i.png)  now", u"See doc and now"},
        {u"plain  text  ", u"plain  text  "},
        {u"[a](b  ", u"[a](b  "},
        {u"a ![[x.png]]  b", u"a b"},
        {u"![[unclosed  x", u"![[unclosed  x"},
        {u"!![[a]][[b]]", u""},
        {u"[[wiki]] and [x](y)", u"[[wiki]] and x"},
        {u"a  [x](y)\nb", u"a x\nb"},
        {u"[a]](b)", u"[a]](b)"},
        {u"[a](b(c)d)", u"ad)"},
        {u"![[a]]![[b]] c", u"c"},
        {u"![![[a]][b]] c", u"c"},
        {u"![x]", u"![x]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withoutEmbeds(c.text), q(c.result)) << q(c.text).toStdString();
}

TEST(MarkdownScanner, PlainPreview)
{
    // The judge is the line that decides whether there is a preview at all, while the preview is
    // built from the first text. Without one the line is judged by itself.
    struct Case { const char16_t* line; std::optional<const char16_t*> judge; const char16_t* preview; };
    // "---" is judged a rule and gives nothing, but "- ---" is an item whose prefix goes and whose
    // "---" stays. With "# judged" as the judge, "  text  " gives nothing, and with "text" as the
    // judge "#text" is kept. In "[[x|[[a]|]]]" the first "]]" is at 9 and the last non-empty piece
    // is "[[a]"; together with the "]" left over it forms "[[a]]", which then gives "a".
    const Case cases[] = {
        {u"***x***", std::nullopt, u"*x*"},
        {u"__a__ ==b==", std::nullopt, u"a b"},
        {u"[[a [[b]] c]]", std::nullopt, u"a b c"},
        {u"[[a|b|]]", std::nullopt, u"b"},
        {u"[[a||]]", std::nullopt, u"a"},
        {u"[[a]]]", std::nullopt, u"a]"},
        {u"[[x|[[a]|]]]", std::nullopt, u"a"}, // "]]" formed where a display text meets the rest
        {u"[[x", std::nullopt, u"[[x"},
        {u"- ---", std::nullopt, u"---"},
        {u"---", std::nullopt, u""},
        {u"  text  ", u"# judged", u""},
        {u"#text", u"text", u"#text"},
        {u"> quoted", u"x", u"quoted"},
    };
    for (const Case& c : cases) {
        // The conversion keeps nullopt apart from an empty view, because an absent judge and a
        // blank judging line are different input.
        const std::optional<QStringView> judge = c.judge ? std::optional<QStringView>(*c.judge) : std::nullopt;
        EXPECT_EQ(plainPreview(c.line, judge), q(c.preview)) << q(c.line).toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// The linear implementations against direct, step-by-step readings of the rules, on random lines made
// of the characters that matter.

namespace {

// Takes the generator by reference so that successive calls go on through one sequence. The
// remainder is used instead of a standard distribution, whose results may differ between
// libraries, so a seed gives the same lines everywhere. Alphabets must consist of single UTF-16
// units, since a surrogate pair could be split.
QString randomLine(std::mt19937& random, QStringView alphabet, int maxLength)
{
    // The upper bound is included, and length 0 can occur, so empty lines are tested too.
    const int length = int(random() % unsigned(maxLength + 1));
    QString line;
    for (int i = 0; i < length; ++i)
        line.append(alphabet[qsizetype(random() % unsigned(alphabet.size()))]);
    return line;
}

// Repeatedly replace the first "[[" ... "]]" by its display text.
QString directWikilinkDisplay(QString text)
{
    // The search restarts from the beginning after each replacement, because a display text can
    // form a new pair with what surrounds it. "[[a [[b]] c]]" becomes "a [[b c]]" and then "a b
    // c". Each pass removes at least the four brackets, so the loop ends.
    while (true) {
        const qsizetype open = text.indexOf(u"[[");
        if (open < 0)
            return text;
        // Takes the first "]]" without counting nested openings, unlike directWikilinkSpans, which
        // finds whole links by depth.
        const qsizetype close = text.indexOf(u"]]", open + 2);
        if (close < 0)
            return text;
        const QString inner = text.mid(open + 2, close - open - 2);
        QString display = inner;
        // The last non-empty piece is shown: "a|b|" gives "b" and "a||" gives "a". If all pieces
        // are empty, display stays empty and the link disappears.
        if (inner.contains(u'|')) {
            display.clear();
            for (const QString& piece : inner.split(u'|'))
                if (!piece.isEmpty())
                    display = piece;
        }
        text.replace(open, close + 2 - open, display);
    }
}

QString directWithoutEmbeds(const QString& input)
{
    // Text with neither "](" nor "![[" holds nothing to remove and is returned with its spacing
    // untouched.
    if (!input.contains(u"](") && !input.contains(u"![["))
        return input;
    QString text = input;
    // All embeds are removed before links are looked at, and the search starts over each time
    // because the parts on either side may join into a new "![[". Every removal shortens the text
    // by at least five units, so this ends.
    while (true) {
        const qsizetype open = text.indexOf(u"![[");
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u"]]", open + 3);
        if (close < 0)
            break;
        text.remove(open, close + 2 - open);
    }
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        // For an image the bracket is one place further on. The check on i + 1 also keeps
        // text[open] below within the text.
        const bool image = text[i] == u'!' && i + 1 < text.size() && text[i + 1] == u'[';
        const qsizetype open = image ? i + 1 : i;
        // A second bracket marks a wikilink, which is copied as it stands: "[[wiki]] and [x](y)"
        // keeps "[[wiki]]".
        if (text[open] == u'[' && !(open + 1 < text.size() && text[open + 1] == u'[')) {
            const qsizetype bracket = text.indexOf(u']', open + 1);
            // Only the first "]" is tried, and "(" must follow it directly. In "[a]](b)" another
            // "]" follows, so nothing is removed there.
            if (bracket >= 0 && bracket + 1 < text.size() && text[bracket + 1] == u'(') {
                const qsizetype paren = text.indexOf(u')', bracket + 1);
                if (paren >= 0) {
                    // An image is dropped with its text, while a link leaves its text behind.
                    // Either way i moves past the ")", so the text put out is not read again for
                    // links.
                    if (!image)
                        out += text.mid(open + 1, bracket - open - 1);
                    i = paren + 1;
                    continue;
                }
            }
        }
        // Whatever starts no complete link is copied one unit at a time, so a bracket further on
        // still gets its own try.
        out += text[i];
        ++i;
    }
    // Compared with the input and not with the shortened text, so that spacing is tidied exactly
    // when something was removed. "![[unclosed  x" passes the first check above but comes through
    // unchanged, and keeps both spaces.
    if (out == input)
        return input;
    // One replacement pass does not finish a long run: four spaces become two and then one, hence
    // the loop.
    while (out.contains(u"  "))
        out.replace(QStringLiteral("  "), QStringLiteral(" "));
    // Just the space character is removed at the ends, so tabs and line feeds stay there. Using
    // trimmed() would take them away too.
    while (out.startsWith(u' '))
        out.remove(0, 1);
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

// Returns the half-open spans of the outermost closed links, from the first "[" to just past the
// last "]". A "!" in front is not included; the test that uses the spans adds it.
std::vector<std::pair<qsizetype, qsizetype>> directWikilinkSpans(const QString& c)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype n = c.size();
    qsizetype i = 0;
    // Every step looks at a pair of units, so the loop stops one short of the end. The size is
    // signed, so for an empty line n - 1 is -1 and nothing runs.
    while (i < n - 1) {
        if (c[i] == u'[' && c[i + 1] == u'[') {
            qsizetype j = i + 2;
            int depth = 0;
            bool closed = false;
            while (j < n - 1) {
                if (c[j] == u'[' && c[j + 1] == u'[') {
                    ++depth;
                    j += 2;
                } else if (c[j] == u']' && c[j + 1] == u']') {
                    // At depth 0 this "]]" belongs to the opening at i. At a greater depth it
                    // closes a nested one and the search goes on.
                    if (depth == 0) {
                        closed = true;
                        break;
                    }
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (closed) {
                // "[[]]" has nothing between its brackets and gives no span, but it is still
                // skipped as a whole, so its closing brackets are not read again.
                if (j > i + 2)
                    spans.emplace_back(i, j + 2);
                i = j + 2;
            } else {
                // An opening that never closes is passed by itself, so one inside it gets its
                // turn. In "[[a [[b]]" the search from 0 uses up the only "]]" at depth 1 and
                // fails; the one from 4 then closes and gives 4 to 9.
                i += 2;
            }
        } else {
            ++i;
        }
    }
    return spans;
}

} // namespace

TEST(MarkdownScanner, WikilinkDisplayMatchesDirectReading)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40000; ++round) {
        // The alphabets leave out spaces and the characters of other markup, such as "*", "#" and
        // "!", which plainPreview also acts on. The two results therefore differ just in how
        // wikilinks are shown. The shorter alphabet makes bracket pairs more frequent.
        const QString line = round % 2 ? randomLine(random, u"[]|ab", 24) : randomLine(random, u"[]|a", 14);
        EXPECT_EQ(plainPreview(line, std::nullopt), directWikilinkDisplay(line)) << line.toStdString();
    }
}

TEST(MarkdownScanner, WithoutEmbedsMatchesDirectReading)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        // Includes the space, so the rule that spacing changes only after a removal is tested
        // along with the removals.
        const QString line = randomLine(random, u"![]()a ", 24);
        EXPECT_EQ(withoutEmbeds(line), directWithoutEmbeds(line)) << line.toStdString();
    }
}

TEST(MarkdownScanner, WikilinkExtractionMatchesDirectReading)
{
    std::mt19937 random(13);
    for (int round = 0; round < 20000; ++round) {
        // Without "|", "#" and "^" in the alphabet, everything between the brackets is the target,
        // which lets the expected values be worked out from the spans alone.
        const QString line = randomLine(random, u"[]()!a \"", 24);
        // extractWikilinks appends to what it is given, so each round needs a fresh NoteScan.
        NoteScan s;
        extractWikilinks(line, 0, s);
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        for (const NoteScan::Wikilink& l : s.wikilinks)
            spans.emplace_back(l.range.location, l.range.end());
        std::vector<std::pair<qsizetype, qsizetype>> expected;
        for (auto [from, to] : directWikilinkSpans(line)) {
            // The length leaves out the two brackets at each end. For a span of 1 to 6 in "![[a]]"
            // it is 1, the target "a". Links with nothing but white space inside are not recorded,
            // so they are not expected either.
            const QString inner = line.mid(from + 2, to - from - 4).trimmed();
            if (inner.isEmpty())
                continue;
            // An embed starts at its "!", so the span 1 to 6 in "![[a]]" becomes 0 to 6. The check
            // on from keeps a link at the start of the line from reading before it.
            expected.emplace_back(from >= 1 && line[from - 1] == u'!' ? from - 1 : from, to);
        }
        EXPECT_EQ(spans, expected) << line.toStdString();
    }
}

TEST(MarkdownScanner, RandomNotesGiveRangesAndLinesInsideTheText)
{
    // Notes made of the pieces that start and end blocks and spans: every range and line the scan reports
    // lies in the text, whatever places the tree gives.
    const std::vector<QString> pieces = {
        q(u"\n"), q(u"\n\n"), q(u"- "), q(u"1. "), q(u"2) "), q(u"> "), q(u"    "), q(u"```"), q(u"~~~"), q(u"# "),
        q(u"==="), q(u"---"), q(u"[ ] "), q(u"[x] "), q(u"<div>"), q(u"</div>"), q(u"<!--"), q(u"-->"), q(u"<b>"),
        q(u"`"), q(u"[[a]]"), q(u"![[b]]"), q(u"[t](u)"), q(u"[r][d]"), q(u"[d]: /x"), q(u"<https://e/#f>"),
        q(u"#tag"), q(u" ^id"), q(u"word"), q(u"\r"), q(u"\U0001F600"), q(u"e\u0301"), q(u"|a|b|\n|-|-|"),
    };
    std::mt19937 random(23);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        // One more than the number of line feeds, as text after the last one is a line even if
        // empty. A carriage return from the pieces adds none.
        const qint64 lines = text.count(u'\n') + 1;
        for (bool masks : {true, false}) {
            // Both modes are run on each text, because with masking off the links inside HTML are
            // also reported and their ranges need checking too.
            const NoteScan s = scan(text, masks);
            // ASSERT stops at the first bad note and prints it, where EXPECT could repeat the same
            // failure for thousands of rounds.
            for (const NoteScan::Wikilink& l : s.wikilinks)
                ASSERT_TRUE(l.range.location >= 0 && l.range.end() <= text.size()) << text.toStdString();
            for (const NoteScan::MarkdownLink& l : s.markdownLinks) {
                ASSERT_TRUE(l.range.location >= 0 && l.range.end() <= text.size()) << text.toStdString();
                // Holds the rule for reference links too: a link without a destination must never
                // be reported.
                ASSERT_FALSE(l.url.isEmpty()) << text.toStdString();
            }
            for (const NoteScan::Heading& h : s.headings)
                ASSERT_TRUE(h.line >= 0 && h.line < lines && h.level >= 1 && h.level <= 6) << text.toStdString();
            for (const NoteScan::TaskItem& t : s.tasks)
                ASSERT_TRUE(t.line >= 0 && t.line < lines) << text.toStdString();
            // Scanning the same text again must give an equal result, so a scan may not depend on
            // anything left over from the one before.
            ASSERT_EQ(scan(text, masks), s) << text.toStdString();
        }
    }
}

TEST(MarkdownScanner, PathologicalLinesStayCorrect)
{
    // Shapes that make a naive reading quadratic; a linear one finishes them at once.
    const qsizetype n = 50000;
    const QString opens = q(u"[[").repeated(n);
    const NoteScan unclosed = scan(opens + QStringLiteral(" [[a]]"), true);
    ASSERT_EQ(unclosed.wikilinks.size(), 1u);
    // The openings take 2 * n units and the space one, so the closed link starts at 2 * n + 1 and
    // is five units long. Every opening before it stays unclosed.
    EXPECT_EQ(unclosed.wikilinks[0].range, bounds(2 * n + 1, 2 * n + 6));

    const QString nested = opens + QStringLiteral("x") + q(u"]]").repeated(n);
    const NoteScan deep = scan(nested, true);
    ASSERT_EQ(deep.wikilinks.size(), 1u);
    // The outermost pair wins, so a single link covers all 2 * n opening brackets, the "x" and 2 *
    // n closing ones.
    EXPECT_EQ(deep.wikilinks[0].range, bounds(0, 4 * n + 1));
    EXPECT_EQ(deep.excerpt, u"x");

    // No destination here is ever closed, and in the next line no bracket is, so each opening
    // could start a search to the end of the text.
    const QString parens = q(u"[a](").repeated(n);
    EXPECT_TRUE(scan(parens, true).markdownLinks.empty());
    EXPECT_TRUE(scan(q(u"[a").repeated(n), true).markdownLinks.empty());

    // The first opening takes the only "]]", and all the others lie inside that embed, so nothing
    // is left.
    const QString embeds = q(u"![[").repeated(n) + QStringLiteral("]]");
    EXPECT_EQ(withoutEmbeds(embeds), QString());

    // Reducing the link to its text counts as a change, so the long run of spaces must shrink to
    // one.
    const QString spaces = QStringLiteral("[a](b)") + QString(2 * n, u' ') + QStringLiteral("x");
    EXPECT_EQ(withoutEmbeds(spaces), u"a x");

    // The "<b" openings never reach a ">" and stay text, while each code span is blanked. The tag
    // at the end shows that the scan got through the whole line.
    const NoteScan markup = scan(q(u"<b `x` ").repeated(n) + QStringLiteral("#t"), true);
    EXPECT_EQ(markup.tags, QStringList{"t"});
}

TEST(MarkdownScanner, CharactersAreGraphemeClusters)
{
    // Each character touched by a blanked range becomes one space, so the masked length counts the characters; the
    // shortcut for units that never join a neighbour must agree with ICU's full segmentation.
    const std::vector<QString> pieces = {
        q(u"a"), q(u"\u00E9"), q(u"\u0301"), q(u"\U0001F600"), q(u"\u200D"), q(u"\U0001F1EB"), q(u"\u1100"),
        q(u"\u1161"), q(u"\uAC00"), q(u"\r"), q(u"\uFE0F"), q(u"\u0903"), q(u"\u0600"), q(u"\u65E5"), q(u" "),
        q(u"\u00A9"),
    };
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        QString inner;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            inner += pieces[random() % pieces.size()];
        // The tabs keep the random part away from the backticks: a combining mark coming first
        // would otherwise join the backtick and change the count. Tabs never join a neighbour.
        const QString line = QStringLiteral("`\t") + inner + QStringLiteral("\t`");
        const QString masked = blankedCharacters(line, {TextRange{1, line.size() - 2}});
        EXPECT_EQ(masked, QStringLiteral("`") + QString(unicode::graphemeCount(line) - 2, u' ') + QStringLiteral("`"))
            << round;
    }
}

TEST(MarkdownScanner, MarkerWithACombiningMarkIsAnotherCharacter)
{
    // A mark on the last character of a fence, indentation, heading, list or quote marker makes it a
    // different character, so the line is read as ordinary text.
    struct Case { const char* name; const char16_t* body; qsizetype links; qsizetype headings; const char16_t* excerpt; };
    // An opened fence without an end hides the rest of the note, so both fence cases give no link
    // and an empty excerpt. In the heading cases the place of the mark decides: on the hash it
    // leaves a paragraph whose link counts, after the space it leaves a heading, which hides the
    // link.
    const Case cases[] = {
        // CommonMark reads code points: a mark after a fence is its info string, after "## " heading text.
        {"fence", u"```\u0301\n[[a]]", 0, 0, u""},
        {"tilde fence", u"~~~\u0301\n[[a]]", 0, 0, u""},
        {"four spaces", u"   \u00A0x\n    \u0301[[a]]", 1, 0, u"x"},
        {"heading hash", u"#\u0301 Title [[a]]", 1, 0, u"#\u0301 Title a"},
        {"space after the hashes", u"## \u0301Title [[a]]", 0, 1, u""},
        {"quote marker", u">\u0301 quoted", 0, 0, u">\u0301 quoted"},
        {"list marker", u"- \u0301item", 0, 0, u"- \u0301item"},
        {"unmarked controls", u"```\n[[a]]\n```\n## Title\n> q\n- item", 0, 1, u"item"},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(qsizetype(s.wikilinks.size()), c.links) << c.name;
        EXPECT_EQ(qsizetype(s.headings.size()), c.headings) << c.name;
        EXPECT_EQ(s.excerpt, q(c.excerpt)) << c.name;
    }
    // A mark on the last "#" makes no space follow the run; a mark after the space is the heading's text.
    EXPECT_TRUE(scan(u"##\u0301 x", true).headings.empty());
    ASSERT_EQ(scan(u"# \u0301x", true).headings.size(), 1u);
}

TEST(MarkdownScanner, MarkupCharacterJoinedToItsNeighbour)
{
    // An asterisk carrying a combining mark, or one that a prepended sign (U+0600) joins, is another
    // character to the excerpt: no emphasis is removed.
    struct Case { const char* name; const char16_t* body; qint64 words; QStringList tags; const char16_t* excerpt; };
    const Case cases[] = {
        {"emphasis marker with a mark", u"**\u0301", 1, {}, u"**\u0301"},
        {"only the pair whose second asterisk is marked stays", u"**a**\u0301", 1, {}, u"a**\u0301"},
        {"a prepended sign takes the first asterisk in", u"\u0600**a", 1, {}, u"\u0600**a"},
        {"emphasis without marks still goes", u"**a** b\u0301", 2, {}, u"a b\u0301"},
        {"underscores and equals signs alike", u"__a__\u0301 ==b==\u0903", 2, {}, u"a__\u0301 b==\u0903"},
        // CommonMark reads code points: a tag is a tag whatever joins its "<" or ">" into a larger character,
        // and that whole character is blanked with it.
        {"less-than joined to a prepended sign", u"\u0600<t>", 0, {}, u""},
        {"the attribute of a tag after a prepended sign", u"\u0600<i i='#t'>", 0, {}, u""},
        {"a tag after a prepended sign and a space is masked", u"\u0600 <i i='#t'>", 1, {}, u"\u0600"},
        {"a tag ending in a marked \">\"", u"<b>x <i i='#t'>\u0301", 1, {}, u"x"},
        {"hash with a mark is no tag", u"x #\u0301t", 2, {}, u"x #\u0301t"},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(s.wordCount, c.words) << c.name;
        EXPECT_EQ(s.tags, c.tags) << c.name;
        EXPECT_EQ(s.excerpt, q(c.excerpt)) << c.name;
    }
}
