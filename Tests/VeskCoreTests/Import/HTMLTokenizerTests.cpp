// The HTML tokenizer and its helpers: tags found the forgiving way, references decoded within their window,
// white space and inline markers.

#include "Import/HTMLToMarkdown.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::HTMLToMarkdown;

namespace vesk::HTMLToMarkdown {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in a namespace
// associated with Token; moved into the anonymous namespace below, it would no longer be picked
// up, and a failed comparison would print tokens in a less readable form.
void PrintTo(const Token& token, std::ostream* os)
{
    // There is no default branch, so a kind without a case here would print nothing in a failure
    // message.
    switch (token.kind) {
    case Token::Kind::text: *os << "text(" << token.text.toStdString() << ")"; return;
    case Token::Kind::close: *os << "close(" << token.text.toStdString() << ")"; return;
    case Token::Kind::open:
        *os << "open(" << token.text.toStdString() << (token.selfClosing ? " /" : "");
        // QHash has no fixed iteration order, so the same attributes may print in a different
        // order from run to run. Comparing two hashes ignores order, so this affects the message
        // and not the result.
        for (auto it = token.attributes.begin(); it != token.attributes.end(); ++it)
            *os << " " << it.key().toStdString() << "=" << it.value().toStdString();
        *os << ")";
        return;
    }
}
} // namespace vesk::HTMLToMarkdown

namespace {

// The pointer is read up to its terminating null, so a text containing U+0000 can't be built
// through this helper.
Token text(const char16_t* t) { return Token::makeText(QString::fromUtf16(t)); }
// A void element needs selfClosing passed explicitly: "<br>" is expected as open("br", {}, true)
// even though it is written without a slash.
Token open(const char* name, QHash<QString, QString> attributes = {}, bool selfClosing = false)
{
    return Token::makeOpen(QString::fromUtf8(name), std::move(attributes), selfClosing);
}
Token close(const char* name) { return Token::makeClose(QString::fromUtf8(name)); }

// The strings are held as raw pointers, so they must outlive the test run; string literals do.
struct TokenizeCase {
    const char* name;
    const char16_t* html;
    std::vector<Token> expected;
};

// The empty fixture ties the parameter type to a suite name that TEST_P and the instantiation
// below share.
class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, Tokens)
{
    // The whole sequence is compared, so an extra, missing or reordered token fails. Neighbouring
    // text tokens are not joined first: "a<!-- c -->b" must give two texts, not one.
    EXPECT_EQ(tokenize(QString::fromUtf16(GetParam().html)), GetParam().expected);
}

