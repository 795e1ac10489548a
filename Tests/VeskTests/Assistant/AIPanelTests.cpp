/*
 * Checks the assistant panel together with the session and workspace it is built on, and its
 * answer and turn views by themselves. A question goes from the panel to the session and on to a
 * scripted provider, whose recorded requests show which note text was quoted. Edits travel the
 * other way: a pending edit in the session brings up the approval sheet, and approval hands the
 * edit to the callback given to the panel. Panels refer to the session and the workspace, so both
 * have to outlive them. Much of this finishes later in the event loop, hence the waits before many
 * checks.
 */
#include "Assistant/BrainSessionFixture.h"

#include "AI/AIComposer.h"
#include "AI/AIPanel.h"
#include "AI/AnswerText.h"
#include "AI/AnswerView.h"
#include "AI/AssistantSheets.h"
#include "AI/DiffApprovalView.h"
#include "AI/PanelCard.h"
#include "AI/PromptField.h"
#include "AI/TranscriptView.h"
#include "AI/TurnView.h"
#include "App/VeskCommands.h"
#include "Editor/EditorBridge.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Assistant/EditorStateSampler.h"
#include "Model/Assistant/PanelModel.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class AIPanelTest : public BrainSessionFixture {
protected:
    AIPanelTest()
        : BrainSessionFixture(QStringLiteral("ai-panel"))
    {
    }

    void SetUp() override
    {
        root = makeVaultFolder(QStringLiteral("Vault"));
        writeFile(root + QStringLiteral("/Plans.md"), "plans on disk");
        workspace = std::make_unique<Workspace>(quickOptions());
        ASSERT_TRUE(workspace->open(root));
        // The notes are listed after open() returns. Without this wait a test could select
        // Plans.md before the workspace knows it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == 1; }, 30000));
    }

    std::shared_ptr<ScriptedBrain> anthropic
        = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
    QString root;
    // Owned by the fixture, so it outlives the panels that the tests build on it.
    std::unique_ptr<Workspace> workspace;
};

QString panelTestQuoted(const BrainRequest& request)
{
    QString all;
    // The bar after each chunk keeps a search from matching across two of them: "be" and "ta" give
    // "be|ta|", which does not contain "beta".
    for (const RetrievedChunk& chunk : request.context)
        all += chunk.text + u'|';
    return all;
}

// The path and the original text agree with the note written in SetUp(), so the edit fits the file
// on disk.
NoteEdit panelTestEdit()
{
    NoteEdit edit;
    edit.notePath = QStringLiteral("Plans.md");
    edit.noteTitle = QStringLiteral("Plans");
    edit.action = QStringLiteral("Tighten");
    edit.original = QStringLiteral("plans on disk");
    edit.replacement = QStringLiteral("plans");
    return edit;
}

} // namespace

TEST_F(AIPanelTest, NewConversationInlineNoteAndSending)
{
    auto brain = readySession(anthropic);
    anthropic->script(ScriptedBrain::text({QStringLiteral("Answer.")}));
    // The empty last argument means that the panel has no callback for applying edits.
    AIPanel panel(*brain, *workspace, {});
    panel.resize(340, 600);
    panel.show();
    EXPECT_FALSE(panel.newConversationButton()->isEnabled());
    EXPECT_TRUE(panel.transcript()->emptyState()->isVisible());

    // The note scope without a selected note brings up the inline message; selecting a note takes
    // it away again.
    brain->setScope(AIScope::note);
    EXPECT_EQ(panel.inlineNoteLabel()->text(),
        inlineMarkdownHtml(QStringLiteral("ⓘ No note is open. Pick one in the sidebar, or ask about the whole vault.")));
    workspace->setSelection(QStringLiteral("Plans.md"));
    EXPECT_FALSE(panel.inlineNoteLabel()->isVisible());

    // Text of nothing but white space starts no turn.
    panel.send(QStringLiteral("   \n"));
    EXPECT_TRUE(brain->turns().empty());
    panel.send(QStringLiteral(" What is planned? "));
    ASSERT_TRUE(settled(*brain));
    // One question makes two turns, the question itself and its answer.
    ASSERT_EQ(brain->turns().size(), 2u);
    EXPECT_TRUE(panelTestQuoted(anthropic->requests().at(0)).contains(QStringLiteral("plans on disk")));
    EXPECT_FALSE(panel.transcript()->emptyState()->isVisible());
    EXPECT_EQ(panel.transcript()->builtTurnCount(), 2);
    EXPECT_TRUE(panel.newConversationButton()->isEnabled());

    // Clearing the conversation brings back the empty state, and with nothing left to clear the
    // button is disabled again.
    panel.newConversationButton()->click();
    EXPECT_TRUE(brain->turns().empty());
    EXPECT_TRUE(panel.transcript()->emptyState()->isVisible());
    EXPECT_FALSE(panel.newConversationButton()->isEnabled());
}

