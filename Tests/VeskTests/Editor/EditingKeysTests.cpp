/*
 * Sends key events and direct command calls to a Markdown editor and checks the text and caret
 * that come out, with undo, saving and drawing checked where an edit touches several lines. The
 * key tests are tables: a row gives a text, a caret offset and a key, and the loop under the table
 * opens a new editor for it, so no row inherits another's text or undo history. Offsets count
 * characters from the start of the text, a line break being one. The drawing test also opens a
 * second editor on the result and compares the two line by line through drawnLines.
 */
#include "EditorTestSupport.h"

#include "Editor/MarkdownDocumentLayout.h"

#include <QMenu>
#include <QTextBlock>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeEditor;

struct KeyCase {
    const char* name;
    QString text;
    // Where the key is pressed, as a bare caret: the loop sets a range of length zero here, so
    // these rows never cover a key that replaces a selection.
    qsizetype caret;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString expected;
    qsizetype expectedCaret; // -1: not checked
};

// Each key is one undo step: undo gives back the text before the key.
TEST(EditingKeys, ListAndMarkerKeys)
{
    // Expected carets follow from the result text. For the renumbering row, 1, 5, 9 becomes 1, 2,
    // 3 without changing any length, so the caret goes from 14 past a line break and the three
    // characters of the new marker to 18. For Return inside the fenced code of an item, 22 becomes
    // 26: one line break plus the three spaces that keep the new line within the item. Tab in a
    // list adds the two spaces of a bullet's width, 7 to 9, while in a paragraph it inserts a tab
    // character, 1 to 2.
    const std::vector<KeyCase> cases{
        {"return continues bullet", QStringLiteral("- item"), 6, Qt::Key_Return, Qt::NoModifier, QStringLiteral("- item\n- "), 9},
        {"return continues numbering", QStringLiteral("1. a\n2. b"), 9, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("1. a\n2. b\n3. "), 13},
        {"return renumbers the caret's list", QStringLiteral("1. a\n5. b\n9. c"), 14, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("1. a\n2. b\n3. c\n4. "), 18},
        {"return ends an empty item", QStringLiteral("- x\n- "), 6, Qt::Key_Return, Qt::NoModifier, QStringLiteral("- x\n\n"), 5},
        {"an empty bullet under a paragraph is text", QStringLiteral("x\n- "), 4, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("x\n- \n"), 5},
        {"return on empty quote keeps it", QStringLiteral("> "), 2, Qt::Key_Return, Qt::NoModifier, QStringLiteral("> \n"), 3},
        {"return in code in an item stays in the item", QStringLiteral("1. run:\n   ```\n   make\n   ```\n2. done"), 22,
         Qt::Key_Return, Qt::NoModifier, QStringLiteral("1. run:\n   ```\n   make\n   \n   ```\n2. done"), 26},
        {"task continues unchecked", QStringLiteral("- [x] done"), 10, Qt::Key_Return, Qt::NoModifier,
         QStringLiteral("- [x] done\n- [ ] "), 17},
        {"shift return is a hard break", QStringLiteral("a"), 1, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a  \n"), 4},
        {"tab nests a list item", QStringLiteral("- a\n- b"), 7, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("- a\n  - b"), 9},
        {"tab in a paragraph", QStringLiteral("ab"), 1, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("a\tb"), 2},
        {"shift tab outdents", QStringLiteral("- a\n  - b"), 9, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("- a\n- b"), 7},
        {"backspace after marker removes it", QStringLiteral("- item"), 2, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("item"), 0},
        {"backspace after indented marker outdents", QStringLiteral("- a\n  - item"), 8, Qt::Key_Backspace,
         Qt::NoModifier, QStringLiteral("- a\n- item"), 6},
        {"backspace in indented code deletes", QStringLiteral("x\n\n    - code"), 9, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("x\n\n    -code"), 8},
        {"backspace at line start joins", QStringLiteral("a\n- b"), 2, Qt::Key_Backspace, Qt::NoModifier,
         QStringLiteral("a- b"), 1},
        {"ctrl b on empty selection", QStringLiteral("x "), 2, Qt::Key_B, Qt::ControlModifier, QStringLiteral("x ****"), 4},
        {"ctrl shift down moves block", QStringLiteral("# a\n# b\nc"), 0, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("# b\n# a\nc"), 4},
        {"ctrl d duplicates block", QStringLiteral("# a\n# b"), 0, Qt::Key_D, Qt::ControlModifier, QStringLiteral("# a\n# a\n# b"), 4},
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
        // A single undo has to take back everything the key did. In the renumbering row that is
        // the new line and both changed numbers; had they been separate steps, one undo would
        // leave a half-changed text and the comparison would fail.
        view.undo();
        EXPECT_EQ(view.string(), c.text) << c.name << " (one undo step)";
    }
}

TEST(EditingKeys, ListKeysRenumberOnlyTheCaretsList)
{
    // Return, Tab and Shift-Tab number the caret's list afresh; every other list, paragraph and block of the
    // note keeps its lines as written. The caret stays at its offset.
    struct Case {
        const char* name;
        // These texts hold numbers that are out of order or look like list markers in places the
        // key must not touch. In the first row only the list with the caret changes, 5 to 2 with a
        // new 3, while the list 3, 7 above and the line starting with 2024 below stay as they are.
        QString text;
        qsizetype caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString result;
        // The offset moves with the text around it: Tab in the third row puts three spaces, the
        // width of the parent's marker, before the item, so 17 becomes 20. Its number drops from 2
        // to 1 because it now opens a list of its own, which costs no length.
        qsizetype caretAfter;
    } cases[] = {
        {"return", QStringLiteral("3. x\n7. y\n\npara\n\n1. a\n5. b\n\nThen:\n2024. It was fun."), 26, Qt::Key_Return,
         Qt::NoModifier, QStringLiteral("3. x\n7. y\n\npara\n\n1. a\n2. b\n3. \n\nThen:\n2024. It was fun."), 30},
        {"return in a loose list", QStringLiteral("1. a\n\n2. b\n\n3. c\n\n    1. code\n"), 10, Qt::Key_Return,
         Qt::NoModifier, QStringLiteral("1. a\n\n2. b\n3. \n\n4. c\n\n    1. code\n"), 14},
        {"tab", QStringLiteral("4. x\n\np\n1. a\n2. b"), 17, Qt::Key_Tab, Qt::NoModifier,
         QStringLiteral("4. x\n\np\n1. a\n   1. b"), 20},
        {"tab before another list", QStringLiteral("1. a\n2. b\n\nA paragraph between the lists.\n\n3) x\n4) y"), 9,
         Qt::Key_Tab, Qt::NoModifier,
         QStringLiteral("1. a\n   1. b\n\nA paragraph between the lists.\n\n3) x\n4) y"), 12},
        {"shift tab", QStringLiteral("4. x\n\np\n1. a\n   1. b\n\n<div>\n1. z\n</div>"), 20, Qt::Key_Backtab,
         Qt::ShiftModifier, QStringLiteral("4. x\n\np\n1. a\n2. b\n\n<div>\n1. z\n</div>"), 17},
    };
    for (const Case& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        editor->text().setSelectedRange(TextRange{c.caret, 0});
        QTest::keyClick(&editor->text(), c.key, c.modifiers);
        EXPECT_EQ(editor->text().string(), c.result) << c.name;
        EXPECT_EQ(editor->text().selectedRange(), (TextRange{c.caretAfter, 0})) << c.name;
    }
}

// What the view draws for each line of its text: the line's top and height in the document layout, the
// lines its text layout was broken into, and the style codes of its characters.
QStringList drawnLines(const test::Editor& editor)
{
    QStringList out;
    QTextDocument* doc = editor.text().document();
    // Goes through all blocks and not just the edited one, since a faulty edit can show up in a
    // paragraph further down.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QRectF rect = editor.text().markdownLayout()->blockBoundingRect(block);
        // A block may have no record, in which case find gives null and the block is reported as
        // not collapsed.
        const BlockPresentation* record = BlockPresentation::find(block);
        out << QStringLiteral("%1 | top %2 height %3 lines %4 collapsed %5 | %6")
                   .arg(block.text())
                   .arg(rect.top())
                   .arg(rect.height())
                   .arg(block.layout()->lineCount())
                   .arg(record && record->collapsed)
                   .arg(test::lineStyle(editor, block.blockNumber()));
    }
    return out;
}

