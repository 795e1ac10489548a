// Counting callouts as CommonMark reads a note, and the renderer probe.

#include "Import/CalloutSyntax.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Runs small notes through CalloutSyntax::count and compares the number of callouts found, then
// checks what the renderer probe answers. Each row of the table becomes a test of its own, named
// after the row, so the names must be unique and made of letters, digits or underscores. The probe
// is state shared by the whole process: its test expects none to be set when it begins and leaves
// none behind.
struct CalloutCase {
    const char* name;
    const char* text;
    int expected;
};

class CalloutCountTest : public ::testing::TestWithParam<CalloutCase> {};

TEST_P(CalloutCountTest, Counts)
{
    EXPECT_EQ(CalloutSyntax::count(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// In "longerFence" four backticks open the block, so the lines of three backticks inside do not
// close it and the first quote is code. The second line of four closes it, and the tip after it is
// the one callout counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalloutCountTest,
    ::testing::Values(CalloutCase{"empty", "", 0}, CalloutCase{"noQuotes", "text\n[!note] not quoted\n", 0},
                      // A "[!type]" line inside a callout's paragraph is its text; a new quote is a new callout.
                      CalloutCase{"tipBodyWarning", "> [!tip] Title\n> body\n> [!warning]\n", 1},
                      CalloutCase{"twoQuotes", "> [!tip] Title\n\n> [!warning]\n", 2},
                      CalloutCase{"insideBacktickFence", "```\n> [!note]\n```\n> [!note]\n", 1},
                      // "~~~" closes no block "```" opened: the rest of the note is code.
                      CalloutCase{"tildeClosesNoBacktickFence", "```\n> [!note]\n~~~\n> [!note]\n", 0},
                      CalloutCase{"longerFence", "````\n```\n> [!note]\n```\n````\n> [!tip]\n", 1},
                      CalloutCase{"indentedFence", "  ```js\n> [!note]\n  ```\n", 0},
                      CalloutCase{"indentedCode", "text\n\n    > [!note]\n", 0},
                      CalloutCase{"htmlBlock", "<div>\n> [!note]\n</div>\n", 0},
                      CalloutCase{"leadingSpaces", "   > [!info]\n", 1},
                      CalloutCase{"nestedMarkers", "> > >  [!quote] deep\n", 1},
                      CalloutCase{"inListItem", "- > [!tip] in an item\n", 1},
                      CalloutCase{"tagWithoutBang", "> [note]\n", 0},
                      CalloutCase{"escaped", "> \\[!note]\n", 0},
                      CalloutCase{"crlfQuotes", "> [!note]\r\n\r\n> [!tip]\r\n", 2},
                      CalloutCase{"bangNotFirst", "> text [!note]\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalloutSyntaxProbe, AnswersFromTheProbe)
{
    EXPECT_EQ(CalloutSyntax::rendererSupport(), CalloutSyntax::Support::unverified);
    QString seen;
    // The probe holds a reference to the local "seen", so it has to be replaced before this test
    // returns; the next call to set a probe does that.
    CalloutSyntax::setRendererSupportProbe([&seen](const QString& markdown) {
        seen = markdown;
        return false;
    });
    EXPECT_EQ(CalloutSyntax::rendererSupport(), CalloutSyntax::Support::notSupported);
    EXPECT_EQ(seen, QStringLiteral("> [!note] Title\n> body\n"));
    CalloutSyntax::setRendererSupportProbe([](const QString&) { return true; });
    EXPECT_EQ(CalloutSyntax::rendererSupport(), CalloutSyntax::Support::supported);
    // An empty function takes the probe away, which brings the answer back to unverified for
    // whatever runs later in the process.
    CalloutSyntax::setRendererSupportProbe({});
    EXPECT_EQ(CalloutSyntax::rendererSupport(), CalloutSyntax::Support::unverified);
}

} // namespace
