#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vesk {
inline void PrintTo(const TextRange& range, std::ostream* os)
{
    *os << '[' << range.location << ", " << range.end() << ')';
}
inline void PrintTo(const NoteScan::Wikilink& link, std::ostream* os)
{
    *os << "{target \"" << link.target.toStdString() << "\" heading "
        << (link.heading ? link.heading->toStdString() : "-") << " block "
        << (link.blockID ? link.blockID->toStdString() : "-") << " alias "
        << (link.alias ? link.alias->toStdString() : "-") << (link.isEmbed ? " embed" : "") << " ["
        << link.range.location << ", " << link.range.end() << ")}";
}
inline void PrintTo(const NoteScan::MarkdownLink& link, std::ostream* os)
{
    *os << "{\"" << link.text.toStdString() << "\" -> \"" << link.url.toStdString() << '"'
        << (link.isImage ? " image" : "") << '}';
}
} // namespace vesk

using namespace vesk;
using namespace vesk::MarkdownScanner;

namespace {

QString q(const char16_t* text) { return QString::fromUtf16(text); }

NoteScan::Wikilink link(QString target, TextRange range, std::optional<QString> heading = std::nullopt,
                        std::optional<QString> blockID = std::nullopt, std::optional<QString> alias = std::nullopt,
                        bool isEmbed = false)
{
    return NoteScan::Wikilink{std::move(target), std::move(heading), std::move(blockID), std::move(alias), isEmbed,
                              range};
}

TextRange bounds(qsizetype from, qsizetype to) { return TextRange::fromBounds(from, to); }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Line rules: headings, fences, indented code.

TEST(MarkdownScanner, EmptyBodyIsTheEmptyScan)
{
    EXPECT_EQ(scan(u"", true), NoteScan{});
    EXPECT_EQ(scan(u"", false), NoteScan{});
}

TEST(MarkdownScanner, HeadingLevels)
{
    struct Case { const char16_t* line; std::optional<qint64> level; };
    const Case cases[] = {
        {u"#", 1}, {u"###", 3}, {u"# Title", 1}, {u"###### six", 6},
        {u"####### seven", std::nullopt}, {u"#tag", std::nullopt}, {u"#\tx", std::nullopt},
        {u"", std::nullopt}, {u"x #", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headingLevel(c.line), c.level) << q(c.line).toStdString();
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
        {"hashes at the end of the text go too", u"# C#", QStringLiteral("C"), {{1, "C", 0}}},
        {"indented by spaces and tabs", u" \t# Spaced  ", QStringLiteral("Spaced"), {{1, "Spaced", 0}}},
        {"seven hashes are text", u"####### x", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.headings, c.headings) << c.name;
    }
}

TEST(MarkdownScanner, HeadingLineContributesNothingElse)
{
    const NoteScan s = scan(u"# Read [[Other]] #tag ^id", true);
    EXPECT_EQ(s.headings.size(), 1u);
    EXPECT_TRUE(s.wikilinks.empty());
    EXPECT_TRUE(s.tags.isEmpty());
    EXPECT_TRUE(s.blockIDs.isEmpty());
    EXPECT_EQ(s.wordCount, 0);
    EXPECT_EQ(s.excerpt, QString());
}

TEST(MarkdownScanner, AnEscapedPipeSeparatesTargetAndAlias)
{
    // In a table row the pipe of a wikilink is escaped so the row keeps its columns.
    const NoteScan s = scan(u"| Link | Note |\n| --- | --- |\n| [[Projects/Plan\\|the plan]] | [[Plan#Goals \\| goals]] |", true);
    ASSERT_EQ(s.wikilinks.size(), 2u);
    EXPECT_EQ(s.wikilinks[0], link(QStringLiteral("Projects/Plan"), bounds(32, 59), std::nullopt, std::nullopt,
                                   QStringLiteral("the plan")));
    EXPECT_EQ(s.wikilinks[1], link(QStringLiteral("Plan"), bounds(62, 85), QStringLiteral("Goals"), std::nullopt,
                                   QStringLiteral("goals")));
}

TEST(MarkdownScanner, FencesAndIndentedCodeHideTheirLines)
{
    struct Case { const char* name; const char16_t* body; qsizetype links; qsizetype tasks; };
    const Case cases[] = {
        {"backtick fence", u"```\n[[a]]\n```\n[[b]]", 1, 0},
        {"tilde marker does not close a backtick fence", u"```\n~~~\n[[a]]\n```\n[[b]]", 1, 0},
        {"info string after a closing marker still closes", u"```js\n[[a]]\n```text\n[[b]]", 1, 0},
        {"longer runs count as the marker", u"  ~~~~\n[[a]]\n~~~\n[[b]]", 1, 0},
        {"unclosed fence swallows the rest", u"[[a]]\n```\n[[b]]\n[[c]]", 1, 0},
        {"four spaces are indented code", u"    code [[x]]", 0, 0},
        {"a tab is indented code", u"\tcode [[x]]", 0, 0},
        {"indented list item is scanned", u"    - [ ] nested task [[x]]", 1, 1},
        {"tab before an ordered item is scanned", u"\t1. [x] item [[x]]", 1, 1},
        {"three spaces are not code", u"   text [[x]]", 1, 0},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(qsizetype(s.wikilinks.size()), c.links) << c.name;
        EXPECT_EQ(qsizetype(s.tasks.size()), c.tasks) << c.name;
    }
}

TEST(MarkdownScanner, LineNumbersCountLineFeedsOnly)
{
    // A carriage return stays part of its line; a trailing line feed yields a last, empty line.
    const NoteScan s = scan(u"a\r\n# H\r\n- [ ] t\r\n", true);
    ASSERT_EQ(s.headings.size(), 1u);
    EXPECT_EQ(s.headings[0].line, 1);
    EXPECT_EQ(s.headings[0].text, u"H\r");
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0].line, 2);
    EXPECT_EQ(s.tasks[0].text, u"t\r");
}

