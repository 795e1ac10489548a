/*
 * Stamps a provider's time limits onto its requests, extracts payloads from server-sent-event
 * lines, and links a transfer's cancellation to a stop token.
 */
#include "Brain/ProviderTransport.h"

#include "Brain/BrainEventStream.h"

namespace vesk {

HttpRequest ProviderTransport::request(QByteArray method, QUrl url) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.connectTimeout = connectTimeout;
    request.idleTimeout = idleTimeout;
    request.totalTimeout = totalTimeout;
    return request;
}

std::optional<QByteArray> sse::dataPayload(const QByteArray& line)
{
    if (!line.startsWith("data:"))
        return std::nullopt;
    QByteArray payload = line.mid(5);
    if (payload.startsWith(' '))
        payload.remove(0, 1);
    if (payload.isEmpty())
        return std::nullopt;
    return payload;
}

CancelOnStop::CancelOnStop(const BrainEventSink& sink, HttpTransfer& transfer)
    : CancelOnStop(sink.stopToken(), transfer)
{
}

// If the stop was already requested, the callback cancels the transfer here, before the
// constructor returns. The transfer must outlive this object.
CancelOnStop::CancelOnStop(std::stop_token token, HttpTransfer& transfer)
    : m_callback(std::move(token), Cancel{&transfer})
{
}

} // namespace vesk
