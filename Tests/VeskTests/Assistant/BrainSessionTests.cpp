#include "Assistant/BrainSessionFixture.h"

#include "Brain/AnthropicProvider.h"
#include "Brain/Keychain.h"
#include "Brain/VaultOrganiser.h"
#include "Model/Assistant/TurnModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSignalSpy>

#include <cstdio>
#include <future>
#include <thread>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

class BrainSessionTest : public BrainSessionFixture {
protected:
    BrainSessionTest() : BrainSessionFixture(QStringLiteral("brain-session")) {}

    std::shared_ptr<ScriptedBrain> anthropic =
        std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
};

// ---- Attaching, clearing, cancelling ----

TEST_F(BrainSessionTest, AttachKeepsOrDropsTheTranscriptByVault)
{
    const QString first = makeVaultFolder(QStringLiteral("First"));
    const QString second = makeVaultFolder(QStringLiteral("Second"));
    auto vaultA = startedVault(first);
    auto vaultA2 = startedVault(first);
    auto vaultB = startedVault(second);

    struct Case {
        const char* name;
        std::function<void(BrainSession&)> then;
        bool keepsTurns;
    };
    const std::vector<Case> cases{
        {"the same session again", [&](BrainSession& s) { s.attach(vaultA.get()); }, true},
        {"another session object of the same vault", [&](BrainSession& s) { s.attach(vaultA2.get()); }, true},
        {"a session of another vault", [&](BrainSession& s) { s.attach(vaultB.get()); }, false},
        {"no session after a vault", [&](BrainSession& s) { s.attach(nullptr); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        anthropic->script(ScriptedBrain::text({QStringLiteral("Hello.")}));
        auto session = readySession(anthropic);
        session->attach(vaultA.get());
        session->ask(QStringLiteral("Hi"), std::nullopt, std::nullopt, std::nullopt, true);
        ASSERT_TRUE(settled(*session));
        NoteEdit edit;
        edit.notePath = QStringLiteral("a.md");
        session->setPendingEdit(edit);
        c.then(*session);
        EXPECT_EQ(session->turns().size(), c.keepsTurns ? 2u : 0u);
        EXPECT_EQ(session->pendingEdit().has_value(), c.keepsTurns);
    }
}

TEST_F(BrainSessionTest, APlanOfOneVaultIsNeverAppliedToAnother)
{
    const QString first = makeVaultFolder(QStringLiteral("First"));
    const QString second = makeVaultFolder(QStringLiteral("Second"));
    writeFile(first + QStringLiteral("/Note.md"), "one");
    writeFile(second + QStringLiteral("/Note.md"), "two");
    auto vaultA = startedVault(first);
    auto vaultB = startedVault(second);
    anthropic->script(ScriptedBrain::text(
        {QStringLiteral("Here.\n```json\n{\"summary\": \"Trash it\", \"operations\": [{\"op\": \"trash_note\", "
                        "\"path\": \"Note.md\"}]}\n```")}));
    auto session = readySession(anthropic);
    session->attach(vaultA.get());
    session->ask(QStringLiteral("Tidy up"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->pendingPlan().empty(); }, 30000));
    const auto previews = session->pendingPlan();

    session->attach(vaultB.get());
    EXPECT_TRUE(session->pendingPlan().empty());
    EXPECT_FALSE(session->organiseResult().has_value());
    // A review sheet still holding the old previews and the first vault's root applies nothing.
    session->applyPendingPlan(previews, {}, std::nullopt, first);
    session->applyPendingPlan(previews, {});
    QTest::qWait(50);
    EXPECT_TRUE(QFileInfo::exists(second + QStringLiteral("/Note.md")));
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/Note.md")));
    EXPECT_FALSE(session->lastPlanReport().has_value());
}

TEST_F(BrainSessionTest, CancelSettlesTheAnswerByWhatArrived)
{
    struct Case {
        const char* name;
        QStringList received;
        std::optional<QString> failure;
        QString text;
    };
    const std::vector<Case> cases{
        {"some words", {QStringLiteral("Half an ans")}, std::nullopt, QStringLiteral("Half an ans")},
        {"only blanks", {QStringLiteral(" \t ")}, QStringLiteral("Stopped."), QStringLiteral(" \t ")},
        {"nothing", {}, QStringLiteral("Stopped."), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto brain = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, true, ScriptedBrain::twoModels());
        ScriptedBrain::Reply reply = ScriptedBrain::text(c.received, std::nullopt);
        reply.events.pop_back();
        reply.hold = true;
        brain->script(reply);
        auto session = readySession(brain);
        session->ask(QStringLiteral("Question"), std::nullopt, std::nullopt, std::nullopt, true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return session->turns().size() == 2 && session->turns().back().text == c.text; }, 10000));
        const quint64 before = session->generation();
        session->cancel();
        EXPECT_GT(session->generation(), before);
        EXPECT_FALSE(session->isStreaming());
        ASSERT_EQ(session->turns().size(), 2u);
        EXPECT_FALSE(session->turns().back().streaming);
        EXPECT_EQ(session->turns().back().failure, c.failure);
        EXPECT_EQ(session->turns().back().text, c.text);
        // Nothing of the stopped stream arrives afterwards.
        brain->release();
        QTest::qWait(30);
        EXPECT_EQ(session->turns().back().text, c.text);
    }
}

