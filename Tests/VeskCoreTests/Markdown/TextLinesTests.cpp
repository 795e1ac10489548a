/*
 * Pins down two ways of cutting text into lines, and the test for a URI scheme prefix.
 * platformLines and lineAt end a line at LF, CR, CR LF, U+0085, U+2028 and U+2029 and report
 * offsets, while splitOnLineFeed breaks at LF alone and returns views without it.
 */
#include "Markdown/TextLines.h"
#include "Markdown/URIScheme.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::lines;

TEST(TextLines, PlatformLinesEndAfterEveryBreakKind)
{
    const QString text = QStringLiteral("a\nb\rc\r\nd\u0085e\u2028f\u2029g");
    const auto lines = platformLines(text);
    ASSERT_EQ(lines.size(), 7u);
    // Each triple is start, length with the break and length without it: c starts at 4, and CR LF
    // makes its length 3.
    const TextLine expected[] = {
        {0, 2, 1}, {2, 2, 1}, {4, 3, 1}, {7, 2, 1}, {9, 2, 1}, {11, 2, 1}, {13, 1, 1},
    };
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(TextLines, EmptyAndTrailingBreaks)
{
    EXPECT_TRUE(platformLines(u"").empty());
    const auto one = platformLines(u"a\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (TextLine{0, 2, 1}));
    const auto blank = platformLines(u"\n\n");
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[1], (TextLine{1, 1, 0}));
}

TEST(TextLines, LineAtPosition)
{
    const QString text = QStringLiteral("ab\r\ncd\n");
    EXPECT_EQ(lineAt(text, 0), (TextLine{0, 4, 2}));
    EXPECT_EQ(lineAt(text, 2), (TextLine{0, 4, 2}));
    EXPECT_EQ(lineAt(text, 3), (TextLine{0, 4, 2})); // the LF of CR LF belongs to the CR's line
    EXPECT_EQ(lineAt(text, 4), (TextLine{4, 3, 2}));
    EXPECT_EQ(lineAt(text, 7), (TextLine{7, 0, 0})); // after a final break: the empty line there
    EXPECT_EQ(lineAt(u"ab", 2), (TextLine{0, 2, 2}));
}

TEST(TextLines, SplitOnLineFeedOnly)
{
    EXPECT_EQ(splitOnLineFeed(u""), QList<QStringView>{u""});
    // The CR stays in the first part, and the final LF leaves an empty last part, unlike in
    // platformLines.
    const auto parts = splitOnLineFeed(u"a\r\nb\u2028c\n");
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], u"a\r");
    EXPECT_EQ(parts[1], u"b\u2028c");
    EXPECT_EQ(parts[2], u"");
}

TEST(URIScheme, SchemeIsLetterThenSchemeCharactersThenColon)
{
    struct Case { const char16_t* text; bool expected; };
    // C:\notes counts as having a scheme, since one letter and a colon are enough.
    const Case cases[] = {
        {u"https://x", true}, {u"mailto:a@b", true}, {u"x-devonthink-item:1", true}, {u"a+b.c-d:", true},
        {u"C:\\notes", true}, {u"", false}, {u":x", false}, {u"1http:", false}, {u"my note: x", false},
        {u"notes/file.md", false}, {u"héllo:", false}, {u"abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasURIScheme(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
}
