/*
 * Talks to servers that speak OpenAI's chat completions protocol and lists the models of those
 * used without a key. A request goes from stream() to send(), which picks key and model, posts the
 * JSON from body() and hands the response lines to readEvents(); that yields thinking, text, usage
 * and done events, and readable() turns transport errors into user messages. Listing goes through
 * refresh(), which shares probe results between providers by base address in ProbeCache. The list
 * of known models is replaced from background threads, so it is read and written under m_lock.
 */
#include "Brain/OpenAICompatibleProvider.h"

#include "Brain/Keychain.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace vesk {

namespace {

constexpr auto probeLimit = std::chrono::seconds(2);
// Used for both the default address and the advice text, so the two name the same host.
const QString openAIHost = QStringLiteral("api.openai.com");

// The threads of the start-up refreshes. A thread's flag is set when its work is over; each new start joins
// the threads already over, so an ended thread is not kept for long, and `awaitAll` joins every one.
class StartupRefreshThreads {
public:
    static StartupRefreshThreads& shared()
    {
        // Never destroyed: a start-up refresh may still run at exit.
        static StartupRefreshThreads* const threads = new StartupRefreshThreads;
        return *threads;
    }

    void start(std::function<void()> work)
    {
        // Owned by both the thread and its list entry, so the flag stays valid whichever of them
        // ends first.
        auto over = std::make_shared<std::atomic<bool>>(false);
        // The work must not let an exception out: one leaving a thread's function ends the
        // process.
        std::thread thread([work = std::move(work), over] {
            work();
            *over = true;
        });
        // Ended threads are moved out under the lock and joined after it is released, so other
        // callers do not wait for a join. Their flag is already set, so each join is short.
        std::vector<std::thread> ended;
        {
            const std::lock_guard lock(m_lock);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                if (*it->over) {
                    ended.push_back(std::move(it->thread));
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
            m_threads.push_back(Running{std::move(thread), std::move(over)});
        }
        for (std::thread& each : ended)
            each.join();
    }

    void awaitAll()
    {
        // The list is taken whole and joined without the lock, so start() can still be called
        // meanwhile. A thread added after the swap is not waited for by this call.
        std::vector<Running> all;
        {
            const std::lock_guard lock(m_lock);
            all.swap(m_threads);
        }
        for (Running& each : all)
            each.thread.join();
    }

private:
    struct Running {
        // Must be joined before it is destroyed, since destroying a joinable std::thread
        // terminates the process.
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> over;
    };
    std::mutex m_lock;
    std::vector<Running> m_threads;
};

// Adds one slash at most: a base path of "/v1" or "/v1/" with "models" gives "/v1/models". The
// component must not begin with a slash itself.
QUrl appendingPath(const QUrl& base, const QString& component)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + component);
    return url;
}

QString hostOrLoopback(const QUrl& url)
{
    return url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
}

// A probe request: GET with the 2-second limits of every probe.
HttpRequest probeRequest(const QUrl& url)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.connectTimeout = probeLimit;
    request.idleTimeout = probeLimit;
    request.totalTimeout = probeLimit;
    request.redirects = HttpRequest::Redirects::follow;
    return request;
}

// An answer with any HTTP status, error statuses included.
struct Fetched {
    int status = 0;
    QByteArray body;
};

