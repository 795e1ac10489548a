/*
 * Answers chat requests and multiple-choice questions with an on-device model, fitting them into
 * its token window. For a chat, system text, excerpts and focus become the session's instructions
 * and the turns become one prompt; the model's growing snapshots then go out as text increments,
 * and an overflow before any text has been sent is retried with less. A choice is priced first,
 * generated against a schema and matched back to the offered options. stream and choose check
 * availability before starting, and platform failures are translated into BrainError or
 * ChoiceError.
 */
#include "Brain/AppleProvider.h"

#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QJsonDocument>

namespace vesk {

namespace {

// These constants divide the window. For a window of 4096 the answer may take 4096 / 4 = 1024
// tokens, the excerpts 4096 - 1024 - 1536 = 1536, and a choice question 4096 - 640 = 3456. The
// floors step in when a small window leaves too little: 2048 gives 2048 - 512 - 1536 = 0, so the
// excerpts still get 512.
constexpr int outputCap = 1024;
constexpr int reserve = 1536;
constexpr int contextFloor = 512;
constexpr int choiceReserve = 640;
constexpr int choiceFloor = 512;
constexpr int costPerChoice = 8;
// An overflow is retried only while the excerpt budget is at least this, which is what ends the
// loop in run. Starting from 1536 the budgets tried are 1536, 768, 384, 192, 96 and 48; an
// overflow at 48 is reported.
constexpr int retryThreshold = 65;
constexpr double defaultTemperature = 0.3;

// The general fallback: used when no session can be made and no reason is known, and for failures
// that have no more specific text.
const QString cannotFinish = QStringLiteral(
    "Apple Intelligence couldn't finish that answer. Try again, or use another provider in Settings \u2192 AI.");
const QString declinedFiling = QStringLiteral("Apple Intelligence declined to file this note.");
const QString declinedReading = QStringLiteral("Apple Intelligence declined to read this note. It applies its own safety "
                                               "rules on-device, and Vesk can't override them.");
const QString unsupportedLanguage = QStringLiteral("Apple Intelligence doesn't support this note's language yet.");

// Pulls a caller's temperature into 0 to 2, so 3.5 becomes 2 and -1 becomes 0.
double clampedTemperature(double temperature)
{
    return std::clamp(temperature, 0.0, 2.0);
}

// The length of the common prefix of two texts, never ending inside a surrogate pair.
qsizetype commonPrefix(const QString& a, const QString& b)
{
    qsizetype n = 0;
    const qsizetype limit = std::min(a.size(), b.size());
    while (n < limit && a[n] == b[n])
        ++n;
    // Two different emoji can share a high surrogate and differ only in the low one. Stepping back
    // leaves that half out of the prefix, so the text sent next starts with a whole character.
    if (n > 0 && n < limit && a[n - 1].isHighSurrogate())
        --n;
    return n;
}

} // namespace

QString GeneratedContent::jsonString() const
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A null model is replaced by one that reports itself unavailable, so m_model is never null and
// the other methods use it without checking.
AppleProvider::AppleProvider(std::shared_ptr<const OnDeviceModel> model)
    : m_model(model ? std::move(model) : std::make_shared<UnavailableOnDeviceModel>())
{
}

bool AppleProvider::isConfigured() const
{
    return m_model->availability() == OnDeviceModel::Availability::available;
}

std::vector<BrainModel> AppleProvider::models() const
{
    return {BrainModel{QString::fromUtf8(modelID), QStringLiteral("Apple Intelligence"), window(), maxOutputTokens(),
                       std::nullopt, std::nullopt,
                       QStringLiteral("Runs on this computer. Nothing is sent anywhere and there is nothing to pay for. "
                                      "The context window is small, so it sees fewer notes at once than a cloud model.")}};
}

std::optional<QString> AppleProvider::unavailableReason() const
{
    const auto availability = m_model->availability();
    if (availability == OnDeviceModel::Availability::available)
        return std::nullopt;
    return message(availability);
}

// The fallback applies only when no usable size is known: a missing, zero or negative size gives
// 4096, but a reported 2048 is used as it is. On a system that is too old the model isn't asked
// for its size at all.
int AppleProvider::window() const
{
    const auto size = m_model->availability() == OnDeviceModel::Availability::systemTooOld ? std::nullopt
                                                                                           : m_model->contextSize();
    return size && *size > 0 ? *size : contextWindowFloor;
}

int AppleProvider::maxOutputTokens() const
{
    return std::clamp(window() / 4, 1, outputCap);
}

int AppleProvider::contextTokenBudget() const
{
    return std::max(window() - maxOutputTokens() - reserve, contextFloor);
}

int AppleProvider::choiceBudgetTokens() const
{
    return std::max(window() - choiceReserve, choiceFloor);
}

// A rough count made without the model's tokenizer: three letters, spaces or control characters to
// a token, two digits or two punctuation marks to a token (rounded up), and one token for each
// non-ASCII character. "Note 12: ok" has 8 letters and spaces, 2 digits and 1 mark, so it counts 8
// / 3 + 3 / 2 + 2 / 2 = 2 + 1 + 1 = 4.
int AppleProvider::estimatedTokens(QStringView text)
{
    if (text.isEmpty())
        return 0;
    int letters = 0, digits = 0, punctuation = 0, other = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        // Advances by whole code points, so a character stored as a surrogate pair is counted
        // once.
        i += units;
        if (c >= 0x80)
            ++other;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c < 0x20 || c == 0x7f)
            ++letters;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            ++punctuation;
    }
    return letters / 3 + (digits + 1) / 2 + (punctuation + 1) / 2 + other;
}

