#include "Brain/OpenAICompatibleProvider.h"
#include "Brain/ProviderTestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <cmath>
#include <memory>

using namespace vesk;
using namespace vesk::testsupport;
using namespace std::chrono_literals;

namespace {

// A chat-completions stream as OpenAI documents it, with usage in a last chunk whose choice list is empty.
const QByteArray openAIStream =
    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1694268190,\"model\":\"gpt-4.1\","
    "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"},\"logprobs\":null,"
    "\"finish_reason\":null}]}\n\n"
    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
    "{\"reasoning\":\"Thinking.\"},\"finish_reason\":null}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"\",\"reasoning\":\"not shown\"}}]}\n\n"
    "event: ignored\n"
    ": keep-alive\n\n"
    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
    "{\"content\":\"Hello \u00e9\"},\"finish_reason\":null}]}\n\n"
    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{},"
    "\"finish_reason\":\"stop\"}]}\n\n"
    "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[],\"usage\":{\"prompt_tokens\":9,"
    "\"completion_tokens\":12,\"total_tokens\":21}}\n\n"
    "data:[DONE]\n\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"after the end\"}}]}\n\n";

class OpenAICompatibleTests : public ProviderTest {
protected:
    void TearDown() override
    {
        ProbeCache::shared().setClock(nullptr);
        ProviderTest::TearDown();
    }

    // Waits (briefly, by polling) until a provider's start-up refresh has probed the server.
    static void waitForProbe(const LoopbackServer& server, int requests)
    {
        for (int i = 0; i < 20000 && server.requestCount() < requests; ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
    }
};

TEST_F(OpenAICompatibleTests, OpenAIStreamsTheDocumentedReply)
{
    Keychain::set(QStringLiteral("sk-openai"), "openai");
    for (int size : {5, 4096}) {
        LoopbackServer server([&](const RecordedRequest&) {
            return ScriptedReply::chunked(200, ScriptedReply::split(openAIStream, size), 1);
        });
        auto provider = OpenAICompatibleProvider::openAI("gpt-5-mini", loopbackTransport(server, "/v1"));
        const StreamOutcome outcome = collect(provider->stream(ask("Hi"), ""));
        ASSERT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(outcome.events, (std::vector<BrainEvent>{
                                      BrainEvent::makeThinking("Thinking."),
                                      BrainEvent::makeText(QStringLiteral("Hello \u00e9")),
                                      BrainEvent::makeUsage(9, 12),
                                      BrainEvent::makeDone(QStringLiteral("stop")),
                                  }));
        const RecordedRequest request = server.requests().at(0);
        EXPECT_EQ(request.target, QByteArray("/v1/chat/completions"));
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer sk-openai"));
        EXPECT_EQ(request.header("accept"), QByteArray("text/event-stream"));
        const QJsonObject body = jsonObject(request.body);
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-5-mini"));
        EXPECT_EQ(body.value("stream_options").toObject().value("include_usage").toBool(), true);
    }
}

TEST_F(OpenAICompatibleTests, ParameterRules)
{
    BrainRequest request = ask("Q", 500);
    request.temperature = 0.2;
    auto openAI = OpenAICompatibleProvider::openAI("gpt-5-mini");
    for (const char* model : {"o3-mini", "GPT-5.1", "o1", "o4-mini"}) {
        const QJsonObject body = jsonObject(openAI->body(request, QString::fromUtf8(model)));
        EXPECT_EQ(body.value("max_completion_tokens").toInt(), 500) << model;
        EXPECT_FALSE(body.contains("temperature")) << model;
        EXPECT_FALSE(body.contains("max_tokens")) << model;
    }
    const QJsonObject gpt41 = jsonObject(openAI->body(request, "gpt-4.1"));
    EXPECT_EQ(gpt41.value("temperature").toDouble(), 0.2);
    EXPECT_EQ(gpt41.value("max_completion_tokens").toInt(), 500);

    LoopbackServer closed([](const RecordedRequest&) { return ScriptedReply::plain(404, ""); });
    auto ollama = OpenAICompatibleProvider::ollama(QUrl(closed.url("/v1")));
    const QJsonObject local = jsonObject(ollama->body(request, "llama3.2"));
    EXPECT_EQ(local.value("max_tokens").toInt(), 500);
    EXPECT_EQ(local.value("temperature").toDouble(), 0.2);
    EXPECT_FALSE(local.contains("stream_options") || local.contains("max_completion_tokens"));
    EXPECT_EQ(ollama->preferredChoiceBatchSize(), 5);
    EXPECT_EQ(openAI->preferredChoiceBatchSize(), 20);
    waitForProbe(closed, 1);
}

TEST_F(OpenAICompatibleTests, WireMessages)
{
    using Message = OpenAICompatibleProvider::WireMessage;
    BrainRequest plain = ask("Hi");
    plain.messages.push_back({BrainMessage::Role::system, "Extra"});
    EXPECT_EQ(OpenAICompatibleProvider::wireMessages(plain),
              (std::vector<Message>{{"user", "Hi"}, {"system", "Extra"}}));

    BrainRequest withContext = ask("Q");
    withContext.focus = QStringLiteral("never sent");
    withContext.context = {{"folder/note.md", "Note", 0, "body", 1}, {"Saved/Page.HTML", "Page", 0, "page", 1}};
    const auto messages = OpenAICompatibleProvider::wireMessages(withContext);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].content,
              QStringLiteral("Notes retrieved from the user's vault, most relevant first. Answer from them where they "
                             "apply, and name the note you used.\n\n")
                  + RetrievedChunk::documentsSentence()
                  + QStringLiteral("\n\n--- Note (folder/note.md) ---\nbody\n\n--- Page (Saved/Page.HTML, web page) ---\npage"));
    withContext.system = QStringLiteral("Sys");
    EXPECT_TRUE(OpenAICompatibleProvider::wireMessages(withContext)[0].content.startsWith(
        QStringLiteral("Sys\n\nNotes retrieved")));
}

