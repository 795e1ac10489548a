// Which vault-relative paths an operation may act on, and the sweep of temporary files left by
// interrupted saves.
//
// Paths reach the vault's operations from outside (synced folders, the assistant's plans, archives), and
// every system call follows symbolic links in a path's folders. A folder link to "/" would let a move,
// a creation or the trash reach anywhere, so a path whose folders pass through a link is refused before
// anything is touched. The walks never enter linked folders either, so no path they list is refused.

#include "Vault/Vault.h"

#include "Vault/FolderWalk.h"
#include "Vault/VaultWriteError.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The root with links resolved (a vault reached through a link in the home folder is fine), or the
// root as written when it cannot be resolved (it does not exist: nothing below it does either).
QByteArray realRoot(const QString& root)
{
    QByteArray bytes = QFile::encodeName(root);
    if (char* real = ::realpath(bytes.constData(), nullptr)) {
        bytes = QByteArray(real);
        std::free(real);
    }
    return bytes;
}

} // namespace

void Vault::requireSafePath(QStringView relativePath, bool includingLast) const
{
    if (relativePath.contains(QChar(0)))
        throw VaultWriteError::invalidPath(url(relativePath));
    if (relativePath == u"/")
        return;
    if (leavesVault(relativePath))
        throw VaultWriteError::outsideVault(url(relativePath));

    QList<QStringView> pieces = relativePath.split(u'/', Qt::SkipEmptyParts);
    if (!includingLast && !pieces.isEmpty())
        pieces.removeLast();
    // The root as written: the kernel follows links among its own folders (a vault reached through a link in
    // the home folder is fine), and each component below it is looked at without following.
    QByteArray current = QFile::encodeName(m_root);
    for (QStringView piece : pieces) {
        if (piece == u".")
            continue;
        if (!current.endsWith('/'))
            current += '/';
        current += QFile::encodeName(piece.toString());
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0)
            return; // missing from here on: whatever is created below it is created as folders
        if (S_ISLNK(info.st_mode))
            throw VaultWriteError::throughLink(url(relativePath));
    }
}

bool Vault::isTemporaryName(QStringView name)
{
    return name.startsWith(QLatin1String(".vesk-tmp-"));
}

int Vault::removeLeftoverTemporaryFiles(const QDateTime& now, qint64 minimumAge) const
{
    const qint64 latest = now.toSecsSinceEpoch() - minimumAge;
    int removed = 0;
    FolderWalk::walk(QFile::decodeName(realRoot(m_root)), [&](const FolderWalk::Entry& entry) {
        if (entry.isDirectory)
            return FolderWalk::Next::enter;
        if (!isTemporaryName(entry.name) || entry.isSymLink || !entry.typeKnown)
            return FolderWalk::Next::skip;
        const QByteArray path = QFile::encodeName(entry.path);
        struct stat info {};
        // Only regular files: anything else of that name was not made by a save.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime > latest)
            return FolderWalk::Next::skip;
        if (::unlink(path.constData()) == 0)
            ++removed;
        return FolderWalk::Next::skip;
    });
    return removed;
}

} // namespace vesk
