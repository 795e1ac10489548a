#include "EditorTestSupport.h"

#include "Editor/SpellChecker.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::lineStyle;
using test::makeEditor;

// The caret is an offset into the whole text, while line is a block number counted from 0. The
// style needs as many letters as that line has characters, so "## Title" takes eight: three for
// the marker and its space, five for the word.
struct StyleCase {
    const char* name;
    QString text;
    qsizetype caret;
    int line;
    QString style;
};

TEST(Highlighter, LineStylesByCaret)
{
    // The blank line ends the paragraph under test, so a caret in "other" or below leaves its
    // markers hidden. With "## Title" the heading takes offsets 0 to 7 and "other" starts at 10,
    // so caret 12 is away from it and caret 1 is in it.
    const QString sep = QStringLiteral("\n\nother\n");
    const std::vector<StyleCase> cases{
        {"heading hidden away from caret", QStringLiteral("## Title") + sep, 12, 0, QStringLiteral("hhhHHHHH")},
        {"heading faint at caret", QStringLiteral("## Title") + sep, 1, 0, QStringLiteral("fffHHHHH")},
        {"bold markers hidden", QStringLiteral("a **b** c") + sep, 12, 0, QStringLiteral("..hhBhh..")},
        {"bold markers faint at caret", QStringLiteral("a **b** c") + sep, 0, 0, QStringLiteral("..ffBff..")},
        {"italic", QStringLiteral("*i*") + sep, 8, 0, QStringLiteral("hIh")},
        {"link shows label only", QStringLiteral("[lab](x.md)") + sep, 14, 0, QStringLiteral("haaahhhhhhh")},
        {"image shows alt only", QStringLiteral("![al](p.png)") + sep, 15, 0, QStringLiteral("hhaahhhhhhhh")},
        {"wikilink", QStringLiteral("[[Page]]") + sep, 11, 0, QStringLiteral("hhaaaahh")},
        {"tag", QStringLiteral("#tag a#b") + sep, 11, 0, QStringLiteral("aaaa....")},
        {"code span keeps asterisks", QStringLiteral("`a **b** c`") + sep, 14, 0, QStringLiteral("hmmmmmmmmmh")},
        {"done task", QStringLiteral("- [x] done") + sep, 13, 0, QStringLiteral("aaaaaaffff")},
        {"open task", QStringLiteral("- [ ] open") + sep, 13, 0, QStringLiteral("ffffff....")},
        {"quote", QStringLiteral("> text") + sep, 9, 0, QStringLiteral("hhffff")},
        {"bullet", QStringLiteral("- item") + sep, 9, 0, QStringLiteral("ff....")},
        {"ordered", QStringLiteral("12. x") + sep, 8, 0, QStringLiteral("ffff.")},
        {"fence line hidden", QStringLiteral("```\ncode\n```") + sep, 20, 0, QStringLiteral("hhh")},
        {"code line", QStringLiteral("```\ncode\n```") + sep, 20, 1, QStringLiteral("mmmm")},
        {"strike", QStringLiteral("x ~~old~~ y") + sep, 14, 0, QStringLiteral("..hhSSShh..")},
        {"html tags hidden", QStringLiteral("a <b>x</b> c") + sep, 15, 0, QStringLiteral("..hhhBhhhh..")},
        {"frontmatter hidden", QStringLiteral("---\na: 1\n---\nbody") + sep, 16, 1, QStringLiteral("hhhh")},
        {"frontmatter faint at caret", QStringLiteral("---\na: 1\n---\nbody") + sep, 5, 1, QStringLiteral("ffff")},
    };
    for (const StyleCase& c : cases) {
        auto editor = makeEditor(c.text, c.caret);
        EXPECT_EQ(lineStyle(*editor, c.line).toStdString(), c.style.toStdString()) << c.name;
        // Hiding is done with formats alone. The document must still hold the markers, or saving
        // the note would lose them.
        EXPECT_EQ(editor->text().string(), c.text) << c.name;
    }
}

