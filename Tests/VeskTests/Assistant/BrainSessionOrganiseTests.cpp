// Organising the vault from a scripted filing run, and applying its plan with switched destinations.

#include "Assistant/BrainSessionFixture.h"

#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/InMemoryFilingLedger.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// A ledger that records which moves it was told were carried out.
class OrganiseRecordingLedger final : public FilingLedger {
public:
    QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>&) const override { return {}; }
    void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>&) override {}
    void markApplied(const QMap<QString, QString>& moves, const QString& modelKey) override
    {
        const std::lock_guard guard(lock);
        applied.push_back({moves, modelKey});
    }
    void forgetDecisions(const QStringList&, const QString&) override {}
    QSet<QString> userPlaced(const std::vector<FilingLedgerKey>&) const override { return {}; }

    std::mutex lock;
    std::vector<std::pair<QMap<QString, QString>, QString>> applied;
};

// A model that answers every slot with its first choice. A question asked while `holdNext` is set waits
// until `release`, without listening to its stop token, like a request that cannot be aborted; a safety
// limit ends the wait should the test never release it.
class HeldChooser final : public BrainProvider {
public:
    BrainProviderID id() const override { return BrainProviderID::anthropic; }
    QString displayName() const override { return QStringLiteral("Held"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return ScriptedBrain::twoModels(); }
    BrainEventStream stream(const BrainRequest&, const QString&) const override
    {
        return BrainEventStream::failed(BrainError::unavailable(QStringLiteral("Only choices here.")));
    }
    int preferredChoiceBatchSize() const override { return 1; }
    ChoiceAnswer choose(const ChoiceQuestion& question, const QString&, std::stop_token) const override
    {
        std::unique_lock guard(m_lock);
        if (m_holdNext) {
            m_holdNext = false;
            ++m_held;
            m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_released; });
            --m_held;
        }
        ChoiceAnswer answer;
        for (const ChoiceSlot& slot : question.slots)
            answer.picks.insert(slot.name, slot.choices.value(0));
        return answer;
    }
    void holdNext()
    {
        const std::lock_guard guard(m_lock);
        m_holdNext = true;
    }
    int held() const
    {
        const std::lock_guard guard(m_lock);
        return m_held;
    }
    void release()
    {
        {
            const std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable bool m_holdNext = false;
    mutable int m_held = 0;
    bool m_released = false;
};

class BrainSessionOrganiseTest : public BrainSessionFixture {
protected:
    BrainSessionOrganiseTest() : BrainSessionFixture(QStringLiteral("brain-organise")) {}

    void TearDown() override
    {
        // No pass's worker outlives the test that started it (the scripts use the test's frame).
        FilingRun::endAll();
        BrainSessionFixture::TearDown();
    }

    void SetUp() override
    {
        BrainSessionFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("Vault"));
        writeFile(root + QStringLiteral("/Inbox/Idea.md"), "an idea");
        writeFile(root + QStringLiteral("/Projects/Alpha.md"), "alpha");
        writeFile(root + QStringLiteral("/Areas/Home.md"), "home");
        vault = startedVault(root);
    }

    // A session whose organise passes run `script` in place of the filing runner.
    std::unique_ptr<BrainSession> sessionRunning(
        std::function<void(const FilingRunner::Inputs&, const std::function<void(FilingEvent)>&, std::stop_token)> script)
    {
        store(QStringLiteral("anthropic"));
        BrainSession::Options options = sessionOptions(brain);
        options.runFiling = std::move(script);
        auto session = std::make_unique<BrainSession>(options);
        session->attach(vault.get());
        return session;
    }

    // A session whose organise passes are the filing runner's own, asking `chooser`.
    std::unique_ptr<BrainSession> sessionAsking(std::shared_ptr<HeldChooser> chooser)
    {
        store(QStringLiteral("anthropic"));
        BrainSession::Options options = sessionOptions(nullptr);
        options.makeProvider = [chooser](BrainProviderID id) -> std::shared_ptr<BrainProvider> {
            if (id == BrainProviderID::anthropic)
                return chooser;
            if (id == BrainProviderID::apple)
                return nullptr;
            return std::make_shared<ScriptedBrain>(id, false, ScriptedBrain::twoModels());
        };
        auto session = std::make_unique<BrainSession>(options);
        session->attach(vault.get());
        return session;
    }

    static FilingPreflight preflight()
    {
        FilingPreflight p;
        p.inScope = 1;
        p.askable = 1;
        p.taxonomy.targets = {QStringLiteral("Projects"), QStringLiteral("Areas")};
        return p;
    }

    static FilingOutcome movingIdea()
    {
        FilingOutcome outcome;
        outcome.plan.summary = QStringLiteral("File 1 note");
        const VaultOperation toProjects =
            VaultOperation::renameNote(QStringLiteral("Inbox/Idea.md"), QStringLiteral("Projects/Idea.md"));
        const VaultOperation toAreas =
            VaultOperation::renameNote(QStringLiteral("Inbox/Idea.md"), QStringLiteral("Areas/Idea.md"));
        outcome.plan.operations = {toProjects, VaultOperation::trashNote(QStringLiteral("Areas/Home.md"))};
        PlanAnnotation annotation;
        annotation.alternatives = {{QStringLiteral("Projects"), toProjects, std::nullopt},
                                   {QStringLiteral("Areas"), toAreas, std::nullopt}};
        outcome.plan.annotations.insert(QStringLiteral("Inbox/Idea.md"), annotation);
        outcome.coverage.inScope = 1;
        outcome.coverage.decidedNow = 1;
        outcome.coverage.askable = 1;
        outcome.modelKey = QStringLiteral("anthropic/big-1");
        outcome.taxonomy.candidatePaths = {QStringLiteral("Inbox/Idea.md")};
        return outcome;
    }

    std::shared_ptr<ScriptedBrain> brain =
        std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
    QString root;
    std::unique_ptr<VaultSession> vault;
};

