#include "Editor/MarkdownSpanPasses.h"

#include "Editor/MarkdownTable.h"
#include "SpanTestPrinters.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using MarkdownSpans::Span;
using MarkdownSpans::Style;

TextRange R(qsizetype location, qsizetype length)
{
    return TextRange{location, length};
}

QList<Span> spansOfKind(const QList<Span>& spans, Style::Kind kind)
{
    QList<Span> result;
    for (const Span& span : spans) {
        if (span.style.kind == kind)
            result.append(span);
    }
    return result;
}

// --- Inline pass ---

struct InlineCase {
    const char* name;
    QString text;
    QList<Span> expected;
};

TEST(MarkdownSpanPassesInline, DelimitersLinksAndTags)
{
    const InlineCase cases[] = {
        {"boldAndItalic", u"**a** and *b*"_qs,
         {Span{R(2, 1), Style::bold(), {R(0, 2), R(3, 2)}}, Span{R(11, 1), Style::italic(), {R(10, 1), R(12, 1)}}}},
        {"boldIsNotItalic", u"**a**"_qs, {Span{R(2, 1), Style::bold(), {R(0, 2), R(3, 2)}}}},
        {"strikeAndHighlight", u"~~s~~ ==h=="_qs,
         {Span{R(2, 1), Style::strikethrough(), {R(0, 2), R(3, 2)}},
          Span{R(8, 1), Style::highlight(), {R(6, 2), R(9, 2)}}}},
        {"codeSuppressesBold", u"`**x**`"_qs, {Span{R(0, 7), Style::code(), {R(0, 1), R(6, 1)}}}},
        {"markdownLink", u"[label](note.md)"_qs, {Span{R(1, 5), Style::link(), {R(0, 1), R(6, 10)}}}},
        {"emptyLabel", u"[](x)"_qs, {Span{R(1, 0), Style::link(), {R(0, 1), R(1, 4)}}}},
        {"imageLeavesBangPlain", u"![alt](pic.png)"_qs, {Span{R(2, 3), Style::link(), {R(1, 1), R(5, 10)}}}},
        {"wikilink", u"[[Some Note]]"_qs, {Span{R(0, 13), Style::link(), {R(0, 2), R(11, 2)}}}},
        {"wikiEmbed", u"![[pic.png]]"_qs, {Span{R(0, 12), Style::link(), {R(0, 3), R(10, 2)}}}},
        {"autolink", u"a <https://x.io/p>."_qs, {Span{R(3, 14), Style::link(), {R(2, 1), R(17, 1)}}}},
        {"mailAutolink", u"<me@x.io>"_qs, {Span{R(1, 7), Style::link(), {R(0, 1), R(8, 1)}}}},
        // No autolink with a space; the address before it is one written out.
        {"angleBracketsWithASpaceAreText", u"<https://x y>"_qs, {Span{R(1, 9), Style::link(), {}}}},
        {"angleBracketsWithoutAddressAreText", u"<a.b>"_qs, {}},
        {"linkTargetInAngleBracketsIsNoAutolink", u"[l](<https://x.io>)"_qs,
         {Span{R(1, 1), Style::link(), {R(0, 1), R(2, 17)}}}},
        {"codeHidesAutolink", u"`<https://x.io>`"_qs, {Span{R(0, 16), Style::code(), {R(0, 1), R(15, 1)}}}},
        {"tag", u"#tag"_qs, {Span{R(0, 4), Style::tag(), {}}}},
        {"tagAfterLetter", u"a#tag"_qs, {}},
        {"tagAfterSlash", u"path/#x"_qs, {}},
        {"tagNeedsLetter", u"#1st"_qs, {}},
        // A decomposed accent is part of the tag; an accent is a word character before "#" too.
        {"tagWithCombiningMark", u"x #cafe\u0301 y"_qs, {Span{R(2, 6), Style::tag(), {}}}},
        {"tagAfterCombiningMark", u"e\u0301#x"_qs, {}},
        {"boldInsideLinkLabel", u"[**a**](x)"_qs,
         {Span{R(1, 5), Style::link(), {R(0, 1), R(6, 4)}}, Span{R(3, 1), Style::bold(), {R(1, 2), R(4, 2)}}}},
        {"codeSpanHidesLinkAndTag", u"`[a](b) #t`"_qs, {Span{R(0, 11), Style::code(), {R(0, 1), R(10, 1)}}}},
        // A trailing LF is not content: the italic closing "*" is the last content unit.
        {"lineFeedIsNotContent", u"*a*\n"_qs, {Span{R(1, 1), Style::italic(), {R(0, 1), R(2, 1)}}}},
    };
    for (const InlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownSpans::inlineSpans(c.text, 0), c.expected);
    }
}

