/*
 * Converts Gemini message contents to and from JSON and supplies the key, request and error
 * handling for calls to the API. A caller builds its request with post, which reads the key
 * through key on each call, and passes a reply with a failing status to failure. The JSON readers
 * are lenient: a field of the wrong type stays unset and nothing is thrown. The functions keep no
 * state between calls.
 */
#include "Brain/GeminiAPI.h"

#include "Brain/Keychain.h"
#include "Markdown/UnicodeText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace vesk {

QJsonObject GeminiPart::toJson() const
{
    QJsonObject object;
    // An unset field is left out of the object instead of being written as null; the other toJson
    // does the same.
    if (text)
        object.insert(QStringLiteral("text"), *text);
    if (thought)
        object.insert(QStringLiteral("thought"), *thought);
    return object;
}

GeminiPart GeminiPart::fromJson(const QJsonObject& object)
{
    GeminiPart part;
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (text.isString())
        part.text = text.toString();
    const QJsonValue thought = object.value(QStringLiteral("thought"));
    if (thought.isBool())
        part.thought = thought.toBool();
    return part;
}

QJsonObject GeminiContent::toJson() const
{
    QJsonObject object;
    if (role)
        object.insert(QStringLiteral("role"), *role);
    if (parts) {
        QJsonArray array;
        for (const GeminiPart& part : *parts)
            array.append(part.toJson());
        object.insert(QStringLiteral("parts"), array);
    }
    return object;
}

GeminiContent GeminiContent::fromJson(const QJsonObject& object)
{
    GeminiContent content;
    const QJsonValue role = object.value(QStringLiteral("role"));
    if (role.isString())
        content.role = role.toString();
    const QJsonValue parts = object.value(QStringLiteral("parts"));
    if (parts.isArray()) {
        // Created before the loop so that an empty array reads as present but empty parts,
        // distinct from a missing or mistyped field, which leaves them unset.
        content.parts.emplace();
        for (const QJsonValue& part : parts.toArray())
            content.parts->push_back(GeminiPart::fromJson(part.toObject()));
    }
    return content;
}

namespace GeminiAPI {

ProviderTransport defaultTransport()
{
    ProviderTransport transport;
    transport.root = QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    transport.idleTimeout = std::chrono::seconds(60);
    transport.totalTimeout = std::chrono::seconds(3600);
    return transport;
}

QString key(std::stop_token stop)
{
    const auto stored = Keychain::get(QStringLiteral("gemini"), stop);
    // Tested before the value is looked at, so that a read cut short by the stop is not reported
    // as a missing key.
    if (stop.stop_requested())
        throw BrainError::cancelled();
    const QString trimmed = stored ? unicode::trimmedWhitespaceAndNewlines(*stored) : QString();
    if (trimmed.isEmpty())
        throw BrainError::missingAPIKey(QStringLiteral("Gemini"));
    return trimmed;
}

HttpRequest post(const ProviderTransport& transport, const QUrl& url, const QByteArray& body, std::stop_token stop)
{
    HttpRequest request = transport.request("POST", url);
    request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key(std::move(stop)).toUtf8()}};
    request.body = body;
    request.carriesSecret = true;
    // The key travels in a header of this request, and following a redirect could hand it to
    // another host.
    request.redirects = HttpRequest::Redirects::refuse;
    return request;
}

BrainError failure(int status, const QByteArray& body, const std::optional<QByteArray>& retryAfter)
{
    const QString advice = BrainError::retryAdvice(retryAfter, QDateTime::currentDateTimeUtc());
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        // Missing or mistyped steps give empty objects or an undefined value, so a reply of
        // another shape falls through to the raw text below.
        const QJsonValue message = document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        if (message.isString()) {
            const QString trimmed = unicode::trimmedWhitespaceAndNewlines(message.toString());
            if (!trimmed.isEmpty())
                return BrainError::http(status, trimmed, advice);
        }
    }
    // Stateless makes an incomplete sequence at the end of the body an error instead of something
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode is lazy and does its work on conversion to QString, so this line must come before
    // hasError is asked.
    const QString text = decoder.decode(body);
    const QString trimmed = decoder.hasError() ? QString() : unicode::trimmedWhitespaceAndNewlines(text);
    return BrainError::http(status, trimmed.isEmpty() ? QStringLiteral("The server sent no explanation.") : trimmed,
                           advice);
}

// Rethrows the error to find its type, so the pointer must not be null. Any type other than the
// two caught here counts as a real failure.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& http) {
        return http.code() == HttpError::Code::cancelled;
    } catch (const BrainError& brain) {
        return brain.kind() == BrainError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace GeminiAPI

} // namespace vesk