// Keeps the system messages in their order and only the last of the other turns, which moves to
// the end. Applying it again changes nothing, so run can call it on every retry.
std::vector<BrainMessage> AppleProvider::withoutHistory(const std::vector<BrainMessage>& messages)
{
    std::vector<BrainMessage> kept;
    std::optional<BrainMessage> last;
    for (const BrainMessage& message : messages) {
        if (message.role == BrainMessage::Role::system)
            kept.push_back(message);
        else
            last = message;
    }
    if (last)
        kept.push_back(*last);
    return kept;
}

// Flattens the conversation into one text. Earlier turns are labelled and separated by blank
// lines, while the last one stays bare as the actual question: "Hi", "Hello", "Why?" becomes
// "User: Hi", "Assistant: Hello", then "Why?". The result is empty without any turns, or when the
// only turn has no text, and stream rejects both.
QString AppleProvider::prompt(const BrainRequest& request)
{
    std::vector<const BrainMessage*> turns;
    for (const BrainMessage& message : request.messages) {
        if (message.role != BrainMessage::Role::system)
            turns.push_back(&message);
    }
    if (turns.empty())
        return {};
    QString text;
    for (size_t i = 0; i + 1 < turns.size(); ++i) {
        text += (turns[i]->role == BrainMessage::Role::user ? QStringLiteral("User") : QStringLiteral("Assistant"))
                + QStringLiteral(": ") + turns[i]->text + QStringLiteral("\n\n");
    }
    return text + turns.back()->text;
}

