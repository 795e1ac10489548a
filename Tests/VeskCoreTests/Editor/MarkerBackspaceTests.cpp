#include "Editor/MarkerBackspace.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::BlockModel;

namespace {

constexpr QChar caretMark = u'\u2038'; // ‸

struct BackspaceCase {
    const char* name;
    const char16_t* before; // the caret where ‸ stands
    const char16_t* after;  // nullptr: Backspace deletes one character as in plain text
};

// The text after Backspace, with ‸ where the caret goes, or "plain" when the key deletes as plain text.
QString backspaced(const QString& marked)
{
    const qsizetype caret = marked.indexOf(caretMark);
    QString text = marked;
    text.remove(caret, 1);
    const std::optional<ListKeyEdits> result = markerBackspace(text, caret);
    if (!result)
        return QStringLiteral("plain");
    QString out = applied(text, result->edits);
    out.insert(std::clamp<qsizetype>(result->caret, 0, out.size()), caretMark);
    return out;
}

} // namespace

// Backspace right after a marker deletes it only where cmark-gfm reads that construct there; everywhere else
// one character goes. The removal of an item carries its later lines left with it.
TEST(MarkerBackspace, MarkerGoesOnlyWhereCommonMarkReadsIt)
{
    const std::vector<BackspaceCase> cases{
        // Markers as CommonMark reads them.
        {"bullet", u"- \u2038item", u"\u2038item"},
        {"star bullet", u"* \u2038item", u"\u2038item"},
        {"numbered", u"1. \u2038a", u"\u2038a"},
        {"open task: the check box goes too", u"- [ ] \u2038task", u"\u2038task"},
        {"done task", u"- [x] \u2038done", u"\u2038done"},
        {"empty item", u"- \u2038", u"\u2038"},
        {"heading", u"# \u2038Title", u"\u2038Title"},
        {"empty heading", u"## \u2038", u"\u2038"},
        {"quote", u"> \u2038quoted", u"\u2038quoted"},
        {"callout: the type goes with the quote mark", u"> [!note] \u2038Take care", u"\u2038Take care"},
        {"inner quote of two", u"> > \u2038a", u"> \u2038a"},
        {"item in a quote keeps the quote", u"> - \u2038a", u"> \u2038a"},
        {"heading in an item", u"- # \u2038x", u"- \u2038x"},
        {"an item indented at the top level loses its indentation", u"  - \u2038x", u"\u2038x"},
        {"a list that interrupts a paragraph", u"a\n- \u2038b", u"a\n\u2038b"},
        {"middle item of a tight list joins the item before", u"1. a\n2. \u2038b\n3. c", u"1. a\n\u2038b\n3. c"},
        {"nested item moves one level out", u"- a\n  - \u2038b", u"- a\n- \u2038b"},
        {"the body is read after the frontmatter, whatever it holds", u"---\nk: |\n  ```\n---\n- \u2038a",
         u"---\nk: |\n  ```\n---\n\u2038a"},

        // No marker there as CommonMark reads the note: one character.
        {"numbered line in fenced code", u"```\n1. \u2038y\n```", nullptr},
        {"bullet in an HTML block", u"<div>\n- \u2038x\n</div>", nullptr},
        {"year after a paragraph line is text", u"Intro:\n2024. \u2038It was fun.", nullptr},
        {"bullet in indented code", u"x\n\n    - \u2038code", nullptr},
        {"quote mark inside a quote's code", u"> ```\n> > \u2038x\n> ```", nullptr},
        {"bullet in the frontmatter", u"---\ntags:\n- \u2038x\n---\nBody", nullptr},
        {"before a task's check box", u"- \u2038[ ] x", nullptr},
        {"item whose text is code", u"-     \u2038code", nullptr},
        {"inside the text", u"- it\u2038em", nullptr},
        {"hash without a space is text", u"#\u2038tag x", nullptr},
    };
    for (const BackspaceCase& c : cases)
        EXPECT_EQ(backspaced(QString::fromUtf16(c.before)), c.after ? QString::fromUtf16(c.after) : u"plain"_qs)
            << c.name;
}

// An item's later lines (its paragraphs, code and nested lists, indented to its text) move left with its text
// when its marker goes, so that they stay what they were where the item stood; where no edit can keep the rest
// of the note as it was, one character goes, and where not even that, nothing changes.
TEST(MarkerBackspace, ItemContentMovesWithItsText)
{
    const std::vector<BackspaceCase> cases{
        {"paragraph after a blank line stays a paragraph", u"10. \u2038Step ten.\n\n    Then see [[y]].",
         u"\u2038Step ten.\n\nThen see [[y]]."},
        {"continuation line", u"10. \u2038Step ten.\n    Then see [[y]].", u"\u2038Step ten.\nThen see [[y]]."},
        {"lazy line keeps its place", u"- \u2038a\nb", u"\u2038a\nb"},
        {"nested list comes out with it", u"- \u2038a\n  - b\n  - c", u"\u2038a\n- b\n- c"},
        {"fenced code in the item", u"- \u2038a\n\n  ```\n  code\n  ```", u"\u2038a\n\n```\ncode\n```"},
        {"indented code in the item stays code", u"- \u2038a\n\n      code", u"\u2038a\n\n    code"},
        {"tab indentation", u"1.\t\u2038a\n\n\tb", u"\u2038a\n\nb"},
        {"item in a quote", u"> - \u2038a\n>\n>   b", u"> \u2038a\n>\n> b"},
        {"following items stay a list", u"- a\n- \u2038b\n\n  more\n- c", u"- a\n\u2038b\n\nmore\n- c"},
        // "11. b" cannot follow the paragraph "a" as a list, and "10.a" would swallow it as well.
        {"next number would join the paragraph: nothing", u"10. \u2038a\n11. b", u"10. \u2038a\n11. b"},
        {"a number that only continues the item's paragraph", u"- \u2038a\n  2. b", u"\u2038a\n2. b"},
        {"a nested list from 2 after a blank line", u"- \u2038a\n\n  2. b", u"\u2038a\n\n2. b"},
        // Without the item the fence would run on over the indented code below, which would be its text.
        {"an item's fence above indented code: nothing", u"1.   \u2038~~~\n    code", u"1.   \u2038~~~\n    code"},
        // "a" above "---" would be a setext heading, and so would "#a".
        {"heading above a rule: nothing", u"# \u2038a\n---", u"# \u2038a\n---"},
        // Without its ">" the first line leaves the quote, and "b" would lose its item: one character goes.
        {"quote mark before an item with more lines", u"> \u2038- a\n>   b", u">\u2038- a\n>   b"},
        // Without its ">" the first line's rule and the one below would open and close a frontmatter.
        {"quote mark before a rule that would open a frontmatter: nothing", u"> \u2038---\n---\nBody",
         u"> \u2038---\n---\nBody"},
    };
    for (const BackspaceCase& c : cases)
        EXPECT_EQ(backspaced(QString::fromUtf16(c.before)), c.after ? QString::fromUtf16(c.after) : u"plain"_qs)
            << c.name;
}

// At the start of a line, Backspace joins lines as in plain text, whatever the line holds.
TEST(MarkerBackspace, LineStartAndOutOfRange)
{
    EXPECT_FALSE(markerBackspace(u"a\n- b", 2));
    EXPECT_FALSE(markerBackspace(u"- b", 0));
    EXPECT_FALSE(markerBackspace(u"- b", 10));
}
