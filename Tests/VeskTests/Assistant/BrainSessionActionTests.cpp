// Quick actions, the day's review, titles and the current text of a note.

#include "Assistant/BrainSessionFixture.h"

#include "Brain/DailyReview.h"
#include "Brain/NoteRefinement.h"
#include "Brain/NoteTitler.h"

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Holds one scripted model for the tests that need a single one. Tests that run a table make a new
// model for each case instead, so that recorded requests do not add up across cases.
class BrainSessionActionTest : public BrainSessionFixture {
protected:
    BrainSessionActionTest() : BrainSessionFixture(QStringLiteral("brain-actions")) {}

    // Shared with the session, so a test can script replies beforehand and read the recorded
    // requests afterwards through the same object.
    std::shared_ptr<ScriptedBrain> brain =
        std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());

    // Builds a note with no file written for it, so tests that use it pass the text themselves.
    // The title is the last path segment up to its first dot: "Daily/today.md" gives "today", and
    // "a.b.md" would give "a".
    static Note noteNamed(const QString& path)
    {
        Note note;
        note.relativePath = path;
        note.url = QStringLiteral("/nowhere/") + path;
        note.title = path.section(u'/', -1).section(u'.', 0, 0);
        return note;
    }

    // Joins the context chunks with a bar after each one, so the result shows the chunk borders as
    // well: "typed|" is exactly one chunk. The system text and the messages are not included.
    static QString quoted(const BrainRequest& request)
    {
        QString all;
        for (const RetrievedChunk& chunk : request.context)
            all += chunk.text + u'|';
        return all;
    }
};

// An editor whose answers a test sets through its public fields. The session is given a plain
// pointer to it, so the tests declare the editor before the session, which makes it outlive the
// session.
class AssistantScriptedEditor final : public AssistantEditor {
public:
    void flushAllPendingSaves() override { ++flushes; }
    // Answers only when the address equals the shown one exactly. An empty optional means the
    // editor does not hold that note, which is different from holding it with empty text.
    std::optional<QString> focusedText(const QString& noteURL) override
    {
        return noteURL == shownURL ? std::optional<QString>(shownText) : std::nullopt;
    }
    std::optional<AssistantSelection> selectionSnapshot() override { return selection; }

    int flushes = 0;
    QString shownURL;
    QString shownText;
    // Unset stands for nothing selected.
    std::optional<AssistantSelection> selection;
};

