// The filing planner driven by scripted answers and errors: the steps it asks for, what it queues, files and
// declines, and the plan and counts it ends with.

#include "Brain/Filing/FilingPlanner.h"
#include "Brain/Filing/FilingReport.h"

#include "Brain/Filing/FilingTestSupport.h"

#include <gtest/gtest.h>

#include <variant>

namespace vesk {
namespace {

using filingtest::note;

// One scripted reply to an `ask` step: an answer's picks, or an error.
using PlannerReply = std::variant<QMap<QString, QString>, ChoiceError, Error>;

// Passing nullopt gives a taxonomy without a junk folder. Work and Home serve as targets in the
// tests; Inbox does not, which is why a note waiting there cannot be answered with "keep".
FilingTaxonomy plannerTaxonomy(std::optional<QString> junk = OrganiseSettings::defaultJunkFolder())
{
    OrganiseSettings settings;
    settings.junkFolder = junk;
    return FilingTaxonomy::detect({"Work", "Home", "Inbox"}, {}, settings);
}

// The path is what the planner's results are keyed by, the title is what traces show, and the hash
// differs for each name. An empty folder puts the note at the top of the vault, without a leading
// slash.
FilingCandidate plannerNote(const QString& name, const QString& folder = "Inbox")
{
    const QString path = folder.isEmpty() ? name + ".md" : folder + u'/' + name + ".md";
    return FilingCandidate{path, name, "Text of " + name, "hash-" + name, note(path).modified};
}

// Order matters to callers: batches are cut from the notes in the order given, and the expected
// traces spell it out.
std::vector<FilingCandidate> plannerNotes(const QStringList& names)
{
    std::vector<FilingCandidate> notes;
    for (const QString& name : names)
        notes.push_back(plannerNote(name));
    return notes;
}

// Drives the planner through the script and writes down every step: "ask a,b noHints", "wait 0.5", "done".
// Fails the test when the planner asks more questions than the script answers.
QStringList runScript(FilingPlanner& planner, const std::vector<PlannerReply>& script, int stopBeforeStep = -1)
{
    QStringList trace;
    size_t next = 0;
    // The cap ends the test when a planner never reaches done; the trace then lacks its last entry
    // and the comparison fails instead of hanging.
    for (int step = 0; step < 100; ++step) {
        // Stops between two steps, after the previous reply was handed in. The default of -1
        // matches no step.
        if (step == stopBeforeStep)
            planner.stop();
        const FilingPlanner::Step current = planner.nextStep();
        if (current.kind == FilingPlanner::Step::Kind::done) {
            trace.append("done");
            break;
        }
        // The wait is written down but not slept, and it uses up no reply, so a trace can be
        // longer than its script.
        if (current.kind == FilingPlanner::Step::Kind::wait) {
            trace.append("wait " + QString::number(current.seconds));
            continue;
        }
        QStringList titles;
        for (const FilingCandidate& candidate : current.batch)
            titles.append(candidate.title);
        trace.append("ask " + titles.join(u',') + u' ' + current.attempt.label());
        if (next >= script.size()) {
            ADD_FAILURE() << "the script ran out at " << trace.join(" | ").toStdString();
            break;
        }
        const PlannerReply& reply = script[next++];
        // The planner must get exactly one reply for each question: picks go to record, and both
        // kinds of error go to the fail overload for their type.
        if (const auto* picks = std::get_if<QMap<QString, QString>>(&reply))
            planner.record(ChoiceAnswer{*picks});
        else if (const auto* choice = std::get_if<ChoiceError>(&reply))
            planner.fail(*choice);
        else
            planner.fail(std::get<Error>(reply));
    }
    // Catches the opposite mistake to the one above, a planner that ends before the script does.
    EXPECT_EQ(next, script.size()) << "not every scripted reply was asked for";
    return trace;
}

// Every candidate is filed, declined, junk or not looked at, exactly once.
void expectAccountedFor(const FilingPlanner& planner, int candidates)
{
    const FilingPlanner::Counts counts = planner.counts();
    // Filled by position, so the order of these arguments matters. Figures that the planner's
    // counts do not supply go in as 0 or nullopt.
    FilingCoverage coverage{candidates, counts.decidedNow, counts.fromCache, 0, counts.declined, counts.junk, 0,
                            counts.notLookedAt, std::nullopt, planner.askableCount(), std::nullopt};
    EXPECT_TRUE(coverage.identityHolds());
}

// A plain Error rather than a ChoiceError, so it reaches the other fail overload and is handled as
// a transient failure.
const Error transportError(QStringLiteral("The connection was lost."));

TEST(FilingPlanner, ScriptedRuns)
{
    // Picks are keyed note1, note2 and so on by position in a batch, and "folder" for a note asked
    // alone. In the first row note3 is absent and note5 names an unknown folder, so c and e are
    // asked again singly, and c's empty second answer declines it. Counts go by position too: the
    // first is decided now, the third declined, the last not looked at, so 4, 0, 1, 0, 0 accounts
    // for all five notes.
    const struct {
        const char* name;
        QStringList notes;
        int batchSize;
        std::vector<PlannerReply> script;
        QStringList trace;
        QMap<QString, QString> filed;    // path → folder
        QMap<QString, QString> declined; // path → reason
        FilingPlanner::Counts counts;
        FilingPlanner::Status::Kind status;
        int stopBeforeStep = -1;
    } cases[] = {
        {"a batch of 5 missing notes 3 and 5",
         {"a", "b", "c", "d", "e"},
         5,
         {QMap<QString, QString>{{"note1", "Work"}, {"note2", "Home"}, {"note4", "Work"}, {"note5", "Nowhere"}},
          QMap<QString, QString>{}, QMap<QString, QString>{{"folder", "Home"}}},
         {"ask a,b,c,d,e no hints", "ask c full", "ask e full", "done"},
         {{"Inbox/a.md", "Work"}, {"Inbox/b.md", "Home"}, {"Inbox/d.md", "Work"}, {"Inbox/e.md", "Home"}},
         {{"Inbox/c.md", "The model's answer didn't name a folder"}},
         {4, 0, 1, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"too long splits 5 into 2 + 3, then down the ladder",
         {"a", "b", "c", "d", "e"},
         5,
         {ChoiceError::tooLong(), ChoiceError::tooLong(), ChoiceError::tooLong(), ChoiceError::tooLong(),
          ChoiceError::tooLong(), QMap<QString, QString>{{"folder", "Work"}},
          QMap<QString, QString>{{"note1", "Work"}, {"note2", "Work"}, {"note3", "Home"}}},
         {"ask a,b,c,d,e no hints", "ask a,b no hints", "ask a no hints", "ask a short 600", "ask a title only",
          "ask b no hints", "ask c,d,e no hints", "done"},
         {{"Inbox/b.md", "Work"}, {"Inbox/c.md", "Work"}, {"Inbox/d.md", "Work"}, {"Inbox/e.md", "Home"}},
         {{"Inbox/a.md", "too long"}},
         {4, 0, 1, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"four busy answers wait 0.5, 2 and 5 s, then count as a transient failure",
         {"a"},
         1,
         {ChoiceError::busy(), ChoiceError::busy(), ChoiceError::busy(), ChoiceError::busy(),
          QMap<QString, QString>{{"folder", "Home"}}},
         {"ask a full", "wait 0.5", "ask a full", "wait 2", "ask a full", "wait 5", "ask a full", "ask a full", "done"},
         {{"Inbox/a.md", "Home"}},
         {},
         {1, 0, 0, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"a good answer resets the busy streak",
         {"a", "b"},
         1,
         {ChoiceError::busy(), QMap<QString, QString>{{"folder", "Home"}}, ChoiceError::busy(),
          QMap<QString, QString>{{"folder", "Work"}}},
         {"ask a full", "wait 0.5", "ask a full", "ask b full", "wait 0.5", "ask b full", "done"},
         {{"Inbox/a.md", "Home"}, {"Inbox/b.md", "Work"}},
         {},
         {2, 0, 0, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"three transient failures on different questions abort",
         {"a", "b", "c"},
         1,
         {transportError, transportError, transportError},
         {"ask a full", "ask a full", "ask b full", "done"},
         {},
         {},
         {0, 0, 0, 0, 3},
         FilingPlanner::Status::Kind::aborted},
        {"a transient failure is retried once, then the note is given up",
         {"a", "b"},
         1,
         {transportError, transportError, QMap<QString, QString>{{"folder", "Home"}}},
         {"ask a full", "ask a full", "ask b full", "done"},
         {{"Inbox/b.md", "Home"}},
         {},
         {1, 0, 0, 0, 1},
         FilingPlanner::Status::Kind::finished},
        {"a refusal is retried as title only, then declined",
         {"a"},
         1,
         {ChoiceError::declined("I can't help with that."), ChoiceError::declined("Still no.")},
         {"ask a full", "ask a title only", "done"},
         {},
         {{"Inbox/a.md", "Still no."}},
         {0, 0, 1, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"a refused batch is asked note by note",
         {"a", "b"},
         2,
         {ChoiceError::declined("No."), QMap<QString, QString>{{"folder", "Home"}}, ChoiceError::unparseable({"folder"}, "?"),
          ChoiceError::unparseable({"folder"}, "?")},
         {"ask a,b no hints", "ask a full", "ask b full", "ask b full", "done"},
         {{"Inbox/a.md", "Home"}},
         {{"Inbox/b.md", "The model's answer didn't name a folder"}},
         {1, 0, 1, 0, 0},
         FilingPlanner::Status::Kind::finished},
        {"stop during a wait",
         {"a", "b"},
         1,
         {ChoiceError::busy()},
         {"ask a full", "done"},
         {},
         {},
         {0, 0, 0, 0, 2},
         FilingPlanner::Status::Kind::stopped,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Junk, remembered decisions and hints are all empty, so each note has to be asked about.
        FilingPlanner planner(plannerTaxonomy(), plannerNotes(c.notes), {}, {}, {}, c.batchSize, "m#p1");
        // In the split row the halves go ahead of what is already queued: a,b is split again, and
        // a goes through no hints, short 600 and title only before b gets its turn and c,d,e
        // follow. In the stop row the planner is stopped before it hands out the pending wait, so
        // no wait shows in the trace.
        EXPECT_EQ(runScript(planner, c.script, c.stopBeforeStep), c.trace);
        QMap<QString, QString> filed;
        for (auto it = planner.rows().constBegin(); it != planner.rows().constEnd(); ++it)
            filed.insert(it.key(), it->folder);
        EXPECT_EQ(filed, c.filed);
        EXPECT_EQ(planner.declined(), c.declined);
        EXPECT_EQ(planner.counts(), c.counts);
        // Two rows differ only in what follows two lost connections on a. A third failure, on b,
        // aborts the run and leaves all three notes not looked at, while a good answer for b ends
        // the streak, so only a is given up.
        EXPECT_EQ(planner.status().kind, c.status);
        // Only a finished run has to empty its queue; a stopped or aborted one may leave questions
        // in it.
        EXPECT_TRUE(planner.queue().empty() || c.status != FilingPlanner::Status::Kind::finished);
        // Asking again after the end must keep saying done and not take up leftover questions.
        EXPECT_EQ(planner.nextStep().kind, FilingPlanner::Step::Kind::done);
        expectAccountedFor(planner, int(c.notes.size()));
        // Every decision made is handed out once, filed and declined alike.
        EXPECT_EQ(planner.drainNewDecisions().size(), size_t(c.counts.decidedNow + c.counts.declined));
        EXPECT_TRUE(planner.drainNewDecisions().empty());
    }
}

TEST(FilingPlanner, AbortReasonAndQueueAfterTheSplit)
{
    // Busy answers that exhaust their waits count as transient failures; the third in a row aborts.
    FilingPlanner aborted(plannerTaxonomy(), plannerNotes({"a", "b"}), {}, {}, {}, 1, "m");
    // Twelve replies are three failures of four busy answers each: three are met with a wait and
    // the fourth counts as the failure. The first two failures fall on a, the third on b.
    runScript(aborted, std::vector<PlannerReply>(12, ChoiceError::busy()));
    // The inner parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(aborted.status(), (FilingPlanner::Status{FilingPlanner::Status::Kind::aborted,
                                                       "The model is busy. Try again in a moment."}));

    FilingPlanner split(plannerTaxonomy(), plannerNotes({"a", "b"}), {}, {}, {}, 5, "m");
    // The step itself is not needed, but it has to be taken first so that there is an open
    // question for the error to answer.
    split.nextStep();
    split.fail(ChoiceError::tooLong());
    ASSERT_EQ(split.queue().size(), 2u);
    // Splitting is a remedy of its own: the single notes start at the same attempt the batch had,
    // and the text is shortened only if one of them is still too long.
    EXPECT_EQ(split.queue()[0].attempt, FilingAttempt::noHints());
    EXPECT_EQ(split.queue()[1].notes.front().title, QStringLiteral("b"));
    EXPECT_EQ(split.queue()[0].attempt.next(), FilingAttempt::shortened(600));
}

TEST(FilingPlanner, RememberedDecisionsAndJunk)
{
    // Each note takes a different way through the planner. Three have a remembered decision: kept
    // points to a folder that still exists, gone to one that is no longer a target and so must be
    // asked again, and no was declined. The fourth has a junk verdict and the fifth nothing at
    // all, which leaves gone and new as the two to ask.
    const std::vector<FilingCandidate> notes = plannerNotes({"kept", "gone", "no", "junk", "new"});
    const QHash<QString, FilingDecision> cached{
        {"Inbox/kept.md", {FilingDecision::Filed{"Work", FilingTier::confident}, true, std::nullopt}},
        {"Inbox/gone.md", {FilingDecision::Filed{"Old", FilingTier::confident}, true, std::nullopt}},
        {"Inbox/no.md", {FilingDecision::Declined{"Not a note for folders."}, true, std::nullopt}},
    };
    const QHash<QString, JunkVerdict> junk{{"Inbox/junk.md", JunkVerdict::of(JunkVerdict::Rule::empty)}};
    FilingPlanner planner(plannerTaxonomy(), notes, junk, cached, {}, 5, "m");
    EXPECT_EQ(planner.askableCount(), 2);
    // The move so far is the remembered one for kept. The totals cover only the notes to be asked,
    // and the junk note is not counted as a move, neither here nor in the closing line.
    EXPECT_EQ(planner.progress().line(), QStringLiteral("Filing 1 of 2 \u00B7 1 move so far \u00B7 \"gone\""));
    EXPECT_EQ(runScript(planner, {QMap<QString, QString>{{"note1", "Home"}, {"note2", "Home"}}}),
              (QStringList{"ask gone,new no hints", "done"}));
    EXPECT_EQ(planner.declined().value("Inbox/no.md"), QStringLiteral("Not a note for folders."));
    // Two answered now, one remembered, one declined and one junk make up the five notes.
    EXPECT_EQ(planner.counts(), (FilingPlanner::Counts{2, 1, 1, 1, 0}));
    EXPECT_EQ(planner.progress().line(), QStringLiteral("Filed 2 of 2 \u00B7 3 moves"));
    expectAccountedFor(planner, 5);

    const VaultPlan plan = planner.plan();
    // Three filed notes and the junk note, which comes last. The declined note makes no operation.
    ASSERT_EQ(plan.operations.size(), 4u);
    EXPECT_EQ(plan.operations[0], VaultOperation::renameNote("Inbox/kept.md", "Work/kept.md"));
    EXPECT_EQ(plan.operations[3], VaultOperation::renameNote("Inbox/junk.md", "Junk/junk.md"));
    EXPECT_TRUE(plan.annotations.value("Inbox/kept.md").fromCache);
    EXPECT_EQ(plan.annotations.value("Inbox/junk.md").group, PlanAnnotation::Group::junk);
    EXPECT_EQ(plan.annotations.value("Inbox/junk.md").reason, QStringLiteral("Nothing in it but the title"));
    // The note kept brings its confident tier along from the remembered decision. The two answered
    // now have no hints to back them, so they are best guesses.
    EXPECT_EQ(plan.summary, QStringLiteral("3 notes to file \u2014 1 where similar notes agree, 2 best guesses \u00B7 1 possibly junk"));

    // Without a junk folder, junk notes make no move but are still counted.
    FilingPlanner noJunkFolder(plannerTaxonomy(std::nullopt), notes, junk, cached, {}, 5, "m");
    // The plan is taken before any question is asked, so the remembered decision for kept is the
    // only move in it.
    EXPECT_EQ(noJunkFolder.plan().operations.size(), 1u);
    EXPECT_EQ(noJunkFolder.counts().junk, 1);
}

TEST(FilingPlanner, TiersReasonsAndAlternatives)
{
    // Builds hints with equal scores, so that the folders alone decide the tier and the reason.
    const auto hints = [](std::initializer_list<const char*> folders) {
        std::vector<FilingHint> list;
        for (const char* folder : folders)
            list.push_back(FilingHint{QString(folder) + "/x.md", "x", folder, 0.9});
        return list;
    };
    // The model answers Work for all four notes, so these hints are the only thing that differs.
    // Two of three agree with the answer, two of three point to Home instead, one each way gives
    // no majority, and the note called none has no entry at all.
    const QHash<QString, std::vector<FilingHint>> hintMap{
        {"Inbox/agree.md", hints({"Work", "Work", "Home"})},
        {"Inbox/other.md", hints({"Home", "Home", "Work"})},
        {"Inbox/spread.md", hints({"Home", "Work"})},
    };
    FilingPlanner planner(plannerTaxonomy(), plannerNotes({"agree", "other", "spread", "none"}), {}, {}, hintMap, 1, "m");
    runScript(planner, {QMap<QString, QString>{{"folder", "Work"}}, QMap<QString, QString>{{"folder", "Work"}},
                        QMap<QString, QString>{{"folder", "Work"}}, QMap<QString, QString>{{"folder", "Work"}}});
    const VaultPlan plan = planner.plan();
    ASSERT_EQ(plan.operations.size(), 4u);
    EXPECT_EQ(plan.operations[0].from, QStringLiteral("Inbox/agree.md"));
    const PlanAnnotation agree = plan.annotations.value("Inbox/agree.md");
    // Work holds two of the three hints and is also the answer, which makes the guess confident
    // and ticks the move in advance.
    EXPECT_EQ(agree.tier, FilingTier::confident);
    EXPECT_TRUE(agree.tickedByDefault);
    EXPECT_EQ(agree.reason, QStringLiteral("Similar notes are filed here"));
    const PlanAnnotation other = plan.annotations.value("Inbox/other.md");
    EXPECT_EQ(other.reason, QStringLiteral("Best guess \u2014 similar notes are in Home"));
    // The model's choice comes first and the folder the similar notes point to second, each as a
    // complete rename that can replace the planned one. The size is asserted because the next
    // lines index into the list.
    ASSERT_EQ(other.alternatives.size(), 2u);
    EXPECT_EQ(other.alternatives[0].operation, VaultOperation::renameNote("Inbox/other.md", "Work/other.md"));
    EXPECT_EQ(other.alternatives[1].operation, VaultOperation::renameNote("Inbox/other.md", "Home/other.md"));
    EXPECT_FALSE(other.tickedByDefault);
    EXPECT_EQ(plan.annotations.value("Inbox/spread.md").reason,
              QStringLiteral("Best guess \u2014 similar notes are spread across folders"));
    EXPECT_EQ(plan.annotations.value("Inbox/none.md").reason,
              QStringLiteral("Best guess \u2014 no similar notes to compare against"));
    EXPECT_EQ(plan.summary, QStringLiteral("4 notes to file \u2014 1 where similar notes agree, 3 best guesses"));
}

TEST(FilingPlanner, KeepWhereItIsLeavesTheNoteInPlace)
{
    // A note already in a target, asked in the keep form: the keep answer stands for its own folder.
    FilingPlanner planner(plannerTaxonomy(), {plannerNote("filed", "Work"), plannerNote("moved", "Home")}, {}, {}, {}, 1,
                          "m");
    // The first reply is the keep choice for a note in Work, the second an ordinary pick for a
    // note in Home.
    runScript(planner, {QMap<QString, QString>{{"folder", FilingPrompt::keepChoice()}},
                        QMap<QString, QString>{{"folder", "Work"}}});
    // Keeping counts as a decision, not as a refusal: the note gets a row that names the folder it
    // is already in.
    EXPECT_EQ(planner.rows().value("Work/filed.md").folder, QStringLiteral("Work"));
    EXPECT_TRUE(planner.declined().isEmpty());
    const VaultPlan plan = planner.plan();
    // A row whose folder is the note's own yields no rename, so only the note from Home is in the
    // plan, the summary and the move count.
    ASSERT_EQ(plan.operations.size(), 1u);
    EXPECT_EQ(plan.operations[0], VaultOperation::renameNote("Home/moved.md", "Work/moved.md"));
    EXPECT_EQ(plan.summary, QStringLiteral("1 note to file \u2014 1 best guess"));
    EXPECT_EQ(planner.progress().moves, 1);

    // A note whose own folder is no target cannot be kept there: the keep answer names no folder for it.
    FilingPlanner staging(plannerTaxonomy(), {plannerNote("waiting")}, {}, {}, {}, 1, "m");
    // Two replies are needed because the first unusable answer is asked once more before the note
    // is declined.
    runScript(staging, {QMap<QString, QString>{{"folder", FilingPrompt::keepChoice()}},
                        QMap<QString, QString>{{"folder", FilingPrompt::keepChoice()}}});
    EXPECT_EQ(staging.declined().value("Inbox/waiting.md"), FilingPlanner::unparseableReason());
}

TEST(FilingPlanner, EmptyRunsAndSummaries)
{
    FilingPlanner empty(plannerTaxonomy(), {}, {}, {}, {}, 0, "m");
    // A batch size of 0 is raised to 1, as a batch without notes could never make progress.
    EXPECT_EQ(empty.batchSize(), 1);
    EXPECT_EQ(empty.nextStep().kind, FilingPlanner::Step::Kind::done);
    EXPECT_EQ(empty.status().kind, FilingPlanner::Status::Kind::finished);
    EXPECT_EQ(empty.progress().line(), QStringLiteral("Filed 0 of 0 \u00B7 0 moves"));
    // With nothing to do the fraction is 1, a full bar, where dividing 0 by 0 would give no
    // number.
    EXPECT_EQ(empty.progress().fraction(), 1.0);

    // The rows cover singular and plural wording and the parts that drop out at zero: no "0 best
    // guesses", no junk part without junk, and "Nothing to file" when neither tier has a note.
    const struct {
        int confident, unsure, junk;
        const char* line;
    } summaries[] = {
        {3, 2, 0, "5 notes to file \u2014 3 where similar notes agree, 2 best guesses"},
        {0, 0, 2, "Nothing to file \u00B7 2 possibly junk"},
        {1, 0, 0, "1 note to file \u2014 1 where similar notes agree"},
        {0, 1, 1, "1 note to file \u2014 1 best guess \u00B7 1 possibly junk"},
        {0, 0, 0, "Nothing to file"},
    };
    for (const auto& s : summaries)
        EXPECT_EQ(FilingPlanner::summary(s.confident, s.unsure, s.junk), QString::fromUtf8(s.line));

    // The line names the note being worked on, so with 2 of 20 done it says 3. Once all are done,
    // as in the next check, it switches to "Filed" with the plain count and no title.
    EXPECT_EQ((FilingProgress{2, 20, 2, QStringLiteral("Trip")}.line()),
              QStringLiteral("Filing 3 of 20 \u00B7 2 moves so far \u00B7 \"Trip\""));
    EXPECT_EQ((FilingProgress{20, 20, 5, std::nullopt}.line()), QStringLiteral("Filed 20 of 20 \u00B7 5 moves"));
    // 5 of 20 done gives 0.25; the number of moves has no influence on it.
    EXPECT_EQ((FilingProgress{5, 20, 0, std::nullopt}.fraction()), 0.25);
}

} // namespace
} // namespace vesk
