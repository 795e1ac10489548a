/*
 * Pins down three pieces of MarkdownSpans: equality of Style values, detection of a leading
 * frontmatter block, and the decision whether a link target can be embedded. The last two are
 * table-driven: each row goes through one function, and the optional result is compared whole, so
 * std::nullopt is an expected refusal rather than an error. The tests share no state and can run
 * in any order.
 */
#include "Markdown/MarkdownSpans.h"

#include <gtest/gtest.h>

using namespace vesk;
using MarkdownSpans::Style;

TEST(MarkdownSpansStyle, EqualityComparesOnlyTheCaseAndItsOwnValue)
{
    EXPECT_EQ(Style::heading(2), Style::heading(2));
    // Within one case the payload counts, so two heading levels are different styles.
    EXPECT_NE(Style::heading(2), Style::heading(3));
    EXPECT_NE(Style::heading(1), Style::bold());
    EXPECT_EQ(Style::callout(QStringLiteral("note")), Style::callout(QStringLiteral("note")));
    EXPECT_NE(Style::callout(QStringLiteral("note")), Style::callout(QStringLiteral("warning")));
    EXPECT_NE(Style::task(true), Style::task(false));
    EXPECT_NE(Style::table(MarkdownTable::RowKind::header), Style::table(MarkdownTable::RowKind::body));
    HTMLStyle underline;
    underline.underline = true;
    EXPECT_EQ(Style::htmlStyled(underline), Style::htmlStyled(underline));
    EXPECT_NE(Style::htmlStyled(underline), Style::htmlStyled(HTMLStyle{}));
    // Building from the bare kind must give the same value as the named factory.
    EXPECT_EQ(Style(Style::Kind::htmlInert), Style::htmlInert());

    // A payload left on a case that has none does not change its identity.
    Style bold = Style::bold();
    // Equality may not simply compare all fields: this stray level would then make two bold styles
    // differ.
    bold.level = 7;
    EXPECT_EQ(bold, Style::bold());
}

TEST(MarkdownSpansFrontmatter, Ranges)
{
    struct Case { const char16_t* name; const char16_t* text; std::optional<TextRange> expected; };
    // A range starts at 0 and takes in the closing line with its break. The first row is 4 + 9 + 4
    // = 17 UTF-16 units; without the final break it is 16. CR LF counts as two units, giving 5 + 6
    // + 5 = 16, and U+2028 as one.
    const Case cases[] = {
        {u"closed block", u"---\ntitle: x\n---\nbody", TextRange{0, 17}},
        {u"closed at the end without a break", u"---\ntitle: x\n---", TextRange{0, 16}},
        {u"dots close", u"---\na: 1\n...\nbody", TextRange{0, 13}},
        {u"trailing space opens", u"--- \na: 1\n---\n", TextRange{0, 14}},
        {u"leading space opens", u" ---\na: 1\n---\n", TextRange{0, 14}},
        {u"CR LF breaks", u"---\r\na: 1\r\n---\r\nbody", TextRange{0, 16}},
        {u"U+2028 breaks", u"---\u2028a: 1\u2028---\u2028b", TextRange{0, 13}},
        {u"empty block", u"---\n---\n", TextRange{0, 8}},
        {u"never closed", u"---\ntitle: x", std::nullopt},
        {u"empty text", u"", std::nullopt},
        {u"no opening line", u"title: x\n---\n", std::nullopt},
        {u"four dashes", u"----\na\n---\n", std::nullopt},
        {u"dots do not open", u"...\na\n---\n", std::nullopt},
        // Only a YAML block is frontmatter: a thematic break, prose and another break are text.
        {u"prose between rules", u"---\nSome prose.\n---\nbody", std::nullopt},
        {u"heading and prose between rules", u"---\n\n# Intro\n\nText, more\n\n---\n", std::nullopt},
        {u"comments and keys", u"---\n# note\na: 1\n  more\n- item\n---\n", TextRange{0, 34}},
    };
    // EXPECT_EQ does not stop the loop, so the streamed name tells which rows failed.
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownSpans::frontmatterRange(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.name).toStdString();
}

TEST(MarkdownSpansEmbeddable, Targets)
{
    struct Case { const char16_t* target; std::optional<QString> expected; };
    // An accepted target comes back trimmed and decoded, not as written. Refusals must also hold
    // after decoding: a/%2E%2E/b.png becomes a/../b.png and %0A becomes a line break, so both give
    // nullopt. Only a whole ".." segment is refused, which is why a/..b.png passes. The extension
    // must belong to the last segment, so the dot in x.y/readme does not help.
    const Case cases[] = {
        {u"pic.png", QStringLiteral("pic.png")},
        {u"Attachments/Photo.JPG", QStringLiteral("Attachments/Photo.JPG")},
        {u"  a/b.pdf\n", QStringLiteral("a/b.pdf")},
        {u"my%20pic.png", QStringLiteral("my pic.png")},
        {u"caf%C3%A9.gif", QStringLiteral("café.gif")},
        {u"100%.png", QStringLiteral("100%.png")},     // invalid escape: left as written
        {u"bad%FF.png", QStringLiteral("bad%FF.png")}, // not UTF-8: left as written
        {u"a&amp;b.png", QStringLiteral("a&b.png")},
        {u"song.mp3", QStringLiteral("song.mp3")},
        {u"x.y/readme", std::nullopt},
        {u"notes.md", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"https://example.com/a.png", std::nullopt},
        {u"file:a.png", std::nullopt},
        {u"DATA:image/png;base64,AAAA.png", std::nullopt},
        {u"x://a.png", std::nullopt},
        {u"1x://a.png", std::nullopt},
        {u"/abs/a.png", std::nullopt},
        {u"~/a.png", std::nullopt},
        {u"a/../b.png", std::nullopt},
        {u"a/%2E%2E/b.png", std::nullopt},
        {u"a/..b.png", QStringLiteral("a/..b.png")},
        {u"a\tb.png", std::nullopt},
        {u"a%0Ab.png", std::nullopt},
        {u"a\u007Fb.png", std::nullopt},
    };
    // The target doubles as the failure label, so blank rows print an empty or blank one.
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownSpans::isEmbeddable(QStringView(c.target)), c.expected)
            << QString::fromUtf16(c.target).toStdString();
}
