#include "Brain/LoopbackServer.h"
#include "Support/HttpClient.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;
using namespace std::chrono_literals;

namespace {

HttpRequest get(const QString& url)
{
    HttpRequest request;
    request.url = QUrl(url);
    request.connectTimeout = 2s;
    request.idleTimeout = 30s;
    return request;
}

std::vector<QByteArray> readLines(HttpTransfer& transfer)
{
    std::vector<QByteArray> lines;
    while (auto line = transfer.readLine())
        lines.push_back(*line);
    return lines;
}

HttpError::Code failureCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HttpError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Code::other;
}

TEST(HttpClientTests, LinesSplitAtEveryLineEndAcrossAwkwardChunks)
{
    // LF, CR LF split between two chunks, a lone CR, an empty line and an unterminated last line.
    LoopbackServer server([](const RecordedRequest&) {
        return ScriptedReply::chunked(200, {"one\n", "two\r", "\nthr", "ee\rfour\n", "\n", "last"});
    });
    HttpClient client;
    auto transfer = client.start(get(server.url("/stream")));
    EXPECT_EQ(transfer->head().status, 200);
    EXPECT_EQ(transfer->head().header("content-type"), QByteArray("text/event-stream"));
    EXPECT_EQ(readLines(*transfer), (std::vector<QByteArray>{"one", "two", "three", "four", "", "last"}));
    EXPECT_EQ(server.requests().at(0).target, QByteArray("/stream"));
}

TEST(HttpClientTests, PostSendsHeadersAndBody)
{
    LoopbackServer server([](const RecordedRequest& request) {
        return ScriptedReply::plain(201, request.body + "|" + request.header("x-test"));
    });
    HttpClient client;
    HttpRequest request = get(server.url("/post"));
    request.method = "POST";
    request.body = QByteArray(100'000, 'x');
    request.headers = {{"x-test", "yes"}};
    auto transfer = client.start(request);
    EXPECT_EQ(transfer->head().status, 201);
    EXPECT_EQ(transfer->readAll(), QByteArray(100'000, 'x') + "|yes");
    EXPECT_EQ(server.requests().at(0).method, QByteArray("POST"));
}

TEST(HttpClientTests, ReadUpToStopsAtTheLimit)
{
    LoopbackServer server([](const RecordedRequest&) { return ScriptedReply::plain(500, QByteArray(5000, 'e')); });
    HttpClient client;
    auto transfer = client.start(get(server.url()));
    EXPECT_EQ(transfer->head().status, 500);
    EXPECT_EQ(transfer->readUpTo(1000).size(), 1000);
    EXPECT_EQ(transfer->readUpTo(10'000).size(), 4000);
}

TEST(HttpClientTests, StreamCutMidBodyFailsAfterTheLinesThatArrived)
{
    LoopbackServer server([](const RecordedRequest&) {
        return ScriptedReply::chunked(200, {"data: 1\n", "data: {\"par"}, 2, /*terminate*/ false);
    });
    HttpClient client;
    auto transfer = client.start(get(server.url()));
    EXPECT_EQ(transfer->readLine(), QByteArray("data: 1"));
    EXPECT_EQ(failureCode([&] { transfer->readLine(); }), HttpError::Code::networkConnectionLost);
}

TEST(HttpClientTests, IdleServerTimesOut)
{
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::chunked(200, {"data: 1\n"}, 0, false);
        reply.holdOpenMs = 10'000; // ended early when the server stops
        return reply;
    });
    HttpClient client;
    HttpRequest request = get(server.url());
    request.idleTimeout = 1000ms;
    auto transfer = client.start(request);
    EXPECT_EQ(transfer->readLine(), QByteArray("data: 1"));
    EXPECT_EQ(failureCode([&] { transfer->readLine(); }), HttpError::Code::timedOut);
}

TEST(HttpClientTests, TotalTimeoutEndsASteadyTrickle)
{
    LoopbackServer server([](const RecordedRequest&) {
        std::vector<QByteArray> pieces(200, "x\n");
        return ScriptedReply::chunked(200, pieces, 20);
    });
    HttpClient client;
    HttpRequest request = get(server.url());
    request.totalTimeout = 200ms;
    auto transfer = client.start(request);
    EXPECT_EQ(failureCode([&] { readLines(*transfer); }), HttpError::Code::timedOut);
}

TEST(HttpClientTests, CancelWakesABlockedReadAtOnce)
{
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::chunked(200, {"data: 1\n"}, 0, false);
        reply.holdOpenMs = 10'000;
        return reply;
    });
    HttpClient client;
    auto transfer = client.start(get(server.url()));
    EXPECT_EQ(transfer->readLine(), QByteArray("data: 1"));
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        transfer->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureCode([&] { transfer->readLine(); }), HttpError::Code::cancelled);
    // Far below curl's one-second progress interval, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    canceller.join();
}