TEST(Highlighter, LongLineKeepsBaseStyle)
{
    // 9 characters of bold syntax and 5992 of filler make a line of 6001. The caret goes to the
    // start of "next", so the missing hidden markers come from the length of the line and not from
    // the caret being there.
    const QString line = QStringLiteral("**bold** ") + QString(5992, u'x');
    auto editor = makeEditor(line + QStringLiteral("\n\nnext"), line.size() + 2);
    EXPECT_FALSE(lineStyle(*editor, 0).contains(u'B'));
    EXPECT_FALSE(lineStyle(*editor, 0).contains(u'h'));
}

TEST(Highlighter, CaretMoveRevealsOnlyNewParagraph)
{
    // Offset 7 is the start of the third line, after five characters and two line feeds. Moving to
    // offset 1 must restyle two paragraphs, the one left and the one entered; restyling just one
    // would leave both revealed or both hidden.
    auto editor = makeEditor(QStringLiteral("**a**\n\n**b**\n"), 7);
    EXPECT_EQ(lineStyle(*editor, 0), QStringLiteral("hhBhh"));
    EXPECT_EQ(lineStyle(*editor, 2), QStringLiteral("ffBff"));
    editor->text().setSelectedRange(TextRange{1, 0});
    EXPECT_EQ(lineStyle(*editor, 0), QStringLiteral("ffBff"));
    EXPECT_EQ(lineStyle(*editor, 2), QStringLiteral("hhBhh"));
}

TEST(Highlighter, TypingFenceRestylesFollowingLines)
{
    auto editor = makeEditor(QStringLiteral("start\n**a**\nplain\n"), 0);
    EXPECT_EQ(lineStyle(*editor, 1), QStringLiteral("hhBhh"));
    editor->text().setSelectedRange(TextRange{0, 0});
    editor->text().replace(TextRange{0, 0}, QStringLiteral("```\n"));
    EXPECT_EQ(lineStyle(*editor, 2), QStringLiteral("mmmmm"));
    EXPECT_EQ(lineStyle(*editor, 3), QStringLiteral("mmmmm"));
}

TEST(Highlighter, HeadingSizesAndBoldKeepSize)
{
    using Theme = MarkdownHighlighterTheme;
    EXPECT_EQ(Theme::headingSize(0), 26);
    EXPECT_EQ(Theme::headingSize(2), 21);
    EXPECT_EQ(Theme::headingSize(3), 18);
    // 9 is beyond the six heading levels of Markdown and still has to give a usable size.
    EXPECT_EQ(Theme::headingSize(9), 14);
    EXPECT_EQ(Theme::headingWeight(2), QFont::Bold);
    EXPECT_EQ(Theme::headingWeight(3), QFont::DemiBold);

    auto editor = makeEditor(QStringLiteral("# A **b**\n\nx"), 11);
    const QTextBlock block = editor->text().document()->firstBlock();
    for (const QTextLayout::FormatRange& f : block.layout()->formats()) {
        // Offset 6 is the "b": the hash, a space, "A", a space and two asterisks come before it.
        // The bold format must carry the heading's 26 points, or the word would shrink to body
        // size inside the heading.
        if (f.start == 6) {
            EXPECT_EQ(f.format.fontPointSize(), 26);
        }
    }
}

