/*
 * Opens a folder once, records the device and inode of the open descriptor, and from then on
 * recognises the folder by that pair. currentPath tries the original path, then the descriptor's
 * link, then the former parent's entries, and returns a path only after isAt has matched it
 * against the recorded pair. The descriptor stays open until destruction.
 */
#include "Platform/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

FolderHandle::FolderHandle(const QString& path) : m_openedAt(QDir::cleanPath(path))
{
    const QByteArray bytes = QFile::encodeName(m_openedAt);
    int fd = -1;
    do
        fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // Set only once fstat has succeeded, so a non-negative descriptor means that the recorded
    // device and inode are valid.
    m_descriptor = fd;
    m_device = info.st_dev;
    m_inode = info.st_ino;
}

FolderHandle::~FolderHandle()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool FolderHandle::isAt(const QString& path) const
{
    if (m_descriptor < 0 || path.isEmpty())
        return false;
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_dev == m_device && info.st_ino == m_inode;
}

std::optional<QString> FolderHandle::currentPath() const
{
    if (m_descriptor < 0)
        return std::nullopt;
    if (isAt(m_openedAt))
        return m_openedAt;
    // The link names the folder's present path; a deleted folder's link ends in " (deleted)", and then no
    // folder with this identity is found at the path it names.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink adds no terminator and cuts a long target without an error, so a length that fills
    // the buffer is refused.
    if (length > 0 && size_t(length) < sizeof target) {
        const QString path = QFile::decodeName(QByteArray(target, int(length)));
        if (path.startsWith(u'/') && isAt(path))
            return path;
    }
    // Without /proc: a rename inside the same parent folder.
    const QString parent = QFileInfo(m_openedAt).path();
    const QStringList entries = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : entries) {
        const QString candidate = QDir(parent).filePath(entry);
        // isAt follows links, so a symbolic link beside the folder that points to it would match
        // too.
        if (isAt(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return std::nullopt;
}

} // namespace vesk
