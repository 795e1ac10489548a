/*
 * Runs the Gemini chat and embedding providers against a local HTTP server that plays scripted
 * replies, then checks both what was sent and what came back. The fixture stores a key, a
 * transport aims the provider at the server, and collect drains a stream into its events and its
 * error. Body encoding is checked directly, without a server. The embedding tests reuse the same
 * fixture and mostly swap the waiting function for one that records the waits, so retries can be
 * checked without sleeping.
 */
#include "Brain/GeminiEmbeddingProvider.h"
#include "Brain/GeminiProvider.h"
#include "Brain/ProviderTestSupport.h"

#include <QJsonArray>
#include <cmath>

using namespace vesk;
using namespace vesk::testsupport;
using namespace std::chrono_literals;

namespace {

// streamGenerateContent?alt=sse as documented: CR LF line ends, a thought part, usage in every chunk
// (the last one counts), a finish reason on the last candidate.
const QByteArray geminiStream =
    "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Weighing it.\", \"thought\": true}], "
    "\"role\": \"model\"}, \"index\": 0}], \"usageMetadata\": {\"promptTokenCount\": 10, "
    "\"candidatesTokenCount\": 5}}\r\n\r\n"
    "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hello\"}, {\"text\": \"\"}], \"role\": "
    "\"model\"}, \"index\": 0}]}\r\n\r\n"
    "event: ignored\r\n"
    ": comment\r\n"
    "data:\r\n"
    "data: {oops\r\n\r\n"
    "data:{\"candidates\": [{\"content\": {\"parts\": [{\"text\": \" w\u00f6rld\", \"thought\": false}], \"role\": "
    "\"model\"}, \"finishReason\": \"STOP\", \"index\": 0}], \"usageMetadata\": {\"promptTokenCount\": 12, "
    "\"candidatesTokenCount\": 7, \"thoughtsTokenCount\": 30, \"totalTokenCount\": 49}, \"modelVersion\": "
    "\"gemini-3.7-flash\"}\r\n\r\n";

// Stores a key before each test; the embedding fixture derives from this one and so starts with
// the same key.
class GeminiProviderTests : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        // The space and line break around the key are deliberate: the header check below expects a
        // bare g-key, so the provider has to trim what it reads.
        Keychain::set(QStringLiteral(" g-key\n"), "gemini");
    }
};

TEST_F(GeminiProviderTests, StreamsTheDocumentedReply)
{
    // The piece size decides where the reply is cut. At 3 bytes, lines, JSON and escape sequences
    // arrive in fragments that the reader must join; at 4096 the whole reply fits in one piece.
    // The events must be the same for every size.
    for (int size : {3, 50, 4096}) {
        LoopbackServer server([&](const RecordedRequest&) {
            return ScriptedReply::chunked(200, ScriptedReply::split(geminiStream, size), 1);
        });
        GeminiProvider provider(loopbackTransport(server));
        const StreamOutcome outcome = collect(provider.stream(ask("Hi"), "gemini-3.7-flash"));
        ASSERT_EQ(outcome.error, std::nullopt) << size;
        // The empty text part and the broken "{oops" line give no event. Usage is reported once,
        // from the last counts: 12 in, and 7 + 30 = 37 out, since thinking tokens count as output;
        // the earlier 10 and 5 are replaced. The finish reason comes last, inside done.
        EXPECT_EQ(outcome.events, (std::vector<BrainEvent>{
                                      BrainEvent::makeThinking("Weighing it."),
                                      BrainEvent::makeText("Hello"),
                                      BrainEvent::makeText(QStringLiteral(" w\u00f6rld")),
                                      BrainEvent::makeUsage(12, 37),
                                      BrainEvent::makeDone(QStringLiteral("STOP")),
                                  }));
        // The model name goes into the path and the key into a header, so the key doesn't appear
        // in the request target.
        const RecordedRequest request = server.requests().at(0);
        EXPECT_EQ(request.target, QByteArray("/v1beta/models/gemini-3.7-flash:streamGenerateContent?alt=sse"));
        EXPECT_EQ(request.header("x-goog-api-key"), QByteArray("g-key"));
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    }
}

