/*
 * Finds the notes still waiting for a folder by giving the tree's destinations, the notes and the
 * vault's settings to FilingTaxonomy, then turning the paths it returns back into notes. The
 * shorter detect builds the tree and calls the longer one; excluding filters a finished result
 * without going back to the vault.
 */
#include "Brain/Filing/UnfiledNotes.h"

#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/OrganiseSettings.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"

#include <QHash>

namespace vesk {

const UnfiledNotes& UnfiledNotes::empty()
{
    // Created on first use and kept until the program ends, so the returned reference stays valid
    // for callers.
    static const UnfiledNotes none;
    return none;
}

UnfiledNotes UnfiledNotes::detect(const Vault& vault, const std::vector<Note>& notes)
{
    const VaultTree tree(notes, vault.emptyFolderPaths(), vault.enumerateAttachments(), {});
    return detect(vault, tree, notes);
}

UnfiledNotes UnfiledNotes::detect(const Vault& vault, const VaultTree& tree, const std::vector<Note>& notes)
{
    // The first note listed under a path counts, also for its place in the order.
    QHash<QString, const Note*> byPath;
    byPath.reserve(qsizetype(notes.size()));
    const std::vector<Note>* distinct = &notes;
    std::vector<Note> firstListed;
    for (const Note& note : notes) {
        if (!byPath.contains(note.relativePath))
            byPath.insert(note.relativePath, &note);
    }
    // Fewer paths than notes means that some path is listed twice, and only then is a reduced copy
    // made. Comparing addresses keeps the first note of each path: A, B, A gives A, B.
    if (size_t(byPath.size()) != notes.size()) {
        for (const Note& note : notes) {
            if (byPath.value(note.relativePath) == &note)
                firstListed.push_back(note);
        }
        distinct = &firstListed;
    }

    const OrganiseSettings settings = OrganiseSettings::load(vault);
    const FilingTaxonomy taxonomy = FilingTaxonomy::detect(tree.noteDestinations(), *distinct, settings);

    UnfiledNotes result;
    result.candidates.reserve(size_t(taxonomy.candidatePaths.size()));
    // The result keeps the taxonomy's order; a path that no note carries is skipped.
    for (const QString& path : taxonomy.candidatePaths) {
        const auto found = byPath.constFind(path);
        if (found != byPath.constEnd())
            result.candidates.push_back(**found);
    }
    return result;
}

UnfiledNotes UnfiledNotes::excluding(const QSet<QString>& paths) const
{
    UnfiledNotes result;
    for (const Note& note : candidates) {
        if (!paths.contains(note.relativePath))
            result.candidates.push_back(note);
    }
    return result;
}

} // namespace vesk
