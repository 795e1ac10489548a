#pragma once

// What the assistant's chat session sends beside a question: the system prompt for the question's scope,
// the quoting of a note or a selection as passages, the fallback retrieval of passages for a vault question,
// the test that tells a user's stop from a failure, and the message of a filing plan that lost every step.
//
// The fixed texts are files of the core's resources (":/vesk/Brain/Chat/"), used byte for byte. Everything
// here is stateless; `retrieve` blocks (embedding, the search queue) and runs off the GUI thread, the rest
// may run on any thread.

#include "Brain/BrainTypes.h"
#include "Brain/VaultContext.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <vector>

namespace vesk {

class EmbeddingProvider;
class SearchEngine;
struct Note;

// What a question is about.
enum class AIScope { vault, note, selection };
// "vault", "note", "selection"; the scope's id is its raw value.
QString rawValue(AIScope scope);
// The scope with exactly this raw value; absent for any other text.
std::optional<AIScope> aiScopeNamed(QStringView rawValue);

// The error a session task throws when its stop token fired between two steps (a task stopped without
// any provider error of its own).
class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The task was cancelled."; }
};

namespace ChatPrompts {

// Passages of one quoted note or selection share this many characters (grapheme clusters).
inline constexpr qsizetype quotingBudget = 24000;
// The most passages a fallback retrieval asks for.
inline constexpr int retrievalLimit = 8;

// The paragraph on reminders that note and vault prompts carry; `lean` leaves out its plan sentence.
QString reminderInstructions(bool lean);

// The system prompt of a question that has passages. `coverage` is how much of the vault the last packed
// context covered (absent before any: the empty coverage's paragraph stands in). `lean` (the on-device
// model) leaves out the rewrite, note-file and planning instruction blocks.
QString systemPrompt(AIScope scope, const std::optional<VaultContext::Coverage>& coverage, bool lean);

// The system prompt of a question whose search found nothing when the user asked to be answered anyway.
QString generalKnowledgePrompt();

// A note's or a selection's text as passages: the trimmed text split at every "\n\n", each trimmed piece
// a passage (blank pieces skipped, their index still counted as `ordinal`), until the quoting budget runs
// out; the piece that reaches the budget is cut. All carry the note's path ("current note" without a note)
// and the title: the note's title and the label joined with " — ", or the path when that join is empty.
// Blank text gives none.
std::vector<RetrievedChunk> chunks(
    const QString& text, const std::optional<Note>& note, const std::optional<QString>& label);

// Passages for a vault question straight from the search engine, when no vault context could be packed:
// none without an engine (the embedder is then not asked); otherwise the question is embedded (without an
// embedding when the embedder is not configured or fails) and the engine's best `retrievalLimit` passages
// are returned in its order. Never throws. Blocks: call it off the GUI thread.
std::vector<RetrievedChunk> retrieve(
    const QString& question, const SearchEngine* engine, const EmbeddingProvider& embedder);

// True for BrainError::cancelled() and TaskCancelled, false for every other error (and for none).
bool isCancellation(const std::exception_ptr& error);

// The answer's text when a filing-only request lost all of its `dropped` steps (at least 1) to that rule.
QString onlyNonFilingMessage(qint64 dropped);

} // namespace ChatPrompts
} // namespace vesk
