// A whole filing pass over a real vault folder, with a scripted provider standing in for the model.

#include "Brain/AnthropicProvider.h"
#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingRunner.h"
#include "Brain/Filing/InMemoryFilingLedger.h"
#include "Index/NoteIndex.h"
#include "Vault/AtomicWrite.h"

#include "Brain/ProviderTestSupport.h"
#include "TestSupport/TestFiles.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk {
namespace {

using RunnerReply = std::variant<QMap<QString, QString>, ChoiceError, BrainError>;

// Answers each structured choice with the next scripted reply and keeps the questions it was asked.
class ScriptedChoiceProvider final : public BrainProvider {
public:
    // The id ends up in the model key, and the batch size decides how many notes go into one
    // question when the configuration sets none.
    explicit ScriptedChoiceProvider(std::vector<RunnerReply> script, int batchSize = 5,
                                    BrainProviderID id = BrainProviderID::ollama)
        : m_script(std::move(script)), m_batchSize(batchSize), m_id(id)
    {
    }
    BrainProviderID id() const override { return m_id; }
    QString displayName() const override { return QStringLiteral("Scripted"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return {}; }
    BrainEventStream stream(const BrainRequest&, const QString&) const override
    {
        // A filing pass asks through choose, so a call to stream is answered with an error.
        return BrainEventStream::failed(BrainError::unavailable(QStringLiteral("Only choices here.")));
    }
    int preferredChoiceBatchSize() const override { return m_batchSize; }
    ChoiceAnswer choose(const ChoiceQuestion& question, const QString&, std::stop_token stop) const override
    {
        std::unique_lock guard(m_lock);
        // Kept before the reply is picked, so questions that fail or are cut off are counted as
        // well.
        questions.push_back(question);
        if (blockUntilStopped) {
            // This variable is local and nobody notifies it, and its condition is false for good,
            // so the stop token is the one thing that ends the wait. The wait gives up m_lock
            // meanwhile.
            std::condition_variable_any woken;
            woken.wait(guard, stop, [] { return false; });
            throw BrainError::cancelled();
        }
        // One question more than expected turns into an error instead of a read past the end of
        // the script.
        if (m_next >= m_script.size())
            throw BrainError::unavailable(QStringLiteral("The script ran out."));
        // Errors use up an entry just as answers do, so a script lists one reply per call, not per
        // note.
        const RunnerReply reply = m_script[m_next++];
        if (const auto* picks = std::get_if<QMap<QString, QString>>(&reply))
            return ChoiceAnswer{*picks};
        // The two kinds of error are thrown as their own types, so the pass can catch and treat
        // them differently.
        if (const auto* choice = std::get_if<ChoiceError>(&reply))
            throw *choice;
        throw std::get<BrainError>(reply);
    }
    // Mutable because choose is const. Tests read it from outside without the lock, so they should
    // do so when no question is being added.
    mutable std::vector<ChoiceQuestion> questions;
    bool blockUntilStopped = false;

private:
    mutable std::mutex m_lock;
    std::vector<RunnerReply> m_script;
    mutable size_t m_next = 0;
    int m_batchSize;
    BrainProviderID m_id;
};

// A ledger that remembers nothing and throws on each write, to show that a pass carries on without
// it and counts the failures.
class FailingLedger final : public FilingLedger {
public:
    QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>&) const override { return {}; }
    void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>&) override
    {
        throw Error(QStringLiteral("The disk is full."));
    }
    void markApplied(const QMap<QString, QString>&, const QString&) override {}
    void forgetDecisions(const QStringList&, const QString&) override {}
    QSet<QString> userPlaced(const std::vector<FilingLedgerKey>&) const override { return {}; }
};

// Claims to be available and then fails when asked for vectors, so the reason shown to the user
// has to come from the error thrown in the middle of the work.
class ThrowingHintSource final : public FilingHintSource {
public:
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>&, std::stop_token) override
    {
        throw Error(QStringLiteral("The embedder failed."));
    }
};

// Gives each subject the vector the test chose for its path.
class FixedHintSource final : public FilingHintSource {
public:
    explicit FixedHintSource(QHash<QString, std::vector<float>> vectors) : m_vectors(std::move(vectors)) {}
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>& subjects, std::stop_token) override
    {
        QHash<QString, std::vector<float>> found;
        // A subject the test gave no vector is left out of the result, not returned with an empty
        // one.
        for (const FilingSubject& subject : subjects) {
            if (m_vectors.contains(subject.path))
                found.insert(subject.path, m_vectors.value(subject.path));
        }
        return found;
    }

