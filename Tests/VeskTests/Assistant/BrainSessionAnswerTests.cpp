// How an answer ends: replacements that become a pending edit, plans that become the pending plan, and the
// sentences of what was refused.

#include "Assistant/BrainSessionFixture.h"

#include "Brain/ChatPrompts.h"

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Feeds scripted model answers through a BrainSession over a vault on disk and checks what the
// session proposes or refuses. A run writes the notes, scripts the provider, attaches the vault
// and asks by one of three routes, then waits and compares the last turn with the session's
// pending edit and pending plan. The scripting has to come before the question, because the
// provider picks its reply as the request arrives. A second test sends the same kinds of plan as a
// filing request and as a question, to show that only filing drops steps.
const QString answerPlanMove = QStringLiteral(
    "Move it.\n```json\n{\"summary\": \"File Plan\", \"operations\": [{\"op\": \"move_note\", \"from\": "
    "\"Inbox/Plan.md\", \"to\": \"Projects/Plan.md\"}]}\n```");
const QString answerPlanTrash = QStringLiteral(
    "Clean up.\n```json\n{\"summary\": \"Trash Other\", \"operations\": [{\"op\": \"trash_note\", \"path\": "
    "\"Projects/Other.md\"}]}\n```");
// Both paths lie in Inbox, so this changes a name without filing the note anywhere. A filing
// request has to refuse it, leaving no plan at all.
const QString answerPlanRename = QStringLiteral(
    "Rename it.\n```json\n{\"summary\": \"Rename\", \"operations\": [{\"op\": \"rename_note\", \"from\": "
    "\"Inbox/Plan.md\", \"to\": \"Inbox/Renamed.md\"}]}\n```");

// Picks the session call: askNote passes the note and its text under note scope, askVault passes
// no note, and fileNote asks where the note belongs.
enum class AnswerRoute { askNote, askVault, fileNote };

struct AnswerCase {
    const char* name;
    AnswerRoute route;
    QString noteText;
    // Each piece becomes its own text event. The "replacement" case breaks the opening fence into
    // "```repl" and "acement", so it passes only if the fence is looked for in the joined text.
    QStringList pieces;
    // Done events sent after all the text, in this order. With "max_tokens" followed by "stop",
    // the plan is still expected, so the later reason decides.
    QStringList stops;
    // Empty means that no edit may be pending. An answer of "  Old text " for the note "Old text"
    // belongs here: it differs only in outer spaces, so it gives neither an edit nor a failure.
    std::optional<QString> replacement; // of the pending edit
    // Empty means that the turn must carry no failure, which is checked as strictly as a sentence
    // would be.
    std::optional<QString> failure;
    // Serves two checks: the count recorded in the turn and the size of the session's pending
    // plan, where an empty value stands for 0.
    std::optional<int> planOperations;
};

class BrainSessionAnswerTest : public BrainSessionFixture, public testing::WithParamInterface<AnswerCase> {
protected:
    BrainSessionAnswerTest() : BrainSessionFixture(QStringLiteral("brain-answers")) {}
};