struct StreamCase {
    const char* name;
    std::vector<QByteArray> body;
    int status;
    std::vector<BrainEvent> events;
    std::optional<QString> error;
};

TEST_F(OpenAICompatibleTests, RepliesAndFailures)
{
    Keychain::set(QStringLiteral("sk"), "openai");
    const QString junk = QString(300, u'z');
    const StreamCase cases[] = {
        {"reasoning only", {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r\"}}]}\n", "data: [DONE]\n"}, 200,
         {BrainEvent::makeThinking("r"), BrainEvent::makeDone(std::nullopt)}, std::nullopt},
        {"nothing readable but decodable", {"data: {\"choices\":[]}\n", "data: {\"choices\":[{\"delta\":{}}]}\n"}, 200,
         {BrainEvent::makeDone(std::nullopt)}, std::nullopt},
        {"undecodable only", {"data: " + junk.toUtf8() + "\n", "data: [DONE]\n"}, 200, {},
         QStringLiteral("Unexpected response from the provider: it streamed no readable text. First unrecognised chunk: ")
             + QString(200, u'z')},
        {"no event stream", {"{\"id\": \"x\", \"choices\": []}"}, 200, {},
         QStringLiteral("Unexpected response from the provider: it sent no event-stream data. The server may not "
                        "support `stream: true`.")},
        {"error inside the stream", {"data: {\"error\": {\"message\": \"model overloaded\"}}\n"}, 200, {},
         QStringLiteral("model overloaded")},
        {"error without message", {"data: {\"error\": {\"code\": 1}}\n"}, 200, {},
         QStringLiteral("The provider reported an error but didn't say what it was.")},
        {"401 envelope", {"{\"error\": {\"message\": \"Invalid key\", \"type\": \"invalid_request_error\"}}"}, 401, {},
         QStringLiteral("Rejected (check your API key): Invalid key")},
        {"404 model", {"{\"error\": \"model 'llama9' not found\"}"}, 404, {},
         QStringLiteral("HTTP 404: model 'llama9' not found")},
        {"500 plain", {"oops"}, 500, {}, QStringLiteral("Provider error 500: oops")},
        {"429", {"{\"error\": {\"message\": \"Rate limit reached\"}}"}, 429, {}, QStringLiteral("Rate limited: Rate limit reached")},
    };
    for (const StreamCase& row : cases) {
        LoopbackServer server([&](const RecordedRequest&) { return ScriptedReply::chunked(row.status, row.body); });
        auto provider = OpenAICompatibleProvider::openAI("gpt-5-mini", loopbackTransport(server, "/v1"));
        const StreamOutcome outcome = collect(provider->stream(ask("Hi"), ""));
        EXPECT_EQ(outcome.error, row.error) << row.name;
        EXPECT_EQ(outcome.events, row.events) << row.name;
    }
    EXPECT_EQ(OpenAICompatibleProvider::explain("oops\n"), QStringLiteral("oops\n"));
}