TEST_F(BrainSessionTest, CancelWithNothingRunningAndClearKeepingThePlan)
{
    anthropic->script(ScriptedBrain::text({QStringLiteral("Fine.")}));
    auto session = readySession(anthropic);
    session->ask(QStringLiteral("Hi"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(settled(*session));
    const std::vector<ChatTurn> before = session->turns();
    session->cancel();
    ASSERT_EQ(session->turns().size(), before.size());
    EXPECT_EQ(session->turns().back().failure, std::nullopt);
    EXPECT_EQ(session->turns().back().text, QStringLiteral("Fine."));

    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    writeFile(root + QStringLiteral("/A.md"), "a");
    auto vault = startedVault(root);
    session->attach(vault.get());
    session->extractPlan(QStringLiteral("```json\n{\"summary\": \"s\", \"operations\": [{\"op\": \"trash_note\", "
                                        "\"path\": \"A.md\"}]}\n```"),
                         std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->pendingPlan().empty(); }, 30000));
    session->clear();
    EXPECT_TRUE(session->turns().empty());
    EXPECT_EQ(session->pendingPlan().size(), 1u);
}

TEST_F(BrainSessionTest, HistoryLeavesOutFailuresBlanksAndReports)
{
    auto session = readySession(anthropic);
    EXPECT_TRUE(session->conversationHistory(6).empty());
    // Five exchanges: the history before the last answer is the last six of the nine turns before it.
    anthropic->script(ScriptedBrain::text({QStringLiteral("Answer.")}));
    for (int i = 0; i < 5; ++i) {
        session->ask(QStringLiteral("Q%1").arg(i), std::nullopt, std::nullopt, std::nullopt, true);
        ASSERT_TRUE(settled(*session));
    }
    const std::vector<BrainMessage> history = session->conversationHistory(6);
    ASSERT_EQ(history.size(), 6u);
    EXPECT_EQ(history.front().text, QStringLiteral("Answer.")); // the answer to Q1; Q4's answer is the last turn
    EXPECT_EQ(history.back().text, QStringLiteral("Q4"));
    EXPECT_EQ(history.back().role, BrainMessage::Role::user);

    // Only failures before: empty.
    auto failing = std::make_unique<BrainSession>(sessionOptions(nullptr));
    failing->ask(QStringLiteral("one"), std::nullopt, std::nullopt, std::nullopt, true);
    failing->ask(QStringLiteral("two"), std::nullopt, std::nullopt, std::nullopt, true);
    const std::vector<BrainMessage> questions = failing->conversationHistory(6);
    ASSERT_EQ(questions.size(), 2u); // the failed answers are left out
    EXPECT_EQ(questions[0].text, QStringLiteral("one"));
    EXPECT_EQ(questions[1].text, QStringLiteral("two"));

    ChatTurn a;
    a.text = QStringLiteral("x");
    ChatTurn b = a;
    b.text = QStringLiteral("y");
    b.id = a.id;
    EXPECT_EQ(a, b);
}

