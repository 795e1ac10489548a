#pragma once

// What the HTTP providers share: where a provider sends its requests and with which time limits, and
// the small pieces of server-sent-event reading that every wire format uses.

#include "Support/HttpClient.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stop_token>

namespace vesk {

class BrainEventSink;

struct ProviderTransport {
    HttpClient* client = nullptr; // the process-wide client when null
    QUrl root;                    // the service root or endpoint the provider appends its paths to
    std::chrono::milliseconds connectTimeout{60'000};
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds totalTimeout{0}; // 0: no limit

    HttpClient& http() const { return client ? *client : HttpClient::shared(); }
    // A request for `url` carrying these limits.
    HttpRequest request(QByteArray method, QUrl url) const;
};

namespace sse {
// The payload of a "data:" line with one leading space removed; absent for any other line or an empty
// payload.
std::optional<QByteArray> dataPayload(const QByteArray& line);
} // namespace sse

// Cancels a transfer when the stream's consumer stops, for as long as it lives.
class CancelOnStop {
public:
    CancelOnStop(const BrainEventSink& sink, HttpTransfer& transfer);
    CancelOnStop(std::stop_token token, HttpTransfer& transfer);

private:
    struct Cancel {
        HttpTransfer* transfer;
        void operator()() const { transfer->cancel(); }
    };
    std::stop_callback<Cancel> m_callback;
};

} // namespace vesk
