/*
 * Sends a chat request to Gemini and turns the streamed reply into events for a sink. The path
 * runs from stream through send, which has encodeBody and systemInstruction build the JSON, posts
 * it and hands the reply line by line to consume. System text and note excerpts travel apart from
 * the conversation, in their own field. A reply counts as answered only when it brought text that
 * is not a thought; otherwise the stream ends in an error that names the likely cause.
 * Cancellation is tested at each stage and reported as a single kind of error.
 */
#include "Brain/GeminiProvider.h"

#include "Brain/Keychain.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

GeminiProvider::GeminiProvider(std::optional<ProviderTransport> transport)
    : m_transport(transport.value_or(GeminiAPI::defaultTransport()))
{
}

// Built once and shared. encodeBody looks a model up here by its id to cap the output, so a model
// missing from the list is still sent, just without a cap.
const std::vector<BrainModel>& GeminiProvider::catalogue()
{
    static const std::vector<BrainModel> models{
        {"gemini-3.7-flash", "Gemini 3.7 Flash", 1'000'000, 65'536, 0.75, 3.75,
         QStringLiteral("Default. Cached input $0.075 per M tokens. Introductory pricing: it rises to $1.50 in / "
                        "$7.50 out on 1 January 2027.")},
        {"gemini-3.5-flash", "Gemini 3.5 Flash", 1'000'000, 65'536, 1.5, 9.0,
         QStringLiteral("The previous generation.")},
        {"gemini-3.5-flash-lite", "Gemini 3.5 Flash Lite", 1'000'000, 65'536, 0.3, 2.5,
         QStringLiteral("Cheapest. Cached input $0.03 per M tokens. Vesk uses it for titles and tags.")},
    };
    return models;
}

bool GeminiProvider::isConfigured() const
{
    return Keychain::get(QStringLiteral("gemini")).has_value();
}

// Collects the sections in a fixed order: the request's own system text, then the system messages,
// then the notes, with a blank line between sections. Returns nothing when all are empty, and
// encodeBody then leaves the field out.
std::optional<GeminiContent> GeminiProvider::systemInstruction(const BrainRequest& request)
{
    QStringList sections;
    if (request.system) {
        const QString text = unicode::trimmedWhitespaceAndNewlines(*request.system);
        if (!text.isEmpty())
            sections << text;
    }
    for (const BrainMessage& message : request.messages) {
        if (message.role != BrainMessage::Role::system)
            continue;
        const QString text = unicode::trimmedWhitespaceAndNewlines(message.text);
        if (!text.isEmpty())
            sections << text;
    }
    if (!request.context.empty()) {
        QString section = QStringLiteral("Notes from the user's vault that may be relevant. Cite them by title when "
                                         "you use them, and say so when they don't cover the question.\n");
        if (RetrievedChunk::includesDocuments(request.context))
            section += RetrievedChunk::documentsSentence() + u'\n';
        for (const RetrievedChunk& chunk : request.context) {
            // Stays empty for the other kinds. A web page titled Home at path p is headed "---
            // Home (p, web page)", any other note "--- Home (p)".
            QString label;
            const auto kind = Vault::indexedKind(chunk.notePath);
            if (kind == VaultIndexedKind::page)
                label = QStringLiteral(", web page");
            else if (kind == VaultIndexedKind::stylesheet)
                label = QStringLiteral(", stylesheet");
            section += QStringLiteral("\n--- ") + chunk.noteTitle + QStringLiteral(" (") + chunk.notePath + label
                       + QStringLiteral(")\n") + chunk.text + u'\n';
        }
        sections << section;
    }
    if (sections.isEmpty())
        return std::nullopt;
    return GeminiContent{std::nullopt, std::vector<GeminiPart>{{sections.join(QStringLiteral("\n\n")), std::nullopt}}};
}

