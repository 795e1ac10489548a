#pragma once

// A change of a note's text that the assistant proposed and that waits for the user's approval: the whole
// note replaced, or one selection of it. Approval applies it to the note's text as it is then; wherever
// the change can no longer be placed without guessing, it gives nothing and the caller writes nothing.
// A plain value: any thread may build, copy and apply it.

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace vesk {

struct NoteEdit {
    QUuid id = QUuid::createUuid(); // identity of the proposal; two edits are equal exactly when their ids are
    QString notePath;    // vault-relative, extension included
    QString noteTitle;   // for display
    QString action;      // short label of the kind of change ("AI edit", a quick action's name)
    QString original;    // the text the change replaces: the selection, or the text sent for a whole-note edit
    QString replacement; // the new text; for a whole-note edit, the note's whole new text
    bool isSelectionOnly = false;
    std::optional<QString> noteTextAtAsk;       // the note's full text when the question was asked
    std::optional<qsizetype> selectionLocation; // start of the selection in `noteTextAtAsk`, UTF-16 code units
    std::optional<QString> subjectDescription;  // what is replaced, shown instead of the note's name

    // The note's new text, or none when the change cannot be placed safely.
    // - Whole note: `replacement`, but only while the note still holds exactly the text the edit was made
    //   from (`noteTextAtAsk`, or `original` when no text was recorded), so that nothing typed after
    //   asking is overwritten.
    // - Selection in an unchanged note with a recorded position: the `original` found at that position
    //   (UTF-16 code units) is replaced; anything else there gives none.
    // - Any other selection: the one occurrence of `original` is replaced; none when it is gone or occurs
    //   more than once.
    // Comparisons and searches are exact, code unit by code unit: a precomposed letter and its decomposed
    // form are different texts.
    std::optional<QString> applied(const QString& text) const;

    // 0, 1, or 2 for two or more non-overlapping occurrences of `needle` in `text`; 0 for an empty needle.
    static int occurrences(QStringView needle, QStringView text);

    friend bool operator==(const NoteEdit& a, const NoteEdit& b) { return a.id == b.id; }
};

} // namespace vesk
