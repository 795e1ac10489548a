/*
 * Wraps Linux file calls, passing paths to the kernel as encoded bytes. Reads share one route:
 * openRegularForReading opens the descriptor and checks its type, FdCloser owns it, and
 * readThrough loops over it and compares stamps from both ends of the read. Failed reads, folder
 * creation and moves throw a FileSystemError built from errno, so errno has to be picked up before
 * another call overwrites it. Queries about attributes, times and existence answer with an absent
 * value, false or an empty list instead. creationDate is built on those queries.
 */
#include "Platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vesk {

namespace {

QString errorText(int code)
{
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

// Closes a descriptor on every path out of a scope.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Nanoseconds are cut, not rounded, to milliseconds: 5 s and 123999999 ns give 5123 ms.
QDateTime fromTimespec(qint64 seconds, qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, QTimeZone::utc());
}

} // namespace

// The base class is initialised before m_path, so the sentence is built while `path` still holds
// its text; the move comes afterwards. Passing all three texts to one arg() call keeps a "%1"
// inside a file name from being substituted.
FileSystemError::FileSystemError(const QString& action, QString path, int errorCode)
    : Error(QStringLiteral("Couldn't %1 \"%2\": %3.").arg(action, FileSystem::fileName(path), errorText(errorCode)))
    , m_path(std::move(path))
    , m_errorCode(errorCode)
{
}

FileSystemError::FileSystemError(const QString& action, QString path, int errorCode, const QString& reason)
    : Error(QStringLiteral("Couldn't %1 \"%2\": %3.").arg(action, FileSystem::fileName(path), reason))
    , m_path(std::move(path))
    , m_errorCode(errorCode)
{
}

FileSystemError FileSystemError::notRegularFile(const QString& action, const QString& path)
{
    return FileSystemError(action, path, EINVAL, QStringLiteral("it isn't a regular file"));
}

namespace FileSystem {

int openRegularForReading(const QString& path)
{
    // O_NONBLOCK: opening a pipe that no one writes to would otherwise wait for a writer for ever. It
    // changes nothing for a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Examining the descriptor rather than the path guarantees that the item checked is the one
    // later read, even if the path is replaced in between.
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, which the caller reads after getting -1.
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    return fd;
}

QString fileName(const QString& path)
{
    QString trimmed = path;
    // "/vault/Notes//" is trimmed to "/vault/Notes", whose last slash is at index 6, giving
    // "Notes". The size test keeps "/" from being trimmed away; its name comes out empty.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

std::optional<QString> entryName(QByteArrayView bytes)
{
    // Strict, and keeping a leading U+FEFF as the character it is.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object, and converting it to QString does the work, so hasError()
    // means something only after this line.
    QString name = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

bool exists(const QString& path)
{
    struct stat st;
    // Any failure counts as absence, including a parent folder that may not be searched.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool itemExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isDirectory(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

FileStamp stampOf(const struct stat& st)
{
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
}

// Reads up to `limit` bytes through the open descriptor; `stamp`, when given, is set to the file's stamp
// when it is the same before and after the read, and reset otherwise.
QByteArray readThrough(int fd, const QString& path, qint64 limit, std::optional<FileStamp>* stamp)
{
    QByteArray bytes;
    if (stamp)
        stamp->reset();
    // The stamp has already been reset here, so a caller that asks for nothing gets no stamp
    // either.
    if (limit <= 0)
        return bytes;
    struct stat st;
    std::optional<FileStamp> before;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The reported size only saves reallocations. The loop below runs to the end of the file
        // or to the limit, whatever size was reported.
        bytes.reserve(qsizetype(std::min<qint64>(limit, st.st_size)));
        before = stampOf(st);
    }
    char chunk[65536];
    while (bytes.size() < limit) {
        // Never asks for more than is still allowed: with a limit of 100000 and full reads, the
        // requests are 65536 and then 34464 bytes.
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof chunk), limit - bytes.size()));
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0) {
            // A signal interrupted the call before any data arrived, so nothing is lost by
            // repeating it.
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("read"), path, errno);
        }
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    // The length must match as well as the stamps: a read stopped by its limit did not cover the
    // whole file and gets no stamp.
    if (stamp && before && ::fstat(fd, &st) == 0 && stampOf(st) == *before && before->size == bytes.size())
        *stamp = before;
    return bytes;
}

} // namespace

QByteArray readAll(const QString& path, std::optional<FileStamp>& stamp)
{
    const int fd = openRegularForReading(path);
    // Tested before the general negative case, because -2 is negative too and errno doesn't
    // describe it: the open had succeeded.
    if (fd == -2)
        throw FileSystemError::notRegularFile(QStringLiteral("read"), path);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("read"), path, errno);
    FdCloser closer{fd};
    return readThrough(fd, path, std::numeric_limits<qint64>::max(), &stamp);
}

