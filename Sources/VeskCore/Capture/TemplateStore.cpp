/*
 * Finds templates either by walking a folder below the vault root, keeping note files and sorting
 * them by name, or by checking one given path; both build the same record, so a listed relative
 * path can be looked up again later.
 */
#include "Capture/TemplateStore.h"

#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace vesk::TemplateStore {

namespace {

// "a.b.md" is named "a.b"; a name without a dot keeps its whole name.
QString nameWithoutExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at index 0 starts no extension: ".md" stays whole, where cutting would leave an empty
    // name.
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString lastComponent(const QString& path)
{
    // Without a slash, lastIndexOf gives -1, so the whole path is returned.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

std::vector<TemplateFile> list(const Vault& vault, const QString& folderSetting)
{
    const QString folder = folderSetting.isEmpty() ? defaultFolder() : folderSetting;
    const QString start = vault.root() + u'/' + folder;
    const QStringList& notes = Vault::noteExtensions();
    std::vector<TemplateFile> found;
    FolderWalk::walk(start, [&](const FolderWalk::Entry& entry) {
        if (entry.name.startsWith(u'.') || entry.isSymLink)
            return FolderWalk::Next::skip;
        // Tested before the extension, so a folder called "Old.md" is entered, not listed; an
        // entry of unknown type is treated likewise.
        if (entry.isDirectory || !entry.typeKnown)
            return FolderWalk::Next::enter;
        const qsizetype dot = entry.name.lastIndexOf(u'.');
        if (dot <= 0 || !notes.contains(entry.name.mid(dot + 1).toLower()))
            return FolderWalk::Next::skip;
        if (const std::optional<QString> relative = vault.relativePath(entry.path))
            found.push_back({nameWithoutExtension(entry.name), *relative, entry.path});
        return FolderWalk::Next::skip;
    });
    const QCollator collator = VaultTree::nameCollator();
    std::stable_sort(found.begin(), found.end(),
        [&](const TemplateFile& a, const TemplateFile& b) { return collator.compare(a.name, b.name) < 0; });
    return found;
}

std::optional<TemplateFile> named(const QString& relativePath, const Vault& vault)
{
    if (relativePath.isEmpty())
        return std::nullopt;
    const QString url = vault.root() + u'/' + relativePath;
    const QFileInfo info(url);
    // QFileInfo follows links: a link to a file is accepted here, though the listing skips links,
    // and a dangling one counts as absent.
    if (!info.exists() || info.isDir())
        return std::nullopt;
    return TemplateFile {nameWithoutExtension(lastComponent(relativePath)), relativePath, url};
}

} // namespace vesk::TemplateStore