// A refusal that says when to try again ("Retry-After") says so to the user: in seconds, or as a date.
TEST_F(OpenAICompatibleTests, ARateLimitSaysWhenToTryAgain)
{
    LoopbackServer server([](const RecordedRequest&) {
        return ScriptedReply::plain(429, "{\"error\": {\"message\": \"Rate limit reached\"}}", "application/json",
                                    {"Retry-After: 20"});
    });
    auto provider = OpenAICompatibleProvider::ollama(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(server.port())));
    EXPECT_EQ(collect(provider->stream(ask("Hi"), "llama3.2")).error,
              QStringLiteral("Rate limited: Rate limit reached. Try again in 20 seconds."));

    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    const std::pair<std::optional<QByteArray>, QString> rows[] = {
        {std::nullopt, QString()},
        {"0", u"Try again in 1 second."_qs},
        {" 1.5 ", u"Try again in 2 seconds."_qs},
        {"119", u"Try again in 119 seconds."_qs},
        {"120", u"Try again in 2 minutes."_qs},
        {"7201", u"Try again in 3 hours."_qs},
        {"Sun, 01 Mar 2026 12:05:00 GMT", u"Try again in 5 minutes."_qs},
        {"Sun, 01 Mar 2026 11:00:00 GMT", u"Try again now."_qs},
        {"soon", QString()},
        {"nan", QString()},
    };
    for (const auto& [header, advice] : rows)
        EXPECT_EQ(BrainError::retryAdvice(header, now), advice) << header.value_or("none").constData();
}

TEST_F(OpenAICompatibleTests, DrainStopsAfterTheLinePassing4000Characters)
{
    std::vector<QByteArray> lines(10, QByteArray(1500, 'a'));
    size_t at = 0;
    const QString drained = OpenAICompatibleProvider::drain([&]() -> std::optional<QByteArray> {
        return at < lines.size() ? std::optional(lines[at++]) : std::nullopt;
    });
    EXPECT_EQ(drained.size(), 3 * 1501);
}

TEST_F(OpenAICompatibleTests, KeysModelsAndUnreachableServers)
{
    LoopbackServer server([](const RecordedRequest&) { return ScriptedReply::plain(200, ""); });
    auto openAI = OpenAICompatibleProvider::openAI("gpt-5-mini", loopbackTransport(server, "/v1"));
    EXPECT_FALSE(openAI->isConfigured());
    EXPECT_EQ(collect(openAI->stream(ask("Hi"), "")).error,
              QStringLiteral("No API key set for OpenAI. Add one in Settings \u2192 AI."));
    EXPECT_EQ(openAI->models().size(), 5u);
    EXPECT_EQ(openAI->models()[0].id, QStringLiteral("gpt-5-mini"));
    auto typed = OpenAICompatibleProvider::openAI("gpt-4o");
    ASSERT_EQ(typed->models().size(), 6u);
    EXPECT_EQ(typed->models()[0].id, QStringLiteral("gpt-4o"));
    EXPECT_EQ(server.requestCount(), 0);

    const RefusingPort refusing;
    const int closedPort = refusing.port();
    auto ollama = OpenAICompatibleProvider::ollama(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)));
    EXPECT_EQ(collect(ollama->stream(ask("Hi"), "")).error,
              QStringLiteral("No model selected for Ollama (local). Pick one in Settings \u2192 AI."));
    EXPECT_EQ(collect(ollama->stream(ask("Hi"), "llama3.2")).error,
              QStringLiteral("Ollama isn't answering on 127.0.0.1. Start it from its tray app, or run `ollama serve` in a terminal."));
    auto lmStudio = OpenAICompatibleProvider::lmStudio(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)));
    EXPECT_EQ(lmStudio->unreachableAdvice(),
              QStringLiteral("LM Studio's local server isn't answering on 127.0.0.1. Open LM Studio, go to the Developer tab and start the server."));
    auto custom = OpenAICompatibleProvider::custom(QUrl(QStringLiteral("https://127.0.0.1:%1/v1").arg(closedPort)), "qwen3");
    EXPECT_EQ(custom->unreachableAdvice(),
              QStringLiteral("Couldn't reach 127.0.0.1. Check the address, and whether the service needs an API key."));
    EXPECT_EQ(custom->keychainAccount(), std::nullopt);
    EXPECT_EQ(custom->models().at(0).id, QStringLiteral("qwen3"));
}