// ---------------------------------------------------------------------------------------------------
// Tasks and words.

TEST(MarkdownScanner, OrderedItems)
{
    struct Case { const char16_t* text; bool ordered; };
    const Case cases[] = {
        {u"1.", true}, {u"12) x", true}, {u"3.x", true}, {u"\u0663. arabic-indic", true}, {u"\u2167. roman", true},
        {u"12", false}, {u". x", false}, {u"a. x", false}, {u"1 . x", false}, {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOrderedItem(c.text), c.ordered) << q(c.text).toStdString();
}

TEST(MarkdownScanner, Tasks)
{
    struct Case { const char16_t* line; std::optional<NoteScan::TaskItem> task; };
    const Case cases[] = {
        {u"- [ ] buy milk", NoteScan::TaskItem{"buy milk", false, 4}},
        {u"- [x] done", NoteScan::TaskItem{"done", true, 4}},
        {u"* [X] done", NoteScan::TaskItem{"done", true, 4}},
        {u"+ [ ]   spaced  ", NoteScan::TaskItem{"spaced", false, 4}},
        {u"1. [-] done", NoteScan::TaskItem{"done", true, 4}},
        {u"2)[/] done", NoteScan::TaskItem{"done", true, 4}},
        {u"3.    [ ]x", NoteScan::TaskItem{"x", false, 4}},
        {u"- [\t] tab is a mark", NoteScan::TaskItem{"tab is a mark", true, 4}},
        {u"- [\U0001F600] emoji is one character", NoteScan::TaskItem{"emoji is one character", true, 4}},
        {u"- [ ]", NoteScan::TaskItem{"", false, 4}},
        {u"- [ ] `code` <b>kept</b>", NoteScan::TaskItem{"`code` <b>kept</b>", false, 4}},
        {u"- [] x", std::nullopt},
        {u"-[ ] x", std::nullopt},
        {u"- [  ] x", std::nullopt},
        {u"- [", std::nullopt},
        {u"[ ] x", std::nullopt},
        {u"- x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTask(c.line, 4), c.task) << q(c.line).toStdString();
}

TEST(MarkdownScanner, WordsAreRunsBetweenSpacesAndTabs)
{
    struct Case { const char16_t* body; qint64 words; };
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
        ASSERT_FALSE(s.wikilinks.empty()) << c.name;
        EXPECT_EQ(s.wikilinks.back().range, c.range) << c.name;
    }
}

TEST(MarkdownScanner, ExtractWikilinksCountsTheSourceLine)
{
    NoteScan s;
    const QString source = q(u"`\U0001F600` [[x]]");
    const QString masked = maskInlineCode(source);
    EXPECT_EQ(masked, q(u"    [[x]]"));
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
    struct Case { const char16_t* line; std::vector<L> links; };
    const Case cases[] = {
        {u"[a](b \"Title\")", {L{"a", "b", false}}},
        {u"[a](f(x))", {L{"a", "f(x)", false}}},
        {u"[a]()", {}},
        {u"[a]( \"t\")", {}},
        {u"![alt](i.png)", {L{"alt", "i.png", true}}},
        {u"[](x)", {L{"", "x", false}}},
        {u"[a](<b c> 'title')", {L{"a", "<b c> 'title'", false}}},
        {u"[[wiki]](x)", {}},
        {u"[a] (b)", {}},
        {u"[a](b [c](d)", {L{"c", "d", false}}},
        {u"[a](b) and [c](https://x.y/?q=1)", {L{"a", "b", false}, L{"c", "https://x.y/?q=1", false}}},
        {u"[a [b](c)", {L{"a [b", "c", false}}},
        {u"`[a](b)` [c](d)", {L{"c", "d", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.line, true).markdownLinks, c.links) << q(c.line).toStdString();
}

TEST(MarkdownScanner, Tags)
{
    struct Case { const char16_t* body; QStringList tags; };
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.body, true).tags, c.tags) << q(c.body).toStdString();
}

TEST(MarkdownScanner, BlockIDs)
{
    struct Case { const char16_t* body; QStringList ids; };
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
TEST(MarkdownScanner, MaskInlineCodeKeepsEveryCharacterInPlace)
{
    struct Case { const char16_t* line; const char16_t* masked; };
    const Case cases[] = {
        {u"no code", u"no code"},
        {u"Use `[[x]]` and `#y`", u"Use _______ and ____"},
        {u"open `code to the end", u"open ________________"},
        {u"`\U0001F600e\u0301` \u00E9", u"____ \u00E9"},
        {u"``", u"__"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskInlineCode(c.line), q(c.masked).replace(u'_', u' ')) << q(c.line).toStdString();
}

TEST(MarkdownScanner, MaskInlineCodeAndMarkup)
{
    struct Case { const char16_t* line; const char16_t* masked; };
    const Case cases[] = {
        {u"a <b>x</b> `c`", u"a ___x____ ___"},
        {u"<!-- [[hidden]] --> shown", u"___________________ shown"},
        {u"<code>#x</code> #y", u"_______________ #y"},
        {u"<i title='\U0001F600'>x</i>", u"_____________x____"},
        {u"a < b", u"a < b"},
        {u"only `code` <", u"only ______ <"},
        {u"`<b>`x`</b>`", u"_____x______"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskInlineCodeAndMarkup(c.line), q(c.masked).replace(u'_', u' ')) << q(c.line).toStdString();
}

TEST(MarkdownScanner, CodeAndMarkupHideLinksAndTags)
{
    struct Case {
        const char* name;
        const char16_t* line;
        bool masksMarkup;
        qsizetype wikilinks;
        QStringList tags;
    };
    const Case cases[] = {
        {"inline code", u"Use `[[x]]` and `#y`", true, 0, {}},
        {"link inside a tag attribute", u"<a title=\"[[x]] #t\">y</a>", true, 0, {}},
        {"attribute read when markup is not masked", u"<a title=\"[[x]] #t\">y</a>", false, 1, {"t"}},
        {"comment", u"<!-- [[x]] #t -->", true, 0, {}},
        {"paired code tag content", u"<code>[[x]] #t</code>", true, 0, {}},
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
    for (bool masks : {true, false}) {
        const NoteScan s = scan(u"<b>[[x]]</b>", masks);
        ASSERT_EQ(s.wikilinks.size(), 1u) << masks;
        EXPECT_EQ(s.wikilinks[0].range, bounds(3, 8)) << masks;
    }
}

TEST(MarkdownScanner, TagOfAtMost512UnitsIsMasked)
{
    // A tag spans at most 512 units from "<" through ">": one unit more and it is plain text, so the
    // link inside its attribute is read.
    auto line = [](qsizetype tagLength) {
        const QString head = QStringLiteral("<span title=\"[[inside]]");
        const QString tail = QStringLiteral("\">");
        return head + QString(tagLength - head.size() - tail.size(), u'x') + tail + QStringLiteral("text");
    };
    struct Case { qsizetype tagLength; qsizetype links; };
    const Case cases[] = {{511, 0}, {512, 0}, {513, 1}, {600, 1}};
    for (const Case& c : cases) {
        const QString text = line(c.tagLength);
        ASSERT_EQ(text.indexOf(u'>') + 1, c.tagLength);
        const NoteScan s = scan(text, true);
        EXPECT_EQ(qsizetype(s.wikilinks.size()), c.links) << c.tagLength;
    }
}

// ---------------------------------------------------------------------------------------------------
// Excerpt.

TEST(MarkdownScanner, Excerpt)
{
    struct Case { const char* name; const char16_t* body; const char16_t* excerpt; };
    const Case cases[] = {
        {"code is blanked, spaces kept", u"Run `make` now", u"Run        now"},
        {"skips headings, fences, code, blanks, tags, quotes and rules",
         u"# Title\n```\nfenced\n```\n    indented\n\n#tag #other\n> quote\n---\n  Body here  ", u"Body here"},
        {"list prefix, emphasis, wikilink alias and embed",
         u"- [ ] **Buy** [[milk|Milk]] ![[x.png]]", u"Buy Milk"},
        {"links keep their text, images go", u"See [doc](a.md) and ![img](i.png)  now", u"See doc and now"},
        {"judged on the unmasked line, the quote prefix still goes", u"<b>></b> not a quote", u"not a quote"},
        {"markup-only line is skipped", u"<!-- note -->\n<br>\nSecond", u"Second"},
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
    EXPECT_EQ(scan(QString(250, u'a'), true).excerpt, QString(200, u'a'));
    EXPECT_EQ(scan(QString(200, u'a'), true).excerpt, QString(200, u'a'));
    // Characters, not units: 250 emoji give 200 emoji (400 units).
    QString emoji;
    for (int i = 0; i < 250; ++i)
        emoji += q(u"\U0001F600");
    EXPECT_EQ(scan(emoji, true).excerpt, emoji.first(400));
    // More than 200 units but not more than 200 characters: nothing is cut.
    EXPECT_EQ(scan(emoji.first(300), true).excerpt, emoji.first(300));
}

TEST(MarkdownScanner, WithoutEmbeds)
{
    struct Case { const char16_t* text; const char16_t* result; };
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
    struct Case { const char16_t* line; std::optional<const char16_t*> judge; const char16_t* preview; };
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
        const std::optional<QStringView> judge = c.judge ? std::optional<QStringView>(*c.judge) : std::nullopt;
        EXPECT_EQ(plainPreview(c.line, judge), q(c.preview)) << q(c.line).toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// The linear implementations against direct, step-by-step readings of the rules, on random lines made
// of the characters that matter.

namespace {

QString randomLine(std::mt19937& random, QStringView alphabet, int maxLength)
{
    const int length = int(random() % unsigned(maxLength + 1));
    QString line;
    for (int i = 0; i < length; ++i)
        line.append(alphabet[qsizetype(random() % unsigned(alphabet.size()))]);
    return line;
}

// Repeatedly replace the first "[[" ... "]]" by its display text.
QString directWikilinkDisplay(QString text)
{
    while (true) {
        const qsizetype open = text.indexOf(u"[[");
        if (open < 0)
            return text;
        const qsizetype close = text.indexOf(u"]]", open + 2);
        if (close < 0)
            return text;
        const QString inner = text.mid(open + 2, close - open - 2);
        QString display = inner;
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
    if (!input.contains(u"](") && !input.contains(u"![["))
        return input;
    QString text = input;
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
        const bool image = text[i] == u'!' && i + 1 < text.size() && text[i + 1] == u'[';
        const qsizetype open = image ? i + 1 : i;
        if (text[open] == u'[' && !(open + 1 < text.size() && text[open + 1] == u'[')) {
            const qsizetype bracket = text.indexOf(u']', open + 1);
            if (bracket >= 0 && bracket + 1 < text.size() && text[bracket + 1] == u'(') {
                const qsizetype paren = text.indexOf(u')', bracket + 1);
                if (paren >= 0) {
                    if (!image)
                        out += text.mid(open + 1, bracket - open - 1);
                    i = paren + 1;
                    continue;
                }
            }
        }
        out += text[i];
        ++i;
    }
    if (out == input)
        return input;
    while (out.contains(u"  "))
        out.replace(QStringLiteral("  "), QStringLiteral(" "));
    while (out.startsWith(u' '))
        out.remove(0, 1);
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

std::vector<std::pair<qsizetype, qsizetype>> directWikilinkSpans(const QString& c)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype n = c.size();
    qsizetype i = 0;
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
                if (j > i + 2)
                    spans.emplace_back(i, j + 2);
                i = j + 2;
            } else {
                i += 2;
            }
        } else {
            ++i;
        }
    }
    return spans;
}

std::vector<NoteScan::MarkdownLink> directMarkdownLinks(const QString& c)
{
    std::vector<NoteScan::MarkdownLink> links;
    const qsizetype n = c.size();
    qsizetype i = 0;
    while (i < n) {
        if (c[i] != u'[') {
            ++i;
            continue;
        }
        if (i + 1 < n && c[i + 1] == u'[') {
            i += 2;
            continue;
        }
        const qsizetype bracket = c.indexOf(u']', i + 1);
        if (bracket < 0 || bracket + 1 >= n || c[bracket + 1] != u'(') {
            ++i;
            continue;
        }
        qsizetype k = bracket + 2;
        int depth = 0;
        for (; k < n; ++k) {
            if (c[k] == u'(')
                ++depth;
            else if (c[k] == u')' && depth-- == 0)
                break;
        }
        if (k >= n) {
            ++i;
            continue;
        }
        QString url = c.mid(bracket + 2, k - bracket - 2);
        if (const qsizetype title = url.indexOf(u" \""); title >= 0)
            url.truncate(title);
        if (!url.isEmpty())
            links.push_back({c.mid(i + 1, bracket - i - 1), url, i >= 1 && c[i - 1] == u'!'});
        i = k + 1;
    }
    return links;
}

} // namespace

TEST(MarkdownScanner, WikilinkDisplayMatchesDirectReading)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40000; ++round) {
        const QString line = round % 2 ? randomLine(random, u"[]|ab", 24) : randomLine(random, u"[]|a", 14);
        EXPECT_EQ(plainPreview(line, std::nullopt), directWikilinkDisplay(line)) << line.toStdString();
    }
}

TEST(MarkdownScanner, WithoutEmbedsMatchesDirectReading)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        const QString line = randomLine(random, u"![]()a ", 24);
        EXPECT_EQ(withoutEmbeds(line), directWithoutEmbeds(line)) << line.toStdString();
    }
}

TEST(MarkdownScanner, LinkExtractionMatchesDirectReading)
{
    std::mt19937 random(13);
    for (int round = 0; round < 20000; ++round) {
        const QString line = randomLine(random, u"[]()!a \"", 24);
        NoteScan s;
        extractWikilinks(line, 0, s);
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        for (const NoteScan::Wikilink& l : s.wikilinks)
            spans.emplace_back(l.range.location, l.range.end());
        std::vector<std::pair<qsizetype, qsizetype>> expected;
        for (auto [from, to] : directWikilinkSpans(line)) {
            const QString inner = line.mid(from + 2, to - from - 4).trimmed();
            if (inner.isEmpty())
                continue;
            expected.emplace_back(from >= 1 && line[from - 1] == u'!' ? from - 1 : from, to);
        }
        EXPECT_EQ(spans, expected) << line.toStdString();

        NoteScan links;
        extractMarkdownLinks(line, links);
        EXPECT_EQ(links.markdownLinks, directMarkdownLinks(line)) << line.toStdString();
    }
}

TEST(MarkdownScanner, PathologicalLinesStayCorrect)
{
    // Shapes that make a naive reading quadratic; a linear one finishes them at once.
    const qsizetype n = 50000;
    const QString opens = q(u"[[").repeated(n);
    const NoteScan unclosed = scan(opens + QStringLiteral(" [[a]]"), true);
    ASSERT_EQ(unclosed.wikilinks.size(), 1u);
    EXPECT_EQ(unclosed.wikilinks[0].range, bounds(2 * n + 1, 2 * n + 6));

    const QString nested = opens + QStringLiteral("x") + q(u"]]").repeated(n);
    const NoteScan deep = scan(nested, true);
    ASSERT_EQ(deep.wikilinks.size(), 1u);
    EXPECT_EQ(deep.wikilinks[0].range, bounds(0, 4 * n + 1));
    EXPECT_EQ(deep.excerpt, u"x");

    const QString parens = q(u"[a](").repeated(n);
    EXPECT_TRUE(scan(parens, true).markdownLinks.empty());
    EXPECT_TRUE(scan(q(u"[a").repeated(n), true).markdownLinks.empty());

    const QString embeds = q(u"![[").repeated(n) + QStringLiteral("]]");
    EXPECT_EQ(withoutEmbeds(embeds), QString());

    const QString spaces = QStringLiteral("[a](b)") + QString(2 * n, u' ') + QStringLiteral("x");
    EXPECT_EQ(withoutEmbeds(spaces), u"a x");

    const NoteScan markup = scan(q(u"<b `x` ").repeated(n) + QStringLiteral("#t"), true);
    EXPECT_EQ(markup.tags, QStringList{"t"});
}

TEST(MarkdownScanner, CharactersAreGraphemeClusters)
{
    // Each character inside code becomes one space, so the masked length counts the characters; the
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
        const QString line = QStringLiteral("`\t") + inner + QStringLiteral("\t`");
        const QString masked = maskInlineCode(line);
        EXPECT_EQ(masked, QString(unicode::graphemeCount(line), u' ')) << round;
    }
}

