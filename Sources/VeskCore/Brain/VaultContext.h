#pragma once

// The vault material packed for one question about the whole vault: every note read from disk when the
// vault fits the model's token budget, otherwise the passages the index retrieves for the question, and
// what that covers, in a sentence for the user (`summary`) and a paragraph for the model
// (`Coverage::promptDescription`). Packing only reads: it writes no file and no index row.

#include "Brain/BrainTypes.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace vesk {

class NoteIndex;
class SearchEngine;
class Vault;

// How much of the vault a VaultContext covers (VaultContext::Coverage). The cases are declared here, outside
// the context, so that the variant of them can be default-constructed inside it.
namespace vaultcontext {
// The whole vault was read; `notes` notes have text among the passages.
struct Whole {
    qint64 notes = 0;
    friend bool operator==(const Whole&, const Whole&) = default;
};
// Only retrieved passages: they come from `includedNotes` distinct notes of the index's `totalNotes`.
struct Partial {
    qint64 includedNotes = 0;
    qint64 totalNotes = 0;
    friend bool operator==(const Partial&, const Partial&) = default;
};
// Nothing is included; `reason` is a finished sentence for the user.
struct Empty {
    QString reason;
    friend bool operator==(const Empty&, const Empty&) = default;
};
struct Coverage {
    std::variant<Whole, Partial, Empty> value;

    static Coverage whole(qint64 notes) { return {Whole{notes}}; }
    static Coverage partial(qint64 included, qint64 total) { return {Partial{included, total}}; }
    static Coverage empty(QString reason) { return {Empty{std::move(reason)}}; }

    // The paragraph of the system prompt that tells the model how much of the vault it sees.
    QString promptDescription() const;
    friend bool operator==(const Coverage&, const Coverage&) = default;
};
} // namespace vaultcontext

struct VaultContext {
    using Whole = vaultcontext::Whole;
    using Partial = vaultcontext::Partial;
    using Empty = vaultcontext::Empty;
    using Coverage = vaultcontext::Coverage;

    std::vector<RetrievedChunk> chunks; // in quoting order
    Coverage coverage;
    qint64 estimatedTokens = 0; // of the passages' texts
    // Notes that cannot be delivered: unreadable notes when the whole vault is read, the index's pending
    // notes when passages are retrieved.
    QStringList undelivered;
    qint64 pageCount = 0;          // saved web pages among the passages
    qint64 stylesheetCount = 0;    // stylesheets among the passages
    qint64 pagesLeftOut = 0;       // pages that did not fit the budget
    qint64 stylesheetsLeftOut = 0; // stylesheets that did not fit the budget

    // The coverage line the chat shows ("Reading all 12 notes (~41k tokens)").
    QString summary() const;

    friend bool operator==(const VaultContext&, const VaultContext&) = default;
};

namespace VaultContextPacker {

// The token budget for the context of one request to a model with this context window and output limit
// (tokens); at least 2000.
qint64 budget(qint64 window, qint64 maxOutput);

// A rough token count: a third of the text's ASCII scalars plus one per other scalar (a lone surrogate
// counts as one other scalar).
qint64 estimatedTokens(QStringView text);
qint64 estimatedTokensForCharacters(qint64 count);

// The context for a question about the whole vault, within `budgetTokens`. One aggregate query over the
// sizes the index stores decides before any file is read: whole vault when the notes' bytes / 3 fit,
// retrieval otherwise. The whole vault is read with the index lock released: the note list is one query,
// then the files are read on several threads and kept in the list's order, newest change first; saved web
// pages and stylesheets follow from the index's stored text as far as the budget allows. Retrieval runs on
// the search queue while this call waits for it.
// Blocking (file reads, index queries, the retrieval): call it off the GUI thread. Never fails: failed
// queries count what they read, unreadable notes are named in `undelivered`.
VaultContext pack(const Vault& vault, const NoteIndex& index, const SearchEngine& search, const QString& query,
                  const std::optional<std::vector<float>>& embedding, qint64 budgetTokens);

// The steps of pack(), for its tests.
struct WholeVaultRead {
    std::vector<RetrievedChunk> chunks;
    qint64 tokens = 0;
    QStringList undelivered;
};
WholeVaultRead readWholeVault(const Vault& vault, const NoteIndex& index);
void appendDocuments(VaultContext& context, const NoteIndex& index, qint64 budgetTokens);

} // namespace VaultContextPacker
} // namespace vesk
