#pragma once

// What the Gemini chat and embedding providers share: the key, the POST request, the error mapping and
// the wire records of message contents.

#include "Brain/ProviderTransport.h"
#include "Index/BrainError.h"

#include <QJsonObject>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

struct GeminiPart {
    std::optional<QString> text;
    std::optional<bool> thought;

    QJsonObject toJson() const;
    static GeminiPart fromJson(const QJsonObject& object);
};

struct GeminiContent {
    std::optional<QString> role;
    std::optional<std::vector<GeminiPart>> parts;

    QJsonObject toJson() const;
    static GeminiContent fromJson(const QJsonObject& object);
};

namespace GeminiAPI {
// HTTPS on the Gemini API host, through the shared client; 60 seconds of silence end a request, an hour
// ends any transfer.
ProviderTransport defaultTransport();
// The stored key for "gemini", trimmed; throws BrainError::missingAPIKey("Gemini") when there is none, and
// BrainError::cancelled() when `stop` fired while the keyring was read.
QString key(std::stop_token stop = {});
// A POST of JSON to `url` with the key in "x-goog-api-key" (never in the URL). Redirects are refused. `stop`
// stops the read of the key as in `key`.
HttpRequest post(const ProviderTransport& transport, const QUrl& url, const QByteArray& body,
                 std::stop_token stop = {});
// The error of a reply whose status is not a success: the envelope's trimmed message, else the trimmed
// body, else "The server sent no explanation.", then when to try again from the reply's "Retry-After" header
// (`retryAfter`), read against the present time.
BrainError failure(int status, const QByteArray& body, const std::optional<QByteArray>& retryAfter = std::nullopt);
// True for a cancelled transfer or a cancelled stream.
bool isCancellation(const std::exception_ptr& error);
} // namespace GeminiAPI

} // namespace vesk