// Quotes chunks in the order given until the budget is used up. Only the entries are counted; the
// fixed sentences around them, the system text and the prompt have to fit in the share of the
// window that contextTokenBudget holds back. Returns nothing only when there are no chunks.
std::optional<QString> AppleProvider::contextBlock(const std::vector<RetrievedChunk>& chunks, int budgetTokens)
{
    if (chunks.empty())
        return std::nullopt;
    QString entries;
    std::vector<RetrievedChunk> kept;
    int total = 0;
    for (const RetrievedChunk& chunk : chunks) {
        QString label;
        const auto kind = Vault::indexedKind(chunk.notePath);
        if (kind == VaultIndexedKind::page)
            label = QStringLiteral(", web page");
        else if (kind == VaultIndexedKind::stylesheet)
            label = QStringLiteral(", stylesheet");
        const QString entry = QStringLiteral("\n--- ") + chunk.noteTitle + QStringLiteral(" (") + chunk.notePath + label
                              + QStringLiteral(") ---\n") + chunk.text + u'\n';
        total += estimatedTokens(entry);
        // The first chunk is kept whatever its size, so there is always something to quote. After
        // that, the first entry that would go over ends the list, even if a later one is small
        // enough: with a budget of 100, entries of 60 and 50 reach 110 and only the first is
        // quoted.
        if (total > budgetTokens && !kept.empty())
            break;
        entries += entry;
        kept.push_back(chunk);
        if (total >= budgetTokens)
            break;
    }
    QString block = QStringLiteral("Excerpts from the user's notes, most relevant first. Cite a note by its title when "
                                   "you use it.\n");
    // Decided from the chunks that were kept, so the sentence isn't added for a document that was
    // dropped for space.
    if (RetrievedChunk::includesDocuments(kept))
        block += RetrievedChunk::documentsSentence() + u'\n';
    block += entries;
    block += QStringLiteral("\nUse these excerpts as source material to answer the user's question. Do not answer with "
                            "a bare inventory of note titles, paths or folders \u2014 unless the user explicitly asked "
                            "for such a list, answer with the information inside the excerpts.");
    return block;
}

