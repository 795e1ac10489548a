/*
 * Drives a real EditorView in a shown window with typed keys, caret moves and replaced inputs,
 * then checks what reached the save callback, the undo stack, the block layout and the painted
 * pixels. Pending text leaves the view by three paths tested here: the debounce running out, a
 * switch to another note, and destruction of the view. The later tests turn to EditorBridge and
 * EditorHandle, which work across editors through static state. That state outlives a test, so the
 * main window and the held handles have to be cleared for the tests that follow.
 */
#include "EditorTestSupport.h"

#include "Editor/EditorBridge.h"
#include "Editor/EditorHandle.h"
#include "Editor/HiddenTextFont.h"
#include "Editor/MarkdownDocumentLayout.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QScrollBar>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeEditor;

// The three keys and their 30 ms pauses take at least 90 ms, longer than the 80 ms delay. A timer
// started by the first key alone would have fired by then, so the empty save list shows that each
// key starts the wait again.
TEST(EditorView, TypingSavesOnceAfterTheDebounce)
{
    auto editor = makeEditor(QStringLiteral("a"), 1);
    editor->view->coordinator()->setSaveDelay(80);
    for (const char* key : {"b", "c", "d"}) {
        QTest::keyClicks(&editor->text(), QString::fromLatin1(key));
        QTest::qWait(30);
    }
    EXPECT_TRUE(editor->saves.isEmpty());
    // The bound text follows the keys at once; only the save waits for the pause.
    EXPECT_EQ(editor->boundText, QStringLiteral("abcd"));
    // Waits for the save itself and not for a fixed time, so a slow machine only takes longer. By
    // the time it arrives the editing state must have ended too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->saves.size() == 1; }));
    EXPECT_EQ(editor->saves.front(), QStringLiteral("abcd"));
    EXPECT_FALSE(editor->view->coordinator()->isEditing);
}

TEST(EditorView, CaretMovesAndRestylesSaveNothing)
{
    // The note mixes a heading, bold, a link and a table, so moving the caret through it changes
    // which markers are hidden and makes the highlighter restyle.
    auto editor = makeEditor(QStringLiteral("# T\n\n**a** [b](c)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"), 0);
    editor->view->coordinator()->setSaveDelay(1);
    for (qsizetype i = 0; i < editor->text().string().size(); ++i)
        editor->text().setSelectedRange(TextRange{i, 0});
    // With a delay of 1 ms, a save scheduled by mistake has ample time to fire within these 20 ms.
    QTest::qWait(20);
    EXPECT_TRUE(editor->saves.isEmpty());
    EXPECT_FALSE(editor->view->coordinator()->isEditing);
    // Restyling must stay out of the undo stack, or the first undo would take back formatting that
    // the user never made.
    EXPECT_FALSE(editor->text().document()->isUndoAvailable());
}

TEST(EditorView, NoteSwitchFlushesToTheOldNote)
{
    auto editor = makeEditor(QStringLiteral("old"), 3, QStringLiteral("A.md"));
    QStringList newSaves;
    QTest::keyClicks(&editor->text(), QStringLiteral("!"));
    // Starts from the inputs in use, so only the fields set below differ. The copy still holds the
    // old save callback until it is replaced.
    EditorInputs inputs = editor->view->coordinator()->parent;
    inputs.notePath = QStringLiteral("B.md");
    inputs.text = QStringLiteral("new note");
    inputs.loadGeneration = 2;
    inputs.onSave = [&](const QString& text) { newSaves.append(text); };
    // The typed "!" is still unsaved here. It has to go out through the old callback before the
    // new inputs take over, or the text of A.md would be written to B.md.
    editor->view->setInputs(inputs);
    EXPECT_EQ(editor->saves, QStringList{QStringLiteral("old!")});
    EXPECT_TRUE(newSaves.isEmpty());
    EXPECT_EQ(editor->text().string(), QStringLiteral("new note"));
    // An undo step kept across the switch would bring the old note's text back into the new one.
    EXPECT_FALSE(editor->text().document()->isUndoAvailable());
}