// Several rows fix results that differ from a browser's. The first ">" ends a tag even inside
// quotes, so title="x>y" yields the value "x" and the text y">z. Script and style content is
// dropped along with its closer, leaving an open token with no matching close, and "</scripts>" is
// enough to end a script. When an attribute is repeated, the last value wins, as with href=last.
// The lambda at the end turns each name into a test name suffix, so names must be unique within
// the table and use characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"empty", u"", {}},
        TokenizeCase{"plainText", u"just text", {text(u"just text")}},
        TokenizeCase{"unmatchedLessThanStaysText", u"a < b and c", {text(u"a < b and c")}},
        TokenizeCase{"comparisonsBecomeOneTag", u"if a <b and c> d", {text(u"if a "), open("b", {{"and", ""}, {"c", ""}}), text(u" d")}},
        TokenizeCase{"lessThanGreaterThanIsText", u"a <> b", {text(u"a <> b")}},
        // A "<" that no ASCII letter or "/" follows is text, even with a ">" further on.
        TokenizeCase{"lessThanSpaceIsText", u"if a < b then c<br>", {text(u"if a < b then c"), open("br", {}, true)}},
        TokenizeCase{"lessThanEqualsIsText", u"if a<=b then c<br>", {text(u"if a<=b then c"), open("br", {}, true)}},
        TokenizeCase{"arrowIsText", u"arrow <- here<br>", {text(u"arrow <- here"), open("br", {}, true)}},
        TokenizeCase{"lessThanDigitInPreIsText", u"<pre>if {$x<0} {error \"y\"}</pre>",
                     {open("pre"), text(u"if {$x<0} {error \"y\"}"), close("pre")}},
        TokenizeCase{"lessThanNonASCIILetterIsText", u"x<\u00E9t\u00E9>y", {text(u"x<\u00E9t\u00E9>y")}},
        TokenizeCase{"lessThanWithCombiningMarkIsText", u"a <\u0338b> c", {text(u"a <\u0338b> c")}},
        TokenizeCase{"quotedGreaterThanEndsTheTag", u"<a title=\"x>y\">z",
                     {open("a", {{"title", "x"}}), text(u"y\">z")}},
        TokenizeCase{"commentVanishes", u"a<!-- c -->b", {text(u"a"), text(u"b")}},
        TokenizeCase{"unterminatedCommentDropsTheRest", u"a<!-- never closed <b>x</b>", {text(u"a")}},
        TokenizeCase{"doctypeAndProcessingInstruction", u"<!DOCTYPE html><?xml v?>x", {text(u"x")}},
        TokenizeCase{"unterminatedDeclarationDropsTheRest", u"a<!DOCTYPE", {text(u"a")}},
        TokenizeCase{"scriptContentSkipped", u"<script>if (a<b) x();</SCRIPT >after",
                     {open("script"), text(u"after")}},
        TokenizeCase{"selfClosingStyleStillSkips", u"<style/>p{}</style>x", {open("style", {}, true), text(u"x")}},
        TokenizeCase{"unterminatedScriptDropsTheRest", u"<script>never", {open("script")}},
        TokenizeCase{"longerCloserMatches", u"<script>a</scripts>b", {open("script"), text(u"b")}},
        TokenizeCase{"namesLowerCasedValuesKept", u"<H1 CLASS=\"Big\">", {open("h1", {{"class", "Big"}})}},
        TokenizeCase{"prefixedName", u"<o:p>x</o:p>", {open("o"), text(u"x"), close("o")}},
        TokenizeCase{"voidAndSlash", u"<br><div/><img src=a.png>",
                     {open("br", {}, true), open("div", {}, true), open("img", {{"src", "a.png"}}, true)}},
        TokenizeCase{"closingTagWithSpaces", u"</ B >", {close("b")}},
        TokenizeCase{"attributeRules", u"<a href=x/y/z checked title='a &amp; b' href=last>",
                     {open("a", {{"href", "last"}, {"checked", ""}, {"title", "a & b"}})}},
        TokenizeCase{"noSpaceAfterNameNoAttributes", u"<a/href=x>", {open("a")}},
        // Only a "<", ">", "-" or quote that is a whole character counts: a prepended sign before it or a mark
        // after it makes it part of another character.
        TokenizeCase{"prependedSignTakesTheLessThan", u"\u0600<b>x</b>", {text(u"\u0600<b>x"), close("b")}},
        TokenizeCase{"markedGreaterThanDoesNotEndTheTag", u"<b title=x>\u0301y>z",
                     {open("b", {{"title", "x>\u0301y"}}), text(u"z")}},
        TokenizeCase{"markedCommentEndDoesNotEndTheComment", u"a<!-- c --\u0301> d -->b", {text(u"a"), text(u"b")}},
        TokenizeCase{"markedQuoteDoesNotEndTheValue", u"<a title=\"x\"\u0301 y\">z",
                     {open("a", {{"title", "x\"\u0301 y"}}), text(u"z")}},
        TokenizeCase{"tagAfterLineBreakAndFlag", u"a\r\n\U0001F1EB\U0001F1F7<b>x</b>",
                     {text(u"a\r\n\U0001F1EB\U0001F1F7"), open("b"), text(u"x"), close("b")}},
        TokenizeCase{"markedCloserDoesNotEndTheScript", u"<script>x</scri\u0301pt>y</script>after",
                     {open("script"), text(u"after")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The argument is the inside of a tag without its angle brackets. Leading spaces are skipped, then
// the name runs to the first character that can't belong to it and is lower-cased; if that
// character comes first, the result is empty.
TEST(HTMLTagName, Rules)
{
    EXPECT_EQ(tagName(QStringLiteral("  H1 class=x")), QStringLiteral("h1"));
    EXPECT_EQ(tagName(QStringLiteral("my-tag x")), QStringLiteral("my-tag"));
    // The colon ends the name, so "<o:p>" and "</o:p>" both tokenize as "o" and still pair up.
    EXPECT_EQ(tagName(QStringLiteral("o:p")), QStringLiteral("o"));
    EXPECT_EQ(tagName(QStringLiteral("!x")), QString());
    // Letters outside ASCII are accepted here, although the tokenizer doesn't start a tag on one.
    EXPECT_EQ(tagName(QStringLiteral("\u00C9t\u00E9")), QStringLiteral("\u00E9t\u00E9"));
    EXPECT_EQ(tagName(QStringLiteral("\nb")), QString()) << "line breaks are not trimmed";
    EXPECT_EQ(tagName(QStringLiteral("B\u0301c d")), QStringLiteral("b\u0301c")) << "a letter with its mark";
    EXPECT_EQ(tagName(QStringLiteral("a-\u0301b")), QStringLiteral("a")) << "a hyphen with a mark is no hyphen";
}

// The input still includes the tag name, which must not be reported as an attribute; a lone "a"
// therefore gives an empty hash.
TEST(HTMLAttributes, Rules)
{
    EXPECT_TRUE(parseAttributes(QStringLiteral("a")).isEmpty());
    // A line break separates the name from the attributes as a space does, and spaces around "="
    // are allowed.
    EXPECT_EQ(parseAttributes(QStringLiteral("a\nhref = \"x\"")), (QHash<QString, QString>{{"href", "x"}}));
    // An "=" with no attribute name before it yields nothing; the "a" is the tag name.
    EXPECT_EQ(parseAttributes(QStringLiteral("a =x")), (QHash<QString, QString>{}));
    // Without a closing quote the value runs to the end of the input.
    EXPECT_EQ(parseAttributes(QStringLiteral("a title=\"open")), (QHash<QString, QString>{{"title", "open"}}));
    // A stray slash is skipped, and "alt=" is kept with an empty value rather than dropped.
    EXPECT_EQ(parseAttributes(QStringLiteral("img / alt=")), (QHash<QString, QString>{{"alt", ""}}));
}

// Merging removes a close token and the open token right after it, so a successful merge shortens
// the list by two.
TEST(HTMLCoalesce, MergesOnlyDirectlyAdjacentPairsOfTheSameName)
{
    // The input goes through the tokenizer first, so the counts below also depend on how it splits
    // the text.
    const auto run = [](const char16_t* html) { return coalesceSplitRuns(tokenize(QString::fromUtf16(html))); };
    // Six tokens become four; the two texts stay separate.
    EXPECT_EQ(run(u"<b>a</b><b>b</b>"), (std::vector<Token>{open("b"), text(u"a"), text(u"b"), close("b")}));
    // The space between the pairs is a text token of its own, which blocks the merge and leaves
    // all seven tokens.
    EXPECT_EQ(run(u"<b>a</b> <b>b</b>").size(), 7u);
    EXPECT_EQ(run(u"<b>a</b><strong>b</strong>").size(), 6u);
    // Equal, adjacent names are not sufficient: span is left alone.
    EXPECT_EQ(run(u"<span>a</span><span>b</span>").size(), 6u);
    EXPECT_EQ(run(u"<b>a</b><b/>").size(), 4u) << "a self-closing reopen does not merge";
}

struct EntityCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

class DecodeEntitiesTest : public ::testing::TestWithParam<EntityCase> {};

TEST_P(DecodeEntitiesTest, Decodes)
{
    EXPECT_EQ(decodeEntities(QString::fromUtf16(GetParam().input)), QString::fromUtf16(GetParam().expected));
}

// The window is counted from the "&" at 0: in "&#000000065;" the nine digits fill positions 2 to
// 10 and the ";" is at 11, while a tenth digit pushes it to 12 and the reference stays. Values are
// range-checked rather than wrapped, so 4294967296, which is 2 to the 32nd, must not turn into 0.
// Names ending in ";" may match through their lower-case form, but the list used without ";" is
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEntitiesTest,
    ::testing::Values(
        EntityCase{"noAmpersand", u"plain", u"plain"},
        EntityCase{"namedAnyCase", u"&AMP; &Eacute; &Copy; &hellip;", u"& &Eacute; \u00A9 \u2026"},
        EntityCase{"capitalisedNameDecodesAsLowerCase", u"&Dagger;", u"\u2020"},
        EntityCase{"decimalAndHexSame", u"&#8212;&#x2014;&#X2014;", u"\u2014\u2014\u2014"},
        EntityCase{"astral", u"&#x1F600;", u"\U0001F600"},
        EntityCase{"highestCodePoint", u"&#x10FFFF;", u"\U0010FFFF"},
        EntityCase{"aboveUnicode", u"&#x110000;", u"&#x110000;"},
        EntityCase{"surrogatesStay", u"&#xD800;&#57343;", u"&#xD800;&#57343;"},
        EntityCase{"justBelowAndAboveSurrogates", u"&#xD7FF;&#xE000;", u"\uD7FF\uE000"},
        EntityCase{"signs", u"&#+65;&#-65;&#x+41;", u"A&#-65;A"},
        EntityCase{"noDigits", u"&#;&#x;", u"&#;&#x;"},
        EntityCase{"overflow", u"&#4294967296;", u"&#4294967296;"},
        // The ";" must fall within 11 characters after the "&".
        EntityCase{"semicolonAt11", u"&#000000065;", u"A"},
        EntityCase{"semicolonAt12", u"&#0000000065;", u"&#0000000065;"},
        EntityCase{"longReferenceFallsBackToNoSemicolonList", u"&amp0000000000;", u"&0000000000;"},
        EntityCase{"withoutSemicolon", u"&lt &gt &quot &nbsp &amp", u"< > \" \u00A0 &"},
        EntityCase{"withoutSemicolonLettersFollow", u"&ampx &ltfoo", u"&x <foo"},
        EntityCase{"withoutSemicolonCaseSensitive", u"&AMP x", u"&AMP x"},
        EntityCase{"otherNameWithoutSemicolonStays", u"&copy 2024", u"&copy 2024"},
        EntityCase{"unknownNameStaysWhole", u"&bogus; &", u"&bogus; &"},
        EntityCase{"undecodedAmpersandRestCopied", u"&&amp;", u"&&"}),
    [](const auto& info) { return std::string(info.param.name); });

// This case stands apart from the table because the table's strings end at their first null.
TEST(HTMLEntitiesNul, ZeroDecodesToNul)
{
    // A minus sign is accepted when the value is still zero, unlike "&#-65;", which stays as
    // written.
    EXPECT_EQ(decodeEntities(QStringLiteral("a&#0;b&#-0;c")), QStringLiteral("a") + QChar(0) + u'b' + QChar(0) + u'c');
}

// A run becomes one plain space wherever it stands, so leading and trailing runs survive as a
// single space.
TEST(HTMLWhiteSpace, CollapsesEveryUnicodeSpaceWithoutTrimming)
{
    EXPECT_EQ(collapseWhitespace(QStringLiteral("  a\t\r\n b\u00A0\u2003c ")), QStringLiteral(" a b c "));
    EXPECT_EQ(collapseWhitespace(QStringLiteral("x\u200By")), QStringLiteral("x\u200By")) << "zero width space is not White_Space";
    // ASCII alone: vertical tab and form feed are white space, the unit separator is not.
    EXPECT_EQ(collapseWhitespace(QStringLiteral("a\x0B\x0C\x1F b\r\n")), QStringLiteral("a \x1F b "));
    EXPECT_EQ(collapseWhitespace(QStringLiteral("plain")), QStringLiteral("plain"));
}

// Whether a character is escaped depends on what follows it: in "C:\Users a\*b" the first
// backslash stays single because a letter follows, while the second is doubled and the star gets
// its own. Runs of one or two tildes are escaped, a run of four is not.
TEST(HTMLEscape, TheFiveMarkersAndTagOpeners)
{
    // The "#", ">", "|" and "!" pass through unchanged, as does the "<" because a space follows
    // it; the final backslash is doubled.
    EXPECT_EQ(escapeInline(QStringLiteral("*a_b`c[d]e # < > | ! \\")), QStringLiteral("\\*a\\_b\\`c\\[d\\]e # < > | ! \\\\"));
    // A backslash is escaped where it would escape what follows it (ASCII punctuation, or the next run at the
    // end); an "&" where it begins a character reference; tildes in runs that may strike text through.
    EXPECT_EQ(escapeInline(QStringLiteral("C:\\Users a\\*b &#91; &amp; &x &#x5B; &#; ~/x ~~y~~ ~~~~")),
              QStringLiteral("C:\\Users a\\\\\\*b \\&#91; \\&amp; &x \\&#x5B; &#; \\~/x \\~\\~y\\~\\~ ~~~~"));
    // A "<" that may open a tag, a comment, a declaration or an autolink is escaped, and so is one at the end,
    // which the next text follows; one before anything else reads as itself.
    EXPECT_EQ(escapeInline(QStringLiteral("<xsl:sort> </b> <!x <?p a<b <Z a<=b <- <1 a<\tb <")),
              QStringLiteral("\\<xsl:sort> \\</b> \\<!x \\<?p a\\<b \\<Z a<=b <- <1 a<\tb \\<"));
    // A "<" that a combining mark joins is no tag opener.
    EXPECT_EQ(escapeInline(QStringLiteral("<\u0301b")), QStringLiteral("<\u0301b"));
}

} // namespace