// The rewrite must not touch frontmatter, so the model is sent the body alone and the proposed
// edit covers the body alone. The two cases compare a note that has frontmatter with one that does
// not.
TEST_F(BrainSessionActionTest, TightenSendsOnlyTheBodyAndProposesItsRewrite)
{
    const QString front = QStringLiteral("---\ntags: [a]\n---\n");
    const QString body = QStringLiteral("A long, long sentence that says very little.\n");
    struct Case {
        const char* name;
        QString text;
        bool selectionOnly;
        std::optional<qsizetype> location;
        std::optional<QString> subject;
    };
    // With frontmatter the edit is treated like a selection that starts where the body does, at
    // front.size(), which is 4 + 10 + 4 = 18. Without it the edit covers the whole note, so there
    // is no location and no subject to describe.
    const std::vector<Case> cases{
        {"with frontmatter", front + body, true, front.size(),
         QStringLiteral("the text of Plan; its frontmatter is kept exactly as it is")},
        {"without frontmatter", body, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so the request count below is that of this case alone.
        auto scripted = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
        scripted->script(ScriptedBrain::text({QStringLiteral("A short sentence.\n")}));
        auto session = readySession(scripted);
        session->run(QuickAction::tighten, noteNamed(QStringLiteral("Plan.md")), c.text, std::nullopt);
        ASSERT_TRUE(settled(*session));
        ASSERT_EQ(session->turns().size(), 2u);
        EXPECT_EQ(session->turns()[0].text, QStringLiteral("Tighten \u2014 Plan"));
        ASSERT_EQ(scripted->requests().size(), 1u);
        const BrainRequest request = scripted->requests()[0];
        EXPECT_FALSE(quoted(request).contains(QStringLiteral("tags")));
        EXPECT_EQ(request.system, quickaction::instruction(QuickAction::tighten));
        ASSERT_EQ(request.messages.size(), 1u);
        // The message only refers to the text. The text itself travels in the request's context,
        // which is why the check for "tags" reads the context.
        EXPECT_EQ(request.messages[0].text, QStringLiteral("Apply that to the text I gave you."));
        ASSERT_TRUE(session->pendingEdit().has_value());
        const NoteEdit& edit = *session->pendingEdit();
        EXPECT_EQ(edit.action, QStringLiteral("Tighten"));
        EXPECT_EQ(edit.original, body);
        // The answer is not compared as it came: proposal() turns it into the replacement with the
        // original body at hand, and the edit must hold that result.
        EXPECT_EQ(edit.replacement, noterefinement::proposal(QStringLiteral("A short sentence.\n"), body));
        EXPECT_EQ(edit.isSelectionOnly, c.selectionOnly);
        EXPECT_EQ(edit.selectionLocation, c.location);
        EXPECT_EQ(edit.subjectDescription, c.subject);
        // The edit puts the rewrite in place of the body and keeps the frontmatter.
        EXPECT_EQ(edit.applied(c.text), c.text.left(c.text.size() - body.size()) + edit.replacement);
    }
}

// A summary proposes no edit, so nothing in the note is at risk and the frontmatter goes to the
// model with the body, unlike in a rewrite.
TEST_F(BrainSessionActionTest, SummariseSendsTheFrontmatterToo)
{
    brain->script(ScriptedBrain::text({QStringLiteral("- one")}));
    auto session = readySession(brain);
    session->run(QuickAction::summarise, noteNamed(QStringLiteral("Plan.md")),
                 QStringLiteral("---\ntags: [a]\n---\nBody."), std::nullopt);
    ASSERT_TRUE(settled(*session));
    EXPECT_TRUE(quoted(brain->requests()[0]).contains(QStringLiteral("tags")));
    EXPECT_FALSE(session->pendingEdit().has_value());
}

// A rewrite of text that was cut short would lose the rest of it, so text over the limit is
// refused before the model is asked. The failure names the note or the selection, depending on
// what was given.
TEST_F(BrainSessionActionTest, RewritesRefuseMoreThanTheModelIsSent)
{
    const QString tooLongNote = QStringLiteral("This note is too long to rewrite in one go \u2014 select a part of it "
                                               "and try again.");
    const QString tooLongSelection = QStringLiteral("This selection is too long to rewrite in one go \u2014 select a "
                                                    "smaller part of it and try again.");
    struct Case {
        const char* name;
        QuickAction action;
        qsizetype length;
        bool selection;
        std::optional<QString> failure;
    };
    // The limit itself is allowed: 24000 characters pass and 24001 are refused, for notes and
    // selections alike. The summary of 30000 characters shows that the limit belongs to rewriting
    // and not to quick actions in general.
    const std::vector<Case> cases{
        {"note at the limit", QuickAction::tighten, 24000, false, std::nullopt},
        {"note one over", QuickAction::tighten, 24001, false, tooLongNote},
        {"selection at the limit", QuickAction::clarify, 24000, true, std::nullopt},
        {"selection one over", QuickAction::deepen, 24001, true, tooLongSelection},
        {"a summary has no limit", QuickAction::summarise, 30000, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scripted = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
        scripted->script(ScriptedBrain::text({QStringLiteral("Done.")}));
        auto session = readySession(scripted);
        const QString text(c.length, u'x');
        if (c.selection) {
            // The selection starts at 3, after "abc", in a surrounding text that is three
            // characters longer. At the limit that text has 24003 characters and the action still
            // goes through, so only the selection is measured.
            session->run(c.action, noteNamed(QStringLiteral("Big.md")), std::nullopt,
                         AssistantSelection{text, 3, QStringLiteral("abc") + text});
        } else {
            session->run(c.action, noteNamed(QStringLiteral("Big.md")), text, std::nullopt);
        }
        ASSERT_TRUE(settled(*session));
        EXPECT_EQ(session->turns().back().failure, c.failure);
        // A refusal shows up as a failed turn, but no request is sent for it.
        EXPECT_EQ(scripted->requests().size(), c.failure ? 0u : 1u);
    }
}

// An action that has nothing to work on adds its own two turns, a question and a failure, and must
// not cancel the answer that is still streaming before them.
TEST_F(BrainSessionActionTest, NoTextLeavesTheRunningAnswerAlone)
{
    ScriptedBrain::Reply held = ScriptedBrain::text({QStringLiteral("Working")}, std::nullopt);
    // Without its final event, and held open, the reply has text to show but does not finish, so
    // the first answer is still streaming when the second action comes.
    held.events.pop_back();
    held.hold = true;
    brain->script(held);
    auto session = readySession(brain);
    session->ask(QStringLiteral("Long question"), std::nullopt, std::nullopt, std::nullopt, true);
    // Waits for the first text rather than for the end, because the held reply does not end by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->turns().size() == 2 && !session->turns()[1].text.isEmpty(); },
                                10000));
    // A selection of only spaces and a line break counts as no text, and there is no note to fall
    // back on. The title is therefore plain "Tighten", with no note or selection named after it.
    session->run(QuickAction::tighten, std::nullopt, std::nullopt, AssistantSelection{QStringLiteral("  \n"), 0, {}});
    ASSERT_EQ(session->turns().size(), 4u);
    EXPECT_EQ(session->turns()[2].text, QStringLiteral("Tighten"));
    EXPECT_EQ(session->turns()[3].failure,
              QStringLiteral("There's no text to work on. Open a note, or select some text in the editor."));
    EXPECT_TRUE(session->turns()[1].streaming); // not cancelled
    brain->release();
    session->cancel();
}

