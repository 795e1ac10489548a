// Styling and layout that are done lazily or kept in step edit by edit: the lines below the first screen
// styled in idle slices, the highlighter's copy of the text, and the block tops the layout keeps across edits.

#include "EditorTestSupport.h"

#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/SpellChecker.h"

#include <QScrollBar>
#include <QTest>
#include <functional>
#include <tuple>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::lazyStylingRunsOut;
using test::lineStyle;
using test::makeEditor;

QString manyLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += (i % 7 == 3) ? QStringLiteral("## Head %1\n").arg(i) : QStringLiteral("**b%1** and *i*\n").arg(i);
    return text;
}

// Every line's style, once every owed restyle has run.
QStringList allStyles(test::Editor& editor)
{
    editor.highlighter().finishDeferredRestyle();
    QStringList out;
    const int count = editor.text().document()->blockCount();
    for (int i = 0; i < count; ++i)
        out.append(lineStyle(editor, i));
    return out;
}

// Every line's style in an editor freshly opened on the same text with the caret at the same place. A view
// sized after its text was put in decides its grids on the next refresh, so that refresh runs first.
QStringList freshEditorStyles(const test::Editor& editor)
{
    const MarkdownTextView& view = editor.text();
    auto fresh = makeEditor(view.string(), view.selectedRange().location);
    fresh->text().refreshTables();
    return allStyles(*fresh);
}

TEST(LazyStyling, LongNoteIsStyledBelowTheFirstScreenAfterwards)
{
    const QString text = manyLines(3000);
    QWidget window;
    window.resize(900, 700);
    EditorInputs inputs;
    inputs.text = text;
    inputs.notePath = QStringLiteral("Long.md");
    auto* view = new EditorView(inputs, &window);
    view->resize(900, 700);
    MarkdownHighlighter& highlighter = *view->coordinator()->highlighter;
    auto styleOf = [&](int line) {
        return test::styleOf(view->textView()->document()->findBlockByNumber(line), highlighter.theme.faint,
                             highlighter.theme.accent);
    };
    // The first screen at once, the far end later.
    EXPECT_EQ(styleOf(1), QStringLiteral("hhBBhh.....hIh"));
    EXPECT_TRUE(highlighter.hasDeferredRestyle());
    EXPECT_EQ(styleOf(2999).left(2), QStringLiteral(".."));
    // A slice restyles at least one short chain of lines, so the 3000 lines take fewer rounds than this.
    ASSERT_TRUE(lazyStylingRunsOut(highlighter, 3000 * 4));
    EXPECT_EQ(styleOf(2998), QStringLiteral("hhBBBBBhh.....hIh"));
    EXPECT_EQ(styleOf(2999).left(8), QStringLiteral("hhhHHHHH"));
    EXPECT_EQ(view->textView()->string(), text);
}

// Paragraphs of `units` units each (under the length above which a line is left unstyled), with bold words, one
// to a line with blank lines between.
QString longParagraphs(int count, int units)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        QString paragraph;
        while (paragraph.size() < units)
            paragraph += QStringLiteral("word **b%1** more words and some more ").arg(i);
        text += paragraph + QStringLiteral("\n\n");
    }
    return text;
}