// Inlines as cmark-gfm reads them, where patterns over the text read otherwise.
TEST(MarkdownSpanPassesInline, CodeEmphasisAndEscapesAsCommonMarkReadsThem)
{
    const InlineCase cases[] = {
        {"codeHoldingABacktick", u"``a`b``"_qs, {Span{R(0, 7), Style::code(), {R(0, 2), R(5, 2)}}}},
        {"spacedAsterisksAreNoEmphasis", u"x * a * y"_qs, {}},
        {"escapedAsterisksAreText", u"\\*not em\\*"_qs, {}},
        {"strongAroundAnAsterisk", u"**a*b**"_qs, {Span{R(2, 3), Style::bold(), {R(0, 2), R(5, 2)}}}},
        {"underscoresInsideAWordAreText", u"snake_case_name"_qs, {}},
        {"strongAndEmphasisNested", u"***a***"_qs,
         {Span{R(1, 5), Style::italic(), {R(0, 1), R(6, 1)}}, Span{R(3, 1), Style::bold(), {R(1, 2), R(4, 2)}}}},
        {"singleTildeStrikes", u"~s~"_qs, {Span{R(1, 1), Style::strikethrough(), {R(0, 1), R(2, 1)}}}},
        {"linkWithAnEscapedBracket", u"[a\\]](b)"_qs, {Span{R(1, 3), Style::link(), {R(0, 1), R(4, 4)}}}},
        {"linkDestinationWithParentheses", u"[a](b(c))"_qs, {Span{R(1, 1), Style::link(), {R(0, 1), R(2, 7)}}}},
        {"bareAddress", u"see www.example.com now"_qs, {Span{R(4, 15), Style::link(), {}}}},
        // The program's own syntax only in text: not in code, not escaped, not across an emphasis.
        {"wikilinkInCodeIsCode", u"`[[a]]`"_qs, {Span{R(0, 7), Style::code(), {R(0, 1), R(6, 1)}}}},
        {"escapedWikilinkIsText", u"\\[[a]]"_qs, {}},
        {"tagInEmphasis", u"*#t*"_qs, {Span{R(1, 2), Style::italic(), {R(0, 1), R(3, 1)}}, Span{R(1, 2), Style::tag(), {}}}},
        {"highlightInHTMLIsHTML", u"<a title=\"==x==\">"_qs, {Span{R(0, 17), Style::htmlInert(), {}}}},
    };
    for (const InlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownSpans::inlineSpans(c.text, 0), c.expected);
    }
}