private:
    QHash<QString, std::vector<float>> m_vectors;
};

// Both accessors rely on the order of events: the preflight comes first and the outcome last. They
// need at least one event, and std::get throws if the event at that end is of another kind, as
// after a pass that did not finish.
struct RunResult {
    std::vector<FilingEvent> events;
    QStringList kinds; // "prepared", "progress", "finished"
    const FilingPreflight& preflight() const { return std::get<FilingPreflight>(events.front()); }
    const FilingOutcome& outcome() const { return std::get<FilingOutcome>(events.back()); }
};

class FilingRunnerVault : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // Home holds no note, so it has to be made here. A pass needs more than one folder to
        // choose from and refuses with Work alone.
        for (const char* folder : {"Work", "Home"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        write("Inbox/Trip.md", "Pack bags for the trip to Oslo");
        write("Inbox/Bills.md", "Pay the electricity bill");
        write("Inbox/Plan.md", "Quarterly plan for the team");
        write("Work/Report.md", "Filed report");
    }
    void TearDown() override
    {
        // A cancelled pass's worker may still be ending; it uses this fixture's clock and sleep.
        FilingRun::endAll();
        // The hook is global and would carry over into the next test. It is cleared after the
        // passes have ended, so that no worker is still reading through it.
        AtomicWrite::setReadHookForTesting({});
    }

    void write(const QString& relative, const QByteArray& text) { testsupport::writeFile(path(relative), text); }

    FilingRunner::Inputs inputs(std::shared_ptr<ScriptedChoiceProvider> provider)
    {
        FilingRunner::Inputs in(Vault(dir.path()), provider, QStringLiteral("m1"));
        // All inputs of one test share this ledger, which is how a second pass finds what the
        // first one decided.
        in.ledger = ledger;
        // Without hints the tests need no index and no vectors; those that are about hints put
        // their own source here.
        in.hintSource = std::make_shared<NoHintSource>(NoHintSource::indexBusy());
        // Waits are written down instead of slept, so a retry costs the test no time and its
        // length can be checked.
        in.configuration.sleep = [this](double seconds, std::stop_token) { waits.append(seconds); };
        // Each reading moves the clock on by 0.25, so a question timed by one reading before and
        // one after takes exactly 0.25 seconds.
        in.clock = [this] { return clockSeconds += 0.25; };
        return in;
    }

    static RunResult run(const FilingRunner::Inputs& in, std::stop_token stop = {})
    {
        RunResult result;
        FilingRunner::execute(
            in,
            [&](FilingEvent event) {
                // Indexed by the position of the event's type in the variant, so these names must
                // follow the order of its alternatives.
                static const char* names[] = {"prepared", "progress", "finished"};
                result.kinds.append(names[event.index()]);
                result.events.push_back(std::move(event));
            },
            stop);
        // Any test that goes through run() and gets an outcome also checks that no note dropped
        // out of the count. The test for empty must come first, since back() needs an element.
        if (!result.events.empty() && std::holds_alternative<FilingOutcome>(result.events.back())) {
            EXPECT_TRUE(result.outcome().coverage.identityHolds());
        }
        return result;
    }

    std::shared_ptr<InMemoryFilingLedger> ledger = std::make_shared<InMemoryFilingLedger>();
    QList<double> waits;
    double clockSeconds = 0;
};