TEST_F(BrainSessionTest, WorkOutlivingItsSessionEndsQuietly)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    writeFile(root + QStringLiteral("/Inbox/A.md"), "a");
    writeFile(root + QStringLiteral("/Done/B.md"), "b");
    auto vault = startedVault(root);

    // An answer still streaming when the session goes.
    ScriptedBrain::Reply held = ScriptedBrain::text({QStringLiteral("Part")}, std::nullopt);
    held.events.pop_back();
    held.hold = true;
    anthropic->script(held);
    auto session = readySession(anthropic);
    session->ask(QStringLiteral("Go on"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->turns().back().text == u"Part"; }, 30000));
    session.reset();
    anthropic->release();
    QTest::qWait(30);

    // A plan being applied when the session goes: the moves still happen, nothing reaches the gone session.
    auto applying = readySession(anthropic);
    applying->attach(vault.get());
    applying->extractPlan(QStringLiteral("```json\n{\"summary\": \"s\", \"operations\": [{\"op\": \"move_note\", "
                                         "\"from\": \"Inbox/A.md\", \"to\": \"Done/A.md\"}]}\n```"),
                          std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !applying->pendingPlan().empty(); }, 30000));
    applying->applyPendingPlan(applying->pendingPlan(), {});
    applying.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(root + QStringLiteral("/Done/A.md")); }, 30000));
    QTest::qWait(30);
}

// The turn that proposed a plan tells what its application did: the report's summary in place of "review and
// apply", each step that did not happen with its reason (two that pass through a folder link to outside the
// vault), and the steps done.
TEST_F(BrainSessionTest, TheProposingTurnShowsTheAppliedPlansReport)
{
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    const QString outside = makeVaultFolder(QStringLiteral("Outside"));
    writeFile(root + QStringLiteral("/Inbox/A.md"), "a");
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/Linked")));
    auto vault = startedVault(root);
    anthropic->script(ScriptedBrain::text(
        {QStringLiteral("Here.\n```json\n{\"summary\": \"s\", \"operations\": ["
                        "{\"op\": \"create_note\", \"path\": \"Kept.md\", \"content\": \"k\"}, "
                        "{\"op\": \"create_note\", \"path\": \"Linked/In.md\", \"content\": \"x\"}, "
                        "{\"op\": \"move_note\", \"from\": \"Inbox/A.md\", \"to\": \"Linked/A.md\"}]}\n```")}));
    auto session = readySession(anthropic);
    session->attach(vault.get());
    session->ask(QStringLiteral("Tidy up"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingPlan().size() == 3; }, 30000));
    ASSERT_EQ(session->turns().back().planOperations, 3);
    session->applyPendingPlan(session->pendingPlan(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->lastPlanReport().has_value(); }, 30000));

    const ChatTurn& turn = session->turns().back();
    EXPECT_FALSE(turn.planApplying.has_value());
    ASSERT_TRUE(turn.planReport.has_value());
    EXPECT_EQ(turn.planReport->summary, *session->lastPlanReport());
    EXPECT_TRUE(turn.planReport->summary.startsWith(u"1 applied"_qs)) << turn.planReport->summary.toStdString();
    const turnview::FinishedAnswer shown = turnview::finishedAnswer(turn);
    EXPECT_EQ(shown.proposal, u"Changes applied: "_qs + turn.planReport->summary);
    ASSERT_EQ(shown.reportLines.size(), 3) << shown.reportLines.join(u'|').toStdString();
    for (int i : {0, 1}) {
        EXPECT_TRUE(shown.reportLines[i].contains(u"Linked/"_qs)) << shown.reportLines[i].toStdString();
        EXPECT_TRUE(shown.reportLines[i].contains(u" — "_qs)) << "with its reason: " << shown.reportLines[i].toStdString();
    }
    EXPECT_TRUE(shown.reportLines[2].startsWith(u"Done: "_qs));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/Kept.md")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/In.md")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/A.md")));
}

