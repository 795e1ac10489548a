/*
 * Supplies one vector per note, keyed by path, for the filing hints. FreshHintSource embeds the
 * subjects itself: it settles on a language, takes what the index has cached, embeds the rest in
 * batches and stores the new vectors. IndexHintSource embeds nothing and combines the chunk
 * vectors already in the index. Both leave out notes they have no vector for, so callers must
 * expect missing paths, and unavailableReason gives the text that explains a lack of vectors. The
 * members that vectors() changes are guarded by a lock, which is not held while texts are
 * embedded.
 */
#include "Brain/Filing/FilingHintSource.h"

#include "Brain/Filing/FilingHints.h"
#include "Index/EmbeddingProvider.h"
#include "Index/LocalEmbedding.h"
#include "Index/NoteIndex.h"
#include "Markdown/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <textcat.h>

namespace vesk {

namespace {

// libexttextcat's language profiles, as Debian installs them.
constexpr const char* textcatDirectory = "/usr/share/libexttextcat/";
constexpr const char* textcatConfiguration = "/usr/share/libexttextcat/fpdb.conf";

// One classifier for the process: loading the profiles takes a while, and a handle serves one call at a time.
class HintLanguageGuesser {
public:
    static HintLanguageGuesser& shared()
    {
        // Created on first use; the language guarantees that this happens once even when several
        // threads arrive together.
        static HintLanguageGuesser guesser;
        return guesser;
    }

    // The language code textcat ranks first, or absent.
    std::optional<QString> classify(const QByteArray& utf8)
    {
        // Held until the code has been copied out, because the returned string lives in the
        // handle's own buffer and the next call overwrites it.
        const std::lock_guard guard(m_lock);
        if (!m_handle)
            return std::nullopt;
        const char* result = textcat_Classify(m_handle, utf8.constData(), size_t(utf8.size()));
        if (!result || result[0] != '[')
            return std::nullopt; // "UNKNOWN" or "SHORT"
        // "[en--utf8][de--utf8]": the first category, up to its first "-".
        const QByteArray first = QByteArray(result + 1).split(']').value(0);
        const QByteArray code = first.split('-').value(0);
        if (code.isEmpty())
            return std::nullopt;
        return QString::fromLatin1(code);
    }

private:
    // The directory is put in front of each profile name from the configuration, so it must end in
    // a slash. If loading fails the handle is null, and classify then answers absent.
    HintLanguageGuesser() : m_handle(special_textcat_Init(textcatConfiguration, textcatDirectory)) {}
    ~HintLanguageGuesser()
    {
        if (m_handle)
            textcat_Done(m_handle);
    }
    std::mutex m_lock;
    void* m_handle;
};

} // namespace

// ---- FreshHintSource ----

FreshHintSource::FreshHintSource(NoteIndex* index, std::optional<QString> language, EmbedderFactory factory)
    : m_index(index), m_forcedLanguage(std::move(language)), m_factory(std::move(factory))
{
    // The default applies only when the caller gave no factory.
    if (!m_factory)
        m_factory = [](const QString& code) -> std::shared_ptr<const EmbeddingProvider> {
            return std::make_shared<LocalEmbedding>(code);
        };
}

std::optional<QString> FreshHintSource::unavailableReason() const
{
    const std::lock_guard guard(m_lock);
    return m_reason;
}

// Absent until vectors() has obtained an embedder, since the language is chosen there.
std::optional<QString> FreshHintSource::language() const
{
    const std::lock_guard guard(m_lock);
    if (!m_embedder)
        return std::nullopt;
    return m_language;
}

// Samples the start of each subject so that one long note can't decide the language alone. A full
// head counts 201 with its line break, so 20 long subjects reach 4020 and end the loop. Falls back
// to English when the sample is blank or the classifier has no answer.
QString FreshHintSource::dominantLanguage(const std::vector<FilingSubject>& subjects)
{
    static constexpr qsizetype perSubject = 200;
    static constexpr qsizetype sampleLimit = 4000;
    QString sample;
    qsizetype characters = 0;
    for (const FilingSubject& subject : subjects) {
        const QString text = embeddingText(subject);
        const QStringView head = unicode::graphemePrefix(text, perSubject);
        sample += head;
        sample += u'\n';
        characters += unicode::graphemeCount(head) + 1;
        if (characters >= sampleLimit)
            break;
    }
    const QString english = QStringLiteral("en");
    if (unicode::trimWhitespaceAndNewlines(sample).isEmpty())
        return english;
    return HintLanguageGuesser::shared().classify(sample.toUtf8()).value_or(english);
}

QString FreshHintSource::noModelReason(const QString& language)
{
    const icu::Locale locale(language.toUtf8().constData());
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getDefault(), name);
    // Copies the characters, which belong to the local ICU string. If ICU has no name to show, the
    // bare code is used below.
    QString shown = QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    if (shown.isEmpty())
        shown = language;
    return QStringLiteral("your notes' language (") + shown + QStringLiteral(") has no on-device model");
}