TEST_F(FilingRunnerVault, APassFromPreflightToPlanAndASecondPassAsksNothing)
{
    // With a batch size of 2, three notes make one question for two of them and one for the note
    // left over. The first reply therefore has the slots "note1" and "note2", the second has
    // "folder".
    auto provider = std::make_shared<ScriptedChoiceProvider>(
        std::vector<RunnerReply>{QMap<QString, QString>{{"note1", "Work"}, {"note2", "Home"}},
                           QMap<QString, QString>{{"folder", "Home"}}},
        2);
    const RunResult first = run(inputs(provider));
    EXPECT_EQ(first.kinds, (QStringList{"prepared", "progress", "progress", "finished"}));
    const FilingPreflight& preflight = first.preflight();
    EXPECT_EQ(preflight.inScope, 3);
    EXPECT_EQ(preflight.askable, 3);
    EXPECT_EQ(preflight.estimatedCalls, 2);
    // Two calls at the 0.5 seconds assumed for a call when nothing has been measured.
    EXPECT_EQ(preflight.estimatedSeconds, 1.0);
    EXPECT_EQ(preflight.hintsUnavailable, QStringLiteral("the index hasn't finished reading your notes yet"));
    ASSERT_EQ(provider->questions.size(), 2u);
    EXPECT_EQ(provider->questions[0].slots.size(), 2u);
    // A note left alone is asked with the single question, not with a batch of one.
    EXPECT_EQ(provider->questions[1].slots[0].name, QStringLiteral("folder"));

    const FilingOutcome& outcome = first.outcome();
    EXPECT_EQ(outcome.modelKey, QStringLiteral("ollama/m1#p1"));
    EXPECT_EQ(outcome.plan.operations.size(), 3u);
    EXPECT_EQ(outcome.coverage.decidedNow, 3);
    EXPECT_EQ(outcome.report.calls, 2);
    EXPECT_EQ(outcome.report.callSeconds, (std::vector<double>{0.25, 0.25}));
    EXPECT_GT(outcome.report.duration, 0);
    EXPECT_EQ(ledger->count(), 3);
    // The second progress event comes after the last question, so it counts all three notes and
    // all three moves.
    EXPECT_EQ(std::get<FilingProgress>(first.events[2]).line(), QStringLiteral("Filed 3 of 3 \u00B7 3 moves"));

    // The script is empty, so any question would be recorded and fail. The first pass only planned
    // its moves, so the same three notes are still in the inbox, now with decisions in the ledger.
    auto silent = std::make_shared<ScriptedChoiceProvider>(std::vector<RunnerReply>{}, 2);
    const RunResult second = run(inputs(silent));
    EXPECT_TRUE(silent->questions.empty());
    // No question was asked, so there is no progress event between the two ends.
    EXPECT_EQ(second.kinds, (QStringList{"prepared", "finished"}));
    EXPECT_EQ(second.preflight().decidedEarlier, 3);
    EXPECT_EQ(second.outcome().coverage.fromCache, 3);
    EXPECT_EQ(second.outcome().plan.operations, first.outcome().plan.operations);
}