TEST_F(BrainSessionTest, APlansOwnMovesAreOneChangeAndAnOutsideRenameBesideThemIsSeen)
{
    constexpr int moves = 20;
    const QString root = makeVaultFolder(QStringLiteral("Vault"));
    QJsonArray operations;
    for (int i = 0; i < moves; ++i) {
        writeFile(root + QStringLiteral("/Inbox/Note %1.md").arg(i), "a note to file");
        operations.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("move_note")},
                                      {QStringLiteral("from"), QStringLiteral("Inbox/Note %1.md").arg(i)},
                                      {QStringLiteral("to"), QStringLiteral("Filed/Note %1.md").arg(i)}});
    }
    writeFile(root + QStringLiteral("/Filed/Index.md"), "filed notes");
    writeFile(root + QStringLiteral("/Inbox/Other.md"), "moved by another program");
    writeFile(root + QStringLiteral("/Elsewhere/Index.md"), "elsewhere");
    VaultSession::Options options = quickOptions().session;
    options.timing.watcherIgnoreWindow = 2.0; // as in the application: a loaded machine's delays stay inside it
    VaultSession vault(Vault(root), options);
    vault.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.indexing(); }, 30000));
    int refreshes = 0;
    vault.onExternalChange = [&refreshes] { ++refreshes; };
    anthropic->script(ScriptedBrain::text(
        {QStringLiteral("Filed.\n```json\n")
         + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), QStringLiteral("File them")},
                                                       {QStringLiteral("operations"), operations}})
                                 .toJson(QJsonDocument::Compact))
         + QStringLiteral("\n```")}));
    auto session = readySession(anthropic);
    session->attach(&vault);
    session->ask(QStringLiteral("File the inbox"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingPlan().size() == size_t(moves); }, 30000));

    // Another program renames a note just before the plan runs: its events share the watcher's window with the
    // plan's own.
    const QByteArray outsideFrom = QFile::encodeName(root + QStringLiteral("/Inbox/Other.md"));
    const QByteArray outsideTo = QFile::encodeName(root + QStringLiteral("/Elsewhere/Other.md"));
    ASSERT_EQ(::rename(outsideFrom.constData(), outsideTo.constData()), 0);
    session->applyPendingPlan(session->pendingPlan(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->lastPlanReport().has_value(); }, 30000));
    EXPECT_EQ(*session->lastPlanReport(), QStringLiteral("%1 applied").arg(moves));

    // The outside rename is seen: a pane holding the note follows it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return vault.departures().destination(QStringLiteral("Inbox/Other.md")) == u"Elsewhere/Other.md"_qs; },
        10000));
    // A later change of another program: once the session has it, everything the watcher saw before is in.
    // One word to the owner for the plan, one for the outside rename, one for the later change.
    writeFile(root + QStringLiteral("/Later.md"), "later");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !vault.indexing() && vault.index()->storedHash(QStringLiteral("Later.md")).has_value()
                   && refreshes >= 3;
        },
        10000));

    // The plan's moves reached the session once, as its own: each followed once, none taken for another
    // program's change of the note.
    EXPECT_EQ(vault.departures().moves.size(), size_t(moves + 1));
    for (int i = 0; i < moves; ++i) {
        const QString moved = QStringLiteral("Filed/Note %1.md").arg(i);
        EXPECT_EQ(vault.departures().destination(QStringLiteral("Inbox/Note %1.md").arg(i)), moved);
        EXPECT_EQ(vault.diskRevision(moved), 0) << moved.toStdString();
        EXPECT_TRUE(vault.index()->storedHash(moved).has_value()) << moved.toStdString();
        EXPECT_FALSE(vault.index()->storedHash(QStringLiteral("Inbox/Note %1.md").arg(i)).has_value());
    }
    EXPECT_GT(vault.diskRevision(QStringLiteral("Elsewhere/Other.md")), 0);
    EXPECT_EQ(refreshes, 3);
}

// ---- Provider and model choice ----

struct ProviderCase {
    const char* name;
    std::optional<QString> storedProvider;
    std::optional<QString> storedModel;
    bool ollamaRunning;
    bool anthropicKey;
    std::optional<BrainProviderID> active;
    QString model;
};

class BrainSessionProviderTest : public BrainSessionTest, public testing::WithParamInterface<ProviderCase> {};

