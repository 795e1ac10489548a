// Name clashes (a name is taken by a file, a folder or, in iCloud Drive, a placeholder), note stamps and
// the paths that changed between two looks at the vault.

#include "Vault/Vault.h"

#include "Platform/FileSystem.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultWriteError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {

bool Vault::isNameTaken(const QString& path) const
{
    // Without following a final link: a dangling link still occupies the name.
    if (FileSystem::itemExists(path))
        return true;
    if (m_provider != SyncProvider::iCloudDrive)
        return false;
    return FileSystem::itemExists(ubiquity::stubURL(path));
}

void Vault::requireMaterialisedForMove(const QString& path) const
{
    if (FileSystem::itemExists(path))
        return;
    if (!isNameTaken(path))
        return; // nothing there: the caller's move meets the missing file itself
    try {
        ubiquity::startDownload(path);
    } catch (const std::exception&) {
        // The caller learns only that the note is not here yet; a refused request changes nothing.
    }
    throw VaultWriteError::notMaterialised(path);
}

QHash<QString, Vault::NoteStamp> Vault::stamps(const std::vector<Note>& notes)
{
    QHash<QString, NoteStamp> result;
    result.reserve(qsizetype(notes.size()));
    for (const Note& note : notes)
        result.insert(note.relativePath, NoteStamp{note.modified, note.size, false});
    return result;
}

std::optional<Vault::NoteStamp> Vault::stamp(const QString& relativePath) const
{
    const QString notePath = url(relativePath);
    QString measured = notePath;
    if (!FileSystem::itemExists(notePath)) {
        if (m_provider != SyncProvider::iCloudDrive)
            return std::nullopt;
        measured = ubiquity::stubURL(notePath);
        if (!FileSystem::itemExists(measured))
            return std::nullopt;
    }
    NoteStamp result{distantPast(), 0, false};
    struct statx info {};
    const QByteArray bytes = QFile::encodeName(measured);
    if (::statx(AT_FDCWD, bytes.constData(), 0, STATX_MTIME | STATX_SIZE, &info) == 0) {
        // The same millisecond dates as the walk gives, so stamps of both sources compare equal.
        result.modified = QDateTime::fromMSecsSinceEpoch(
            qint64(info.stx_mtime.tv_sec) * 1000 + info.stx_mtime.tv_nsec / 1000000, Qt::UTC);
        result.size = qint64(info.stx_size);
    }
    if (m_provider == SyncProvider::iCloudDrive)
        result.needsDownload = needsDownload(ubiquity::of(notePath));
    return result;
}

QSet<QString> Vault::changedPaths(const QHash<QString, NoteStamp>& older, const QHash<QString, NoteStamp>& newer)
{
    QSet<QString> changed;
    for (auto it = newer.cbegin(); it != newer.cend(); ++it) {
        const auto before = older.constFind(it.key());
        if (before == older.cend() || !(before.value() == it.value()))
            changed.insert(it.key());
    }
    for (auto it = older.cbegin(); it != older.cend(); ++it) {
        if (!newer.contains(it.key()))
            changed.insert(it.key());
    }
    return changed;
}

} // namespace vesk
