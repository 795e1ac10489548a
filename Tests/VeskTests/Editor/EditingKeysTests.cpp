#include "EditorTestSupport.h"

#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeEditor;

struct KeyCase {
    const char* name;
    QString text;
    qsizetype caret;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString expected;
    qsizetype expectedCaret; // -1: not checked
};

// Each key is one undo step: undo gives back the text before the key.
TEST(EditingKeys, ListAndMarkerKeys)
{
    const std::vector<KeyCase> cases{
        {"return continues bullet", QStringLiteral("- item"), 6, Qt::Key_Return, Qt::NoModifier, QStringLiteral("- item\n- "), 9},
        {"return continues numbering", QStringLiteral("1. a\n2. b"), 9, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("1. a\n2. b\n3. "), 13},
        {"return renumbers the caret's list", QStringLiteral("1. a\n5. b\n9. c"), 14, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("1. a\n2. b\n3. c\n4. "), 18},
        {"return ends an empty item", QStringLiteral("x\n- "), 4, Qt::Key_Return, Qt::NoModifier, QStringLiteral("x\n\n"), -1},
        {"return on empty quote keeps it", QStringLiteral("> "), 2, Qt::Key_Return, Qt::NoModifier, QStringLiteral("> \n"), 3},
        {"task continues unchecked", QStringLiteral("- [x] done"), 10, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("- [x] done\n- [ ] "), 17},
        {"shift return is a hard break", QStringLiteral("a"), 1, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a  \n"), 4},
        {"tab indents a list item", QStringLiteral("- a"), 3, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("  - a"), 5},
        {"tab in a paragraph", QStringLiteral("ab"), 1, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("a\tb"), 2},
        {"shift tab outdents", QStringLiteral("  - a"), 5, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("- a"), 3},
        {"backspace after marker removes it", QStringLiteral("- item"), 2, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("item"), 0},
        {"backspace after indented marker outdents", QStringLiteral("  - item"), 4, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("- item"), 2},
        {"backspace at line start joins", QStringLiteral("a\n- b"), 2, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("a- b"), 1},
        {"ctrl b on empty selection", QStringLiteral("x "), 2, Qt::Key_B, Qt::ControlModifier, QStringLiteral("x ****"), 4},
        {"ctrl shift down moves block", QStringLiteral("a\nb\nc"), 0, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("b\na\nc"), 2},
        {"ctrl d duplicates block", QStringLiteral("a\nb"), 0, Qt::Key_D, Qt::ControlModifier, QStringLiteral("a\na\nb"), 2},
        {"ctrl k inserts link", QStringLiteral(""), 0, Qt::Key_K, Qt::ControlModifier, QStringLiteral("[]()"), 1},
    };
    for (const KeyCase& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        MarkdownTextView& view = editor->text();
        view.setSelectedRange(TextRange{c.caret, 0});
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(view.string(), c.expected) << c.name;
        if (c.expectedCaret >= 0) {
            EXPECT_EQ(view.selectedRange(), (TextRange{c.expectedCaret, 0})) << c.name;
        }
        view.undo();
        EXPECT_EQ(view.string(), c.text) << c.name << " (one undo step)";
    }
}

TEST(EditingKeys, ContinuingAListRenumbersEveryListOfTheNote)
{
    // Return at the end of the second list numbers the first one afresh too; Tab and Shift-Tab in a list do
    // the same. The caret stays at its offset.
    struct Case {
        const char* name;
        QString text;
        qsizetype caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString result;
        qsizetype caretAfter;
    } cases[] = {
        {"return", QStringLiteral("3. x\n7. y\n\npara\n\n1. a\n5. b"), 26, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("1. x\n2. y\n\npara\n\n1. a\n2. b\n3. "), 30},
        {"tab", QStringLiteral("4. x\n\n1. a\n2. b"), 15, Qt::Key_Tab, Qt::NoModifier,
         QStringLiteral("1. x\n\n1. a\n  1. b"), 17},
        {"shift tab", QStringLiteral("4. x\n\n1. a\n  1. b"), 17, Qt::Key_Backtab, Qt::ShiftModifier,
         QStringLiteral("1. x\n\n1. a\n2. b"), 15},
    };
    for (const Case& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        editor->text().setSelectedRange(TextRange{c.caret, 0});
        QTest::keyClick(&editor->text(), c.key, c.modifiers);
        EXPECT_EQ(editor->text().string(), c.result) << c.name;
        EXPECT_EQ(editor->text().selectedRange(), (TextRange{c.caretAfter, 0})) << c.name;
    }
}

TEST(EditingKeys, BackspaceWithSelectionDeletesSelection)
{
    auto editor = makeEditor(QStringLiteral("- item"), 0);
    editor->text().setSelectedRange(TextRange{2, 2});
    QTest::keyClick(&editor->text(), Qt::Key_Backspace);
    EXPECT_EQ(editor->text().string(), QStringLiteral("- em"));
}

TEST(EditingKeys, MovingFirstBlockUpChangesNothing)
{
    auto editor = makeEditor(QStringLiteral("a\nb"), 0);
    QTest::keyClick(&editor->text(), Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->text().string(), QStringLiteral("a\nb"));
}

TEST(EditingKeys, InlineMarkerToggles)
{
    struct Case {
        QString text;
        TextRange selection;
        QString marker;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("**bold**"), {0, 8}, QStringLiteral("*"), QStringLiteral("***bold***")},
        {QStringLiteral("**bold**"), {0, 8}, QStringLiteral("**"), QStringLiteral("bold")},
        {QStringLiteral("*word*"), {1, 4}, QStringLiteral("*"), QStringLiteral("word")},
        {QStringLiteral("**word**"), {2, 4}, QStringLiteral("*"), QStringLiteral("*word*")},
        {QStringLiteral("word"), {0, 4}, QStringLiteral("~~"), QStringLiteral("~~word~~")},
    };
    for (const Case& c : cases) {
        auto editor = makeEditor(c.text, 0);
        editor->text().setSelectedRange(c.selection);
        editor->text().toggleInlineMarker(c.marker);
        EXPECT_EQ(editor->text().string(), c.expected) << c.text.toStdString();
    }
}

