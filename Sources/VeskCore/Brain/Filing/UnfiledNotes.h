#pragma once

// The notes waiting to be filed, for the sidebar's list of notes not yet filed. Computed with the same
// settings file and taxonomy as a filing pass, so the list shows exactly the notes a pass takes into scope
// (even when a pass would refuse for too few folders). Detection reads the settings file and walks the
// vault's folders: run it off the GUI thread. The value is plain data.

#include "Vault/Note.h"

#include <QSet>
#include <QString>

#include <vector>

namespace vesk {

class Vault;
class VaultTree;

struct UnfiledNotes {
    std::vector<Note> candidates; // newest first, equal dates by path

    friend bool operator==(const UnfiledNotes& a, const UnfiledNotes& b) { return a.candidates == b.candidates; }

    static const UnfiledNotes& empty();

    // Builds the vault tree from the notes, every folder and the attachments, then detects as below.
    static UnfiledNotes detect(const Vault& vault, const std::vector<Note>& notes);
    // With a tree already built from the same notes.
    static UnfiledNotes detect(const Vault& vault, const VaultTree& tree, const std::vector<Note>& notes);

    // Without the notes whose path is in the set; the others in order.
    UnfiledNotes excluding(const QSet<QString>& paths) const;
};

} // namespace vesk
