// HTML to Markdown: blocks, lists and checklists, links and images, tables, preformatted text and the
// blank-line rules, one case per edge.

#include "Import/HTMLToMarkdown.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct RenderCase {
    const char* name;
    const char16_t* html;
    const char16_t* markdown;
};

class HTMLToMarkdownTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(HTMLToMarkdownTest, Renders)
{
    EXPECT_EQ(HTMLToMarkdown::convert(QString::fromUtf16(GetParam().html)), QString::fromUtf16(GetParam().markdown));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"empty", u"", u""},
        RenderCase{"onlyWhiteSpace", u"  \n\t ", u""},
        RenderCase{"onlyIgnoredElements", u"<span></span><font><u></u></font>", u""},
        RenderCase{"boldWord", u"<p>a <b>bold</b> word</p>", u"a **bold** word"},
        RenderCase{"twoParagraphs", u"<p>one</p><p>two</p>", u"one\n\ntwo"},
        RenderCase{"spacesInsideBold", u"<p>x<b> y </b>z</p>", u"x** y **z"},
        RenderCase{"splitBoldRunMerges", u"<p><b>a</b><b>b</b></p>", u"**ab**"},
        RenderCase{"emptyHeadingVanishes", u"<h2></h2><p>x</p>", u"x"},
        RenderCase{"headingAfterText", u"text<h2>Title</h2>more", u"text\n\n## Title\n\nmore"},
        RenderCase{"headingInQuote", u"<blockquote><h1>T</h1>body</blockquote>", u"> # T\n\n> body"},
        RenderCase{"strayClosingQuote", u"a</blockquote>b", u"a\n\nb"},
        RenderCase{"lineBreak", u"<p>a<br>b</p>", u"a\nb"},
        RenderCase{"rule", u"a<hr>b", u"a\n\n---\n\nb"},
        RenderCase{"inlineMarkers", u"<i>i</i> <em>e</em> <s>s</s> <del>d</del> <strike>k</strike> <u>u</u>",
                   u"*i* *e* ~~s~~ ~~d~~ ~~k~~ u"},
        RenderCase{"escapedText", u"<p>a*b_c [d]</p>", u"a\\*b\\_c \\[d\\]"},
        RenderCase{"codeSpan", u"<p>run <code>ls</code></p>", u"run `ls`"},
        RenderCase{"nbspBecomesSpace", u"<p>a&nbsp;&nbsp;b</p>", u"a b"},
        RenderCase{"titleTextKept", u"<html><head><title>T</title></head><body><p>x</p></body></html>", u"T\n\nx"},
        RenderCase{"scriptDropped", u"<p>a<script>var x = '<p>';</script>b</p>", u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Lists, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"nestedUnordered", u"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
                   u"- a\n  - b\n    - c\n- d"},
        RenderCase{"orderedIgnoresStart", u"<ol start=\"5\"><li>a</li><li>b</li></ol><ol><li>c</li></ol>",
                   u"1. a\n2. b\n\n1. c"},
        RenderCase{"paragraphInItem", u"<ul><li><p>text</p></li></ul>", u"- \ntext"},
        RenderCase{"emptyItemKeepsMarker", u"<ul><li></li><li>x</li></ul>", u"- \n- x"},
        RenderCase{"listAfterText", u"intro<ul><li>a</li></ul>after", u"intro\n\n- a\n\nafter"},
        RenderCase{"itemWithoutList", u"<li>loose</li>", u"- loose"},
        RenderCase{"checklistClass", u"<ul class=\"Checklist\"><li>a</li><li class=\"checked\">b</li><li class=\"unchecked\">c</li></ul>",
                   u"- [ ] a\n- [x] b\n- [ ] c"},
        RenderCase{"todoDataTag", u"<ul data-tag=\"to-do\"><li data-tag=\"to-do:complete\">a</li><li>b</li></ul>",
                   u"- [x] a\n- [ ] b"},
        RenderCase{"dataChecked", u"<ul><li data-checked=\"true\">a</li><li data-checked=\"TRUE\">b</li><li data-checked>c</li></ul>",
                   u"- [x] a\n- [ ] b\n- [ ] c"},
        RenderCase{"checkClassOnItem", u"<ol><li class=\"check\">a</li><li>b</li></ol>", u"- [ ] a\n2. b"},
        RenderCase{"strayClosingList", u"a</ul>b", u"a\n\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LinksAndImages, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"link", u"<a href=\"https://x.org\">site</a>", u"[site](https://x.org)"},
        RenderCase{"linkTextIsUrl", u"<a href=\"https://x.org\">https://x.org</a>", u"<https://x.org>"},
        RenderCase{"linkWithoutHref", u"<a>text</a> <a href=\"\">more</a>", u"text more"},
        RenderCase{"linkWithoutText", u"a<a href=\"https://x.org\"></a>b", u"ab"},
        RenderCase{"linkHrefUnescaped", u"<a href=\"a_b(c)\">t</a>", u"[t](a_b(c))"},
        RenderCase{"boldInsideLink", u"<a href=\"u\"><b>t</b></a>", u"[**t**](u)"},
        RenderCase{"strayClosingLink", u"x</a>", u"x"},
        RenderCase{"imageWithoutSource", u"a<img alt=\"x\">b", u"ab"},
        RenderCase{"image", u"<img src=\"pic.png\" alt=\"A *b*\">", u"![A *b*](pic.png)"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tables, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"paddedToWidestRow", u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr></table>",
                   u"| a | b |  |\n| --- | --- | --- |\n| c | d | e |"},
        RenderCase{"pipeEscapedAndBreakIsSpace", u"<table><tr><th>a|b</th></tr><tr><td>x<br>y</td></tr></table>",
                   u"| a\\|b |\n| --- |\n| x y |"},
        RenderCase{"noCells", u"<p>a</p><table><tr></tr></table><p>b</p>", u"a\n\nb"},
        RenderCase{"captionLost", u"<table><caption>Cap</caption><tr><td>x</td></tr></table>", u"| x |\n| --- |"},
        RenderCase{"nestedTableFlattened",
                   u"<table><tr><td>x<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table></td></tr></table>",
                   u"| x a \\| b / c \\| d |\n| --- |"},
        RenderCase{"unclosedTableLost", u"<p>a</p><table><tr><td>lost", u"a"},
        RenderCase{"tableAfterText", u"before<table><tr><td>x</td></tr></table>after", u"before\n\n| x |\n| --- |\n\nafter"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Preformatted, HTMLToMarkdownTest,
    ::testing::Values(
        RenderCase{"fenced", u"<pre><code>a  *b*\n\tc</code></pre>", u"```\na  *b*\n\tc\n```"},
        RenderCase{"innerBlankLinesReduced", u"<pre>a\n\n\n\nb</pre>", u"```\na\n\nb\n```"},
        RenderCase{"emptyPreNoFence", u"a<pre>\n\n</pre>b", u"a\n\nb"},
        RenderCase{"entitiesDecodedNotEscaped", u"<pre>&lt;b&gt; x_y</pre>", u"```\n<b> x_y\n```"},
        RenderCase{"unclosedPreLost", u"<p>a</p><pre>lost", u"a"},
        RenderCase{"preInQuoteHasNoPrefix", u"<blockquote><pre>x</pre></blockquote>", u"```\nx\n```"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HTMLToMarkdownDetailed, ResourcesAndLists)
{
    const HTMLToMarkdown::Result result = HTMLToMarkdown::convertDetailed(QStringLiteral(
        "<img src=\"data:image/png;base64,AAAA\"><img src=\"https://x.org/a.png\"><img src=\"http://x\">"
        "<img src=\"local/a.png\"><img src=\"HTTP://upper\"><img src=\"https://x.org/a.png\">"));
    EXPECT_EQ(result.externalResources,
              (QStringList{"data:image/png;base64,AAAA", "https://x.org/a.png", "http://x", "https://x.org/a.png"}));
    EXPECT_FALSE(result.containsList);
    EXPECT_TRUE(result.markdown.startsWith(QStringLiteral("![](data:image/png;base64,AAAA)")));
    EXPECT_TRUE(HTMLToMarkdown::convertDetailed(QStringLiteral("<ol></ol>")).containsList);
}

TEST(HTMLToMarkdownShape, NeverStartsOrEndsBlankNorHasTwoBlankLines)
{
    const QString markdown = HTMLToMarkdown::convert(QStringLiteral(
        "<div><p></p><p>a</p></div><hr><hr><h1>b</h1><table><tr><td>c</td></tr></table><pre>\n\n\nd\n\n\n</pre><p></p>"));
    EXPECT_FALSE(markdown.startsWith(u'\n'));
    EXPECT_FALSE(markdown.endsWith(u'\n'));
    EXPECT_FALSE(markdown.contains(QStringLiteral("\n\n\n")));
    EXPECT_EQ(markdown, QStringLiteral("a\n\n---\n\n---\n\n# b\n\n| c |\n| --- |\n\n```\nd\n```"));
}

} // namespace