TEST(EditingKeys, LinkAndLineCommands)
{
    auto editor = makeEditor(QStringLiteral("https://x.org"), 0);
    MarkdownTextView& view = editor->text();
    view.setSelectedRange(TextRange{0, 13});
    view.insertMarkdownLink();
    EXPECT_EQ(view.string(), QStringLiteral("[](https://x.org)"));
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 0}));

    view.setString(QStringLiteral("word"));
    view.setSelectedRange(TextRange{0, 4});
    view.insertMarkdownLink();
    EXPECT_EQ(view.string(), QStringLiteral("[word]()"));
    EXPECT_EQ(view.selectedRange(), (TextRange{7, 0}));

    view.setString(QStringLiteral("# Head"));
    view.setSelectedRange(TextRange{3, 0});
    view.toggleLinePrefix(QStringLiteral("# "));
    EXPECT_EQ(view.string(), QStringLiteral("Head"));
    view.toggleLinePrefix(QStringLiteral("# "));
    EXPECT_EQ(view.string(), QStringLiteral("# Head"));

    view.setString(QStringLiteral("ab"));
    view.setSelectedRange(TextRange{1, 0});
    view.insertDividerLine();
    EXPECT_EQ(view.string(), QStringLiteral("a\n---\nb"));

    view.setString(QStringLiteral("x"));
    view.setSelectedRange(TextRange{0, 1});
    view.insertWikilink();
    EXPECT_EQ(view.string(), QStringLiteral("[[x]]"));
    EXPECT_EQ(view.selectedRange(), (TextRange{3, 0}));
}

TEST(EditingKeys, TurnIntoNumbersNonEmptyLines)
{
    auto editor = makeEditor(QStringLiteral("a\n\nb"), 0);
    editor->text().setSelectedRange(TextRange{0, 4});
    editor->text().turnSelectionInto(MarkdownBlock::Kind::ordered(1));
    EXPECT_EQ(editor->text().string(), QStringLiteral("1. a\n\n2. b"));

    editor->text().showTurnIntoMenu();
    QStringList titles;
    for (QAction* action : editor->text().turnIntoMenu()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Text", "Heading 1", "Heading 2", "Heading 3", "Bulleted list", "Numbered list",
                                   "To-do list", "Quote", "Callout", "Divider"}));
    editor->text().turnIntoMenu()->close();
}

TEST(EditingKeys, PastePlainTextOnly)
{
    auto editor = makeEditor(QStringLiteral("ab"), 1);
    QMimeData mime;
    mime.setHtml(QStringLiteral("<b>bold</b>"));
    mime.setText(QStringLiteral("bold\u00A0x"));
    editor->text().insertFromMimeData(&mime);
    EXPECT_EQ(editor->text().string(), QStringLiteral("abold\u00A0xb"));
}

} // namespace
} // namespace vesk
