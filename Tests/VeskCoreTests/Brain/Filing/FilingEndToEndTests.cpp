// A filing pass end to end: a real vault and index, the on-device embedder for hints, and a loopback server
// playing a local model in Ollama's OpenAI-compatible shape. The plan is applied through the store and marked in
// the index's ledger.

#include "Brain/Filing/FilingRunner.h"
#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/ProviderTestSupport.h"
#include "Index/NoteIndex.h"

#include "TestSupport/TestFiles.h"

#include <QJsonArray>

#include <atomic>
#include <mutex>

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
    auto index = std::make_shared<NoteIndex>(support.path() + QStringLiteral("/index.sqlite"));
    index->fullReindex(vault);
    const auto provider = OpenAICompatibleProvider::ollama(QUrl(server.url("/v1")));

    QList<double> waits;
    const auto inputsFor = [&]() {
        FilingRunner::Inputs inputs(vault, provider, QStringLiteral("llama3.2:latest"));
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
    EXPECT_EQ(std::get<FilingOutcome>(again.back()).coverage.fromCache, 6);
    EXPECT_EQ(std::get<FilingOutcome>(again.back()).plan.operations, outcome.plan.operations);

    // Apply the plan through the store and mark the moves in the ledger.
    QMap<QString, QString> applied;
    for (auto move = moves.constBegin(); move != moves.constEnd(); ++move) {
        const QString moved = vault.moveNote(move.key(), move.value().section(u'/', 0, -2));
        applied.insert(move.key(), moved);
        EXPECT_TRUE(QFileInfo::exists(dir.path() + u'/' + move.value())) << move.value().toStdString();
    }
    EXPECT_TRUE(index->tryMarkApplied(applied, outcome.modelKey));
    const QString soupHash = NoteIndex::contentHash(QStringLiteral("Lentil soup recipe from grandmother with cumin"));
    EXPECT_EQ(index->userPlaced({{"Home/Soup.md", soupHash, "any", "any"}}), QSet<QString>{"Home/Soup.md"});
    // Nothing waits any more.
    EXPECT_THROW(FilingRunner::execute(inputsFor(), [](FilingEvent) {}), FilingRefusal);
}

} // namespace
} // namespace vesk