TEST_F(GeminiProviderTests, BodyAndSystemInstruction)
{
    using Role = BrainMessage::Role;
    BrainRequest request;
    request.system = QStringLiteral(" Be kind. ");
    // System messages move to the system instruction, and the blank user message is dropped. "
    // q1\n" must keep its outer spacing, whereas the system text " Be kind. " is trimmed. The
    // assistant's turn is sent under the role "model".
    request.messages = {{Role::system, "Extra."}, {Role::user, "  "}, {Role::user, " q1\n"}, {Role::assistant, "a1"},
                        {Role::user, "q2"}};
    // More than this model is allowed: the body below carries 65536 instead.
    request.maxTokens = 100'000;
    // The file ending decides the label after the path, whatever its case: .html gives "web page"
    // and .CSS gives "stylesheet", while .md and .json get none.
    request.context = {{"a.md", "A", 0, " note text ", 1}, {"Web/Page.html", "Page", 1, "page", 1},
                       {"style.CSS", "Style", 0, "css", 1}, {"data.json", "Data", 0, "json", 1}};
    const QJsonObject body = jsonObject(GeminiProvider::encodeBody(request, "gemini-3.5-flash"));
    // Comparing the compact text checks the order of the turns, their roles and their spacing in
    // one go.
    EXPECT_EQ(QJsonDocument(body.value("contents").toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"([{"parts":[{"text":" q1\n"}],"role":"user"},{"parts":[{"text":"a1"}],"role":"model"},)"
                         R"({"parts":[{"text":"q2"}],"role":"user"}])"));
    EXPECT_EQ(QJsonDocument(body.value("generationConfig").toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"maxOutputTokens":65536})"));
    // The request's system text, the system message and the notes are joined into one part with
    // blank lines between them, in that order.
    const QJsonObject instruction = body.value("systemInstruction").toObject();
    EXPECT_FALSE(instruction.contains("role"));
    EXPECT_EQ(instruction.value("parts").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("Be kind.\n\nExtra.\n\nNotes from the user's vault that may be relevant. Cite them by title "
                             "when you use them, and say so when they don't cover the question.\n")
                  + RetrievedChunk::documentsSentence()
                  + QStringLiteral("\n\n--- A (a.md)\n note text \n\n--- Page (Web/Page.html, web page)\npage\n\n--- "
                                   "Style (style.CSS, stylesheet)\ncss\n\n--- Data (data.json)\njson\n"));

    // The limit is tied to known models: for a name the provider doesn't know, 100,000 passes
    // unchanged. With no system text and no notes, the systemInstruction key is left out
    // altogether.
    BrainRequest plain = ask("Hi", 100'000);
    const QJsonObject unknown = jsonObject(GeminiProvider::encodeBody(plain, "gemini-next"));
    EXPECT_EQ(unknown.value("generationConfig").toObject().value("maxOutputTokens").toInt(), 100'000);
    EXPECT_FALSE(unknown.contains("systemInstruction"));
    // Zero is raised to 1, the smallest amount that is sent.
    plain.maxTokens = 0;
    plain.temperature = 0.5;
    const QJsonObject config = jsonObject(GeminiProvider::encodeBody(plain, "gemini-next")).value("generationConfig").toObject();
    EXPECT_EQ(config.value("maxOutputTokens").toInt(), 1);
    EXPECT_EQ(config.value("temperature").toDouble(), 0.5);
}

// One scripted reply with what it must lead to: the events delivered before the stream fails, and
// the text of the error that ends it.
struct GeminiFailureCase {
    const char* name;
    ScriptedReply reply;
    std::vector<BrainEvent> events;
    const char* expected;
};

TEST_F(GeminiProviderTests, EndingsAndFailures)
{
    // Breaks off inside the candidate object, so that each row can add its own finish reason and
    // close the brackets itself.
    const QByteArray thinking = "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"hmm\", \"thought\": true}]}";
    // Status decides the wording: 429 reads "Rate limited", the 5xx rows "Provider error", and the
    // other refusals "HTTP". An explanation is taken from the error envelope or else from the
    // trimmed body, and an empty body gets a stock sentence. The 301 is reported, not followed. In
    // the blocked row the block reason from the first chunk must win over the later MAX_TOKENS. A
    // prompt count that is absent reads as 0.
    const GeminiFailureCase cases[] = {
        {"thinking only, out of budget",
         ScriptedReply::chunked(200, {thinking + ", \"finishReason\": \"MAX_TOKENS\"}], \"usageMetadata\": {\"candidatesTokenCount\": 3}}\n"}),
         {BrainEvent::makeThinking("hmm"), BrainEvent::makeUsage(0, 3)},
         "Gemini spent its whole response budget thinking and had none left to answer with. Raising the response "
         "limit, or asking a narrower question, usually clears it."},
        {"no answer, other reason",
         ScriptedReply::chunked(200, {thinking + ", \"finishReason\": \"SAFETY\"}]}\n"}),
         {BrainEvent::makeThinking("hmm")},
         "Gemini finished without writing an answer (SAFETY)."},
        {"no candidates", ScriptedReply::chunked(200, {"data: {}\n"}), {}, "Gemini finished without writing an answer."},
        {"blocked prompt",
         ScriptedReply::chunked(200, {"data: {\"promptFeedback\": {\"blockReason\": \"PROHIBITED_CONTENT\"}}\n",
                                      "data: {\"candidates\": [{\"finishReason\": \"MAX_TOKENS\"}]}\n"}),
         {},
         "Gemini declined to answer this one (PROHIBITED_CONTENT). Rewording the question, or narrowing the notes it "
         "draws on, usually clears it."},
        {"400 envelope",
         ScriptedReply::plain(400, R"({"error": {"code": 400, "message": "  API key not valid.  ", "status": "INVALID_ARGUMENT"}})"),
         {},
         "HTTP 400: API key not valid."},
        {"404 model",
         ScriptedReply::plain(404, R"({"error": {"code": 404, "message": "models/gemini-x is not found", "status": "NOT_FOUND"}})"),
         {},
         "HTTP 404: models/gemini-x is not found"},
        {"503 empty", ScriptedReply::plain(503, ""), {}, "Provider error 503: The server sent no explanation."},
        {"429 with Retry-After",
         ScriptedReply::plain(429, R"({"error": {"code": 429, "message": "Quota exceeded.", "status": "RESOURCE_EXHAUSTED"}})",
                              "application/json", {"Retry-After: 40"}),
         {},
         "Rate limited: Quota exceeded. Try again in 40 seconds."},
        {"HTML page", ScriptedReply::plain(502, "\n<html><body>Bad gateway</body></html>", "text/html"), {},
         "Provider error 502: <html><body>Bad gateway</body></html>"},
        {"redirect", ScriptedReply::plain(301, "", "text/html", {"Location: http://localhost:1/"}), {},
         "HTTP 301: The server sent no explanation."},
    };
    // Comparing the events as well as the error shows that thinking and usage received before the
    // failure still reach the caller.
    for (const GeminiFailureCase& row : cases) {
        LoopbackServer server([&](const RecordedRequest&) { return row.reply; });
        const StreamOutcome outcome = collect(GeminiProvider(loopbackTransport(server)).stream(ask("Hi"), "gemini-x"));
        EXPECT_EQ(outcome.error, QString::fromUtf8(row.expected)) << row.name;
        EXPECT_EQ(outcome.events, row.events) << row.name;
    }
}

TEST_F(GeminiProviderTests, AnsweredReplyEndsNormallyWhateverTheReason)
{
    // The same MAX_TOKENS and block reason that cause errors above are harmless once text has
    // arrived: the reason is passed on in done, and the answer isn't thrown away.
    LoopbackServer server([](const RecordedRequest&) {
        return ScriptedReply::chunked(200, {"data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hi\"}]}, "
                                            "\"finishReason\": \"MAX_TOKENS\"}], \"promptFeedback\": {\"blockReason\": \"X\"}}\n"});
    });
    const StreamOutcome outcome = collect(GeminiProvider(loopbackTransport(server)).stream(ask("Hi"), "m"));
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.events, (std::vector<BrainEvent>{BrainEvent::makeText("Hi"), BrainEvent::makeDone(QStringLiteral("MAX_TOKENS"))}));
}

TEST_F(GeminiProviderTests, FailuresFoundBeforeSending)
{
    // The reply is never meant to be used; the server is here so that the last line can count the
    // requests.
    LoopbackServer server([](const RecordedRequest&) { return ScriptedReply::plain(200, ""); });
    GeminiProvider provider(loopbackTransport(server));
    // With the system message moved out and the blank one dropped, no turn remains to send.
    BrainRequest onlySystem;
    onlySystem.messages = {{BrainMessage::Role::system, "S"}, {BrainMessage::Role::user, " "}};
    EXPECT_EQ(collect(provider.stream(onlySystem, "m")).error,
              QStringLiteral("There's nothing to ask Gemini yet \u2014 write a message first."));
    // The model name becomes part of the request path, so one with a space in it is refused before
    // a request is made.
    EXPECT_EQ(collect(provider.stream(ask("Hi"), "bad model")).error,
              QStringLiteral("\"bad model\" isn't a model name Vesk can send to Gemini."));
    // A stored key that is blank still counts as configured, but trimming it leaves nothing, so
    // the failure shows only when a message is sent.
    Keychain::set(QStringLiteral(" "), "gemini");
    EXPECT_TRUE(provider.isConfigured());
    EXPECT_EQ(collect(provider.stream(ask("Hi"), "m")).error,
              QStringLiteral("No API key set for Gemini. Add one in Settings \u2192 AI."));
    // Covers the three attempts above together.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(GeminiProviderTests, TransportFailuresPassThroughAndCancellationEndsTheStream)
{
    // Sends one event and then keeps the connection open for 10 seconds, so the stream neither
    // ends nor goes on. Both halves of the test need this silence.
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::chunked(200, {"data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hi\"}]}}]}\n"}, 0, false);
        reply.holdOpenMs = 10'000;
        return reply;
    });
    ProviderTransport transport = loopbackTransport(server);
    // Far shorter than the 10 seconds of silence, so the idle timeout is what ends the stream.
    transport.idleTimeout = 1000ms;
    const StreamOutcome timedOut = collect(GeminiProvider(transport).stream(ask("Hi"), "m"));
    EXPECT_EQ(timedOut.transport, HttpError::Code::timedOut);
    // Text that came in before the timeout is kept beside the error.
    EXPECT_EQ(timedOut.text(), QStringLiteral("Hi"));

    // Longer than the server stays silent, so that a timeout can't end the stream before the
    // cancel does.
    transport.idleTimeout = 60s;
    // The provider is a temporary and is gone after this statement, so the stream must hold what
    // it needs by itself.
    BrainEventStream stream = GeminiProvider(transport).stream(ask("Hi"), "m");
    // Waiting for the first event makes sure the reply is under way when cancel is called.
    EXPECT_EQ(stream.next(), BrainEvent::makeText("Hi"));
    stream.cancel();
    EXPECT_EQ(collect(std::move(stream)).kind, BrainError::Kind::cancelled);
}