// Absent means that no complete answer came. probe() relies on this difference to tell a server
// that refuses the request from one that is not there.
std::optional<Fetched> fetch(const QUrl& url)
{
    try {
        auto transfer = HttpClient::shared().start(probeRequest(url));
        const int status = transfer->head().status;
        return Fetched{status, transfer->readAll()};
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

// The message of an error value: a string itself, or an object's string "message".
std::optional<QString> apiErrorMessage(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonValue message = value.toObject().value(QStringLiteral("message"));
        if (message.isString())
            return message.toString();
        // An object without a readable message is still an error and must not pass as an ordinary
        // chunk.
        return QStringLiteral("The provider reported an error but didn't say what it was.");
    }
    // Neither a string nor an object: readEvents() then treats the chunk as unrecognised, and
    // explain() falls back to the raw text.
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Construction

OpenAICompatibleProvider::OpenAICompatibleProvider(Fields fields)
    : m_id(fields.id)
    , m_displayName(std::move(fields.displayName))
    , m_baseURL(std::move(fields.baseURL))
    , m_keychainAccount(std::move(fields.keychainAccount))
    , m_defaultModel(std::move(fields.defaultModel))
    , m_usesOpenAIParameterRules(fields.usesOpenAIParameterRules)
    , m_requestsUsage(fields.requestsUsage)
    , m_unreachableAdvice(std::move(fields.unreachableAdvice))
    , m_knownModels(std::move(fields.knownModels))
    , m_transport(std::move(fields.transport))
{
}

// Each row holds id, display name, context window, output limit, input and output price, and note.
// typedModel() also takes the limits and prices of dated snapshots from here, so a changed row
// changes them too.
const std::vector<BrainModel>& OpenAICompatibleProvider::openAIModels()
{
    static const std::vector<BrainModel> models{
        {"gpt-5-mini", "GPT-5 mini", 272000, 128000, 0.25, 2.0,
         QStringLiteral("Vesk's default for OpenAI. Cheapest of the GPT-5 family.")},
        {"gpt-5", "GPT-5", 272000, 128000, 1.25, 10.0, QStringLiteral("Best answers about your vault.")},
        {"gpt-5.1", "GPT-5.1", 272000, 128000, 1.25, 10.0, QStringLiteral("Same price as GPT-5, newer training.")},
        {"gpt-4.1", "GPT-4.1", 1000000, 32768, 2.0, 8.0,
         QStringLiteral("The previous generation, with a million-token window.")},
        {"gpt-4.1-mini", "GPT-4.1 mini", 1000000, 32768, 0.4, 1.6, QStringLiteral("Cheap, with a million-token window.")},
    };
    return models;
}

// Infinity is greater than any finite amount, so an unknown price cannot pass for a cheap or free
// one in a comparison.
double OpenAICompatibleProvider::unknownPrice()
{
    return std::numeric_limits<double>::infinity();
}

QString OpenAICompatibleProvider::unknownPricingNote()
{
    return QStringLiteral("Pricing for this model id isn't known to Vesk \u2014 see https://openai.com/api/pricing/.");
}

std::shared_ptr<OpenAICompatibleProvider> OpenAICompatibleProvider::openAI(const QString& defaultModel,
                                                                           std::optional<ProviderTransport> transport)
{
    Fields fields;
    fields.id = BrainProviderID::openai;
    fields.displayName = QStringLiteral("OpenAI");
    if (!transport) {
        transport.emplace();
        transport->root = QUrl(QStringLiteral("https://") + openAIHost + QStringLiteral("/v1"));
    }
    // The base address follows the transport's root, so a transport passed in also decides where
    // requests go.
    fields.baseURL = transport->root;
    fields.transport = *transport;
    fields.keychainAccount = QStringLiteral("openai");
    fields.defaultModel = defaultModel;
    fields.usesOpenAIParameterRules = true;
    fields.requestsUsage = true;
    fields.unreachableAdvice = QStringLiteral("Couldn't reach ") + openAIHost
                               + QStringLiteral(". Check your internet connection and try again.");
    fields.knownModels = openAIModels();
    const bool known = std::any_of(fields.knownModels.begin(), fields.knownModels.end(),
                                   [&](const BrainModel& model) { return model.id == defaultModel; });
    // A default that is not in the table is still offered, and stands first because send() falls
    // back to the first known model.
    if (!known)
        fields.knownModels.insert(fields.knownModels.begin(), typedModel(defaultModel));
    return std::make_shared<OpenAICompatibleProvider>(std::move(fields));
}

// Builds the provider and, when it has no key account, starts listing its models without making
// the caller wait. Cached models are shown at once, and the thread then brings the list up to
// date.
std::shared_ptr<OpenAICompatibleProvider> OpenAICompatibleProvider::keyless(Fields fields)
{
    auto provider = std::make_shared<OpenAICompatibleProvider>(std::move(fields));
    // A custom endpoint with a stored key arrives here too; refresh() would not list it, so no
    // thread is started.
    if (provider->m_keychainAccount)
        return provider;
    if (const auto cached = ProbeCache::shared().value(provider->m_baseURL); cached && !cached->models.empty()) {
        std::lock_guard lock(provider->m_lock);
        provider->m_knownModels = cached->models;
    }
    // The lambda holds a shared pointer, so the provider lives until the refresh ends even if the
    // caller drops it. Without force, a fresh cached answer saves the network request.
    StartupRefreshThreads::shared().start([provider] { provider->refresh(false); });
    return provider;
}

void OpenAICompatibleProvider::awaitStartupRefreshes()
{
    StartupRefreshThreads::shared().awaitAll();
}

std::shared_ptr<OpenAICompatibleProvider> OpenAICompatibleProvider::ollama(const QUrl& baseURL)
{
    Fields fields;
    fields.id = BrainProviderID::ollama;
    fields.displayName = QStringLiteral("Ollama (local)");
    fields.baseURL = baseURL;
    fields.transport.root = baseURL;
    fields.unreachableAdvice = QStringLiteral("Ollama isn't answering on ") + hostOrLoopback(baseURL)
                               + QStringLiteral(". Start it from its tray app, or run `ollama serve` in a terminal.");
    return keyless(std::move(fields));
}

std::shared_ptr<OpenAICompatibleProvider> OpenAICompatibleProvider::lmStudio(const QUrl& baseURL)
{
    Fields fields;
    fields.id = BrainProviderID::lmstudio;
    fields.displayName = QStringLiteral("LM Studio (local)");
    fields.baseURL = baseURL;
    fields.transport.root = baseURL;
    fields.unreachableAdvice = QStringLiteral("LM Studio's local server isn't answering on ") + hostOrLoopback(baseURL)
                               + QStringLiteral(". Open LM Studio, go to the Developer tab and start the server.");
    return keyless(std::move(fields));
}

std::shared_ptr<OpenAICompatibleProvider> OpenAICompatibleProvider::custom(const QUrl& baseURL, const QString& model)
{
    Fields fields;
    fields.id = BrainProviderID::custom;
    fields.displayName = QStringLiteral("Custom endpoint");
    fields.baseURL = baseURL;
    fields.transport.root = baseURL;
    // Whether a key is stored is decided here, when the provider is built. With one, requests
    // carry it and the server is not probed; without one, the endpoint is handled like a local
    // server.
    if (Keychain::get(QString::fromUtf8(CustomEndpoint::keychainAccount)))
        fields.keychainAccount = QString::fromUtf8(CustomEndpoint::keychainAccount);
    fields.defaultModel = model;
    fields.usesOpenAIParameterRules = true;
    fields.requestsUsage = true;
    fields.unreachableAdvice = QStringLiteral("Couldn't reach ")
                               + (baseURL.host().isEmpty() ? baseURL.toString() : baseURL.host())
                               + QStringLiteral(". Check the address, and whether the service needs an API key.");
    // Gives the list an entry before any probe has answered. A probe that finds models replaces
    // it.
    if (!model.isEmpty())
        fields.knownModels = {typedModel(model)};
    return keyless(std::move(fields));
}

// ---------------------------------------------------------------------------------------------------
// Provider operations

bool OpenAICompatibleProvider::isConfigured() const
{
    if (m_keychainAccount)
        return Keychain::get(*m_keychainAccount).has_value();
    // A server without a fresh probe result counts as configured, so it is not ruled out before it
    // was asked. Only a recent failed probe gives false.
    const auto cached = ProbeCache::shared().value(m_baseURL);
    return cached ? cached->reachable : true;
}

// Returns a copy, because a refresh may replace the list on another thread as soon as the lock is
// released.
std::vector<BrainModel> OpenAICompatibleProvider::models() const
{
    std::lock_guard lock(m_lock);
    return m_knownModels;
}

// Puts the system prompt and the retrieved notes into one system message, followed by the
// conversation in its order. The blank line between prompt and notes is added only when there is a
// prompt.
std::vector<OpenAICompatibleProvider::WireMessage> OpenAICompatibleProvider::wireMessages(const BrainRequest& request)
{
    QString system = request.system.value_or(QString());
    if (!request.context.empty()) {
        if (!system.isEmpty())
            system += QStringLiteral("\n\n");
        system += QStringLiteral("Notes retrieved from the user's vault, most relevant first. Answer from them where "
                                 "they apply, and name the note you used.\n\n");
        if (RetrievedChunk::includesDocuments(request.context))
            system += RetrievedChunk::documentsSentence() + QStringLiteral("\n\n");
        QStringList blocks;
        for (const RetrievedChunk& chunk : request.context) {
            QString label;
            // Only pages and stylesheets are labelled. A page chunk titled Home at home.html gets
            // the heading "--- Home (home.html, web page) ---"; an ordinary note shows just its
            // path.
            const auto kind = Vault::indexedKind(chunk.notePath);
            if (kind == VaultIndexedKind::page)
                label = QStringLiteral(", web page");
            else if (kind == VaultIndexedKind::stylesheet)
                label = QStringLiteral(", stylesheet");
            blocks << QStringLiteral("--- ") + chunk.noteTitle + QStringLiteral(" (") + chunk.notePath + label
                          + QStringLiteral(") ---\n") + chunk.text;
        }
        system += blocks.join(QStringLiteral("\n\n"));
    }
    std::vector<WireMessage> messages;
    // With neither prompt nor notes, no empty system message is sent.
    if (!system.isEmpty())
        messages.push_back({QStringLiteral("system"), system});
    for (const BrainMessage& message : request.messages)
        messages.push_back({BrainMessage::rawValue(message.role), message.text});
    return messages;
}

QByteArray OpenAICompatibleProvider::body(const BrainRequest& request, const QString& model) const
{
    QJsonArray messages;
    for (const WireMessage& message : wireMessages(request)) {
        messages.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    }
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}, {QStringLiteral("stream"), true}};
    // OpenAI's newer models take the output limit as max_completion_tokens, while other compatible
    // servers commonly know only max_tokens.
    if (m_usesOpenAIParameterRules) {
        body.insert(QStringLiteral("max_completion_tokens"), request.maxTokens);
        const QString lower = model.toLower();
        // These reasoning families accept only their default temperature and answer another one
        // with an error, so the value is left out. The prefix "gpt-5" also covers "gpt-5-mini" and
        // "gpt-5.1", whereas "gpt-4.1" still gets its temperature.
        const bool fixedTemperature = lower.startsWith(u"o1") || lower.startsWith(u"o3") || lower.startsWith(u"o4")
                                      || lower.startsWith(u"gpt-5");
        if (!fixedTemperature && request.temperature)
            body.insert(QStringLiteral("temperature"), *request.temperature);
    } else {
        body.insert(QStringLiteral("max_tokens"), request.maxTokens);
        if (request.temperature)
            body.insert(QStringLiteral("temperature"), *request.temperature);
    }
    // Without this option a streamed answer from OpenAI carries no token counts.
    if (m_requestsUsage)
        body.insert(QStringLiteral("stream_options"), QJsonObject{{QStringLiteral("include_usage"), true}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Collects the body of an error response for explain(). The size is checked after a line is added,
// so the text can exceed 4000 UTF-16 units by the rest of that line, but an endless body does not
// keep the request open.
QString OpenAICompatibleProvider::drain(const std::function<std::optional<QByteArray>()>& nextLine)
{
    QString text;
    try {
        while (const auto line = nextLine()) {
            text += QString::fromUtf8(*line) + u'\n';
            if (text.size() > 4000)
                break;
        }
    } catch (const HttpError&) {
        // a failing body ends the reading; what arrived is kept
    }
    return text;
}

// Takes the message out of a JSON error body: {"error":{"message":"Bad key"}} gives "Bad key".
// Text that is not JSON, such as a proxy's HTML page, or an error of another type is returned as
// it came.
QString OpenAICompatibleProvider::explain(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject() && document.object().contains(QStringLiteral("error"))) {
        if (const auto message = apiErrorMessage(document.object().value(QStringLiteral("error"))))
            return *message;
    }
    return text;
}

// Reads the event stream until "[DONE]" or the end of the body; either is a normal end. Thinking
// and text are passed on as they arrive, while token counts and the finish reason are held back
// and sent once at the end.
void OpenAICompatibleProvider::readEvents(const std::function<std::optional<QByteArray>()>& nextLine,
                                          BrainEventSink& sink)
{
    std::optional<int> inputTokens, outputTokens;
    std::optional<QString> finishReason, unrecognised;
    // These tell two failures apart after the loop: a response that was no event stream, and a
    // stream in which nothing could be read.
    bool sawData = false, sawText = false;
    while (true) {
        sink.throwIfCancelled();
        const auto line = nextLine();
        if (!line)
            break;
        // Checked again because nextLine() may have waited a long time, and a line that arrives
        // after cancelling must not produce an event.
        sink.throwIfCancelled();
        // Blank separators, comment lines used as keep-alives and other event fields carry no
        // payload. Each data line is taken as one complete JSON chunk.
        if (!line->startsWith("data:"))
            continue;
        sawData = true;
        // Five is the length of "data:"; the space after the colon is optional, so it is trimmed
        // and not counted.
        const QString payload = unicode::trimmedSpaces(QString::fromUtf8(line->mid(5)));
        if (payload.isEmpty())
            continue;
        if (payload == u"[DONE]")
            break;

        // Decoding: the members read here must have their documented types, or the chunk is unrecognised.
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
        bool ok = document.isObject();
        const QJsonObject chunk = document.object();
        std::optional<QString> errorMessage;
        // Some servers send "error": null in ordinary chunks, which must not end the answer.
        if (ok && chunk.contains(QStringLiteral("error")) && !chunk.value(QStringLiteral("error")).isNull()) {
            errorMessage = apiErrorMessage(chunk.value(QStringLiteral("error")));
            ok = errorMessage.has_value();
        }
        const QJsonValue choices = chunk.value(QStringLiteral("choices"));
        const QJsonValue usage = chunk.value(QStringLiteral("usage"));
        ok = ok && (choices.isUndefined() || choices.isNull() || choices.isArray());
        ok = ok && (usage.isUndefined() || usage.isNull() || usage.isObject());
        if (!ok) {
            // One odd chunk is skipped and does not fail the answer. The first is kept, cut to 200
            // characters, for the message used if no text arrives at all.
            if (!unrecognised)
                unrecognised = unicode::graphemePrefix(payload, 200).toString();
            continue;
        }
        // Ends the stream even when text was already passed on, since the server has given up on
        // the answer.
        if (errorMessage)
            throw BrainError::unavailable(*errorMessage);
        // Read before the choices are checked, because the chunk with the final counts comes with
        // an empty choices list. A later count replaces an earlier one.
        if (usage.isObject()) {
            const QJsonValue prompt = usage.toObject().value(QStringLiteral("prompt_tokens"));
            const QJsonValue completion = usage.toObject().value(QStringLiteral("completion_tokens"));
            if (prompt.isDouble())
                inputTokens = prompt.toInt();
            if (completion.isDouble())
                outputTokens = completion.toInt();
        }
        const QJsonArray list = choices.toArray();
        if (list.isEmpty())
            continue;
        // Only the first choice is used; the request does not ask for more than one.
        const QJsonObject choice = list.first().toObject();
        // Read before the delta, so the reason is kept even when the closing chunk has no delta
        // object.
        const QJsonValue finish = choice.value(QStringLiteral("finish_reason"));
        if (finish.isString())
            finishReason = finish.toString();
        const QJsonValue deltaValue = choice.value(QStringLiteral("delta"));
        if (!deltaValue.isObject())
            continue;
        const QJsonObject delta = deltaValue.toObject();
        // Servers name the reasoning text differently. "reasoning_content" wins when it is a
        // string, otherwise "reasoning" is tried, and a value that is no string gives empty text.
        const QJsonValue reasoningContent = delta.value(QStringLiteral("reasoning_content"));
        const QString thinking = reasoningContent.isString() ? reasoningContent.toString()
                                                             : delta.value(QStringLiteral("reasoning")).toString();
        if (!thinking.isEmpty()) {
            sink.yield(BrainEvent::makeThinking(thinking));
            // Thinking counts as readable output, so an answer that ended while still thinking is
            // not reported as undecodable.
            sawText = true;
        }
        const QString content = delta.value(QStringLiteral("content")).toString();
        if (!content.isEmpty()) {
            sink.yield(BrainEvent::makeText(content));
            sawText = true;
        }
    }
    // Sent when at least one count arrived; the other is then reported as 0.
    if (inputTokens || outputTokens)
        sink.yield(BrainEvent::makeUsage(inputTokens.value_or(0), outputTokens.value_or(0)));
    if (!sawData) {
        throw BrainError::decoding(
            QStringLiteral("it sent no event-stream data. The server may not support `stream: true`."));
    }
    // A stream whose chunks were all understood but held no text is a valid empty answer and still
    // ends with done.
    if (!sawText && unrecognised) {
        throw BrainError::decoding(QStringLiteral("it streamed no readable text. First unrecognised chunk: ")
                                   + *unrecognised);
    }
    sink.yield(BrainEvent::makeDone(finishReason));
}

void OpenAICompatibleProvider::send(const BrainRequest& request, const QString& requested, BrainEventSink& sink) const
{
    std::optional<QString> key;
    if (m_keychainAccount) {
        // The key is looked up for each request, so a changed key takes effect without a new
        // provider. Cancelling is checked before the result, so that a lookup cut short is not
        // reported as a missing key.
        key = Keychain::get(*m_keychainAccount, sink.stopToken());
        sink.throwIfCancelled();
        if (!key)
            throw BrainError::missingAPIKey(m_displayName);
    }
    // Copied under the lock, which is released before the network is used.
    QString firstKnown;
    {
        std::lock_guard lock(m_lock);
        if (!m_knownModels.empty())
            firstKnown = m_knownModels.front().id;
    }
    // The model asked for comes first, then the provider's default, then the first known model.
    // For a local server without a default, the last applies once a probe has listed something.
    const QString model = !requested.isEmpty() ? requested : !m_defaultModel.isEmpty() ? m_defaultModel : firstKnown;
    if (model.isEmpty()) {
        throw BrainError::unavailable(QStringLiteral("No model selected for ") + m_displayName
                                      + QStringLiteral(". Pick one in Settings \u2192 AI."));
    }

    HttpRequest http = m_transport.request("POST", appendingPath(m_baseURL, QStringLiteral("chat/completions")));
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (key) {
        http.headers.append({"Authorization", "Bearer " + key->toUtf8()});
        // Set together with the Authorization header, so the request is marked exactly when it
        // holds the key.
        http.carriesSecret = true;
    }
    http.body = body(request, model);
    http.redirects = HttpRequest::Redirects::follow;

    sink.throwIfCancelled();
    std::unique_ptr<HttpTransfer> transfer = m_transport.http().start(std::move(http));
    // Declared after the transfer, so it is destroyed first and does not outlive the object it
    // refers to.
    CancelOnStop cancelOnStop(sink, *transfer);
    const HttpResponseHead& head = transfer->head();
    // The body of a failed request holds an error and no events, so it is drained and explained
    // instead of being parsed as a stream.
    if (head.status < 200 || head.status > 299)
        throw BrainError::http(head.status, explain(drain([&] { return transfer->readLine(); })),
                               BrainError::retryAdvice(head.header("Retry-After"), QDateTime::currentDateTimeUtc()));
    readEvents([&] { return transfer->readLine(); }, sink);
}

// Maps an error to one the user can act on. Errors already worded for the user pass unchanged, the
// four connection failures give this provider's own advice, and other transport errors name the
// provider and add the description.
std::exception_ptr OpenAICompatibleProvider::readable(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const BrainError&) {
        return error;
    } catch (const HttpError& http) {
        using Code = HttpError::Code;
        switch (http.code()) {
        case Code::cancelled: return std::make_exception_ptr(BrainError::cancelled());
        case Code::cannotConnectToHost:
        case Code::cannotFindHost:
        case Code::networkConnectionLost:
        case Code::timedOut: return std::make_exception_ptr(BrainError::unavailable(m_unreachableAdvice));
        default:
            return std::make_exception_ptr(
                BrainError::unavailable(QStringLiteral("Couldn't reach ") + m_displayName + QStringLiteral(": ")
                                        + http.description()));
        }
    } catch (...) {
        return error;
    }
}

BrainEventStream OpenAICompatibleProvider::stream(const BrainRequest& request, const QString& model) const
{
    // Keeps the provider alive while the stream runs. The provider must therefore be owned by a
    // shared pointer, or shared_from_this() throws.
    std::shared_ptr<const OpenAICompatibleProvider> self = shared_from_this();
    return BrainEventStream::start([self, request, model](BrainEventSink& sink) {
        try {
            self->send(request, model, sink);
        } catch (...) {
            // Cancelling closes the transfer, which can surface as some network error; whatever
            // was thrown, the caller then gets a cancellation.
            if (sink.isCancelled())
                throw BrainError::cancelled();
            std::rethrow_exception(self->readable(std::current_exception()));
        }
    });
}

// ---------------------------------------------------------------------------------------------------
// Model listing

void OpenAICompatibleProvider::refresh(bool force)
{
    if (m_keychainAccount)
        return;
    ProbeCache& cache = ProbeCache::shared();
    if (!force) {
        // Only a positive answer is reused. A cached failure leads to a new probe, so a server
        // started a moment ago is found without waiting for the entry to expire.
        if (const auto cached = cache.value(m_baseURL); cached && cached->reachable) {
            if (!cached->models.empty()) {
                std::lock_guard lock(m_lock);
                m_knownModels = cached->models;
            }
            return;
        }
    }
    // Must be formed just as ProbeCache::value() forms it, or stored answers would not be found.
    const QString key = m_baseURL.toString(QUrl::FullyEncoded);
    if (!cache.beginProbe(key)) {
        // Another object is listing the same server right now: its answer is this one's too. Returning
        // without it would show a running server as having no model.
        cache.awaitProbe(key);
        if (const auto cached = cache.value(m_baseURL); cached && !cached->models.empty()) {
            std::lock_guard lock(m_lock);
            m_knownModels = cached->models;
        }
        return;
    }
    // Taken before the request, so that store() can tell which of two probes began later.
    const auto startedAt = cache.now();
    // Runs without m_lock, so models() and send() are not held up by a slow server.
    const ProbeResult result = probe(m_baseURL);
    // Stored before the probe is marked ended, so that a caller waiting for it finds its answer.
    cache.store(key, result, startedAt);
    cache.endProbe(key);
    if (!result.models.empty()) {
        std::lock_guard lock(m_lock);
        m_knownModels = result.models;
    }
}

// Runs a full probe of its own and neither reads nor fills the cache.
bool OpenAICompatibleProvider::isReachable(const QUrl& baseURL)
{
    return probe(baseURL).reachable;
}

std::vector<BrainModel> OpenAICompatibleProvider::discoverLocalModels(const QUrl& baseURL)
{
    return probe(baseURL).models;
}

// Asks the server for its models and keeps those that can chat. Any HTTP answer means reachable,
// even an error status or an unreadable body; then the model list is just empty.
OpenAICompatibleProvider::ProbeResult OpenAICompatibleProvider::probe(const QUrl& baseURL)
{
    const auto listing = fetch(appendingPath(baseURL, QStringLiteral("models")));
    if (!listing)
        return {false, {}};
    if (listing->status < 200 || listing->status > 299)
        return {true, {}};
    const QJsonDocument document = QJsonDocument::fromJson(listing->body);
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!document.isObject() || !data.isArray())
        return {true, {}};
    QStringList ids;
    for (const QJsonValue& entry : data.toArray()) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        // One entry without a string id means this is not the expected listing, so the whole list
        // is dropped.
        if (!id.isString())
            return {true, {}};
        ids << id.toString();
    }
    // Asked only after the listing was read, so an absent server costs one timeout and not two.
    const QMap<QString, LoadedModelInfo> loaded = loadedModelInfo(baseURL);
    ProbeResult result{true, {}};
    for (const QString& id : ids) {
        const auto info = loaded.constFind(id);
        if (auto model = chatModel(id, info == loaded.cend() ? std::nullopt : std::optional(*info)))
            result.models.push_back(std::move(*model));
    }
    return result;
}