TEST_P(BrainSessionAnswerTest, EndsTheAnswer)
{
    const AnswerCase& c = GetParam();
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    // The same text goes to disk and into the call below, so the session never sees a note that
    // differs from its file.
    writeFile(root + QStringLiteral("/Inbox/Plan.md"), c.noteText.toUtf8());
    writeFile(root + QStringLiteral("/Projects/Other.md"), "other");
    writeFile(root + QStringLiteral("/Areas/Third.md"), "third");
    auto vault = startedVault(root);

    auto brain = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
    ScriptedBrain::Reply reply;
    for (const QString& piece : c.pieces)
        reply.events.push_back(BrainEvent::makeText(piece));
    for (const QString& stop : c.stops)
        reply.events.push_back(BrainEvent::makeDone(stop));
    brain->script(reply);
    auto session = readySession(brain);
    // The session is handed a plain pointer. The vault is declared first, so it is destroyed after
    // the session that uses it.
    session->attach(vault.get());

    Note note;
    note.relativePath = QStringLiteral("Inbox/Plan.md");
    note.url = root + QStringLiteral("/Inbox/Plan.md");
    note.title = QStringLiteral("Plan");
    switch (c.route) {
    case AnswerRoute::askNote:
        session->setScope(AIScope::note);
        session->ask(QStringLiteral("Improve it"), note, c.noteText, std::nullopt, false);
        break;
    case AnswerRoute::askVault:
        session->ask(QStringLiteral("What should go?"), std::nullopt, std::nullopt, std::nullopt, true);
        break;
    case AnswerRoute::fileNote: session->fileNote(note, c.noteText); break;
    }
    ASSERT_TRUE(settled(*session));
    // A plan's count may appear after streaming has ended, so it gets a wait of its own.
    if (c.planOperations) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->turns().back().planOperations.has_value(); }, 30000));
    }
    // Only refusals that start with these words get the extra wait. The sentences spelled out in
    // the table start differently, so they must already be in the turn once streaming is over.
    if (c.failure && c.failure->startsWith(QStringLiteral("The model proposed"))) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->turns().back().failure.has_value(); }, 30000));
    }

    const ChatTurn& answer = session->turns().back();
    EXPECT_EQ(answer.failure, c.failure);
    EXPECT_EQ(answer.planOperations, c.planOperations);
    EXPECT_EQ(session->pendingEdit().has_value(), c.replacement.has_value());
    EXPECT_EQ(answer.proposedRewrite, c.replacement.has_value());
    // The expectation above does not stop the test when it fails, so the edit is tested again
    // before it is dereferenced.
    if (c.replacement && session->pendingEdit()) {
        const NoteEdit& edit = *session->pendingEdit();
        EXPECT_EQ(edit.replacement, *c.replacement);
        EXPECT_EQ(edit.action, QStringLiteral("AI edit"));
        EXPECT_EQ(edit.original, c.noteText);
        EXPECT_EQ(edit.notePath, QStringLiteral("Inbox/Plan.md"));
        // The rewrite covers the whole note, which is why the original and the text at the time of
        // asking both equal the note's text.
        EXPECT_FALSE(edit.isSelectionOnly);
        EXPECT_EQ(edit.noteTextAtAsk, c.noteText);
    }
    EXPECT_EQ(session->pendingPlan().size(), size_t(c.planOperations.value_or(0)));
}