// ---- Embeddings ----

QByteArray embeddingsReply(int count, int size, const std::function<float(int, int)>& value)
{
    // Builds a reply with count vectors of size values each; value receives the index of the
    // vector and the position within it. Both numbers are free, so a test can also ask for too few
    // vectors or for a wrong size.
    QJsonArray embeddings;
    for (int i = 0; i < count; ++i) {
        QJsonArray values;
        for (int j = 0; j < size; ++j)
            values.append(double(value(i, j)));
        embeddings.append(QJsonObject{{"values", values}});
    }
    return QJsonDocument(QJsonObject{{"embeddings", embeddings}}).toJson(QJsonDocument::Compact);
}

// Counts the texts in one batch request, which holds one entry per text under "requests".
int textsIn(const RecordedRequest& request)
{
    return int(jsonObject(request.body).value("requests").toArray().size());
}

class GeminiEmbeddingTests : public GeminiProviderTests {
protected:
    // The waits asked for, in seconds and in order. A test that runs several cases clears it
    // before each.
    std::vector<double> waits;
    // Notes the wait and returns at once, ignoring the stop token. The function writes to this
    // fixture, so it must not be called after the test has ended.
    GeminiEmbeddingProvider::Sleeper recorder()
    {
        return [this](std::chrono::duration<double> wait, std::stop_token) { waits.push_back(wait.count()); };
    }
};

