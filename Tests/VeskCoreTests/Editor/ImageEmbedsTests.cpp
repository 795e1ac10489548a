#include "Editor/ImageEmbeds.h"

#include "Editor/BlockRoles.h"
#include "Markdown/MarkdownSpans.h"
#include "SpanTestPrinters.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk {
namespace {

using MarkdownSpans::frontmatterRange;
using MarkdownSpans::imageEmbeds;
using MarkdownSpans::spelledTarget;

TEST(ImageEmbeds, MarkdownImage)
{
    const QString text = u"![cat](Attachments/cat.png)"_qs;
    EXPECT_EQ(imageEmbeds(text), (QList<ImageEmbed>{ImageEmbed{TextRange{0, 27}, TextRange{0, 27},
                                                               u"Attachments/cat.png"_qs, std::nullopt,
                                                               std::nullopt, u"cat"_qs}}));
}

TEST(ImageEmbeds, TargetsAreCleaned)
{
    struct Case {
        const char* name;
        QString text;
        QString target;
        std::optional<QString> alt;
    };
    const Case cases[] = {
        {"angleBracketsAndEmptyAlt", u"![](<My Pics/a b.png>)"_qs, u"My Pics/a b.png"_qs, std::nullopt},
        {"spacesAroundTarget", u"![x](  a.png\t)"_qs, u"a.png"_qs, u"x"_qs},
        {"percentEscape", u"![x](a%20b.png)"_qs, u"a b.png"_qs, u"x"_qs},
        {"characterReference", u"![x](a&amp;b.png)"_qs, u"a&b.png"_qs, u"x"_qs},
        {"soundFile", u"![x](memo.M4A)"_qs, u"memo.M4A"_qs, u"x"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ImageEmbed> embeds = imageEmbeds(c.text);
        ASSERT_EQ(embeds.size(), 1);
        EXPECT_EQ(embeds[0].target, c.target);
        EXPECT_EQ(embeds[0].alt, c.alt);
    }
}

TEST(ImageEmbeds, RefusedTargets)
{
    const QString texts[] = {
        u"![x](ftp://x/p.png)"_qs, u"![x](/abs/p.png)"_qs,  u"![x](~/p.png)"_qs,
        u"![x](../p.png)"_qs,      u"![x](a/../../p.png)"_qs, u"![x](data:image/png;base64,AA)"_qs,
        u"![x](notes.md)"_qs,      u"![x](C:p.png)"_qs,     u"![x](<>)"_qs,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(imageEmbeds(text).isEmpty());
    }
}

TEST(ImageEmbeds, ImageTags)
{
    const QString tag = u"<img src='pics/a.jpg' width='320px' height='abc' alt='A &amp; B'>"_qs;
    EXPECT_EQ(imageEmbeds(u"x "_qs + tag),
              (QList<ImageEmbed>{ImageEmbed{TextRange{2, tag.size()}, TextRange{0, tag.size() + 2}, u"pics/a.jpg"_qs,
                                            320, std::nullopt, u"A & B"_qs}}));

    // Tag and attribute names in any case; an empty alt stays empty text.
    const QList<ImageEmbed> upper = imageEmbeds(u"<IMG SRC=a.png ALT=\"\">"_qs);
    ASSERT_EQ(upper.size(), 1);
    EXPECT_EQ(upper[0].target, u"a.png"_qs);
    EXPECT_EQ(upper[0].alt, QString());

    EXPECT_TRUE(imageEmbeds(u"</img>"_qs).isEmpty());
    EXPECT_TRUE(imageEmbeds(u"<img alt=x>"_qs).isEmpty());
    EXPECT_TRUE(imageEmbeds(u"<img src=x.txt>"_qs).isEmpty());
}

TEST(ImageEmbeds, PixelSizes)
{
    struct Case {
        const char* value;
        std::optional<int> pixels;
    };
    const Case cases[] = {
        {"120", 120},       {" 120px ", 120},       {"120PX", 120},       {"1", 1},
        {"999999", 999999}, {"1234567", std::nullopt}, {"0", std::nullopt}, {"50%", std::nullopt},
        {"1e3", std::nullopt}, {"12.5", std::nullopt}, {"px", std::nullopt}, {"-5", std::nullopt},
        {"&#49;&#50;", 12},  // references are decoded first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString text = u"<img src=a.png width=\""_qs + QString::fromUtf8(c.value) + u"\" height=\""_qs
                             + QString::fromUtf8(c.value) + u"\">"_qs;
        const QList<ImageEmbed> embeds = imageEmbeds(text);
        ASSERT_EQ(embeds.size(), 1);
        EXPECT_EQ(embeds[0].maxWidth, c.pixels);
        EXPECT_EQ(embeds[0].maxHeight, c.pixels);
    }
}

TEST(ImageEmbeds, CodeFencesAndFrontmatter)
{
    EXPECT_TRUE(imageEmbeds(u"`![x](a.png)`"_qs).isEmpty());
    EXPECT_TRUE(imageEmbeds(u"`<img src=a.png>`"_qs).isEmpty());
    EXPECT_TRUE(imageEmbeds(u"```\n![x](a.png)\n```\n"_qs).isEmpty());
    // "~~~" closes no block "```" opened: the block runs to the end.
    EXPECT_TRUE(imageEmbeds(u"```\n![x](a.png)\n~~~\n![y](b.png)\n"_qs).isEmpty());
    // Frontmatter lines are searched, and a fence mark there opens no block.
    const QString frontmatter = u"---\nimage: ![x](a.png)\n  ```\n---\n![y](b.png)\n"_qs;
    const QList<ImageEmbed> embeds = imageEmbeds(frontmatter);
    ASSERT_EQ(embeds.size(), 2);
    EXPECT_EQ(embeds[0].target, u"a.png"_qs);
    EXPECT_EQ(embeds[1].target, u"b.png"_qs);
    // An image inside an HTML comment is markup, not an embed.
    EXPECT_TRUE(imageEmbeds(u"<!-- ![x](a.png) -->"_qs).isEmpty());
}

TEST(ImageEmbeds, FenceLines)
{
    struct Case {
        const char* name;
        QString text;
        QStringList targets;
    };
    const Case cases[] = {
        {"indentedFence", u"  ```\n![x](a.png)\n```\n![y](b.png)"_qs, {u"b.png"_qs}},
        // A no-break space is no indentation: its line is text, and "~~~" opens a block that runs to the end.
        {"noBreakSpaceBeforeFence", u"\u00A0~~~~\n![x](a.png)\n~~~\n![y](b.png)"_qs, {u"a.png"_qs}},
        // Blocks as CommonMark reads them: a fence closes only with its own character and at least its length.
        {"shorterFenceClosesNothing", u"````\n![x](a.png)\n```\n![y](b.png)\n````\n![z](c.png)"_qs, {u"c.png"_qs}},
        {"tildeInsideBacktickFence", u"```\n~~~\n![x](a.png)\n```\n![y](b.png)"_qs, {u"b.png"_qs}},
        {"fenceInAQuote", u"> ```\n> ![x](a.png)\n> ```\n> ![y](b.png)"_qs, {u"b.png"_qs}},
        {"indentedCode", u"text\n\n    ![x](a.png) <img src=b.png>\n\n![y](c.png)"_qs, {u"c.png"_qs}},
        {"htmlBlock", u"<div>\n![x](a.png)\n</div>\n\n![y](b.png)"_qs, {u"b.png"_qs}},
        {"longerCodeSpan", u"``a`![x](a.png)`` ![y](b.png)"_qs, {u"b.png"_qs}},
        {"escapedImage", u"\\![x](a.png) !\\[y](b.png) ![z](c.png)"_qs, {u"c.png"_qs}},
        // Images as CommonMark reads them: a title, parentheses in the target, an image inside a link.
        {"titleAndParentheses", u"![x](a.png \"T\") ![y](b(1).png) [![z](c.png)](https://e.org)"_qs,
         {u"a.png"_qs, u"b(1).png"_qs, u"c.png"_qs}},
        {"marksAfterTextAreNoFence", u"text ```\n![x](a.png)"_qs, {u"a.png"_qs}},
        {"twoBackticksAreNoFence", u"``\n![x](a.png)"_qs, {u"a.png"_qs}},
        {"fenceLineItselfHoldsNoEmbed", u"``` ![x](a.png)\n![y](b.png)\n```\n![z](c.png)"_qs, {u"c.png"_qs}},
        {"crLfLines", u"```\r\n![x](a.png)\r\n```\r\n![y](b.png)"_qs, {u"b.png"_qs}},
        {"separatorLines", u"```\u2028![x](a.png)\u2029```\u0085![y](b.png)"_qs, {u"b.png"_qs}},
        {"unclosedFence", u"![w](w.png)\n~~~\n![x](a.png)\n![y](b.png)"_qs, {u"w.png"_qs}},
        {"manyOnOneLine", u"![a](a.png) <img src=b.png> ![c](c.png)<IMG src=d.png>"_qs,
         {u"a.png"_qs, u"b.png"_qs, u"c.png"_qs, u"d.png"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList targets;
        for (const ImageEmbed& embed : imageEmbeds(c.text))
            targets << embed.target;
        EXPECT_EQ(targets, c.targets);
    }
}

// The embeds follow a note through edits (the thread keeps what it read of the note before): after each
// edit they are those of the edited text read afresh, on a thread that never saw the note.
TEST(ImageEmbeds, EditsAreFollowed)
{
    QString text = u"intro\n\n![a](a.png)\n\n```\n![b](b.png)\n```\n\n- ![c](c.png) `![d](d.png)`\n  <img src=e.png>\n"_qs;
    const struct {
        const char* find;
        const char* replace;
    } edits[] = {
        {"```\n![b]", "````\n![b]"},   // the fence now runs to the end
        {"````\n![b]", "```\n![b]"},   // and closes again
        {"intro", "    ![z](z.png)"},  // indented code at the top
        {"- ![c]", "-\t![c]"},
        {"`![d](d.png)`", "![d](d.png)"}, // the code span goes
        {"\n\n![a]", "\n\n<div>\n![a]"}, // an HTML block opens
        {"<div>\n", ""},
        {"```", "~~~"},
    };
    const auto fresh = [](const QString& note) {
        QList<ImageEmbed> found;
        std::thread reader([&] { found = imageEmbeds(note); });
        reader.join();
        return found;
    };
    // The editor's own roles, told of each edit as its highlighter tells them, read the same.
    BlockRoles roles;
    roles.reset(text, frontmatterRange(text));
    EXPECT_EQ(imageEmbeds(text), fresh(text));
    for (const auto& edit : edits) {
        const qsizetype at = text.indexOf(QString::fromUtf8(edit.find));
        ASSERT_GE(at, 0) << edit.find;
        const QString replacement = QString::fromUtf8(edit.replace);
        text.replace(at, qsizetype(qstrlen(edit.find)), replacement);
        const QList<ImageEmbed> expected = fresh(text);
        EXPECT_EQ(imageEmbeds(text), expected) << text.toStdString();
        roles.edit(text, frontmatterRange(text), at, qsizetype(qstrlen(edit.find)), replacement.size());
        EXPECT_EQ(imageEmbeds(text, roles), expected) << text.toStdString();
    }
}

// The editor asks only after an edit that may change an embed, so the note it gives may have taken several
// edits since, far apart: each step below makes its edits together, and the embeds must still be those of
// the text read afresh.
TEST(ImageEmbeds, SeveralEditsBetweenCallsAreFollowed)
{
    QString text = u"---\ntitle: a\n---\nintro\n"_qs;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("## Part %1\n\nwords %1\n\n```\n![in%1](in%1.png)\n```\n\n![out%1](out%1.png)\n\n").arg(i);
    using Step = std::vector<std::pair<QString, QString>>;
    const std::vector<Step> steps = {
        // keys on two lines, then on a fence far below them: the fences below it change over
        {{u"words 1\n"_qs, u"words 1x\n"_qs}, {u"words 4\n"_qs, u"wor\nds 4\n"_qs}, {u"```\n![in7]"_qs, u"``\n![in7]"_qs}},
        {{u"words 2\n"_qs, u"words 2y\n"_qs}, {u"``\n![in7]"_qs, u"```\n![in7]"_qs}},
        // a line break typed above another key
        {{u"intro"_qs, u"in\ntro"_qs}, {u"words 9\n"_qs, u"words 9\n```\n"_qs}},
        // in the frontmatter and below it; then the frontmatter's end goes, along with a key below
        {{u"title: a"_qs, u"title: b"_qs}, {u"words 3\n"_qs, u"words 3 ```\n"_qs}},
        {{u"---\nin\n"_qs, u"--\nin\n"_qs}, {u"words 6\n"_qs, u"~~~\nwords 6\n"_qs}},
        // more keys than are told apart
        {{u"words 0"_qs, u"w0"_qs}, {u"words 2"_qs, u"w2"_qs}, {u"words 5"_qs, u"w5"_qs}, {u"words 6"_qs, u"w6"_qs},
         {u"words 7"_qs, u"w7"_qs}, {u"words 8"_qs, u"w8"_qs}, {u"words 10"_qs, u"w10"_qs}, {u"words 11"_qs, u"w11"_qs},
         {u"![out3]"_qs, u"    ![out3]"_qs}, {u"```\n![in11]"_qs, u"~~~\n![in11]"_qs}},
        // the last line, and lines removed
        {{u"![out11](out11.png)\n\n"_qs, u"![out11](out11.png)\n\n```"_qs}, {u"## Part 5\n\n"_qs, u""_qs}},
    };
    const auto fresh = [](const QString& note) {
        QList<ImageEmbed> found;
        std::thread reader([&] { found = imageEmbeds(note); });
        reader.join();
        return found;
    };
    EXPECT_EQ(imageEmbeds(text), fresh(text));
    for (const Step& step : steps) {
        for (const auto& [find, replace] : step) {
            const qsizetype at = text.indexOf(find);
            ASSERT_GE(at, 0) << find.toStdString();
            text.replace(at, find.size(), replace);
        }
        EXPECT_EQ(imageEmbeds(text), fresh(text)) << text.toStdString();
    }
}

// Within the note a byte order mark is a character: "<div>" after it opens no HTML block, so the image on
// the paragraph's next line is one; at the note's start it is no text, and the HTML block holds the image.
TEST(ImageEmbeds, AByteOrderMarkIsACharacterOnlyWithinTheNote)
{
    EXPECT_EQ(imageEmbeds(u"a\n\n\uFEFF<div>\n![x](x.png)\n"_qs).size(), 1);
    EXPECT_EQ(imageEmbeds(u"\uFEFF<div>\n![x](x.png)\n"_qs).size(), 0);
}

TEST(ImageEmbeds, OrderOnALineAndParagraphs)
{
    // Ordered by start on each line, tags and Markdown images alike.
    const QString text = u"intro\n<img src=b.png> ![x](a.png)\u2028![y](c.png)\nnext"_qs;
    const QList<ImageEmbed> embeds = imageEmbeds(text);
    ASSERT_EQ(embeds.size(), 3);
    EXPECT_EQ(embeds[0].target, u"b.png"_qs);
    EXPECT_EQ(embeds[1].target, u"a.png"_qs);
    EXPECT_EQ(embeds[2].target, u"c.png"_qs);
    EXPECT_EQ(embeds[0].range, (TextRange{6, 15}));
    // U+2028 ends a line but not a paragraph: all three belong to the paragraph from "<img" to the LF.
    const TextRange paragraph{6, text.indexOf(u"next") - 6};
    for (const ImageEmbed& embed : embeds)
        EXPECT_EQ(embed.lineRange, paragraph);
}

TEST(ImageEmbeds, LongLinesAreNotTokenised)
{
    const QString padding(6000, u'x');
    EXPECT_TRUE(imageEmbeds(padding + u"<img src=a.png>"_qs).isEmpty());
    const QList<ImageEmbed> embeds = imageEmbeds(padding + u"<img src=a.png> ![x](b.png)"_qs);
    ASSERT_EQ(embeds.size(), 1);
    EXPECT_EQ(embeds[0].target, u"b.png"_qs);
    // 5000 content units still may hold HTML (the line feed is not content).
    const QString limit = QString(4985, u'x') + u"<img src=a.png>\n"_qs;
    ASSERT_EQ(limit.size(), 5001);
    EXPECT_EQ(imageEmbeds(limit).size(), 1);
}

TEST(ImageEmbeds, SpelledTarget)
{
    const QString angle = u"![x]( <a b.png> )"_qs;
    EXPECT_EQ(spelledTarget(u"a b.png", u"c.png", angle), (TextRange{angle.indexOf(u"a b"), 7}));

    const QString tag = u"<img alt='src=z.png' src='a.png'>"_qs;
    EXPECT_EQ(spelledTarget(u"a.png", u"c.png", tag), (TextRange{tag.lastIndexOf(u"a.png"), 5}));
    // The new target must read back as an embed.
    EXPECT_EQ(spelledTarget(u"a.png", u"c.txt", tag), std::nullopt);

    // An escaped target: the spelled form differs from the cleaned one; replacing it gives the new target.
    const QString escaped = u"see ![x](a%20b.png)"_qs;
    EXPECT_EQ(spelledTarget(u"a b.png", u"c.png", escaped), (TextRange{9, 9}));

    // The first embed that works is taken; an unknown target has none.
    const QString two = u"![](p.png) ![](p.png)"_qs;
    EXPECT_EQ(spelledTarget(u"p.png", u"q.png", two), (TextRange{4, 5}));
    EXPECT_EQ(spelledTarget(u"zz.png", u"q.png", two), std::nullopt);
}

} // namespace
} // namespace vesk