TEST_F(AIPanelTest, PresentsTheApprovalSheetWhileAnEditWaits)
{
    auto brain = readySession(anthropic);
    // Declared before the panel because the callback refers to it, so it is still there when the
    // panel is destroyed.
    std::vector<NoteEdit> applied;
    AIPanel panel(*brain, *workspace, [&](const NoteEdit& edit) { applied.push_back(edit); });
    panel.show();
    EXPECT_EQ(panel.approvalSheet(), nullptr);
    const NoteEdit pending = panelTestEdit();
    brain->setPendingEdit(pending);
    // The QPointer turns null by itself if the sheet is deleted.
    QPointer<DiffApprovalView> sheet = qobject_cast<DiffApprovalView*>(panel.approvalSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->edit().id, pending.id);
    // The comparison is worked out after the sheet appears, so the test waits for it before
    // approving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->comparison().has_value(); }, 30000));
    sheet->findChild<QPushButton*>(QStringLiteral("approveButton"))->click();
    // The session drops the pending edit during the click, while the callback may come later and
    // is waited for.
    EXPECT_FALSE(brain->pendingEdit().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.empty(); }));
    // What is applied carries an id of its own, though path and replacement are those of the
    // pending edit. Code that follows an edit through approval can't match it by id.
    EXPECT_NE(applied[0].id, pending.id);
    EXPECT_EQ(applied[0].notePath, pending.notePath);
    EXPECT_EQ(applied[0].replacement, pending.replacement);
    // The next pending edit gets a sheet again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.approvalSheet(); }));
    // The sheet just approved has to be gone first, or the check below could find that one instead
    // of a new one.
    brain->setPendingEdit(panelTestEdit());
    EXPECT_NE(panel.approvalSheet(), nullptr);
}

TEST_F(AIPanelTest, WithoutAnEditRoadTheSheetSaysWhy)
{
    auto brain = readySession(anthropic);
    AIPanel panel(*brain, *workspace, {});
    panel.show();
    // The sheet comes up even though nothing could apply the edit; its footer then gives the
    // reason.
    brain->setPendingEdit(panelTestEdit());
    ASSERT_NE(panel.approvalSheet(), nullptr);
    EXPECT_EQ(panel.approvalSheet()->findChild<QLabel*>(QStringLiteral("footerNote"))->text(),
        approvalUnavailableReason());
}

TEST_F(AIPanelTest, ACitationGoneFromTheVaultRelistsOnceThenAlerts)
{
    auto brain = readySession(anthropic);
    AIPanel panel(*brain, *workspace, {});
    QStringList alerts;
    // Replacing the hook collects alerts instead of showing them. Each adds a title and a message,
    // so two entries stand for one alert.
    panel.alert = [&](const QString& title, const QString& message) { alerts << title << message; };
    // This file arrives after the workspace has listed its notes. The selection is checked without
    // a wait, so open() must have found the note by the time it returns.
    writeFile(root + QStringLiteral("/Arrived.md"), "new");
    panel.open(QStringLiteral("Arrived.md"));
    EXPECT_EQ(workspace->selection(), QStringLiteral("Arrived.md"));
    EXPECT_TRUE(alerts.isEmpty());
    // No such file was ever written, so listing again can't help and exactly one alert is
    // expected.
    panel.open(QStringLiteral("Gone.md"));
    EXPECT_EQ(alerts,
        (QStringList {QStringLiteral("Can't open that note"),
            assistantpanel::citationGoneMessage(QStringLiteral("Gone.md"))}));
}

