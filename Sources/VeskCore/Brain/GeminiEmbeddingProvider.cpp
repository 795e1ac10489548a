/*
 * Turns texts into unit-length vectors through the Gemini embedding API. The public embed answers
 * blank texts itself, cuts the others to the length limit and sends them in batches, one after the
 * other. For each batch embedBatch builds the body, has sendWithRetry deliver it, and checks and
 * scales the reply. Results keep the order of the input, and any failed batch ends the whole call
 * with an exception, so no partial result comes back. The stop token is passed all the way down
 * and ends the call as cancelled.
 */
#include "Brain/GeminiEmbeddingProvider.h"

#include "Brain/Keychain.h"
#include "Markdown/UnicodeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

// Sent with each request and checked against each reply. It has to agree with dimensions(), with
// the size named in id() and with the number in the size error below.
constexpr int vectorSize = 768;
constexpr int batchSize = 100;
// Counts the first try as well, so a request is repeated at most twice.
constexpr int maxAttempts = 3;
constexpr double longestWait = 30;

// Nothing notifies the condition variable and the predicate is always false, so the wait ends only
// when the time is up or the stop fires. The mutex is local and guards no data; the wait just
// requires a lock.
void sleepUnlessStopped(std::chrono::duration<double> wait, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, wait, [] { return false; });
}

// The wait before the next attempt: "Retry-After" in seconds when it reads as a non-negative number,
// else 2^attempt seconds; never more than 30 seconds.
double retryWait(const HttpResponseHead& head, int attempt)
{
    // Without a usable header the waits are 1 second after attempt 0 and 2 seconds after attempt
    // 1. A header of "120" gives 30, and one holding a date doesn't parse as a number, so the
    // power of two stands.
    double wait = std::pow(2.0, attempt);
    if (const auto header = head.header("Retry-After")) {
        bool ok = false;
        const double seconds = header->toDouble(&ok);
        if (ok && !std::isnan(seconds) && seconds >= 0)
            wait = seconds;
    }
    return std::min(wait, longestWait);
}

} // namespace

GeminiEmbeddingProvider::GeminiEmbeddingProvider(std::optional<ProviderTransport> transport, Sleeper sleeper)
    : m_transport(transport.value_or(GeminiAPI::defaultTransport()))
    , m_sleeper(sleeper ? std::move(sleeper) : Sleeper(sleepUnlessStopped))
{
}

bool GeminiEmbeddingProvider::isConfigured() const
{
    return Keychain::get(QStringLiteral("gemini")).has_value();
}

std::vector<std::vector<float>> GeminiEmbeddingProvider::embed(const QStringList& texts, std::stop_token stop) const
{
    return embed(texts, false, std::move(stop));
}

std::vector<std::vector<float>> GeminiEmbeddingProvider::embed(const QStringList& texts, bool asQuery,
                                                               std::stop_token stop) const
{
    std::vector<std::vector<float>> result(size_t(texts.size()));
    // Pairs each text to send with its place in the input. For "a", blank, "b" it holds places 0
    // and 2, while place 1 already has its zero vector.
    std::vector<std::pair<qsizetype, QString>> pending;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (unicode::trimWhitespaceAndNewlines(texts[i]).isEmpty())
            result[size_t(i)] = std::vector<float>(vectorSize, 0.0f);
        else
            pending.emplace_back(i, unicode::graphemePrefix(texts[i], maxChunkCharacters()).toString());
    }
    // With 250 pending texts this sends batches of 100, 100 and 50. The stop is tested before
    // each, so no further batch starts once it has fired.
    for (size_t start = 0; start < pending.size(); start += batchSize) {
        if (stop.stop_requested())
            throw BrainError::cancelled();
        const size_t end = std::min(pending.size(), start + batchSize);
        QStringList batch;
        for (size_t i = start; i < end; ++i)
            batch << pending[i].second;
        std::vector<std::vector<float>> vectors = embedBatch(batch, asQuery, stop);
        for (size_t i = start; i < end; ++i)
            result[size_t(pending[i].first)] = std::move(vectors[i - start]);
    }
    return result;
}

