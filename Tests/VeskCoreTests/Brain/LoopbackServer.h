#pragma once

// An HTTP/1.1 server on 127.0.0.1 for the provider tests: it records each request and answers it with
// the reply a handler scripts: pieces of bytes written one by one (with pauses between them, so a reply
// arrives split wherever the test chose), then the connection is closed.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::testsupport {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

struct ScriptedReply {
    struct Piece {
        QByteArray bytes;
        int pauseMs = 0; // before writing the bytes
    };
    std::vector<Piece> pieces;
    int holdOpenMs = 0; // after the last piece, before closing

    // A complete reply with Content-Length.
    static ScriptedReply plain(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                               const QList<QByteArray>& extraHeaders = {})
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType
                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        for (const QByteArray& header : extraHeaders)
            head += header + "\r\n";
        return ScriptedReply{{{head + "\r\n" + body, 0}}, 0};
    }

    // A chunked reply whose body is written in the given pieces, each its own chunk, a pause before each.
    // `terminate` false cuts the stream before its last chunk.
    static ScriptedReply chunked(int status, const std::vector<QByteArray>& body, int pauseMs = 2,
                                 bool terminate = true, const QByteArray& contentType = "text/event-stream")
    {
        ScriptedReply reply;
        reply.pieces.push_back({"HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType
                                    + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                                0});
        for (const QByteArray& piece : body) {
            if (piece.isEmpty())
                continue;
            reply.pieces.push_back({QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n", pauseMs});
        }
        if (terminate)
            reply.pieces.push_back({"0\r\n\r\n", 0});
        return reply;
    }

    // Splits a body into pieces of `size` bytes (the last may be shorter).
    static std::vector<QByteArray> split(const QByteArray& body, int size)
    {
        std::vector<QByteArray> pieces;
        for (qsizetype at = 0; at < body.size(); at += size)
            pieces.push_back(body.mid(at, size));
        return pieces;
    }
};

class LoopbackServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackServer()
    {
        m_stopping = true;
        m_acceptor.join();
        ::close(m_socket);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (std::thread& connection : connections)
            connection.join();
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
    }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_requests.size());
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd descriptor{m_socket, POLLIN, 0};
            if (::poll(&descriptor, 1, 20) <= 0)
                continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Waits `ms` milliseconds, in short steps so that stopping the server is not held up.
    bool pause(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (m_stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void serve(int client)
    {
        RecordedRequest request;
        if (readRequest(client, request)) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const ScriptedReply reply = m_handler(request);
            for (const auto& piece : reply.pieces) {
                if (piece.pauseMs > 0 && !pause(piece.pauseMs))
                    break;
                if (::send(client, piece.bytes.constData(), size_t(piece.bytes.size()), MSG_NOSIGNAL) < 0)
                    break;
            }
            pause(reply.holdOpenMs);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    bool readRequest(int client, RecordedRequest& request)
    {
        QByteArray data;
        char buffer[8192];
        qsizetype headerEnd = -1;
        while (headerEnd < 0) {
            pollfd descriptor{client, POLLIN, 0};
            if (m_stopping)
                return false;
            if (::poll(&descriptor, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, got);
            headerEnd = data.indexOf("\r\n\r\n");
        }
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        request.body = data.mid(headerEnd + 4);
        while (request.body.size() < contentLength) {
            pollfd descriptor{client, POLLIN, 0};
            if (m_stopping)
                return false;
            if (::poll(&descriptor, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            request.body.append(buffer, got);
        }
        return true;
    }

    Handler m_handler;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<RecordedRequest> m_requests;
};

// A loopback port that refuses every connection for as long as this object lives: a socket bound to it that
// never listens. (A port freed by a closed server could be taken at once by a test running beside this one.)
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace vesk::testsupport

