/*
 * Builds a snapshot of the files in a vault that links can name, answers link lookups from it, and
 * tells later whether the disk still matches. One walk fills the name lookup and, for each folder,
 * a sorted list of names with a modification time. Later checks compare folder times first and
 * list a folder only when its time differs. The walk and the later listings classify and name
 * entries through the same helpers, which is what makes their name lists comparable.
 */
#include "Index/LinkedFiles.h"

#include "Support/VaultFileTypes.h"
#include "Vault/FolderWalk.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <ctime>

namespace vesk {

namespace {

// The modification time of the folder at `path` in nanoseconds; -1 when it cannot be read.
qint64 linkedFilesFolderTime(const QByteArray& path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The real-time clock is needed because the result is compared with file modification times, which
// count from the same epoch.
qint64 linkedFilesWallClock()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path; "a/b.png" gives index 1
// and so "b.png".
QStringView linkedFilesLastComponent(QStringView path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// What the walk makes of an entry: passed over, a folder it walks into, or a file a link may name.
enum class LinkedFilesEntry { skipped, folder, file };

LinkedFilesEntry linkedFilesKind(const FolderWalk::Entry& entry)
{
    if (!entry.typeKnown || entry.name.startsWith(u'.'))
        return LinkedFilesEntry::skipped;
    if (entry.isDirectory)
        return VaultFileTypes::isIgnoredDirectory(entry.name) || FolderWalk::isPackageName(entry.name)
            ? LinkedFilesEntry::skipped
            : LinkedFilesEntry::folder;
    const QStringView extension = VaultFileTypes::pathExtension(entry.name);
    // A file without an extension is passed over like a note, so no link finds it through this
    // lookup.
    if (extension.isEmpty() || VaultFileTypes::isNoteExtension(extension))
        return LinkedFilesEntry::skipped;
    return LinkedFilesEntry::file;
}

// The name an entry is listed under in its folder's names.
QString linkedFilesListedName(const FolderWalk::Entry& entry, LinkedFilesEntry kind)
{
    // A file name cannot contain a slash, so replacing a file "x.y" by a folder "x.y" changes the
    // list, from "x.y" to "/x.y".
    return kind == LinkedFilesEntry::folder ? u'/' + entry.name : entry.name;
}

} // namespace

LinkedFiles LinkedFiles::read(const QString& root, qint64 settleNanoseconds)
{
    LinkedFiles files;
    files.m_root = root;
    while (files.m_root.size() > 1 && files.m_root.endsWith(u'/'))
        files.m_root.chop(1);
    // Taken before the walk, so a folder that changes while the walk runs also lies past the
    // limit. With a walk starting at 100 s and a settle time of 2 s, a folder changed at 99 s is
    // later than 98 s and is stored with -1.
    const qint64 settledBefore = linkedFilesWallClock() - settleNanoseconds;
    QHash<QString, std::size_t> folderAt; // absolute path → its place in m_folders
    const auto keepFolder = [&](const QString& path) {
        const QByteArray bytes = QFile::encodeName(path);
        qint64 time = linkedFilesFolderTime(bytes);
        if (time > settledBefore)
            time = -1;
        folderAt.insert(path, files.m_folders.size());
        files.m_folders.push_back({bytes, time, {}});
    };
    keepFolder(files.m_root);
    const qsizetype prefix = files.m_root.size() + 1;
    FolderWalk::walk(files.m_root, [&](const FolderWalk::Entry& entry) {
        const LinkedFilesEntry kind = linkedFilesKind(entry);
        if (kind == LinkedFilesEntry::skipped)
            return FolderWalk::Next::skip;
        // A folder is registered before the walk enters it, so the parent of "/v/a/b.png", "/v/a",
        // already has its place here.
        const auto parent = folderAt.constFind(entry.path.left(entry.path.lastIndexOf(u'/')));
        if (parent != folderAt.constEnd())
            files.m_folders[*parent].names << linkedFilesListedName(entry, kind);
        if (kind == LinkedFilesEntry::folder) {
            keepFolder(entry.path);
            return FolderWalk::Next::enter;
        }
        const QString relative = entry.path.mid(prefix);
        // Each file goes in under its path and its bare name, so a link may use either; m_count
        // still rises by one per file.
        files.m_files.add(relative, relative);
        files.m_files.add(relative, entry.name);
        ++files.m_count;
        return FolderWalk::Next::skip;
    });
    // Listing order is not fixed, so both sides are sorted before refreshed compares them.
    for (Folder& folder : files.m_folders)
        folder.names.sort();
    return files;
}

std::optional<LinkedFiles> LinkedFiles::refreshed(qint64 settleNanoseconds) const
{
    std::optional<LinkedFiles> copy;
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        const Folder& folder = m_folders[i];
        // The time is read before the listing: a change during the listing then shows at the next look.
        const qint64 settledBefore = linkedFilesWallClock() - settleNanoseconds;
        qint64 time = linkedFilesFolderTime(folder.path);
        if (time < 0)
            return std::nullopt;
        // A stored -1 cannot match, because negative times have returned above; such a folder is
        // listed again.
        if (time == folder.time)
            continue;
        QStringList names;
        const bool listed = FolderWalk::walk(QFile::decodeName(folder.path), [&](const FolderWalk::Entry& entry) {
            if (const LinkedFilesEntry kind = linkedFilesKind(entry); kind != LinkedFilesEntry::skipped)
                names << linkedFilesListedName(entry, kind);
            return FolderWalk::Next::skip;
        });
        names.sort();
        if (!listed || names != folder.names)
            return std::nullopt;
        // The copy is made only at the first folder that needs a new time; the remaining folders
        // then update that same copy.
        if (!copy)
            copy = *this;
        copy->m_folders[i].time = time > settledBefore ? -1 : time;
    }
    return copy ? copy : std::optional<LinkedFiles>(*this);
}

std::optional<QString> LinkedFiles::find(QStringView target, QStringView sourcePath) const
{
    if (m_count == 0)
        return std::nullopt;
    const std::optional<LinkTargets::Query> query = LinkTargets::query(target, sourcePath);
    if (!query)
        return std::nullopt;
    // A file answers by its whole name: "x/backup.tar" is not "x/backup.tar.gz" without its extension.
    const QString name = LinkTargets::linkKey(linkedFilesLastComponent(query->key));
    QStringList candidates = m_files.candidatesOf(*query);
    candidates.removeIf([&](const QString& path) { return LinkTargets::linkKey(linkedFilesLastComponent(path)) != name; });
    return m_files.choose(candidates, *query, target, sourcePath);
}

// A single folder stored with -1 makes this false without a look at the disk, until refreshed has
// given it a settled time.
bool LinkedFiles::stillCurrent() const
{
    for (const Folder& folder : m_folders)
        if (folder.time < 0 || linkedFilesFolderTime(folder.path) != folder.time)
            return false;
    return true;
}

} // namespace vesk