TEST(MarkdownSpanPassesFull, InlinesAreReadInTheirWholeBlock)
{
    // Emphasis and code over a line break, as cmark-gfm reads the paragraph; each line gets its part.
    const QString text = u"**a\nb** `c\nd`\n"_qs;
    EXPECT_EQ(MarkdownSpans::spans(text, std::nullopt, std::nullopt),
              (QList<Span>{Span{R(2, 1), Style::bold(), {R(0, 2)}}, Span{R(4, 1), Style::bold(), {R(5, 2)}},
                           Span{R(8, 2), Style::code(), {R(8, 1)}}, Span{R(11, 2), Style::code(), {R(12, 1)}}}));
    // A reference link takes its definition from anywhere in the note; a quote's markers are no part of it.
    const QString quoted = u"> see [the *docs*][d]\n> and `x`\n\n[d]: https://e.org\n"_qs;
    EXPECT_EQ(MarkdownSpans::spans(quoted, std::nullopt, std::nullopt),
              (QList<Span>{Span{R(0, 21), Style::quote(), {R(0, 2)}}, Span{R(7, 10), Style::link(), {R(6, 1), R(17, 4)}},
                           Span{R(12, 4), Style::italic(), {R(11, 1), R(16, 1)}},
                           Span{R(22, 9), Style::quote(), {R(22, 2)}}, Span{R(28, 3), Style::code(), {R(28, 1), R(30, 1)}}}));
    // Without the definition the brackets are text.
    EXPECT_EQ(MarkdownSpans::spans(u"see [the docs][d]\n"_qs, std::nullopt, std::nullopt), QList<Span>{});
}

TEST(MarkdownSpanPassesTable, CellsAreReadAsCmarkGfmReadsThem)
{
    const QString text = u"| ``a`b`` | \\*x\\* | x * a * y | **a*b** |\n|---|---|---|---|\n"_qs;
    const auto tables = MarkdownTable::tables(text, std::nullopt, std::nullopt);
    ASSERT_EQ(tables.size(), 1u);
    QList<Span> cells = MarkdownSpans::tableRowSpans(tables[0], 0, text);
    ASSERT_FALSE(cells.isEmpty());
    cells.removeFirst();
    EXPECT_EQ(cells, (QList<Span>{Span{R(2, 7), Style::code(), {R(2, 2), R(7, 2)}},
                                  Span{R(34, 3), Style::bold(), {R(32, 2), R(37, 2)}}}));
}

TEST(MarkdownSpanPassesInline, RangesAreMovedByTheOffset)
{
    const QList<Span> spans = MarkdownSpans::inlineSpans(u"`c` **b**", 100);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0], (Span{R(100, 3), Style::code(), {R(100, 1), R(102, 1)}}));
    EXPECT_EQ(spans[1], (Span{R(106, 1), Style::bold(), {R(104, 2), R(107, 2)}}));
}

TEST(MarkdownSpanPassesInline, HTMLMarkupMasksMarkdown)
{
    // The comment is markup: the "*" inside it open nothing, and the link's "](" inside the tag is refused.
    EXPECT_TRUE(spansOfKind(MarkdownSpans::inlineSpans(u"a <!-- *b* --> c", 0), Style::Kind::italic).isEmpty());
    // A tag inside a code span is no HTML: the code span alone.
    EXPECT_EQ(MarkdownSpans::inlineSpans(u"`<b>`", 0), (QList<Span>{Span{R(0, 5), Style::code(), {R(0, 1), R(4, 1)}}}));
    // Paired tags give a styled span whose markers are the tags.
    const QList<Span> bold = spansOfKind(MarkdownSpans::inlineSpans(u"x <b>y</b>", 10), Style::Kind::bold);
    ASSERT_EQ(bold.size(), 1);
    EXPECT_EQ(bold[0].range, R(15, 1));
    EXPECT_EQ(bold[0].markers, (QList<TextRange>{R(12, 3), R(16, 4)}));
}

