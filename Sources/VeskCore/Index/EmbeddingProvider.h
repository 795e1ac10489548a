#pragma once

// The interface a text embedder implements: the on-device sentence embedder here, and the embedding
// backends of the model providers. Failures are BrainErrors, whichever embedder fails, so a caller tells a
// cancelled call from a failed one the same way for all of them. Implementations may be called from any
// thread, and one object may serve several requests at once.

#include "Index/BrainError.h"

#include <QString>
#include <QStringList>

#include <stop_token>
#include <vector>

namespace vesk {

class EmbeddingProvider {
public:
    virtual ~EmbeddingProvider() = default;

    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    // The length of every vector.
    virtual int dimensions() const = 0;
    virtual bool isConfigured() const = 0;
    // The longest text the backend takes in one piece, in characters.
    virtual int maxChunkCharacters() const = 0;
    // One vector per text, in the order of the texts. Blocks the calling thread (never the GUI thread);
    // throws a BrainError (or the transport's error) on failure, BrainError::cancelled() once `stop` fires.
    virtual std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token stop = {}) const = 0;
};

} // namespace vesk
