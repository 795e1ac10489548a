/*
 * Turns flat lists of notes, attachments, documents and folder paths into a sorted folder tree,
 * and carries out the folder operations of a vault on disk. The tree constructor hangs each item
 * on the node of its parent folder, creating nodes on demand, then sorts everything once and adds
 * up the totals that later queries use. Creating, moving and renaming check their paths before
 * they touch the disk, and return the resulting vault-relative path. They do not update an
 * existing tree, so a new one has to be built to show the change.
 */
#include "Vault/VaultTree.h"

#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"
#include "Vault/VaultFileTypes.h"
#include "Vault/VaultWriteError.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include <sys/stat.h>

namespace vesk {

namespace {

// Without a slash, lastIndexOf gives -1 and the view starts at 0, so "Plan.md" is returned whole.
// The view borrows the caller's text and must not outlive it.
QStringView lastComponentView(QStringView path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// An item at the top level gives an empty path, which is the key of the root node.
QStringView parentPath(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringView() : path.first(slash);
}

// Stable sort of a list by a text key under the collator. Sort keys are made once per element, so a
// list of n names costs n key computations and n log n byte comparisons.
template <typename T, typename KeyOf>
void sortByKey(std::vector<T>& items, const QCollator& collator, KeyOf keyOf)
{
    if (items.size() < 2)
        return;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const T& item : items)
        keys.push_back(collator.sortKey(keyOf(item)));
    // Positions are sorted instead of the items, because each key is found by the index of its
    // item; moving the items during the sort would break that pairing. For keys c, a, b the order
    // becomes 1, 2, 0, and each item is then moved once.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

bool isIndexPage(QStringView fileName)
{
    const QString lower = unicode::lowercased(fileName);
    return lower == QLatin1String("index.html") || lower == QLatin1String("index.htm");
}

} // namespace

// ---- Node ----

VaultTree::Node::Node(QString path, QString name) : m_path(std::move(path)), m_name(std::move(name)) {}

// The root's path is empty, so it gets "/" as an id that is never blank.
QString VaultTree::Node::id() const
{
    return m_path.isEmpty() ? QStringLiteral("/") : m_path;
}

// Looks one level down only: a folder whose sole content is an empty subfolder still has content.
bool VaultTree::Node::hasContent() const
{
    return !m_notes.empty() || !m_children.empty() || !m_files.isEmpty() || !m_documents.empty();
}

std::vector<VaultDocument> VaultTree::Node::allDocuments() const
{
    std::vector<VaultDocument> result = m_documents;
    for (const auto& child : m_children) {
        std::vector<VaultDocument> below = child->allDocuments();
        result.insert(result.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    }
    return result;
}

// Checks this folder before its subfolders and stops at the first match, without building the list
// that allDocuments would.
bool VaultTree::Node::containsDocument(const std::function<bool(const VaultDocument&)>& predicate) const
{
    for (const VaultDocument& document : m_documents) {
        if (predicate(document))
            return true;
    }
    for (const auto& child : m_children) {
        if (child->containsDocument(predicate))
            return true;
    }
    return false;
}

void VaultTree::Node::sort()
{
    sort(nameCollator());
}

// Sorts this folder's four lists, then recurses with the same collator. The totals are filled in
// on the way back up, so they are right only after a sort, and a change to the lists calls for
// another one.
void VaultTree::Node::sort(const QCollator& collator)
{
    sortByKey(m_children, collator, [](const std::shared_ptr<Node>& node) -> const QString& { return node->m_name; });
    sortByKey(m_notes, collator, [](const Note& note) -> const QString& { return note.title; });
    // sortByKey works on a std::vector, so the string list is copied out and back.
    std::vector<QString> files(m_files.begin(), m_files.end());
    sortByKey(files, collator, [](const QString& path) { return lastComponentView(path).toString(); });
    m_files = QStringList(files.begin(), files.end());
    sortByKey(m_documents, collator,
              [](const VaultDocument& document) { return lastComponentView(document.relativePath).toString(); });

    m_totalNotes = qsizetype(m_notes.size());
    m_totalFiles = m_files.size();
    m_totalDocuments = qsizetype(m_documents.size());
    // A child must be sorted before its totals are added, since its own call computes them. A
    // folder with 2 notes and a child totalling 3 ends up with 5.
    for (const auto& child : m_children) {
        child->sort(collator);
        m_totalNotes += child->m_totalNotes;
        m_totalFiles += child->m_totalFiles;
        m_totalDocuments += child->m_totalDocuments;
    }
}

// ---- Tree ----

QCollator VaultTree::nameCollator()
{
    QLocale locale;
    // The C locale has no collation (QCollator would compare code units and ignore numeric mode).
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Note 2" comes before "Note 10".
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(false);
    return collator;
}

VaultTree::VaultTree(const std::vector<Note>& notes, const QStringList& folders, const QStringList& attachments,
                     const std::vector<VaultDocument>& documents)
    : m_root(std::make_shared<Node>(QString(), QString()))
{
    // The raw pointers stay valid while the tree is built: each node is held by a shared_ptr, so a
    // growing child list moves the pointers to the nodes and not the nodes themselves.
    QHash<QString, Node*> byPath;
    byPath.insert(QString(), m_root.get());

    // Finds the node of a folder path, creating it and its missing ancestors.
    std::function<Node*(QStringView)> folder = [&](QStringView path) -> Node* {
        const QString key = path.toString();
        if (Node* found = byPath.value(key))
            return found;
        auto node = std::make_shared<Node>(key, lastComponentView(path).toString());
        Node* raw = node.get();
        byPath.insert(key, raw);
        // Recursion climbs until it meets a known folder, at the latest the root under the empty
        // key. For "a/b/c" in an empty tree it creates "a/b/c", "a/b" and "a", then attaches them
        // from the top down.
        Node* parent = folder(parentPath(path));
        parent->m_children.push_back(std::move(node));
        return raw;
    };

    for (const Note& note : notes)
        folder(parentPath(note.relativePath))->m_notes.push_back(note);
    for (const QString& path : attachments)
        folder(parentPath(path))->m_files.append(path);
    for (const VaultDocument& document : documents)
        folder(parentPath(document.relativePath))->m_documents.push_back(document);
    // Folders that already hold an item are simply found again, so this pass adds only those that
    // have none so far.
    for (const QString& path : folders) {
        if (!path.isEmpty())
            folder(path);
    }
    // Has to come last: it orders the lists filled above and computes the totals.
    m_root->sort(nameCollator());
}

const VaultTree& VaultTree::empty()
{
    static const VaultTree tree({}, {}, {}, {});
    return tree;
}

// Starts with the empty path of the root and lists a folder before its subfolders.
QStringList VaultTree::allFolderPaths() const
{
    QStringList paths{QString()};
    std::function<void(const Node&)> visit = [&](const Node& node) {
        for (const auto& child : node.children()) {
            paths.append(child->path());
            visit(*child);
        }
    };
    visit(*m_root);
    return paths;
}

// Lists the folders offered as a place for a note, leaving out those that look like parts of a
// saved website. A folder with a note anywhere below it is listed even inside a site, unless it is
// skipped by name. The root is not in the result.
QStringList VaultTree::noteDestinations() const
{
    // Saved pages by their lower-cased path without extension, for the "_files" companion test.
    QSet<QString> pageStems;
    for (const VaultDocument& document : m_root->allDocuments()) {
        if (document.kind != VaultIndexedKind::page)
            continue;
        const QString& path = document.relativePath;
        const qsizetype slash = path.lastIndexOf(u'/');
        const qsizetype dot = path.lastIndexOf(u'.');
        // A dot counts only after the last slash: "web/Page.html" gives "web/Page", but
        // "v1.2/readme" stays whole.
        const QString stem = dot > slash ? path.left(dot) : path;
        pageStems.insert(unicode::lowercased(stem));
    }
    const auto isSiteDocument = [](const VaultDocument& document) {
        return document.kind == VaultIndexedKind::stylesheet || isIndexPage(lastComponentView(document.relativePath));
    };
    const auto pageStemExists = [&](const QString& candidate) {
        return pageStems.contains(unicode::lowercased(candidate));
    };

    QStringList result;
    std::function<void(const Node&, bool)> visit = [&](const Node& node, bool insideSite) {
        const bool atRoot = &node == m_root.get();
        for (const auto& child : node.children()) {
            if (child->name().startsWith(u'.'))
                continue;
            // Skipped together with everything below it, as dot folders are. A folder named
            // "Attachments" deeper in the tree is treated like any other.
            if (atRoot && child->name() == QLatin1String("Attachments"))
                continue;
            // The made-up entry "-" gives the test a path below the child, so that the child
            // itself is among the folders it looks at.
            const bool siteFolder = child->containsDocument(isSiteDocument)
                || Vault::isInsideSavedPageFolder(child->path() + QStringLiteral("/-"), pageStemExists);
            bool childInsideSite = true;
            // If "Site" holds index.html and a note, it is listed, but its "img" subfolder without
            // notes is not, because the index page marks everything below as inside a site. A
            // stylesheet alone does not pass that mark on from a listed folder.
            if (child->totalNoteCount() > 0 || (!insideSite && !siteFolder)) {
                result.append(child->path());
                childInsideSite = insideSite
                    || std::any_of(child->documents().begin(), child->documents().end(),
                                   [](const VaultDocument& document) {
                                       return isIndexPage(lastComponentView(document.relativePath));
                                   });
            }
            // A folder left out above has no notes below it and passes true, so none of its
            // subfolders is listed either.
            visit(*child, childInsideSite);
        }
    };
    visit(*m_root, false);
    return result;
}

// ---- Vault: folders ----

namespace {

// The vault-relative path of `path`, or `fallback` when it cannot be formed.
QString relativeOr(const Vault& vault, const QString& path, const QString& fallback)
{
    return vault.relativePath(path).value_or(fallback);
}

void refuseLeaving(const Vault& vault, const QString& relativePath)
{
    if (Vault::leavesVault(relativePath))
        throw VaultWriteError::outsideVault(vault.url(relativePath));
}

// A folder argument may name the root as "/" (as `Note::folder()` and `VaultTree::Node::id()` write it);
// any other path that leads out of the vault is refused.
void refuseLeavingFolder(const Vault& vault, const QString& folderPath)
{
    if (folderPath != u"/")
        refuseLeaving(vault, folderPath);
}

// Compares the text only, after removing doubled slashes and "." or ".." parts; it does not look
// at the disk, and letter case matters.
bool sameAfterStandardising(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

// Collects every folder the walk reaches, with or without files in it, except hidden and ignored
// ones, which are not entered. The tree constructor needs the list so that folders without items
// show up too.
QStringList Vault::emptyFolderPaths() const
{
    QStringList folders;
    FolderWalk::walk(m_root, [&](const FolderWalk::Entry& entry) {
        if (!entry.typeKnown || !entry.isDirectory)
            return FolderWalk::Next::skip;
        if (entry.name.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(entry.name))
            return FolderWalk::Next::skip;
        if (const auto relative = relativePath(entry.path))
            folders.append(*relative);
        return FolderWalk::Next::enter;
    });
    return folders;
}

VaultTree Vault::tree(const std::vector<Note>& notes) const
{
    return VaultTree(notes, emptyFolderPaths(), enumerateAttachments(), {});
}

VaultTree Vault::tree(const std::vector<Note>& notes, const std::vector<VaultDocument>& documents) const
{
    return VaultTree(notes, emptyFolderPaths(), enumerateAttachments(), documents);
}

QString Vault::createFolder(const QString& name, const QString& parentPath) const
{
    refuseLeavingFolder(*this, parentPath);
    requireSafePath(parentPath, true);
    const QString clean = sanitiseFilename(name);
    const QString parent = url(parentPath);
    FileSystem::createDirectories(parent);
    // mkdir of the last component fails with EEXIST for anything already there (file, folder or link,
    // also one that appeared after the existence test), and the next number is tried.
    for (int number = 1;; ++number) {
        // A clash is solved by numbering from 2: "Plan", then "Plan 2", then "Plan 3".
        const QString candidate = number == 1 ? clean : clean + u' ' + QString::number(number);
        const QString path = parent + u'/' + candidate;
        if (FileSystem::itemExists(path))
            continue;
        // Creates one level only, which is why the parent folders are made beforehand.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return relativeOr(*this, path, candidate);
        if (errno != EEXIST)
            throw FileSystemError(QStringLiteral("create the folder"), path, errno);
    }
}

QString Vault::moveNote(const QString& notePath, const QString& folderPath) const
{
    refuseLeaving(*this, notePath);
    refuseLeavingFolder(*this, folderPath);
    requireSafePath(notePath);
    requireSafePath(folderPath, true);
    const QString source = url(notePath);
    requireMaterialisedForMove(source);
    const QString name = notePath.mid(notePath.lastIndexOf(u'/') + 1);
    const QString folder = url(folderPath);
    // Comes after the checks above, so a move they refuse leaves no new folder behind.
    FileSystem::createDirectories(folder);
    const QString destination = folder + u'/' + name;
    // Moving a note to the folder it is already in succeeds without touching the file.
    if (sameAfterStandardising(source, destination))
        return notePath;
    // A clash is an error here and gets no number, unlike in createFolder. The name may be taken
    // by the note itself, reached by another spelling of the path, and that does not count as a
    // clash.
    if (isNameTaken(destination) && !isSameItem(source, destination))
        throw VaultWriteError::alreadyExists(destination);
    CoordinatedIO::move(source, destination,
                        CoordinatedIO::needsCoordination(source) || CoordinatedIO::needsCoordination(destination));
    return relativeOr(*this, destination, name);
}

QString Vault::renameFolder(const QString& folderPath, const QString& newName) const
{
    // The exception for "/" in refuseLeavingFolder is not made here, since a rename needs a folder
    // below the root.
    refuseLeaving(*this, folderPath);
    requireSafePath(folderPath);
    const QString source = url(folderPath);
    const QString parentRelative = parentPath(folderPath).toString();
    const QString clean = sanitiseFilename(newName);
    // Only the last component changes: "Work/Old" renamed to "New" becomes "Work/New", so the
    // parent already exists and need not be created.
    const QString destination = url(parentRelative) + u'/' + clean;
    if (sameAfterStandardising(source, destination))
        return folderPath;
    // The second test lets a change of letter case, "plan" to "Plan", through on a file system
    // that ignores case, where the new name already finds the folder being renamed.
    if (FileSystem::itemExists(destination) && !isSameItem(source, destination))
        throw VaultWriteError::alreadyExists(destination);
    CoordinatedIO::move(source, destination,
                        CoordinatedIO::needsCoordination(source) || CoordinatedIO::needsCoordination(destination));
    return relativeOr(*this, destination, clean);
}

} // namespace vesk