TEST_F(OpenAICompatibleTests, KeyedRedirectsStayOnTheirHost)
{
    Keychain::set(QStringLiteral("sk-secret"), "openai");
    LoopbackServer elsewhere([](const RecordedRequest&) { return ScriptedReply::chunked(200, {"data: [DONE]\n"}); });
    LoopbackServer server([&](const RecordedRequest& request) {
        if (request.target == "/v2/chat/completions")
            return ScriptedReply::chunked(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"moved\"}}]}\n", "data: [DONE]\n"});
        if (request.target == "/v1/chat/completions")
            return ScriptedReply::plain(307, "", "text/plain", {"Location: /v2/chat/completions"});
        return ScriptedReply::plain(307, "", "text/plain",
                                    {"Location: " + QStringLiteral("http://localhost:%1/steal").arg(elsewhere.port()).toUtf8()});
    });
    auto sameHost = OpenAICompatibleProvider::openAI("gpt-5-mini", loopbackTransport(server, "/v1"));
    EXPECT_EQ(collect(sameHost->stream(ask("Hi"), "")).text(), QStringLiteral("moved"));
    EXPECT_EQ(server.requests().back().header("authorization"), QByteArray("Bearer sk-secret"));

    auto otherHost = OpenAICompatibleProvider::openAI("gpt-5-mini", loopbackTransport(server, "/x"));
    EXPECT_EQ(collect(otherHost->stream(ask("Hi"), "")).error, QStringLiteral("HTTP 307: "));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(OpenAICompatibleTests, KeylessNoteTextStaysWithItsServer)
{
    // A local server takes no key, but the question and the notes quoted in it are as private: a redirect
    // to another port or host is the reply, and only one within the server is followed, text and all.
    LoopbackServer elsewhere([](const RecordedRequest&) { return ScriptedReply::chunked(200, {"data: [DONE]\n"}); });
    LoopbackServer server([&](const RecordedRequest& request) {
        if (request.target == "/v2/chat/completions")
            return ScriptedReply::chunked(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"moved\"}}]}\n", "data: [DONE]\n"});
        if (request.target == "/v1/chat/completions")
            return ScriptedReply::plain(307, "", "text/plain", {"Location: /v2/chat/completions"});
        if (!request.target.endsWith("/chat/completions"))
            return ScriptedReply::plain(404, ""); // the provider's model probes
        const QString target = request.target.startsWith("/port") ? elsewhere.url(QStringLiteral("/steal"))
                                                                  : QStringLiteral("http://localhost:%1/steal").arg(elsewhere.port());
        return ScriptedReply::plain(307, "", "text/plain", {"Location: " + target.toUtf8()});
    });
    const auto local = [&](const QString& path) { return OpenAICompatibleProvider::custom(QUrl(server.url(path)), "qwen3"); };
    EXPECT_EQ(collect(local(QStringLiteral("/v1"))->stream(ask("Hi"), "")).text(), QStringLiteral("moved"));
    // The provider's model probes run beside the chat request, so the followed request is looked for by target.
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& r) {
        return r.target == "/v2/chat/completions" && r.body.contains("Hi");
    }));
    for (const char* path : {"/port", "/host"}) {
        EXPECT_EQ(collect(local(QString::fromLatin1(path))->stream(ask("Hi"), "")).error, QStringLiteral("HTTP 307: ")) << path;
        EXPECT_EQ(elsewhere.requestCount(), 0) << path;
    }
}