// Without a note there is no file for an edit to go to, so the rewrite is shown as an ordinary
// answer and nothing waits for approval. The question's title says "selection" where a note's
// title would stand.
TEST_F(BrainSessionActionTest, ARewriteOfASelectionWithoutANoteOnlyAnswers)
{
    brain->script(ScriptedBrain::text({QStringLiteral("Shorter.")}));
    auto session = readySession(brain);
    session->run(QuickAction::tighten, std::nullopt, std::nullopt,
                 AssistantSelection{QStringLiteral("Longer words here."), 0, QStringLiteral("Longer words here.")});
    ASSERT_TRUE(settled(*session));
    EXPECT_EQ(session->turns()[0].text, QStringLiteral("Tighten \u2014 selection"));
    EXPECT_EQ(session->turns().back().text, QStringLiteral("Shorter."));
    EXPECT_FALSE(session->pendingEdit().has_value());
}

// Goes through three situations: a vault with nothing from today, the same vault after a note is
// written, and a session with no vault. Only the second one reaches the model.
TEST_F(BrainSessionActionTest, TheDaysReview)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    auto vault = startedVault(root);
    brain->script(ScriptedBrain::text({QStringLiteral("A quiet day.")}));
    BrainSession::Options options = sessionOptions(brain);
    store(QStringLiteral("anthropic"));
    QDateTime now = QDateTime::currentDateTime();
    // The session's clock stands still at the moment taken above. It refers to now rather than
    // copying it, so now has to outlive the session, and its place before the session ensures
    // that.
    options.clock = [&] { return now; };
    BrainSession session(options);
    session.attach(vault.get());

    // The path names a daily note that does not exist, and the vault is empty, so giving a path is
    // not enough to count as having something to review.
    session.reviewDay(QStringLiteral("Daily/today.md"));
    ASSERT_TRUE(settled(session));
    ASSERT_EQ(session.turns().size(), 2u);
    EXPECT_EQ(session.turns()[0].text, QStringLiteral("Review my day"));
    EXPECT_EQ(session.turns()[1].failure,
              QStringLiteral("Nothing from today yet \u2014 no daily note and no notes touched today. Write something "
                             "first, then close the day out."));
    EXPECT_TRUE(brain->requests().empty());

    // The note is written after the vault has started and the test does not wait for it to be
    // indexed. Its text must still be in the request.
    writeFile(root + QStringLiteral("/Worked.md"), "Wrote the report.");
    session.reviewDay(std::nullopt);
    ASSERT_TRUE(settled(session));
    ASSERT_EQ(brain->requests().size(), 1u);
    EXPECT_EQ(brain->requests()[0].system, DailyReview::instructions());
    EXPECT_TRUE(quoted(brain->requests()[0]).contains(QStringLiteral("Wrote the report.")));
    EXPECT_EQ(session.turns().back().text, QStringLiteral("A quiet day."));
    EXPECT_TRUE(session.lastCoverage().has_value());

    // This session was not attached to a vault. The failure is read right after the call, with no
    // wait, so it must be in place when reviewDay returns.
    BrainSession noVault(sessionOptions(brain));
    noVault.reviewDay(std::nullopt);
    EXPECT_EQ(noVault.turns().back().failure, QStringLiteral("No vault is open."));
}