TEST(MarkdownSpanPassesInline, WholeLineMarkupAndInertImages)
{
    // A line of nothing but markup is hidden as a whole, break included; only the line pass does that.
    const QList<Span> line = MarkdownSpans::lineSpans(u"<div>\n", 7);
    ASSERT_FALSE(line.isEmpty());
    EXPECT_EQ(line.back(), (Span{R(7, 6), Style::htmlMarkup(), {R(7, 6)}}));
    for (const Span& span : MarkdownSpans::inlineSpans(u"<div>\n", 7))
        EXPECT_NE(span.range, R(7, 6));

    // An image tag without alt text turns from hidden markup into inert text; with alt text it stays markup.
    const QList<Span> plain = MarkdownSpans::inlineSpans(u"<IMG src='pic.png'>", 3);
    EXPECT_EQ(plain, (QList<Span>{Span{R(3, 19), Style::htmlInert(), {}}}));
    const QList<Span> withAlt = MarkdownSpans::inlineSpans(u"<img src='pic.png' alt='A cat'>", 0);
    ASSERT_EQ(spansOfKind(withAlt, Style::Kind::htmlMarkup).size(), 1);
    EXPECT_EQ(spansOfKind(withAlt, Style::Kind::htmlMarkup)[0].markers.size(), 2);
}

// --- Block pass ---

struct BlockCase {
    const char* name;
    QString line;
    QList<Span> expected;
};

TEST(MarkdownSpanPassesBlock, Kinds)
{
    const BlockCase cases[] = {
        {"heading", u"# Heading"_qs, {Span{R(0, 9), Style::heading(1), {R(0, 2)}}}},
        {"indentedHeading", u"  ### T\n"_qs, {Span{R(0, 7), Style::heading(3), {R(0, 6)}}}},
        {"taskDone", u"- [x] done"_qs, {Span{R(0, 6), Style::task(true), {}}}},
        {"taskOpen", u"- [ ] open"_qs, {Span{R(0, 6), Style::task(false), {}}}},
        // cmark-gfm reads a check box with no text after it as the item's text.
        {"checkBoxWithoutText", u"- [x]"_qs, {Span{R(0, 2), Style::listMarker(), {R(0, 2)}}}},
        {"indentedFourIsCode", u"    - item"_qs, {}},
        {"quotedItemStylesTheQuote", u"> - item"_qs, {Span{R(0, 8), Style::quote(), {R(0, 2)}}}},
        {"emptyHeading", u"# "_qs, {Span{R(0, 2), Style::heading(1), {R(0, 2)}}}},
        {"bullet", u"- item"_qs, {Span{R(0, 2), Style::listMarker(), {R(0, 2)}}}},
        {"lonelyBullet", u"-"_qs, {Span{R(0, 1), Style::listMarker(), {R(0, 1)}}}},
        {"orderedIndented", u"  12. item"_qs, {Span{R(0, 6), Style::listMarker(), {R(0, 6)}}}},
        // The written digits count, leading zeros included, as for "7. x".
        {"orderedSeven", u"7. x"_qs, {Span{R(0, 3), Style::listMarker(), {R(0, 3)}}}},
        {"orderedLeadingZeros", u"007. x"_qs, {Span{R(0, 5), Style::listMarker(), {R(0, 5)}}}},
        {"orderedParenthesis", u"3) x"_qs, {Span{R(0, 3), Style::listMarker(), {R(0, 3)}}}},
        {"notOrdered", u"3.x"_qs, {}},
        {"overflowingNumberIsParagraph", u"99999999999999999999. x"_qs, {}},
        {"callout", u"> [!note] Title"_qs, {Span{R(0, 15), Style::callout(u"note"_qs), {R(0, 9)}}}},
        {"quoteTight", u">quote"_qs, {Span{R(0, 6), Style::quote(), {R(0, 1)}}}},
        {"quoteSpaced", u"> quote"_qs, {Span{R(0, 7), Style::quote(), {R(0, 2)}}}},
        {"divider", u"---"_qs, {Span{R(0, 3), Style::divider(), {}}}},
        {"dividerWithLineFeed", u"---\n"_qs, {Span{R(0, 3), Style::divider(), {}}}},
        {"tagIsNoHeading", u"#tag"_qs, {}},
        {"blank", u"   \n"_qs, {}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownSpans::blockSpans(c.line, 0), c.expected);
    }
}

TEST(MarkdownSpanPassesBlock, LinePassIsBlockThenInline)
{
    const QList<Span> spans = MarkdownSpans::lineSpans(u"# Big #tag\n", 20);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0], (Span{R(20, 10), Style::heading(1), {R(20, 2)}}));
    EXPECT_EQ(spans[1], (Span{R(26, 4), Style::tag(), {}}));
}

