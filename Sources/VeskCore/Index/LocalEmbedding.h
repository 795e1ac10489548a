#pragma once

// The on-device sentence embedder: turns texts into unit-length vectors of 32-bit floats with a sentence
// model of one language. A text is embedded sentence by sentence; the sentence vectors are summed and the
// sum is scaled to unit length.
//
// Every model call goes through VeskNLSafeVector. Eight caught failures in a row switch the embedder off
// for the life of the object: from then on `embed` fails at once, and a batch under way stops asking the
// model. A text that yields no vector gets an empty vector (never zeros), so whoever stores it knows
// nothing was embedded and asks again later.
//
// Thread-safe: several threads may call `embed` on one object; one text is computed at a time.

#include "Index/EmbeddingProvider.h"
#include "SentenceModel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk {

class LocalEmbedding final : public EmbeddingProvider {
public:
    // Finds the sentence model of a language code; null when there is none.
    using ModelSource = std::function<std::shared_ptr<const SentenceModel>(const QString& language)>;

    // With Vesk's own lexical model, which serves every language.
    explicit LocalEmbedding(QString language);
    LocalEmbedding(QString language, const ModelSource& source);

    LocalEmbedding(const LocalEmbedding&) = delete;
    LocalEmbedding& operator=(const LocalEmbedding&) = delete;

    // "nl-sentence-" + language + "@" + dimensions, then ":" and the model's name when there is a model
    // (so vectors of another model never pass for these): "nl-sentence-en@512:vesk-lexical-1".
    QString id() const override;
    QString displayName() const override;
    int dimensions() const override { return m_dimensions; }
    bool isConfigured() const override { return m_model != nullptr; }
    int maxChunkCharacters() const override { return 1500; }
    // One vector per text, in order; an empty vector for a text that yields none, and for every text not
    // tried because the embedder switched itself off during the batch. Throws BrainError: unavailable when
    // the embedder is switched off or has no model, cancelled once `stop` fires (checked between texts).
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token stop = {}) const override;

    const QString& language() const { return m_language; }
    bool isDisabled() const { return m_disabled.load(); }

    // The sentences of a text in order, each trimmed of whitespace and newlines; none for an empty text.
    static QStringList sentences(const QString& text);
    // Scaled to unit length; zeros stay zeros; empty stays empty.
    static std::vector<float> normalised(const std::vector<double>& vector);

    static constexpr int failuresBeforeSwitchOff = 8;

private:
    std::vector<float> vectorFor(const QString& text) const;
    std::optional<std::vector<double>> guardedVector(const QString& text) const;

    std::shared_ptr<const SentenceModel> m_model;
    QString m_language;
    mutable std::mutex m_lock; // held while one text is turned into a vector
    int m_dimensions = 0;
    mutable std::mutex m_failureLock; // taken only while m_lock is held
    mutable int m_consecutiveFailures = 0;
    mutable std::atomic<bool> m_disabled = false;
};

} // namespace vesk
