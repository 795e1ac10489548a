#pragma once

// The failure of a provider call. `description()` is the finished sentence shown to the user.

#include "Support/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

class BrainError : public Error {
public:
    enum class Kind {
        missingAPIKey, // payload: the provider's name ("Claude", "Gemini" or a display name)
        http,          // status and body
        decoding,      // payload: what could not be read
        unavailable,   // payload: a finished sentence of the provider
        cancelled,
    };

    static BrainError missingAPIKey(const QString& name) { return BrainError(Kind::missingAPIKey, 0, name); }
    static BrainError http(int status, const QString& body) { return BrainError(Kind::http, status, body); }
    // As http(), with a sentence that says when to try again (from retryAdvice()) after the server's words.
    static BrainError http(int status, const QString& body, const QString& advice)
    {
        return BrainError(Kind::http, status, body, advice);
    }
    static BrainError decoding(const QString& message) { return BrainError(Kind::decoding, 0, message); }
    static BrainError unavailable(const QString& message) { return BrainError(Kind::unavailable, 0, message); }
    static BrainError cancelled() { return BrainError(Kind::cancelled, 0, QString()); }

    Kind kind() const noexcept { return m_kind; }
    // The HTTP status of `http`; 0 for the other cases.
    int status() const noexcept { return m_status; }
    // The name, body or message the case carries; empty for `cancelled`.
    const QString& payload() const noexcept { return m_payload; }

    // "Rejected (check your API key)", "Rate limited", "Provider error 503" or "HTTP 404".
    static QString statusText(int status);
    // When to try again, from a "Retry-After" header: seconds ("120") or an HTTP date, measured from `now`.
    // "Try again in 2 minutes."; empty without the header or when it reads as neither.
    static QString retryAdvice(const std::optional<QByteArray>& retryAfter, const QDateTime& now);

    friend bool operator==(const BrainError& a, const BrainError& b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_payload == b.m_payload;
    }

private:
    BrainError(Kind kind, int status, const QString& payload, const QString& advice = {});
    static QString describe(Kind kind, int status, const QString& payload);

    Kind m_kind;
    int m_status;
    QString m_payload;
};

} // namespace vesk
