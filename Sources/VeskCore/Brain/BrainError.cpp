#include "Brain/BrainError.h"

#include "Markdown/UnicodeText.h"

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

} // namespace

BrainError::BrainError(Kind kind, int status, const QString& payload)
    : Error(describe(kind, status, payload))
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