// A title is asked for outside the conversation: the result goes to the callback and no turn is
// added. The second half covers a provider that has no models.
TEST_F(BrainSessionActionTest, TitleRequests)
{
    auto session = readySession(brain);
    ScriptedBrain::Reply reply;
    // The title arrives in two pieces with a thinking event between them. Only the text is joined,
    // "Quarterly " and "Budget Review", and "hm" must not end up in the title.
    reply.events = {BrainEvent::makeText(QStringLiteral("Quarterly ")), BrainEvent::makeThinking(QStringLiteral("hm")),
                    BrainEvent::makeText(QStringLiteral("Budget Review")), BrainEvent::makeDone(QStringLiteral("stop"))};
    brain->script(reply);
    // The outer optional tells whether the callback has run, the inner one whether there is a
    // title. A single optional could not tell "no answer yet" from "answered without a title".
    std::optional<std::optional<QString>> answer;
    session->suggestTitle(QStringLiteral("We went over the budget for the quarter."),
                          [&](std::optional<QString> title) { answer = title; });
    EXPECT_FALSE(answer.has_value()); // never from inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(*answer, NoteTitler::parse(QStringLiteral("Quarterly Budget Review")));
    EXPECT_TRUE(session->turns().empty());
    ASSERT_EQ(brain->requests().size(), 1u);
    EXPECT_EQ(brain->requests()[0].maxTokens, 64);
    EXPECT_TRUE(brain->requests()[0].messages[0].text.startsWith(QStringLiteral("Name this note.\n\n")));

    // No model: nothing, without asking.
    auto modelless = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, std::vector<BrainModel>{});
    store(QStringLiteral("anthropic"));
    auto empty = std::make_unique<BrainSession>(sessionOptions(modelless));
    // The provider is active although it offers no models, so having a provider does not mean that
    // a title can be asked for. The callback still runs, with no title, so a caller is not left
    // waiting.
    EXPECT_EQ(empty->activeProviderID(), BrainProviderID::anthropic);
    EXPECT_FALSE(empty->titleSuggester()->canAsk());
    std::optional<std::optional<QString>> none;
    empty->titleSuggester()->suggestTitle(QStringLiteral("text"), [&](std::optional<QString> title) { none = title; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return none.has_value(); }, 30000));
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_TRUE(modelless->requests().empty());
}

// The shown note has different text in the editor and on disk, so the result tells which one was
// read. Unsaved typing wins for that note only, and other notes come from their files.
TEST_F(BrainSessionActionTest, TheNoteTextIsTheFocusedEditorsOnlyWhenItShowsThatNote)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    writeFile(root + QStringLiteral("/Shown.md"), "on disk");
    writeFile(root + QStringLiteral("/Other.md"), "other on disk");
    AssistantScriptedEditor editor;
    editor.shownURL = root + QStringLiteral("/Shown.md");
    editor.shownText = QStringLiteral("typed, not saved");
    BrainSession::Options options = sessionOptions(brain);
    options.editor = &editor;
    BrainSession session(options);
    const Note shown{QStringLiteral("Shown.md"), root + QStringLiteral("/Shown.md"), QStringLiteral("Shown"), {}, {}, 0};
    const Note other{QStringLiteral("Other.md"), root + QStringLiteral("/Other.md"), QStringLiteral("Other"), {}, {}, 0};
    // No file is written for this note and the editor does not show it. The result must be empty
    // rather than an empty string, so that a missing note is not mistaken for a blank one.
    const Note gone{QStringLiteral("Gone.md"), root + QStringLiteral("/Gone.md"), QStringLiteral("Gone"), {}, {}, 0};
    EXPECT_EQ(session.noteText(shown), QStringLiteral("typed, not saved"));
    EXPECT_EQ(session.noteText(other), QStringLiteral("other on disk"));
    EXPECT_EQ(session.noteText(gone), std::nullopt);
    EXPECT_EQ(session.noteText(std::nullopt), std::nullopt);
}

