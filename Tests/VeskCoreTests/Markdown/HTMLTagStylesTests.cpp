/*
 * Checks how an HTML tag is turned into the style its text gets, from the tag name, the font
 * colour, the style attribute and the link target. Tag texts go through the real tokenizer first,
 * so a change there can fail these tests as well, while the tables for style attributes and link
 * targets call their functions directly with plain text. An empty optional means that nothing
 * applies, which the tables keep apart from the plain markup style.
 */
#include "Markdown/HTMLTagStyles.h"

#include <gtest/gtest.h>

using namespace vesk;
using MarkdownSpans::Style;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Hence the fallback
// to a default tag when there are no tokens; with several, the first is used and the failure is
// already recorded.
HTMLSpans::Tag tagOf(const QString& html)
{
    const auto tokens = HTMLSpans::tokens(html, html.size(), {});
    EXPECT_EQ(tokens.size(), 1) << html.toStdString();
    return tokens.isEmpty() ? HTMLSpans::Tag{} : tokens[0].tag;
}

HTMLStyle withColor(double r, double g, double b)
{
    HTMLStyle style;
    style.color = CSSColor{r, g, b, 1};
    return style;
}

} // namespace

TEST(HTMLTagStyles, PairedStyleByName)
{
    HTMLStyle underline;
    underline.underline = true;
    HTMLStyle sub;
    sub.baseline = HTMLStyle::Baseline::sub;
    sub.scale = 0.75;
    // Copied from sub, so it keeps the scale of 0.75.
    HTMLStyle sup = sub;
    sup.baseline = HTMLStyle::Baseline::sup;
    HTMLStyle small;
    small.scale = 0.85;

    struct Case { const char16_t* tag; std::optional<Style> expected; };
    // An anchor gets the link style only for a target that can be followed; otherwise it is plain
    // markup. A style attribute counts on span, font and center, where it beats the font colour
    // (blue over red), but b stays plain bold here despite its style. h7 is no heading level, so
    // it gives no style at all.
    const Case cases[] = {
        {u"<strong>", Style::bold()},
        {u"<summary>", Style::bold()},
        {u"<em>", Style::italic()},
        {u"<dfn>", Style::italic()},
        {u"<del>", Style::strikethrough()},
        {u"<u>", Style::htmlStyled(underline)},
        {u"<ins>", Style::htmlStyled(underline)},
        {u"<samp>", Style::code()},
        {u"<h3>", Style::heading(3)},
        {u"<H6>", Style::heading(6)},
        {u"<h7>", std::nullopt},
        {u"<mark>", Style::highlight()},
        {u"<sub>", Style::htmlStyled(sub)},
        {u"<sup>", Style::htmlStyled(sup)},
        {u"<small>", Style::htmlStyled(small)},
        {u"<a href='Projects/Plan.md'>", Style::link()},
        {u"<a href='HTTPS:x'>", Style::link()},
        {u"<a href='ftp:x'>", Style::htmlMarkup()},
        {u"<a>", Style::htmlMarkup()},
        {u"<a href=''>", Style::htmlMarkup()},
        {u"<abbr title='x'>", Style::htmlMarkup()},
        {u"<span>", Style::htmlMarkup()},
        {u"<span style='color: red'>", Style::htmlStyled(withColor(1, 0, 0))},
        {u"<font color='#f00'>", Style::htmlStyled(withColor(1, 0, 0))},
        {u"<font color='red' style='color: blue'>", Style::htmlStyled(withColor(0, 0, 1))},
        {u"<font face='Arial'>", Style::htmlMarkup()},
        {u"<div>", std::nullopt},
        {u"<center style='color:red'>", Style::htmlStyled(withColor(1, 0, 0))},
        {u"<b style='color: red'>", Style::bold()},
        {u"<foo>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLSpans::pairedStyle(tagOf(QString::fromUtf16(c.tag))), c.expected)
            << QString::fromUtf16(c.tag).toStdString();
}

TEST(HTMLTagStyles, DeclaredStyleOfFontAndStyleAttributes)
{
    // The font colour fills in a colour the style attribute leaves unset.
    HTMLStyle boldRed = withColor(1, 0, 0);
    boldRed.bold = true;
    EXPECT_EQ(HTMLSpans::declaredStyle(tagOf(QStringLiteral("<font color=red style='font-weight:bold'>"))), boldRed);
    // References in attribute values are decoded first.
    EXPECT_EQ(HTMLSpans::declaredStyle(tagOf(QStringLiteral("<span style='color:&#x72;ed'>"))), withColor(1, 0, 0));
    // color belongs to font only.
    EXPECT_FALSE(HTMLSpans::declaredStyle(tagOf(QStringLiteral("<span color=red>"))).has_value());
    // A colour that cannot be parsed leaves nothing declared, and the result is an empty optional,
    // not an empty style.
    EXPECT_FALSE(HTMLSpans::declaredStyle(tagOf(QStringLiteral("<font color=nonsense>"))).has_value());
}

TEST(HTMLTagStyles, StyleAttributeDeclarations)
{
    HTMLStyle red = withColor(1, 0, 0);
    HTMLStyle bold;
    bold.bold = true;
    HTMLStyle both;
    both.underline = true;
    both.strikethrough = true;
    HTMLStyle mono;
    mono.monospace = true;
    HTMLStyle italic;
    italic.italic = true;
    HTMLStyle super;
    // Unlike the sup tag, the CSS value moves the baseline and leaves the scale at its default.
    super.baseline = HTMLStyle::Baseline::sup;
    HTMLStyle yellowBackground;
    yellowBackground.background = CSSColor{1, 1, 0, 1};

    struct Case { const char16_t* text; std::optional<HTMLStyle> expected; };
    // Weights from 600 to 1000 are bold; 500 is too light and 1001 is out of range. Declarations
    // add up: a later normal does not take bold away, and line-through joins the earlier
    // underline. A declaration that fails, such as rgb(255; 0; 0), is skipped and the rest still
    // count. Semicolons in quotes do not split, and a comment left open runs to the end.
    const Case cases[] = {
        {u"COLOR: RED", red},
        {u"color: red !important", red},
        {u"color: red ! IMPORTANT ", red},
        {u"color: red !xyz", std::nullopt},
        {u"color: url(x)", std::nullopt},
        {u"color: re\\d", std::nullopt},
        {u"color: CALC(1)", std::nullopt},
        {u"color: nonsense", std::nullopt},
        {u"font-weight: 700", bold},
        {u"font-weight: 600", bold},
        {u"font-weight: 1000", bold},
        {u"font-weight: 1001", std::nullopt},
        {u"font-weight: 500", std::nullopt},
        {u"font-weight: bolder", bold},
        {u"font-weight: bold; font-weight: normal", bold},
        {u"font-style: oblique 10deg", italic},
        {u"font-style: normal", std::nullopt},
        {u"text-decoration: underline line-through", both},
        {u"text-decoration-line: underline; text-decoration: line-through", both},
        {u"text-decoration: none", std::nullopt},
        {u"vertical-align: super", super},
        {u"vertical-align: middle", std::nullopt},
        {u"font-family: 'Courier New', serif", mono},
        {u"font-family: \"SF Mono\"", mono},
        {u"font-family: Helvetica", std::nullopt},
        {u"background: yellow", yellowBackground},
        {u"background-color: #ff0", yellowBackground},
        {u"font-size: 20px", std::nullopt},
        {u"/* note */ color: red", red},
        {u"color: red /* open", red},
        {u"color: /* x */ red", red},
        {u"content: 'a;b'; color: red", red},
        {u"color: rgb(255; 0; 0); font-weight: bold", bold}, // ";" inside parentheses does not split
        {u"; ; color: red;", red},
        {u"color red", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLSpans::parseStyleAttribute(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(HTMLTagStyles, LinkTargets)
{
    struct Case { std::optional<QString> href; bool linkable; };
    // The order of steps matters: decode references, remove blanks and control characters, then
    // look for a scheme. Tested undecoded, a name with an encoded letter would not form a scheme
    // and would pass as a relative target. A scheme starts with a letter, so 1ab:x has none. http,
    // https and mailto are accepted, in capitals too for http, while ftp and javascript are not.
    const Case cases[] = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral(" \t\n"), false},
        {QStringLiteral("Projects/Plan.md"), true},
        {QStringLiteral("#heading"), true},
        {QStringLiteral("https://example.com"), true},
        {QStringLiteral("HTTP://example.com"), true},
        {QStringLiteral("mailto:a@b.c"), true},
        {QStringLiteral("ftp:x"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("java script:alert(1)"), false},    // spaces are removed before the scheme test
        {QStringLiteral("java\tscript:alert(1)"), false},
        {QStringLiteral("jav&#x61;script:alert(1)"), false}, // references are decoded first
        {QStringLiteral("&#1;javascript:x"), false},
        {QStringLiteral("1ab:x"), true},                     // no scheme: a relative target
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLSpans::isLinkable(c.href), c.linkable) << c.href.value_or(QStringLiteral("<absent>")).toStdString();
}