TEST_F(AIPanelTest, ReviewCardNamesTheShortcutOfReviewMyDay)
{
    QMainWindow window;
    // Only the actions and their shortcuts are looked at, so the commands get no other objects to
    // work on.
    VeskCommands commands(&window, nullptr, nullptr, {});
    QAction* review = commands.action(QStringLiteral("Review My Day"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(QKeySequence(emptystate::reviewDayShortcut()), review->shortcut());
    QAction* daily = commands.action(QStringLiteral("Today's Daily Note"));
    // The daily note action is optional here. If it exists, its shortcut must differ from the one
    // on the review card, so that the card can't name the wrong command.
    if (daily) {
        EXPECT_NE(QKeySequence(emptystate::reviewDayShortcut()), daily->shortcut());
    }
}

TEST_F(AIPanelTest, ALongConversationBuildsOnlyTheNewestTurns)
{
    auto brain = readySession(anthropic);
    anthropic->script(ScriptedBrain::text({QStringLiteral("Yes.")}));
    for (int i = 0; i < 20; ++i) {
        brain->ask(QStringLiteral("Question %1").arg(i), std::nullopt, std::nullopt, std::nullopt, true);
        // Each answer is awaited before the next question, so that the 20 questions give 20 full
        // pairs, 40 turns in all.
        ASSERT_TRUE(settled(*brain));
    }
    ASSERT_EQ(brain->turns().size(), 40u);
    // The panel is made after the conversation, so it has to build its views from turns that are
    // already there.
    AIPanel panel(*brain, *workspace, {});
    panel.resize(340, 500);
    panel.show();
    EXPECT_EQ(panel.transcript()->builtTurnCount(), TranscriptView::Batch);
    EXPECT_NE(panel.transcript()->viewOf(brain->turns().back().id), nullptr);
    // A turn without a built view gives null. The newest turn has one and the oldest doesn't,
    // which shows that the batch is taken from the end.
    EXPECT_EQ(panel.transcript()->viewOf(brain->turns().front().id), nullptr);
}

TEST(AnswerViewLinks, OnlyWebAndMailLinksOpen)
{
    std::vector<QUrl> opened;
    // linkOpener() returns a reference to a shared opener, so the old one is copied here and put
    // back below. The replacement refers to a local vector and must not remain after this test.
    const auto saved = AnswerView::linkOpener();
    AnswerView::linkOpener() = [&](const QUrl& url) { opened.push_back(url); };
    AnswerView view;
    view.setRendered(
        InlineMarkdown::parse(QStringLiteral("[a](file:///etc/passwd) [b](https://example.com)")));
    // The signal is emitted directly, which needs no laid out text or mouse position. Of the four
    // addresses only the https and mailto ones may reach the opener, in the order they were
    // clicked.
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("vesk-vault://open?path=x")));
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("https://example.com")));
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("mailto:me@example.org")));
    AnswerView::linkOpener() = saved;
    EXPECT_EQ(opened,
        (std::vector<QUrl> {
            QUrl(QStringLiteral("https://example.com")), QUrl(QStringLiteral("mailto:me@example.org"))}));
}

TEST_F(AIPanelTest, EmptyStateFollowsWhetherAModelCanAnswer)
{
    // No provider at all: cards off, the setup hint on.
    store(QStringLiteral("gemini"));
    auto blocked = std::make_unique<BrainSession>(sessionOptions(nullptr));
    ASSERT_FALSE(blocked->canAsk());
    {
        // The inner block destroys this panel before the second one is made on another session.
        AIPanel panel(*blocked, *workspace, {});
        panel.show();
        // The cards and the hint are checked once the search for providers has ended, not in a
        // passing state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked->discovering(); }, 30000));
        EXPECT_FALSE(panel.reviewCard()->isEnabled());
        for (PanelCard* card : panel.sampleCards())
            EXPECT_FALSE(card->isEnabled());
        EXPECT_TRUE(panel.setupHint()->isVisible());
    }
    // A ready provider: cards on, no hint; a sample question is sent as written.
    auto brain = readySession(anthropic);
    anthropic->script(ScriptedBrain::text({QStringLiteral("Answer.")}));
    AIPanel panel(*brain, *workspace, {});
    panel.show();
    EXPECT_TRUE(panel.reviewCard()->isEnabled());
    EXPECT_FALSE(panel.setupHint()->isVisible());
    EXPECT_FALSE(panel.reviewCard()->toolTip().contains(QChar(0x2318)));
    ASSERT_EQ(panel.sampleCards().size(), 3);
    // The third card sends its question without any typing, and the text must arrive in the first
    // turn unchanged.
    panel.sampleCards().at(2)->click();
    ASSERT_TRUE(settled(*brain));
    EXPECT_EQ(brain->turns().front().text, QStringLiteral("Which of my notes contradict each other?"));
}

