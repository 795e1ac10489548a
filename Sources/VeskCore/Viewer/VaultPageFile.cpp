/*
 * Opens a file for the viewer and reads it in chunks, judging the opened descriptor instead of the
 * path, so replacing the path afterwards cannot change which file was checked. The object owns its
 * descriptor, hands it over on a move and closes it when destroyed. Chunked reading advances an
 * offset kept in the object.
 */
#include "Viewer/VaultPageFile.h"

#include "Viewer/VaultPageAddress.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

double secondsOf(const struct timespec& time) { return double(time.tv_sec) + double(time.tv_nsec) / 1e9; }

// Asks the kernel which path the descriptor refers to. readlink adds no terminator, so the length
// is passed on explicitly, and an answer that fills the buffer is refused because it may be
// truncated.
std::optional<QString> descriptorPath(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, length));
}

} // namespace

std::optional<VaultPageFile> VaultPageFile::open(const VaultPageAddress& address, const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.contains('\0'))
        return std::nullopt;
    int fd = -1;
    do {
        // O_NOFOLLOW rejects a link only in the last piece; links among the folders are still
        // followed, which is why the real path is checked below.
        fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    // From here on the value owns the descriptor, so every refusal below closes it.
    VaultPageFile file(fd, {}, {});
    const auto real = descriptorPath(fd);
    if (!real)
        return std::nullopt;
    auto relative = address.relativePathOfReal(*real);
    if (!relative)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxFileBytes)
        return std::nullopt;
    file.m_stamp = {secondsOf(info.st_mtim), std::int64_t(info.st_size)};
    file.m_relativePath = std::move(*relative);
    return file;
}

// Uses lstat, so for a symbolic link this is the stamp of the link itself.
std::optional<VaultPageFile::Stamp> VaultPageFile::stamp(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (encoded.contains('\0') || ::lstat(encoded.constData(), &info) != 0)
        return std::nullopt;
    return Stamp{secondsOf(info.st_mtim), std::int64_t(info.st_size)};
}

VaultPageFile::VaultPageFile(int fd, Stamp stamp, QString relativePath)
    : m_fd(fd), m_stamp(stamp), m_relativePath(std::move(relativePath))
{
}

// The source is left with -1, so the descriptor is closed only once.
VaultPageFile::VaultPageFile(VaultPageFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_stamp(other.m_stamp), m_relativePath(std::move(other.m_relativePath)),
      m_offset(other.m_offset)
{
}

VaultPageFile& VaultPageFile::operator=(VaultPageFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_stamp = other.m_stamp;
        m_relativePath = std::move(other.m_relativePath);
        m_offset = other.m_offset;
    }
    return *this;
}

VaultPageFile::~VaultPageFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns 0 or an errno value. Success with an empty chunk means the end of the file. The offset
// moves only on success, so a failed chunk can be requested again from the same place.
int VaultPageFile::readChunk(QByteArray& chunk)
{
    chunk.resize(chunkBytes);
    std::int64_t filled = 0;
    // One read may deliver less than asked; the loop continues until the chunk is full or the file
    // ends.
    while (filled < chunkBytes) {
        const std::int64_t got = readAt(m_offset + filled, chunk.data() + filled, chunkBytes - filled);
        if (got < 0) {
            chunk.clear();
            return int(-got);
        }
        if (got == 0)
            break;
        filled += got;
    }
    chunk.resize(filled);
    m_offset += filled;
    return 0;
}

// Errors come back as negative errno values, which cannot be confused with a byte count.
std::int64_t VaultPageFile::readAt(std::int64_t offset, char* data, std::int64_t length) const
{
    for (;;) {
        const ssize_t got = ::pread(m_fd, data, size_t(length), off_t(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return errno > 0 ? -std::int64_t(errno) : -std::int64_t(EIO);
    }
}

} // namespace vesk
