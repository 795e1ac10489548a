#include "EditorTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeEditor;

struct BackspaceCase {
    const char* name;
    QString text;
    qsizetype caret;
    QString expected;
    qsizetype expectedCaret;
};

// Backspace in the window after what looks like a marker: the marker goes only where CommonMark reads the
// construct there, and the key is one undo step, even where it also moves an item's later lines.
TEST(BackspaceKey, MarkerOnlyWhereCommonMarkReadsIt)
{
    const std::vector<BackspaceCase> cases{
        {"year after a paragraph line loses one character", QStringLiteral("Intro:\n2024. It was fun."), 13,
         QStringLiteral("Intro:\n2024.It was fun."), 12},
        {"numbered line in fenced code", QStringLiteral("```\n1. y\n```"), 7, QStringLiteral("```\n1.y\n```"), 6},
        {"bullet in an HTML block", QStringLiteral("<div>\n- x\n</div>"), 8, QStringLiteral("<div>\n-x\n</div>"), 7},
        {"item's paragraph stays a paragraph", QStringLiteral("10. Step ten.\n\n    Then see [[y]]."), 4,
         QStringLiteral("Step ten.\n\nThen see [[y]]."), 0},
        {"list item marker goes", QStringLiteral("Intro:\n\n2024. It was fun."), 14,
         QStringLiteral("Intro:\n\nIt was fun."), 8},
        {"nested item moves one level out", QStringLiteral("- a\n  - b"), 8, QStringLiteral("- a\n- b"), 6},
        {"heading marker goes", QStringLiteral("## Title"), 3, QStringLiteral("Title"), 0},
    };
    for (const BackspaceCase& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        MarkdownTextView& view = editor->text();
        view.setSelectedRange(TextRange{c.caret, 0});
        QTest::keyClick(&view, Qt::Key_Backspace);
        EXPECT_EQ(view.string(), c.expected) << c.name;
        EXPECT_EQ(view.selectedRange(), (TextRange{c.expectedCaret, 0})) << c.name;
        view.undo();
        EXPECT_EQ(view.string(), c.text) << c.name << " (one undo step)";
    }
}

// Where removing the marker would change the rest of the note and deleting one character would too, the key
// leaves the text alone.
TEST(BackspaceKey, NothingWhereEveryEditWouldChangeTheNote)
{
    auto editor = makeEditor(QStringLiteral("10. a\n11. b"), 4);
    MarkdownTextView& view = editor->text();
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("10. a\n11. b"));
    EXPECT_EQ(view.selectedRange(), (TextRange{4, 0}));
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

} // namespace
} // namespace vesk
