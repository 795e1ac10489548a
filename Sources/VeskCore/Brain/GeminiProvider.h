#pragma once

// Google's Gemini API: one POST to "streamGenerateContent" per request with the reply read as
// server-sent events. Transport failures pass through unchanged; redirects are never followed.

#include "Brain/BrainProvider.h"
#include "Brain/GeminiAPI.h"

namespace vesk {

class GeminiProvider : public BrainProvider {
public:
    // Without a transport the provider sends to the Gemini API host through the shared client.
    explicit GeminiProvider(std::optional<ProviderTransport> transport = std::nullopt);

    static const std::vector<BrainModel>& catalogue();

    BrainProviderID id() const override { return BrainProviderID::gemini; }
    QString displayName() const override { return QStringLiteral("Gemini (Google)"); }
    bool isConfigured() const override;
    std::vector<BrainModel> models() const override { return catalogue(); }
    BrainEventStream stream(const BrainRequest& request, const QString& model) const override;

    // ---- Wire format (public for tests) ----
    static std::optional<GeminiContent> systemInstruction(const BrainRequest& request);
    // Throws BrainError::unavailable when no message has text.
    static QByteArray encodeBody(const BrainRequest& request, const QString& model);
    static void consume(const std::function<std::optional<QByteArray>()>& nextLine, BrainEventSink& sink);

private:
    void send(const BrainRequest& request, const QString& model, BrainEventSink& sink) const;
    ProviderTransport m_transport;
};

} // namespace vesk