// A list key's edit is an edit like any other: the owner is told the new text, which is what gets saved, and
// every line is drawn as an editor opened on the new text draws it. (The key's caret used to be reported while
// its edit was still open; the restyle that followed made the edit reach neither the text that is saved nor
// the layout, and a paragraph below was drawn as blank lines.)
TEST(EditingKeys, ListKeysAreSavedAndDrawEveryLine)
{
    // The lists on either side of the paragraph use different delimiters and do not start at the
    // same number, so a renumbering that strays past the caret's list shows in the result.
    const QString note = QStringLiteral("1. a\n2. b\n\nA paragraph between the lists.\n\n3) x\n4) y");
    // Here the second item already has a nested list above it to join. Tab on "2. b" therefore
    // keeps the number 2, whereas in the plain note the same key starts a new list and gives 1.
    const QString nested = QStringLiteral("1. a\n   1. x\n2. b\n\nA paragraph between the lists.\n\n3) x\n4) y");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Holds nine items and ends with a line break, so its size is the offset at which the tenth
    // line starts. In "10. ten" the end is 7 further on; Tab adds three spaces and shortens the
    // marker by one, so the caret must move by 2 for the x to land after "ten".
    const QString ten =
        QStringLiteral("1. one\n2. two\n3. three\n4. four\n5. five\n6. six\n7. seven\n8. eight\n9. nine\n");
    const struct {
        const char* name;
        QString text;
        qsizetype caret;
        // Pressed in order on the same editor; the expected result is the text after the last one.
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString result;
    } cases[] = {
        {"tab", note, 9, {{Qt::Key_Tab, none}},
         QStringLiteral("1. a\n   1. b\n\nA paragraph between the lists.\n\n3) x\n4) y")},
        {"tab then shift tab", note, 9, {{Qt::Key_Tab, none}, {Qt::Key_Backtab, Qt::ShiftModifier}}, note},
        {"tab into a nested list", nested, 17, {{Qt::Key_Tab, none}},
         QStringLiteral("1. a\n   1. x\n   2. b\n\nA paragraph between the lists.\n\n3) x\n4) y")},
        // The caret before the item's last letter: the key moves it to a new place, which is reported.
        {"tab inside an item", nested, 16, {{Qt::Key_Tab, none}},
         QStringLiteral("1. a\n   1. x\n   2. b\n\nA paragraph between the lists.\n\n3) x\n4) y")},
        {"shift tab out of a nested list", QStringLiteral("1. a\n   1. x\n   2. b\n\nA paragraph."), 20,
         {{Qt::Key_Backtab, Qt::ShiftModifier}}, QStringLiteral("1. a\n   1. x\n2. b\n\nA paragraph.")},
        {"return", note, 9, {{Qt::Key_Return, none}},
         QStringLiteral("1. a\n2. b\n3. \n\nA paragraph between the lists.\n\n3) x\n4) y")},
        // The next letter lands where the caret was in the text, though the numbers before it got shorter or
        // longer.
        {"tab on the tenth item, then a letter", ten + QStringLiteral("10. ten\n\nA paragraph."), ten.size() + 7,
         {{Qt::Key_Tab, none}, {Qt::Key_X, none}}, ten + QStringLiteral("   1. tenx\n\nA paragraph.")},
        {"shift tab after the ninth item, then a letter", ten + QStringLiteral("   1. sub"), ten.size() + 8,
         {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_X, none}}, ten + QStringLiteral("10. suxb")},
    };
    for (const auto& c : cases) {
        auto editor = test::makeEditor(c.text, c.caret);
        // A short delay lets the save arrive well within the wait below.
        editor->view->coordinator()->setSaveDelay(20);
        // Lays out the whole text before the first key, so that the keys have to update an
        // existing layout instead of having one built from the new text.
        editor->text().markdownLayout()->layoutAll();
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(&editor->text(), key, modifiers);
        // Stops the test at a wrong text, as the saved text and the drawing are both compared with
        // the same result.
        ASSERT_EQ(editor->text().string(), c.result) << c.name;
        EXPECT_EQ(editor->boundText, c.result) << c.name;
        // Asked before the wait, while the save is still due: the wait runs the event loop in
        // which it is carried out.
        EXPECT_TRUE(editor->view->coordinator()->savePending()) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->saves.isEmpty(); }, 2000)) << c.name;
        // Takes the last save, as a row with two keys may also have saved the text in between.
        // With no save at all the index is -1, for which value() returns an empty default instead
        // of reading out of bounds.
        EXPECT_EQ(editor->saves.value(editor->saves.size() - 1), c.result) << c.name;

        editor->text().markdownLayout()->layoutAll();
        // The same text shown afresh, with the caret where the keys left it.
        auto fresh = test::makeEditor(c.result, editor->text().selectedRange().location);
        fresh->text().markdownLayout()->layoutAll();
        EXPECT_EQ(drawnLines(*editor), drawnLines(*fresh)) << c.name;
    }
}

