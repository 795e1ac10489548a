// The local-server probe against loopback servers: what each answer makes of a server, the fixed order of
// a pass, and that a proxy named in the environment is never used for the local machine.

#include "Brain/LoopbackServer.h"
#include "Model/Settings/LocalServerProbe.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vesk;
using namespace vesk::testsupport;
using LocalServerProbe::Kind;
using LocalServerProbe::Status;

namespace {

// Separate ports let a test put a different server behind each kind; passing the same port twice
// points both at one server. The addresses stop at /v1, and the probe adds the rest of the path.
LocalServerProbe::Options probeOptionsFor(int lmStudioPort, int ollamaPort)
{
    LocalServerProbe::Options options;
    options.lmStudio = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(lmStudioPort));
    options.ollama = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(ollamaPort));
    return options;
}

ScriptedReply silence()
{
    // The connection is taken and held, and nothing is ever sent.
    ScriptedReply reply;
    // Far longer than the 400 ms limit the silent row gets, so it is the probe's own limit that
    // ends the wait and not the server closing the connection.
    reply.holdOpenMs = 60'000;
    return reply;
}

} // namespace

TEST(LocalServerProbeTests, AnswersBecomeStatuses)
{
    // The status code decides reachability: 200 and 204 count as running even with an unusable
    // body, while 301, 404 and 500 do not, even with a valid list. Within a list, an object whose
    // id is missing or not text is skipped, but one element that is not an object empties the
    // whole result. Repeated and empty ids are kept, so "a", "a" and "" count as 3 models.
    const struct {
        const char* name;
        ScriptedReply reply;
        bool reachable;
        QStringList models;
        const char* summary;
    } rows[] = {
        {"two models", ScriptedReply::plain(200, R"({"object":"list","data":[{"id":"qwen3-8b"},{"id":"llama3.1"}]})"),
         true, {"qwen3-8b", "llama3.1"}, "Connected \u00B7 2 models"},
        {"one model", ScriptedReply::plain(200, R"({"data":[{"id":"llama3.1:8b","object":"model"}]})"), true,
         {"llama3.1:8b"}, "Connected \u00B7 1 model"},
        {"no models loaded", ScriptedReply::plain(200, R"({"data":[]})"), true, {}, "Running, but no models loaded"},
        {"repeated, empty and missing ids", ScriptedReply::plain(200, R"({"data":[{"id":"a"},{"id":"a"},{"id":""},{"name":"b"}]})"),
         true, {"a", "a", ""}, "Connected \u00B7 3 models"},
        {"ids that are not text", ScriptedReply::plain(200, R"({"data":[{"id":7},{"id":null},{"id":"m"}]})"), true,
         {"m"}, "Connected \u00B7 1 model"},
        {"one element not an object", ScriptedReply::plain(200, R"({"data":[{"id":"a"},"b"]})"), true, {},
         "Running, but no models loaded"},
        {"not JSON", ScriptedReply::plain(200, "<html>LM Studio</html>", "text/html"), true, {},
         "Running, but no models loaded"},
        {"a bare array", ScriptedReply::plain(200, R"([{"id":"a"}])"), true, {}, "Running, but no models loaded"},
        {"no data member", ScriptedReply::plain(200, R"({"models":[{"id":"a"}]})"), true, {},
         "Running, but no models loaded"},
        {"data not an array", ScriptedReply::plain(200, R"({"data":{"id":"a"}})"), true, {},
         "Running, but no models loaded"},
        {"another success status", ScriptedReply::plain(204, ""), true, {}, "Running, but no models loaded"},
        {"not found", ScriptedReply::plain(404, R"({"data":[{"id":"a"}]})"), false, {}, "Not running"},
        {"server error", ScriptedReply::plain(500, R"({"data":[{"id":"a"}]})"), false, {}, "Not running"},
        {"a redirect", ScriptedReply::plain(301, "", "text/plain", {"Location: http://127.0.0.1:9/v1/models"}), false, {},
         "Not running"},
        {"silence", silence(), false, {}, "Not running"},
    };
    for (const auto& row : rows) {
        // A new server for each row, so the request count and the recorded request belong to that
        // row alone.
        LoopbackServer server([&row](const RecordedRequest&) { return row.reply; });
        LocalServerProbe::Options options = probeOptionsFor(server.port(), server.port());
        // The real limit is 3 seconds; a silent server is given up on at the limit, whatever it is, so the
        // silent row gets a short one. Rows that answer get a long one: on a loaded machine the loopback
        // server's answer can take longer than the short limit to arrive.
        options.totalTimeout = row.reply.holdOpenMs > 0 ? std::chrono::milliseconds(400) : std::chrono::milliseconds(10'000);
        const Status status = LocalServerProbe::probe(Kind::ollama, options);
        EXPECT_EQ(status, (Status{Kind::ollama, row.reachable, row.models})) << row.name;
        EXPECT_EQ(status.summary(), QString::fromUtf8(row.summary)) << row.name;
        // Must come before front(), which is undefined on an empty list. Both addresses lead to
        // this server, so a count of one also shows that probing one kind leaves the other alone.
        ASSERT_EQ(server.requestCount(), 1) << row.name;
        const RecordedRequest request = server.requests().front();
        EXPECT_EQ(request.method, "GET") << row.name;
        EXPECT_EQ(request.target, "/v1/models") << row.name;
        EXPECT_EQ(request.header("Accept"), "application/json") << row.name;
        // The probe sends no credentials to whatever happens to listen on the port.
        EXPECT_FALSE(request.hasHeader("Authorization")) << row.name;
    }
}

TEST(LocalServerProbeTests, AClosedPortIsNotRunning)
{
    RefusingPort closed;
    // Port 0 is no port a server can be reached on, so a failed connection to it would prove
    // nothing.
    ASSERT_NE(closed.port(), 0);
    const Status status = LocalServerProbe::probe(Kind::lmStudio, probeOptionsFor(closed.port(), closed.port()));
    EXPECT_EQ(status, (Status{Kind::lmStudio, false, {}}));
    EXPECT_EQ(status.summary(), QStringLiteral("Not running"));
}

TEST(LocalServerProbeTests, APassListsLMStudioFirstWhicheverAnswersFirst)
{
    // LM Studio answers late, Ollama at once; the pass still lists LM Studio first, and both.
    LoopbackServer lmStudio([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::plain(200, R"({"data":[{"id":"qwen3-8b"}]})");
        // The delay lets the refused connection finish first; a pass listed in order of completion
        // would then start with Ollama.
        reply.pieces.front().pauseMs = 150;
        return reply;
    });
    RefusingPort ollama;
    const QList<Status> pass = LocalServerProbe::probeAll(probeOptionsFor(lmStudio.port(), ollama.port()));
    EXPECT_EQ(pass, (QList<Status>{{Kind::lmStudio, true, {"qwen3-8b"}}, {Kind::ollama, false, {}}}));

    // The ports are swapped, so the slow server now stands for Ollama: the results follow the
    // addresses while the order stays the same. Calling result() blocks until the background pass
    // is done.
    const QList<Status> inBackground =
        LocalServerProbe::probeAllInBackground(probeOptionsFor(ollama.port(), lmStudio.port())).result();
    EXPECT_EQ(inBackground, (QList<Status>{{Kind::lmStudio, false, {}}, {Kind::ollama, true, {"qwen3-8b"}}}));
}

TEST(LocalServerProbeTests, AProxyFromTheEnvironmentIsNotUsedForTheLocalMachine)
{
    LoopbackServer server([](const RecordedRequest&) { return ScriptedReply::plain(200, R"({"data":[{"id":"m"}]})"); });
    // Nothing accepts connections here, so a probe that went through the proxy would report the
    // server as not running and the test would fail.
    RefusingPort proxy;
    const QByteArray proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8();
    // Covers the proxy for http and the one for all schemes, each in lower and upper case, so that
    // no spelling is missed.
    const char* variables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* variable : variables)
        qputenv(variable, proxyAddress);
    const Status status = LocalServerProbe::probe(Kind::lmStudio, probeOptionsFor(server.port(), server.port()));
    // The environment belongs to the whole process, so the variables are removed before the check,
    // and later tests do not inherit them.
    for (const char* variable : variables)
        qunsetenv(variable);
    EXPECT_EQ(status, (Status{Kind::lmStudio, true, {"m"}}));
}

TEST(LocalServerProbeTests, KindsAndAddresses)
{
    EXPECT_EQ(LocalServerProbe::allKinds(), (std::array<Kind, 2>{Kind::lmStudio, Kind::ollama}));
    EXPECT_EQ(LocalServerProbe::baseURL(Kind::lmStudio), QUrl(QStringLiteral("http://127.0.0.1:1234/v1")));
    EXPECT_EQ(LocalServerProbe::baseURL(Kind::ollama), QUrl(QStringLiteral("http://127.0.0.1:11434/v1")));
    // Each kind must survive the trip to its raw value and back.
    for (Kind kind : LocalServerProbe::allKinds())
        EXPECT_EQ(LocalServerProbe::kindFromRawValue(LocalServerProbe::rawValue(kind)), kind);
    // Matching is exact: the capitalised name is not a raw value.
    EXPECT_EQ(LocalServerProbe::kindFromRawValue(u"Ollama"), std::nullopt);
    // An unreachable server reads "Not running" even when its status still carries models;
    // reachability is looked at before the list.
    EXPECT_EQ((Status{Kind::ollama, false, {"kept"}}).summary(), QStringLiteral("Not running"));
}