QMap<QString, OpenAICompatibleProvider::LoadedModelInfo> OpenAICompatibleProvider::loadedModelInfo(const QUrl& baseURL)
{
    QUrl url = baseURL;
    // LM Studio's own listing, which reports context lengths. It replaces the whole path, so a
    // base path of "/v1" does not stay in front. Other servers fail or answer differently, which
    // gives an empty map and leaves the standard listing in use.
    url.setPath(QStringLiteral("/api/v0/models"));
    if (!url.isValid())
        return {};
    const auto fetched = fetch(url);
    if (!fetched || fetched->status < 200 || fetched->status > 299)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(fetched->body);
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return {};
    QMap<QString, LoadedModelInfo> map;
    for (const QJsonValue& value : data.toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        if (!id.isString())
            return {};
        LoadedModelInfo info;
        const QJsonValue maximum = entry.value(QStringLiteral("max_context_length"));
        const QJsonValue loaded = entry.value(QStringLiteral("loaded_context_length"));
        // A length that is absent or no number stays unset, which chatModel() treats as unknown
        // and not as zero.
        if (maximum.isDouble())
            info.maxContext = maximum.toInt();
        if (loaded.isDouble())
            info.loadedContext = loaded.toInt();
        map.insert(id.toString(), info);
    }
    return map;
}