// Relies on embed for the batch size and for leaving out blank texts. Returns exactly one vector
// for each text in the same order, or throws.
std::vector<std::vector<float>> GeminiEmbeddingProvider::embedBatch(const QStringList& texts, bool asQuery,
                                                                    std::stop_token stop) const
{
    const QUrl url(m_transport.root.toString() + QStringLiteral("/v1beta/models/gemini-embedding-001:batchEmbedContents"),
                   QUrl::StrictMode);
    if (!url.isValid())
        throw BrainError::unavailable(QStringLiteral("Vesk couldn't build the Gemini embeddings URL."));
    QJsonArray requests;
    for (const QString& text : texts) {
        requests.append(QJsonObject{
            {QStringLiteral("model"), QStringLiteral("models/gemini-embedding-001")},
            {QStringLiteral("content"), GeminiContent{std::nullopt, std::vector<GeminiPart>{{text, std::nullopt}}}.toJson()},
            {QStringLiteral("taskType"), asQuery ? QStringLiteral("RETRIEVAL_QUERY") : QStringLiteral("RETRIEVAL_DOCUMENT")},
            {QStringLiteral("outputDimensionality"), vectorSize},
        });
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("requests"), requests}}).toJson(QJsonDocument::Compact);
    const QByteArray reply = sendWithRetry(GeminiAPI::post(m_transport, url, body, stop), stop);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    const QJsonValue embeddingsValue = document.object().value(QStringLiteral("embeddings"));
    // Missing or null embeddings pass this test and read as an empty array, so they are reported
    // further down as a wrong count instead of as unreadable.
    if (!document.isObject() || !(embeddingsValue.isArray() || embeddingsValue.isUndefined() || embeddingsValue.isNull())) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("not an object of embeddings");
        throw BrainError::decoding(QStringLiteral("the embeddings couldn't be read (") + reason + u')');
    }
    std::vector<std::vector<float>> vectors;
    for (const QJsonValue& embedding : embeddingsValue.toArray()) {
        std::vector<float> values;
        for (const QJsonValue& value : embedding.toObject().value(QStringLiteral("values")).toArray()) {
            if (!value.isDouble())
                throw BrainError::decoding(QStringLiteral("the embeddings couldn't be read (a value is not a number)"));
            // A double beyond the range of float has no float to become (the conversion is undefined).
            const double number = value.toDouble();
            // Written as a negated comparison so that NaN, for which every comparison is false,
            // would be refused too.
            if (!(std::fabs(number) <= double(std::numeric_limits<float>::max())))
                throw BrainError::decoding(QStringLiteral("the embeddings couldn't be read (a value is out of range)"));
            values.push_back(float(number));
        }
        vectors.push_back(std::move(values));
    }
    // The caller indexes the result by position in the batch, so a shorter reply would make it
    // read past the end and a longer one would leave the pairing in doubt.
    if (vectors.size() != size_t(texts.size())) {
        throw BrainError::decoding(QStringLiteral("Gemini returned %1 embeddings for %2 chunks")
                                       .arg(vectors.size())
                                       .arg(texts.size()));
    }
    for (const auto& vector : vectors) {
        if (vector.size() != size_t(vectorSize)) {
            throw BrainError::decoding(
                QStringLiteral("Gemini returned embeddings of an unexpected size; expected 768 values"));
        }
    }
    // Divides each vector by its length: one starting 3, 4 with zeros after it has the square sum
    // 25 and becomes 0.6, 0.8. The sum is kept in double so that squares of large floats don't
    // overflow.
    for (auto& vector : vectors) {
        double squares = 0;
        for (float value : vector)
            squares += double(value) * double(value);
        // A zero vector has no direction to scale and would cause a division by zero, so it stays
        // as it is.
        if (!(squares > 0))
            continue;
        const double scale = 1.0 / std::sqrt(squares);
        for (float& value : vector)
            value = float(double(value) * scale);
    }
    return vectors;
}

// Repeats the same request until a success, a status not worth repeating or the last attempt. Only
// status 429 and 5xx are tried again; a transport error leaves at once, as a cancellation or
// unchanged.
QByteArray GeminiEmbeddingProvider::sendWithRetry(const HttpRequest& request, std::stop_token stop) const
{
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<HttpTransfer> transfer = m_transport.http().start(request);
        // Declared after the transfer it refers to, so it is destroyed first and can't reach a
        // transfer that is gone.
        CancelOnStop cancelOnStop(stop, *transfer);
        QByteArray body;
        int status = 0;
        double wait = 0;
        std::optional<QByteArray> retryAfter;
        try {
            const HttpResponseHead& head = transfer->head();
            status = head.status;
            retryAfter = head.header("Retry-After");
            // Read whatever the status is, because failure takes its message from the body of an
            // error reply.
            body = transfer->readAll();
            wait = retryWait(head, attempt);
        } catch (const HttpError& error) {
            if (error.code() == HttpError::Code::cancelled)
                throw BrainError::cancelled();
            throw;
        }
        if (status >= 200 && status <= 299)
            return body;
        const bool retryable = status == 429 || (status >= 500 && status <= 599);
        if (!retryable || attempt + 1 >= maxAttempts)
            throw GeminiAPI::failure(status, body, retryAfter);
        m_sleeper(std::chrono::duration<double>(wait), stop);
        // The sleeper doesn't say why it returned, so the stop is tested here before another
        // request goes out.
        if (stop.stop_requested())
            throw BrainError::cancelled();
    }
}

} // namespace vesk
