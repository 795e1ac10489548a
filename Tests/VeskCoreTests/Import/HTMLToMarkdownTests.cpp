// HTML to Markdown: blocks, lists and checklists, links and images, tables, preformatted text and the
// blank-line rules, one case per edge; and what cmark-gfm reads back from link targets, lists and code.

#include "Import/HTMLToMarkdown.h"
#include "Markdown/FrontmatterDoc.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Feeds HTML fragments to HTMLToMarkdown and checks the Markdown in two ways. The first half
// compares it with the exact text each case expects, so a change of one space or blank line fails.
// The second half hands the Markdown to the cmark-gfm program and compares the HTML that comes
// back, with white space and paragraph tags removed from both sides, against the page or against
// HTML written out in the test. Tests that need the program look for it first and are skipped
// where it is not installed. No state passes between tests; the cases travel as parameters of
// empty fixtures.
struct RenderCase {
    // Becomes the last part of the test's name through the lambda that ends each suite. GoogleTest
    // takes letters, digits and underscores here, and a name may appear once within a suite; two
    // suites may share one because their prefixes differ.
    const char* name;
    // UTF-16 text read up to its terminating null, as fromUtf16 is called without a length; a null
    // character inside a case would cut the page short there.
    const char16_t* html;
    // The whole output, not a part of it. It ends without a line feed, since the conversion writes
    // none after the last line.
    const char16_t* markdown;
};

// Empty on purpose: it only ties the case type to the test body, so a new group of cases needs
// another INSTANTIATE_TEST_SUITE_P with a prefix not yet used for this fixture, and no new test.
class HTMLToMarkdownTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(HTMLToMarkdownTest, Renders)
{
    // Both sides become UTF-8 std::string so that GoogleTest prints a mismatch as readable text;
    // it has no printer of its own for QString.
    EXPECT_EQ(HTMLToMarkdown::convert(QString::fromUtf16(GetParam().html)).toStdString(), QString::fromUtf16(GetParam().markdown).toStdString());
}

