#include "Import/ImportDestination.h"

#include "Import/ImportFolders.h"
#include "Import/ImportModel.h"
#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QStringBuilder>
#include <QTimeZone>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr qsizetype importMaxNameBytes = 255;

qsizetype importUtf8Length(QStringView text)
{
    return text.toUtf8().size();
}

// The longest prefix of whole characters whose UTF-8 form fits `budget` bytes.
QString importCutToBytes(QStringView text, qsizetype budget)
{
    if (importUtf8Length(text) <= budget)
        return text.toString();
    qsizetype bytes = 0;
    qsizetype end = 0;
    unicode::forEachGrapheme(text, [&](TextRange cluster) {
        const qsizetype clusterBytes = importUtf8Length(text.mid(cluster.location, cluster.length));
        if (bytes + clusterBytes > budget)
            return false;
        bytes += clusterBytes;
        end = cluster.end();
        return true;
    });
    return text.left(end).toString();
}

QString importNameKeyPart(const QString& text)
{
    return unicode::lowercased(text.normalized(QString::NormalizationForm_C));
}

// The time zone of the destination stamp, fixed at first use like a formatter made once.
const QTimeZone& importStampZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

QByteArray importEncoded(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

namespace ImportDestination {

QString folderName(const QString& sourceName, const QDateTime& date)
{
    const QDate day = date.toTimeZone(importStampZone()).date();
    const QString stamp = QStringLiteral("%1-%2-%3")
                              .arg(day.year(), 4, 10, QLatin1Char('0'))
                              .arg(day.month(), 2, 10, QLatin1Char('0'))
                              .arg(day.day(), 2, 10, QLatin1Char('0'));
    return QStringLiteral("Imported/") + Vault::sanitiseFilename(sourceName) + u' ' + stamp;
}

void requireFree(const QString& relativeFolder, const Vault& vault)
{
    if (FileSystem::itemExists(vault.url(relativeFolder)))
        throw ImportError::destinationExists(relativeFolder);
}

QString freeFolder(const QString& name, const Vault& vault)
{
    QString candidate = name;
    for (int number = 2; FileSystem::itemExists(vault.url(candidate)); ++number)
        candidate = name + u' ' + QString::number(number);
    return candidate;
}

} // namespace ImportDestination

QString NameReserver::reserve(const QString& wanted, const QString& folder, const QString& extension)
{
    const QString stem = Vault::sanitiseFilename(wanted);
    const QString tail = extension.isEmpty() ? QString() : u'.' + extension;
    const qsizetype tailBytes = importUtf8Length(tail);
    const QString folderKey = importNameKeyPart(folder);
    const QString extensionKey = importNameKeyPart(extension);
    QString accepted;
    // Keys are never given back, so the numbers found taken for this name stay taken: the next call for the
    // same name starts after them (thousands of pictures of one stem would otherwise be quadratic).
    // Keys and paths are built at their exact size (`%`): a large import keeps one of each per file.
    const QString baseKey = folderKey % u'/' % importNameKeyPart(stem) % u'.' % extensionKey;
    int& next = m_nextNumber[baseKey];
    for (int number = std::max(next, 1);; ++number) {
        const QString suffix = number == 1 ? QString() : u' ' + QString::number(number);
        // The suffix and the extension always fit; the stem gives way (at least its first character stays).
        const qsizetype budget = importMaxNameBytes - tailBytes - importUtf8Length(suffix);
        QString candidate = importCutToBytes(stem, budget);
        if (candidate.isEmpty())
            candidate = unicode::graphemePrefix(stem, 1).toString();
        candidate += suffix;
        const QString key = folderKey % u'/' % importNameKeyPart(candidate) % u'.' % extensionKey;
        if (!m_taken.contains(key)) {
            m_taken.insert(key);
            accepted = candidate;
            next = number + 1;
            break;
        }
    }
    return folder.isEmpty() ? QString(accepted % tail) : QString(folder % u'/' % accepted % tail);
}

namespace ImportWriter {

void writeNote(const QString& text, const QString& relativePath, const Vault& vault)
{
    QString content = text;
    if (!content.isEmpty() && !content.endsWith(u'\n'))
        content += u'\n';
    // A new note of a run: written through its folder, opened once without following links. A taken name goes
    // the usual way below, which replaces a regular file and refuses anything else.
    if (ImportFolders* folders = ImportFolders::current(vault)) {
        if (const std::optional<ImportFolders::Place> place = folders->place(relativePath)) {
            if (AtomicWrite::writeNewIn(place->folder, place->device, place->folderPath, place->name, content))
                return;
        }
    }
    vault.requireSafePath(relativePath, true);
    AtomicWrite::write(content, vault.url(relativePath));
}

void applyTimestamps(const std::optional<QDateTime>& created, const std::optional<QDateTime>& modified,
                     const QString& relativePath, const Vault& vault)
{
    if (!created && !modified)
        return;
    const QString path = vault.url(relativePath);
    const QByteArray bytes = importEncoded(path);
    struct stat info {};
    // Only a regular file of the import gets dates: never what a link points at.
    if (::lstat(bytes.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    if (created)
        FileSystem::setAttribute(path, FileSystem::createdAttribute, FileSystem::encodeCreationDate(*created));
    if (modified) {
        const qint64 milliseconds = modified->toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
        times[1].tv_nsec = long(((milliseconds % 1000) + 1000) % 1000) * 1000000L;
        ::utimensat(AT_FDCWD, bytes.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

namespace {

// Copies the source from its start into the new file: the kernel moves the bytes where it can, and a copy that
// reaches the size the source had when it was opened is complete. Whatever it leaves (a file system without the
// call, a file that reads short or claims no size) is read on from the same offset to the end. Returns 0, or the
// errno of the failing step.
int importCopyContent(int source, off_t sourceSize, int target)
{
    off_t copied = 0;
    for (;;) {
        const size_t wanted = copied < sourceSize ? size_t(sourceSize - copied) : size_t(1) << 30;
        const ssize_t moved = ::copy_file_range(source, &copied, target, nullptr, wanted, 0);
        if (moved > 0) {
            if (copied == sourceSize)
                return 0;
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return errno;
        break;
    }
    char buffer[64 * 1024];
    while (copied != sourceSize || sourceSize == 0) {
        const ssize_t got = ::pread(source, buffer, sizeof buffer, copied);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        copied += got;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(target, buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += put;
        }
    }
    return 0;
}

QByteArray importTemporaryName()
{
    return QByteArrayLiteral(".vesk-tmp-") + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// The copy through the run's open folder: true when the name was free and the copy took it; false, leaving
// nothing behind, when the name is taken (the usual road then looks at what is there).
bool importCopyIntoOpenFolder(int source, off_t sourceSize, const ImportFolders::Place& place)
{
    const QString action = QStringLiteral("copy");
    const QByteArray temporary = importTemporaryName();
    const int target
        = ::openat(place.folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (target < 0)
        throw FileSystemError(action, place.path, errno);
    int code = importCopyContent(source, sourceSize, target);
    if (::close(target) != 0 && code == 0)
        code = errno;
    if (code == 0
        && ::renameat2(place.folder, temporary.constData(), place.folder, place.name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (code == 0)
        code = errno;
    ::unlinkat(place.folder, temporary.constData(), 0);
    if (code == EEXIST || code == EINVAL)
        return false;
    throw FileSystemError(action, place.path, code);
}

} // namespace

void copyAttachment(const QString& sourcePath, const QString& relativePath, const Vault& vault)
{
    const QString action = QStringLiteral("copy");
    ImportFolders* const folders = ImportFolders::current(vault);
    const std::optional<ImportFolders::Place> place = folders ? folders->place(relativePath) : std::nullopt;
    if (!place)
        vault.requireSafePath(relativePath, false);

    const int source = ::open(importEncoded(sourcePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        throw FileSystemError(action, sourcePath, errno);
    struct SourceCloser {
        int fd;
        ~SourceCloser() { ::close(fd); }
    } closeSource{source};
    struct stat sourceInfo {};
    if (::fstat(source, &sourceInfo) != 0)
        throw FileSystemError(action, sourcePath, errno);
    if (!S_ISREG(sourceInfo.st_mode))
        throw FileSystemError::notRegularFile(action, sourcePath);

    // A run's copy goes through the folder it opened once; a name taken there goes the usual road.
    if (place) {
        if (importCopyIntoOpenFolder(source, sourceInfo.st_size, *place))
            return;
        vault.requireSafePath(relativePath, false);
    }
    const QString destination = vault.url(relativePath);
    const QString parent = QFileInfo(destination).path();

    // The copy goes to a hidden file beside the target and is then renamed onto it: a reader never sees half a
    // file. A missing folder shows as the creation's ENOENT and is made then: no look before every copy.
    const QString temporary = parent + u'/' + QString::fromLatin1(importTemporaryName());
    const QByteArray temporaryBytes = importEncoded(temporary);
    const auto createTemporary = [&temporaryBytes] {
        return ::open(temporaryBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    };
    int target = createTemporary();
    if (target < 0 && errno == ENOENT) {
        FileSystem::createDirectories(parent);
        target = createTemporary();
    }
    if (target < 0)
        throw FileSystemError(action, destination, errno);
    int failure = importCopyContent(source, sourceInfo.st_size, target);
    if (::close(target) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporaryBytes.constData());
        throw FileSystemError(action, destination, failure);
    }

    // The name is taken only while free, which is nearly always (a new destination folder), so the usual copy
    // needs no look at the target first. When something is there, a regular file is replaced in one step
    // (rename(2) never leaves the name missing); a folder, a link, a pipe or a device is refused and left as it
    // is. A file system that cannot refuse to replace (EINVAL) gets the same look before a plain rename.
    const QByteArray destinationBytes = importEncoded(destination);
    if (::renameat2(AT_FDCWD, temporaryBytes.constData(), AT_FDCWD, destinationBytes.constData(), RENAME_NOREPLACE) == 0)
        return;
    int code = errno;
    if (code == EEXIST || code == EINVAL) {
        struct stat destinationInfo {};
        if (::lstat(destinationBytes.constData(), &destinationInfo) == 0 && !S_ISREG(destinationInfo.st_mode)) {
            ::unlink(temporaryBytes.constData());
            throw FileSystemError::notRegularFile(action, destination);
        }
        if (::rename(temporaryBytes.constData(), destinationBytes.constData()) == 0)
            return;
        code = errno;
    }
    ::unlink(temporaryBytes.constData());
    throw FileSystemError(action, destination, code);
}

} // namespace ImportWriter

} // namespace vesk