// Returns whatever it could get: a failure partway records the reason and keeps the vectors
// gathered so far. Only a requested stop throws, as FilingCancelled.
QHash<QString, std::vector<float>> FreshHintSource::vectors(const std::vector<FilingSubject>& subjects,
                                                            std::stop_token stop)
{
    std::shared_ptr<const EmbeddingProvider> embedder;
    QString language;
    {
        // The language is settled by the first call, under the lock, and never revisited.
        const std::lock_guard guard(m_lock);
        if (!m_embedder) {
            m_language = m_forcedLanguage ? *m_forcedLanguage : dominantLanguage(subjects);
            m_embedder = m_factory(m_language);
        }
        // The copied pointer keeps the embedder alive and lets the slow work below run without the
        // lock.
        embedder = m_embedder;
        language = m_language;
    }
    if (!embedder || !embedder->isConfigured()) {
        const std::lock_guard guard(m_lock);
        m_reason = noModelReason(language);
        return {};
    }

    // Part of the cache lookup and of what is stored, alongside the content hash, so that a vector
    // is tied to the text and the provider it came from.
    const QString provider = embedder->id();
    QHash<QString, std::vector<float>> result;
    std::vector<FilingSubject> missing;
    for (const FilingSubject& subject : subjects) {
        if (m_index) {
            if (auto cached = m_index->noteVector(subject.path, subject.contentHash, provider)) {
                result.insert(subject.path, std::move(*cached));
                continue;
            }
        }
        missing.push_back(subject);
    }

    for (const std::vector<FilingSubject>& batch : NoteIndex::chunks(missing, batchSize)) {
        // Checked before each batch. Batches already stored in the index stay there, so a later
        // run needn't embed them again.
        if (stop.stop_requested())
            throw FilingCancelled();
        QStringList texts;
        for (const FilingSubject& subject : batch)
            texts.append(embeddingText(subject));
        std::vector<std::vector<float>> embedded;
        try {
            embedded = embedder->embed(texts, stop);
        } catch (const BrainError& error) {
            // A cancellation from the provider counts as ours only if a stop was requested;
            // otherwise it is handled like any other failure.
            if (error.kind() == BrainError::Kind::cancelled && stop.stop_requested())
                throw FilingCancelled();
            const std::lock_guard guard(m_lock);
            m_reason = error.description();
            return result;
        } catch (const std::exception& error) {
            const std::lock_guard guard(m_lock);
            m_reason = describeError(error);
            return result;
        }
        std::vector<NoteIndex::NoteVector> toStore;
        // Guards against a provider that returns another number of vectors than texts: for 3 texts
        // and 2 vectors the third note is left without one.
        const size_t paired = std::min(batch.size(), embedded.size());
        for (size_t i = 0; i < paired; ++i) {
            // An empty vector is neither returned nor cached, so a later pass tries that note
            // again.
            if (embedded[i].empty())
                continue;
            // Copied here first, because the next line moves the vector away.
            result.insert(batch[i].path, embedded[i]);
            toStore.push_back({batch[i].path, batch[i].contentHash, std::move(embedded[i])});
        }
        if (m_index && !toStore.empty()) {
            try {
                m_index->storeNoteVectors(toStore, provider);
            } catch (const std::exception&) {
                // A cache that cannot be written only costs the next pass an embedding.
            }
        }
    }
    return result;
}

// ---- IndexHintSource ----

std::optional<QString> IndexHintSource::unavailableReason() const
{
    if (m_index.embeddedChunkCount() > 0)
        return std::nullopt;
    return QStringLiteral("the index has no embeddings yet");
}

// Adds up a note's chunk vectors and normalises the sum. Dividing by the number of chunks is not
// needed, as it would change the length but not the direction. The stop token is not used.
QHash<QString, std::vector<float>> IndexHintSource::vectors(const std::vector<FilingSubject>& subjects, std::stop_token)
{
    QHash<QString, std::vector<float>> result;
    for (const FilingSubject& subject : subjects) {
        const std::vector<std::vector<float>> chunks = m_index.chunkVectors(subject.path);
        if (chunks.empty())
            continue;
        // The first chunk sets the length, and chunks of another length are skipped below because
        // they can't be added to it. Summing in double keeps rounding errors small over many
        // chunks.
        std::vector<double> sum(chunks.front().size(), 0.0);
        for (const std::vector<float>& chunk : chunks) {
            if (chunk.size() != sum.size())
                continue;
            for (size_t i = 0; i < chunk.size(); ++i)
                sum[i] += chunk[i];
        }
        result.insert(subject.path, LocalEmbedding::normalised(sum));
    }
    return result;
}

} // namespace vesk
