// The read-only text of the stylesheet pane: its setup, a same-text update that keeps the selection, and the find
// bar (Ctrl+F, Return and Shift+Return around the ends, Escape back to the text with the match selected).

#include "Views/Documents/ReadOnlyTextView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

struct Window {
    QWidget window;
    ReadOnlyTextView* text = nullptr;
    TextFindBar* bar = nullptr;

    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        text = new ReadOnlyTextView(&window);
        bar = new TextFindBar(text, &window);
        layout->addWidget(bar);
        layout->addWidget(text);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        text->setFocus();
    }
    std::pair<int, int> selection() const
    {
        const QTextCursor cursor = text->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
};

} // namespace

TEST(ReadOnlyTextView, MonospacedReadOnlyAndKeepsItsSelectionForTheSameText)
{
    Window w;
    EXPECT_TRUE(w.text->isReadOnly());
    EXPECT_TRUE(w.text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(w.text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    const QFontMetricsF metrics(w.text->font());
    EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W')) << QFontInfo(w.text->font()).family().toStdString();
    EXPECT_EQ(w.text->font().pointSizeF(), 12);
    EXPECT_EQ(w.text->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    // A no-break space survives: the comparison is with the text set, not with toPlainText().
    const QString text = QStringLiteral("a{content:'\u00A0'}\n").repeated(200);
    w.text->setText(text);
    QTextCursor cursor = w.text->textCursor();
    cursor.setPosition(3);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    w.text->setTextCursor(cursor);
    w.text->verticalScrollBar()->setValue(40);
    QSignalSpy replaced(w.text, &QPlainTextEdit::textChanged);
    w.text->setText(text);
    EXPECT_EQ(replaced.size(), 0);
    EXPECT_EQ(w.selection(), std::make_pair(3, 9));
    EXPECT_EQ(w.text->verticalScrollBar()->value(), 40);

    w.text->setText(QStringLiteral("b{}"));
    EXPECT_EQ(w.text->toPlainText(), QStringLiteral("b{}"));
    EXPECT_EQ(w.selection(), std::make_pair(0, 0));
}

TEST(ReadOnlyTextView, TheFindBar)
{
    Window w;
    // A window command on Ctrl+F, as the Edit menu's Find: the focused text takes the key without ambiguity.
    QAction windowFind(&w.window);
    windowFind.setShortcut(QKeySequence::Find);
    w.window.addAction(&windowFind);
    QSignalSpy windowFound(&windowFind, &QAction::triggered);

    w.text->setText(QStringLiteral("alpha beta alpha\ngamma ALPHA"));
    EXPECT_FALSE(w.bar->isVisible());
    QTest::keyClick(w.text, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(w.bar->field()->hasFocus());
    EXPECT_EQ(windowFound.size(), 0);

    // Typing selects the first match and refines it in place.
    QTest::keyClicks(w.bar->field(), QStringLiteral("alp"));
    EXPECT_EQ(w.selection(), std::make_pair(0, 3));
    QTest::keyClicks(w.bar->field(), QStringLiteral("ha"));
    EXPECT_EQ(w.selection(), std::make_pair(0, 5));

    struct Step {
        Qt::KeyboardModifiers modifiers;
        std::pair<int, int> selection;
    };
    const Step steps[] = {
        {Qt::NoModifier, {11, 16}},
        {Qt::NoModifier, {23, 28}}, // any letter case
        {Qt::NoModifier, {0, 5}},   // around the end
        {Qt::ShiftModifier, {23, 28}}, // and back around the start
        {Qt::ShiftModifier, {11, 16}},
    };
    for (const Step& step : steps) {
        QTest::keyClick(w.bar->field(), Qt::Key_Return, step.modifiers);
        EXPECT_EQ(w.selection(), step.selection) << int(step.modifiers);
    }
    EXPECT_TRUE(w.bar->status()->text().isEmpty());

    // Escape: back to the text with the match still selected.
    QTest::keyClick(w.bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_TRUE(w.text->hasFocus());
    EXPECT_EQ(w.selection(), std::make_pair(11, 16));

    // The window's Find asks the focused view for its bar; the field opens with its text selected.
    ASSERT_TRUE(QApplication::focusWidget()->property("usesFindBar").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(QApplication::focusWidget(), "showFindBar"));
    EXPECT_TRUE(w.bar->isVisible());
    EXPECT_EQ(w.bar->field()->selectedText(), QStringLiteral("alpha"));
    QTest::keyClicks(w.bar->field(), QStringLiteral("zeta"));
    EXPECT_EQ(w.bar->status()->text(), QStringLiteral("Not found"));
    EXPECT_EQ(w.selection(), std::make_pair(11, 11));
}
