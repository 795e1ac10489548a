#pragma once

// The questions filing puts to a language model: one structured choice per note or per batch, whose only
// answers are the vault's filing targets, at temperature 0. A question about one note may carry similar-note
// hints; a batch question never does. `FilingAttempt` names the forms a question about one note can take,
// from the fullest to the leanest, for when a model finds a question too long. Pure functions.

#include "Brain/Choice.h"
#include "Brain/Filing/FilingCandidate.h"
#include "Brain/Filing/FilingHints.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk {

struct FilingTaxonomy;

struct FilingAttempt {
    enum class Kind { full, noHints, short_, titleOnly };
    static constexpr int shortCharacters = 600;

    Kind kind = Kind::full;
    int characters = 0; // for short_: how many characters of the excerpt go with the title

    static FilingAttempt full() { return {Kind::full, 0}; }
    static FilingAttempt noHints() { return {Kind::noHints, 0}; }
    static FilingAttempt shortened(int characters = shortCharacters) { return {Kind::short_, characters}; }
    static FilingAttempt titleOnly() { return {Kind::titleOnly, 0}; }
    // full, noHints, short(600), titleOnly.
    static const std::vector<FilingAttempt>& ladder();

    // The next rung down; absent after titleOnly.
    std::optional<FilingAttempt> next() const;
    bool usesHints() const { return kind == Kind::full; }
    // "full", "no hints", "short 600", "title only".
    QString label() const;

    friend bool operator==(const FilingAttempt&, const FilingAttempt&) = default;
};

namespace FilingPrompt {

// Which instructions a pass uses: `measured` (always the credentials sentence), `generic` (the credentials
// sentence only when a target looks like a place for them) or `keep` (checking notes already filed).
enum class InstructionForm { measured, generic, keep };
QString rawValue(InstructionForm form);
// Exactly "measured", "generic" or "keep"; absent otherwise.
std::optional<InstructionForm> instructionFormNamed(QStringView raw);

inline constexpr int version = 1;
QString singleSlotName();        // "folder"
QString singleSlotDescription(); // "The folder this note belongs in"
QString batchSlotName(int position); // "note1", "note2", … (1-based)
// The answer that leaves a note where it is, offered in the `keep` form; it stands for the note's folder.
QString keepChoice(); // "(keep where it is)"

QString instructions(const FilingTaxonomy& taxonomy, InstructionForm form);
QString folderList(const QStringList& targets);
// The note text a question carries for the attempt; absent for titleOnly.
std::optional<QString> text(const FilingCandidate& candidate, const FilingAttempt& attempt);
ChoiceQuestion question(const FilingCandidate& candidate, const FilingTaxonomy& taxonomy,
                        const std::vector<FilingHint>& hints, const FilingAttempt& attempt, InstructionForm form);
// Several notes, one slot each; the `keep` form is asked as `measured`.
ChoiceQuestion batchQuestion(const std::vector<FilingCandidate>& candidates, const FilingTaxonomy& taxonomy,
                             const FilingAttempt& attempt, InstructionForm form);

} // namespace FilingPrompt
} // namespace vesk
