#pragma once

// The interface of a sentence-embedding model: one sentence in, one vector of numbers out. The on-device
// embedder asks a model for one language and sums the vectors of a text's sentences. A model may fail
// in any way, throwing included: every call goes through VeskNLSafeVector, which contains it.

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

class SentenceModel {
public:
    virtual ~SentenceModel() = default;

    // Names the model and its version, so that vectors of another model are never mixed with these.
    virtual QString name() const = 0;
    // The length of every vector the model returns.
    virtual int dimensions() const = 0;
    // The vector of one sentence; absent when the model has none for it. May throw. Must be safe to call
    // from any thread.
    virtual std::optional<std::vector<double>> vector(const QString& text) const = 0;
};

} // namespace vesk