// Turns a listed id into a model entry, or nothing for blank ids and embedding models, which
// cannot answer a chat.
std::optional<BrainModel> OpenAICompatibleProvider::chatModel(const QString& listedID,
                                                              const std::optional<LoadedModelInfo>& loaded)
{
    const QString id = unicode::trimmedSpaces(listedID);
    if (id.isEmpty() || isEmbeddingModel(id))
        return std::nullopt;
    const QString unknownNote = QStringLiteral("Context length depends on how the server loaded this model.");
    // Assumed when the server says nothing about context length.
    int context = 8192;
    QString note = unknownNote;
    if (loaded) {
        // The loaded length limits what can be sent, not the model's maximum. With 4096 loaded of
        // 32768 the context is 4096 and the note says 4k of 32k.
        if (loaded->loadedContext && loaded->maxContext && *loaded->loadedContext < *loaded->maxContext) {
            context = *loaded->loadedContext;
            note = QStringLiteral("Loaded with %1k of its %2k context. ").arg(context / 1024).arg(*loaded->maxContext / 1024)
                   + QStringLiteral("Reload it in the server with a larger context to send more of your vault at once.");
        } else if (loaded->loadedContext) {
            // Loaded at its full length, or the maximum is not known.
            context = *loaded->loadedContext;
            note = QStringLiteral("Loaded with %1k context.").arg(context / 1024);
        } else {
            // No loaded length was reported, so the maximum stands in and the note still says that
            // the length depends on loading.
            context = loaded->maxContext.value_or(8192);
        }
    }
    BrainModel model;
    model.id = id;
    // Drops the 7 characters of ":latest" for display only: "llama3:latest" shows as "llama3",
    // while the id keeps the tag for requests.
    model.displayName = id.endsWith(QStringLiteral(":latest")) ? id.chopped(7) : id;
    model.contextWindow = context;
    // A quarter of the context is left for the answer, up to 4096: 8192 gives 2048, and 16384 or
    // more gives 4096. Below 2048 a fixed 512 is used; at 2048 the quarter is 512 as well, so the
    // two rules meet.
    model.maxOutput = context <= 2047 ? 512 : std::min(context / 4, 4096);
    model.note = note;
    return model;
}

