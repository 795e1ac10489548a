#include "Index/LinkedFiles.h"

#include "Support/VaultFileTypes.h"
#include "Vault/FolderWalk.h"

#include <QFile>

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

qint64 linkedFilesWallClock()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QStringView linkedFilesLastComponent(QStringView path) { return path.mid(path.lastIndexOf(u'/') + 1); }

} // namespace

LinkedFiles LinkedFiles::read(const QString& root, qint64 settleNanoseconds)
{
    LinkedFiles files;
    files.m_root = root;
    while (files.m_root.size() > 1 && files.m_root.endsWith(u'/'))
        files.m_root.chop(1);
    const qint64 settledBefore = linkedFilesWallClock() - settleNanoseconds;
    const auto keepFolder = [&](const QString& path) {
        const QByteArray bytes = QFile::encodeName(path);
        qint64 time = linkedFilesFolderTime(bytes);
        if (time > settledBefore)
            time = -1;
        files.m_folders.emplace_back(bytes, time);
    };
    keepFolder(files.m_root);
    const qsizetype prefix = files.m_root.size() + 1;
    FolderWalk::walk(files.m_root, [&](const FolderWalk::Entry& entry) {
        if (!entry.typeKnown || entry.name.startsWith(u'.'))
            return FolderWalk::Next::skip;
        if (entry.isDirectory) {
            if (VaultFileTypes::isIgnoredDirectory(entry.name) || FolderWalk::isPackageName(entry.name))
                return FolderWalk::Next::skip;
            keepFolder(entry.path);
            return FolderWalk::Next::enter;
        }
        const QStringView extension = VaultFileTypes::pathExtension(entry.name);
        if (extension.isEmpty() || VaultFileTypes::isNoteExtension(extension))
            return FolderWalk::Next::skip;
        const QString relative = entry.path.mid(prefix);
        files.m_files.add(relative, relative);
        files.m_files.add(relative, entry.name);
        ++files.m_count;
        return FolderWalk::Next::skip;
    });
    return files;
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

bool LinkedFiles::stillCurrent() const
{
    for (const auto& [path, time] : m_folders)
        if (time < 0 || linkedFilesFolderTime(path) != time)
            return false;
    return true;
}

} // namespace vesk
