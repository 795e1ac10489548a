#pragma once

// 768-dimensional text embeddings from Gemini's batchEmbedContents method: 100 texts to a request,
// blank texts answered locally with zero vectors, requests that meet 429 or 5xx retried twice, and every
// vector returned at unit length.

#include "Brain/GeminiAPI.h"
#include "Index/EmbeddingProvider.h"

#include <chrono>
#include <functional>

namespace vesk {

class GeminiEmbeddingProvider : public EmbeddingProvider {
public:
    // Waits between attempts; returns early (and the call then ends cancelled) when `stop` fires.
    using Sleeper = std::function<void(std::chrono::duration<double> wait, std::stop_token stop)>;

    explicit GeminiEmbeddingProvider(std::optional<ProviderTransport> transport = std::nullopt,
                                     Sleeper sleeper = nullptr);

    static constexpr const char* model = "gemini-embedding-001";

    QString id() const override { return QStringLiteral("gemini-embedding-001@768"); }
    QString displayName() const override { return QStringLiteral("Gemini Embeddings"); }
    int dimensions() const override { return 768; }
    bool isConfigured() const override;
    int maxChunkCharacters() const override { return 6000; }
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token stop = {}) const override;
    // As `embed`, marking the texts as a search query (RETRIEVAL_QUERY) when `asQuery` is set.
    std::vector<std::vector<float>> embed(const QStringList& texts, bool asQuery, std::stop_token stop = {}) const;

private:
    std::vector<std::vector<float>> embedBatch(const QStringList& texts, bool asQuery, std::stop_token stop) const;
    QByteArray sendWithRetry(const HttpRequest& request, std::stop_token stop) const;

    ProviderTransport m_transport;
    Sleeper m_sleeper;
};

} // namespace vesk