// Builds the session's instructions in a fixed order: system text, system-role messages, excerpts,
// focus. Blank parts are skipped, and nothing at all is returned when no part is left. Without an
// explicit budget the excerpts get the full contextTokenBudget; run passes its own, shrinking one.
std::optional<QString> AppleProvider::instructions(const BrainRequest& request, std::optional<int> budgetTokens) const
{
    QStringList parts;
    if (request.system && !unicode::trimWhitespaceAndNewlines(*request.system).isEmpty())
        parts << *request.system;
    for (const BrainMessage& message : request.messages) {
        if (message.role != BrainMessage::Role::system)
            continue;
        const QString text = unicode::trimmedWhitespaceAndNewlines(message.text);
        if (!text.isEmpty())
            parts << text;
    }
    if (const auto block = contextBlock(request.context, budgetTokens.value_or(contextTokenBudget())))
        parts << *block;
    // The focus goes in only alongside excerpts; a request without context drops it.
    if (request.focus && !request.context.empty()) {
        const QString focus = unicode::trimmedWhitespaceAndNewlines(*request.focus);
        if (!focus.isEmpty())
            parts << focus;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

QString AppleProvider::message(OnDeviceModel::Availability availability)
{
    using Availability = OnDeviceModel::Availability;
    switch (availability) {
    case Availability::available: return {};
    case Availability::systemTooOld:
        return QStringLiteral("Apple Intelligence needs macOS 26 or later. Until then you can still use Vesk with Claude, "
                              "Gemini or OpenAI \u2014 add a key in Settings \u2192 AI \u2014 or run a model locally with Ollama.");
    case Availability::deviceNotEligible:
        return QStringLiteral("This computer can't run Apple Intelligence. Vesk's other providers still work: add a key in "
                              "Settings \u2192 AI, or run a model locally with Ollama.");
    case Availability::notEnabled:
        return QStringLiteral("Apple Intelligence is turned off. Turn it on in system settings \u2192 Apple Intelligence "
                              "& Siri, then try again.");
    case Availability::modelNotReady:
        return QStringLiteral("Apple Intelligence is still downloading its model. Open system settings \u2192 Apple "
                              "Intelligence & Siri and leave it to finish \u2014 this can take a while on a slow "
                              "connection \u2014 then try again.");
    case Availability::other:
        return QStringLiteral("Apple Intelligence isn't available right now. Check system settings \u2192 Apple "
                              "Intelligence & Siri, or use another provider in Settings \u2192 AI.");
    }
    return {};
}

// The text shown when a chat fails. Rate limits, concurrent requests and refusals have no wording
// of their own here and get the general one, whereas classify tells them apart for guided choices.
QString AppleProvider::message(OnDeviceGenerationError::Kind kind)
{
    using Kind = OnDeviceGenerationError::Kind;
    switch (kind) {
    case Kind::exceededContextWindowSize:
        return QStringLiteral("That was too much for the on-device model to hold at once. Attach fewer notes, shorten "
                              "the conversation, or switch to a cloud provider in Settings \u2192 AI.");
    case Kind::guardrailViolation:
        return QStringLiteral("Apple Intelligence declined to answer that. It applies its own safety rules on-device, "
                              "and Vesk can't override them \u2014 a cloud provider may respond differently.");
    case Kind::unsupportedLanguageOrLocale:
        return QStringLiteral("Apple Intelligence doesn't support this language yet. Try a cloud provider in Settings "
                              "\u2192 AI.");
    default: return cannotFinish;
    }
}

std::exception_ptr AppleProvider::classify(OnDeviceGenerationError::Kind kind)
{
    using Kind = OnDeviceGenerationError::Kind;
    switch (kind) {
    case Kind::exceededContextWindowSize: return std::make_exception_ptr(ChoiceError::tooLong());
    case Kind::guardrailViolation: return std::make_exception_ptr(ChoiceError::declined(declinedReading));
    case Kind::unsupportedLanguageOrLocale: return std::make_exception_ptr(ChoiceError::declined(unsupportedLanguage));
    case Kind::rateLimited:
    case Kind::concurrentRequests: return std::make_exception_ptr(ChoiceError::busy());
    case Kind::refusal: return std::make_exception_ptr(ChoiceError::declined(declinedFiling));
    default: return std::make_exception_ptr(BrainError::unavailable(message(kind)));
    }
}

// An exception_ptr can be inspected only by rethrowing it, so it must not be null. Errors that
// don't come from the platform's model framework are handed back unchanged.
std::exception_ptr AppleProvider::classify(std::exception_ptr foreign)
{
    try {
        std::rethrow_exception(foreign);
    } catch (const OnDevicePlatformError& error) {
        // The exact domain has to be tested before the prefix below, which it also matches;
        // otherwise its codes would all end up as the general failure.
        if (error.domain() == u"FoundationModels.LanguageModelError") {
            switch (error.code()) {
            case 0: return std::make_exception_ptr(ChoiceError::tooLong());
            case 1:
            case 8: return std::make_exception_ptr(ChoiceError::busy());
            case 2: return std::make_exception_ptr(ChoiceError::declined(declinedReading));
            case 3: return std::make_exception_ptr(ChoiceError::declined(declinedFiling));
            case 7: return std::make_exception_ptr(ChoiceError::declined(unsupportedLanguage));
            default: return std::make_exception_ptr(BrainError::unavailable(cannotFinish));
            }
        }
        if (error.domain().startsWith(u"FoundationModels"))
            return std::make_exception_ptr(BrainError::unavailable(cannotFinish));
        return foreign;
    } catch (...) {
        return foreign;
    }
}

// Runs one chat on the producer's thread, starting a new session for each attempt because the
// instructions are fixed when the session is made.
void AppleProvider::run(const BrainRequest& original, BrainEventSink& sink) const
{
    OnDeviceOptions options;
    options.temperature = original.temperature ? clampedTemperature(*original.temperature) : defaultTemperature;
    // The caller may ask for less than the model's cap but not for more, and zero or a negative
    // number still becomes 1.
    options.maximumResponseTokens = std::max(std::min(original.maxTokens, maxOutputTokens()), 1);

    const int budget = contextTokenBudget();
    const auto firstBlock = contextBlock(original.context, budget);
    // Starts from the estimated size of the block rather than the full budget, so that halving
    // really removes text. A block of 400 tokens under a budget of 1536 would still fit whole at
    // 768, and the retry would send the same excerpts. Without excerpts this is 1, below the retry
    // threshold, so an overflow is reported at once.
    int contextBudget = std::clamp(estimatedTokens(firstBlock.value_or(QString())), 1, budget);

    BrainRequest request = original;
    for (int attempt = 1;; ++attempt) {
        bool delivered = false;
        QString previous;
        try {
            std::unique_ptr<OnDeviceSession> session = m_model->makeSession(instructions(request, contextBudget));
            if (!session)
                throw BrainError::unavailable(unavailableReason().value_or(cannotFinish));
            session->streamResponse(prompt(request), options, [&](const QString& snapshot) {
                sink.throwIfCancelled();
                // Snapshots hold the whole answer so far, so only the part past the previous one
                // is sent: "Hel" then "Hello" yields "lo". If the model has reworded earlier text,
                // sending resumes after the common prefix; text already sent is not taken back.
                const qsizetype start = snapshot.startsWith(previous) ? previous.size() : commonPrefix(previous, snapshot);
                const QString fresh = snapshot.mid(start);
                if (!fresh.isEmpty()) {
                    sink.yield(BrainEvent::makeText(fresh));
                    delivered = true;
                }
                previous = snapshot;
            }, sink.stopToken());
            // A stopped generation may return normally, so this check keeps a cut-off answer from
            // being marked as done.
            sink.throwIfCancelled();
            sink.yield(BrainEvent::makeDone(std::nullopt));
            return;
        } catch (const OnDeviceGenerationError& error) {
            if (sink.isCancelled())
                throw BrainError::cancelled();
            // Once text has reached the reader a retry would repeat it, so only an attempt that
            // has delivered nothing is retried.
            if (error.kind() == OnDeviceGenerationError::Kind::exceededContextWindowSize && !delivered
                && contextBudget >= retryThreshold) {
                contextBudget /= 2;
                request.messages = withoutHistory(request.messages);
                // Gives things up in steps: the second attempt has half the excerpt budget and no
                // history, and from the third the focus goes too.
                if (attempt + 1 >= 3)
                    request.focus.reset();
                continue;
            }
            throw BrainError::unavailable(message(error.kind()));
        } catch (const OnDevicePlatformError& error) {
            if (sink.isCancelled())
                throw BrainError::cancelled();
            if (error.domain().contains(u"FoundationModels"))
                throw BrainError::unavailable(cannotFinish);
            throw;
        } catch (...) {
            if (sink.isCancelled())
                throw BrainError::cancelled();
            throw;
        }
    }
}

// Problems known beforehand are returned as a stream that has already failed, so callers handle
// them the same way as a failure midway. The model name is ignored.
BrainEventStream AppleProvider::stream(const BrainRequest& request, const QString&) const
{
    if (const auto reason = unavailableReason())
        return BrainEventStream::failed(BrainError::unavailable(*reason));
    if (prompt(request).isEmpty()) {
        return BrainEventStream::failed(
            BrainError::unavailable(QStringLiteral("There's nothing to ask Apple Intelligence yet. Type a question first.")));
    }
    // The producer runs on a detached thread that may outlive both this provider and the caller's
    // request, so it works on copies; the copied provider shares ownership of the model.
    AppleProvider self = *this;
    return BrainEventStream::start([self, request](BrainEventSink& sink) { self.run(request, sink); });
}

// Estimates a question before it is sent, adding 8 tokens per choice on top of the text. Choices
// "Work", "Home" and "Trips" join to 15 characters, so they cost 15 / 3 + 3 * 8 = 29.
int AppleProvider::choiceCost(const ChoiceQuestion& question)
{
    int cost = estimatedTokens(question.instructions + u'\n' + question.prompt);
    for (const ChoiceSlot& slot : question.slots)
        cost += estimatedTokens(slot.choices.join(u'\n')) + costPerChoice * int(slot.choices.size());
    return cost;
}

// Describes one property per slot, limited to that slot's choices. guidedChoice reads the answer
// back under the same slot names, so the two must stay in step.
ChoiceSchema AppleProvider::choiceSchema(const ChoiceQuestion& question)
{
    ChoiceSchema schema;
    schema.name = QStringLiteral("Filing");
    for (const ChoiceSlot& slot : question.slots)
        schema.properties.push_back({slot.name, slot.description, QStringLiteral("Folder_") + slot.name, slot.choices});
    return schema;
}

// Asks for all slots in one reply and returns the picks that could be matched. A question
// estimated over budget is turned away before a session is made. Availability isn't checked here
// but in choose.
ChoiceAnswer AppleProvider::guidedChoice(const ChoiceQuestion& question, std::stop_token stop) const
{
    if (choiceCost(question) > choiceBudgetTokens())
        throw ChoiceError::tooLong();
    OnDeviceOptions options;
    options.temperature = clampedTemperature(question.temperature);
    // Allows 32 tokens per slot plus 32 for the rest, so three slots may use 128.
    options.maximumResponseTokens = 32 * int(question.slots.size()) + 32;
    try {
        const ChoiceSchema schema = choiceSchema(question);
        std::unique_ptr<OnDeviceSession> session = m_model->makeSession(question.instructions);
        if (!session)
            throw BrainError::unavailable(unavailableReason().value_or(cannotFinish));
        const GeneratedContent content = session->respond(question.prompt, schema, options, stop);
        // An answer that arrives after a stop request is discarded.
        if (stop.stop_requested())
            throw BrainError::cancelled();
        ChoiceAnswer answer;
        QStringList names;
        for (const ChoiceSlot& slot : question.slots) {
            names << slot.name;
            const auto value = content.string(slot.name);
            if (!value)
                continue;
            // Even a schema-bound value is matched against the offered choices. A slot that is
            // missing or doesn't match is left out of the picks, and only an answer with no picks
            // at all is an error.
            if (const auto pick = ChoiceParser::match(*value, slot.choices))
                answer.picks.insert(slot.name, *pick);
        }
        if (answer.picks.isEmpty())
            throw ChoiceError::unparseable(names, content.jsonString());
        return answer;
    } catch (const ChoiceError&) {
        throw;
    } catch (const BrainError&) {
        if (stop.stop_requested())
            throw BrainError::cancelled();
        throw;
    } catch (const OnDeviceGenerationError& error) {
        if (stop.stop_requested())
            throw BrainError::cancelled();
        std::rethrow_exception(classify(error.kind()));
    } catch (...) {
        if (stop.stop_requested())
            throw BrainError::cancelled();
        std::rethrow_exception(classify(std::current_exception()));
    }
}

ChoiceAnswer AppleProvider::choose(const ChoiceQuestion& question, const QString&, std::stop_token stop) const
{
    if (const auto reason = unavailableReason())
        throw BrainError::unavailable(*reason);
    return guidedChoice(question, std::move(stop));
}

// Asks the model for real token counts, unlike the estimate in choiceCost, which is what
// guidedChoice decides by. If any of the three counts is missing there is no result, since a
// partial sum would look too small.
std::optional<AppleProvider::TokenBreakdown> AppleProvider::measuredChoiceTokenBreakdown(const ChoiceQuestion& question) const
{
    const auto instructions = m_model->instructionsTokenCount(question.instructions);
    const auto prompt = m_model->promptTokenCount(question.prompt);
    const auto schema = m_model->schemaTokenCount(choiceSchema(question));
    if (!instructions || !prompt || !schema)
        return std::nullopt;
    return TokenBreakdown{*instructions, *prompt, *schema};
}

std::optional<int> AppleProvider::measuredChoiceTokens(const ChoiceQuestion& question) const
{
    const auto breakdown = measuredChoiceTokenBreakdown(question);
    if (!breakdown)
        return std::nullopt;
    return breakdown->instructions + breakdown->prompt + breakdown->schema;
}

} // namespace vesk
