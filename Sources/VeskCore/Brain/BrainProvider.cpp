/*
 * Asks a structured question over the ordinary text stream: the question becomes a request, the
 * text events are joined into one reply, and that reply is parsed against the question's slots. A
 * provider error on the way is mapped before it is thrown.
 */
#include "Brain/BrainProvider.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

ChoiceAnswer BrainProvider::choose(const ChoiceQuestion& question, const QString& model, std::stop_token stop) const
{
    BrainRequest request;
    request.system = question.instructions + QStringLiteral("\n\n") + ChoiceParser::replyInstructions(question.slots);
    request.messages = {BrainMessage{BrainMessage::Role::user, question.prompt}};
    // The limit grows with the question: 20 slots give 256 + 64 * 20 = 1536 tokens.
    request.maxTokens = 256 + 64 * int(question.slots.size());
    request.temperature = question.temperature;

    BrainEventStream events = stream(request, model);
    // Declared after `events`, so it is destroyed first and can never cancel a stream that is
    // already gone.
    std::stop_callback cancelOnStop(stop, [&events] { events.cancel(); });
    QString reply;
    try {
        while (auto event = events.next()) {
            if (event->kind == BrainEvent::Kind::text)
                reply += event->text;
        }
    } catch (const BrainError& error) {
        // Throws the held type itself, so callers catch a BrainError or a ChoiceError, not the
        // variant.
        std::visit([](const auto& mapped) { throw mapped; }, choiceError(error));
    }
    return ChoiceParser::parse(reply, question.slots);
}

std::variant<BrainError, ChoiceError> BrainProvider::choiceError(const BrainError& error)
{
    if (error.kind() != BrainError::Kind::http)
        return error;
    const int status = error.status();
    if (status == 429 || (status >= 500 && status <= 599))
        return ChoiceError::busy();
    if (status == 400) {
        const QString body = unicode::lowercased(error.payload());
        if (body.contains(u"context") || body.contains(u"length") || body.contains(u"token"))
            return ChoiceError::tooLong();
    }
    return error;
}

} // namespace vesk