TEST(EditorView, ReloadKeepsCaretOnlyForTheSameGeneration)
{
    auto editor = makeEditor(QStringLiteral("hello world"), 6);
    EditorInputs inputs = editor->view->coordinator()->parent;
    inputs.text = QStringLiteral("say hello world");
    editor->view->setInputs(inputs);
    // "say " puts four units in front of the caret, so it moves from 6 to 10 and still stands
    // before "world".
    EXPECT_EQ(editor->text().selectedRange(), (TextRange{10, 0}));

    inputs.text = QStringLiteral("other");
    inputs.loadGeneration = 9;
    editor->view->setInputs(inputs);
    EXPECT_EQ(editor->text().string(), QStringLiteral("other"));
}

TEST(EditorView, ReloadNeverLeavesTheCaretInsideASurrogatePair)
{
    // The caret between "x" and "y" lands, by its offset into the changed stretch, between the halves of the
    // emoji that replaced them: it goes back before the emoji instead.
    auto editor = makeEditor(QStringLiteral("axyb"), 2);
    // The changed stretch is "xy", units 1 to 3, and the caret is one unit into it. The emoji
    // fills the same two units, so the same offset gives 2, between its halves, and the caret
    // steps back to 1.
    EditorInputs inputs = editor->view->coordinator()->parent;
    inputs.text = QStringLiteral("a\U0001F600b");
    editor->view->setInputs(inputs);
    EXPECT_EQ(editor->text().selectedRange(), (TextRange{1, 0}));
}

TEST(EditorView, OwnerTextWaitsWhileEditing)
{
    auto editor = makeEditor(QStringLiteral("abc"), 3);
    QTest::keyClicks(&editor->text(), QStringLiteral("d"));
    // Path and load generation stay as they are, so this is new text for the same note and not a
    // switch. The typed "d" is still unsaved, and taking the text now would lose it.
    EditorInputs inputs = editor->view->coordinator()->parent;
    inputs.text = QStringLiteral("from disk");
    editor->view->setInputs(inputs);
    EXPECT_EQ(editor->text().string(), QStringLiteral("abcd"));
}

// The title is the file name without folder and extension. "Untitled", with or without a number,
// gives no title, so a heading in such a note has nothing to match.
TEST(EditorView, UntitledNotesHideNoHeading)
{
    EXPECT_EQ(EditorView::titleFor(QStringLiteral("Untitled.md")), std::nullopt);
    EXPECT_EQ(EditorView::titleFor(QStringLiteral("f/Untitled 3.md")), std::nullopt);
    EXPECT_EQ(EditorView::titleFor(QStringLiteral("f/Plan.md")), QStringLiteral("Plan"));
}

TEST(EditorView, UnkeepableLineBreaksAreNeverSaved)
{
    // QTextDocument turns both a lone carriage return and U+2029 into ordinary block breaks. Read
    // back, they could not be told from a newline, and saving would rewrite the note's line
    // endings.
    const QString text = QStringLiteral("a\rb\u2029c");
    auto editor = makeEditor(text, 0);
    EXPECT_TRUE(editor->view->isUnsupportedText());
    EXPECT_TRUE(editor->text().isReadOnly());
    QTest::keyClicks(&editor->text(), QStringLiteral("x"));
    // Even an explicit flush must write nothing: the view is read-only, so the key before it
    // changed no text.
    editor->view->coordinator()->flushSave();
    EXPECT_TRUE(editor->saves.isEmpty());
}

TEST(EditorView, DestroyingWritesThePendingSave)
{
    auto editor = makeEditor(QStringLiteral("a"), 1);
    QTest::keyClicks(&editor->text(), QStringLiteral("b"));
    // Deletes the view along with its window while the Editor, which the save callback appends to,
    // stays alive. The view pointer dangles from here on, so only the saves may be read.
    editor->window.reset();
    EXPECT_EQ(editor->saves, QStringList{QStringLiteral("ab")});
}

