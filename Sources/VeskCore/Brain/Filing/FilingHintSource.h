#pragma once

// Suppliers of note vectors for similar-note hints.
//
// - NoHintSource never delivers; it only says why.
// - FreshHintSource embeds notes with the on-device sentence embedder, in one language guessed from the
//   first call's notes (libexttextcat) unless one is forced, and caches the vectors in the index under
//   (path, content hash, embedder key), storing each batch of 32 as soon as it is embedded. One per pass.
// - IndexHintSource sums the chunk vectors the index already holds.
//
// `vectors` blocks the calling thread (never the GUI thread) and throws only FilingCancelled, when `stop`
// fires before a batch or during one; every other failure becomes `unavailableReason` and the vectors
// gathered so far are returned. `unavailableReason` may be read from any thread meanwhile.

#include "Index/FilingLedger.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vesk {

class EmbeddingProvider;
class NoteIndex;

class FilingHintSource {
public:
    virtual ~FilingHintSource() = default;
    // Absent while vectors can be delivered; otherwise a lower-case phrase without a final full stop.
    virtual std::optional<QString> unavailableReason() const = 0;
    // A vector by subject path; subjects without one are absent.
    virtual QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>& subjects,
                                                       std::stop_token stop = {}) = 0;
};

class NoHintSource final : public FilingHintSource {
public:
    explicit NoHintSource(QString reason) : m_reason(std::move(reason)) {}
    static NoHintSource indexBusy() { return NoHintSource(QStringLiteral("the index hasn't finished reading your notes yet")); }
    static NoHintSource noIndex() { return NoHintSource(QStringLiteral("the search index couldn't be opened")); }

    std::optional<QString> unavailableReason() const override { return m_reason; }
    QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>&, std::stop_token = {}) override
    {
        return {};
    }

private:
    QString m_reason;
};

class FreshHintSource final : public FilingHintSource {
public:
    // Makes the embedder for a language code; the default makes Vesk's own LocalEmbedding.
    using EmbedderFactory = std::function<std::shared_ptr<const EmbeddingProvider>(const QString& language)>;

    static constexpr size_t batchSize = 32;

    // `index` may be null (nothing cached) and must outlive the source; without `language` the language is
    // guessed from the subjects of the first `vectors` call and kept.
    FreshHintSource(NoteIndex* index, std::optional<QString> language, EmbedderFactory factory = {});

    std::optional<QString> unavailableReason() const override;
    QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>& subjects,
                                               std::stop_token stop = {}) override;
    // The embedder's language once it exists.
    std::optional<QString> language() const;

    // The language code of the subjects' text: a sample of up to 200 characters of each embedding text, one
    // line each, until it holds 4,000 characters; English when the sample is blank or names no language.
    static QString dominantLanguage(const std::vector<FilingSubject>& subjects);
    // "your notes' language (<name>) has no on-device model", the name in the current locale.
    static QString noModelReason(const QString& language);

private:
    NoteIndex* m_index;
    std::optional<QString> m_forcedLanguage;
    EmbedderFactory m_factory;
    mutable std::mutex m_lock;
    std::shared_ptr<const EmbeddingProvider> m_embedder; // under m_lock
    QString m_language;                                   // under m_lock
    std::optional<QString> m_reason;                      // under m_lock
};

class IndexHintSource final : public FilingHintSource {
public:
    explicit IndexHintSource(const NoteIndex& index) : m_index(index) {}
    std::optional<QString> unavailableReason() const override;
    QHash<QString, std::vector<float>> vectors(const std::vector<FilingSubject>& subjects,
                                               std::stop_token stop = {}) override;

private:
    const NoteIndex& m_index;
};

} // namespace vesk
