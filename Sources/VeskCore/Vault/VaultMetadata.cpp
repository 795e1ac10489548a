// Whole-note reads and writes of the vault, and the mapping of metadata-query updates onto the vault.

#include "Vault/Vault.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultFileTypes.h"

namespace vesk {

std::optional<FrontmatterDoc> Vault::readNote(const QString& relativePath) const
{
    requireSafePath(relativePath);
    return CoordinatedIO::readNote(url(relativePath));
}

void Vault::writeNote(const FrontmatterDoc& document, const QString& relativePath) const
{
    requireSafePath(relativePath);
    CoordinatedIO::writeNote(document, url(relativePath));
}

// Prefixes from metadataPathPrefixes end in "/", so "/v/Notes/" matches neither "/v/Notes2/a.md"
// nor the folder "/v/Notes" itself. Without prefixes nothing matches.
bool Vault::MetadataPredicate::matches(QStringView itemPath) const
{
    for (const QString& prefix : prefixes)
        if (itemPath.startsWith(prefix))
            return true;
    return false;
}

QStringList Vault::metadataPathPrefixes(QStringView vaultPath, const std::optional<QString>& realPath)
{
    QStringList prefixes;
    const auto add = [&](QString text) {
        // Trailing slashes are cut and exactly one is put back: "/v//" becomes "/v/". The size
        // test keeps a lone "/" from shrinking to nothing.
        while (text.size() >= 2 && text.endsWith(u'/'))
            text.chop(1);
        if (text != u"/")
            text.append(u'/');
        if (!prefixes.contains(text))
            prefixes.append(text);
    };
    QStringList candidates{vaultPath.toString()};
    if (realPath)
        candidates.append(*realPath);
    for (const QString& candidate : candidates) {
        // An empty path would come out of add as "/" and match every absolute path.
        if (candidate.isEmpty())
            continue;
        add(candidate);
        // /var, /tmp and /etc may arrive in their /private form and the other way round.
        if (candidate.startsWith(u"/private/"))
            add(candidate.mid(8));
        else if (candidate.startsWith(u"/var/") || candidate.startsWith(u"/tmp/") || candidate.startsWith(u"/etc/"))
            add(QStringLiteral("/private") + candidate);
    }
    return prefixes;
}

Vault::MetadataPredicate Vault::metadataPredicate(QStringView vaultPath, const std::optional<QString>& realPath)
{
    return MetadataPredicate{metadataPathPrefixes(vaultPath, realPath)};
}

// Absent means the update cannot be mapped onto the vault: one path outside the prefixes, or any
// path when there are no prefixes, discards the whole batch instead of returning part of it. Three
// empty lists give an empty update.
std::optional<Vault::MetadataUpdate> Vault::readMetadataUpdate(const QStringList& changed, const QStringList& added,
                                                               const QStringList& removed, const QStringList& prefixes)
{
    MetadataUpdate update;
    const QStringList* lists[] = {&changed, &added, &removed};
    for (const QStringList* list : lists) {
        // Compares addresses, not contents, so lists with equal contents are still told apart.
        // Only added and removed items can set foldersChanged.
        const bool fromChanged = list == &changed;
        for (const QString& path : *list) {
            if (prefixes.isEmpty())
                return std::nullopt;
            const QString* prefix = nullptr;
            for (const QString& candidate : prefixes) {
                if (path.startsWith(candidate)) {
                    prefix = &candidate;
                    break;
                }
            }
            if (!prefix)
                return std::nullopt;
            // The prefix is removed by its length in characters, which for a matching prefix is the same
            // stretch of units unless the prefix ends inside a cluster of the path.
            const qsizetype characters = unicode::graphemeCount(*prefix);
            QStringView rest(path);
            unicode::GraphemeWalker walker(rest);
            qsizetype cut = 0;
            // With the prefix "/v/" three characters are skipped, and "/v/Work/Plan.md" leaves
            // "Work/Plan.md". The bound on cut stops the walk at the end of the path.
            for (qsizetype i = 0; i < characters && cut < rest.size(); ++i)
                cut = walker.next(cut);
            QStringList components = rest.sliced(cut).toString().split(u'/', Qt::SkipEmptyParts);
            // The vault folder itself leaves no components and names no note.
            if (components.isEmpty())
                continue;
            QString name = components.takeLast();
            bool skipped = false;
            for (const QString& folder : std::as_const(components)) {
                if (folder.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(folder)) {
                    skipped = true;
                    break;
                }
            }
            // A leading "." is not tested here as it is for the folders above, since a
            // placeholder's name may start with one and logicalNoteName has yet to see it.
            if (skipped || VaultFileTypes::isIgnoredDirectory(name))
                continue;
            bool isNote = false;
            // A placeholder is recorded under the name of the note it stands for, so both forms
            // give the same path.
            if (const auto logical = logicalNoteName(name)) {
                name = *logical;
                isNote = true;
            } else if (!name.startsWith(u'.') && VaultFileTypes::isNoteExtension(VaultFileTypes::pathExtension(name))) {
                isNote = true;
            }
            if (isNote) {
                components.append(name);
                update.notes.insert(components.join(u'/'));
            } else if (!fromChanged && !name.startsWith(u'.') && VaultFileTypes::pathExtension(name).isEmpty()) {
                // The disk is not consulted: an added or removed visible name without an
                // extension, such as "Archive", is taken for a folder.
                update.foldersChanged = true;
            }
        }
    }
    return update;
}

} // namespace vesk