// --- Full pass ---

TEST(MarkdownSpanPassesFull, FencesCodeBlocksAndFrontmatter)
{
    const QString text = u"---\nk:\n  ```\n---\n```\ncode *x*\n~~~\n*y*\n"_qs;
    const auto frontmatter = MarkdownSpans::frontmatterRange(text);
    ASSERT_EQ(frontmatter, R(0, 17));
    const QList<Span> spans = MarkdownSpans::spans(text, std::nullopt, frontmatter);
    const QList<Span> expected{
        Span{R(0, 4), Style::frontmatter(), {R(0, 4)}},
        Span{R(4, 3), Style::frontmatter(), {R(4, 3)}},
        // A fence inside the frontmatter neither styles nor flips the fence state.
        Span{R(7, 6), Style::frontmatter(), {R(7, 6)}},
        Span{R(13, 4), Style::frontmatter(), {R(13, 4)}},
        Span{R(17, 4), Style::fence(), {R(17, 4)}},
        Span{R(21, 9), Style::codeBlock(), {}},
        // "~~~" does not close a block opened by "```": the block runs to the end of the text.
        Span{R(30, 4), Style::codeBlock(), {}},
        Span{R(34, 4), Style::codeBlock(), {}},
    };
    EXPECT_EQ(spans, expected);
}

TEST(MarkdownSpanPassesFull, RegionAndInitialFenceState)
{
    const QString text = u"a *1*\nb *2*\nc *3*\n"_qs;
    // Only the lines the range touches; a line is touched by any unit of it.
    EXPECT_EQ(MarkdownSpans::spans(text, R(7, 1), std::nullopt),
              (QList<Span>{Span{R(9, 1), Style::italic(), {R(8, 1), R(10, 1)}}}));
    EXPECT_EQ(MarkdownSpans::spans(text, R(5, 2), std::nullopt).size(), 2);
    // An empty range still styles its line.
    EXPECT_EQ(MarkdownSpans::spans(text, R(12, 0), std::nullopt).size(), 1);
    // A range inside fenced code is code as the whole text reads it, wherever the pass starts.
    const QString fenced = u"```\na *1*\n```\nb *2*\n"_qs;
    EXPECT_EQ(MarkdownSpans::spans(fenced, R(4, 1), std::nullopt), (QList<Span>{Span{R(4, 6), Style::codeBlock(), {}}}));
    EXPECT_EQ(MarkdownSpans::spans(fenced, R(14, 1), std::nullopt),
              (QList<Span>{Span{R(17, 1), Style::italic(), {R(16, 1), R(18, 1)}}}));
    // A range wholly outside the text clips to the empty range at 0: the first line.
    EXPECT_EQ(MarkdownSpans::spans(text, R(500, 3), std::nullopt),
              (QList<Span>{Span{R(3, 1), Style::italic(), {R(2, 1), R(4, 1)}}}));
    EXPECT_TRUE(MarkdownSpans::spans(QString(), std::nullopt, std::nullopt).isEmpty());
}

TEST(MarkdownSpanPassesFull, DividerWithOrWithoutBreak)
{
    EXPECT_EQ(MarkdownSpans::spans(u"a\n\n---\n"_qs, std::nullopt, std::nullopt),
              (QList<Span>{Span{R(3, 3), Style::divider(), {}}}));
    EXPECT_EQ(MarkdownSpans::spans(u"a\n\n---"_qs, std::nullopt, std::nullopt),
              (QList<Span>{Span{R(3, 3), Style::divider(), {}}}));
}

