// A filing pass end to end: a real vault and index, the on-device embedder for hints, and a loopback server
// playing a local model in Ollama's OpenAI-compatible shape. The plan is validated, applied through the store and
// marked in the index's ledger.

#include "Brain/Filing/FilingRunner.h"
#include "Brain/NoteRefinement.h"
#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/VaultPlanner.h"
#include "Brain/VaultPlanExecutor.h"
#include "Vault/CoordinatedIO.h"
#include "Brain/ProviderTestSupport.h"
#include "Index/NoteIndex.h"

#include "TestSupport/TestFiles.h"

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vesk {
namespace {

using namespace testsupport;

// One chat-completions stream whose text is `content`.
ScriptedReply modelSays(const QString& content)
{
    const QJsonObject delta{{"content", content}};
    const QJsonObject choice{{"index", 0}, {"delta", delta}};
    const QJsonObject chunk{{"choices", QJsonArray{choice}}};
    return ScriptedReply::chunked(200, {"data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n",
                                        "data: [DONE]\n\n"});
}

class FilingEndToEnd : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(support.isValid());
        const char* work[] = {"Quarterly budget review with the finance team",
                              "Sprint planning for the mobile app release",
                              "Meeting notes: hiring plan for engineers",
                              "Project roadmap and milestones for the client",
                              "Performance review notes for the team lead"};
        const char* home[] = {"Recipe for lentil soup with carrots and cumin",
                              "Garden plan: tomatoes, beans and herbs in spring",
                              "Family holiday packing list for the beach",
                              "Grocery list: milk, eggs, bread and apples",
                              "Fix the leaking kitchen tap before the weekend"};
        for (int i = 0; i < 5; ++i) {
            writeFile(dir.path() + QStringLiteral("/Work/w%1.md").arg(i), work[i]);
            writeFile(dir.path() + QStringLiteral("/Home/h%1.md").arg(i), home[i]);
        }
        writeFile(dir.path() + "/Inbox/Budget draft.md", "Draft of the budget review for the finance meeting");
        writeFile(dir.path() + "/Inbox/Soup.md", "Lentil soup recipe from grandmother with cumin");
        writeFile(dir.path() + "/Inbox/Hiring.md", "Interview questions for the engineering hiring plan");
        writeFile(dir.path() + "/Inbox/Tomatoes.md", "When to plant tomatoes and beans in the garden");
        writeFile(dir.path() + "/Inbox/Roadmap.md", "Client roadmap milestones for next quarter");
        writeFile(dir.path() + "/Beach trip.md", "Packing list for the beach holiday with the family");
        writeFile(dir.path() + "/Inbox/Untitled.md", "");
        // One modification time for every waiting note, so they are asked in path order.
        const QDateTime when(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
        for (const char* waiting : {"Inbox/Budget draft.md", "Inbox/Soup.md", "Inbox/Hiring.md", "Inbox/Tomatoes.md",
                                    "Inbox/Roadmap.md", "Beach trip.md", "Inbox/Untitled.md"}) {
            QFile file(dir.path() + u'/' + QString::fromUtf8(waiting));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
    }

    QTemporaryDir dir;
    QTemporaryDir support;
};

TEST_F(FilingEndToEnd, ScriptedLocalModelFromPreflightToAppliedPlan)
{
    // What the model says, in the order it is asked: the batch of five (Beach trip, Budget draft, Hiring, Roadmap,
    // Soup) is rate-limited, then too long; its halves are answered in fenced JSON (one key in capitals), and the
    // last note (Tomatoes) with a bare folder name.
    std::vector<ScriptedReply> script{
        // The assistant's own steps first: a chat answer, a rewrite of a note, a plan that adds a note.
        modelSays("Hello! Your vault has a Work and a Home folder."),
        modelSays("```markdown\nQuarterly budget review with the finance team, moved to Friday.\n```"),
        modelSays("Here is the plan.\n```json\n{\"summary\": \"Add a shopping note\", \"operations\": "
                  "[{\"op\": \"create\", \"path\": \"Home/Shopping.md\", \"content\": \"Shopping list for the "
                  "weekend market\"}]}\n```"),
        ScriptedReply::plain(429, R"({"error":{"message":"rate limited"}})"),
        ScriptedReply::plain(400, R"({"error":{"message":"This model's maximum context length is 4096 tokens"}})"),
        modelSays("Sure!\n```json\n{\"note1\": \"Home\", \"NOTE2\": \"Work\"}\n```"),
        modelSays("```json\n{\"note1\": \"Work\", \"note2\": \"Work\", \"note3\": \"Home\"}\n```"),
        modelSays("Home"),
    };
    std::mutex lock;
    size_t next = 0;
    std::atomic<int> chats = 0;
    LoopbackServer server([&](const RecordedRequest& request) {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
        if (request.target != "/v1/chat/completions")
            return ScriptedReply::plain(404, "404 page not found", "text/plain");
        ++chats;
        std::lock_guard guard(lock);
        if (next >= script.size())
            return ScriptedReply::plain(500, R"({"error":{"message":"unexpected question"}})");
        return script[next++];
    });

    const Vault vault(dir.path());
    const auto provider = OpenAICompatibleProvider::ollama(QUrl(server.url("/v1")));
    const QString model = QStringLiteral("llama3.2:latest");

    // Ask, and read the streamed answer.
    BrainRequest ask;
    ask.messages = {BrainMessage{BrainMessage::Role::user, QStringLiteral("What is in my vault?")}};
    ask.maxTokens = 256;
    EXPECT_EQ(collect(provider->stream(ask, model)).text(), QStringLiteral("Hello! Your vault has a Work and a Home folder."));

    // Rewrite a note and approve the proposal: it is written through the store.
    const QString notePath = dir.path() + QStringLiteral("/Work/w0.md");
    const QString note = *CoordinatedIO::read(notePath);
    const auto [prefix, body] = noterefinement::split(note);
    BrainRequest rewrite;
    rewrite.messages = {BrainMessage{BrainMessage::Role::user, noterefinement::userMessage(body)}};
    rewrite.maxTokens = 1024;
    const auto proposal = noterefinement::proposal(collect(provider->stream(rewrite, model)).text(), body);
    ASSERT_TRUE(proposal.has_value());
    CoordinatedIO::write(prefix + *proposal, notePath);
    EXPECT_EQ(*CoordinatedIO::read(notePath), QStringLiteral("Quarterly budget review with the finance team, moved to Friday."));

    // A plan from the model, validated and approved.
    BrainRequest planning;
    planning.system = VaultPlanner::planningInstructions();
    planning.messages = {BrainMessage{BrainMessage::Role::user, QStringLiteral("Add a shopping note.")}};
    planning.maxTokens = 1024;
    const VaultPlan added = VaultPlanner::parse(collect(provider->stream(planning, model)).text());
    const VaultPlanExecutor planExecutor;
    const auto report0 = planExecutor.apply(planExecutor.validate(added, vault), vault,
                                            [](const QString& text, const QString& path) { CoordinatedIO::write(text, path); });
    EXPECT_EQ(report0.applied.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/Home/Shopping.md")));

    // Then the filing pass, over the index of the vault as those steps left it.
    auto index = std::make_shared<NoteIndex>(support.path() + QStringLiteral("/index.sqlite"));
    index->fullReindex(vault);

    QList<double> waits;
    const auto inputsFor = [&]() {
        FilingRunner::Inputs inputs(vault, provider, model);
        inputs.ledger = index;
        inputs.index = index;
        inputs.hintSource = std::make_shared<FreshHintSource>(index.get(), std::nullopt);
        inputs.configuration.sleep = [&](double seconds, std::stop_token) { waits.append(seconds); };
        return inputs;
    };

    auto run = FilingRun::start(inputsFor());
    std::vector<FilingEvent> events;
    while (auto event = run->next())
        events.push_back(std::move(*event));
    ASSERT_EQ(events.size(), 7u); // prepared, one progress per answered or failed question (five), finished
    const auto& preflight = std::get<FilingPreflight>(events.front());
    EXPECT_EQ(preflight.inScope, 7);
    EXPECT_EQ(preflight.askable, 6);
    EXPECT_EQ(preflight.junk, 1);
    EXPECT_EQ(preflight.estimatedCalls, 2);
    EXPECT_EQ(preflight.hintsUnavailable, std::nullopt);
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_TRUE(std::holds_alternative<FilingProgress>(events[i])) << i;
    EXPECT_EQ(waits, QList<double>{0.5});

    const auto& outcome = std::get<FilingOutcome>(events.back());
    EXPECT_TRUE(outcome.coverage.identityHolds());
    EXPECT_EQ(outcome.coverage.decidedNow, 6);
    EXPECT_EQ(outcome.report.calls, 5);
    EXPECT_EQ(outcome.report.callSeconds.size(), 3u);
    EXPECT_TRUE(outcome.report.errors.isEmpty());
    EXPECT_GT(outcome.report.embedded, 10);
    EXPECT_EQ(outcome.modelKey, QStringLiteral("ollama/llama3.2:latest#p1"));

    // Every operation moves a waiting note into a target (or the junk folder), none into a forbidden folder.
    QMap<QString, QString> moves;
    for (const VaultOperation& operation : outcome.plan.operations) {
        ASSERT_EQ(operation.kind, VaultOperation::Kind::renameNote);
        const QString folder = operation.to.section(u'/', 0, -2);
        EXPECT_TRUE(outcome.taxonomy.targets.contains(folder) || folder == outcome.taxonomy.junkFolder) << operation.to.toStdString();
        EXPECT_FALSE(outcome.taxonomy.forbiddenFolders().contains(folder));
        moves.insert(operation.from, operation.to);
    }
    EXPECT_EQ(moves.value("Inbox/Soup.md"), QStringLiteral("Home/Soup.md"));
    EXPECT_EQ(moves.value("Beach trip.md"), QStringLiteral("Home/Beach trip.md"));
    EXPECT_EQ(moves.value("Inbox/Untitled.md"), QStringLiteral("Junk/Untitled.md"));
    EXPECT_EQ(moves.size(), 7);
    // The lexical embedder puts the soup note beside the recipes: its move is confident and ticked.
    EXPECT_EQ(outcome.plan.annotations.value("Inbox/Soup.md").tier, FilingTier::confident);

    // A second pass asks the server nothing: every decision is remembered in the index.
    const int chatsBefore = chats;
    std::vector<FilingEvent> again;
    FilingRunner::execute(inputsFor(), [&](FilingEvent event) { again.push_back(std::move(event)); });
    EXPECT_EQ(chats, chatsBefore);
    EXPECT_EQ(chats, 8);
    EXPECT_EQ(std::get<FilingOutcome>(again.back()).coverage.fromCache, 6);
    EXPECT_EQ(std::get<FilingOutcome>(again.back()).plan.operations, outcome.plan.operations);

    // Validate the plan (nothing blocks it), apply it through the store and mark the moves in the ledger.
    const VaultPlanExecutor executor;
    const auto previews = executor.validate(outcome.plan, vault, std::nullopt, outcome.taxonomy.forbiddenFolders());
    ASSERT_EQ(previews.size(), 7u);
    for (const auto& preview : previews) {
        EXPECT_TRUE(preview.isApplicable()) << preview.description.toStdString();
        EXPECT_TRUE(preview.annotation.has_value());
    }
    const auto report = executor.apply(previews, vault, [](const QString& text, const QString& path) {
        CoordinatedIO::write(text, path);
    });
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.renamed, moves);
    for (const QString& destination : moves)
        EXPECT_TRUE(QFileInfo::exists(dir.path() + u'/' + destination)) << destination.toStdString();
    EXPECT_TRUE(index->tryMarkApplied(report.renamed, outcome.modelKey));
    const QString soupHash = NoteIndex::contentHash(QStringLiteral("Lentil soup recipe from grandmother with cumin"));
    EXPECT_EQ(index->userPlaced({{"Home/Soup.md", soupHash, "any", "any"}}), QSet<QString>{"Home/Soup.md"});
    // Nothing waits any more.
    EXPECT_THROW(FilingRunner::execute(inputsFor(), [](FilingEvent) {}), FilingRefusal);

    // The provider probes its server once it is made and holds itself until the probe ends: wait for that, so
    // no probe of this test reaches the server of a later test on a reused port.
    for (int i = 0; i < 20000 && provider.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(provider.use_count(), 1);
}

} // namespace
} // namespace vesk