TEST_F(GeminiEmbeddingTests, BatchesBlankTextsAndUnitLength)
{
    LoopbackServer server([](const RecordedRequest& request) {
        // Each vector starts with its text's length (in characters) and 3 / 4 in the next places.
        const QJsonArray texts = jsonObject(request.body).value("requests").toArray();
        // Answers with as many vectors as there were texts. Because the first value is the length
        // of the text, a vector handed to the wrong text shows up in the checks below.
        return ScriptedReply::plain(200, embeddingsReply(int(texts.size()), 768, [&](int i, int j) {
            const QString text = texts[i].toObject().value("content").toObject().value("parts").toArray()[0].toObject().value("text").toString();
            return j == 0 ? float(text.size()) : j == 1 ? 3.0f : j == 2 ? 4.0f : 0.0f;
        }));
    });
    GeminiEmbeddingProvider provider(loopbackTransport(server), recorder());
    // An empty list gives an empty result without a request.
    EXPECT_TRUE(provider.embed({}).empty());
    EXPECT_EQ(server.requestCount(), 0);

    // Blank texts, line breaks included, get a zero vector of the full 768 values, also without a
    // request.
    const auto blanks = provider.embed({"", "\n", "   "});
    ASSERT_EQ(blanks.size(), 3u);
    EXPECT_EQ(blanks[1], std::vector<float>(768, 0.0f));
    EXPECT_EQ(server.requestCount(), 0);

    QStringList texts;
    // The lengths run from 1 to 5 and start again, and the text at index 120 is blank, in the
    // middle of what would be the second batch.
    for (int i = 0; i < 250; ++i)
        texts << (i == 120 ? QString() : QString(i % 5 + 1, u'x'));
    texts << QString(7000, u'y');
    const auto vectors = provider.embed(texts, true);
    ASSERT_EQ(vectors.size(), 251u);
    const auto requests = server.requests();
    // Of the 251 texts the blank one isn't sent, and the other 250 are split into 100, 100 and 50.
    // The long text is the last of the third batch.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(textsIn(requests[0]), 100);
    EXPECT_EQ(textsIn(requests[1]), 100);
    EXPECT_EQ(textsIn(requests[2]), 50);
    EXPECT_EQ(requests[0].target, QByteArray("/v1beta/models/gemini-embedding-001:batchEmbedContents"));
    // Each entry repeats the model, with "models/" before its name, beside the task type and the
    // size wanted. The true passed to embed makes this a query.
    const QJsonObject item = jsonObject(requests[0].body).value("requests").toArray()[0].toObject();
    EXPECT_EQ(item.value("model").toString(), QStringLiteral("models/gemini-embedding-001"));
    EXPECT_EQ(item.value("taskType").toString(), QStringLiteral("RETRIEVAL_QUERY"));
    EXPECT_EQ(item.value("outputDimensionality").toInt(), 768);
    EXPECT_EQ(vectors[120], std::vector<float>(768, 0.0f));
    // Vectors come back scaled to length 1. For index 7 the text has 3 characters, so the norm is
    // the root of 9 + 16 + 9, about 5.83, and the first value about 0.51. Index 121 follows the
    // blank: if results weren't put back at their own places, it would show the next text's length
    // of 3 instead of 2.
    for (int i : {0, 7, 121, 249}) {
        const double length = double(i % 5 + 1);
        const double norm = std::sqrt(length * length + 25);
        EXPECT_NEAR(vectors[size_t(i)][0], length / norm, 1e-6) << i;
        EXPECT_NEAR(vectors[size_t(i)][1], 3 / norm, 1e-6) << i;
    }
    EXPECT_NEAR(vectors[250][0], 6000 / std::sqrt(6000.0 * 6000 + 25), 1e-6); // cut to 6,000 characters
    // No request failed, so there was nothing to wait for.
    EXPECT_TRUE(waits.empty());

    // Without the second argument the text counts as a document, not a query.
    provider.embed({"doc"});
    EXPECT_EQ(jsonObject(server.requests().back().body).value("requests").toArray()[0].toObject().value("taskType").toString(),
              QStringLiteral("RETRIEVAL_DOCUMENT"));
}

