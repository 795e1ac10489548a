#pragma once

// A small HTTP client over libcurl's multi interface, shared by the model providers. One worker thread
// drives every transfer; callers get a handle whose reads block until data arrive. The response head
// (status and headers) is available before the body, and the body can be read line by line as it
// arrives. TLS certificates and host names are always verified. Cancelling a transfer wakes the worker
// at once, so a blocked read returns within milliseconds.
//
// Redirects: refused by default (the redirect response itself is the reply). A request may follow them;
// one that carries a secret (an API key) or a body (the note text of a chat, a choice or an embedding,
// whether keyed or not: local servers take no key) then follows only a redirect to the same host and port
// with the same scheme (an HTTPS request never to plain HTTP), and otherwise stops at the redirect
// response, so neither the key nor the text ever leaves for another host or travels in clear.

#include "Support/Error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

// A failure of the transport (no connection, time-out, TLS, lost connection, cancellation).
class HttpError : public Error {
public:
    enum class Code {
        cancelled,
        cannotFindHost,
        cannotConnectToHost,
        timedOut,
        networkConnectionLost,
        secureConnectionFailed,
        tooManyRedirects,
        other,
    };
    HttpError(Code code, QString description) : Error(std::move(description)), m_code(code) {}
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

struct HttpRequest {
    enum class Redirects { refuse, follow };

    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Redirects redirects = Redirects::refuse;
    // The headers hold a key or token: redirects are then followed only within the host, never from HTTPS
    // to HTTP. A request with a body is held to the same rule whatever this says.
    bool carriesSecret = false;
    std::chrono::milliseconds connectTimeout{60'000};
    // The longest wait for the next bytes of the reply (0: no limit).
    std::chrono::milliseconds idleTimeout{60'000};
    // The longest the whole transfer may take (0: no limit).
    std::chrono::milliseconds totalTimeout{0};
};

struct HttpResponseHead {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QUrl url;                                        // after any redirects followed

    // The first header of that name (case-insensitive), trimmed; absent when there is none.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct HttpWorker;

class HttpTransfer {
public:
    struct State;
    explicit HttpTransfer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;
    // Cancels the transfer when it is still running.
    ~HttpTransfer();

    // Blocks until the final response head has arrived. Throws HttpError when the transfer fails first.
    const HttpResponseHead& head();
    // The next line of the body without its line break (LF, CR LF or a lone CR); absent at the end of the
    // body. An unterminated last line is returned at a normal end. Throws HttpError on a failure of the
    // transfer once the lines that arrived before it are read.
    std::optional<QByteArray> readLine();
    // The rest of the body. Throws HttpError on failure.
    QByteArray readAll();
    // At most `maxBytes` more bytes of the body; stops early at the end, and on a failure (which is then
    // dropped, the bytes so far returned).
    QByteArray readUpTo(qsizetype maxBytes);
    // Ends the transfer from any thread; blocked reads throw HttpError(cancelled).
    void cancel();

private:
    std::shared_ptr<State> m_state;
};

class HttpClient {
public:
    HttpClient();
    // Cancels every running transfer and stops the worker. Transfers must not outlive their client.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client, made on first use.
    static HttpClient& shared();

    // Starts a transfer and returns at once. Never throws: a request that cannot be started fails on the
    // first read.
    std::unique_ptr<HttpTransfer> start(HttpRequest request);

private:
    std::unique_ptr<HttpWorker> m_worker;
};

} // namespace vesk