TEST_F(OpenAICompatibleTests, ProbesListLocalModels)
{
    LoopbackServer ollama([](const RecordedRequest& request) {
        if (request.target == "/v1/models") {
            return ScriptedReply::plain(200, R"({"object":"list","data":[{"id":"llama3.2:latest","object":"model","owned_by":"library"},)"
                                             R"({"id":"nomic-embed-text:latest","object":"model","owned_by":"library"}]})");
        }
        return ScriptedReply::plain(404, "404 page not found", "text/plain");
    });
    const auto models = OpenAICompatibleProvider::discoverLocalModels(QUrl(ollama.url("/v1")));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], (BrainModel{"llama3.2:latest", "llama3.2", 8192, 2048, std::nullopt, std::nullopt,
                                     QStringLiteral("Context length depends on how the server loaded this model.")}));
    EXPECT_EQ(models[0].priceLabel(), QStringLiteral("Free \u00B7 runs locally"));
    EXPECT_EQ(ollama.requests().back().target, QByteArray("/api/v0/models"));

    LoopbackServer lmStudio([](const RecordedRequest& request) {
        if (request.target == "/v1/models")
            return ScriptedReply::plain(200, R"({"data":[{"id":"qwen"},{"id":"full"},{"id":"tiny"},{"id":"text-embedding-3-small"}]})");
        return ScriptedReply::plain(200, R"({"object":"list","data":[)"
                                         R"({"id":"qwen","state":"loaded","max_context_length":32768,"loaded_context_length":4096},)"
                                         R"({"id":"full","state":"loaded","max_context_length":32768,"loaded_context_length":32768},)"
                                         R"({"id":"tiny","state":"not-loaded","max_context_length":1500}]})");
    });
    const auto studio = OpenAICompatibleProvider::probe(QUrl(lmStudio.url("/v1")));
    EXPECT_TRUE(studio.reachable);
    ASSERT_EQ(studio.models.size(), 3u);
    EXPECT_EQ(studio.models[0].contextWindow, 4096);
    EXPECT_EQ(studio.models[0].maxOutput, 1024);
    EXPECT_EQ(studio.models[0].note, QStringLiteral("Loaded with 4k of its 32k context. Reload it in the server with a "
                                                     "larger context to send more of your vault at once."));
    EXPECT_EQ(studio.models[1].note, QStringLiteral("Loaded with 32k context."));
    EXPECT_EQ(studio.models[1].maxOutput, 4096);
    EXPECT_EQ(studio.models[2].contextWindow, 1500);
    EXPECT_EQ(studio.models[2].maxOutput, 512);

    LoopbackServer notFound([](const RecordedRequest&) { return ScriptedReply::plain(404, ""); });
    EXPECT_EQ(OpenAICompatibleProvider::probe(QUrl(notFound.url("/v1"))), (OpenAICompatibleProvider::ProbeResult{true, {}}));
    LoopbackServer html([](const RecordedRequest&) { return ScriptedReply::plain(200, "<html></html>", "text/html"); });
    EXPECT_EQ(OpenAICompatibleProvider::probe(QUrl(html.url("/v1"))), (OpenAICompatibleProvider::ProbeResult{true, {}}));
    const int closedPort = notFound.port() + 0;
    (void)closedPort;
    const RefusingPort refusing;
    const int gonePort = refusing.port();
    EXPECT_FALSE(OpenAICompatibleProvider::isReachable(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(gonePort))));
}

TEST_F(OpenAICompatibleTests, ModelNamesAndTypedModels)
{
    for (const char* id : {"text-embedding-3-small", "mxbai-embed-large", "embeddinggemma", "nomic-embed-text:latest"})
        EXPECT_TRUE(OpenAICompatibleProvider::isEmbeddingModel(QString::fromUtf8(id))) << id;
    for (const char* id : {"bge-m3", "embedder", "llama3.2"})
        EXPECT_FALSE(OpenAICompatibleProvider::isEmbeddingModel(QString::fromUtf8(id))) << id;

    const BrainModel snapshot = OpenAICompatibleProvider::typedModel("gpt-4.1-2025-04-14");
    EXPECT_EQ(snapshot, (BrainModel{"gpt-4.1-2025-04-14", "gpt-4.1-2025-04-14", 1000000, 32768, 2.0, 8.0,
                                    QStringLiteral("Dated snapshot of GPT-4.1, billed at the same rate.")}));
    for (const char* id : {"o3-2025-04-16", "gpt-4o"}) {
        const BrainModel model = OpenAICompatibleProvider::typedModel(QString::fromUtf8(id));
        EXPECT_EQ(model.contextWindow, 128000);
        EXPECT_EQ(model.maxOutput, 16384);
        EXPECT_TRUE(std::isinf(*model.inputPricePerMTok));
        EXPECT_EQ(model.priceLabel(), OpenAICompatibleProvider::unknownPricingNote());
    }
    EXPECT_EQ(OpenAICompatibleProvider::datedSnapshotBase("gpt-5-2025-08-07x"), std::nullopt);
    EXPECT_EQ(OpenAICompatibleProvider::chatModel("  ", std::nullopt), std::nullopt);
}