TEST_P(BrainSessionProviderTest, ChoosesOnlyWhatTheUserChoseOrWhatStaysOnTheComputer)
{
    const ProviderCase& c = GetParam();
    LoopbackServer ollama([&](const RecordedRequest& request) {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
        return ScriptedReply::plain(404, "");
    });
    if (c.storedProvider)
        store(*c.storedProvider, c.storedModel);
    auto remote = std::make_shared<ScriptedBrain>(BrainProviderID::anthropic, c.anthropicKey, ScriptedBrain::twoModels());
    BrainSession::Options options = sessionOptions(remote);
    if (c.ollamaRunning)
        options.ollamaURL = QUrl(ollama.url(QStringLiteral("/v1")));
    BrainSession session(options);
    session.refreshProviders(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));

    EXPECT_EQ(session.activeProviderID(), c.active);
    EXPECT_EQ(session.activeModelID(), c.model);
    EXPECT_EQ(session.canAsk(), c.active.has_value());
    ASSERT_EQ(session.options().size(), 6u);
    const ProviderOption& anthropic = session.options()[3];
    EXPECT_EQ(anthropic.providerID, BrainProviderID::anthropic);
    EXPECT_EQ(anthropic.isReady, c.anthropicKey); // offered all the same
    if (!c.anthropicKey) {
        EXPECT_EQ(anthropic.blockedReason, QStringLiteral("No API key for Claude (Anthropic). Add one in Settings \u2192 AI."));
    }
    // Nothing of the automatic choice is written back.
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(BrainSession::providerSettingsKey()).toString(), c.storedProvider.value_or(QString()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrainSessionProviderTest,
    testing::Values(
        ProviderCase{"nothing stored, Ollama running, a key saved", std::nullopt, std::nullopt, true, true,
                     BrainProviderID::ollama, QStringLiteral("llama3.2:latest")},
        ProviderCase{"nothing stored, no local server, a key saved", std::nullopt, std::nullopt, false, true,
                     std::nullopt, QString()},
        ProviderCase{"stored local server down, a key saved", QStringLiteral("lmstudio"), std::nullopt, false, true,
                     std::nullopt, QString()},
        ProviderCase{"stored local server down, Ollama running", QStringLiteral("lmstudio"), std::nullopt, true, true,
                     BrainProviderID::ollama, QStringLiteral("llama3.2:latest")},
        ProviderCase{"stored remote with its model", QStringLiteral("anthropic"), QStringLiteral("small-2"), true, true,
                     BrainProviderID::anthropic, QStringLiteral("small-2")},
        ProviderCase{"stored remote with an unknown model", QStringLiteral("anthropic"), QStringLiteral("gone-9"), false,
                     true, BrainProviderID::anthropic, QStringLiteral("big-1")},
        ProviderCase{"stored remote without its key", QStringLiteral("anthropic"), std::nullopt, false, false,
                     std::nullopt, QString()},
        ProviderCase{"an unknown provider stored", QStringLiteral("custom-thing"), std::nullopt, true, true,
                     BrainProviderID::ollama, QStringLiteral("llama3.2:latest")}),
    [](const testing::TestParamInfo<ProviderCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

TEST_F(BrainSessionTest, LocalServerStatesBecomeReasons)
{
    LoopbackServer empty([](const RecordedRequest& request) {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[]})");
        return ScriptedReply::plain(404, "");
    });
    BrainSession::Options options = sessionOptions(nullptr);
    options.lmStudioURL = QUrl(empty.url(QStringLiteral("/v1")));
    BrainSession session(options);
    EXPECT_EQ(session.options()[0].blockedReason, QStringLiteral("Looking for LM Studio (local)\u2026"));
    EXPECT_EQ(session.options()[1].blockedReason, QStringLiteral("Looking for Ollama (local)\u2026"));
    EXPECT_EQ(session.activeSummary(), QStringLiteral("No model"));
    session.refreshProviders(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));
    EXPECT_FALSE(session.options()[0].isReady);
    EXPECT_EQ(session.options()[0].blockedReason,
              QStringLiteral("LM Studio (local) is running but has no model loaded. Load one and try again."));
    EXPECT_EQ(session.options()[1].blockedReason,
              QStringLiteral("Ollama isn't answering. Start it with `ollama serve` in a terminal."));
    EXPECT_FALSE(session.options()[2].isReady); // the on-device model: not on this platform
    EXPECT_TRUE(session.options()[2].blockedReason.has_value());
}