TEST_F(GeminiEmbeddingTests, RetriesOverloadWithRetryAfter)
{
    // Three tries mean two waits. A Retry-After in seconds is used for both but capped at 30, so
    // 120 becomes 30. A date or a negative number is treated as if the header were absent, and the
    // waits are then 1 and 2 seconds.
    const struct {
        const char* name;
        QList<QByteArray> headers;
        std::vector<double> waits;
    } rows[] = {
        {"seconds", {"Retry-After: 5"}, {5, 5}},
        {"capped", {"Retry-After: 120"}, {30, 30}},
        {"a date", {"Retry-After: Wed, 21 Oct 2026 07:28:00 GMT"}, {1, 2}},
        {"negative", {"Retry-After: -3"}, {1, 2}},
        {"none", {}, {1, 2}},
    };
    for (const auto& row : rows) {
        waits.clear();
        LoopbackServer server([&](const RecordedRequest&) { return ScriptedReply::plain(429, "", "text/plain", row.headers); });
        GeminiEmbeddingProvider provider(loopbackTransport(server), recorder());
        // After the third refusal the last error must come out as an exception. Without
        // ADD_FAILURE, a call that returned normally would skip the check in the handler and go
        // unnoticed.
        try {
            provider.embed({"a"});
            ADD_FAILURE() << row.name;
        } catch (const BrainError& error) {
            EXPECT_EQ(error, BrainError::http(429, "The server sent no explanation.")) << row.name;
        }
        EXPECT_EQ(server.requestCount(), 3) << row.name;
        EXPECT_EQ(waits, row.waits) << row.name;
    }

    // A 503 then success: one wait, two requests.
    waits.clear();
    // calls++ gives 0 for the first request, which gets the 503, and more for later ones, which
    // get a vector. It is atomic because the server answers while the test's own thread is blocked
    // in embed.
    std::atomic<int> calls{0};
    LoopbackServer recovering([&](const RecordedRequest&) {
        return calls++ == 0 ? ScriptedReply::plain(503, "busy") : ScriptedReply::plain(200, embeddingsReply(1, 768, [](int, int) { return 1.0f; }));
    });
    EXPECT_EQ(GeminiEmbeddingProvider(loopbackTransport(recovering), recorder()).embed({"a"}).size(), 1u);
    EXPECT_EQ(waits, std::vector<double>{1});
}