TEST(MarkdownScanner, MarkerWithACombiningMarkIsAnotherCharacter)
{
    // A mark on the last character of a fence, indentation, heading, list or quote marker makes it a
    // different character, so the line is read as ordinary text.
    struct Case { const char* name; const char16_t* body; qsizetype links; qsizetype headings; const char16_t* excerpt; };
    const Case cases[] = {
        {"fence", u"```\u0301\n[[a]]", 1, 0, u"`\u0301"}, // two backticks open and close a code span
        {"tilde fence", u"~~~\u0301\n[[a]]", 1, 0, u"~~~\u0301"},
        {"four spaces", u"   \u00A0x\n    \u0301[[a]]", 1, 0, u"x"},
        {"heading hash", u"#\u0301 Title [[a]]", 1, 0, u"#\u0301 Title a"},
        {"space after the hashes", u"## \u0301Title [[a]]", 1, 0, u""},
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
    EXPECT_EQ(headingLevel(u"##\u0301 x"), std::nullopt);
    EXPECT_EQ(headingLevel(u"# \u0301x"), std::nullopt);
}

TEST(MarkdownScanner, MarkupCharacterJoinedToItsNeighbourIsText)
{
    // An asterisk carrying a combining mark, or a "<" that a prepended sign (U+0600) joins, is another
    // character: no emphasis, no tag or inline HTML, and so nothing is masked.
    struct Case { const char* name; const char16_t* body; qint64 words; QStringList tags; const char16_t* excerpt; };
    const Case cases[] = {
        {"emphasis marker with a mark", u"**\u0301", 1, {}, u"**\u0301"},
        {"only the pair whose second asterisk is marked stays", u"**a**\u0301", 1, {}, u"a**\u0301"},
        {"a prepended sign takes the first asterisk in", u"\u0600**a", 1, {}, u"\u0600**a"},
        {"emphasis without marks still goes", u"**a** b\u0301", 2, {}, u"a b\u0301"},
        {"underscores and equals signs alike", u"__a__\u0301 ==b==\u0903", 2, {}, u"a__\u0301 b==\u0903"},
        {"less-than joined to a prepended sign", u"\u0600<t>", 1, {}, u"\u0600<t>"},
        {"the attribute of a tag that is no tag", u"\u0600<i i='#t'>", 2, {"t"}, u"\u0600<i i='#t'>"},
        {"a tag after a prepended sign and a space is masked", u"\u0600 <i i='#t'>", 1, {}, u"\u0600"},
        {"a tag ending in a marked \">\" is no tag", u"<b>x <i i='#t'>\u0301", 3, {"t"}, u"x <i i='#t'>\u0301"},
        {"hash with a mark is no tag", u"x #\u0301t", 2, {}, u"x #\u0301t"},
    };
    for (const Case& c : cases) {
        const NoteScan s = scan(c.body, true);
        EXPECT_EQ(s.wordCount, c.words) << c.name;
        EXPECT_EQ(s.tags, c.tags) << c.name;
        EXPECT_EQ(s.excerpt, q(c.excerpt)) << c.name;
    }
}