TEST_F(FilingRunnerVault, EachWaitingNoteIsAskedWithItsNearestFiledNotesWhoseVoteDecidesTheTier)
{
    // Filed notes in two folders, on two axes; the waiting notes lean towards one folder or the other.
    QHash<QString, std::vector<float>> vectors;
    // Work notes lie near the first axis and Home notes near the second, spreading towards each
    // other as i grows: i = 3 gives (1, 0.3) and (0.3, 1). The two groups stay apart, since even i
    // = 5 reaches just halfway.
    for (int i = 0; i < 6; ++i) {
        const QString work = QStringLiteral("Work/w%1.md").arg(i);
        const QString home = QStringLiteral("Home/h%1.md").arg(i);
        write(work, "Work note number " + QByteArray::number(i));
        write(home, "Home note number " + QByteArray::number(i));
        vectors.insert(work, {1.0f, 0.1f * float(i)});
        vectors.insert(home, {0.1f * float(i), 1.0f});
    }
    vectors.insert(QStringLiteral("Work/Report.md"), {1.0f, 0.0f});
    // A piece of each waiting note's text that appears in no other note, used further down to find
    // the question about it.
    const QHash<QString, QString> excerpts{{QStringLiteral("Inbox/Trip.md"), QStringLiteral("Pack bags")},
                                           {QStringLiteral("Inbox/Bills.md"), QStringLiteral("electricity bill")},
                                           {QStringLiteral("Inbox/Plan.md"), QStringLiteral("Quarterly plan")}};
    // Trip lies between the Home notes for i = 3 and i = 4, so its five nearest are all from Home.
    // Bills and Plan lie among the Work notes in the same way.
    vectors.insert(QStringLiteral("Inbox/Trip.md"), {0.35f, 1.0f});
    vectors.insert(QStringLiteral("Inbox/Bills.md"), {1.0f, 0.45f});
    vectors.insert(QStringLiteral("Inbox/Plan.md"), {1.0f, 0.2f});
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    // The index file is kept outside the vault folder, and it is filled before the pass starts so
    // that the filed notes are in it.
    auto index = std::make_shared<NoteIndex>(support.path() + QStringLiteral("/index.sqlite"));
    index->fullReindex(Vault(dir.path()));

    const QMap<QString, QString> home{{"folder", "Home"}};
    // The batch size is 1 because hints go into the question about a single note; a batch question
    // takes none.
    auto provider = std::make_shared<ScriptedChoiceProvider>(std::vector<RunnerReply>{home, home, home}, 1);
    FilingRunner::Inputs in = inputs(provider);
    in.index = index;
    in.hintSource = std::make_shared<FixedHintSource>(vectors);
    const RunResult result = run(in);
    EXPECT_EQ(result.preflight().hintsUnavailable, std::nullopt);

    // The pool the hints come from: every filed note with its vector, as the filing rules keep them.
    std::vector<FilingPoolNote> notes;
    for (auto it = vectors.constBegin(); it != vectors.constEnd(); ++it) {
        if (!it.key().startsWith(QStringLiteral("Inbox/")))
            notes.push_back(FilingPoolNote{it.key(), it.key().section(u'/', -1).chopped(3), QString(), it.value()});
    }
    // A QHash has no fixed order, so the notes are sorted by path to make the pool the same on
    // each run.
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    const std::vector<FilingPoolNote> pool = FilingHints::pool(notes, result.outcome().taxonomy);
    // Six notes in each folder and Work/Report.md make 13, so the filing rules kept them all.
    ASSERT_EQ(pool.size(), 13u);

    ASSERT_EQ(provider->questions.size(), 3u);
    for (auto it = excerpts.constBegin(); it != excerpts.constEnd(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        const std::vector<FilingHint> nearest = FilingHints::neighbours(vectors.value(it.key()), it.key(), pool, 5);
        ASSERT_EQ(nearest.size(), 5u);
        // Found by its text, not by its position, so the test does not depend on the order in
        // which the notes are asked.
        const auto asked = std::find_if(provider->questions.begin(), provider->questions.end(),
                                        [&](const ChoiceQuestion& question) { return question.prompt.contains(it.value()); });
        ASSERT_NE(asked, provider->questions.end());
        EXPECT_TRUE(asked->prompt.contains(FilingHints::lines(nearest))) << qPrintable(asked->prompt);
        // The model said Home for every note: confident only where the neighbours' vote says Home too.
        const FilingTier tier = FilingHints::vote(nearest) == QStringLiteral("Home") ? FilingTier::confident
                                                                                      : FilingTier::unsure;
        EXPECT_EQ(result.outcome().plan.annotations.value(it.key()).tier, tier);
    }
    // The loop works out the tier with the same functions as the pass, so an error in them would
    // show on neither side. These two lines state the results outright: Home neighbours agree with
    // the model, Work neighbours do not.
    EXPECT_EQ(result.outcome().plan.annotations.value(QStringLiteral("Inbox/Trip.md")).tier, FilingTier::confident);
    EXPECT_EQ(result.outcome().plan.annotations.value(QStringLiteral("Inbox/Bills.md")).tier, FilingTier::unsure);
}

TEST_F(FilingRunnerVault, RefusalsComeBeforeAnyEvent)
{
    // This leaves Work as the one folder to file into.
    QDir(path("Home")).removeRecursively();
    auto provider = std::make_shared<ScriptedChoiceProvider>(std::vector<RunnerReply>{});
    // execute is called directly because run() would lose its events when a refusal is thrown. The
    // list has to stay empty through both refusals.
    std::vector<FilingEvent> events;
    try {
        FilingRunner::execute(inputs(provider), [&](FilingEvent event) { events.push_back(event); });
        ADD_FAILURE() << "no refusal";
    } catch (const FilingRefusal& refusal) {
        EXPECT_EQ(refusal, FilingRefusal::tooFewFolders(1));
    }
    EXPECT_TRUE(events.empty());

    // With Home back the number of folders is enough again, so the pass gets as far as looking for
    // notes. The one still there, Work/Report.md, is already filed.
    ASSERT_TRUE(QDir().mkpath(path("Home")));
    QDir(path("Inbox")).removeRecursively();
    try {
        FilingRunner::execute(inputs(provider), [&](FilingEvent event) { events.push_back(event); });
        ADD_FAILURE() << "no refusal";
    } catch (const FilingRefusal& refusal) {
        EXPECT_EQ(refusal, FilingRefusal::nothingToFile(1));
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(FilingRunnerVault, UnreadableNotesAreUndeliveredAndEmptyFilesAreEmptyNotes)
{
    // An empty file can be read, so it counts as junk and not as undelivered.
    write("Inbox/Untitled.md", "");
    // The extension .mdown counts as a note too, and the title check below expects all of it to be
    // removed.
    write("Inbox/x.mdown", "Some idea about the garden");
    const QString unreadable = path("Inbox/Plan.md");
    // Fails for this one path and lets other reads through, so the rest of the pass runs as usual.
    AtomicWrite::setReadHookForTesting([unreadable](const QString& read) {
        if (read == unreadable)
            throw Error(QStringLiteral("The file couldn't be read."));
    });
    // Of five notes in the inbox the empty one and the unreadable one are not asked about. The
    // other three fit into one batch of 5.
    auto provider = std::make_shared<ScriptedChoiceProvider>(std::vector<RunnerReply>{QMap<QString, QString>{
        {"note1", "Home"}, {"note2", "Home"}, {"note3", "Home"}}});
    const RunResult result = run(inputs(provider));
    EXPECT_EQ(result.preflight().undelivered, 1);
    EXPECT_EQ(result.preflight().junk, 1);
    EXPECT_TRUE(result.preflight().headline().contains(QStringLiteral("1 couldn't be read")));
    EXPECT_FALSE(result.preflight().headline().contains(QStringLiteral("iCloud")));
    const FilingOutcome& outcome = result.outcome();
    EXPECT_EQ(outcome.coverage.undelivered, 1);
    EXPECT_EQ(outcome.coverage.junk, 1);
    EXPECT_EQ(outcome.plan.annotations.value("Inbox/Untitled.md").reason, QStringLiteral("Nothing in it but the title"));
    // Titles are file names without their extension.
    EXPECT_TRUE(provider->questions[0].prompt.contains(QStringLiteral("title: x\n")));
    EXPECT_TRUE(outcome.coverage.lines("Scripted")[0].contains(QStringLiteral("1 couldn't be read")));
}

TEST_F(FilingRunnerVault, StopBeforeTheFirstQuestionStillGivesTheRememberedPlan)
{
    auto provider = std::make_shared<ScriptedChoiceProvider>(
        std::vector<RunnerReply>{QMap<QString, QString>{{"note1", "Work"}, {"note2", "Home"}, {"note3", "Home"}}});
    // This pass uses up the single reply and puts three decisions into the ledger.
    run(inputs(provider));
    // The one note without a decision, and so the one that the stopped pass does not look at.
    write("Inbox/New.md", "Something new");
    FilingRunner::Inputs in = inputs(provider);
    in.shouldStop = [] { return true; };
    const RunResult stopped = run(in);
    EXPECT_EQ(stopped.kinds, (QStringList{"prepared", "finished"}));
    EXPECT_TRUE(stopped.outcome().stopped);
    // A value of 0 is not the same as no value: it says that the pass was stopped before its first
    // question.
    EXPECT_EQ(stopped.outcome().coverage.stoppedAfter, 0);
    EXPECT_EQ(stopped.outcome().coverage.notLookedAt, 1);
    // The moves remembered for the other three notes are still planned, although this pass asked
    // nothing.
    EXPECT_EQ(stopped.outcome().plan.operations.size(), 3u);
    EXPECT_EQ(provider->questions.size(), 1u);
}

TEST_F(FilingRunnerVault, ErrorsWaitsAndLedgerFailures)
{
    // Three errors and three answers make the six calls counted below. Each of the three notes
    // still ends with a decision, so no error costs a note its place.
    auto provider = std::make_shared<ScriptedChoiceProvider>(
        std::vector<RunnerReply>{ChoiceError::busy(), ChoiceError::unparseable({"note1"}, "??"),
                           BrainError::http(503, "down"), QMap<QString, QString>{{"folder", "Work"}},
                           QMap<QString, QString>{{"folder", "Home"}}, QMap<QString, QString>{{"folder", "Home"}}},
        5);
    FilingRunner::Inputs in = inputs(provider);
    in.ledger = std::make_shared<FailingLedger>();
    in.hintSource = std::make_shared<ThrowingHintSource>();
    // A batch size of 0 is treated as one note per question, which gives 3 estimated calls for
    // three notes.
    in.configuration.batchSize = 0;
    const RunResult result = run(in);
    EXPECT_EQ(result.preflight().estimatedCalls, 3);
    EXPECT_EQ(result.preflight().hintsUnavailable, QStringLiteral("The embedder failed."));
    // Of the three errors just one leads to a wait, and it lasts 0.5 seconds.
    EXPECT_EQ(waits, QList<double>{0.5});
    const FilingReport& report = result.outcome().report;
    EXPECT_EQ(report.calls, 6);
    // Calls that ended in an error are counted in calls but not timed, so they do not change the
    // mean.
    EXPECT_EQ(report.callSeconds.size(), 3u);
    // The busy and the unparseable reply are not listed as errors; the failed request is.
    EXPECT_EQ(report.errors, QStringList{BrainError::http(503, "down").description()});
    // The decisions are written after each question, so the failing ledger is met three times.
    // They still count as decided.
    EXPECT_EQ(report.ledgerWriteFailures, 3);
    EXPECT_EQ(result.outcome().coverage.decidedNow, 3);
    EXPECT_EQ(report.embedded, 0);
}

TEST_F(FilingRunnerVault, CancellationAbortsTheQuestionInFlightWithoutAnOutcome)
{
    auto provider = std::make_shared<ScriptedChoiceProvider>(std::vector<RunnerReply>{});
    // Set before the pass starts, because the worker thread reads it.
    provider->blockUntilStopped = true;
    std::mutex lock;
    int signals = 0;
    // The callback is called from the worker thread, so the counter is kept under a lock.
    auto run = FilingRun::start(inputs(provider), [&] {
        std::lock_guard guard(lock);
        ++signals;
    });
    // The preflight is sent before the first question, so this returns even though the provider
    // will not answer.
    const auto prepared = run->next();
    ASSERT_TRUE(prepared && std::holds_alternative<FilingPreflight>(*prepared));
    // Cancelling sets off the stop token that the provider is waiting on; without that the
    // question would stay in flight for good.
    run->cancel();
    EXPECT_THROW(run->next(), FilingCancelled);
    bool ended = false;
    // The end of a cancelled pass is not a one-time message: asking again, in the form that does
    // not wait, throws too and sets ended.
    EXPECT_THROW(run->tryNext(&ended), FilingCancelled);
    EXPECT_TRUE(ended);
    // Once cancel has returned the consumer is told nothing more, not even the end of the pass.
    int toldBeforeCancel = 0;
    {
        // The lock is given up again before endAll, since a callback waiting for it would keep the
        // worker from ending.
        std::lock_guard guard(lock);
        toldBeforeCancel = signals;
    }
    EXPECT_LE(toldBeforeCancel, 1);
    // After this the worker is gone, so a late signal would already be in the count compared
    // below.
    FilingRun::endAll();
    std::lock_guard guard(lock);
    EXPECT_EQ(signals, toldBeforeCancel);
}

// The application ends every pass before it exits. A pass whose question waits for its key on a keyring that
// never answers (a locked keyring whose unlock prompt nobody answers) ends then without the keyring's answer,
// and sends nothing.
TEST_F(FilingRunnerVault, EndingEveryPassDoesNotWaitForAKeyringThatNeverAnswers)
{
    // Any request would be answered with an error and counted, so a count of 0 shows that the pass
    // sent none.
    testsupport::LoopbackServer server([](const testsupport::RecordedRequest&) {
        return testsupport::ScriptedReply::plain(500, "{}");
    });
    testsupport::HungKeyring keyring;
    // Put together by hand because inputs() takes a scripted provider. This one is given no key
    // and has to ask the keyring for it.
    FilingRunner::Inputs in(Vault(dir.path()),
                            std::make_shared<AnthropicProvider>(std::nullopt, testsupport::loopbackTransport(server)),
                            QStringLiteral("claude-sonnet-4-5"));
    in.ledger = ledger;
    in.hintSource = std::make_shared<NoHintSource>(NoHintSource::indexBusy());
    in.configuration.sleep = [](double, std::stop_token) {};
    const auto run = FilingRun::start(std::move(in));
    // The worker has to be inside the keyring read before the passes are ended. Otherwise the pass
    // could end before reaching it and the test would show nothing.
    ASSERT_TRUE(keyring.waitForReads()) << "the pass never read its key";
    FilingRun::endAll();
    // If the keyring had to let go by itself, endAll had been waiting for it.
    EXPECT_FALSE(keyring.releasedBySafety()) << "ending the pass waited for the keyring's answer";
    EXPECT_EQ(server.requestCount(), 0);
}

// Answers every slot with its first choice, but only once the test lets it: it does not listen to the stop
// token, like a request that cannot be aborted. A safety limit ends the wait should the test never release it.
class LatchedChoiceProvider final : public BrainProvider {
public:
    BrainProviderID id() const override { return BrainProviderID::ollama; }
    QString displayName() const override { return QStringLiteral("Latched"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return {}; }
    BrainEventStream stream(const BrainRequest&, const QString&) const override
    {
        return BrainEventStream::failed(BrainError::unavailable(QStringLiteral("Only choices here.")));
    }
    // One note per question, so the single answer released below stands for exactly one decision.
    int preferredChoiceBatchSize() const override { return 1; }
    ChoiceAnswer choose(const ChoiceQuestion& question, const QString&, std::stop_token) const override
    {
        std::unique_lock guard(m_lock);
        // Set and announced under the lock before waiting, so waitUntilAsked cannot miss a
        // question in flight. The wait then gives up the lock, which lets asking() and release()
        // in.
        m_asking = true;
        m_changed.notify_all();
        m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_released; });
        m_asking = false;
        ChoiceAnswer answer;
        // value(0) gives an empty string for a slot without choices, where an index would be out
        // of range.
        for (const ChoiceSlot& slot : question.slots)
            answer.picks.insert(slot.name, slot.choices.value(0));
        return answer;
    }
    // To be called before release(): afterwards a question is in flight only for a moment, and the
    // wait could miss it and never return.
    void waitUntilAsked() const
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_asking; });
    }
    bool asking() const
    {
        const std::lock_guard guard(m_lock);
        return m_asking;
    }
    void release()
    {
        {
            const std::lock_guard guard(m_lock);
            // The flag stays set, so questions asked after the release are answered at once.
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable bool m_asking = false;
    bool m_released = false;
};

TEST_F(FilingRunnerVault, CancellingOrDroppingARunReturnsWhileItsQuestionIsStillBusyAndDropsItsLateEvents)
{
    for (const bool dropHandle : {false, true}) {
        SCOPED_TRACE(dropHandle ? "the handle destroyed" : "the run cancelled");
        auto provider = std::make_shared<LatchedChoiceProvider>();
        FilingRunner::Inputs in(Vault(dir.path()), provider, QStringLiteral("m1"));
        // Each round gets its own ledger, so the count at the end belongs to this round alone.
        in.ledger = std::make_shared<InMemoryFilingLedger>();
        in.hintSource = std::make_shared<NoHintSource>(NoHintSource::indexBusy());
        // Nothing the worker uses belongs to the test's frame: it may outlive the handle.
        auto told = std::make_shared<std::atomic<int>>(0);
        // The callback holds its own share of the counter. The inputs are copied, so in.ledger can
        // still be read after the pass.
        auto run = FilingRun::start(in, [told] { ++*told; });
        const auto prepared = run->next();
        ASSERT_TRUE(prepared && std::holds_alternative<FilingPreflight>(*prepared));
        // Without this the cancellation could come before the question, and nothing would be in
        // flight to test.
        provider->waitUntilAsked();

        if (dropHandle)
            run.reset();
        else
            run->cancel();
        // Back at once: the question is still in flight.
        EXPECT_TRUE(provider->asking());
        // Read after cancel or reset has returned, because a signal up to that point is allowed.
        const int toldAtCancel = *told;

        // Answered now, the worker records it and would report progress: the event goes nowhere.
        provider->release();
        // Waits for the worker, which has its answer by now, so what it does last is over before
        // the checks.
        FilingRun::endAll();
        EXPECT_FALSE(provider->asking());
        EXPECT_EQ(*told, toldAtCancel);
        // In the round that dropped the handle there is nothing left to ask.
        if (run) {
            bool ended = false;
            EXPECT_THROW(run->tryNext(&ended), FilingCancelled);
            EXPECT_TRUE(ended);
        }
        // What the pass decided before it saw the cancellation is kept.
        EXPECT_EQ(std::static_pointer_cast<InMemoryFilingLedger>(in.ledger)->count(), 1);
    }
}

TEST_F(FilingRunnerVault, AGracefulStopThroughTheQueueStillFinishes)
{
    auto provider = std::make_shared<ScriptedChoiceProvider>(
        std::vector<RunnerReply>{QMap<QString, QString>{{"folder", "Work"}}, QMap<QString, QString>{{"folder", "Home"}}}, 1);
    // The user asks to stop while the first question is in flight: that question is still recorded.
    FilingRunner::Inputs in = inputs(provider);
    // False before the first question and true from then on, so the second scripted reply is not
    // used.
    in.shouldStop = [provider] { return !provider->questions.empty(); };
    in.configuration.sleep = {};
    auto run = FilingRun::start(in);
    QStringList kinds;
    // Unlike a cancelled pass, a stopped one ends in order: next() gives the outcome and then an
    // empty optional, which ends the loop.
    while (const auto event = run->next()) {
        kinds.append(QString::number(event->index()));
        if (const auto* outcome = std::get_if<FilingOutcome>(&*event)) {
            EXPECT_TRUE(outcome->stopped);
            // One question was answered before the stop took effect, so one move is planned and
            // the other notes count as not looked at.
            EXPECT_EQ(outcome->coverage.stoppedAfter, 1);
            EXPECT_EQ(outcome->plan.operations.size(), 1u);
            EXPECT_TRUE(outcome->coverage.identityHolds());
        }
    }
    // The positions of preflight, progress and outcome in the event variant, in the order they
    // came.
    EXPECT_EQ(kinds, (QStringList{"0", "1", "2"}));
}

TEST_F(FilingRunnerVault, JudgingFiledNotesInTheKeepFormLeavesKeptNotesAlone)
{
    // The replies follow the order of the questions: Bills, Plan and Trip from the inbox, then the
    // filed Report, which gets the keep answer.
    auto provider = std::make_shared<ScriptedChoiceProvider>(
        std::vector<RunnerReply>{QMap<QString, QString>{{"folder", "Home"}}, QMap<QString, QString>{{"folder", "Work"}},
                                 QMap<QString, QString>{{"folder", "Home"}},
                                 QMap<QString, QString>{{"folder", "(keep where it is)"}}},
        1);
    FilingRunner::Inputs in = inputs(provider);
    // With these options the filed note is judged too, so the scope grows from 3 notes to 4.
    in.bench = FilingRunner::BenchOptions{true, true};
    in.configuration.instructionForm = FilingPrompt::InstructionForm::keep;
    const RunResult result = run(in);
    EXPECT_EQ(result.preflight().inScope, 4);
    ASSERT_EQ(provider->questions.size(), 4u);
    EXPECT_TRUE(provider->questions[0].prompt.contains(QStringLiteral("Note title: Bills\nCurrent folder: (none yet)")));
    EXPECT_TRUE(provider->questions[3].prompt.contains(QStringLiteral("Note title: Report\nCurrent folder: Work/")));
    const FilingOutcome& outcome = result.outcome();
    // Keeping a note is a decision like any other: it counts as decided now and not as declined.
    EXPECT_EQ(outcome.coverage.decidedNow, 4);
    EXPECT_EQ(outcome.coverage.declined, 0);
    QStringList moved;
    for (const VaultOperation& operation : outcome.plan.operations)
        moved.append(operation.from);
    // The kept note gives neither a move nor an annotation, so it does not appear in the plan.
    EXPECT_EQ(moved, (QStringList{"Inbox/Bills.md", "Inbox/Plan.md", "Inbox/Trip.md"}));
    EXPECT_FALSE(outcome.plan.annotations.contains("Work/Report.md"));
}

TEST(FilingRunnerKeys, ModelKeysAndDefaultSleep)
{
    EXPECT_EQ(FilingRunner::modelKey(BrainProviderID::anthropic, "m1"), QStringLiteral("anthropic/m1#p1"));
    EXPECT_EQ(FilingRunner::modelKey(BrainProviderID::openai, "m1"), QStringLiteral("openai/m1#p1"));
    // When a system version is given it becomes part of the key, so the same model under 6.1.0 and
    // 6.2.0 has two different keys.
    EXPECT_EQ(FilingRunner::modelKey(BrainProviderID::apple, "base", "6.1.0"), QStringLiteral("apple/base#p1#os6.1.0"));
    EXPECT_NE(FilingRunner::modelKey(BrainProviderID::apple, "base", "6.1.0"),
              FilingRunner::modelKey(BrainProviderID::apple, "base", "6.2.0"));
    // Three numbers with dots between them and nothing else, the same shape as the version used in
    // the keys above.
    EXPECT_TRUE(FilingRunner::systemVersion().contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))));

    std::stop_source stopped;
    // The stop is requested before the sleep begins, so it must throw at once. If it ignored the
    // token, the test would hang for an hour.
    stopped.request_stop();
    EXPECT_THROW(FilingRunner::Configuration::defaultSleep(3600, stopped.get_token()), FilingCancelled);
    // A negative time returns without an error, and an empty stop token is accepted.
    EXPECT_NO_THROW(FilingRunner::Configuration::defaultSleep(-1, {}));
}

} // namespace
} // namespace vesk