TEST(EditorView, GeometryFromPresentation)
{
    // Offset 14 lies inside "body", which starts at 13. With the caret outside the frontmatter its
    // lines can be hidden; the blocks are then 1 for "a: 1", 3 for "body" and 5 for the quote.
    auto editor = makeEditor(QStringLiteral("---\na: 1\n---\nbody\n\n> quote\n"), 14);
    MarkdownDocumentLayout* layout = editor->text().markdownLayout();
    QTextDocument* doc = editor->text().document();
    layout->layoutAll();
    // The frontmatter lines are hidden whole: no height.
    EXPECT_EQ(layout->blockBoundingRect(doc->findBlockByNumber(1)).height(), 0);
    EXPECT_GT(layout->blockBoundingRect(doc->findBlockByNumber(3)).height(), 10);
    // A quote is indented by 16.
    const QTextBlock quote = doc->findBlockByNumber(5);
    EXPECT_EQ(quote.layout()->lineAt(0).x(), layout->horizontalInset() + 16);
    // Room asked for under a line is laid out.
    const qreal before = layout->blockBoundingRect(doc->findBlockByNumber(3)).height();
    BlockPresentation::of(doc->findBlockByNumber(3))->spacingAfter = 50;
    // Writing to the presentation does not lay anything out by itself; the layout has to be told
    // which block changed before its height is read again.
    layout->updateBlock(doc->findBlockByNumber(3));
    EXPECT_EQ(layout->blockBoundingRect(doc->findBlockByNumber(3)).height(), before + 50);
}

TEST(EditorView, HiddenMarkersTakeNoWidthAndKeepLineHeight)
{
    // Each line hides markers away from the caret; its line is as high as the same kind of line without them,
    // with the baseline where that one has it, and a hidden link target takes no width. CJK and emoji targets
    // are set in fallback fonts, taller than the editor's own; the spaces and punctuation after such a target
    // would take the target's script, and its font, were they not held to the line's font.
    struct Case {
        QString line;
        // Has the same prefix and inline code as the line it is compared with, so a difference in
        // height or baseline can only come from the hidden text.
        QString plain;
    };
    const std::vector<Case> cases{
        {QStringLiteral("see [x](https://example.com/a?b=c) end"), QStringLiteral("plain")},
        {QStringLiteral("see [x](https://\u4F8B\u3048.jp/\u30D1\u30B9) end"), QStringLiteral("plain")},
        {QStringLiteral("see [x](https://e.com/\U0001F600\U0001F389\U0001F44D\U0001F3FD) end"), QStringLiteral("plain")},
        {QStringLiteral("see [x](\u4F8B\u3048.md), \"end\" 2024"), QStringLiteral("plain")},
        {QStringLiteral("a <!-- \u4F8B\u3048 --> b"), QStringLiteral("plain")},
        {QStringLiteral("> see [x](\u30D1\u30B9.md) end"), QStringLiteral("> plain")},
        {QStringLiteral("## see [x](\u30D1\u30B9.md) end"), QStringLiteral("## plain")},
        {QStringLiteral("- `a` [x](\u0E44\u0E17\u0E22.md) end"), QStringLiteral("- `a` plain")},
    };
    QStringList lines;
    for (const Case& c : cases)
        lines << c.line << c.plain;
    auto editor = makeEditor(lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n\nz"), 0);
    // The caret goes to the closing "z", away from the compared lines, because markers show where
    // the caret is.
    editor->text().setSelectedRange(TextRange{editor->text().string().size(), 0});
    QTextDocument* doc = editor->text().document();
    editor->text().markdownLayout()->layoutAll();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line.toStdString());
        // The blank line after each text takes a block of its own, so a case spans four blocks:
        // case 2 has its line in block 8 and its plain twin in block 10.
        const QTextBlock block = doc->findBlockByNumber(int(i) * 4);
        const QTextBlock plain = doc->findBlockByNumber(int(i) * 4 + 2);
        const QTextLine line = block.layout()->lineAt(0);
        EXPECT_EQ(line.height(), plain.layout()->lineAt(0).height());
        EXPECT_EQ(line.ascent(), plain.layout()->lineAt(0).ascent());
        EXPECT_EQ(editor->text().markdownLayout()->blockBoundingRect(block).height(),
                  editor->text().markdownLayout()->blockBoundingRect(plain).height());
        // The stretch measured runs from "](" through the closing parenthesis. In "see [x](..." it
        // starts at 6, just after the label. The HTML comment case has no link, so only its height
        // and baseline are compared.
        const int from = block.text().indexOf(QStringLiteral("]("));
        if (from >= 0) {
            const int to = block.text().indexOf(u')', from) + 1;
            EXPECT_LT(std::abs(line.cursorToX(to) - line.cursorToX(from)), 0.5);
        }
    }
}