TEST_F(OpenAICompatibleTests, RefreshUsesTheProbeCache)
{
    std::atomic<int> listings{0};
    std::atomic<bool> held{false};
    LoopbackServer server([&](const RecordedRequest& request) {
        if (request.target != "/v1/models")
            return ScriptedReply::plain(404, "");
        ++listings;
        while (held)
            std::this_thread::sleep_for(1ms);
        return ScriptedReply::plain(200, R"({"data":[{"id":"llama3.2:latest"}]})");
    });
    // Shared with the clock rather than borrowed from this frame: a provider's start-up refresh may read the
    // clock on its own thread after the test's body has returned and before the fixture resets the clock.
    const auto offset = std::make_shared<std::atomic<int64_t>>(0);
    ProbeCache::shared().setClock([offset] { return ProbeCache::Clock::now() + std::chrono::seconds(offset->load()); });

    auto provider = OpenAICompatibleProvider::ollama(QUrl(server.url("/v1")));
    waitForProbe(server, 2); // the start-up refresh: the listing and LM Studio's listing
    // On a loaded machine the reply may land some time after the request: wait for it, not a fixed moment.
    for (int i = 0; i < 20000 && provider->models().empty(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(provider->models().size(), 1u);
    EXPECT_TRUE(provider->isConfigured());

    provider->refresh(false);
    EXPECT_EQ(listings, 1);

    *offset = 31;
    provider->refresh(false);
    EXPECT_EQ(listings, 2);
    provider->refresh(true);
    EXPECT_EQ(listings, 3);

    // Two refreshes at once: one probe; the second waits for it. The reply is held until the second
    // refresh is waiting for the first one's probe.
    const QString key = QUrl(server.url("/v1")).toString(QUrl::FullyEncoded);
    held = true;
    std::thread first([&] { provider->refresh(true); });
    for (int i = 0; i < 20000 && listings < 4; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(listings, 4);
    std::thread releasing([&] {
        for (int i = 0; i < 20000 && ProbeCache::shared().waitingFor(key) < 1; ++i)
            std::this_thread::sleep_for(1ms);
        held = false;
    });
    provider->refresh(true);
    releasing.join();
    EXPECT_EQ(listings, 4);
    first.join();

    // A second provider of the same server starts with the cached list at once.
    auto second = OpenAICompatibleProvider::ollama(QUrl(server.url("/v1")));
    EXPECT_EQ(second->models().size(), 1u);
}

// A forced refresh of a second provider object while the same server is being listed takes that listing's
// answer: it never comes back with no model from a server that has one.
TEST_F(OpenAICompatibleTests, ForcedRefreshDuringAnotherListingOfTheServerTakesItsModels)
{
    std::atomic<bool> release{false};
    std::atomic<int> listings{0};
    LoopbackServer server([&](const RecordedRequest& request) {
        if (request.target != "/v1/models")
            return ScriptedReply::plain(404, "");
        ++listings;
        while (!release)
            std::this_thread::sleep_for(1ms);
        return ScriptedReply::plain(200, R"({"data":[{"id":"qwen3:8b"}]})");
    });
    const QUrl base(server.url("/v1"));
    auto first = OpenAICompatibleProvider::ollama(base); // its start-up refresh lists the server and is held
    for (int i = 0; i < 20000 && listings < 1; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(listings, 1);

    std::shared_ptr<OpenAICompatibleProvider> second;
    std::thread asking([&] {
        second = OpenAICompatibleProvider::ollama(base);
        second->refresh(true);
    });
    // The listing is held until both of the second object's refreshes (its start-up one and the forced
    // one) wait for it.
    const QString key = base.toString(QUrl::FullyEncoded);
    for (int i = 0; i < 20000 && ProbeCache::shared().waitingFor(key) < 2; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ProbeCache::shared().waitingFor(key), 2);
    release = true;
    asking.join();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->models().size(), 1u);
    EXPECT_EQ(second->models().front().id, QStringLiteral("qwen3:8b"));
    EXPECT_EQ(listings, 1);
}

TEST_F(OpenAICompatibleTests, UnreachableFreshResultMeansNotConfigured)
{
    const RefusingPort refusing;
    const int gonePort = refusing.port();
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/v1").arg(gonePort));
    auto provider = OpenAICompatibleProvider::lmStudio(base);
    provider->refresh(true);
    EXPECT_FALSE(provider->isConfigured());
    EXPECT_TRUE(provider->models().empty());
}

} // namespace