TEST(LazyStyling, OpeningANoteStylesAndLaysOutItsFirstScreenOnly)
{
    // Up to the first paint of a note put into a shown editor (a new note, and the same note's new text with
    // the caret mapped into it far below the view), and the input method's question where the caret is, only
    // about a screen of lines is styled and laid out; the rest waits for idle slices.
    struct Case {
        const char* name;
        QString text;
        bool sameNote; // handed again under the same load generation: the caret is mapped, the view stays
        int styledAtMost;
        int laidOutAtMost;
    };
    const std::vector<Case> cases{
        {"long paragraphs", longParagraphs(30, 4000), false, 8, 8},
        {"many short lines, the same note again", manyLines(1000) + QStringLiteral("**end**"), true, 200, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(900, 700);
        EditorInputs inputs;
        inputs.text = QStringLiteral("# Before\n\nA few words.");
        inputs.notePath = QStringLiteral("Open.md");
        auto* view = new EditorView(inputs, &window);
        view->resize(900, 700);
        window.show();
        view->textView()->setSelectedRange(TextRange{inputs.text.size(), 0}); // the caret at the end
        QApplication::processEvents();
        MarkdownDocumentLayout* layout = view->textView()->markdownLayout();
        const quint64 layoutsBefore = layout->blockLayoutCount();

        inputs.text = c.text;
        if (!c.sameNote) {
            inputs.notePath = QStringLiteral("Other.md");
            inputs.loadGeneration = 1;
        }
        view->setInputs(inputs);
        view->textView()->viewport()->repaint();
        // The input method asks where the caret is, wherever it lies.
        view->textView()->inputMethodQuery(Qt::ImCursorRectangle);

        QTextDocument* doc = view->textView()->document();
        int styled = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            styled += !block.layout()->formats().isEmpty();
        EXPECT_GT(styled, 0);
        EXPECT_LE(styled, c.styledAtMost);
        EXPECT_LE(layout->blockLayoutCount() - layoutsBefore, quint64(c.laidOutAtMost));
        if (c.sameNote) {
            EXPECT_EQ(view->textView()->selectedRange().location, c.text.size()); // still mapped to the end
        }
        EXPECT_TRUE(view->coordinator()->highlighter->hasDeferredRestyle()); // the rest, when idle
    }
}

TEST(LazyStyling, SpellingMarksFollowTheFirstScreen)
{
    // The first screen is shown before any word of it is looked up; the marks come in idle slices, on the
    // first screen and below it.
    struct CountingChecker : SpellChecker {
        int asked = 0;
        bool isCorrect(QStringView word) override
        {
            ++asked;
            return word != u"wrng";
        }
    };
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1 has a wrng word\n").arg(i);
    auto editor = makeEditor(text, 0);
    CountingChecker checker;
    editor->view->setSpellChecker(&checker);
    EXPECT_EQ(checker.asked, 0);
    ASSERT_TRUE(lazyStylingRunsOut(editor->highlighter(), 400 * 4));
    EXPECT_GT(checker.asked, 0);
    QTextDocument* doc = editor->text().document();
    for (int line : {1, 399}) {
        bool marked = false;
        for (const QTextLayout::FormatRange& f : doc->findBlockByNumber(line).layout()->formats())
            marked = marked || f.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
        EXPECT_TRUE(marked) << line;
    }
    editor->view->setSpellChecker(nullptr);
}

TEST(LazyStyling, EditsDuringTheDeferredPassLeaveNoStaleStyle)
{
    // Edits above, inside and below the part still owed its restyle, some changing the fence state of every
    // line after them; the result must equal a note opened with the final text and styled whole.
    struct Edit {
        int line;
        QString insert;
    };
    // The note is long enough that the lines from about 200 on are owed their restyle when it opens, and
    // no longer than it takes to hold edits among them.
    const std::vector<std::vector<Edit>> scripts{
        {{60, QStringLiteral("```\n")}},
        {{220, QStringLiteral("```\n")}},
        // The same at each place within a slice's stretch of lines: one ends it.
        {{221, QStringLiteral("```\n")}},
        {{222, QStringLiteral("```\n")}},
        {{223, QStringLiteral("```\n")}},
        {{60, QStringLiteral("```\n")}, {250, QStringLiteral("```\n")}},
        {{240, QStringLiteral("x")}, {30, QStringLiteral("~~~\n")}, {215, QStringLiteral("**y** ")}},
    };
    for (const std::vector<Edit>& script : scripts) {
        auto editor = makeEditor(manyLines(260), 0);
        ASSERT_TRUE(editor->highlighter().hasDeferredRestyle());
        for (const Edit& edit : script) {
            const qsizetype at = editor->text().locationOfLine(edit.line);
            editor->text().setSelectedRange(TextRange{at, 0});
            editor->text().replace(TextRange{at, 0}, edit.insert);
            QApplication::processEvents(); // a slice may run between edits
        }
        const QString final = editor->text().string();
        editor->text().setSelectedRange(TextRange{final.size(), 0});
        auto fresh = makeEditor(final, final.size());
        EXPECT_EQ(allStyles(*editor), allStyles(*fresh)) << script.front().line;
    }
}

TEST(LazyStyling, OwedRestylesRunByThemselvesOnceTypingPauses)
{
    // Restyles owed after a fence is opened wait while keys come; once they stop, the idle slices finish
    // the note on their own (nothing here asks for them) and leave it as a note opened with the final text.
    // The Return after the fence line owes a second stretch above the first one's start, whose chain
    // stops at once (its state is already the new one): the lines between must still be restyled.
    auto editor = makeEditor(manyLines(200), 0);
    editor->highlighter().finishDeferredRestyle();
    MarkdownTextView& view = editor->text();
    view.setSelectedRange(TextRange{view.locationOfLine(40), 0});
    QTest::keyClicks(&view, QStringLiteral("```"));
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(editor->highlighter().hasDeferredRestyle());
    for (int i = 0; i < 5; ++i) {
        QTest::keyClicks(&view, QStringLiteral("k"));
        QApplication::processEvents();
    }
    ASSERT_TRUE(lazyStylingRunsOut(editor->highlighter(), 200 * 4));
    auto fresh = makeEditor(view.string(), view.selectedRange().location);
    EXPECT_EQ(allStyles(*editor), allStyles(*fresh));
}

TEST(LazyStyling, TypingInPipeLinesInAndAroundAFenceStylesAsAWholeRestyle)
{
    // Pipe lines inside a fenced block are code, each styled alone; the run that crosses the closing fence
    // (a fence line with a pipe) ends in a real table. Typing in each, then opening and closing the fence
    // around them: every state styled as a note opened with that text and caret.
    const QString text = QStringLiteral("intro\n\n```\n| a | b |\n|---|---|\n| c | d |\n``` | x\n| 1 | 2 |\n|---|---|\n"
                                        "| 3 | 4 |\n\nafter\n");
    auto editor = makeEditor(text, 0);
    MarkdownTextView& view = editor->text();
    auto at = [&](const char* needle) { return view.string().indexOf(QString::fromUtf8(needle)); };
    auto typeAt = [&](qsizetype position, const QString& keys) {
        view.setSelectedRange(TextRange{position, 0});
        QTest::keyClicks(&view, keys);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"in the first fenced row", [&] { typeAt(at("| a") + 2, QStringLiteral("y")); }},
        {"in the fenced delimiter", [&] { typeAt(at("|---|---|\n| c") + 2, QStringLiteral("-")); }},
        {"a pipe typed away in the fence", [&] { typeAt(at("| c") + 1, QString()); QTest::keyClick(&view, Qt::Key_Backspace); }},
        {"in the table after the fence", [&] { typeAt(at("| 3") + 3, QStringLiteral("5")); }},
        {"the fence opened no more", [&] { typeAt(at("```\n") + 1, QString()); QTest::keyClick(&view, Qt::Key_Backspace); }},
        {"typing in the rows now outside", [&] { typeAt(at("| ay") + 3, QStringLiteral("z")); }},
        {"the fence back", [&] { typeAt(at("``\n"), QStringLiteral("`")); }},
        {"typing in the fenced rows again", [&] { typeAt(at("| ayz") + 2, QStringLiteral("w")); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        QApplication::processEvents();
        EXPECT_EQ(allStyles(*editor), freshEditorStyles(*editor)) << name;
    }
}

TEST(LazyStyling, HighlighterTextFollowsEveryKindOfEdit)
{
    auto editor = makeEditor(QStringLiteral("- one\n- two\n\ntext\u00A0here\n"), 5);
    MarkdownTextView& view = editor->text();
    auto same = [&](const char* step) {
        EXPECT_EQ(editor->highlighter().text(), view.string()) << step;
        EXPECT_EQ(editor->boundText, view.string()) << step;
    };
    QTest::keyClicks(&view, QStringLiteral("x"));
    same("typed");
    QTest::keyClick(&view, Qt::Key_Return);
    same("list continued");
    QTest::keyClick(&view, Qt::Key_Tab);
    same("indented");
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    same("hard break");
    view.replace(TextRange{0, 3}, QStringLiteral("a\u2028b\nc\u00A0"));
    same("replaced");
    view.undo();
    same("undone");
    view.redo();
    same("redone");
    view.setSelectedRange(TextRange{2, 6});
    QTest::keyClick(&view, Qt::Key_Backspace);
    same("selection deleted");
    view.moveCurrentBlock(false);
    same("block moved");
    view.replace(TextRange{0, view.string().size()}, QString(70000, u'z') + u'\n');
    same("large replace");
}

TEST(LazyStyling, TablesFollowFenceLinesEditedAboveThem)
{
    // Whether a table lies in a fence is read from fence lines kept in step with every edit. Fence lines made
    // and unmade above the table (one a fence only once its first character goes), then caret moves into and
    // out of the table and typing in it: each state styled as a note opened with that text and caret.
    auto editor = makeEditor(QStringLiteral("intro\n```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n"), 0);
    MarkdownTextView& view = editor->text();
    auto at = [&](const char* needle) { return view.string().indexOf(QString::fromUtf8(needle)); };
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"unmade", [&] { view.replace(TextRange{at("```\ncode"), 0}, QStringLiteral("x")); }},
        {"caret in table", [&] { view.setSelectedRange(TextRange{at("| 1") + 2, 0}); }},
        {"caret out", [&] { view.setSelectedRange(TextRange{at("after"), 0}); }},
        {"made again", [&] { view.replace(TextRange{at("x```"), 1}, QString()); }},
        {"caret in table again", [&] { view.setSelectedRange(TextRange{at("| 1") + 2, 0}); }},
        {"typed in row", [&] { QTest::keyClicks(&view, QStringLiteral("yz")); }},
        {"caret out again", [&] { view.setSelectedRange(TextRange{at("intro"), 0}); }},
        {"fence pair added", [&] { view.replace(TextRange{at("intro"), 0}, QStringLiteral("  ~~~ a\n~~~\n")); }},
        {"caret in table last", [&] { view.setSelectedRange(TextRange{at("| a") + 2, 0}); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        QApplication::processEvents();
        EXPECT_EQ(allStyles(*editor), freshEditorStyles(*editor)) << name;
    }
}

TEST(LazyStyling, TypingInATableRowRedrawsOnlyThatRow)
{
    // The table is restyled around the edit, but rows whose style stays keep their layout: only the typed
    // row is laid out and repainted again. Its columns are not lined up before or after, so no other row
    // changes.
    const QString text = QStringLiteral("intro\n\n| a | bb |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nafter\n");
    auto editor = makeEditor(text, text.indexOf(u"| 3") + 3);
    MarkdownTextView& view = editor->text();
    editor->highlighter().finishDeferredRestyle();
    view.markdownLayout()->layoutAll();
    QApplication::processEvents();
    QTextDocument* doc = view.document();
    const int typedRow = 5;
    std::vector<QRectF> otherRows;
    for (int row : {2, 3, 4})
        otherRows.push_back(view.markdownLayout()->blockBoundingRect(doc->findBlockByNumber(row)));
    QList<QRectF> updates;
    const QMetaObject::Connection listening = QObject::connect(
        view.markdownLayout(), &QAbstractTextDocumentLayout::update, [&](const QRectF& r) { updates.append(r); });
    QTest::keyClicks(&view, QStringLiteral("x"));
    QApplication::processEvents();
    QObject::disconnect(listening);
    ASSERT_EQ(doc->findBlockByNumber(typedRow).text(), QStringLiteral("| 3x | 4 |"));
    EXPECT_FALSE(updates.isEmpty());
    for (const QRectF& r : updates)
        for (const QRectF& row : otherRows)
            EXPECT_FALSE(r.intersects(row)) << r.top() << " " << r.bottom() << " meets " << row.top();
    auto fresh = makeEditor(view.string(), view.selectedRange().location);
    EXPECT_EQ(allStyles(*editor), allStyles(*fresh));
}

TEST(LazyStyling, BlockTopsStayRightAcrossEdits)
{
    auto editor = makeEditor(manyLines(400), 0);
    editor->highlighter().finishDeferredRestyle();
    MarkdownTextView& view = editor->text();
    view.markdownLayout()->layoutAll();
    const std::vector<std::pair<int, QString>> edits{
        {10, QStringLiteral("x")},          {20, QStringLiteral("\n\n")},          {30, QStringLiteral("# big\n")},
        {5, QStringLiteral("```\n")},       {350, QStringLiteral("word ")},        {0, QStringLiteral("---\na: 1\n---\n")},
    };
    for (const auto& [line, insert] : edits) {
        const qsizetype at = view.locationOfLine(line);
        view.setSelectedRange(TextRange{at, 0});
        view.ensureCursorVisible();
        view.replace(TextRange{at, 0}, insert);
        QApplication::processEvents();
        editor->highlighter().finishDeferredRestyle();
        view.markdownLayout()->layoutAll();
        auto fresh = makeEditor(view.string(), view.selectedRange().location);
        fresh->highlighter().finishDeferredRestyle();
        fresh->text().markdownLayout()->layoutAll();
        QTextDocument* doc = view.document();
        QTextDocument* freshDoc = fresh->text().document();
        ASSERT_EQ(doc->blockCount(), freshDoc->blockCount());
        for (int i = 0; i < doc->blockCount(); i += 13)
            EXPECT_NEAR(view.markdownLayout()->blockTop(doc->findBlockByNumber(i)),
                        fresh->text().markdownLayout()->blockTop(freshDoc->findBlockByNumber(i)), 0.01)
                << "after inserting at line " << line << ", block " << i;
    }
}

TEST(LazyStyling, ALineReplacedWithItsBreakLeavesTheNextLineLaidOut)
{
    // A replacement that ends with a line break ends where the next line starts: that line is made anew by
    // the edit and must still be laid out and drawn where a freshly opened note has it.
    auto editor = makeEditor(manyLines(60), 0);
    editor->highlighter().finishDeferredRestyle();
    MarkdownTextView& view = editor->text();
    view.markdownLayout()->layoutAll();
    QApplication::processEvents();
    const qsizetype at = view.locationOfLine(10);
    view.replace(TextRange{at, view.locationOfLine(11) - at}, QStringLiteral("## Other\n"));
    QApplication::processEvents();
    view.markdownLayout()->layoutAll();
    auto fresh = makeEditor(view.string(), view.selectedRange().location);
    fresh->highlighter().finishDeferredRestyle();
    fresh->text().markdownLayout()->layoutAll();
    QTextDocument* doc = view.document();
    for (int i = 9; i <= 12; ++i) {
        const QTextBlock block = doc->findBlockByNumber(i);
        EXPECT_GT(block.layout()->lineCount(), 0) << i;
        EXPECT_NEAR(view.markdownLayout()->blockTop(block),
                    fresh->text().markdownLayout()->blockTop(fresh->text().document()->findBlockByNumber(i)), 0.01)
            << i;
    }
}

TEST(LazyStyling, RestyledLinesAreLaidOutOnceEach)
{
    // A restyle lays out each line it gives new formats once, after it is styled, and no other line: neither
    // the line after each restyled one nor a line still waiting for its own styling in the same run.
    struct Case {
        const char* name;
        std::function<void(test::Editor&)> prepare; // an edit whose restyle is partly owed, or nothing
        std::function<void(test::Editor&)> restyle;
    };
    const std::vector<Case> cases = {
        {"the caret moves to another paragraph", [](test::Editor&) {},
         [](test::Editor& editor) { editor.text().setSelectedRange(TextRange{editor.text().locationOfLine(20), 0}); }},
        {"lines below the view follow a fence opened above them",
         [](test::Editor& editor) { editor.text().replace(TextRange{0, 0}, QStringLiteral("```\n")); },
         [](test::Editor& editor) { editor.highlighter().finishDeferredRestyle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = makeEditor(manyLines(160), 0);
        editor->highlighter().finishDeferredRestyle();
        c.prepare(*editor);
        MarkdownDocumentLayout* layout = editor->text().markdownLayout();
        layout->layoutAll();
        QTextDocument* doc = editor->text().document();
        std::vector<QList<QTextLayout::FormatRange>> before;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            before.push_back(block.layout()->formats());
        const quint64 layoutsBefore = layout->blockLayoutCount();

        c.restyle(*editor);

        int restyled = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            restyled += block.layout()->formats() != before[size_t(block.blockNumber())];
        EXPECT_GE(restyled, 2);
        EXPECT_EQ(layout->blockLayoutCount() - layoutsBefore, quint64(restyled));
        // Laid out with the formats it shows.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            ASSERT_GT(block.layout()->lineCount(), 0) << block.blockNumber();
    }
}

TEST(LazyStyling, AnEditInALongParagraphLaysOutThatParagraphOnce)
{
    // Long paragraphs with words in other scripts, laid out whole: styled ones, and ones too long to style. A
    // keystroke and a replacement of the words after it (as a dictation partial makes) lay out the edited
    // paragraph once, with its styling, and nothing else; the view growing shorter lays out nothing. The text
    // edit tells its layout of its page size on each resize and each time a scroll bar comes or goes, as if
    // the whole text had changed: taken for a change, it had every line laid out again.
    for (const int units : {3000, 12000}) {
        SCOPED_TRACE(units);
        QString text = QStringLiteral("# Long\n\n");
        for (int i = 0; i < 4; ++i) {
            QString paragraph;
            while (paragraph.size() < units)
                paragraph += QStringLiteral("word **b%1** more [x](y.md) words \u4F8B\u3048 and some more. ").arg(i);
            text += paragraph + QStringLiteral("\n\n");
        }
        auto editor = makeEditor(text, 0);
        editor->highlighter().finishDeferredRestyle();
        MarkdownTextView& view = editor->text();
        MarkdownDocumentLayout* layout = view.markdownLayout();
        const qsizetype at = view.locationOfLine(2) + units / 2;
        view.setSelectedRange(TextRange{at, 0});
        QApplication::processEvents();
        layout->layoutAll();
        const std::vector<std::tuple<const char*, std::function<void()>, quint64>> steps{
            {"a key", [&] { QTest::keyClick(&view, Qt::Key_X); }, 1},
            {"a partial", [&] { view.replace(TextRange{at, 2}, QStringLiteral(" the quick")); }, 1},
            {"a shorter view", [&] { editor->view->resize(900, 500); }, 0},
        };
        for (const auto& [name, step, layouts] : steps) {
            const quint64 before = layout->blockLayoutCount();
            step();
            QApplication::processEvents();
            EXPECT_EQ(layout->blockLayoutCount() - before, layouts) << name;
        }
        EXPECT_EQ(view.string().indexOf(QStringLiteral(" the quick")), at);
        auto fresh = makeEditor(view.string(), view.selectedRange().location);
        EXPECT_EQ(allStyles(*editor), allStyles(*fresh));
    }
}

TEST(LazyStyling, RestylingAboveTheViewKeepsTheShownTextInPlace)
{
    // Lines styled in idle slices above what is shown grow (headings) while the view shows the middle of the
    // note: the view moves with them, so the line at its top stays where it was on screen.
    auto editor = makeEditor(manyLines(3000), 0);
    MarkdownTextView& view = editor->text();
    ASSERT_TRUE(editor->highlighter().hasDeferredRestyle());
    view.markdownLayout()->layoutAll();
    QTextDocument* doc = view.document();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(int(view.markdownLayout()->blockTop(doc->findBlockByNumber(1500))) + 3);
    QApplication::processEvents();
    const int before = bar->value();
    const QTextBlock shown = doc->findBlock(view.cursorForPosition(QPoint(5, 2)).position());
    const qreal offset = view.markdownLayout()->blockTop(shown) - before;
    ASSERT_GT(shown.blockNumber(), 1400);

    editor->highlighter().finishDeferredRestyle();
    QApplication::processEvents();

    EXPECT_GT(bar->value(), before); // the headings above grew
    EXPECT_NEAR(view.markdownLayout()->blockTop(shown) - bar->value(), offset, 0.5);
    EXPECT_EQ(doc->findBlock(view.cursorForPosition(QPoint(5, 2)).position()).blockNumber(), shown.blockNumber());
    // Scrolled back to the top, a restyle there moves what lies below it as before.
    bar->setValue(0);
    view.setSelectedRange(TextRange{view.locationOfLine(3), 0});
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
} // namespace vesk