TEST(EditorView, HiddenTextTakesNoFallbackFont)
{
    // Hidden text shows no glyph, so it never looks for a fallback font: at the hidden size, looking for one for
    // a script the editor's font lacks opens every fallback face in turn (minutes with CJK fonts installed).
    // Its font names one family outright and merges no other.
    auto editor = makeEditor(QStringLiteral("see [x](\u4F8B\u3048.md) and [y](https://e.com/\U0001F600) `c` end\n\nz"), 0);
    editor->text().setSelectedRange(TextRange{editor->text().string().size(), 0});
    QApplication::processEvents();
    const QTextBlock block = editor->text().document()->firstBlock();
    int hidden = 0;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        // Hidden text is recognised by an explicit size below one point, the same test that
        // styleOf uses for its "h".
        if (!range.format.hasProperty(QTextFormat::FontPointSize) || range.format.fontPointSize() >= 1)
            continue;
        ++hidden;
        const QFont font = range.format.font();
        EXPECT_TRUE(font.styleStrategy() & QFont::NoFontMerging) << range.start;
        EXPECT_EQ(font.families().size(), 1) << range.start;
    }
    // Without a lower bound the test would pass when nothing was hidden and the loop had checked
    // no range.
    EXPECT_GE(hidden, 2);
}

TEST(EditorView, HiddenTextIsShapedInTheHiddenTextFont)
{
    // Hidden text must resolve to the empty hidden-text font at a real pixel size, whatever the text around it
    // (bold, code, a heading) or its script: a font that resolves to no size at all is swapped for whatever
    // still opens at zero pixels (a colour emoji font, whose bitmaps are then decoded for text never shown).
    const QString family = HiddenTextFont::family();
    // An empty family name would make the comparisons below meaningless, so the test stops here.
    ASSERT_FALSE(family.isEmpty());
    const QStringList lines{
        QStringLiteral("see [x](https://example.com/a) end"),
        QStringLiteral("see [x](\u4F8B\u3048.md) and [y](https://e.com/\U0001F600\U0001F44D\U0001F3FD) end"),
        QStringLiteral("**bold** and *it* and `code` end"),
        QStringLiteral("## heading [x](\u0E44\u0E17\u0E22.md)"),
    };
    auto editor = makeEditor(lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n\nz"), 0);
    editor->text().setSelectedRange(TextRange{editor->text().string().size(), 0});
    editor->text().markdownLayout()->layoutAll();
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QTextBlock block = editor->text().document()->findBlockByNumber(i * 2);
        int hidden = 0;
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (!range.format.hasProperty(QTextFormat::FontPointSize) || range.format.fontPointSize() >= 1)
                continue;
            ++hidden;
            EXPECT_EQ(QFontInfo(range.format.font()).family().toStdString(), family.toStdString()) << range.start;
            // The format only says which font was asked for. The glyph runs tell which one the
            // text was really shaped with, after Qt's own matching and fallback.
            const QList<QGlyphRun> runs = block.layout()->glyphRuns(range.start, range.length);
            ASSERT_FALSE(runs.isEmpty()) << range.start;
            for (const QGlyphRun& run : runs) {
                EXPECT_EQ(run.rawFont().familyName().toStdString(), family.toStdString()) << range.start;
                // This does not contradict the size below one point: at 96 dots per inch, 0.75
                // point is already a whole pixel.
                EXPECT_GE(run.rawFont().pixelSize(), 1) << range.start;
            }
        }
        EXPECT_GE(hidden, 2);
    }
}

TEST(EditorView, GrabShowsHiddenMarkersAsBackground)
{
    const QString text = QStringLiteral("[x](https://example.com/a/long/target/that/stays/hidden)\n\nz");
    // The caret is put after "z", two lines below the link, so the link's target is hidden when
    // the view is painted.
    auto editor = makeEditor(text, text.size());
    QApplication::processEvents();
    const QImage image = editor->text().viewport()->grab().toImage();
    const QColor background = image.pixelColor(5, 5);
    // Right of the label, where the hidden target would be drawn, nothing but the background.
    const QRect where(int(editor->text().markdownLayout()->horizontalInset()) + 20, 24, 200, 18);
    // Sampling every third pixel is enough to hit drawn text: 6 rows of 67 points across the area.
    for (int y = where.top(); y < where.bottom(); y += 3)
        for (int x = where.left(); x < where.right(); x += 3)
            EXPECT_EQ(image.pixelColor(x, y), background);
}