// A key stored for a provider that the automatic choice leaves alone (no local server running): the hint names
// that provider as ready to choose, and asks for no key. The provider menu's rows stay narrow: a long reason
// is cut, its whole sentence the row's tooltip.
TEST_F(AIPanelTest, WithAKeyStoredTheHintNamesItsProviderAndTheMenuStaysNarrow)
{
    store(QStringLiteral("ollama"));
    auto session = std::make_unique<BrainSession>(sessionOptions(anthropic));
    ASSERT_FALSE(session->canAsk());
    AIPanel panel(*session, *workspace, {});
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->discovering(); }, 30000));
    EXPECT_TRUE(panel.setupHint()->isVisible());
    const QString hint = panel.setupText()->text();
    EXPECT_TRUE(hint.contains(brainprovider::displayName(BrainProviderID::anthropic))) << hint.toStdString();
    EXPECT_FALSE(hint.contains(u"paste a key"_qs)) << hint.toStdString();
    // A second search for providers must leave the hint exactly as it was.
    session->refreshProviders(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->discovering(); }, 30000));
    EXPECT_EQ(panel.setupText()->text(), hint);

    QMenu* menu = panel.providerMenu();
    // The limit is in pixels of the menu's own font, so the rows are measured with the same
    // metrics.
    const int widest = AIPanel::providerMenuTextWidth(menu->fontMetrics());
    bool cut = false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_LE(menu->fontMetrics().horizontalAdvance(action->text()), widest) << action->text().toStdString();
        // An action without a tooltip of its own returns its text as the tooltip. A different one
        // therefore marks a row that was cut, which must end in an ellipsis.
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text()) {
            cut = true;
            EXPECT_TRUE(action->text().endsWith(QChar(0x2026))) << action->text().toStdString();
        }
    }
    // Without this check the loop would pass even if no row had been long enough to cut.
    EXPECT_TRUE(cut) << "the not-ready local servers give long reasons";
}

// An answer cut short by an error shows the error in the warning box under its text, as other failures are
// shown; a stopped answer keeps its quiet note.
TEST(TurnViewFailures, AnErrorMidStreamIsInTheWarningBox)
{
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    turn.text = QStringLiteral("The first half");
    turn.failure = QStringLiteral("out of memory");
    TurnView view;
    view.setTurn(turn, false);
    // The view is never shown, so isVisible() would be false for everything; isVisibleTo() tells
    // what would show along with the view.
    EXPECT_TRUE(view.laterFailureBox()->isVisibleTo(&view));
    EXPECT_EQ(view.laterFailureText()->text(), inlineMarkdownHtml(u"out of memory"_qs));
    EXPECT_FALSE(view.stoppedNote()->isVisibleTo(&view));
    EXPECT_FALSE(view.failureBox()->isVisibleTo(&view));
    // This exact text marks an answer that the user stopped. The same view is used again, so
    // setTurn() must also hide the box from the turn before.
    turn.failure = QStringLiteral("Stopped.");
    view.setTurn(turn, false);
    EXPECT_FALSE(view.laterFailureBox()->isVisibleTo(&view));
    EXPECT_TRUE(view.stoppedNote()->isVisibleTo(&view));
}

// What a label shows, as a reader sees it (its rich text laid out as a document).
QString shownText(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    // The raw text keeps paragraph breaks as U+2029 and leaves out all formatting.
    return document.toRawText();
}

// A warning's Markdown is drawn, not shown as markers: the command in backticks reads in fixed pitch, and
// markup of the message's own stays text.
TEST(TurnViewFailures, AWarningsMarkdownIsStyledNotShownLiterally)
{
    ChatTurn turn;
    turn.role = ChatTurn::Role::assistant;
    // The turn has no text, so the failure goes into the main box and not into the one below an
    // answer. The message mixes Markdown, which is to be styled, with HTML, which must be escaped.
    turn.failure = QStringLiteral("Ollama isn't answering. Start it with `ollama serve` in a **terminal** <b>x</b>.");
    TurnView view;
    view.setTurn(turn, false);
    ASSERT_TRUE(view.failureBox()->isVisibleTo(&view));
    // The message is the last label in the box.
    QLabel* text = view.failureBox()->findChildren<QLabel*>().back();
    EXPECT_EQ(shownText(text), u"Ollama isn't answering. Start it with ollama serve in a terminal <b>x</b>."_qs);
    EXPECT_TRUE(text->text().contains(u"<code>ollama serve</code>"_qs)) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains(u"<b>terminal</b>"_qs)) << text->text().toStdString();

    // With some answer text the failure moves to the later box, where it must be styled in the
    // same way.
    turn.text = QStringLiteral("Half an answer");
    turn.failure = QStringLiteral("Run `ollama pull llama3` first.");
    view.setTurn(turn, false);
    EXPECT_EQ(shownText(view.laterFailureText()), u"Run ollama pull llama3 first."_qs);
}