TEST(MarkdownSpanPassesFull, LongLineLimit)
{
    // 5000 units with the break are styled; 5001 are not, whatever they hold.
    for (const qsizetype length : {qsizetype(5000), qsizetype(5001)}) {
        SCOPED_TRACE(length);
        const QString line = u"# *a*"_qs + QString(length - 6, u'x') + u'\n';
        ASSERT_EQ(line.size(), length);
        const QString text = line + u"*b*"_qs;
        const QList<Span> spans = MarkdownSpans::spans(text, std::nullopt, std::nullopt);
        const bool styled = length <= MarkdownSpans::longLineLimit;
        EXPECT_EQ(spans.size(), styled ? 3 : 1);
        EXPECT_EQ(spans.back(), (Span{R(length + 1, 1), Style::italic(), {R(length, 1), R(length + 2, 1)}}));
    }
    // A long line gets no spans, but what it is still counts: a long opening fence makes the lines after it code.
    const QString fence = u"```"_qs + QString(5000, u'x') + u"\n*b*"_qs;
    const QList<Span> fenced = MarkdownSpans::spans(fence, std::nullopt, std::nullopt);
    EXPECT_EQ(fenced, (QList<Span>{Span{R(5004, 3), Style::codeBlock(), {}}}));
}

TEST(MarkdownSpanPassesFull, TableRightAfterAFence)
{
    const QString text = u"```\n| x | y |\n|---|---|\n```\n| a | **b** |\n|---|:-:|\n| 1 | 2 |\ntail *t*\n"_qs;
    const auto tables = MarkdownTable::tables(text, std::nullopt, std::nullopt);
    ASSERT_EQ(tables.size(), 1u);
    const QList<Span> spans = MarkdownSpans::spans(text, std::nullopt, std::nullopt, tables);
    QList<Style::Kind> kinds;
    for (const Span& span : spans)
        kinds.append(span.style.kind);
    using K = Style::Kind;
    EXPECT_EQ(kinds, (QList<K>{K::fence, K::codeBlock, K::codeBlock, K::fence, K::table, K::bold, K::table, K::table,
                               K::italic}));
    EXPECT_EQ(spans[4].style, Style::table(MarkdownTable::RowKind::header));
    EXPECT_EQ(spans[4].range, R(28, 13));
    EXPECT_EQ(spans[4].markers, (QList<TextRange>{R(28, 1), R(32, 1), R(40, 1)}));
    EXPECT_EQ(spans[5], (Span{R(36, 1), Style::bold(), {R(34, 2), R(37, 2)}}));
    EXPECT_EQ(spans[6], (Span{R(42, 9), Style::table(MarkdownTable::RowKind::delimiter), {R(42, 9)}}));
    EXPECT_EQ(spans[7].style, Style::table(MarkdownTable::RowKind::body));
}

TEST(MarkdownSpanPassesTable, RowSpans)
{
    // The escape's backslash and the pipes are markers, in text order.
    const QString text = u"| a \\| b | `c` |\n|---|---|\n"_qs;
    const auto tables = MarkdownTable::tables(text, std::nullopt, std::nullopt);
    ASSERT_EQ(tables.size(), 1u);
    const QList<Span> header = MarkdownSpans::tableRowSpans(tables[0], 0, text);
    ASSERT_EQ(header.size(), 2);
    EXPECT_EQ(header[0], (Span{R(0, 16), Style::table(MarkdownTable::RowKind::header),
                               {R(0, 1), R(4, 1), R(9, 1), R(15, 1)}}));
    EXPECT_EQ(header[1], (Span{R(11, 3), Style::code(), {R(11, 1), R(13, 1)}}));

    const QList<Span> delimiter = MarkdownSpans::tableRowSpans(tables[0], 1, text);
    EXPECT_EQ(delimiter, (QList<Span>{Span{R(17, 9), Style::table(MarkdownTable::RowKind::delimiter), {R(17, 9)}}}));
    EXPECT_TRUE(MarkdownSpans::tableRowSpans(tables[0], 2, text).isEmpty());
    EXPECT_TRUE(MarkdownSpans::tableRowSpans(tables[0], -1, text).isEmpty());
}

} // namespace
} // namespace vesk
