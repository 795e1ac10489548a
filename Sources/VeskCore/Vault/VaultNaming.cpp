// New notes under free names, default names, renaming a note in place, and telling two paths of one file.
//
// A free name is only free at the moment it is tested: a sync service can drop a file there before the
// write. So a new file first claims its name exclusively (O_CREAT | O_EXCL, an empty file) and only then
// receives its content through the atomic write, which replaces the claimed empty file. A claim that
// fails because the name was taken meanwhile moves on to the next number; nothing is ever overwritten.

#include "Vault/Vault.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultFileTypes.h"
#include "Vault/VaultWriteError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The name stem + tail (" 2.md" style numbering starts at 2; 1 means no number), within 255 bytes.
QString numberedTail(int number, QStringView extensionWithDot)
{
    if (number < 2)
        return extensionWithDot.toString();
    QString tail = u' ' + QString::number(number);
    tail += extensionWithDot;
    return tail;
}

Vault::FreeNameHook& freeNameHook()
{
    static Vault::FreeNameHook hook;
    return hook;
}

} // namespace

void Vault::setFreeNameHookForTesting(FreeNameHook hook) { freeNameHook() = std::move(hook); }

void Vault::runFreeNameHook(const QString& path)
{
    if (const FreeNameHook& hook = freeNameHook())
        hook(path);
}

bool Vault::claimNewFile(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw FileSystemError(QStringLiteral("save"), path, errno);
    }
    ::close(fd);
    return true;
}

void Vault::releaseClaim(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(bytes.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(bytes.constData());
}

Note Vault::createNote(const QString& title, const QString& folder, const QString& content) const
{
    // "/" is the root as `Note::folder()` and `VaultTree::Node::id()` write it; any other leading "/" leaves.
    const bool inRoot = folder.isEmpty() || folder == u"/";
    if (!inRoot && leavesVault(folder))
        throw VaultWriteError::outsideVault(url(folder));
    // The folder is created or written into: none of it may be a link.
    requireSafePath(folder, true);
    const QString stem = sanitiseFilename(title);
    const QString folderPath = inRoot ? m_root : url(folder);
    FileSystem::createDirectories(folderPath);

    QString name;
    QString path;
    for (int number = 1;; ++number) {
        name = fittedName(stem, numberedTail(number, u".md"));
        path = folderPath + u'/' + name;
        if (isNameTaken(path))
            continue;
        AtomicWrite::refuseDocument(path);
        runFreeNameHook(path);
        if (claimNewFile(path))
            break;
    }

    try {
        CoordinatedIO::write(content, path, CoordinatedIO::needsCoordination(path));
    } catch (...) {
        releaseClaim(path);
        throw;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note;
    note.relativePath = relativePath(path).value_or(name);
    note.url = path;
    note.title = name.chopped(3);
    note.modified = FileSystem::modificationTime(path).value_or(now);
    note.created = FileSystem::creationDate(path).value_or(now);
    struct stat info {};
    note.size = ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size)
                                                                         : qint64(content.toUtf8().size());
    return note;
}

bool Vault::isUntitled(QStringView pathOrName)
{
    QStringView name = pathOrName.mid(pathOrName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    if (name == u"Untitled")
        return true;
    if (!name.startsWith(u"Untitled "))
        return false;
    const QStringView number = name.mid(9);
    if (number.isEmpty() || number.startsWith(u'0'))
        return false;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool Vault::isSameItem(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0)
        return false;
    if (::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

QString Vault::renameNote(const QString& relativePath, const QString& title) const
{
    // A note that is itself a link is renamed as a link; only its folders must be real.
    requireSafePath(relativePath);
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : relativePath.left(slash);
    const QString oldName = relativePath.mid(slash + 1);
    const QStringView extension = VaultFileTypes::pathExtension(oldName);
    const qsizetype dot = oldName.lastIndexOf(u'.');
    const QString oldStem = dot < 0 ? oldName : oldName.left(dot);

    const QString newStem = sanitiseFilename(title);
    if (newStem == oldStem)
        return relativePath;
    const QString newName = dot < 0 ? fittedName(newStem, u"") : fittedName(newStem, u'.' + extension.toString());

    const QString source = url(relativePath);
    requireMaterialisedForMove(source);
    const QString destination = folder.isEmpty() ? url(newName) : url(folder) + u'/' + newName;
    if (isNameTaken(destination) && !isSameItem(source, destination))
        throw VaultWriteError::alreadyExists(destination);
    // The move itself refuses to replace: an item that appears at the destination meanwhile stays.
    const bool coordinated = CoordinatedIO::needsCoordination(source) || CoordinatedIO::needsCoordination(destination);
    CoordinatedIO::move(source, destination, coordinated);

    if (const auto moved = this->relativePath(destination))
        return *moved;
    return folder.isEmpty() ? newName : folder + u'/' + newName;
}

} // namespace vesk
