/*
 * Pins down how an answer's Markdown becomes plain text plus a list of formatting spans. Tables of
 * cases are parsed, written back as one tagged string by `taggedInline` and compared with the
 * expected string, so a wrong text, range, kind or nesting shows up as a string difference.
 * Separate tests check raw span offsets, which the tags don't show directly, and large inputs with
 * many unmatched or deeply nested delimiters.
 */
#include "InlineMarkdownTagging.h"

#include "Model/Assistant/InlineMarkdown.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(InlineMarkdown, FormatsAndLiterals)
{
    // `tagged` holds the expected text with spans as tags; a link's address is part of it, since
    // `taggedInline` writes `href` by default.
    struct Case {
        const char* name;
        QString markdown;
        QString tagged;
    };
    // In the rule of three, the middle `**` could open or close, and its length plus that of
    // either single star is 1 + 2 = 3, a multiple of three, so neither pairs with it. The outer
    // stars then pair with each other and `**` stays as text. In `**half*` the closer takes the
    // inner star of the opener, which leaves the other one in front of the span. An image becomes
    // an ordinary link span with its `!` kept as text.
    const Case cases[] = {
        {"plain text", u"just words"_qs, u"just words"_qs},
        {"emphasis and strong", u"*a* **b** _c_ __d__"_qs,
            u"<em>a</em> <strong>b</strong> <em>c</em> <strong>d</strong>"_qs},
        {"strong inside emphasis", u"***both***"_qs, u"<em><strong>both</strong></em>"_qs},
        {"an unmatched opener stays", u"**half*"_qs, u"*<em>half</em>"_qs},
        {"underscores inside words stay", u"snake_case_name"_qs, u"snake_case_name"_qs},
        {"stars inside words format", u"in*ner*most"_qs, u"in<em>ner</em>most"_qs},
        {"a star before a space does not open", u"a * b *"_qs, u"a * b *"_qs},
        {"the rule of three", u"*foo**bar*"_qs, u"<em>foo**bar</em>"_qs},
        {"code span", u"run `ls -la` now"_qs, u"run <code>ls -la</code> now"_qs},
        {"code keeps stars", u"`*not*`"_qs, u"<code>*not*</code>"_qs},
        {"code strips one padding space", u"`` `tick` ``"_qs, u"<code>`tick`</code>"_qs},
        {"unclosed backticks stay", u"a `b"_qs, u"a `b"_qs},
        {"link", u"see [docs](https://example.com/a_b)"_qs,
            u"see <a href=\"https://example.com/a_b\">docs</a>"_qs},
        {"link with title and emphasis", u"[*x*](http://e.com \"T\")"_qs,
            u"<a href=\"http://e.com\"><em>x</em></a>"_qs},
        {"link in angle brackets", u"[a](<b c>)"_qs, u"<a href=\"b c\">a</a>"_qs},
        {"link with balanced parentheses", u"[w](http://e.com/a_(b))"_qs,
            u"<a href=\"http://e.com/a_(b)\">w</a>"_qs},
        {"no link inside a link", u"[a [b](u) c](v)"_qs, u"[a <a href=\"u\">b</a> c](v)"_qs},
        {"brackets without destination stay", u"[ref] and [x]"_qs, u"[ref] and [x]"_qs},
        {"image syntax loads nothing", u"![pic](file:///etc/x.png)"_qs,
            u"!<a href=\"file:///etc/x.png\">pic</a>"_qs},
        {"autolink", u"<https://e.com/x>"_qs, u"<a href=\"https://e.com/x\">https://e.com/x</a>"_qs},
        {"mail autolink", u"<me@example.org>"_qs, u"<a href=\"mailto:me@example.org\">me@example.org</a>"_qs},
        {"raw HTML stays text", u"<b>x</b> <img src=\"/etc/x\">"_qs, u"<b>x</b> <img src=\"/etc/x\">"_qs},
        {"strikethrough", u"~~gone~~ and ~one~"_qs, u"<del>gone</del> and <del>one</del>"_qs},
        {"unequal tildes stay", u"~~a~ ~~~b~~~"_qs, u"~~a~ ~~~b~~~"_qs},
        {"backslash escapes", u"\\*not\\* \\[x\\]"_qs, u"*not* [x]"_qs},
        {"a backslash before a letter stays", u"C:\\dir"_qs, u"C:\\dir"_qs},
        {"emphasis across a line break", u"*one\ntwo*"_qs, u"<em>one\ntwo</em>"_qs},
        {"flanking by punctuation", u"**\"quoted\"**"_qs, u"<strong>\"quoted\"</strong>"_qs},
        {"emphasis after a non-BMP letter", u"\U0001D400*x*"_qs, u"\U0001D400<em>x</em>"_qs},
    };
    // Comparing as std::string lets a failure print readable text, and the name tells which row of
    // the table failed.
    for (const Case& c : cases)
        EXPECT_EQ(inline_tests::taggedInline(InlineMarkdown::parse(c.markdown)).toStdString(),
            c.tagged.toStdString())
            << c.name;
}

