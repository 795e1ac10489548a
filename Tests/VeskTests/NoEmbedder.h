#pragma once

// An embedder that is never configured: sessions in tests index by keyword only and never embed.

#include "Index/EmbeddingProvider.h"

namespace vesk::testsupport {

class NoEmbedder : public EmbeddingProvider {
public:
    QString id() const override { return QStringLiteral("none@1"); }
    QString displayName() const override { return QStringLiteral("None"); }
    int dimensions() const override { return 1; }
    bool isConfigured() const override { return false; }
    int maxChunkCharacters() const override { return 1500; }
    std::vector<std::vector<float>> embed(const QStringList&, std::stop_token = {}) const override { return {}; }
};

} // namespace vesk::testsupport
