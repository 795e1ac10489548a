// Reading a provider's streamed reply.
//
// 1. Parsing throughput (MB/s): a 4 MB Anthropic and OpenAI event stream held in memory, read line by line
//    into events through the provider's reader and the event stream; anchors on the same bytes: splitting
//    the lines alone, and splitting plus a JSON parse of every data line.
// 2. Added latency from the server's first byte to the first event the caller receives, over loopback:
//    the time from the server's send of the first event to `next()` returning it, beside the same bytes
//    read from a plain blocking socket.
// 3. Cancel-to-return: a stream blocked on a silent server is cancelled; the time until `next()` returns
//    the cancellation, beside a plain socket whose blocked recv is ended by shutdown().

#include "Brain/AnthropicProvider.h"
#include "Brain/Keychain.h"
#include "Brain/OpenAICompatibleProvider.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace vesk;
using Clock = std::chrono::steady_clock;

// ---- 1. Parsing throughput ----

QByteArray anthropicBody(qsizetype bytes)
{
    // The body is one opening event, then text deltas until `bytes` is reached, then the closing
    // events, so it is slightly longer than asked. Callers count throughput from its real size.
    QByteArray body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":10}}}\n\n";
    int i = 0;
    while (body.size() < bytes) {
        // The running number makes each delta's text different.
        body += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
                "{\"type\":\"text_delta\",\"text\":\"word" + QByteArray::number(i++) + " and some more text \"}}\n\n";
    }
    body += "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":9}}\n\n"
            "data: {\"type\":\"message_stop\"}\n\n";
    return body;
}

// The same scheme in the OpenAI form, which has data lines only. The closing "[DONE]" is not JSON,
// unlike the other payloads.
QByteArray openAIBody(qsizetype bytes)
{
    QByteArray body;
    int i = 0;
    while (body.size() < bytes) {
        body += "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
                "{\"content\":\"word" + QByteArray::number(i++) + " and some more text \"},\"finish_reason\":null}]}\n\n";
    }
    return body + "data: [DONE]\n\n";
}

// Splits without the newlines and keeps empty lines, because a blank line is what ends an event in
// the stream format. A body of "data: x\n\n" gives "data: x" and two empty lines.
std::vector<QByteArray> lines(const QByteArray& body)
{
    std::vector<QByteArray> result;
    for (const QByteArray& line : body.split('\n'))
        result.push_back(line);
    return result;
}