// Tab and Shift-Tab move the caret's item with every line it holds, and leave every other block where it
// was: a child moves with its item, and a sibling after a moved-out item stays the sibling it was.
TEST(EditingKeys, TabAndShiftTabMoveTheItemWithItsLines)
{
    // The last row depends on where an item's content starts. The text of "-   a" begins at column
    // 4, so b, indented by 6, is its child and c, indented by 3, is its sibling. Moved out, b goes
    // to indent 2 and its content starts at 4, which leaves c a sibling. At indent 0 the content
    // would start at 2 and c would become b's child.
    const struct {
        const char* name;
        QString text;
        qsizetype caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString result;
        // Only the caret's own line counts here, as the item's other lines come after it: in the
        // second row 9 becomes 12 although the paragraph below is indented by three more as well.
        qsizetype caretAfter;
    } cases[] = {
        {"tab takes the item's children along", QStringLiteral("- a\n- b\n  - c\n- d"), 7, Qt::Key_Tab,
         Qt::NoModifier, QStringLiteral("- a\n  - b\n    - c\n- d"), 9},
        {"tab takes a numbered item's paragraph along", QStringLiteral("1. a\n2. b\n\n   more\n3. c"), 9,
         Qt::Key_Tab, Qt::NoModifier, QStringLiteral("1. a\n   1. b\n\n      more\n2. c"), 12},
        {"shift tab keeps the sibling after it", QStringLiteral("-   a\n      - b\n   - c"), 15, Qt::Key_Backtab,
         Qt::ShiftModifier, QStringLiteral("-   a\n  - b\n   - c"), 11},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        MarkdownTextView& view = editor->text();
        view.setSelectedRange(TextRange{c.caret, 0});
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(view.string(), c.result) << c.name;
        EXPECT_EQ(view.selectedRange(), (TextRange{c.caretAfter, 0})) << c.name;
        view.undo();
        EXPECT_EQ(view.string(), c.text) << c.name << " (one undo step)";
    }
}