// Long enough that a rewrite is refused even though the answer closes its fence and ends with
// "stop": what counts here is the length of the note, not of the reply.
const QString answerLongNote = QString(24010, u'w');

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Matrix, BrainSessionAnswerTest,
    testing::Values(
        AnswerCase{"cut_off_rewrite", AnswerRoute::askNote, QStringLiteral("Old text"),
                   {QStringLiteral("```replacement\nNew te")}, {QStringLiteral("MAX_TOKENS")}, std::nullopt,
                   QStringLiteral("The rewrite hit the model's length limit and was cut off, so nothing was proposed. "
                                  "Ask again, or select a smaller piece."),
                   std::nullopt},
        AnswerCase{"replacement", AnswerRoute::askNote, QStringLiteral("Old text"),
                   {QStringLiteral("Better:\n```repl"), QStringLiteral("acement\nNew text\n```\n")},
                   {QStringLiteral("stop")}, QStringLiteral("New text"), std::nullopt, std::nullopt},
        AnswerCase{"unchanged_replacement", AnswerRoute::askNote, QStringLiteral("Old text"),
                   {QStringLiteral("```replacement\n  Old text \n```")}, {QStringLiteral("stop")}, std::nullopt,
                   std::nullopt, std::nullopt},
        AnswerCase{"passages_cut_at_the_quoting_budget", AnswerRoute::askNote, answerLongNote,
                   {QStringLiteral("```replacement\nshort\n```")}, {QStringLiteral("stop")}, std::nullopt,
                   brainsession::cutRewriteMessage(), std::nullopt},
        AnswerCase{"plan_limited_to_the_note", AnswerRoute::askNote, QStringLiteral("Old text"), {answerPlanMove},
                   {QStringLiteral("stop")}, std::nullopt, std::nullopt, 1},
        AnswerCase{"plan_of_the_vault", AnswerRoute::askVault, QStringLiteral("Old text"), {answerPlanTrash},
                   {QStringLiteral("stop")}, std::nullopt, std::nullopt, 1},
        AnswerCase{"filing_answer_moving_the_note", AnswerRoute::fileNote, QStringLiteral("Old text"), {answerPlanMove},
                   {QStringLiteral("stop")}, std::nullopt, std::nullopt, 1},
        AnswerCase{"filing_answer_with_only_a_rename", AnswerRoute::fileNote, QStringLiteral("Old text"),
                   {answerPlanRename}, {QStringLiteral("stop")}, std::nullopt, ChatPrompts::onlyNonFilingMessage(1),
                   std::nullopt},
        AnswerCase{"unreadable_plan", AnswerRoute::askVault, QStringLiteral("Old text"),
                   {QStringLiteral("```json\n{\"operations\": [{\"op\": \n```")}, {QStringLiteral("stop")}, std::nullopt,
                   QStringLiteral("That answer contains a plan Vesk couldn't read, so nothing was proposed. Nothing was "
                                  "changed \u2014 ask again and the model will usually produce a cleaner one."),
                   std::nullopt},
        AnswerCase{"plan_cut_at_MAX_TOKENS", AnswerRoute::askVault, QStringLiteral("Old text"), {answerPlanTrash},
                   {QStringLiteral("MAX_TOKENS")}, std::nullopt,
                   QStringLiteral("The answer hit the model's length limit and the plan was cut off, so nothing was "
                                  "proposed. Ask again \u2014 or ask for part of the vault at a time."),
                   std::nullopt},
        AnswerCase{"two_done_events_the_second_counts", AnswerRoute::askVault, QStringLiteral("Old text"),
                   {answerPlanTrash}, {QStringLiteral("max_tokens"), QStringLiteral("stop")}, std::nullopt,
                   std::nullopt, 1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

class BrainSessionAnswerFixture : public BrainSessionFixture {
protected:
    BrainSessionAnswerFixture() : BrainSessionFixture(QStringLiteral("brain-answers-more")) {}
};

TEST_F(BrainSessionAnswerFixture, AFilingAnswerKeepsOnlyMovesAndCountsTheRest)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    writeFile(root + QStringLiteral("/Inbox/Plan.md"), "plan");
    writeFile(root + QStringLiteral("/Inbox/Two.md"), "two");
    writeFile(root + QStringLiteral("/Projects/Other.md"), "other");
    // One vault serves all the cases, because the plans are only proposed and never applied, so
    // the files stay as written.
    auto vault = startedVault(root);
    const QString move = QStringLiteral(
        "{\"op\": \"move_note\", \"from\": \"Inbox/Plan.md\", \"to\": \"Projects/Plan.md\"}");
    // Each operation names a different note, so the three can stand in one plan without depending
    // on each other.
    const QString rename = QStringLiteral("{\"op\": \"rename_note\", \"from\": \"Inbox/Two.md\", \"to\": \"Inbox/Deux.md\"}");
    const QString trash = QStringLiteral("{\"op\": \"trash_note\", \"path\": \"Projects/Other.md\"}");
    auto planOf = [](const QStringList& operations) {
        return QStringLiteral("```json\n{\"summary\": \"Tidy\", \"operations\": [") + operations.join(u',')
               + QStringLiteral("]}\n```");
    };
    struct Case {
        const char* name;
        bool filing;
        QStringList operations;
        size_t previews;
        // Filing adds the number of dropped steps to the model's own summary: three operations
        // with one move kept gives "2 non-filing changes", and two with one kept gives the
        // singular "1 non-filing change".
        QString summary;
    };
    const std::vector<Case> cases{
        {"filing, two dropped", true, {move, rename, trash}, 1, QStringLiteral("Tidy (2 non-filing changes left out)")},
        {"filing, one dropped", true, {move, rename}, 1, QStringLiteral("Tidy (1 non-filing change left out)")},
        {"a question keeps every step", false, {move, rename, trash}, 3, QStringLiteral("Tidy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider and session for each case, so the pending plan starts empty and the wait
        // below cannot be met by the plan of the case before.
        auto brain = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
        brain->script(ScriptedBrain::text({planOf(c.operations)}));
        auto session = readySession(brain);
        session->attach(vault.get());
        const Note note{QStringLiteral("Inbox/Plan.md"), root + QStringLiteral("/Inbox/Plan.md"), QStringLiteral("Plan"),
                        {}, {}, 0};
        if (c.filing)
            session->fileNote(note, QStringLiteral("plan"));
        else
            session->ask(QStringLiteral("Tidy?"), std::nullopt, std::nullopt, std::nullopt, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->pendingPlan().empty(); }, 30000));
        EXPECT_EQ(session->pendingPlan().size(), c.previews);
        EXPECT_EQ(session->pendingPlanSummary(), c.summary);
    }
}

} // namespace