TEST_F(BrainSessionOrganiseTest, APassEndsInItsReportAndThePlan)
{
    auto session = sessionRunning([](const FilingRunner::Inputs& inputs, const auto& emit, std::stop_token) {
        EXPECT_FALSE(inputs.settings.has_value());
        EXPECT_EQ(inputs.model, QStringLiteral("big-1"));
        emit(preflight());
        emit(FilingProgress{1, 1, 1, QStringLiteral("Idea")});
        emit(movingIdea());
    });
    session->organiseVault();
    ASSERT_EQ(session->turns().size(), 2u);
    EXPECT_EQ(session->turns()[0].text, QStringLiteral("Organise my notes"));
    EXPECT_TRUE(session->turns()[1].isOrganiserReport);
    EXPECT_TRUE(session->isOrganising());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isOrganising(); }, 30000));

    const FilingOutcome outcome = movingIdea();
    const QStringList coverage = outcome.coverage.lines(QStringLiteral("Claude"));
    const ChatTurn& report = session->turns()[1];
    EXPECT_EQ(report.text, (preflight().lines() + QStringList{QString(), QStringLiteral("File 1 note")} + coverage).join(u'\n'));
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_EQ(report.planOperations, 1); // the trash is not a filing step
    ASSERT_EQ(session->pendingPlan().size(), 1u);
    EXPECT_EQ(session->pendingPlanCoverage(), coverage);
    ASSERT_TRUE(session->organiseResult().has_value());
    EXPECT_EQ(session->organiseResult()->modelKey, QStringLiteral("anthropic/big-1"));
    EXPECT_EQ(session->organiseResult()->paths, QStringList{QStringLiteral("Inbox/Idea.md")});
    EXPECT_EQ(session->lastCoverage(), coverage.value(0));
    // The second alternative carries its own validation.
    const std::optional<PlanAnnotation>& annotation = session->pendingPlan()[0].annotation;
    ASSERT_TRUE(annotation.has_value());
    ASSERT_EQ(annotation->alternatives.size(), 2u);
}