QByteArray GeminiProvider::encodeBody(const BrainRequest& request, const QString& model)
{
    QJsonArray contents;
    for (const BrainMessage& message : request.messages) {
        // These messages are already part of the system instruction, so adding them here would
        // send them twice.
        if (message.role == BrainMessage::Role::system)
            continue;
        // The trimmed copy only serves this test; a message that passes is sent with its spaces
        // intact.
        if (unicode::trimWhitespaceAndNewlines(message.text).isEmpty())
            continue;
        const QString role = message.role == BrainMessage::Role::user ? QStringLiteral("user") : QStringLiteral("model");
        contents.append(GeminiContent{role, std::vector<GeminiPart>{{message.text, std::nullopt}}}.toJson());
    }
    // Also reached when the request holds nothing but system messages or notes, since neither
    // counts as a turn of the conversation.
    if (contents.isEmpty())
        throw BrainError::unavailable(QStringLiteral("There's nothing to ask Gemini yet \u2014 write a message first."));
    // The smaller of the two limits wins: with a cap of 8000 for the model, a request for 10000
    // sends 8000 and one for 500 sends 500.
    int limit = request.maxTokens;
    for (const BrainModel& known : catalogue()) {
        if (known.id == model)
            limit = std::min(known.maxOutput, request.maxTokens);
    }
    // A requested limit of zero or less is raised to 1, so the field never goes out without a
    // positive number.
    QJsonObject config{{QStringLiteral("maxOutputTokens"), std::max(limit, 1)}};
    if (request.temperature)
        config.insert(QStringLiteral("temperature"), *request.temperature);
    QJsonObject body{{QStringLiteral("contents"), contents}, {QStringLiteral("generationConfig"), config}};
    if (const auto instruction = systemInstruction(request))
        body.insert(QStringLiteral("systemInstruction"), instruction->toJson());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Yields text as it arrives, then the usage, then a final done event or an exception. The lines
// come from a function, so the parsing doesn't depend on a transfer. Lines that carry no payload,
// or one that isn't a JSON object, are passed over.
void GeminiProvider::consume(const std::function<std::optional<QByteArray>()>& nextLine, BrainEventSink& sink)
{
    std::optional<QString> finishReason, blockReason;
    std::optional<QJsonObject> usage;
    bool answered = false;
    while (true) {
        sink.throwIfCancelled();
        const auto line = nextLine();
        if (!line)
            break;
        // Tested again because fetching the line can take long, and nothing should be yielded
        // after a cancellation in the meantime.
        sink.throwIfCancelled();
        const auto payload = sse::dataPayload(*line);
        if (!payload)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(*payload);
        if (!document.isObject())
            continue;
        const QJsonObject chunk = document.object();
        const QJsonValue usageValue = chunk.value(QStringLiteral("usageMetadata"));
        // A later report replaces the earlier one instead of being added to it, so the last one in
        // the stream is what gets counted.
        if (usageValue.isObject())
            usage = usageValue.toObject();
        const QJsonValue block = chunk.value(QStringLiteral("promptFeedback")).toObject().value(QStringLiteral("blockReason"));
        if (block.isString())
            blockReason = block.toString();
        for (const QJsonValue& candidateValue : chunk.value(QStringLiteral("candidates")).toArray()) {
            const QJsonObject candidate = candidateValue.toObject();
            const QJsonValue finish = candidate.value(QStringLiteral("finishReason"));
            if (finish.isString())
                finishReason = finish.toString();
            const GeminiContent content = GeminiContent::fromJson(candidate.value(QStringLiteral("content")).toObject());
            if (!content.parts)
                continue;
            for (const GeminiPart& part : *content.parts) {
                if (!part.text || part.text->isEmpty())
                    continue;
                if (part.thought.value_or(false)) {
                    sink.yield(BrainEvent::makeThinking(*part.text));
                } else {
                    sink.yield(BrainEvent::makeText(*part.text));
                    // Thoughts don't set this, so a reply made only of thoughts goes on to the
                    // errors below.
                    answered = true;
                }
            }
        }
    }
    // Comes before the outcome is decided, so the tokens are reported even for a reply that then
    // ends in an error.
    if (usage) {
        const auto count = [&](const char* key) { return usage->value(QLatin1StringView(key)).toInt(0); };
        // Thought tokens are added to the output: 120 for the candidates and 30 for thoughts give
        // 150. A missing count reads as 0.
        sink.yield(BrainEvent::makeUsage(count("promptTokenCount"),
                                         count("candidatesTokenCount") + count("thoughtsTokenCount")));
    }
    if (answered) {
        // An answer cut off at the token limit also ends here, with the finish reason passed
        // along, because some text did arrive.
        sink.yield(BrainEvent::makeDone(finishReason));
        return;
    }
    // The causes are tried from the most specific down: a block of the prompt first, then a spent
    // token budget, then the general message with whatever finish reason is known.
    if (blockReason) {
        throw BrainError::unavailable(QStringLiteral("Gemini declined to answer this one (") + *blockReason
                                      + QStringLiteral("). Rewording the question, or narrowing the notes it draws "
                                                       "on, usually clears it."));
    }
    if (finishReason == u"MAX_TOKENS") {
        throw BrainError::unavailable(QStringLiteral(
            "Gemini spent its whole response budget thinking and had none left to answer with. Raising the "
            "response limit, or asking a narrower question, usually clears it."));
    }
    throw BrainError::unavailable(QStringLiteral("Gemini finished without writing an answer")
                                  + (finishReason ? QStringLiteral(" (") + *finishReason + u')' : QString()) + u'.');
}

void GeminiProvider::send(const BrainRequest& request, const QString& model, BrainEventSink& sink) const
{
    // The model name goes into the path as given, and strict parsing refuses it if it holds a
    // character such as a space instead of quietly repairing it.
    const QUrl url(m_transport.root.toString() + QStringLiteral("/v1beta/models/") + model
                       + QStringLiteral(":streamGenerateContent?alt=sse"),
                   QUrl::StrictMode);
    if (!url.isValid()) {
        throw BrainError::unavailable(u'"' + model
                                      + QStringLiteral("\" isn't a model name Vesk can send to Gemini."));
    }
    // Built before the key is read, so an empty conversation fails without touching the keyring.
    const QByteArray body = encodeBody(request, model);
    HttpRequest http = GeminiAPI::post(m_transport, url, body, sink.stopToken());
    // Reading the key can take a while; a cancellation during that time must not start a transfer.
    sink.throwIfCancelled();
    std::unique_ptr<HttpTransfer> transfer = m_transport.http().start(std::move(http));
    CancelOnStop cancelOnStop(sink, *transfer);
    const HttpResponseHead& head = transfer->head();
    // The error body is read only up to a bound, as it serves just for the message. If the cut
    // breaks the JSON, failure falls back to the raw text.
    if (head.status < 200 || head.status > 299)
        throw GeminiAPI::failure(head.status, transfer->readUpTo(64'001), head.header("Retry-After"));
    // The lambda borrows the local transfer, which is fine because consume reads the stream to its
    // end before returning.
    consume([&] { return transfer->readLine(); }, sink);
}

BrainEventStream GeminiProvider::stream(const BrainRequest& request, const QString& model) const
{
    // The work can outlive this call and the provider itself, so the closure holds its own copies
    // of the provider, the request and the model name.
    GeminiProvider self = *this;
    return BrainEventStream::start([self, request, model](BrainEventSink& sink) {
        try {
            self.send(request, model, sink);
        } catch (...) {
            // Once the sink is cancelled, whatever error comes up is treated as a result of that,
            // such as a transfer broken off midway. Other errors pass through unchanged.
            if (sink.isCancelled() || GeminiAPI::isCancellation(std::current_exception()))
                throw BrainError::cancelled();
            throw;
        }
    });
}

} // namespace vesk
