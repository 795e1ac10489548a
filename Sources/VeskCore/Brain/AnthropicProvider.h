#pragma once

// Anthropic's Messages API: one streaming POST to "/v1/messages" per request, the reply read as
// server-sent events. Quoted vault passages travel inside the first user turn, each wrapped in an element
// whose tag carries a delimiter hashed from the passages. Redirects are never followed.

#include "Brain/BrainProvider.h"
#include "Brain/ProviderTransport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vesk {

class AnthropicProvider : public BrainProvider {
public:
    enum class Effort { low, medium, high, xhigh, max };
    static QString rawValue(Effort effort);
    static QString displayName(Effort effort);
    static std::optional<Effort> effortFromRawValue(QStringView raw);

    // Without a transport the provider sends to the Anthropic API host through the shared client.
    explicit AnthropicProvider(std::optional<Effort> effort = std::nullopt,
                               std::optional<ProviderTransport> transport = std::nullopt);

    static ProviderTransport defaultTransport();
    static const std::vector<BrainModel>& catalogue();

    BrainProviderID id() const override { return BrainProviderID::anthropic; }
    QString displayName() const override { return QStringLiteral("Claude (Anthropic)"); }
    bool isConfigured() const override;
    std::vector<BrainModel> models() const override { return catalogue(); }
    BrainEventStream stream(const BrainRequest& request, const QString& model) const override;

    // ---- Wire format (public for tests) ----
    struct Conversation {
        QJsonArray turns;   // {"role", "content": [text blocks]}
        QStringList notes;  // texts of system-role messages
    };
    static Conversation conversation(const std::vector<BrainMessage>& messages);
    static QJsonArray contextBlocks(const std::vector<RetrievedChunk>& chunks);
    static QString delimiter(const QStringList& texts);
    // The JSON body; throws BrainError::unavailable when there is nothing to ask.
    QByteArray body(const BrainRequest& request, const QString& model) const;
    // The headers of a request for this model with this key.
    static QList<std::pair<QByteArray, QByteArray>> headers(const QString& model, const QString& key);
    // Reads the reply's lines into the sink (the stream-reading half of a request).
    static void readEvents(const std::function<std::optional<QByteArray>()>& nextLine, BrainEventSink& sink);
    static BrainError streamFailure(const std::optional<QJsonObject>& error);
    // The text of a failed reply's body (at most 16,384 bytes of it).
    static QString errorBody(const QByteArray& bytes);

private:
    void run(const BrainRequest& request, const QString& model, BrainEventSink& sink) const;

    std::optional<Effort> m_effort;
    ProviderTransport m_transport;
};

} // namespace vesk
