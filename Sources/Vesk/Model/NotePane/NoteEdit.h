#pragma once

// The one road by which an approved assistant edit (Brain/NoteEdit.h) reaches its note: flush every
// editor, read the note for saving, place the change, write it through the save road.
// Main thread only; the read and the write are blocking file calls, so nothing else writes in between.

#include "Brain/NoteEdit.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class NoteStore;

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