// A line break is a backslash at the line's end, and two in a row make one, since an empty line
// would split the paragraph: "b<br><br>c" gives "b\" and then "c". A code span's fence is longer
// than the backticks inside it, so a`b stands between double backticks. Text that starts with a
// backtick or has a space at both ends gets one more space on each side, which a Markdown reader
// strips again. Superscript 30 has Unicode digits, while "st" stays in its sup tags.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"empty", u"", u""},
        RenderCase{"onlyWhiteSpace", u"  \n\t ", u""},
        RenderCase{"onlyIgnoredElements", u"<span></span><font><u></u></font>", u""},
        RenderCase{"boldWord", u"<p>a <b>bold</b> word</p>", u"a **bold** word"},
        RenderCase{"twoParagraphs", u"<p>one</p><p>two</p>", u"one\n\ntwo"},
        RenderCase{"spacesInsideBold", u"<p>x<b> y </b>z</p>", u"x **y** z"},
        RenderCase{"splitBoldRunMerges", u"<p><b>a</b><b>b</b></p>", u"**ab**"},
        RenderCase{"emptyHeadingVanishes", u"<h2></h2><p>x</p>", u"x"},
        RenderCase{"headingAfterText", u"text<h2>Title</h2>more", u"text\n\n## Title\n\nmore"},
        // A blank line inside a quote keeps its marker, so the quote goes on past it.
        RenderCase{"headingInQuote", u"<blockquote><h1>T</h1>body</blockquote>", u"> # T\n>\n> body"},
        RenderCase{"strayClosingQuote", u"a</blockquote>b", u"a\n\nb"},
        RenderCase{"lineBreak", u"<p>a<br>b</p>", u"a\\\nb"},
        RenderCase{"lineBreakAtParagraphEndDropped", u"<p>a<br></p><p>b<br><br>c</p>", u"a\n\nb\\\nc"},
        RenderCase{"lineBreakInHeadingIsSpace", u"<h2>a<br>b</h2>", u"## a b"},
        RenderCase{"rule", u"a<hr>b", u"a\n\n---\n\nb"},
        RenderCase{"inlineMarkers", u"<i>i</i> <em>e</em> <s>s</s> <del>d</del> <strike>k</strike> <u>u</u>",
                   u"*i* *e* ~~s~~ ~~d~~ ~~k~~ u"},
        RenderCase{"escapedText", u"<p>a*b_c [d]</p>", u"a\\*b\\_c \\[d\\]"},
        // Escaped angle brackets stay text outside code: a bare "<xsl:sort>" would be read as a tag and hidden.
        RenderCase{"escapedTagsStayText", u"<p>use &lt;xsl:sort&gt; or &lt;/b&gt;, &lt;!-- x --&gt;, &lt;http://x.org&gt;; a &lt; b</p>",
                   u"use \\<xsl:sort> or \\</b>, \\<!-- x -->, \\<http://x.org>; a < b"},
        RenderCase{"escapedTagsInCodeAsTheyAre", u"<p><code>&lt;xsl:sort&gt;</code></p><pre>&lt;xsl:sort&gt;</pre>",
                   u"`<xsl:sort>`\n\n```\n<xsl:sort>\n```"},
        RenderCase{"escapedTagInACell", u"<table><tr><td>&lt;ffi.h&gt;</td></tr></table>", u"| \\<ffi.h> |\n| --- |"},
        RenderCase{"codeSpan", u"<p>run <code>ls</code></p>", u"run `ls`"},
        RenderCase{"codeTextNotEscaped", u"<p><code>ERR_ASSERTION</code> and <code>a*b [c]</code></p>", u"`ERR_ASSERTION` and `a*b [c]`"},
        RenderCase{"codeWithBackticks", u"<code>a`b</code> <code>`x</code> <code> y </code>", u"``a`b`` `` `x `` `  y  `"},
        RenderCase{"markersInsideCodeDropped", u"<code><b>x</b>_<a href=\"u\">y</a></code>", u"`x_y`"},
        RenderCase{"superscriptDigits", u"<p>2<sup>30</sup> and x<sup>n+1</sup></p>", u"2\u00B3\u2070 and x\u207F\u207A\u00B9"},
        RenderCase{"subscriptDigits", u"<p>H<sub>2</sub>O</p>", u"H\u2082O"},
        RenderCase{"superscriptWithoutUnicodeFormKeptAsHTML", u"<p>1<sup>st</sup> and a<sub>i,j</sub></p>",
                   u"1<sup>st</sup> and a<sub>i,j</sub>"},
        RenderCase{"adjacentHeadingsStayTwo", u"<h4>(p)</h4><h4>(p)</h4>", u"#### (p)\n\n#### (p)"},
        RenderCase{"nbspBecomesSpace", u"<p>a&nbsp;&nbsp;b</p>", u"a b"},
        RenderCase{"titleTextKept", u"<html><head><title>T</title></head><body><p>x</p></body></html>", u"T\n\nx"},
        RenderCase{"scriptDropped", u"<p>a<script>var x = '<p>';</script>b</p>", u"ab"},
        // A "<" that opens no tag is text, and the page goes on after it.
        RenderCase{"lessThanSpaceKeepsTheRest", u"<p>if a < b then c</p><p>d</p>", u"if a < b then c\n\nd"},
        RenderCase{"lessThanEqualsKeepsTheRest", u"<p>if a<=b then c</p><p>d</p>", u"if a<=b then c\n\nd"},
        RenderCase{"arrowKeepsTheRest", u"<p>arrow <- here</p><p>d</p>", u"arrow <- here\n\nd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A child list is indented to its parent's text column: two spaces under "- ", three under "1. ".
// The levels stop at six, so items 7 and 8 are written at the ten spaces of item 6. A checklist
// item in a numbered list is written "- [ ]" but still uses up its number, so the next item is
// "2.". Only the exact value "true" of data-checked ticks a box; "TRUE" and an empty value leave
// it open. A second paragraph joins its item by a backslash break, which keeps the list tight.
INSTANTIATE_TEST_SUITE_P(
    Lists, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"nestedUnordered", u"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
                   u"- a\n  - b\n    - c\n- d"},
        RenderCase{"orderedFromItsStart", u"<ol start=\"5\"><li>a</li><li>b</li></ol><ol><li>c</li></ol>",
                   u"5. a\n6. b\n\n1. c"},
        RenderCase{"paragraphInItem", u"<ul><li><p>text</p></li></ul>", u"- text"},
        RenderCase{"secondParagraphStaysInItem", u"<ul><li><p>a</p><p>b</p></li><li>c</li></ul>", u"- a\\\n  b\n- c"},
        RenderCase{"nestedUnderNumberAtItsTextColumn", u"<ol><li>a<ul><li>b</li></ul></li></ol>", u"1. a\n   - b"},
        RenderCase{"emptyItemKeepsMarker", u"<ul><li></li><li>x</li></ul>", u"- \n- x"},
        // A list that opens an item before its text: the text stays in the item.
        RenderCase{"listBeforeItemText", u"<ul><li><ul><a href=\"a\">One</a></ul></li><li><ul><a href=\"b\">Two</a></ul></li></ul>",
                   u"- [One](a)\n- [Two](b)"},
        RenderCase{"listBeforeItemTextLaterLines", u"<ul><li><ul><a href=\"a\">One</a><br><a href=\"b\">Two</a></ul></li></ul>",
                   u"- [One](a)\\\n  [Two](b)"},
        RenderCase{"listAfterText", u"intro<ul><li>a</li></ul>after", u"intro\n\n- a\n\nafter"},
        RenderCase{"itemWithoutList", u"<li>loose</li>", u"- loose"},
        RenderCase{"checklistClass", u"<ul class=\"Checklist\"><li>a</li><li class=\"checked\">b</li><li class=\"unchecked\">c</li></ul>",
                   u"- [ ] a\n- [x] b\n- [ ] c"},
        RenderCase{"todoDataTag", u"<ul data-tag=\"to-do\"><li data-tag=\"to-do:complete\">a</li><li>b</li></ul>",
                   u"- [x] a\n- [ ] b"},
        RenderCase{"dataChecked", u"<ul><li data-checked=\"true\">a</li><li data-checked=\"TRUE\">b</li><li data-checked>c</li></ul>",
                   u"- [x] a\n- [ ] b\n- [ ] c"},
        RenderCase{"checkClassOnItem", u"<ol><li class=\"check\">a</li><li>b</li></ol>", u"- [ ] a\n2. b"},
        RenderCase{"strayClosingList", u"a</ul>b", u"a\n\nb"},
        RenderCase{"nestingCappedAtSixLevels",
                   u"<ul><li>1<ul><li>2<ul><li>3<ul><li>4<ul><li>5<ul><li>6<ul><li>7<ul><li>8</li></ul></li></ul></li></ul></li></ul></li></ul></li></ul></li></ul></li></ul>",
                   u"- 1\n  - 2\n    - 3\n      - 4\n        - 5\n          - 6\n          - 7\n          - 8"},
        RenderCase{"quotesCappedAtSixLevels", u"<blockquote><blockquote><blockquote><blockquote><blockquote><blockquote><blockquote>deep",
                   u"> > > > > > deep"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LinksAndImages, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"link", u"<a href=\"https://x.org\">site</a>", u"[site](https://x.org)"},
        RenderCase{"linkTextIsUrl", u"<a href=\"https://x.org\">https://x.org</a>", u"<https://x.org>"},
        RenderCase{"linkWithoutHref", u"<a>text</a> <a href=\"\">more</a>", u"text more"},
        RenderCase{"linkWithoutText", u"a<a href=\"https://x.org\"></a>b", u"ab"},
        RenderCase{"linkHrefUnescaped", u"<a href=\"a_b(c)\">t</a>", u"[t](a_b(c))"},
        RenderCase{"linkTargetWithSpace", u"<a href=\"my file.html\">t</a>", u"[t](<my file.html>)"},
        RenderCase{"linkTargetWithUnbalancedParenthesis", u"<a href=\"a)b\">t</a>", u"[t](<a)b>)"},
        RenderCase{"linkTargetWithAngleBrackets", u"<a href=\"a b&lt;c&gt;\">t</a>", u"[t](<a b\\<c\\>>)"},
        RenderCase{"linkTargetBackslashAndReference", u"<a href=\"a\\_b?x=1&amp;copy;\">t</a>", u"[t](a\\\\_b?x=1\\&copy;)"},
        RenderCase{"linkTargetLineBreakDropped", u"<a href=\"https://x.org/a\nb\">t</a>", u"[t](https://x.org/ab)"},
        RenderCase{"relativeTextEqualToTargetIsNoAutolink", u"<a href=\"notes\">notes</a>", u"[notes](notes)"},
        RenderCase{"imageTargetWithSpace", u"<img src=\"my pic.png\">", u"![](<my pic.png>)"},
        RenderCase{"boldInsideLink", u"<a href=\"u\"><b>t</b></a>", u"[**t**](u)"},
        RenderCase{"strayClosingLink", u"x</a>", u"x"},
        RenderCase{"imageWithoutSource", u"a<img alt=\"x\">b", u"ab"},
        RenderCase{"image", u"<img src=\"pic.png\" alt=\"A *b*\">", u"![A *b*](pic.png)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe table must have a header row, so the first row becomes it even when it is made of td
// cells. Short rows are padded to the widest one: two cells above three give "| a | b |  |". A
// table inside a cell is folded into one line, its cells parted by an escaped bar and its rows by
// a slash, because a pipe table's cell cannot hold another table. A break at a cell's end is
// dropped, so "x<br>y<br>" becomes "x<br>y".
INSTANTIATE_TEST_SUITE_P(
    Tables, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"paddedToWidestRow", u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr></table>",
                   u"| a | b |  |\n| --- | --- | --- |\n| c | d | e |"},
        RenderCase{"pipeEscapedAndBreakKept", u"<table><tr><th>a|b</th></tr><tr><td>x<br>y<br></td></tr></table>",
                   u"| a\\|b |\n| --- |\n| x<br>y |"},
        RenderCase{"noCells", u"<p>a</p><table><tr></tr></table><p>b</p>", u"a\n\nb"},
        RenderCase{"captionLost", u"<table><caption>Cap</caption><tr><td>x</td></tr></table>", u"| x |\n| --- |"},
        RenderCase{"nestedTableFlattened",
                   u"<table><tr><td>x<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table></td></tr></table>",
                   u"| x a \\| b / c \\| d |\n| --- |"},
        RenderCase{"unclosedTableLost", u"<p>a</p><table><tr><td>lost", u"a"},
        RenderCase{"tableAfterText", u"before<table><tr><td>x</td></tr></table>after", u"before\n\n| x |\n| --- |\n\nafter"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every word boundary the page draws stays one: a term and its definition stand on lines of their own, a
// line break in preformatted text stays in the block, and the paragraphs, items and lines of a cell stay
// apart inside the cell (a pipe table's cell holds no line feed: "<br>" separates them, as GFM reads it).
INSTANTIATE_TEST_SUITE_P(
    WordBoundaries, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"termAndDefinition", u"<dl><dt>golf</dt><dd>hotel</dd></dl>", u"golf\\\nhotel"},
        RenderCase{"definitionListBetweenParagraphs", u"<p>a</p><dl><dt>t1</dt><dd>d1</dd><dd>d2</dd><dt>t2</dt><dd>d3</dd></dl><p>b</p>",
                   u"a\n\nt1\\\nd1\\\nd2\n\nt2\\\nd3\n\nb"},
        RenderCase{"definitionHoldingParagraphs", u"<dl><dt>india</dt><dd><p>juliet</p><p>kilo</p></dd></dl>",
                   u"india\n\njuliet\n\nkilo"},
        RenderCase{"definitionListInAnItem", u"<ul><li><dl><dt>t</dt><dd>d</dd></dl></li><li>x</li></ul>", u"- t\\\n  d\n- x"},
        RenderCase{"lineBreakInPre", u"<pre>a<br />b</pre>", u"```\na\nb\n```"},
        RenderCase{"lineBreaksInPreAmongText",
                   u"<pre class=\"programlisting\">Structure <a name=\"x\">xsltCompilerCtxt</a><br />struct _x {<br />    int n;<br />}</pre>",
                   u"```\nStructure xsltCompilerCtxt\nstruct _x {\n    int n;\n}\n```"},
        RenderCase{"paragraphsInACell", u"<table><tr><td><p>p1</p><p>p2</p></td></tr></table>", u"| p1<br>p2 |\n| --- |"},
        RenderCase{"textAroundAParagraphInACell", u"<table><tr><td>a<p>b</p>c</td></tr></table>", u"| a<br>b<br>c |\n| --- |"},
        RenderCase{"boldParagraphsInACell", u"<table><tr><td><p><b>p1</b></p><p><i>p2</i></p></td></tr></table>",
                   u"| **p1**<br>*p2* |\n| --- |"},
        RenderCase{"orderedListInACell", u"<p>before</p><table><tr><td><ol><li>x</li><li><p>y</p></li></ol></td></tr></table>",
                   u"before\n\n| 1. x<br>2. y |\n| --- |"},
        RenderCase{"headingAndRuleInACell", u"<table><tr><td><h3>t</h3>a<hr>b</td></tr></table><p>after</p>",
                   u"| t<br>a<br>b |\n| --- |\n\nafter"},
        RenderCase{"preInACell", u"<table><tr><td><pre>a |b\n  c</pre></td></tr></table>", u"| `a \\|b`<br>`  c` |\n| --- |"},
        RenderCase{"emptyParagraphsInACellAddNothing", u"<table><tr><td><p></p>x<p></p></td></tr></table>", u"| x |\n| --- |"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fence must be longer than any run of backticks at hand: a block that holds a line of three
// gets a fence of four, or that line would close it early. Several blank lines in a row shrink to
// one, and a block with nothing but line feeds writes no fence yet still parts the text around it.
// Inside a quote each line carries the marker, blank ones too, since a line without it would end
// the quote and the block. Entities are decoded, but no backslash is added, because a reader would
// show it in code.
INSTANTIATE_TEST_SUITE_P(
    Preformatted, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"fenced", u"<pre><code>a  *b*\n\tc</code></pre>", u"```\na  *b*\n\tc\n```"},
        RenderCase{"innerBlankLinesReduced", u"<pre>a\n\n\n\nb</pre>", u"```\na\n\nb\n```"},
        RenderCase{"emptyPreNoFence", u"a<pre>\n\n</pre>b", u"a\n\nb"},
        RenderCase{"entitiesDecodedNotEscaped", u"<pre>&lt;b&gt; x_y</pre>", u"```\n<b> x_y\n```"},
        RenderCase{"unclosedPreKeepsItsText", u"<p>a</p><pre>kept\n  text", u"a\n\n```\nkept\n  text\n```"},
        RenderCase{"lessThanInPreKeepsTheRest", u"<h1>T</h1><pre>if {$x<0} {error \"y\"}</pre><p>after</p>",
                   u"# T\n\n```\nif {$x<0} {error \"y\"}\n```\n\nafter"},
        RenderCase{"fenceLongerThanBackticksInside", u"<pre>a\n```\nb</pre>", u"````\na\n```\nb\n````"},
        RenderCase{"preInQuoteKeepsThePrefix", u"<blockquote><pre>x\n\ny</pre></blockquote>after", u"> ```\n> x\n>\n> y\n> ```\n\nafter"},
        // Emphasis in a fenced block has no form there: its markers stay out of the block and off the lines after it.
        RenderCase{"emphasisInPreLeavesNoMarkers",
                   u"<pre class=\"example\"><em><code>ffi_status</code></em> <strong>ffi_prep_cif</strong> (<i>cif</i>)\n<b><em>x</em></b></pre><p>after</p>",
                   u"```\nffi_status ffi_prep_cif (cif)\nx\n```\n\nafter"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table in a list item is a block of the item: after the marker of an item it opens, else after a blank line,
// at the item's text column. Emphasis around nothing (an icon font's "<i>") writes nothing.
INSTANTIATE_TEST_SUITE_P(
    ItemsAndEmphasis, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"tableAfterItemText",
                   u"<ol><li><p>Install it.</p><table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table></li><li>Done.</li></ol>",
                   u"1. Install it.\n\n   | a | b |\n   | --- | --- |\n   | 1 | 2 |\n\n2. Done."},
        RenderCase{"tableOpensItem", u"<ul><li><table><tr><td>a</td></tr></table></li><li>b</li></ul>", u"- \n  | a |\n  | --- |\n\n- b"},
        RenderCase{"tableInNestedItem", u"<ul><li>x<ul><li>y<table><tr><td>a</td></tr></table></li></ul></li></ul>",
                   u"- x\n  - y\n\n    | a |\n    | --- |"},
        RenderCase{"tableOutsideListsUnchanged", u"<p>p</p><table><tr><td>a</td></tr></table>", u"p\n\n| a |\n| --- |"},
        RenderCase{"emptyIconInACell", u"<table><tr><td><i class=\"fa icon-warning\"></i> Careful</td><td><b></b></td></tr></table>",
                   u"| Careful |  |\n| --- | --- |"},
        RenderCase{"emptyEmphasisInText", u"<p>a<b></b>b <i class=\"icon\"></i>c<em><strong></strong></em><s> </s>d</p>", u"ab c d"},
        // A plain-text heading's underline of tildes opens no code fence.
        RenderCase{"tildeUnderlineIsText", u"<p>Building<br>~~~~~~~~<br>Run make.</p><p>~~~ x</p>", u"Building\\\n\\~~~~~~~~\\\nRun make.\n\n\\~~~ x"},
        RenderCase{"emphasisWithTextKept", u"<p><i></i><b>x</b> <em>y<i></i></em></p>", u"**x** *y*"},
        // A "!" right before a link would make it a picture; one elsewhere stays as it is.
        RenderCase{"bangBeforeALinkIsEscaped", u"<p>if (!<a href=\"f.html\">flag</a>) go!</p><p><em>Wow!</em><a href=\"g.html\">g</a></p>",
                   u"if (\\![flag](f.html)) go!\n\n*Wow!*[g](g.html)"},
        // Bold around an item's paragraphs closes at each paragraph's end and opens again in the next; the
        // line it leaves empty gets no line break of its own, and the page's last line none after it.
        RenderCase{"boldAroundItemParagraphs", u"<ul><li><b><p>x</p></b></li><li><p>a</p><b><p>y</p></b></li></ul><ol><b><p><b>",
                   u"- **x**\n- a\\\n  **y**"}),
    [](const auto& info) { return std::string(info.param.name); });

// End tags HTML lets a page leave out: the page converts exactly as with them written, and nothing in the
// cells or after them is lost.
struct OptionalEndTagCase {
    // Test name suffix, under the same rules as the name of a RenderCase.
    const char* name;
    // The page as authors may write it, with the optional end tags left out, so the conversion
    // must infer where each cell, row, item or paragraph ends.
    const char16_t* omitted;
    // The same page with those end tags in place. Keep the two in step when editing a case: they
    // are meant to differ in end tags and nothing else.
    const char16_t* written;
    // One expectation for both pages, which is what makes them equal to each other.
    const char16_t* markdown;
};

class HTMLOptionalEndTagTest : public ::testing::TestWithParam<OptionalEndTagCase> {};

TEST_P(HTMLOptionalEndTagTest, ConvertsAsWithTheEndTagsWritten)
{
    const OptionalEndTagCase& c = GetParam();
    // The page with its end tags is checked under its own message. If this line fails as well, the
    // fault lies in the conversion of the elements; if only the next one fails, it lies in how the
    // missing end tags are inferred.
    EXPECT_EQ(HTMLToMarkdown::convert(QString::fromUtf16(c.written)), QString::fromUtf16(c.markdown)) << "the page with its end tags";
    EXPECT_EQ(HTMLToMarkdown::convert(QString::fromUtf16(c.omitted)), QString::fromUtf16(c.markdown));
}

// The nested cases check how far an inferred end tag reaches. In "tableInACell" the td before "b"
// ends the inner cell "a" alone, while the td after the inner table's end closes the outer cell,
// which gives two columns: "x a \| b" and "y". In "nestedListItems" the second inner li must not
// close the outer item "one"; the li after the inner list does. A table start tag also ends an
// open paragraph, so "before" stays a paragraph of its own above the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, HTMLOptionalEndTagTest,
    ::testing::Values(
        OptionalEndTagCase{"cellsAndRows", u"<table><tr><th> Name <th> Result <tr><td> alpha <td> first row </table>",
                           u"<table><tr><th> Name </th><th> Result </th></tr><tr><td> alpha </td><td> first row </td></tr></table>",
                           u"| Name | Result |\n| --- | --- |\n| alpha | first row |"},
        OptionalEndTagCase{"sectionsThenParagraph",
                           u"<table><thead><tr><th>a<th>b<tbody><tr><td>1<td>2<tr><td>3<td>4<tfoot><tr><td>x<td>y</table><p>after",
                           u"<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr><tr><td>3</td>"
                           u"<td>4</td></tr></tbody><tfoot><tr><td>x</td><td>y</td></tr></tfoot></table><p>after</p>",
                           u"| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n| x | y |\n\nafter"},
        OptionalEndTagCase{"paragraphBeforeAndAfterTable", u"<p>before<table><tr><td>x<td>y</table><p>after",
                           u"<p>before</p><table><tr><td>x</td><td>y</td></tr></table><p>after</p>",
                           u"before\n\n| x | y |\n| --- | --- |\n\nafter"},
        OptionalEndTagCase{"tableInACell", u"<table><tr><td>x<table><tr><td>a<td>b</table><td>y</table>",
                           u"<table><tr><td>x<table><tr><td>a</td><td>b</td></tr></table></td><td>y</td></tr></table>",
                           u"| x a \\| b | y |\n| --- | --- |"},
        OptionalEndTagCase{"listItems", u"<ul><li>a<li>b</ul><p>c", u"<ul><li>a</li><li>b</li></ul><p>c</p>", u"- a\n- b\n\nc"},
        OptionalEndTagCase{"nestedListItems", u"<ol><li>one<ul><li>a<li>b</ul><li>two</ol>",
                           u"<ol><li>one<ul><li>a</li><li>b</li></ul></li><li>two</li></ol>", u"1. one\n   - a\n   - b\n2. two"},
        OptionalEndTagCase{"itemParagraphs", u"<ul><li><p>a<li><p>b</ul>", u"<ul><li><p>a</p></li><li><p>b</p></li></ul>",
                           u"- a\n- b"},
        OptionalEndTagCase{"definitionList", u"<dl><dt>term<dd>meaning<dt>other<dd>more</dl><p>end",
                           u"<dl><dt>term</dt><dd>meaning</dd><dt>other</dt><dd>more</dd></dl><p>end</p>",
                           u"term\\\nmeaning\n\nother\\\nmore\n\nend"},
        OptionalEndTagCase{"definitionListInACell", u"<table><tr><td><dl><dt>golf<dd>hotel</dl><td>z</table>",
                           u"<table><tr><td><dl><dt>golf</dt><dd>hotel</dd></dl></td><td>z</td></tr></table>",
                           u"| golf<br>hotel | z |\n| --- | --- |"},
        OptionalEndTagCase{"listInACell", u"<table><tr><td><ul><li>x<li>y</ul><td>z</table>",
                           u"<table><tr><td><ul><li>x</li><li>y</li></ul></td><td>z</td></tr></table>",
                           u"| - x<br>- y | z |\n| --- | --- |"},
        OptionalEndTagCase{"paragraphs", u"<p>a<p>b<div>c</div>", u"<p>a</p><p>b</p><div>c</div>", u"a\n\nb\n\nc"},
        OptionalEndTagCase{"options", u"<select><option>x<option>y</select><p>z", u"<select><option>x</option><option>y</option></select><p>z</p>",
                           u"xy\n\nz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HTMLToMarkdownDetailed, ResourcesAndLists)
{
    // Six images: a data address, two http or https ones, a relative path, an address with its
    // scheme in capitals, and a repeat of the second image.
    const HTMLToMarkdown::Result result = HTMLToMarkdown::convertDetailed(QStringLiteral(
        "<img src=\"data:image/png;base64,AAAA\"><img src=\"https://x.org/a.png\"><img src=\"http://x\">"
        "<img src=\"local/a.png\"><img src=\"HTTP://upper\"><img src=\"https://x.org/a.png\">"));
    // Addresses come in page order and a repeated one is listed again, so a caller that fetches
    // them has to drop duplicates itself. The relative path and the address with the capital
    // scheme are not in the list.
    EXPECT_EQ(result.externalResources,
              (QStringList{"data:image/png;base64,AAAA", "https://x.org/a.png", "http://x", "https://x.org/a.png"}));
    // Paired with the last check of this test: images alone do not set the flag.
    EXPECT_FALSE(result.containsList);
    // Listing an address does not take it out of the text; the data address stays in the Markdown
    // as written. An image without alt text gets empty brackets.
    EXPECT_TRUE(result.markdown.startsWith(QStringLiteral("![](data:image/png;base64,AAAA)")));
    // The list element itself sets the flag; an empty ol without a single item is enough.
    EXPECT_TRUE(HTMLToMarkdown::convertDetailed(QStringLiteral("<ol></ol>")).containsList);
}

TEST(HTMLToMarkdownShape, NeverStartsOrEndsBlankNorHasTwoBlankLines)
{
    // Puts together what tends to leave blank lines behind: an empty paragraph at the start and at
    // the end, two rules side by side, a table right before a code block, and line feeds at both
    // edges of the pre.
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<div><p></p><p>a</p></div><hr><hr><h1>b</h1><table><tr><td>c</td></tr></table><pre>\n\n\nd\n\n\n</pre><p></p>"));
    EXPECT_FALSE(markdown.startsWith(u'\n'));
    EXPECT_FALSE(markdown.endsWith(u'\n'));
    // Three line feeds in a row are two blank lines. The code block must obey this too, so the two
    // extra line feeds on either side of "d" have to go.
    EXPECT_FALSE(markdown.contains(QStringLiteral("\n\n\n")));
    // The exact text guards against the checks above passing on output that has lost a block: both
    // rules must still be there, each with one blank line around it.
    EXPECT_EQ(markdown, QStringLiteral("a\n\n---\n\n---\n\n# b\n\n| c |\n| --- |\n\n```\nd\n```"));
}

// A page that opens with a rule keeps its text as the note's body when an importer gives it properties.
TEST(HTMLToMarkdownPage, PageOpeningWithARuleStaysBody)
{
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<hr><h2>Introduction</h2><p>GitHub Flavored Markdown, often shortened as GFM, is the dialect.</p><hr><p>Rest</p>"));
    // An assertion and not an expectation, because the rest proves nothing unless the note opens
    // with the line that also opens YAML frontmatter. The second rule further down then stands
    // where a closing line could be.
    ASSERT_TRUE(markdown.startsWith(QStringLiteral("---\n")));
    // The conversion ends without a line feed, so one is added here, and the body is compared with
    // that same text at the end.
    FrontmatterDoc doc(markdown + u'\n');
    // The two "---" lines enclose a heading and a sentence, and the parser must not take these for
    // properties.
    EXPECT_FALSE(doc.hasFrontmatter);
    doc.set(QStringLiteral("title"), YAMLValue::string(QStringLiteral("Spec")));
    // Parses the written text again, so the checks below cover both directions: what set() and
    // serialized() produce, and what a later reading makes of it.
    const FrontmatterDoc written(doc.serialized());
    // Exactly one key: nothing from the text between the two rules has turned into a property.
    EXPECT_EQ(written.keys(), QStringList{QStringLiteral("title")});
    // The body must match to the character, its opening rule included, although real frontmatter
    // now stands before it.
    EXPECT_EQ(written.body, markdown + u'\n');
}

// Deep nesting writes each line at the deepest level's prefix: the output stays linear in the input.
TEST(HTMLToMarkdownShape, DeepNestingStaysLinear)
{
    // None of the 4000 elements is closed, so each one opens inside all those before it. The three
    // forms cover bullets, quotes and numbered items with a paragraph inside.
    for (const QString& open : {QStringLiteral("<ul><li>x"), QStringLiteral("<blockquote>x"), QStringLiteral("<ol><li><p>x</p>")}) {
        const QString html = open.repeated(4000);
        const QString markdown = HTMLToMarkdown::convert(html);
        // "<ul><li>x" has 9 characters, so the page has 36,000 and the limit is 72,000. With the
        // indent held at ten spaces a line takes 14 characters with its line feed, about 56,000 in
        // all. An indent growing by two spaces a level would add up to nearly 16 million.
        EXPECT_LT(markdown.size(), 2 * html.size()) << open.toStdString();
        // The tags contain no "x", so this counts the text alone: the levels beyond the cap must
        // keep their text, each once.
        EXPECT_EQ(markdown.count(u'x'), 4000) << open.toStdString();
    }
}

// ---- Read back by cmark-gfm ----

QString cmarkHTML(const QString& markdown, const QStringList& extensions = {})
{
    // Callers look for the program themselves and skip when it is missing, so a path is expected
    // here; a new test that calls this needs the same check first.
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    // Without this flag cmark-gfm replaces raw HTML by a comment, and the "<br>" that separates
    // lines inside a table cell would be gone from the result.
    QStringList arguments{QStringLiteral("--unsafe")};
    // Each extension needs an option of its own. Without "table" the program reads a pipe table as
    // a paragraph of text.
    for (const QString& extension : extensions)
        arguments << QStringLiteral("--extension") << extension;
    QProcess process;
    process.start(cmark, arguments);
    process.write(markdown.toUtf8());
    // cmark-gfm reads its input to the end before it writes anything. If the channel stayed open
    // it would go on waiting, and the call below would run into its time limit.
    process.closeWriteChannel();
    // Waits at most 60 seconds. The output is read after this, as reading sooner could return
    // nothing or a part of it.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The element structure of HTML, white space and paragraph tags aside (a tight list writes none).
QString structure(QString html)
{
    // White space goes everywhere, inside tags and text as well: <a href="a"> becomes <ahref="a">
    // and "Install it." becomes "Installit.". This is why the expected strings below look that
    // way. It also means that a lost space between two words is not noticed here; the exact
    // comparisons cover that.
    html.remove(QRegularExpression(QStringLiteral("\\s+")));
    // The pattern asks for ">" right after the "p", so pre tags stay. With the paragraph tags
    // gone, tight and loose lists compare equal.
    html.remove(QRegularExpression(QStringLiteral("</?p>")));
    return html;
}

struct ReadBackCase {
    const char* name;
    const char* html;               // as cmark-gfm writes it, so the structure can be compared
    // Null means that the page itself is the expected result.
    const char* expected = nullptr; // when cmark-gfm writes it otherwise (percent-encoded addresses)
};

class HTMLToMarkdownReadBackTest : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(HTMLToMarkdownReadBackTest, CmarkReadsTheSameTree)
{
    // GTEST_SKIP returns from the test body, so nothing below runs, and the test is reported as
    // skipped and not as failed.
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    const QString html = QString::fromUtf8(GetParam().html);
    const QString markdown = HTMLToMarkdown::convert(html);
    // Where the case gives no expected HTML, the page must survive the trip unchanged, so such a
    // page has to be written in cmark-gfm's own style, with "&gt;" for a bare ">" for example.
    const QString expected = GetParam().expected ? QString::fromUtf8(GetParam().expected) : html;
    // Both sides pass through structure(), never one alone, since the expected text here still has
    // its spaces and paragraph tags. The Markdown is printed on failure, as the difference in the
    // HTML seldom shows which marker caused it.
    EXPECT_EQ(structure(cmarkHTML(markdown)), structure(expected)) << markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HTMLToMarkdownReadBackTest,
    ::testing::Values(ReadBackCase{"space", "<p><a href=\"my file.html\">t</a></p>", "<p><a href=\"my%20file.html\">t</a></p>"},
                      ReadBackCase{"closingParenthesis", "<p><a href=\"a)b\">t</a></p>"},
                      ReadBackCase{"openingParenthesis", "<p><a href=\"a(b\">t</a></p>"},
                      ReadBackCase{"balancedParentheses", "<p><a href=\"https://en.wikipedia.org/wiki/C_(language)\">C</a></p>"},
                      ReadBackCase{"relativeSameText", "<p><a href=\"notes\">notes</a></p>"},
                      ReadBackCase{"imageWithSpace", "<p><img src=\"my pic.png\" alt=\"\" /></p>", "<p><img src=\"my%20pic.png\" alt=\"\" /></p>"},
                      ReadBackCase{"escapedTags", "<p>&lt;xsl:sort&gt; &lt;/filename&gt; &lt;x@y.org&gt; &lt;!-- c --&gt; &lt;?x?&gt;</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table whose cells hold paragraphs, lists and a definition list reads back as one table of one row, each
// cell's parts on lines of their own inside it, and nothing of the cells outside the table.
TEST(HTMLToMarkdownReadBack, CellsWithBlocksStayOneTable)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    // The cells, items, terms and the row have no end tags, so this also checks that inferred ends
    // keep every block in its own cell.
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<p>before</p><table><tr><td><p>p1</p><p>p2</p><td><ul><li>x<li>y</ul><td><dl><dt>golf<dd>hotel</dl></table><p>after</p>"));
    // The only row becomes the header, so there is a thead and no tbody. The items come back as
    // "-x" and "-y" because a cell holds inline text, where a dash starts no list.
    EXPECT_EQ(structure(cmarkHTML(markdown, {QStringLiteral("table")})),
              QStringLiteral("before<table><thead><tr><th>p1<br>p2</th><th>-x<br>-y</th><th>golf<br>hotel</th></tr></thead></table>after"))
        << markdown.toStdString();
}

// Items whose list comes before their text read back as items holding that text, never as headings.
TEST(HTMLToMarkdownReadBack, ListBeforeItemTextMakesNoHeadings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    // Three items hold a list element with links directly in it and no li; the third item holds a
    // proper nested list, to show that this one is kept. A lone "-" on the line under a text would
    // be read as a heading's underline, so no marker may be written for the lists without items.
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<ul><li><ul><a href=\"a\">One</a></ul></li><li><ul><a href=\"b\">Two</a><br><a href=\"c\">Three</a></ul></li>"
        "<li><ul><li>Four</li></ul></li><li><ul><a href=\"d\">Five</a></ul></li></ul>"));
    // The inner ul is gone from the items that had only links in it, "Two" and "Three" share one
    // item across a line break, and "Four" still stands in its own nested list.
    EXPECT_EQ(structure(cmarkHTML(markdown)),
              QStringLiteral("<ul><li><ahref=\"a\">One</a></li><li><ahref=\"b\">Two</a><br/><ahref=\"c\">Three</a></li>"
                             "<li><ul><li>Four</li></ul></li><li><ahref=\"d\">Five</a></li></ul>"))
        << markdown.toStdString();
}

// Tables inside list items read back as tables inside those items, also the one that opens its item.
TEST(HTMLToMarkdownReadBack, TablesInListItemsStayTables)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    // The first table follows a paragraph and must be indented to the item's text column after a
    // blank line; the second opens its item, with nothing but the marker before it. The empty icon
    // element must add no stray asterisks to its cell.
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<ol><li><p>Install it.</p><table><tr><th>Option</th><th>Meaning</th></tr><tr><td><i class=\"fa icon-warning\"></i> x</td>"
        "<td>y</td></tr></table></li><li><table><tr><td>z</td></tr></table></li></ol>"));
    // The second table has one row, which comes back as its header. Both tables must stand before
    // the closing li of their items; a wrong indent would put them after the list or end it early.
    EXPECT_EQ(structure(cmarkHTML(markdown, {QStringLiteral("table")})),
              QStringLiteral("<ol><li>Installit.<table><thead><tr><th>Option</th><th>Meaning</th></tr></thead><tbody><tr><td>x</td>"
                             "<td>y</td></tr></tbody></table></li><li><table><thead><tr><th>z</th></tr></thead></table></li></ol>"))
        << markdown.toStdString();
}

// Tables and code blocks inside quotes, and in list items inside quotes, read back inside those quotes and
// items; an ordered list reads back from the number it starts at, also where it follows an item's text.
TEST(HTMLToMarkdownReadBack, QuotedBlocksAndListStarts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    // Used as input in the table cases. Its first row has th cells, but no thead or tbody is
    // written.
    const QString table = QStringLiteral("<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>");
    // The same table as cmark-gfm writes it, with the first row in a thead and the other in a
    // tbody. Change it together with the input above.
    const QString read = QStringLiteral("<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>");
    struct Case {
        const char* name;
        QString html;
        QString expected; // cmark-gfm's structure
    };
    // Text or a second table after a closing quote checks that the quote ends there and does not
    // take in what follows. A start that is no number falls back to 1, for which cmark-gfm writes
    // no start attribute. In "nestedListFromThreeAfterText" a blank line is needed before "3. c":
    // a numbered list may interrupt a paragraph only when it starts at 1, so without it the line
    // would be read on as part of "text".
    const std::vector<Case> cases{
        {"tableInQuote", QStringLiteral("<blockquote><p>Note</p>") + table + QStringLiteral("<p>after</p></blockquote><p>out</p>"),
         QStringLiteral("<blockquote>Note") + read + QStringLiteral("after</blockquote>out")},
        {"tableOpensQuote", QStringLiteral("<blockquote>") + table + QStringLiteral("</blockquote>") + table, QStringLiteral("<blockquote>") + read + QStringLiteral("</blockquote>") + read},
        {"tableInNestedQuote", QStringLiteral("<blockquote>x<blockquote>") + table + QStringLiteral("</blockquote>y</blockquote>"),
         QStringLiteral("<blockquote>x<blockquote>") + read + QStringLiteral("</blockquote>y</blockquote>")},
        {"tableInItemInQuote", QStringLiteral("<blockquote><ul><li>item") + table + QStringLiteral("</li><li>next</li></ul></blockquote>"),
         QStringLiteral("<blockquote><ul><li>item") + read + QStringLiteral("</li><li>next</li></ul></blockquote>")},
        {"tableOpensItemInQuote", QStringLiteral("<blockquote><ol><li>") + table + QStringLiteral("</li></ol></blockquote>"),
         QStringLiteral("<blockquote><ol><li>") + read + QStringLiteral("</li></ol></blockquote>")},
        {"codeInQuote", QStringLiteral("<blockquote><p>x</p><pre>a\n\nb</pre></blockquote>"),
         QStringLiteral("<blockquote>x<pre><code>a\n\nb\n</code></pre></blockquote>")},
        {"listFromTen", QStringLiteral("<ol start=\"10\"><li>a</li><li>b</li></ol>"), QStringLiteral("<olstart=\"10\"><li>a</li><li>b</li></ol>")},
        {"listFromZero", QStringLiteral("<p>x</p><ol start=\"0\"><li>a</li></ol>"), QStringLiteral("x<olstart=\"0\"><li>a</li></ol>")},
        {"startNotANumber", QStringLiteral("<ol start=\"ten\"><li>a</li></ol>"), QStringLiteral("<ol><li>a</li></ol>")},
        {"nestedListFromThreeAfterText", QStringLiteral("<ul><li>text<ol start=\"3\"><li>c</li></ol></li></ul>"),
         QStringLiteral("<ul><li>text<olstart=\"3\"><li>c</li></ol></li></ul>")},
        {"listFromTenInQuote", QStringLiteral("<blockquote><p>x</p><ol start=\"10\"><li>a</li></ol></blockquote>"),
         QStringLiteral("<blockquote>x<olstart=\"10\"><li>a</li></ol></blockquote>")},
    };
    for (const Case& c : cases) {
        const QString markdown = HTMLToMarkdown::convert(c.html);
        QString html = cmarkHTML(markdown, {QStringLiteral("table")});
        // The code block's text keeps its line feeds; everywhere else white space is layout.
        const QString code = QStringLiteral("a\n\nb\n");
        // Taken before the replacement below, which removes the very text it looks for.
        const bool hasCode = html.contains(code);
        // A word without white space stands in for the code, because structure() would turn it
        // into "ab" and hide a lost blank line. The cases without code contain no such text and
        // stay as they are.
        html.replace(code, QStringLiteral("CODE"));
        // A copy, as the cases are const and the original is needed again for the last check.
        QString expected = c.expected;
        expected.replace(code, QStringLiteral("CODE"));
        EXPECT_EQ(structure(html).toStdString(), structure(expected).toStdString()) << c.name << "\n" << markdown.toStdString();
        // Says apart from the structure whether the code came through to the character, blank line
        // included and without the quote's marker in it. In the other cases both sides are false.
        EXPECT_EQ(hasCode, c.expected.contains(code)) << c.name;
    }
}

// These pages serve as their own expected result. In "nestedUnderNumbers" the inner list needs
// three spaces under "1. a"; with two it would be read as the next item of the outer list. The
// items with paragraphs are written as a tight list and still match, since structure() drops the
// paragraph tags. The last code span is a single backtick, which needs a longer fence and a space
// on each side to be read back alone.
INSTANTIATE_TEST_SUITE_P(
    Lists, HTMLToMarkdownReadBackTest,
    ::testing::Values(ReadBackCase{"paragraphFirstInItem", "<ul><li><p>a</p></li><li><p>b</p></li></ul>"},
                      ReadBackCase{"headingFirstInItem", "<ul><li><h2>a</h2></li></ul>"},
                      ReadBackCase{"nestedUnderNumbers", "<ol><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li><li>d</li></ol>"},
                      ReadBackCase{"codeBlockInItem", "<ul><li>a<pre><code>x = 1\n</code></pre></li></ul>"},
                      ReadBackCase{"codeSpans", "<p><code>a*b_c</code> <code>a`b</code> <code>`</code></p>"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