// --- Bridge and handle registry ---

TEST(EditorBridge, FlushSavesEveryEditorOnce)
{
    auto first = makeEditor(QStringLiteral("a"), 1);
    auto second = makeEditor(QStringLiteral("b"), 1);
    QTest::keyClicks(&first->text(), QStringLiteral("1"));
    QTest::keyClicks(&second->text(), QStringLiteral("2"));
    EditorBridge::flushAllPendingSaves();
    // The second flush finds nothing pending. The single entry in each list shows that the first
    // one cleared the pending state as well as writing it.
    EditorBridge::flushAllPendingSaves();
    EXPECT_EQ(first->saves, QStringList{QStringLiteral("a1")});
    EXPECT_EQ(second->saves, QStringList{QStringLiteral("b2")});
}

TEST(EditorBridge, SelectionOfTheMainWindowsEditor)
{
    auto editor = makeEditor(QStringLiteral("hello world"), 0);
    EditorBridge::setMainWindow(editor->window.get());
    editor->text().setSelectedRange(TextRange{6, 5});
    const auto snapshot = EditorBridge::selectionSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->text, QStringLiteral("world"));
    EXPECT_EQ(snapshot->utf16Location, 6);
    // A bare caret counts as no selection, so both calls give an empty result and not an empty
    // string.
    editor->text().setSelectedRange(TextRange{3, 0});
    EXPECT_FALSE(EditorBridge::selectionSnapshot());
    EXPECT_FALSE(EditorBridge::selectedText(&editor->text()));
    // The bridge would otherwise keep pointing at a window that is destroyed when this test ends.
    EditorBridge::setMainWindow(nullptr);
}

// A dialog opened on a window (the template picker) acts on that window's editor, whichever window is the
// main one, and whether or not its editor had the focus last.
TEST(EditorBridge, ADialogActsOnTheEditorOfTheWindowItWasOpenedOn)
{
    auto main = makeEditor(QStringLiteral("main"), 0);
    auto behind = makeEditor(QStringLiteral("behind"), 0);
    EditorBridge::setMainWindow(main->window.get());
    // The second round is the harder one: the other window is both the main one and the last
    // focused, so only the dialog's parent leads to the right editor.
    for (const bool focusedLast : {true, false}) {
        if (focusedLast) {
            behind->window->activateWindow();
            // The window system activates windows asynchronously, so focus is set only once the
            // window is really active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(behind->window.get()));
            behind->text().setFocus();
            ASSERT_EQ(MarkdownTextView::lastFocused(), &behind->text());
        } else {
            main->window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main->window.get()));
            main->text().setFocus();
        }
        QDialog dialog(behind->window.get());
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(EditorBridge::textView(), &behind->text()) << focusedLast;
    }
    EditorBridge::setMainWindow(nullptr);
}