QByteArray readPrefix(const QString& path, qint64 limit)
{
    const int fd = openRegularForReading(path);
    if (fd == -2)
        throw FileSystemError::notRegularFile(QStringLiteral("read"), path);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("read"), path, errno);
    FdCloser closer{fd};
    return readThrough(fd, path, limit, nullptr);
}

QByteArray readAll(const QString& path)
{
    return readPrefix(path, std::numeric_limits<qint64>::max());
}

void createDirectories(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (isDirectory(path))
        return;
    // Create each missing ancestor from the top down; EEXIST from a racing creator is fine as long as
    // what exists is a folder.
    for (qsizetype i = 1; i <= encoded.size(); ++i) {
        // Acts only where a component ends. For "/a/b" that is i = 2 (prefix "/a") and i = 4, the
        // full length (prefix "/a/b"). Starting at 1 avoids an empty prefix.
        if (i < encoded.size() && encoded.at(i) != '/')
            continue;
        const QByteArray prefix = encoded.left(i);
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
            throw FileSystemError(QStringLiteral("create the folder"), path, errno);
    }
    // EEXIST was accepted above without looking at what exists, so a file occupying the final path
    // is caught here.
    if (!isDirectory(path))
        throw FileSystemError(QStringLiteral("create the folder"), path, ENOTDIR);
}

void renameNoReplace(const QString& source, const QString& destination)
{
    // The kernel checks the destination and moves in one step, so nothing can appear there between
    // a test and the rename. The error names the source, even when the destination is the cause.
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    QFile::encodeName(destination).constData(), RENAME_NOREPLACE)
        != 0)
        throw FileSystemError(QStringLiteral("move"), source, errno);
}

void syncDirectory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void syncFileData(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

std::optional<QByteArray> attribute(const QString& path, const char* name)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The first call asks for the size and the second fetches the value. Three rounds bound the
    // retries if the value keeps growing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(encoded.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::getxattr(encoded.constData(), name, value.data(), size_t(size));
        if (got >= 0) {
            // The value may have shrunk since its size was asked, leaving uninitialised bytes at
            // the end.
            value.truncate(qsizetype(got));
            return value;
        }
        if (errno != ERANGE) // grew between the two calls: ask again
            return std::nullopt;
    }
    return std::nullopt;
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

bool removeAttribute(const QString& path, const char* name)
{
    return ::removexattr(QFile::encodeName(path).constData(), name) == 0;
}

QList<std::pair<QByteArray, QByteArray>> userAttributes(const QString& path)
{
    QList<std::pair<QByteArray, QByteArray>> result;
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray names;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::listxattr(encoded.constData(), nullptr, 0);
        // Zero means no attributes and a negative size means failure; both give an empty list.
        if (size <= 0)
            return result;
        names.resize(qsizetype(size));
        const ssize_t got = ::listxattr(encoded.constData(), names.data(), size_t(size));
        if (got >= 0) {
            names.truncate(qsizetype(got));
            break;
        }
        if (errno != ERANGE)
            return result;
        names.clear();
    }
    // The kernel ends each name with a NUL, so the split leaves an empty last piece, which the
    // prefix test drops.
    for (const QByteArray& name : names.split('\0')) {
        if (!name.startsWith("user."))
            continue;
        // An attribute removed since the listing is left out rather than failing the whole call.
        if (std::optional<QByteArray> value = attribute(path, name.constData()))
            result.append({name, *value});
    }
    return result;
}

bool setUserAttributes(int fd, const QList<std::pair<QByteArray, QByteArray>>& attributes)
{
    bool allSet = true;
    for (const auto& [name, value] : attributes) {
        // One failure doesn't stop the loop, so the remaining attributes are still copied.
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            allSet = false;
    }
    return allSet;
}

std::optional<QDateTime> birthTime(const QString& path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &sx) != 0)
        return std::nullopt;
    // statx can succeed without a birth time; the mask tells whether the field was filled in.
    if (!(sx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return fromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
}

std::optional<QDateTime> modificationTime(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return fromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::optional<QDateTime> creationDate(const QString& path)
{
    if (std::optional<QByteArray> stored = attribute(path, createdAttribute)) {
        // A stored value that doesn't parse is passed over, and the birth time is tried next.
        if (std::optional<QDateTime> date = decodeCreationDate(*stored))
            return date;
    }
    if (std::optional<QDateTime> born = birthTime(path))
        return born;
    return modificationTime(path);
}

QByteArray encodeCreationDate(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

std::optional<QDateTime> decodeCreationDate(const QByteArray& value)
{
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    // A value with another offset is normalised: 11:30+02:00 becomes 09:30Z.
    return date.toUTC();
}

} // namespace FileSystem
} // namespace vesk