// These calls take the workspace in place of a note and its text, so the session has to work out
// by itself what the action applies to: the selected note or the selection in the editor,
// depending on the scope.
TEST_F(BrainSessionActionTest, EntryPointsShowTheAssistantAndPassWhatTheEditorHolds)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    writeFile(root + QStringLiteral("/Shown.md"), "on disk");
    Workspace workspace(quickOptions());
    ASSERT_TRUE(workspace.open(root));
    // The note can be selected only once the workspace has listed it, so the listing is awaited
    // before anything else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1; }, 30000));
    AssistantScriptedEditor editor;
    editor.shownURL = root + QStringLiteral("/Shown.md");
    editor.shownText = QStringLiteral("typed, not saved");
    brain->script(ScriptedBrain::text({QStringLiteral("Shorter.")}));
    store(QStringLiteral("anthropic"));
    BrainSession::Options options = sessionOptions(brain);
    options.editor = &editor;
    BrainSession session(options);

    // Nothing selected: filing only shows the assistant, attached to the open vault.
    session.fileNote(workspace);
    EXPECT_EQ(workspace.inspectorTab(), Workspace::InspectorTab::ai);
    EXPECT_TRUE(workspace.property("showInspector").toBool());
    EXPECT_EQ(session.attachedRoot(), workspace.session()->vault().root());
    EXPECT_TRUE(session.turns().empty());

    workspace.setSelection(QStringLiteral("Shown.md"));
    ASSERT_TRUE(workspace.selectedNote().has_value());
    // Note scope: the editor's text of the shown note.
    session.run(QuickAction::summarise, workspace);
    ASSERT_TRUE(settled(session));
    ASSERT_EQ(brain->requests().size(), 1u);
    // The file says "on disk", so finding the typed text shows that the editor's copy was sent.
    EXPECT_TRUE(quoted(brain->requests()[0]).contains(QStringLiteral("typed, not saved")));
    // Selection scope: the selection snapshot and no note text; an empty selection is none.
    session.setScope(AIScope::selection);
    // The editor has no selection yet. The action fails at once instead of falling back on the
    // selected note, even though that note has text.
    session.run(QuickAction::summarise, workspace);
    EXPECT_EQ(session.turns().back().failure,
              QStringLiteral("There's no text to work on. Open a note, or select some text in the editor."));
    editor.selection = AssistantSelection{QStringLiteral("typed"), 0, QStringLiteral("typed, not saved")};
    session.run(QuickAction::summarise, workspace);
    ASSERT_TRUE(settled(session));
    // The refused run in between sent nothing, so this is the second request and not the third.
    ASSERT_EQ(brain->requests().size(), 2u);
    // One chunk holding just the selected word: the rest of the editor's text, ", not saved", is
    // left out.
    EXPECT_EQ(quoted(brain->requests()[1]), QStringLiteral("typed|"));
}

// A question over the whole vault still uses the open note, and its paragraphs come first in the
// context.
TEST_F(BrainSessionActionTest, AVaultQuestionPutsTheOpenNoteFirst)
{
    brain->script(ScriptedBrain::text({QStringLiteral("From your note.")}));
    auto session = readySession(brain);
    // No vault session: nothing is packed or retrieved, and the open note alone answers.
    session->ask(QStringLiteral("What did I write?"), noteNamed(QStringLiteral("Open.md")),
                 QStringLiteral("First paragraph.\n\nSecond paragraph."), std::nullopt, false);
    ASSERT_TRUE(settled(*session));
    EXPECT_EQ(session->turns().back().text, QStringLiteral("From your note."));
    ASSERT_EQ(brain->requests().size(), 1u);
    // The blank line splits the note into two chunks, in the order of the text. Each gets its own
    // citation, so the count below is two although both come from one note.
    EXPECT_EQ(quoted(brain->requests()[0]), QStringLiteral("First paragraph.|Second paragraph.|"));
    ASSERT_EQ(session->turns().back().citations.size(), 2u);
    EXPECT_EQ(session->turns().back().citations[0].notePath, QStringLiteral("Open.md"));
}

} // namespace