TEST(EditorBridge, LeavingAsksOnlyForTextStillUnwritten)
{
    // Handles are registered for the whole process, so any left by an earlier test would be
    // counted here.
    EditorHandle::forgetEverythingHeld();
    int asked = 0;
    EditorBridge::dialogs().ask = [&](const QString&, const QString&, const QString&) {
        ++asked;
        return 0;
    };
    // With nothing held, leaving is allowed without a question; the count of 1 checked further
    // down includes this call.
    EXPECT_TRUE(EditorBridge::confirmLeavingUnsavedText(EditorBridge::Leaving::quit));

    auto a = std::make_shared<EditorHandle>();
    auto b = std::make_shared<EditorHandle>();
    bool aFails = true;
    // The first function tries to save and returns the paths still unwritten; the second gives the
    // text held for each path. The flag is captured by reference, so the test can let the save
    // succeed later.
    a->hold([&] { return aFails ? QStringList{QStringLiteral("x/N.md")} : QStringList{}; },
            [] { return QHash<QString, QString>{{QStringLiteral("x/N.md"), QStringLiteral("t")}}; });
    b->hold([] { return QStringList{QStringLiteral("x/N.md")}; },
            [] { return QHash<QString, QString>{{QStringLiteral("x/N.md"), QStringLiteral("t")}}; });
    // Failures are listed per handle, so the path both handles share appears twice. The held text
    // is keyed by path, so there it appears once.
    EXPECT_EQ(EditorHandle::saveEverythingHeld().size(), 2);
    EXPECT_EQ(EditorHandle::everythingHeld().size(), 1);
    // A path given twice is still one note to the user, so the message names it once and does not
    // speak of two.
    const auto c = EditorBridge::confirmation({QStringLiteral("x/N.md"), QStringLiteral("x/N.md")}, EditorBridge::Leaving::quit);
    EXPECT_EQ(c.message, QStringLiteral("Vesk couldn't save your changes to \u201Cx/N.md\u201D"));
    EXPECT_EQ(c.leaveButton, QStringLiteral("Quit Anyway"));
    // The dialog answered 0, which means staying: the call returns false and the text remains
    // held.
    EXPECT_FALSE(EditorBridge::confirmLeavingUnsavedText(EditorBridge::Leaving::openAnotherVault));
    EXPECT_EQ(asked, 1);

    // Now only the second handle still fails, which is enough for the question to come up again.
    // Answer 2 leaves anyway: it runs the discard hook and empties the registry, although both
    // handles are still alive.
    aFails = false;
    bool discarded = false;
    EditorHandle::discardKeptThisRun() = [&] { discarded = true; };
    EditorBridge::dialogs().ask = [&](const QString&, const QString&, const QString&) { return 2; };
    EXPECT_TRUE(EditorBridge::confirmLeavingUnsavedText(EditorBridge::Leaving::quit));
    EXPECT_TRUE(discarded);
    EXPECT_EQ(EditorHandle::registeredCount(), 0);
    EXPECT_TRUE(EditorHandle::saveEverythingHeld().isEmpty());
    // The hook captured a local variable by reference, so it must be replaced before the test
    // returns.
    EditorHandle::discardKeptThisRun() = [] {};
}

TEST(EditorBridge, SaveElsewherePicksFreeNamesInPathOrder)
{
    QTemporaryDir folder;
    EditorHandle::forgetEverythingHeld();
    auto handle = std::make_shared<EditorHandle>();
    // The paths are listed with "b" first, and a QHash has no order of its own. That "a/Plan.md"
    // still gets the plain name shows that the names are given out in sorted path order.
    handle->hold([] { return QStringList{QStringLiteral("b/Plan.md"), QStringLiteral("a/Plan.md")}; },
                 [] {
                     return QHash<QString, QString>{{QStringLiteral("b/Plan.md"), QStringLiteral("second")},
                                                    {QStringLiteral("a/Plan.md"), QStringLiteral("first")}};
                 });
    QStringList revealed;
    EditorBridge::dialogs().chooseFolder = [&] { return std::optional<QString>(folder.path()); };
    EditorBridge::dialogs().reveal = [&](const QStringList& files) { revealed = files; };
    EXPECT_TRUE(EditorBridge::saveHeldTextElsewhere());
    QFile plain(folder.path() + QStringLiteral("/Plan.md"));
    // Both notes are called Plan.md once their folders are dropped, so the second takes the next
    // free name, "Plan 2.md", and does not overwrite the first.
    QFile numbered(folder.path() + QStringLiteral("/Plan 2.md"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    ASSERT_TRUE(numbered.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("first"));
    EXPECT_EQ(numbered.readAll(), QByteArray("second"));
    EXPECT_EQ(revealed.size(), 2);

    // An empty optional stands for a cancelled folder choice. It has to be reported as false, so
    // that the caller does not take the text for saved.
    EditorBridge::dialogs().chooseFolder = [] { return std::optional<QString>(); };
    EXPECT_FALSE(EditorBridge::saveHeldTextElsewhere());
    EditorHandle::forgetEverythingHeld();
}

} // namespace
} // namespace vesk