// Block syntax and white space come through as typed: only the inline markup is taken out.
TEST(InlineMarkdown, BlockMarkersAndWhiteSpaceStay)
{
    struct Case {
        const char* name;
        QString markdown;
        QString tagged;
    };
    // The fence case is the exception among these markers: both fence lines vanish along with the
    // line break before the closing one, so the block's text is just `fenced`. In the last case
    // the backslash is markup and goes, while the line break after it stays.
    const Case cases[] = {
        {"heading, list and strong", u"# Heading\n- item\n**word**"_qs,
            u"# Heading\n- item\n<strong>word</strong>"_qs},
        {"runs of spaces and indentation", u"a   b\n    code-like\n\ttab"_qs,
            u"a   b\n    code-like\n\ttab"_qs},
        {"blank lines and trailing spaces", u"one  \n\n\ntwo "_qs, u"one  \n\n\ntwo "_qs},
        {"quote and fence", u"> quoted *x*\n```\nfenced\n```"_qs,
            u"> quoted <em>x</em>\n<pre>fenced</pre>"_qs},
        {"table row", u"| a | **b** |"_qs, u"| a | <strong>b</strong> |"_qs},
        {"backslash line break keeps the break", u"a\\\nb"_qs, u"a\nb"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inline_tests::taggedInline(InlineMarkdown::parse(c.markdown)).toStdString(),
            c.tagged.toStdString())
            << c.name;
}

TEST(InlineMarkdown, SpansAreInUtf16UnitsOfTheOutput)
{
    // In the output `b` sits at 2 and `c` at 4, because the `é` is one UTF-16 unit. Offsets
    // counted in UTF-8 bytes would come out as 3 and 5, and offsets into the source would also
    // count the stars and brackets.
    const auto r = InlineMarkdown::parse(u"é **b** [c](u)"_qs);
    EXPECT_EQ(r.text, u"é b c"_qs);
    // This has to stop the test on a mismatch, since the next lines index the list.
    ASSERT_EQ(r.spans.size(), 2);
    EXPECT_EQ(r.spans[0], (InlineMarkdown::Span {InlineMarkdown::Kind::Strong, 2, 1, {}}));
    EXPECT_EQ(r.spans[1], (InlineMarkdown::Span {InlineMarkdown::Kind::Link, 4, 1, u"u"_qs}));
}

// A fenced block is a code block: its fence lines and info string are gone, its lines come through as
// typed and unparsed; the text around it is read inline as before.
TEST(InlineMarkdown, FencedBlocksAreCodeBlocksWithoutTheirInfoString)
{
    struct Case {
        const char* name;
        QString markdown;
        QString tagged;
    };
    // A closing fence needs the opener's character and at least its length, so three backticks
    // can't close four. Content lines lose as much indentation as the opening fence has: with a
    // fence two spaces in, `    a  b` keeps two of its four spaces and `  c` keeps none. An empty
    // block gives no span at all, just the empty line where the fences stood.
    const Case cases[] = {
        {"info string", u"Run:\n```bash\necho *hi*\n```\nDone **now**."_qs,
            u"Run:\n<pre>echo *hi*</pre>\nDone <strong>now</strong>."_qs},
        {"an inner shorter fence stays inside", u"````markdown\n```js\nx\n```\n````"_qs,
            u"<pre>```js\nx\n```</pre>"_qs},
        {"tildes, indented, spaces kept", u"  ~~~ text\n    a  b\n  c\n  ~~~"_qs, u"<pre>  a  b\nc</pre>"_qs},
        {"unclosed runs to the end", u"```py\nprint(1)\n\nprint(2)"_qs, u"<pre>print(1)\n\nprint(2)</pre>"_qs},
        {"a closing fence of the other character does not close", u"```\na\n~~~\n```\nb"_qs,
            u"<pre>a\n~~~</pre>\nb"_qs},
        {"empty block", u"a\n```\n```\nb"_qs, u"a\n\nb"_qs},
        {"two backticks are a code span", u"``x``"_qs, u"<code>x</code>"_qs},
        {"four spaces in is not a fence", u"    ```\nx"_qs, u"    ```\nx"_qs},
        {"a backtick in the info string is not a fence", u"```a`b\nc"_qs, u"```a`b\nc"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inline_tests::taggedInline(InlineMarkdown::parse(c.markdown)).toStdString(),
            c.tagged.toStdString())
            << c.name;
}

// The blocks are CommonMark's, read over the whole answer: a fence inside a quote or a list item is a code
// block, while indented code and HTML blocks hold no inline markup; entities, reference links and bare
// addresses read as cmark-gfm reads them. Every marker outside the inlines stays as typed.
TEST(InlineMarkdown, BlocksAndInlinesAreCommonMarks)
{
    struct Case {
        const char* name;
        QString markdown;
        QString tagged;
    };
    // In the quoted fence the `> ` before the opening fence stays, but the ones on the content and
    // closing lines go with the block. A list item's content begins two columns in, so a fence
    // four spaces in is indented by just two there and still counts, unlike at top level.
    // Reference definitions supply the link addresses and yet remain in the text. In `**a*b**` the
    // single star can't pair with either double one, again because 1 + 2 is a multiple of three.
    const Case cases[] = {
        {"a fence in a quote", u"> ```\n> *x*\n> ```\nafter"_qs, u"> <pre>*x*</pre>\nafter"_qs},
        {"a fence in a list item, four spaces in", u"- a\n\n    ```\n    *x*\n    ```"_qs,
            u"- a\n\n<pre>*x*</pre>"_qs},
        {"a fence closed by the end of its quote", u"> ```\n> *x*\n\n*y*"_qs, u"> <pre>*x*</pre>\n\n<em>y</em>"_qs},
        {"indented code is not read", u"para\n\n    *x* `y`"_qs, u"para\n\n    *x* `y`"_qs},
        {"an HTML block is not read", u"<div>\n*x*\n</div>"_qs, u"<div>\n*x*\n</div>"_qs},
        {"a backtick fence with a backtick in its info string", u"``` a`b\n*x*"_qs, u"``` a`b\n<em>x</em>"_qs},
        {"entities", u"&amp; &copy; &#35; &nope;"_qs, u"& \u00A9 # &nope;"_qs},
        {"escapes keep the blanks before a break", u"\\*a  \nb"_qs, u"*a  \nb"_qs},
        {"reference links", u"[a][r] and [b]\n\n[r]: http://x\n[b]: <y z>"_qs,
            u"<a href=\"http://x\">a</a> and <a href=\"y z\">b</a>\n\n[r]: http://x\n[b]: <y z>"_qs},
        {"bare addresses", u"see https://e.com/x, www.e.org now"_qs,
            u"see <a href=\"https://e.com/x\">https://e.com/x</a>, <a href=\"http://www.e.org\">www.e.org</a> now"_qs},
        {"a code span's backticks as CommonMark pairs them", u"``a`b`` and `c``"_qs, u"<code>a`b</code> and `c``"_qs},
        {"no emphasis between blanks", u"x * a * y and \\*not em\\*"_qs, u"x * a * y and *not em*"_qs},
        {"emphasis inside strong", u"**a*b**"_qs, u"<strong>a*b</strong>"_qs},
        {"a heading's inlines", u"## The *plan* ##"_qs, u"## The <em>plan</em> ##"_qs},
        {"a link over two lines of a quote", u"> [a\n> b](u)"_qs, u"> <a href=\"u\">a\n> b</a>"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inline_tests::taggedInline(InlineMarkdown::parse(c.markdown)).toStdString(),
            c.tagged.toStdString())
            << c.name;
}

// Unmatched delimiters and brackets in bulk must not make the parser quadratic; the cut-offs keep these
// quick. (Checked only for the right answer: their cost shows in the benchmark, not here.)
TEST(InlineMarkdown, PathologicalInputsComeBackWhole)
{
    // Each star follows a blank or starts the text, so it can open emphasis but not close it, and
    // 20000 openers are left without a partner.
    const QString stars = QString(u"*a "_qs).repeated(20000);
    EXPECT_EQ(InlineMarkdown::parse(stars).text, stars);
    // The brackets balance, but no destination or definition follows, so none of the pairs becomes
    // a link.
    const QString brackets = QString(u"["_qs).repeated(20000) + QString(u"]"_qs).repeated(20000);
    EXPECT_EQ(InlineMarkdown::parse(brackets).text, brackets);
    QString ticks;
    for (int k = 1; k <= 200; ++k)
        ticks += QString(u"`"_qs).repeated(k) + u'a';
    // The backtick runs have lengths 1 to 200, each occurring once. A code span needs two runs of
    // equal length, so every search for a closer fails and the text comes back unchanged.
    EXPECT_EQ(InlineMarkdown::parse(ticks).text, ticks);
    // Strong emphasis nested ten thousand deep, as cmark-gfm builds it: every delimiter is markup.
    const QString nest = QString(u"*"_qs).repeated(20000) + u'a' + QString(u"*"_qs).repeated(20000);
    const InlineMarkdown::Rendered nested = InlineMarkdown::parse(nest);
    EXPECT_EQ(nested.text, u"a"_qs);
    // Each strong span uses two stars on either side, so 20000 stars give 10000 spans with none
    // left over for emphasis.
    EXPECT_EQ(nested.spans.size(), 10000);
}
