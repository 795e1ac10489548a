/*
 * Builds what goes along with a chat question. System prompts are joined from resource texts that
 * are loaded once and then shared, with the planner's and the rewrite code's instruction blocks
 * added unless the lean form is asked for. Passages come either from cutting a given text at its
 * blank lines within a character budget, or from the search engine, helped by an embedding of the
 * question when one can be had. Small helpers name the scopes, tell a cancellation from a failure
 * and word one fixed message.
 */
#include "Brain/ChatPrompts.h"

#include "Brain/BrainProvider.h"
#include "Brain/ChatRewrite.h"
#include "Brain/VaultPlanner.h"
#include "Index/BrainError.h"
#include "Index/EmbeddingProvider.h"
#include "Index/SearchEngine.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Note.h"

#include <QFile>

namespace vesk {

namespace {

// One fixed piece of the chat prompts, read once from the core's resources.
QString chatPromptPiece(const char* name)
{
    QFile file(QStringLiteral(":/vesk/Brain/Chat/") + QLatin1String(name));
    // qFatal ends the process, so no prompt is ever put together with a piece missing.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The prompt resource %s is missing from the core library.", name);
    return QString::fromUtf8(file.readAll());
}

// The member initialisers do the reading, so creating one of these opens all seven files. Go
// through `chatPromptPieces` to share the single loaded copy.
struct ChatPromptPieces {
    QString vaultOpening = chatPromptPiece("vault-opening.txt");
    QString vaultRules = chatPromptPiece("vault-rules.txt");
    // The selection form; the note form adds a second line feed.
    QString passageOpening = chatPromptPiece("passage-opening.txt");
    QString reminderToolbar = chatPromptPiece("reminder-toolbar.txt");
    QString reminderPlan = chatPromptPiece("reminder-plan.txt");
    QString reminderClaims = chatPromptPiece("reminder-claims.txt");
    QString generalKnowledge = chatPromptPiece("general-knowledge.txt");
};

const ChatPromptPieces& chatPromptPieces()
{
    // Loaded together on first use, so a missing file stops the program at the first prompt,
    // whichever piece that prompt needs.
    static const ChatPromptPieces pieces;
    return pieces;
}

} // namespace

QString rawValue(AIScope scope)
{
    switch (scope) {
    case AIScope::vault:
        return QStringLiteral("vault");
    case AIScope::note:
        return QStringLiteral("note");
    case AIScope::selection:
        return QStringLiteral("selection");
    }
    return QString();
}

std::optional<AIScope> aiScopeNamed(QStringView rawValue)
{
    for (AIScope scope : {AIScope::vault, AIScope::note, AIScope::selection}) {
        // The qualified name is needed because the parameter `rawValue` hides the function.
        if (rawValue == vesk::rawValue(scope))
            return scope;
    }
    return std::nullopt;
}

namespace ChatPrompts {

QString reminderInstructions(bool lean)
{
    const ChatPromptPieces& pieces = chatPromptPieces();
    return pieces.reminderToolbar + (lean ? QString() : pieces.reminderPlan) + pieces.reminderClaims;
}

QString systemPrompt(AIScope scope, const std::optional<VaultContext::Coverage>& coverage, bool lean)
{
    const ChatPromptPieces& pieces = chatPromptPieces();
    switch (scope) {
    case AIScope::vault: {
        const VaultContext::Coverage shown = coverage.value_or(VaultContext::Coverage::empty(QString()));
        return pieces.vaultOpening + shown.promptDescription() + pieces.vaultRules + reminderInstructions(lean)
            + u'\n' + (lean ? QString() : VaultPlanner::planningInstructions());
    }
    case AIScope::note:
        // Lean drops the instruction blocks but not the line feeds between them, so a lean note
        // prompt has two line feeds after the reminders.
        return pieces.passageOpening + u'\n' + reminderInstructions(lean) + u'\n'
            + (lean ? QString() : ChatRewrite::instructions()) + u'\n'
            + (lean ? QString() : ChatRewrite::noteFileInstructions());
    case AIScope::selection:
        return pieces.passageOpening + (lean ? QString() : ChatRewrite::instructions());
    }
    return QString();
}

QString generalKnowledgePrompt() { return chatPromptPieces().generalKnowledge; }

std::vector<RetrievedChunk> chunks(
    const QString& text, const std::optional<Note>& note, const std::optional<QString>& label)
{
    std::vector<RetrievedChunk> result;
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return result;
    const QString path = note ? note->relativePath : QStringLiteral("current note");
    QStringList titleParts;
    if (note)
        titleParts.append(note->title);
    if (label)
        titleParts.append(*label);
    // An empty title takes part in the join (" — selection"); only an empty result falls back to the path.
    const QString joined = titleParts.join(QStringLiteral(" \u2014 "));
    // A note titled "Plan" with the label "selection" gives "Plan — selection"; with neither, the
    // join is empty and the title becomes "current note".
    const QString title = joined.isEmpty() ? path : joined;

    qsizetype budget = quotingBudget;
    int ordinal = 0;
    for (QStringView piece : trimmed.tokenize(u"\n\n")) {
        // Counted before the blank test, so a skipped piece leaves a gap: "A\n\n\n\nB" splits into
        // "A", "" and "B", and the passages get the ordinals 0 and 2.
        const int index = ordinal++;
        const QStringView content = unicode::trimWhitespaceAndNewlines(piece);
        if (content.isEmpty())
            continue;
        if (budget < 1)
            break;
        // The budget is shared by all pieces. With pieces of 20000, 6000 and 500 characters the
        // first leaves 4000, the second is cut to 4000, and the third finds nothing left and ends
        // the loop.
        const QStringView taken = unicode::graphemePrefix(content, budget);
        budget -= unicode::graphemeCount(taken);
        result.push_back(RetrievedChunk{path, title, index, taken.toString(), 1.0});
    }
    return result;
}

std::vector<RetrievedChunk> retrieve(
    const QString& question, const SearchEngine* engine, const EmbeddingProvider& embedder)
{
    if (!engine)
        return {};
    std::optional<std::vector<float>> embedding;
    if (embedder.isConfigured()) {
        try {
            // The question is a batch of one, so only the first vector matters. An empty result
            // leaves the embedding absent, just as a failure does.
            std::vector<std::vector<float>> vectors = embedder.embed({question});
            if (!vectors.empty())
                embedding = std::move(vectors.front());
        } catch (...) {
            // A failed embedding only costs the semantic half of the search.
        }
    }
    return engine->retrieveSync(question, embedding, retrievalLimit);
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        // The type behind an exception_ptr can only be told by throwing it again; the last handler
        // takes whatever is left, so nothing escapes from here.
        std::rethrow_exception(error);
    } catch (const BrainError& brainError) {
        return brainError.kind() == BrainError::Kind::cancelled;
    } catch (const TaskCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString onlyNonFilingMessage(qint64 dropped)
{
    // Picks the singular for exactly 1: "1 change that isn't filing", but "3 changes that aren't
    // filing".
    const bool one = dropped == 1;
    return QStringLiteral("The model proposed ") + QString::number(dropped) + QStringLiteral(" change")
        + (one ? QString() : QStringLiteral("s")) + QStringLiteral(" that ")
        + (one ? QStringLiteral("isn't") : QStringLiteral("aren't")) + u' '
        + QStringLiteral("filing \u2014 rewrites or deletions \u2014 and organising only moves notes, so nothing was "
                         "proposed. ")
        + QStringLiteral("Nothing was changed.");
}

} // namespace ChatPrompts
} // namespace vesk