// A streaming answer shows its finished lines styled: "**bold**" reads bold while the answer is still
// coming, and the line being written shows as typed until its line break arrives.
TEST(AnswerViewStreaming, CompleteLinesAreStyledWhileTheAnswerStreams)
{
    AnswerView view;
    const auto boldAt = [&view](const QString& word) {
        const QString text = view.document()->toRawText();
        const qsizetype at = text.indexOf(word);
        // A missing word counts as not bold, so a false result means something only together with
        // the check of the whole text before it.
        if (at < 0)
            return false;
        QTextCursor cursor(view.document());
        // charFormat() describes the character before the cursor, so the position is one past the
        // first letter of the word.
        cursor.setPosition(int(at) + 1);
        return cursor.charFormat().fontWeight() == QFont::Bold;
    };
    view.setStreamingText(u"A **first** point"_qs);
    EXPECT_EQ(view.document()->toRawText(), u"A **first** point"_qs);
    // Each call passes the whole answer so far, not just the new part. The line break finishes the
    // first line, which loses its asterisks, while "then **sec" stays as typed.
    view.setStreamingText(u"A **first** point\nthen **sec"_qs);
    EXPECT_EQ(view.document()->toRawText(), u"A first point\u2029then **sec"_qs);
    EXPECT_TRUE(boldAt(u"first"_qs));
    EXPECT_FALSE(boldAt(u"sec"_qs));
    view.setStreamingText(u"A **first** point\nthen **second**"_qs);
    EXPECT_EQ(view.document()->toRawText(), u"A first point\u2029then **second**"_qs);
    EXPECT_FALSE(boldAt(u"second"_qs)) << "an appended token takes no style of the text before it";
    // Only the line break settles the second line: its closing asterisks were already there in the
    // call before. The final U+2029 is the empty paragraph that the break opens.
    view.setStreamingText(u"A **first** point\nthen **second**\n"_qs);
    EXPECT_EQ(view.document()->toRawText(), u"A first point\u2029then second\u2029"_qs);
    EXPECT_TRUE(boldAt(u"second"_qs));

    // Lines inside a fenced code block are shown as typed while they stream: "*" in code is not emphasis.
    view.setStreamingText(u"Run:\n```sh\nls *x* | wc\n```\n**done**\n"_qs);
    // This text doesn't continue the one before, so the view has to start over. The fence lines
    // and the asterisks between them stay, and only the line after the closing fence is styled.
    EXPECT_EQ(view.document()->toRawText(), u"Run:\u2029```sh\u2029ls *x* | wc\u2029```\u2029done\u2029"_qs);
    EXPECT_TRUE(boldAt(u"done"_qs));

    // Once finished, the rendered answer replaces the streamed one whole.
    view.setRendered(InlineMarkdown::parse(u"done *now*"_qs));
    EXPECT_EQ(view.document()->toRawText(), u"done now"_qs);
    // Streaming after a finished answer starts from nothing; none of the rendered text may remain
    // in front of it.
    view.setStreamingText(u"new"_qs);
    EXPECT_EQ(view.document()->toRawText(), u"new"_qs);
}

