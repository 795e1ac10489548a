// Following a link from a note to a saved web page or stylesheet of the vault.

#include "Model/Workspace/Workspace.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

// The listed document a candidate path names: the one spelled exactly so, or else the only one spelled so
// ignoring case. Two listed files that differ only in case are two files on Linux; a link that matches
// both without being exact names neither, rather than picking one of them at random.
const VaultDocument* lookUp(const std::vector<VaultDocument>& documents, const QString& candidate)
{
    const VaultDocument* folded = nullptr;
    int foldedCount = 0;
    for (const VaultDocument& document : documents) {
        if (document.relativePath == candidate)
            return &document;
        if (document.relativePath.compare(candidate, Qt::CaseInsensitive) == 0) {
            folded = &document;
            ++foldedCount;
        }
    }
    return foldedCount == 1 ? folded : nullptr;
}

} // namespace

std::optional<VaultDocument> Workspace::document(const QString& linkedAs, const std::optional<QString>& fromNote)
{
    const QString target = unicode::trimmedSpaces(linkedAs);
    const auto kind = Vault::indexedKind(target);
    if (!kind || *kind == Vault::IndexedKind::note || target.isEmpty())
        return std::nullopt;
    if (Vault::leavesVault(target))
        return std::nullopt;

    QStringList candidates;
    if (fromNote) {
        const qsizetype slash = fromNote->lastIndexOf(u'/');
        if (slash > 0)
            candidates << fromNote->left(slash) + u'/' + target;
    }
    candidates << target;

    const auto find = [&]() -> std::optional<VaultDocument> {
        for (const QString& candidate : candidates)
            if (const VaultDocument* found = lookUp(m_documents, candidate))
                return *found;
        return std::nullopt;
    };
    if (auto found = find())
        return found;
    if (!m_vault)
        return std::nullopt;
    for (const QString& candidate : candidates) {
        if (Vault::isInsideSavedPageFolder(candidate, *m_vault))
            continue;
        if (!m_vault->isNameTaken(m_vault->url(candidate)))
            continue;
        std::vector<VaultDocument> documents = m_vault->enumerateNotesAndDocuments().documents;
        if (documents != m_documents)
            setDocuments(std::move(documents));
        return find();
    }
    return std::nullopt;
}

} // namespace vesk