TEST_F(GeminiEmbeddingTests, BadRepliesAndRefusals)
{
    // Each row is answered to a request for two texts, which is why a single vector counts as too
    // few. 1e300 is a valid JSON number and fits a double, but is far above the largest float,
    // about 3.4e38.
    const struct {
        const char* name;
        ScriptedReply reply;
        const char* expected;
    } rows[] = {
        {"404 is not retried", ScriptedReply::plain(404, R"({"error": {"message": "not found"}})"), "HTTP 404: not found"},
        {"too few vectors", ScriptedReply::plain(200, embeddingsReply(1, 768, [](int, int) { return 1.0f; })),
         "Unexpected response from the provider: Gemini returned 1 embeddings for 2 chunks"},
        {"wrong size", ScriptedReply::plain(200, embeddingsReply(2, 3072, [](int, int) { return 1.0f; })),
         "Unexpected response from the provider: Gemini returned embeddings of an unexpected size; expected 768 values"},
        {"a value no float holds",
         ScriptedReply::plain(200, embeddingsReply(2, 768, [](int, int) { return 1.0f; }).replace("[1,", "[1e300,")),
         "Unexpected response from the provider: the embeddings couldn't be read (a value is out of range)"},
        {"not JSON", ScriptedReply::plain(200, "<html>"),
         "Unexpected response from the provider: the embeddings couldn't be read (illegal value)"},
    };
    for (const auto& row : rows) {
        LoopbackServer server([&](const RecordedRequest&) { return row.reply; });
        try {
            GeminiEmbeddingProvider(loopbackTransport(server), recorder()).embed({"a", "b"});
            ADD_FAILURE() << row.name;
        } catch (const BrainError& error) {
            EXPECT_EQ(error.description(), QString::fromUtf8(row.expected)) << row.name;
        }
        // None of these replies is worth another try: a 404 and a malformed success both fail on
        // the first request.
        EXPECT_EQ(server.requestCount(), 1) << row.name;
    }
    // Removes the key altogether. Unlike the blank key in the chat tests, this makes isConfigured
    // false, and embed throws.
    Keychain::set(std::nullopt, "gemini");
    LoopbackServer unused([](const RecordedRequest&) { return ScriptedReply::plain(200, ""); });
    EXPECT_FALSE(GeminiEmbeddingProvider(loopbackTransport(unused)).isConfigured());
    EXPECT_THROW(GeminiEmbeddingProvider(loopbackTransport(unused)).embed({"a"}), BrainError);
}

