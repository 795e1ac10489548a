#pragma once

// A text change the assistant proposed and the user approved, and the one road by which it reaches its
// note: flush every editor, read the note for saving, place the change, write it through the save road.
// Main thread only; the read and the write are blocking file calls, so nothing else writes in between.

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class NoteStore;

struct NoteEdit {
    QUuid id;
    QString notePath;    // vault-relative, extension included
    QString original;    // the text the change replaces; for a selection edit, the selected text
    QString replacement; // the new text; for a whole-note edit, the note's whole new text
    bool isSelectionOnly = false;
    std::optional<QString> noteTextAtAsk; // the note's full text when the question was asked
    std::optional<qsizetype> selectionLocation; // in `noteTextAtAsk`, UTF-16 code units

    // The note's new text, or none when the change cannot be placed safely. A whole-note edit made from a
    // recorded text is placed only while the note still holds exactly that text, so that nothing typed
    // after asking is overwritten; without a record it replaces the note.
    std::optional<QString> applied(const QString& current) const;

    friend bool operator==(const NoteEdit&, const NoteEdit&) = default;
};

namespace AIEdits {

// The sentences of a refused or failed application.
QString noVault();
QString cannotCheck(const QString& notePath, const QString& reason);
QString noLongerInVault(const QString& notePath);
QString cannotPlace(const QString& notePath);
QString changedSinceAsked(const QString& notePath);

// Applies the edit; none on success, otherwise the sentence the alert shows. `store` null means no vault
// (or no session); `flush` writes every editor's pending save first; `readForSave` defaults to the
// coordinated read for saving of the note's file.
std::optional<QString> apply(const NoteEdit& edit, NoteStore* store, const std::function<void()>& flush,
                             std::function<std::optional<QString>(const QString& url)> readForSave = {});

} // namespace AIEdits
} // namespace vesk