TEST_F(BrainSessionOrganiseTest, RefusalsFailuresAndAnEndWithoutOutcome)
{
    struct Case {
        const char* name;
        std::function<void(const std::function<void(FilingEvent)>&)> script;
        QString text;
        std::optional<QString> failure;
    };
    const QString nothing = FilingRefusal::nothingToFile(3).message();
    const QString tooFew = FilingRefusal::tooFewFolders(1).message();
    const std::vector<Case> cases{
        {"nothing to file", [](const auto&) { throw FilingRefusal::nothingToFile(3); }, nothing, std::nullopt},
        {"too few folders", [](const auto&) { throw FilingRefusal::tooFewFolders(1); }, QString(), tooFew},
        {"a provider error",
         [](const auto&) { throw BrainError::unavailable(QStringLiteral("The model is busy.")); }, QString(),
         QStringLiteral("The model is busy.")},
        {"cancelled by the provider", [](const auto&) { throw BrainError::cancelled(); }, QString(),
         QStringLiteral("Stopped.")},
        {"no outcome",
         [](const auto& emit) {
             emit(preflight());
             emit(FilingProgress{2, 5, 0, QStringLiteral("Two")});
         },
         FilingProgress{2, 5, 0, QStringLiteral("Two")}.line(),
         QStringLiteral("The organiser stopped without a result. Nothing was changed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessionRunning(
            [script = c.script](const FilingRunner::Inputs&, const auto& emit, std::stop_token) { script(emit); });
        session->organiseVault();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isOrganising(); }, 30000));
        const ChatTurn& report = session->turns().back();
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_FALSE(report.streaming);
        EXPECT_FALSE(session->isStreaming());
        EXPECT_TRUE(session->pendingPlan().empty());
        if (c.text == nothing || c.failure == tooFew) {
            EXPECT_EQ(session->lastCoverage(), c.text.isEmpty() ? c.failure : c.text);
        }
    }
}

TEST_F(BrainSessionOrganiseTest, StoppingAsksOnceAndTheDecisionsSoFarBecomeThePlan)
{
    std::atomic<bool> waiting{false};
    auto session = sessionRunning([&](const FilingRunner::Inputs& inputs, const auto& emit, std::stop_token stop) {
        emit(preflight());
        emit(FilingProgress{0, 4, 0, QStringLiteral("Idea")});
        waiting = true;
        while (!inputs.shouldStop() && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        emit(movingIdea());
    });
    session->stopOrganising(); // nothing runs: nothing changes
    EXPECT_FALSE(session->organiseStopRequested());
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return waiting && session->turns().back().text == FilingProgress{0, 4, 0, QStringLiteral("Idea")}.line();
    }, 10000));
    session->stopOrganising();
    session->stopOrganising();
    EXPECT_TRUE(session->organiseStopRequested());
    const QString stopping = FilingProgress{0, 4, 0, QStringLiteral("Idea")}.line()
                             + QStringLiteral("\nStopping after this note \u2014 the review will show what's done so far");
    EXPECT_EQ(session->turns().back().text, stopping);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isOrganising(); }, 30000));
    EXPECT_FALSE(session->organiseStopRequested());
    EXPECT_EQ(session->pendingPlan().size(), 1u);
}

TEST_F(BrainSessionOrganiseTest, CancellingAPassKeepsWhatTheLedgerLearnt)
{
    auto session = sessionRunning([](const FilingRunner::Inputs&, const auto& emit, std::stop_token stop) {
        emit(preflight());
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw BrainError::cancelled();
    });
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->lastCoverage() == preflight().headline(); }, 30000));
    session->cancel();
    const ChatTurn& report = session->turns().back();
    EXPECT_EQ(report.text, QStringLiteral("Nothing was proposed. The answers so far are kept \u2014 organise again to "
                                          "pick up where this left off."));
    EXPECT_EQ(report.failure, QStringLiteral("Stopped."));
    EXPECT_FALSE(session->isOrganising());
    QTest::qWait(30);
    EXPECT_EQ(session->turns().back().failure, QStringLiteral("Stopped.")); // the ended run posts nothing
}