TEST_F(GeminiEmbeddingTests, ZeroVectorStaysZero)
{
    // Scaling to length 1 would divide by a norm of 0 here and give NaN, so a zero vector must
    // come back unchanged.
    LoopbackServer server([](const RecordedRequest&) { return ScriptedReply::plain(200, embeddingsReply(1, 768, [](int, int) { return 0.0f; })); });
    EXPECT_EQ(GeminiEmbeddingProvider(loopbackTransport(server)).embed({"a"})[0], std::vector<float>(768, 0.0f));
}

TEST_F(GeminiEmbeddingTests, CancellingDuringAWaitEndsWithoutAnotherRequest)
{
    // The real sleeper, woken by the stop: the wait would be 30 seconds.
    LoopbackServer slowRetry([](const RecordedRequest&) { return ScriptedReply::plain(503, "", "text/plain", {"Retry-After: 30"}); });
    std::stop_source stop;
    // Stops only after the first request has been seen, plus 50 ms for the 503 to arrive and the
    // wait to begin. A stop before that would not test the waking of the sleeper.
    std::thread canceller([&] {
        while (slowRetry.requestCount() == 0)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        // No sleeper is passed, so this call really waits.
        GeminiEmbeddingProvider(loopbackTransport(slowRetry)).embed({"a"}, false, stop.get_token());
        ADD_FAILURE();
    } catch (const BrainError& error) {
        EXPECT_EQ(error.kind(), BrainError::Kind::cancelled);
    }
    // The bound lies well under the 30 seconds asked for, so it holds only if the stop cuts the
    // wait short, and leaves slow machines some room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The thread refers to stop and slowRetry, so it must have finished before they go out of
    // scope; destroying a thread that is still joinable would end the program.
    canceller.join();
    // A second request would mean that the cancelled wait had been taken for a finished one.
    EXPECT_EQ(slowRetry.requestCount(), 1);
}

} // namespace