// A keyring that accepts the connection and never answers holds nothing up: the session is made without
// waiting for it, the key providers give the keyring's sentence once the read's limit has passed, and a later
// look that the keyring answers makes the stored choice ready.
TEST_F(BrainSessionTest, AKeyringThatNeverAnswersHoldsNothingUp)
{
    auto keys = std::make_shared<MemoryKeyStore>();
    ASSERT_FALSE(keys->add(QString::fromUtf8(Keychain::service), QStringLiteral("anthropic"), "sk-ant-stored"));
    Keychain::setStore(keys);
    keys->hang(true);
    // Should a read ever run on this thread again, it ends in a failure, not in a test that never ends.
    std::promise<void> finished;
    std::thread release([keys, ended = finished.get_future()] {
        if (ended.wait_for(std::chrono::seconds(30)) == std::future_status::timeout)
            keys->hang(false);
    });
    store(QStringLiteral("anthropic"));
    BrainSession::Options options = sessionOptions(nullptr);
    options.readKeysOffThread = true;
    options.keyringLimit = std::chrono::milliseconds(20);
    options.makeProvider = [](BrainProviderID id) -> std::shared_ptr<BrainProvider> {
        if (id == BrainProviderID::apple)
            return nullptr;
        if (id == BrainProviderID::anthropic)
            return std::make_shared<AnthropicProvider>(); // reads its key from the keyring
        return std::make_shared<ScriptedBrain>(id, false, ScriptedBrain::twoModels());
    };
    {
        BrainSession session(options);
        QSignalSpy said(&session, &BrainSession::keyringChanged);
        const auto anthropicOption = [&session] {
            return *std::find_if(session.options().begin(), session.options().end(), [](const ProviderOption& option) {
                return option.providerID == BrainProviderID::anthropic;
            });
        };
        EXPECT_FALSE(session.canAsk());
        EXPECT_EQ(anthropicOption().blockedReason, QStringLiteral("Looking for the API key of Claude (Anthropic)\u2026"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.keyringUnanswered(); }, 30000));
        EXPECT_EQ(said.count(), 1);
        EXPECT_FALSE(anthropicOption().isReady);
        EXPECT_EQ(anthropicOption().blockedReason, Keychain::unansweredSentence());

        keys->hang(false);
        session.refreshProviders(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.canAsk(); }, 30000));
        EXPECT_FALSE(session.keyringUnanswered());
        EXPECT_EQ(said.count(), 2);
        EXPECT_EQ(session.activeProviderID(), BrainProviderID::anthropic);
        EXPECT_FALSE(anthropicOption().blockedReason.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));
    }
    finished.set_value();
    release.join();
    Keychain::setStore(nullptr);
}

TEST_F(BrainSessionTest, ProbesAtMostEveryFifteenSecondsUnlessForced)
{
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    BrainSession::Options options = sessionOptions(nullptr);
    options.clock = [&] { return now; };
    BrainSession session(options);
    QSignalSpy probes(&session, &BrainSession::discoveringChanged);

    struct Step {
        int advanceSeconds;
        bool force;
        bool probes;
    };
    const std::vector<Step> steps{{0, false, true}, {5, false, false}, {0, true, true},
                                  {14, false, false}, {1, false, true}, {3, true, true}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        now = now.addSecs(steps[i].advanceSeconds);
        probes.clear();
        session.refreshProviders(steps[i].force);
        EXPECT_EQ(session.discovering(), steps[i].probes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.discovering(); }, 30000));
        EXPECT_EQ(probes.count(), steps[i].probes ? 2 : 0);
    }
}

TEST_F(BrainSessionTest, ChoosingStoresTheChoiceAndAFallbackReturnsToIt)
{
    auto session = std::make_unique<BrainSession>(sessionOptions(anthropic));
    EXPECT_FALSE(session->activeProviderID().has_value()); // a key alone is never chosen for the user
    session->choose(BrainProviderID::gemini, std::nullopt);
    EXPECT_EQ(session->activeProviderID(), BrainProviderID::gemini);
    EXPECT_EQ(session->activeModelID(), QStringLiteral("big-1"));
    EXPECT_FALSE(session->canAsk());
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(BrainSession::providerSettingsKey()).toString(), QStringLiteral("gemini"));
    EXPECT_EQ(stored.value(BrainSession::modelSettingsKey()).toString(), QStringLiteral("big-1"));

    session->choose(BrainProviderID::anthropic, QStringLiteral("small-2"));
    EXPECT_TRUE(session->canAsk());
    EXPECT_EQ(session->activeSummary(), QStringLiteral("Small Two"));
    // A new session reads the stored choice back.
    auto again = std::make_unique<BrainSession>(sessionOptions(anthropic));
    EXPECT_EQ(again->activeProviderID(), BrainProviderID::anthropic);
    EXPECT_EQ(again->activeModelID(), QStringLiteral("small-2"));
}

// ---- Asking ----