TEST(HttpClientTests, ClosedPortCannotConnect)
{
    const RefusingPort refusing;
    const int closed = refusing.port();
    HttpClient client;
    auto transfer = client.start(get(QStringLiteral("http://127.0.0.1:%1/").arg(closed)));
    EXPECT_EQ(failureCode([&] { transfer->head(); }), HttpError::Code::cannotConnectToHost);
}

struct RedirectCase {
    enum class Target { sameOrigin, otherHost, otherPort, sameOriginThenOtherHost };
    const char* name;
    HttpRequest::Redirects policy;
    bool secret;
    QByteArray body; // sent with POST when not empty
    int redirectStatus;
    Target target;
    int expectedStatus;
    int otherRequests;
};

TEST(HttpClientTests, RedirectPolicy)
{
    // "localhost" and "127.0.0.1" reach the same machine but are two hosts to the redirect rule; two
    // servers on 127.0.0.1 are one host on two ports.
    using Target = RedirectCase::Target;
    const auto follow = HttpRequest::Redirects::follow;
    const RedirectCase cases[] = {
        {"refused by default", HttpRequest::Redirects::refuse, false, {}, 302, Target::sameOrigin, 302, 0},
        {"followed within the host", follow, true, {}, 302, Target::sameOrigin, 200, 0},
        {"followed to another host without a key", follow, false, {}, 302, Target::otherHost, 200, 1},
        {"followed to another port without a key", follow, false, {}, 302, Target::otherPort, 200, 1},
        {"a key never goes to another host", follow, true, {}, 302, Target::otherHost, 302, 0},
        {"a key never goes to another port", follow, true, {}, 307, Target::otherPort, 307, 0},
        {"note text follows within its origin", follow, false, "{\"text\":\"note\"}", 307, Target::sameOrigin, 200, 0},
        {"note text never goes to another host", follow, false, "{\"text\":\"note\"}", 307, Target::otherHost, 307, 0},
        {"note text never goes to another port", follow, false, "{\"text\":\"note\"}", 308, Target::otherPort, 308, 0},
        {"nor does its request once a 303 dropped the text", follow, false, "{\"text\":\"note\"}", 303,
         Target::sameOriginThenOtherHost, 302, 0},
    };
    for (const RedirectCase& row : cases) {
        LoopbackServer other([](const RecordedRequest&) { return ScriptedReply::plain(200, "other"); });
        LoopbackServer server([&](const RecordedRequest& request) {
            if (request.target == "/final")
                return ScriptedReply::plain(200, "final");
            if (request.target == "/next")
                return ScriptedReply::plain(302, "moved", "text/plain",
                                            {"Location: " + QStringLiteral("http://localhost:%1/final").arg(other.port()).toUtf8()});
            QByteArray location = "/final";
            if (row.target == Target::otherHost)
                location = QStringLiteral("http://localhost:%1/final").arg(other.port()).toUtf8();
            else if (row.target == Target::otherPort)
                location = other.url(QStringLiteral("/final")).toUtf8();
            else if (row.target == Target::sameOriginThenOtherHost)
                location = "/next";
            return ScriptedReply::plain(row.redirectStatus, "moved", "text/plain", {"Location: " + location});
        });
        HttpClient client;
        HttpRequest request = get(server.url("/start"));
        request.redirects = row.policy;
        request.carriesSecret = row.secret;
        request.headers = {{"Authorization", "Bearer sk-secret"}};
        if (!row.body.isEmpty()) {
            request.method = "POST";
            request.body = row.body;
        }
        auto transfer = client.start(request);
        EXPECT_EQ(transfer->head().status, row.expectedStatus) << row.name;
        transfer->readAll();
        EXPECT_EQ(other.requestCount(), row.otherRequests) << row.name;
        if (row.expectedStatus == 200 && row.target == Target::sameOrigin && !row.body.isEmpty()) {
            // 307 keeps the method and the body within the origin.
            ASSERT_EQ(server.requestCount(), 2) << row.name;
            EXPECT_EQ(server.requests().back().body, row.body) << row.name;
        }
    }
}

TEST(HttpClientTests, SeeOtherTurnsAPostIntoAGet)
{
    LoopbackServer server([](const RecordedRequest& request) {
        if (request.target == "/final")
            return ScriptedReply::plain(200, request.method);
        return ScriptedReply::plain(303, "", "text/plain", {"Location: /final"});
    });
    HttpClient client;
    HttpRequest request = get(server.url("/start"));
    request.method = "POST";
    request.body = "{}";
    request.redirects = HttpRequest::Redirects::follow;
    auto transfer = client.start(request);
    EXPECT_EQ(transfer->readAll(), QByteArray("GET"));
}

} // namespace
