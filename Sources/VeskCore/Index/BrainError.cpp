#include "Index/BrainError.h"

#include "Markdown/UnicodeText.h"

#include <cmath>

namespace vesk {

namespace {

// The first non-empty line of a body, split at line feeds. A line feed right after a carriage return is
// not a split point: the pair is one character, so a CR LF body reads as one line. No non-empty line:
// the body whole.
QStringView firstNonEmptyLine(QStringView body)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= body.size(); ++i) {
        const bool end = i == body.size();
        if (!end && (body[i] != u'\n' || (i > 0 && body[i - 1] == u'\r')))
            continue;
        if (i > start)
            return body.mid(start, i - start);
        start = i + 1;
    }
    return body;
}

// The message, then the advice as a sentence of its own.
QString withAdvice(const QString& message, const QString& advice)
{
    if (advice.isEmpty())
        return message;
    const bool closed = message.endsWith(u'.') || message.endsWith(u'!') || message.endsWith(u'?');
    return message + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + advice;
}

} // namespace

BrainError::BrainError(Kind kind, int status, const QString& payload, const QString& advice)
    : Error(withAdvice(describe(kind, status, payload), advice))
    , m_kind(kind)
    , m_status(status)
    , m_payload(payload)
{
}

QString BrainError::statusText(int status)
{
    if (status == 401 || status == 403)
        return QStringLiteral("Rejected (check your API key)");
    if (status == 429)
        return QStringLiteral("Rate limited");
    if (status >= 500 && status <= 599)
        return QStringLiteral("Provider error ") + QString::number(status);
    return QStringLiteral("HTTP ") + QString::number(status);
}

QString BrainError::retryAdvice(const std::optional<QByteArray>& retryAfter, const QDateTime& now)
{
    if (!retryAfter)
        return {};
    const QByteArray value = retryAfter->trimmed();
    bool isNumber = false;
    double seconds = value.toDouble(&isNumber);
    if (!isNumber) {
        // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
        // An HTTP date names its zone "GMT", which Qt's reader of RFC 2822 dates does not take.
        QString text = QString::fromLatin1(value);
        if (text.endsWith(QStringLiteral(" GMT")))
            text = text.chopped(4) + QStringLiteral(" +0000");
        const QDateTime at = QDateTime::fromString(text, Qt::RFC2822Date);
        if (!at.isValid())
            return {};
        seconds = double(now.msecsTo(at)) / 1000.0;
    }
    if (std::isnan(seconds))
        return {};
    if (seconds <= 1)
        return seconds < 0 && !isNumber ? QStringLiteral("Try again now.") : QStringLiteral("Try again in 1 second.");
    if (seconds < 120)
        return QStringLiteral("Try again in %1 seconds.").arg(qint64(std::ceil(seconds)));
    if (seconds < 2 * 3600)
        return QStringLiteral("Try again in %1 minutes.").arg(qint64(std::ceil(seconds / 60)));
    return QStringLiteral("Try again in %1 hours.").arg(qint64(std::ceil(seconds / 3600)));
}

QString BrainError::describe(Kind kind, int status, const QString& payload)
{
    switch (kind) {
    case Kind::missingAPIKey:
        return QStringLiteral("No API key set for ") + payload + QStringLiteral(". Add one in Settings \u2192 AI.");
    case Kind::http:
        return statusText(status) + QStringLiteral(": ")
               + unicode::graphemePrefix(firstNonEmptyLine(payload), 300).toString();
    case Kind::decoding:
        return QStringLiteral("Unexpected response from the provider: ") + payload;
    case Kind::unavailable:
        return payload;
    case Kind::cancelled:
        return QStringLiteral("Cancelled.");
    }
    return payload;
}

} // namespace vesk