TEST_F(BrainSessionOrganiseTest, ApplyingTakesTheSwitchedDestinationAndTellsTheLedger)
{
    auto session = sessionRunning([](const FilingRunner::Inputs&, const auto& emit, std::stop_token) {
        emit(preflight());
        emit(movingIdea());
    });
    QHash<QString, QString> followed;
    session->onNotesMoved = [&](const QHash<QString, QString>& renamed, const QSet<QString>&) { followed = renamed; };
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->pendingPlan().empty(); }, 30000));
    const std::vector<VaultPlanExecutor::Preview> previews = session->pendingPlan();
    auto ledger = std::make_shared<OrganiseRecordingLedger>();
    OrganiseResult organise = *session->organiseResult();
    organise.ledger = ledger;
    std::map<int, VaultOperation> destinations{
        {previews[0].id, VaultOperation::renameNote(QStringLiteral("Inbox/Idea.md"), QStringLiteral("Areas/Idea.md"))}};
    session->applyPendingPlan(previews, destinations, organise, root);
    // The sheet closing at once changes nothing of what is applied.
    session->discardPendingPlan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->lastPlanReport().has_value(); }, 30000));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Areas/Idea.md")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Projects/Idea.md")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Inbox/Idea.md")));
    EXPECT_EQ(readFile(root + QStringLiteral("/Areas/Idea.md")), QByteArray("an idea"));
    ASSERT_EQ(ledger->applied.size(), 1u);
    EXPECT_EQ(ledger->applied[0].first.value(QStringLiteral("Inbox/Idea.md")), QStringLiteral("Areas/Idea.md"));
    EXPECT_EQ(ledger->applied[0].second, QStringLiteral("anthropic/big-1"));
    EXPECT_EQ(followed.value(QStringLiteral("Inbox/Idea.md")), QStringLiteral("Areas/Idea.md"));
    EXPECT_TRUE(session->pendingPlan().empty());
}

TEST_F(BrainSessionOrganiseTest, AForbiddenDestinationIsCheckedAgainOnApply)
{
    auto session = sessionRunning([](const FilingRunner::Inputs&, const auto& emit, std::stop_token) {
        emit(preflight());
        emit(movingIdea());
    });
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->pendingPlan().empty(); }, 30000));
    const std::vector<VaultPlanExecutor::Preview> previews = session->pendingPlan();
    OrganiseResult organise = *session->organiseResult();
    organise.forbiddenFolders = {QStringLiteral("Areas")};
    std::map<int, VaultOperation> destinations{
        {previews[0].id, VaultOperation::renameNote(QStringLiteral("Inbox/Idea.md"), QStringLiteral("Areas/Idea.md"))}};
    session->applyPendingPlan(previews, destinations, organise, root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->lastPlanReport().has_value(); }, 30000));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Inbox/Idea.md")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Areas/Idea.md")));
}

TEST_F(BrainSessionOrganiseTest, ACancelReturnsWhileThePassIsStillAskingAndNothingItSaysLaterArrives)
{
    auto chooser = std::make_shared<HeldChooser>();
    auto session = sessionAsking(chooser);

    // The filing runner's own pass, cancelled while its question is in flight.
    chooser->holdNext();
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->held() == 1; }, 30000));
    session->cancel();
    EXPECT_EQ(chooser->held(), 1); // back at once, the question still unanswered
    EXPECT_FALSE(session->isOrganising());
    EXPECT_FALSE(session->isStreaming());
    EXPECT_EQ(session->turns().back().failure, QStringLiteral("Stopped."));

    // A new pass starts at once, beside the old worker, and ends with its own plan.
    session->organiseVault();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isOrganising(); }, 30000));
    EXPECT_EQ(session->turns().back().failure, std::nullopt);
    ASSERT_EQ(session->pendingPlan().size(), 1u);
    EXPECT_EQ(session->pendingPlan()[0].operation.from, QStringLiteral("Inbox/Idea.md"));

    // A session destroyed while its pass is asking goes at once too. (The index remembers the first note's
    // decision, so a new note is what this pass asks about.)
    writeFile(root + QStringLiteral("/Inbox/Garden.md"), "Plant the beans along the fence in spring");
    {
        auto other = sessionAsking(chooser);
        chooser->holdNext();
        other->organiseVault();
        ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->held() == 2; }, 30000));
    }
    EXPECT_EQ(chooser->held(), 2);

    // The held questions are answered: both old workers go on to record and report, and end; what they
    // report reaches neither the session nor its new pass.
    std::vector<QString> texts;
    for (const ChatTurn& turn : session->turns())
        texts.push_back(turn.text);
    int turnsChanges = 0;
    QObject::connect(session.get(), &BrainSession::turnsChanged, [&] { ++turnsChanges; });
    chooser->release();
    FilingRun::endAll();
    EXPECT_EQ(chooser->held(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(turnsChanges, 0);
    ASSERT_EQ(session->turns().size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(session->turns()[i].text, texts[i]) << i;
    EXPECT_EQ(session->pendingPlan().size(), 1u);
    EXPECT_FALSE(session->isOrganising());
}

} // namespace