TEST(Highlighter, DuplicateTitleHidden)
{
    // The first block after the frontmatter hides when CommonMark reads it as a heading with the title's
    // text: "#Notes" is a paragraph, a heading indented four spaces is code, an underlined title is a heading.
    struct Case {
        QString text;
        QString title;
        qsizetype hiddenThrough; // the end of the hidden range, or -1 for none
    };
    const std::vector<Case> cases{
        {QStringLiteral("---\na: 1\n---\n\n## Notes\nbody"), QStringLiteral("notes"), 23},
        {QStringLiteral("####### Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("#Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("    # Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("\t# Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("   # Notes\nbody"), QStringLiteral("Notes"), 11},
        {QStringLiteral("# Notes ##\nbody"), QStringLiteral("Notes"), 11},
        {QStringLiteral("Notes\n=====\nbody"), QStringLiteral("Notes"), 12},
        {QStringLiteral("\nNotes\n---\n\nbody"), QStringLiteral("notes"), 11},
        {QStringLiteral("Notes\nmore\n==="), QStringLiteral("Notes"), -1},
        {QStringLiteral("Notes\n\n==="), QStringLiteral("Notes"), -1},
        {QStringLiteral("> # Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("- # Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("```\n# Notes\n```\n"), QStringLiteral("Notes"), -1},
        {QStringLiteral("<div>\n# Notes\n</div>\n"), QStringLiteral("Notes"), -1},
        {QStringLiteral("text\n# Notes\nbody"), QStringLiteral("Notes"), -1},
        {QStringLiteral("# Notes"), QStringLiteral("Notes"), 7},
        {QStringLiteral("# Notes\nbody"), QStringLiteral("  "), -1},
    };
    for (const Case& c : cases) {
        const auto range = MarkdownHighlighter::duplicateTitleRange(c.text, MarkdownSpans::frontmatterRange(c.text), c.title);
        EXPECT_EQ(range ? range->end() : -1, c.hiddenThrough) << c.text.toStdString();
    }
    auto editor = makeEditor(QStringLiteral("# Test note\nbody\n"), 14);
    EXPECT_EQ(lineStyle(*editor, 0), QString(11, u'h'));
    // The hidden title also has its block marked as collapsed, so both the formats and the block's
    // presentation record have to change when the caret comes and goes.
    EXPECT_TRUE(BlockPresentation::find(editor->text().document()->firstBlock())->collapsed);
    editor->text().setSelectedRange(TextRange{2, 0});
    EXPECT_EQ(lineStyle(*editor, 0), QStringLiteral("ffHHHHHHHHH"));
}

TEST(Highlighter, DuplicateTitleFollowsEditsToTheFrontmatter)
{
    // The repeated title hides only while it is the first thing after the frontmatter: typing in the
    // frontmatter's opening line unmakes the frontmatter (the heading is no longer first and shows) and
    // deleting the typed text makes it again. After each step the lines look as in a note opened that way.
    auto editor = makeEditor(QStringLiteral("---\na: 1\n---\n# Test note\nbody\n"), 27);
    MarkdownTextView& view = editor->text();
    ASSERT_EQ(lineStyle(*editor, 3), QString(11, u'h'));
    // The steps share one editor and must run in this order. The backspace removes the "x" because
    // the first step left the caret right after it, and the last step needs the frontmatter whole
    // again before it turns "---" into "-y--".
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"typed before the opening line", [&] {
             view.setSelectedRange(TextRange{0, 0});
             QTest::keyClicks(&view, QStringLiteral("x"));
         }},
        {"typed text deleted", [&] { QTest::keyClick(&view, Qt::Key_Backspace); }},
        {"opening line broken in the middle", [&] {
             view.setSelectedRange(TextRange{1, 0});
             QTest::keyClicks(&view, QStringLiteral("y"));
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        QApplication::processEvents();
        // The fresh editor gets the same caret as well as the same text, since the caret decides
        // which markers show and a difference there would look like a styling fault.
        auto fresh = makeEditor(view.string(), view.selectedRange().location);
        for (int line = 0; line < view.document()->blockCount(); ++line)
            EXPECT_EQ(lineStyle(*editor, line), lineStyle(*fresh, line)) << name << ", line " << line;
    }
}

TEST(Highlighter, ShownLengthAndDidShow)
{
    auto editor = makeEditor(QStringLiteral("a **b**\n\nz"), 9);
    QTextDocument* doc = editor->text().document();
    // The range covers "**b**", five characters of which four are hidden markers, so one is shown.
    EXPECT_EQ(MarkdownHighlighter::shownLength(TextRange{2, 5}, doc), 1);
    std::vector<TextRange> shown;
    editor->highlighter().didShow = [&](TextRange r) { shown.push_back(r); };
    editor->text().setSelectedRange(TextRange{0, 0});
    EXPECT_EQ(shown.size(), 1u);
    // Going back to the "z" hides the markers of the first paragraph and reveals nothing, as "z"
    // has none. The callback reports text that becomes visible, so the count stays at 1.
    editor->text().setSelectedRange(TextRange{9, 0});
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(Highlighter, FenceOpenedAboveRestylesVisibleLinesFirst)
{
    // A few screens of lines: what lies below the visible part waits for the idle slices.
    constexpr int lines = 120;
    QString text = QStringLiteral("start\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("**b%1**\n").arg(i);
    auto editor = test::makeEditor(text, 0);
    editor->highlighter().finishDeferredRestyle(); // the lines below the first screen, styled after opening
    editor->text().replace(TextRange{0, 0}, QStringLiteral("```\n"));
    // Visible lines at once; the last line only after the idle slices.
    EXPECT_EQ(test::lineStyle(*editor, 2).at(0), u'm');
    EXPECT_TRUE(editor->highlighter().hasDeferredRestyle());
    EXPECT_EQ(test::lineStyle(*editor, lines).at(0), u'h');
    ASSERT_TRUE(test::lazyStylingRunsOut(editor->highlighter(), lines * 4));
    EXPECT_EQ(test::lineStyle(*editor, lines).at(0), u'm');
    editor->text().undo();
    editor->highlighter().finishDeferredRestyle();
    EXPECT_EQ(test::lineStyle(*editor, lines - 1).at(0), u'h');
    EXPECT_EQ(editor->text().string(), text);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Rejects the single word "wrng", so the marks in these tests do not depend on a dictionary or the
// system's language.
struct FakeChecker : SpellChecker {
    bool isCorrect(QStringView word) override { return word != u"wrng"; }
};

// The position counts from the start of the block. The first format range that covers it decides,
// with the range's end left out, and a position no range covers counts as unmarked.
bool spellingMarked(const QTextBlock& block, int position)
{
    for (const QTextLayout::FormatRange& f : block.layout()->formats())
        if (position >= f.start && position < f.start + f.length)
            return f.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline;
    return false;
}

TEST(Highlighter, SpellingMarksOnlyVisibleWords)
{
    // Declared before the editor, which is given its address, so that it is destroyed after the
    // editor.
    FakeChecker checker;
    auto editor = test::makeEditor(QStringLiteral("wrng ok [x](wrng)\n\nz"), 19);
    editor->view->setSpellChecker(&checker);
    editor->highlighter().finishDeferredRestyle(); // the marks follow the first screen
    const QTextBlock block = editor->text().document()->firstBlock();
    // Offset 1 lies in the first "wrng", 6 in "ok" and 13 in the link target, which takes offsets
    // 12 to 15. The target is the same misspelt word, so it is unmarked because of where it
    // stands.
    EXPECT_TRUE(spellingMarked(block, 1));
    EXPECT_FALSE(spellingMarked(block, 6));
    EXPECT_FALSE(spellingMarked(block, 13)); // inside the hidden target
    // Taking the checker away must clear the marks at once, without finishing any deferred work
    // first.
    editor->view->setSpellChecker(nullptr);
    EXPECT_FALSE(spellingMarked(editor->text().document()->firstBlock(), 1));
}

TEST(Highlighter, SpellingSkipsPathsAddressesAndFileNamesShownAsSource)
{
    // The caret is on the line, so every marker and target is shown; `at` is the position of a "wrng".
    struct Case {
        const char* text;
        int at;
        bool marked;
    };
    // The last three cases guard against skipping too much. A full stop followed by a space ends a
    // sentence, unlike the dot in "wrng.md", and a slash with nothing after it does not make a
    // path.
    const Case cases[] = {
        {"![](Attachments/wrng.png)", 16, false},
        {"see wrng.md here", 4, false},
        {"mail wrng@example.com", 5, false},
        {"go to example.com/wrng now", 18, false},
        {"a_wrng b", 2, false},
        {"End of a wrng. Next", 9, true},
        {"wrng/ trailing", 0, true},
        {"plain wrng words", 6, true},
    };
    FakeChecker checker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto editor = test::makeEditor(QString::fromUtf8(c.text), 1);
        editor->view->setSpellChecker(&checker);
        editor->highlighter().finishDeferredRestyle(); // the marks follow the first screen
        const QTextBlock block = editor->text().document()->firstBlock();
        // Confirms that the offset in the table really points at the word; a miscounted one would
        // make the unmarked cases pass for the wrong reason.
        ASSERT_EQ(block.text().mid(c.at, 4), QStringLiteral("wrng"));
        EXPECT_EQ(spellingMarked(block, c.at + 1), c.marked);
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Types `text` key by key, a line feed as the Return key.
void type(MarkdownTextView& view, const QString& text)
{
    // Empty parts are kept, so a text that starts with a line feed presses Return first: "\nafter"
    // splits into an empty part and "after", which gives one Return and then five letters.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClicks(&view, lines[i]);
    }
}

TEST(Highlighter, TypedFenceLinesHideOutsideTheCaretParagraph)
{
    // A fenced block typed key by key, then the caret moved out in different ways: both fence lines hide.
    struct Case {
        const char* name;
        const char* fence;
        std::function<void(MarkdownTextView&)> leave;
    };
    // In the first case the caret ends on the line right below the closing fence, with no blank
    // line between. The fence lines must hide there too, because the code block ends at its fence
    // and "after" is a paragraph of its own.
    const std::vector<Case> cases{
        {"typing on after the block", "```", [](MarkdownTextView& v) { type(v, QStringLiteral("\nafter")); }},
        {"caret set above", "```", [](MarkdownTextView& v) { v.setSelectedRange(TextRange{1, 0}); }},
        {"arrow keys up", "```", [](MarkdownTextView& v) {
             for (int i = 0; i < 4; ++i)
                 QTest::keyClick(&v, Qt::Key_Up);
         }},
        {"tilde fence", "~~~", [](MarkdownTextView& v) { v.setSelectedRange(TextRange{1, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = test::makeEditor(QStringLiteral("intro\n"), 6);
        MarkdownTextView& view = editor->text();
        const QString fence = QString::fromLatin1(c.fence);
        type(view, fence + QStringLiteral("sh\nsudo x\n") + fence);
        // The typed keys must arrive as they are. Should the editor add a fence or an indent of
        // its own, the line numbers and styles checked below would no longer fit.
        ASSERT_EQ(view.string(), QStringLiteral("intro\n") + fence + QStringLiteral("sh\nsudo x\n") + fence);
        c.leave(view);
        QApplication::processEvents();
        EXPECT_EQ(test::lineStyle(*editor, 1), QStringLiteral("hhhhh"));
        EXPECT_EQ(test::lineStyle(*editor, 2), QStringLiteral("mmmmmm"));
        EXPECT_EQ(test::lineStyle(*editor, 3), QStringLiteral("hhh"));
        auto fresh = test::makeEditor(view.string(), view.selectedRange().location);
        for (int line = 0; line < view.document()->blockCount(); ++line)
            EXPECT_EQ(test::lineStyle(*editor, line), test::lineStyle(*fresh, line)) << "line " << line;
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(Highlighter, AutolinksWhereverInlineSpansApply)
{
    // Line 0 of each text, the caret on line 2: "<" and ">" hidden, the address in the accent colour.
    struct Case {
        const char* name;
        QString line;
        QString style;
    };
    // In the quote, two hidden characters stand for "> ", five faint ones for "See: ", then come
    // the hidden "<", 14 accent letters for the address, the hidden ">" and the faint full stop.
    // The quote's colour goes on around the link.
    const std::vector<Case> cases{
        {"quote", QStringLiteral("> See: <https://a.io/x>."), QStringLiteral("hhfffffhaaaaaaaaaaaaaahf")},
        {"paragraph", QStringLiteral("at <https://a.io> now"), QStringLiteral("...haaaaaaaaaaaah....")},
        {"mail address", QStringLiteral("<me@a.io>"), QStringLiteral("haaaaaaah")},
        {"list item", QStringLiteral("- <https://a.io>"), QStringLiteral("ffhaaaaaaaaaaaah")},
        {"heading", QStringLiteral("# <https://a.io>"), QStringLiteral("hhhaaaaaaaaaaaah")},
        {"task", QStringLiteral("- [ ] <ab://y>"), QStringLiteral("ffffffhaaaaaah")},
        // No autolink with a space inside; the address before it is one written out.
        {"space inside: no autolink", QStringLiteral("<https://a b>"), QStringLiteral(".aaaaaaaaa...")},
        {"neither scheme nor @: an HTML tag", QStringLiteral("<b>x</b>"), QStringLiteral("hhhBhhhh")},
        {"angle-bracket link target", QStringLiteral("[l](<https://a.io>)"), QStringLiteral("hahhhhhhhhhhhhhhhhh")},
        {"inside code", QStringLiteral("`<https://a.io>`"), QStringLiteral("hmmmmmmmmmmmmmmh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.line + QStringLiteral("\n\nz");
        auto editor = test::makeEditor(text, text.size());
        EXPECT_EQ(test::lineStyle(*editor, 0), c.style);
        // At the caret the brackets show faint.
        editor->text().setSelectedRange(TextRange{0, 0});
        const QString revealed = test::lineStyle(*editor, 0);
        // Finds the places where a hidden character stands right before an accent run, which is
        // the opening marker, and expects it faint now. It starts at 1 because it looks one
        // character back. Cases without such a place, like the code span, check nothing here.
        for (qsizetype i = 1; i < c.style.size(); ++i) {
            if (c.style[i] == u'a' && c.style[i - 1] == u'h') {
                EXPECT_EQ(revealed[i - 1], u'f') << i;
            }
        }
    }
}

TEST(Highlighter, InlinesAreStyledAsCmarkGfmReadsThem)
{
    // Line 0 of each text, the caret on line 2 (markers hidden).
    struct Case {
        const char* name;
        QString line;
        QString style;
    };
    // A row of dots means that the characters stay as plain visible text. Asterisks with spaces on
    // both sides open no emphasis, and escaped ones show together with their backslashes. In
    // "**a*b**" the single asterisk has no partner, so it is bold text and not a marker.
    const std::vector<Case> cases{
        {"code holding a backtick", QStringLiteral("``a`b`` x"), QStringLiteral("hhmmmhh..")},
        {"asterisks between spaces", QStringLiteral("x * a * y"), QStringLiteral(".........")},
        {"escaped asterisks", QStringLiteral("\\*not em\\*"), QStringLiteral("..........")},
        {"strong around an asterisk", QStringLiteral("**a*b**"), QStringLiteral("hhBBBhh")},
        {"wikilink in code", QStringLiteral("`[[a]]`"), QStringLiteral("hmmmmmh")},
        {"highlight delimiters in a code span", QStringLiteral("`==a==`"), QStringLiteral("hmmmmmh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.line + QStringLiteral("\n\nz");
        auto editor = test::makeEditor(text, text.size());
        EXPECT_EQ(test::lineStyle(*editor, 0), c.style);
    }
    // An emphasis over two lines of a paragraph is styled on both; a reference link takes its definition
    // from further down the note.
    const QString text = QStringLiteral("a *b\nc* [d][r]\n\n[r]: /x\n\nz");
    auto editor = test::makeEditor(text, text.size());
    EXPECT_EQ(test::lineStyle(*editor, 0), QStringLiteral("..hI"));
    // "c" ends the emphasis begun on the line above and its asterisk is hidden. Of "[d][r]" just
    // the "d" shows, in the accent colour, which needs the definition two lines further down.
    // Styling that read one line at a time would miss both.
    EXPECT_EQ(test::lineStyle(*editor, 1), QStringLiteral("Ih.hahhhh"));
}

TEST(Highlighter, AutolinkInATableRow)
{
    // A table shown as source (the caret in it): the address in the accent colour, its brackets faint.
    const QString text = QStringLiteral("| a | b |\n|---|---|\n| <https://a.io> | x |\n\nz");
    auto editor = test::makeEditor(text, 2);
    EXPECT_EQ(test::lineStyle(*editor, 2).mid(2, 14), QStringLiteral("faaaaaaaaaaaaf"));
}

TEST(Highlighter, SpellingLeavesCodeLinkTargetsAndAddressesAlone)
{
    // `at` is the position of a "wrng" in line `line`; the caret at `caret` shows that line's markers.
    struct Case {
        const char* name;
        QString text;
        qsizetype caret;
        int line;
        int at;
        bool marked;
    };
    // One row serves two cases: the word at offset 3 is in a code span and stays unmarked, the one
    // at 11 is cell prose and is marked.
    const QString table = QStringLiteral("| `wrng` | wrng |\n|---|---|\n| a | b |\n");
    // Code stays unmarked whether its backticks show or not. In a wikilink the part before the bar
    // is a target and the part after it is prose, so "[[wrng]]" is left alone and the alias in
    // "[[Page|wrng]]" is checked.
    const std::vector<Case> cases{
        {"code span", QStringLiteral("run `sudo wrng` now\n"), 1, 0, 10, false},
        {"code span, caret away", QStringLiteral("run `wrng` now\n\nz"), 17, 0, 5, false},
        {"HTML code", QStringLiteral("run <code>wrng</code>\n"), 1, 0, 10, false},
        {"fenced code", QStringLiteral("```\nsudo wrng\n```\n"), 0, 1, 5, false},
        {"fence info text", QStringLiteral("```wrng\nx\n```\n"), 1, 0, 3, false},
        {"link target shown", QStringLiteral("[x](wrng)\n"), 1, 0, 4, false},
        {"wikilink target", QStringLiteral("[[wrng]]\n"), 1, 0, 2, false},
        {"autolink", QStringLiteral("<https://a.io/?q=wrng>\n"), 1, 0, 17, false},
        {"bare address", QStringLiteral("see https://a.io/?q=wrng now\n"), 1, 0, 20, false},
        {"code in a table cell", table, 1, 0, 3, false},
        {"wikilink alias is prose", QStringLiteral("[[Page|wrng]]\n"), 1, 0, 7, true},
        {"link label is prose", QStringLiteral("[wrng](x)\n"), 1, 0, 1, true},
        {"table cell prose", table, 1, 0, 11, true},
        {"plain words", QStringLiteral("plain wrng\n"), 1, 0, 6, true},
    };
    FakeChecker checker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = test::makeEditor(c.text, c.caret);
        editor->view->setSpellChecker(&checker);
        editor->highlighter().finishDeferredRestyle(); // the marks follow the first screen
        const QTextBlock block = editor->text().document()->findBlockByNumber(c.line);
        ASSERT_EQ(block.text().mid(c.at, 4), QStringLiteral("wrng"));
        EXPECT_EQ(spellingMarked(block, c.at + 1), c.marked);
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(Highlighter, LinesAreStyledAsCommonMarkReadsThem)
{
    // The caret on the last line, away from the line looked at.
    struct Case {
        const char* name;
        QString text;
        int line;
        QString style;
    };
    const QString end = QStringLiteral("\n\nend");
    // What a line is depends on the lines above it. A numbered list can interrupt a paragraph only
    // if it starts at 1, so "2024." under "Intro:" is text and becomes a list number after a blank
    // line. A fence closes with at least as many backticks as opened it, so three inside a fence
    // of four are code and the "x" below them still is too.
    const std::vector<Case> cases{
        {"a year after a paragraph line is text", QStringLiteral("Intro:\n2024. It was fun.") + end, 1,
         QStringLiteral(".................")},
        {"a number after a blank line is a list number", QStringLiteral("Intro:\n\n2024. It was fun.") + end, 2,
         QStringLiteral("ffffff...........")},
        {"an indented number after a blank line is code", QStringLiteral("text\n\n    1. x") + end, 2,
         QStringLiteral("mmmmmmmm")},
        {"a number in fenced code is code", QStringLiteral("```\n1. y\n```") + end, 1, QStringLiteral("mmmm")},
        {"a bullet inside a div is HTML", QStringLiteral("<div>\n- x **b**\n</div>") + end, 1, QStringLiteral(".........")},
        {"three backticks inside a longer fence are code", QStringLiteral("````\n```\nx\n````\ny") + end, 2,
         QStringLiteral("m")},
        {"the line after the longer fence closes is text", QStringLiteral("````\n```\nx\n````\n**y**") + end, 4,
         QStringLiteral("hhBhh")},
        {"backticks with a backtick in the info open no fence", QStringLiteral("a\n``` x ` y\n**b**") + end, 2,
         QStringLiteral("hhBhh")},
        {"a lazy line of a quote is quoted", QStringLiteral("> a\nlazy") + end, 1, QStringLiteral("ffff")},
        {"a setext heading", QStringLiteral("Title\n=====") + end, 0, QStringLiteral("HHHHH")},
        {"its underline is a hidden marker", QStringLiteral("Title\n=====") + end, 1, QStringLiteral("hhhhh")},
        {"a list item in a quote", QStringLiteral("> - item") + end, 0, QStringLiteral("hhffffff")},
    };
    for (const Case& c : cases) {
        auto editor = makeEditor(c.text, c.text.size());
        EXPECT_EQ(lineStyle(*editor, c.line).toStdString(), c.style.toStdString()) << c.name;
    }
}

TEST(Highlighter, AYearTypedAfterAParagraphLineKeepsTheParagraphColour)
{
    auto editor = makeEditor(QStringLiteral("Intro:"), 6);
    MarkdownTextView& view = editor->text();
    type(view, QStringLiteral("\n2024. It was fun."));
    QApplication::processEvents();
    ASSERT_EQ(view.string(), QStringLiteral("Intro:\n2024. It was fun."));
    const QTextBlock line = view.document()->findBlockByNumber(1);
    const QColor faint = editor->highlighter().theme.faint;
    // Looks at the colours themselves as well as the letters: "2024." takes offsets 0 to 4, and no
    // format starting there may still have the faint colour of a list number.
    for (const QTextLayout::FormatRange& f : line.layout()->formats())
        EXPECT_FALSE(f.start < 5 && f.format.foreground().color() == faint) << "the year is drawn as a list number";
    EXPECT_EQ(lineStyle(*editor, 1), QStringLiteral("................."));
    // Typing a blank line above makes it a list item: the number turns faint.
    view.setSelectedRange(TextRange{6, 0});
    type(view, QStringLiteral("\n"));
    QApplication::processEvents();
    EXPECT_EQ(lineStyle(*editor, 2).left(6), QStringLiteral("ffffff"));
}

} // namespace
} // namespace vesk