// Splits the id into words at characters that are not alphanumeric and compares whole words, so
// "nomic-embed-text" matches through "embed" but "embedded-coder" does not.
bool OpenAICompatibleProvider::isEmbeddingModel(const QString& id)
{
    const QString lower = unicode::lowercased(id);
    QString word;
    const auto isEmbeddingWord = [](const QString& w) {
        return w == u"embed" || w == u"embedding" || w == u"embeddings";
    };
    for (qsizetype i = 0; i < lower.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(lower, i, &units);
        if (unicode::isAlphanumeric(c)) {
            word += lower.mid(i, units);
        } else {
            if (isEmbeddingWord(word))
                return true;
            word.clear();
        }
        i += units;
    }
    // The last word has no separator after it.
    if (isEmbeddingWord(word))
        return true;
    // Catches "embedding" inside a longer word, as in "textembedding3".
    return lower.contains(u"embedding");
}

// Cuts a year-month-day suffix off an id, so "gpt-5-YYYY-MM-DD" with digits in those places gives
// "gpt-5". Absent when the id does not end that way.
std::optional<QString> OpenAICompatibleProvider::datedSnapshotBase(const QString& id)
{
    static const QRegularExpression dated(QStringLiteral("-[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QRegularExpressionMatch match = dated.match(id);
    if (!match.hasMatch())
        return std::nullopt;
    return id.left(match.capturedStart());
}

BrainModel OpenAICompatibleProvider::typedModel(const QString& id)
{
    if (const auto base = datedSnapshotBase(id)) {
        for (const BrainModel& row : openAIModels()) {
            // The base must equal a row's id exactly, so a snapshot of "gpt-5-mini" does not take
            // the prices of "gpt-5".
            if (row.id != *base)
                continue;
            return BrainModel{id, id, row.contextWindow, row.maxOutput,
                              row.inputPricePerMTok.value_or(unknownPrice()),
                              row.outputPricePerMTok.value_or(unknownPrice()),
                              QStringLiteral("Dated snapshot of ") + row.displayName
                                  + QStringLiteral(", billed at the same rate.")};
        }
    }
    // For ids without a matching row: assumed limits, and prices marked as unknown.
    return BrainModel{id, id, 128000, 16384, unknownPrice(), unknownPrice(), unknownPricingNote()};
}

// ---------------------------------------------------------------------------------------------------
// Probe cache

ProbeCache& ProbeCache::shared()
{
    // Never destroyed: a start-up refresh may still run on its detached thread at exit.
    static ProbeCache* const cache = new ProbeCache;
    return *cache;
}

ProbeCache::Clock::time_point ProbeCache::now() const
{
    std::lock_guard lock(m_lock);
    // The clock is called with the lock held, so a clock that is set here must not call back into
    // the cache.
    return m_clock ? m_clock() : Clock::now();
}

void ProbeCache::setClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard lock(m_lock);
    m_clock = std::move(clock);
}

// The answer stored for this address while it is under 30 seconds old. Addresses are compared as
// text, so "/v1" and "/v1/" have separate entries.
std::optional<OpenAICompatibleProvider::ProbeResult> ProbeCache::value(const QUrl& baseURL)
{
    std::lock_guard lock(m_lock);
    const auto it = m_entries.constFind(baseURL.toString(QUrl::FullyEncoded));
    if (it == m_entries.cend())
        return std::nullopt;
    // Reads the clock directly, because now() would take the lock that is already held.
    const auto current = m_clock ? m_clock() : Clock::now();
    if (current - it->at >= std::chrono::seconds(30))
        return std::nullopt;
    return it->result;
}

// Checks and marks the key under one lock, so of several callers only one gets true. That caller
// must call endProbe(), or those in awaitProbe() wait for ever.
bool ProbeCache::beginProbe(const QString& key)
{
    std::lock_guard lock(m_lock);
    if (m_inFlight.contains(key))
        return false;
    m_inFlight.insert(key);
    return true;
}

void ProbeCache::endProbe(const QString& key)
{
    {
        std::lock_guard lock(m_lock);
        m_inFlight.remove(key);
    }
    // Waiters for all keys share one condition, so every one is woken and checks its own key.
    m_probeEnded.notify_all();
}

void ProbeCache::awaitProbe(const QString& key)
{
    std::unique_lock lock(m_lock);
    m_waiting[key] += 1;
    // Returns at once when the probe has already ended, so a caller that arrives late does not
    // hang.
    m_probeEnded.wait(lock, [&] { return !m_inFlight.contains(key); });
    // The entry is removed with its last waiter, so the map does not grow with each address.
    if (--m_waiting[key] == 0)
        m_waiting.remove(key);
}

int ProbeCache::waitingFor(const QString& key) const
{
    std::lock_guard lock(m_lock);
    return m_waiting.value(key);
}

void ProbeCache::store(const QString& key, OpenAICompatibleProvider::ProbeResult result, Clock::time_point startedAt)
{
    std::lock_guard lock(m_lock);
    const auto it = m_entries.constFind(key);
    // A slow probe must not overwrite the answer of one that began after it. If A starts first and
    // B second but B stores first, A's older view is dropped.
    if (it != m_entries.cend() && it->startedAt > startedAt)
        return;
    // The age counts from the moment of storing, while the start time serves only for the
    // comparison above.
    m_entries.insert(key, Entry{std::move(result), m_clock ? m_clock() : Clock::now(), startedAt});
}

} // namespace vesk