// While an answer streams, the lines of its code and HTML blocks, as CommonMark reads the lines so far, show as
// typed, wherever the block stands; the lines after the block are styled again. Each case streams line by line
// and all at once.
TEST(AnswerViewStreaming, CodeAndHTMLLinesShowAsTypedWhereverTheBlockStands)
{
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // In each case the *x* inside the block keeps its asterisks, while **b** after it turns into
    // b. Four backticks are closed only by at least four, so the three inside are content. The
    // HTML block ends at the blank line, and four leading spaces make the last *y* indented code.
    const Case cases[] = {
        {"a fence in a quote", u"> ```\n> *x*\n> ```\n**b**\n"_qs, u"> ```\u2029> *x*\u2029> ```\u2029b\u2029"_qs},
        {"a shorter fence inside", u"````\n```\n*x*\n````\n**b**\n"_qs,
            u"````\u2029```\u2029*x*\u2029````\u2029b\u2029"_qs},
        {"a fence in a list item", u"1. run:\n   ```\n   *x*\n   ```\n2. **b**\n"_qs,
            u"1. run:\u2029   ```\u2029   *x*\u2029   ```\u20292. b\u2029"_qs},
        {"an HTML block", u"<div>\n*x*\n</div>\n\n**b**\n"_qs, u"<div>\u2029*x*\u2029</div>\u2029\u2029b\u2029"_qs},
        {"blocks after blocks", u"**a**\n\n```\n*x*\n```\n\n**b**\n\n    *y*\n"_qs,
            u"a\u2029\u2029```\u2029*x*\u2029```\u2029\u2029b\u2029\u2029    *y*\u2029"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerView lineByLine;
        // Each step passes the text up to and including the next line break: "<div>\n", then
        // "<div>\n*x*\n", and so on. An earlier guess about a block must not leave traces in the
        // final document.
        for (qsizetype end = c.text.indexOf(u'\n'); end >= 0; end = c.text.indexOf(u'\n', end + 1))
            lineByLine.setStreamingText(c.text.left(end + 1));
        EXPECT_EQ(lineByLine.document()->toRawText(), c.shown);
        // The same text in a single call must give the same document, so the result can't depend
        // on how the answer was split.
        AnswerView whole;
        whole.setStreamingText(c.text);
        EXPECT_EQ(whole.document()->toRawText(), c.shown);
    }
}

// Clicking into the composer moves the focus out of the editor; the editor keeps its selection on screen,
// and the panel keeps offering it: the selection scope stays usable and a question quotes the selected text.
// Another editor earlier in the window (hidden, or shown without a selection) does not take its place.
TEST_F(AIPanelTest, TheLastFocusedEditorsSelectionOutlastsMovingTheFocusIntoTheComposer)
{
    for (const bool otherShown : {false, true}) {
        SCOPED_TRACE(otherShown ? "other editor shown" : "other editor hidden");
        // Made before the window in each pass, so the session is destroyed after the window and
        // the panel in it.
        auto brain = readySession(anthropic);
        anthropic->script(ScriptedBrain::text({QStringLiteral("Answer.")}));
        workspace->setSelection(QStringLiteral("Plans.md"));
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        // Added first and holding other text, so a search that simply took the first editor in the
        // window would be noticed.
        auto* other = new MarkdownTextView(&window);
        other->setString(QStringLiteral("unrelated text"));
        other->setVisible(otherShown);
        row->addWidget(other);
        auto* editor = new MarkdownTextView(&window);
        editor->setString(QStringLiteral("alpha beta gamma"));
        row->addWidget(editor);
        // The window is the panel's parent and deletes it at the end of the pass.
        auto* panel = new AIPanel(*brain, *workspace, {}, &window);
        row->addWidget(panel);
        window.resize(900, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        brain->setScope(AIScope::selection);

        editor->setFocus(Qt::MouseFocusReason);
        // "alpha " takes six characters, so a start of 6 and a length of 4 select "beta".
        editor->setSelectedRange(TextRange{6, 4});
        // Mouse events of a scrolling text field arrive at its viewport, so that is where the
        // click goes.
        QTest::mouseClick(panel->composer()->field()->viewport(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->composer()->field()->hasFocus(); }, 30000));
        // The editor's state is sampled on a shared timer. One tick after the focus has moved
        // makes sure that the checks see a sample taken with the focus in the composer.
        QSignalSpy tick(&EditorStateSampler::sharedTick(), &QTimer::timeout);
        ASSERT_TRUE(tick.wait(5000));

        EXPECT_EQ(editor->selectedRange(), (TextRange{6, 4}));
        const auto snapshot = EditorBridge::selectionSnapshot();
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(snapshot->text, QStringLiteral("beta"));
        EXPECT_EQ(snapshot->utf16Location, 6);
        EXPECT_FALSE(panel->inlineNoteLabel()->isVisible()) << panel->inlineNoteLabel()->text().toStdString();

        panel->send(QStringLiteral("What is this?"));
        ASSERT_TRUE(settled(*brain));
        ASSERT_FALSE(anthropic->requests().empty());
        // The provider is shared by both passes and keeps its earlier requests, so the newest one
        // is read.
        const QString quoted = panelTestQuoted(anthropic->requests().back());
        EXPECT_TRUE(quoted.contains(QStringLiteral("beta"))) << quoted.toStdString();
        // "alpha" stands in the same editor but outside the selection, so its absence shows that
        // only the selected part was quoted.
        EXPECT_FALSE(quoted.contains(QStringLiteral("alpha"))) << quoted.toStdString();
    }
}