TEST_F(BrainSessionTest, AskingWithoutAProviderLeavesTheQuestionAndOneSentence)
{
    auto session = std::make_unique<BrainSession>(sessionOptions(nullptr));
    session->ask(QStringLiteral("  \n "), std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(session->turns().empty());
    session->ask(QStringLiteral(" What is due? "), std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(session->turns().size(), 2u);
    EXPECT_EQ(session->turns()[0].text, QStringLiteral("What is due?"));
    EXPECT_EQ(session->turns()[1].failure, brainsession::noProviderMessage());
    EXPECT_FALSE(session->isStreaming());
}

TEST_F(BrainSessionTest, NothingFoundTurnsByScope)
{
    struct Case {
        AIScope scope;
        QString failure;
        bool offers;
    };
    const std::vector<Case> cases{
        {AIScope::vault,
         QStringLiteral("I couldn't find anything in your notes about that, so I have nothing to cite. Try different "
                        "words, or the terms you'd actually have written."),
         true},
        {AIScope::note, QStringLiteral("This note is empty, so there's nothing for me to read."), false},
        {AIScope::selection, QStringLiteral("Nothing is selected in the editor."), false},
    };
    for (const Case& c : cases) {
        auto session = readySession(anthropic);
        session->setScope(c.scope);
        Note note;
        note.relativePath = QStringLiteral("Empty.md");
        note.title = QStringLiteral("Empty");
        session->ask(QStringLiteral("Anything?"), note, QString(), std::nullopt, false);
        ASSERT_TRUE(settled(*session));
        ASSERT_EQ(session->turns().size(), 2u);
        EXPECT_EQ(session->turns()[1].failure, c.failure);
        EXPECT_EQ(session->turns()[1].offersUnsourcedAnswer, c.offers);
    }
    EXPECT_TRUE(anthropic->requests().empty());
}

TEST_F(BrainSessionTest, AnsweringWithoutTheNotesAsksAgainWithTheGeneralPrompt)
{
    anthropic->script(ScriptedBrain::text({QStringLiteral("From what I know.")}));
    auto session = readySession(anthropic);
    session->ask(QStringLiteral("Who wrote Dune?"), std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(settled(*session));
    ASSERT_TRUE(session->turns().back().offersUnsourcedAnswer);
    session->askWithoutContext();
    ASSERT_TRUE(settled(*session));
    ASSERT_EQ(session->turns().size(), 2u);
    EXPECT_EQ(session->turns()[1].text, QStringLiteral("From what I know."));
    EXPECT_TRUE(session->turns()[1].answeredWithoutContext);
    ASSERT_EQ(anthropic->requests().size(), 1u);
    EXPECT_EQ(anthropic->requests()[0].system, ChatPrompts::generalKnowledgePrompt());
    EXPECT_TRUE(anthropic->requests()[0].context.empty());
}

TEST_F(BrainSessionTest, StreamsTextAndUsageIntoTheTurnAndKeepsTheLastStopReason)
{
    ScriptedBrain::Reply reply;
    reply.events = {BrainEvent::makeText(QStringLiteral("One ")), BrainEvent::makeUsage(12, 3),
                    BrainEvent::makeText(QStringLiteral("two.")), BrainEvent::makeDone(QStringLiteral("stop"))};
    anthropic->script(reply);
    auto session = readySession(anthropic);
    session->choose(BrainProviderID::anthropic, QStringLiteral("small-2"));
    session->ask(QStringLiteral("Count"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(settled(*session));
    const ChatTurn& answer = session->turns().back();
    EXPECT_EQ(answer.text, QStringLiteral("One two."));
    EXPECT_EQ(answer.inputTokens, 12);
    EXPECT_EQ(answer.outputTokens, 3);
    EXPECT_EQ(answer.providerLabel, QStringLiteral("Small Two"));
    EXPECT_FALSE(answer.streaming);
    // A small window: the output limit is the model's own limit, at most 1024.
    EXPECT_EQ(anthropic->requests()[0].maxTokens, 1000);
}

TEST_F(BrainSessionTest, AProviderFailureIsTheTurnsSentence)
{
    ScriptedBrain::Reply reply = ScriptedBrain::text({QStringLiteral("Partly")}, std::nullopt);
    reply.events.pop_back();
    reply.error = std::make_exception_ptr(BrainError::unavailable(QStringLiteral("The model went away.")));
    anthropic->script(reply);
    auto session = readySession(anthropic);
    session->ask(QStringLiteral("Go"), std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(settled(*session));
    EXPECT_EQ(session->turns().back().text, QStringLiteral("Partly"));
    EXPECT_EQ(session->turns().back().failure, QStringLiteral("The model went away."));
}

} // namespace
