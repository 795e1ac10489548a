/*
 * Turns each text into one vector by splitting it into sentences with ICU, asking the model about
 * each sentence, and scaling the sum of the answers. The calls nest: embed takes the texts in
 * order, vectorFor works on one text under a lock, and guardedVector makes a single model call and
 * keeps the count of failures. When that count reaches its limit a flag is set, which the two
 * outer layers check before going on and which nothing here clears.
 */
#include "Index/LocalEmbedding.h"

#include "Index/BrainError.h"
#include "Index/LexicalSentenceModel.h"
#include "Markdown/UnicodeText.h"
#include "VeskNLGuard.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>

namespace vesk {

namespace {

// An empty language code gives no model; the embedder then has 0 dimensions and embed throws
// unavailable.
std::shared_ptr<const SentenceModel> lexicalModel(const QString& language)
{
    if (language.isEmpty())
        return nullptr;
    return std::make_shared<LexicalSentenceModel>(language);
}

// The name of a language in the user's locale, or the code itself when ICU has none.
QString languageName(const QString& code)
{
    const icu::Locale locale(code.toUtf8().constData());
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getDefault(), name);
    // The ICU buffer need not end in a zero, so its length is passed along; both types hold UTF-16
    // units.
    const QString text(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    return text.isEmpty() ? code : text;
}

} // namespace

LocalEmbedding::LocalEmbedding(QString language)
    : LocalEmbedding(std::move(language), lexicalModel)
{
}

// Members are initialised in the order the class declares them, whatever the order here: the model
// is looked up before the language is moved away, and the dimensions are read from a model already
// set. An empty source counts as no model.
LocalEmbedding::LocalEmbedding(QString language, const ModelSource& source)
    : m_model(source ? source(language) : nullptr)
    , m_language(std::move(language))
    , m_dimensions(m_model ? m_model->dimensions() : 0)
{
}

QString LocalEmbedding::id() const
{
    QString result = QStringLiteral("nl-sentence-") + m_language + u'@' + QString::number(m_dimensions);
    if (m_model)
        result += u':' + m_model->name();
    return result;
}

QString LocalEmbedding::displayName() const
{
    return QStringLiteral("On-device (Vesk)");
}

std::vector<std::vector<float>> LocalEmbedding::embed(const QStringList& texts, std::stop_token stop) const
{
    if (m_disabled.load())
        throw BrainError::unavailable(QStringLiteral(
            "On-device semantic search stopped responding and has been switched off for this session. "
            "Keyword search is unaffected. Restarting Vesk re-enables it."));
    if (!m_model)
        throw BrainError::unavailable(QStringLiteral("This computer has no text model for ") +
                                      languageName(m_language) +
                                      QStringLiteral(", so semantic search is off for these notes. Everything "
                                                     "else in Vesk still works, and keyword search is unaffected."));
    std::vector<std::vector<float>> result;
    result.reserve(std::size_t(texts.size()));
    for (const QString& text : texts) {
        if (stop.stop_requested())
            throw BrainError::cancelled();
        result.push_back(vectorFor(text));
    }
    return result;
}

// A sentence with no vector, or one of the wrong length, is left out and the others still count.
// Only when no sentence gave a vector is the whole text tried as one piece.
std::vector<float> LocalEmbedding::vectorFor(const QString& text) const
{
    const QStringList parts = sentences(text);
    std::vector<double> sum(std::size_t(m_dimensions), 0.0);
    int used = 0;
    // Splitting is done before the lock is taken, since it uses only the calling thread's own
    // state.
    const std::lock_guard<std::mutex> guard(m_lock);
    for (const QString& sentence : parts) {
        if (m_disabled.load())
            break;
        const std::optional<std::vector<double>> vector = guardedVector(sentence);
        if (!vector || vector->size() != sum.size())
            continue;
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += (*vector)[i];
        ++used;
    }
    // The sum is not divided by the number of sentences, because scaling to unit length would
    // cancel that factor.
    if (used > 0)
        return normalised(sum);
    if (!m_disabled.load()) {
        const std::optional<std::vector<double>> whole = guardedVector(text);
        if (whole && whole->size() == sum.size() && !whole->empty())
            return normalised(*whole);
    }
    // Nothing usable: an empty vector, never zeros (zeros would be stored as embedded for good).
    return {};
}

// Only a call reported as failed counts. A vector sets the count back to 0, but a call that gives
// nothing without failing leaves it alone: seven failures, one such empty answer and one more
// failure reach the limit of 8.
std::optional<std::vector<double>> LocalEmbedding::guardedVector(const QString& text) const
{
    bool failed = false;
    std::optional<std::vector<double>> vector = VeskNLSafeVector(m_model, &text, &failed);
    const std::lock_guard<std::mutex> guard(m_failureLock);
    if (failed) {
        if (++m_consecutiveFailures >= failuresBeforeSwitchOff)
            m_disabled.store(true);
        return std::nullopt;
    }
    if (vector)
        m_consecutiveFailures = 0;
    return vector;
}

QStringList LocalEmbedding::sentences(const QString& text)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    // A break iterator holds its current text and position, so threads cannot share one. Each
    // thread makes its own once; if that fails it stays null for the thread, and a text then comes
    // back as a single trimmed piece.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!breaker) {
        const QString whole = unicode::trimmedWhitespaceAndNewlines(text);
        if (!whole.isEmpty())
            result.append(whole);
        return result;
    }
    // This constructor points at the characters of `text` without copying them, so `text` must
    // stay unchanged while the iterator uses it.
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaker->setText(source);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        // ICU boundaries count UTF-16 units, as QString does, so they serve directly as offsets.
        // "Hi. Yo." breaks at 0, 4 and 7, giving "Hi. " and "Yo." before trimming.
        const QStringView piece = unicode::trimWhitespaceAndNewlines(QStringView(text).mid(start, end - start));
        if (!piece.isEmpty())
            result.append(piece.toString());
    }
    // The iterator outlives this call but the aliased characters may not, so it is moved off them.
    breaker->setText(icu::UnicodeString());
    return result;
}

std::vector<float> LocalEmbedding::normalised(const std::vector<double>& vector)
{
    std::vector<float> result(vector.size(), 0.0f);
    double squares = 0;
    for (double v : vector)
        squares += v * v;
    // Written as a negation so that a NaN sum also ends here, with zeros. For {3, 4} the sum is 25
    // and the scale 0.2, giving {0.6, 0.8}.
    if (!(squares > 0))
        return result;
    const double scale = 1.0 / std::sqrt(squares);
    for (std::size_t i = 0; i < vector.size(); ++i)
        result[i] = float(vector[i] * scale);
    return result;
}

} // namespace vesk