// The selection starts right after the marker, where Backspace with a bare caret would remove the
// marker. With the two letters selected only they go, and the bullet stays.
TEST(EditingKeys, BackspaceWithSelectionDeletesSelection)
{
    auto editor = makeEditor(QStringLiteral("- item"), 0);
    editor->text().setSelectedRange(TextRange{2, 2});
    QTest::keyClick(&editor->text(), Qt::Key_Backspace);
    EXPECT_EQ(editor->text().string(), QStringLiteral("- em"));
}

// Both lines belong to one paragraph, so the caret's block is the whole text and has nothing above
// it to change places with.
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
        // Location and length. The selection may include the markers, as {0, 8} does, or only the
        // word between them, as {1, 4} does, and the toggle has to recognise them in both places.
        // The first row asks for a single star around a text already in double ones: the pair is
        // not taken for the marker, and a third star is added on each side.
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

// One editor serves all the commands, so a step sets its own text and selection before it calls
// one.
TEST(EditingKeys, LinkAndLineCommands)
{
    auto editor = makeEditor(QStringLiteral("https://x.org"), 0);
    MarkdownTextView& view = editor->text();
    view.setSelectedRange(TextRange{0, 13});
    view.insertMarkdownLink();
    EXPECT_EQ(view.string(), QStringLiteral("[](https://x.org)"));
    // A selected address becomes the link's target, which leaves the label to be typed: the caret
    // is at 1, between the square brackets.
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 0}));

    view.setString(QStringLiteral("word"));
    view.setSelectedRange(TextRange{0, 4});
    view.insertMarkdownLink();
    EXPECT_EQ(view.string(), QStringLiteral("[word]()"));
    // Any other selected text becomes the label, and the caret goes to 7, between the parentheses,
    // where the target is missing.
    EXPECT_EQ(view.selectedRange(), (TextRange{7, 0}));

    view.setString(QStringLiteral("# Head"));
    // The caret is inside the word, to show that the command works on the start of the line and
    // not at the caret.
    view.setSelectedRange(TextRange{3, 0});
    view.toggleLinePrefix(QStringLiteral("# "));
    EXPECT_EQ(view.string(), QStringLiteral("Head"));
    // Runs on the result of the first call, with no new text set, so the pair shows that the
    // toggle reverses itself.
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
    // Covers all four characters, including the empty line. That line gets no number and uses none
    // up, so b becomes 2 and not 3.
    editor->text().setSelectedRange(TextRange{0, 4});
    editor->text().turnSelectionInto(MarkdownBlock::Kind::ordered(1));
    EXPECT_EQ(editor->text().string(), QStringLiteral("1. a\n\n2. b"));

    // Comes before the menu's entries are read, and returns while the menu is still open.
    editor->text().showTurnIntoMenu();
    QStringList titles;
    for (QAction* action : editor->text().turnIntoMenu()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Text", "Heading 1", "Heading 2", "Heading 3", "Bulleted list", "Numbered list",
                                   "To-do list", "Quote", "Callout", "Divider"}));
    // An open popup takes mouse and keyboard input in Qt, so it must not outlive this test.
    editor->text().turnIntoMenu()->close();
}

TEST(EditingKeys, PastePlainTextOnly)
{
    auto editor = makeEditor(QStringLiteral("ab"), 1);
    // Offers the same content as HTML and as plain text, and the plain form has to win. Its
    // no-break space must also come through, though QTextDocument's toPlainText() would turn it
    // into an ordinary space.
    QMimeData mime;
    mime.setHtml(QStringLiteral("<b>bold</b>"));
    mime.setText(QStringLiteral("bold\u00A0x"));
    // Called directly, so the test neither reads nor changes the system clipboard.
    editor->text().insertFromMimeData(&mime);
    EXPECT_EQ(editor->text().string(), QStringLiteral("abold\u00A0xb"));
}

} // namespace
} // namespace vesk
