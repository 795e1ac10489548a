// The assistant session's shared texts: the quick actions' names and instructions, and the sentences the
// session shows when it cannot ask.

#include "Model/Assistant/BrainSession.h"

#include "Support/Error.h"

namespace vesk {

namespace quickaction {

// Built on the first call and kept for the life of the process, so callers may hold the reference.
// A new enumerator has to be added here by hand, as nothing ties the list to the enum.
const std::vector<QuickAction>& allCases()
{
    static const std::vector<QuickAction> cases{QuickAction::summarise, QuickAction::tighten,
                                                QuickAction::clarify,   QuickAction::deepen,
                                                QuickAction::actionItems, QuickAction::whatAmIMissing};
    return cases;
}

// The enumerator's own spelling, kept apart from the label: clarify is "clarify" here but "Rewrite
// Clearly" in title(), so a label can be reworded without changing this value.
QString rawValue(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise: return QStringLiteral("summarise");
    case QuickAction::tighten: return QStringLiteral("tighten");
    case QuickAction::clarify: return QStringLiteral("clarify");
    case QuickAction::deepen: return QStringLiteral("deepen");
    case QuickAction::actionItems: return QStringLiteral("actionItems");
    case QuickAction::whatAmIMissing: return QStringLiteral("whatAmIMissing");
    }
    // Reached only by a value outside the enumerators above. With no default label in the switch,
    // a compiler that checks switches can point out a case that was forgotten.
    return {};
}

QString title(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise: return QStringLiteral("Summarise");
    case QuickAction::tighten: return QStringLiteral("Tighten");
    case QuickAction::clarify: return QStringLiteral("Rewrite Clearly");
    case QuickAction::deepen: return QStringLiteral("Add Depth");
    case QuickAction::actionItems: return QStringLiteral("Extract action items");
    case QuickAction::whatAmIMissing: return QStringLiteral("What am I missing?");
    }
    return {};
}

// The wording has to agree with rewrites(): the three actions named there ask for the resulting
// Markdown alone, while the others ask for an answer to be read in the transcript.
QString instruction(QuickAction action)
{
    switch (action) {
    case QuickAction::summarise:
        return QStringLiteral("Summarise the text the user gives you in at most five bullet points. Use their words "
                              "where you can. Add nothing that isn't in the text.");
    case QuickAction::tighten:
        // The reply is meant to take the place of the original text, so a preamble or a code fence
        // in it would end up in the note.
        return QStringLiteral(
            "Rewrite the text the user gives you to be shorter and clearer. Keep every fact, every Markdown "
            "structure, every heading level, every link and every list marker. Change wording, never meaning. "
            "Reply with the rewritten Markdown and nothing else \u2014 no preamble, no code fence.");
    case QuickAction::clarify:
        return QStringLiteral(
            "Rewrite the Markdown the user gives you so it reads clearly: shorter sentences, plain words, fixed "
            "grammar and punctuation. Keep every fact, every heading and its heading level, every link, list "
            "item, task checkbox state, image embed (`![](\u2026)` lines), tag, table and code block exactly as "
            "they are. Keep the author's voice and the note's language. Never add information and never drop "
            "any. Reply with the rewritten Markdown only \u2014 no preamble, no explanation, no code fence.");
    case QuickAction::deepen:
        return QStringLiteral(
            "Expand the Markdown the user gives you with depth: context, explanations, concrete examples, "
            "definitions, open questions and next steps, wherever they genuinely help a reader. Keep every word, "
            "heading, link, list item, image embed and code block the user wrote \u2014 you may add, never remove "
            "or reorder. Put new material under the existing headings, or under new \"##\" headings. Do NOT "
            "invent facts about the user's own life, numbers, dates, names, prices or identifiers \u2014 add "
            "general knowledge only, and append \"(check)\" after any claim you are not sure of. Keep the note's "
            "language and the author's voice. Reply with the complete expanded Markdown only \u2014 no preamble, "
            "no code fence.");
    case QuickAction::actionItems:
        // The empty case is spelled out so that a text without actions gets a plain sentence
        // instead of invented tasks.
        return QStringLiteral(
            "List every action, commitment or follow-up in the text the user gives you as Markdown task items "
            "(`- [ ] `). One line each, starting with a verb. If there are none, say so in one sentence and list "
            "nothing.");
    case QuickAction::whatAmIMissing:
        return QStringLiteral(
            "Read the text the user gives you and name the gaps: unanswered questions, missing evidence, "
            "decisions with no owner, claims with nothing behind them. Be specific and brief. Do not rewrite the "
            "text.");
    }
    return {};
}

// Lists the rewriting actions by hand: a new action counts as one that only answers until it is
// added here.
bool rewrites(QuickAction action)
{
    return action == QuickAction::tighten || action == QuickAction::clarify || action == QuickAction::deepen;
}

} // namespace quickaction

namespace brainsession {

QString noProviderMessage()
{
    return QStringLiteral("No AI provider is set up yet. Vesk can use a local model with nothing to pay for "
                          "\u2014 start LM Studio or Ollama, or paste a key. Both live in Settings \u2192 AI "
                          "(Ctrl+,).");
}

// Chooses between two sentences: the general one about setting up a provider, or one that names
// the ready providers with a key, in the order of the options.
QString noProviderMessage(const std::vector<ProviderOption>& options)
{
    QStringList keyed;
    for (const ProviderOption& option : options) {
        // A ready option with any other id is passed over, so when only such options are ready the
        // general sentence is returned.
        const bool usesKey = option.providerID == BrainProviderID::anthropic
            || option.providerID == BrainProviderID::gemini || option.providerID == BrainProviderID::openai;
        if (usesKey && option.isReady)
            keyed << brainprovider::displayName(option.providerID);
    }
    // Also guards the code below, since front() and back() must not be called on an empty list.
    if (keyed.isEmpty())
        return noProviderMessage();
    // With A, B and C, mid(0, 2) is joined to "A, B" and " and C" follows; with A and B the result
    // is "A and B". A single name needs its own branch, or it would read " and A".
    const QString names = keyed.size() == 1
        ? keyed.front()
        : keyed.mid(0, keyed.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + keyed.back();
    // One arg() call with three values fills the places in a single pass, so a percent sign inside
    // a name is not taken for a place. One name gives "it is" and "it", several give "they are"
    // and "one".
    return QStringLiteral("No AI provider is chosen yet. Your key for %1 is stored, so %2 ready: choose %3 in the "
                          "provider menu above, or in Settings \u2192 AI (Ctrl+,).")
        .arg(names, keyed.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
             keyed.size() == 1 ? QStringLiteral("it") : QStringLiteral("one"));
}

QString noVaultMessage() { return QStringLiteral("No vault is open."); }

// The limit is written out in the sentence, so it has to be edited by hand when the number of
// characters sent changes.
QString cutRewriteMessage()
{
    return QStringLiteral("Only the first 24,000 characters were sent, so the model's rewrite would replace text "
                          "it never saw and nothing was proposed. Select a smaller piece and ask again.");
}

// The pointer must not be null, because rethrowing a null exception_ptr is undefined. Rethrowing
// is how the stored exception's type is found again.
QString errorSentence(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // Caught by reference, so describeError receives the original object with its derived
        // type.
        return describeError(caught);
    } catch (...) {
        // A thrown value that is not a std::exception carries no message that could be read here.
        return QStringLiteral("The request failed.");
    }
}

} // namespace brainsession

} // namespace vesk