// Runs a provider's `readEvents` over lines held in memory and drains the resulting stream. The
// lines are split before the loop, so the time covers reading them into events and passing these
// through the stream, but not the splitting, which the two anchors do include.
template <typename Reader>
void parseThroughProvider(benchmark::State& state, const QByteArray& body, Reader reader)
{
    const std::vector<QByteArray> split = lines(body);
    for (auto _ : state) {
        // The callback refers to `split` and `reader` by reference, and both outlive the stream,
        // which is local to the iteration.
        BrainEventStream stream = BrainEventStream::start([&](BrainEventSink& sink) {
            // The position is local to the callback, so each new stream starts again at the first
            // line. An empty optional tells the reader that the input has ended.
            size_t at = 0;
            reader([&]() -> std::optional<QByteArray> {
                return at < split.size() ? std::optional(split[at++]) : std::nullopt;
            }, sink);
        });
        size_t events = 0;
        // Reads until `next()` gives no event, so that the whole body has been consumed before the
        // iteration ends.
        while (stream.next())
            ++events;
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

void BM_AnthropicEvents(benchmark::State& state)
{
    parseThroughProvider(state, anthropicBody(4 << 20), AnthropicProvider::readEvents);
}

void BM_OpenAIEvents(benchmark::State& state)
{
    parseThroughProvider(state, openAIBody(4 << 20), OpenAICompatibleProvider::readEvents);
}

// Finds line ends only and copies nothing, which makes it a lower bound for any reader that looks
// at each line.
void BM_AnchorLineSplit(benchmark::State& state)
{
    const QByteArray body = anthropicBody(4 << 20);
    for (auto _ : state) {
        size_t count = 0;
        const char* at = body.constData();
        const char* end = at + body.size();
        // The body ends in a newline, so after the last one the remaining length is 0, `memchr`
        // returns null and the loop stops.
        while (const char* newline = static_cast<const char*>(memchr(at, '\n', size_t(end - at)))) {
            ++count;
            at = newline + 1;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

void BM_AnchorLineSplitAndJson(benchmark::State& state)
{
    const QByteArray body = anthropicBody(4 << 20);
    for (auto _ : state) {
        size_t objects = 0;
        for (const QByteArray& line : body.split('\n')) {
            // The prefix "data: " is six characters long, and `mid(6)` leaves the JSON after it.
            // The "event:" lines and blank lines are skipped.
            if (line.startsWith("data: "))
                objects += QJsonDocument::fromJson(line.mid(6)).isObject();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

// ---- A loopback server that sends the reply head at once and each event when the benchmark says so ----

class PacedServer {
public:
    // Listens on a port chosen by the system. The address is zeroed, so the port asked for is 0,
    // and `getsockname` then reads back the real one. The listen queue lets a client connect and
    // send before `acceptOne()` is called, which the socket anchors rely on because they do both
    // on one thread.
    PacedServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Closes only the listening socket. The connections returned by `acceptOne()` belong to the
    // caller.
    ~PacedServer() { ::close(m_socket); }

    int port() const { return m_port; }

    // Accepts one connection, reads the request head and answers with a streaming head.
    int acceptOne() const
    {
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        // Without this option the system may hold back a small write while earlier data is
        // unacknowledged, and that delay would show up in the latency.
        int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        QByteArray request;
        char buffer[4096];
        // A `headerEnd` of -1 means that the blank line after the head has not been seen yet. The
        // body length is worked out once, when it is found.
        qsizetype bodyLength = -1, headerEnd = -1;
        while (true) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
            if (headerEnd < 0 && (headerEnd = request.indexOf("\r\n\r\n")) >= 0) {
                // The search runs on a lower-case copy because header names may be written in
                // either case. The copy has the same length, so the position also holds in
                // `request`.
                const qsizetype at = request.toLower().indexOf("content-length:");
                // "content-length:" has 15 characters, so for "Content-Length: 42" the cut gives "
                // 42" and the result is 42. A request without the header counts as having no body.
                bodyLength = at < 0 ? 0 : request.mid(at + 15, request.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
            // The 4 is the length of the blank-line mark itself. With the head ending at 120 and a
            // body of 42 bytes, reading stops once 166 bytes have arrived.
            if (headerEnd >= 0 && request.size() >= headerEnd + 4 + bodyLength)
                break;
        }
        // A chunked reply needs no total length, so events can follow whenever the benchmark sends
        // them. No final chunk is ever sent, so the reply stays open until the connection is
        // closed.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        return client;
    }

    // Frames the bytes as one HTTP chunk, with the size in hexadecimal, a line break, the bytes
    // and another line break. A chunk of 26 bytes starts with "1a".
    static void sendChunk(int client, const QByteArray& bytes)
    {
        const QByteArray chunk = QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
        ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// The blank line at the end completes the event, so a reader can hand it on without waiting for
// more bytes.
const QByteArray firstEvent =
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n";

// The first call makes an in-memory key store and installs it as the one `Keychain` uses. Later
// calls return the same store and install nothing.
std::shared_ptr<MemoryKeyStore> benchKeys()
{
    static const auto keys = [] {
        auto store = std::make_shared<MemoryKeyStore>();
        store->add(Keychain::service, "anthropic", "sk-bench");
        Keychain::setStore(store);
        return store;
    }();
    return keys;
}

AnthropicProvider loopbackProvider(const PacedServer& server)
{
    // Called for its effect alone, so that the store is in place before the provider is made.
    benchKeys();
    ProviderTransport transport;
    // Sends the provider's requests to the loopback server. Only the port number is taken from
    // `server`, which must still be listening when a stream is started.
    transport.root = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(server.port()));
    return AnthropicProvider(std::nullopt, transport);
}

BrainRequest question()
{
    BrainRequest request;
    request.messages = {BrainMessage{BrainMessage::Role::user, QStringLiteral("Hi")}};
    request.maxTokens = 100;
    return request;
}

// ---- 2. First byte to first event ----

void BM_FirstEventLatency(benchmark::State& state)
{
    PacedServer server;
    const AnthropicProvider provider = loopbackProvider(server);
    for (auto _ : state) {
        // `acceptOne()` blocks this thread until a client connects, so the stream has to open its
        // connection by itself, before `next()` is first called.
        BrainEventStream stream = provider.stream(question(), "claude-haiku-4-5");
        const int client = server.acceptOne();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the head has surely arrived
        // Taken before the send, so the cost of sending is part of the result, as it is in the
        // socket anchor.
        const auto sent = Clock::now();
        PacedServer::sendChunk(client, firstEvent);
        stream.next();
        const auto received = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(received - sent).count());
        stream.cancel();
        ::close(client);
    }
}

// Follows the same steps as the provider's benchmark, with the same pause and the same event, but
// reads raw bytes without decoding the chunk or the event.
void BM_AnchorFirstBytesOnASocket(benchmark::State& state)
{
    PacedServer server;
    for (auto _ : state) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server.port()));
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The request has no body and no length header, so `acceptOne()` returns as soon as it has
        // read the blank line.
        const QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(socket, request.constData(), size_t(request.size()), 0);
        const int client = server.acceptOne();
        char buffer[4096];
        ::recv(socket, buffer, sizeof buffer, 0); // the head
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto sent = Clock::now();
        PacedServer::sendChunk(client, firstEvent);
        ::recv(socket, buffer, sizeof buffer, 0);
        const auto received = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(received - sent).count());
        ::close(client);
        ::close(socket);
    }
}

// ---- 3. Cancel to return ----

void BM_CancelToReturn(benchmark::State& state)
{
    PacedServer server;
    const AnthropicProvider provider = loopbackProvider(server);
    for (auto _ : state) {
        BrainEventStream stream = provider.stream(question(), "claude-haiku-4-5");
        const int client = server.acceptOne();
        // Receiving one event first ensures that the connection and the reply head are behind the
        // stream, so the cancellation meets it in the middle of a reply.
        PacedServer::sendChunk(client, firstEvent);
        stream.next(); // the stream now waits on a silent server
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Taken before `cancel()`, so the time spent inside that call is counted too.
        const auto cancelled = Clock::now();
        stream.cancel();
        // The stream may end by returning no event or by throwing a BrainError. Both count as the
        // return, and events still waiting are read and dropped on the way.
        try {
            while (stream.next()) {
            }
        } catch (const BrainError&) {
        }
        const auto returned = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
        ::close(client);
    }
}

void BM_AnchorShutdownBlockedSocket(benchmark::State& state)
{
    PacedServer server;
    for (auto _ : state) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server.port()));
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(socket, request.constData(), size_t(request.size()), 0);
        const int client = server.acceptOne();
        char buffer[4096];
        ::recv(socket, buffer, sizeof buffer, 0);
        std::atomic<bool> returned{false};
        // Written by the reader thread and read here only after `join()`, which makes the access
        // free of a race.
        Clock::time_point end;
        std::thread reader([&] {
            // `recv` blocks while the server is silent. After the shutdown it returns 0 or an
            // error, and either one ends the loop.
            while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
            }
            end = Clock::now();
            returned = true;
        });
        // Gives the reader thread time to start and block in `recv`. Otherwise the measured time
        // could include starting the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The `shutdown` call that follows wakes the blocked reader while the descriptor stays
        // open. The descriptor is closed only after the thread has been joined.
        const auto start = Clock::now();
        ::shutdown(socket, SHUT_RDWR);
        reader.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ::close(client);
        ::close(socket);
    }
}

} // namespace

// Wall-clock time is used because the default counts the CPU time of the benchmark's own thread,
// which would miss work a stream does on another thread.
BENCHMARK(BM_AnthropicEvents)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAIEvents)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorLineSplit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorLineSplitAndJson)->UseRealTime()->Unit(benchmark::kMillisecond);
// Only the intervals given to `SetIterationTime()` count, so connecting and the 5 ms pauses are
// left out. The iteration count is fixed because the library would otherwise repeat until these
// microseconds added up to its minimum time, with a pause in each round.
BENCHMARK(BM_FirstEventLatency)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorFirstBytesOnASocket)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CancelToReturn)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorShutdownBlockedSocket)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
