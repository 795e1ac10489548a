#include "Vault/AtomicWrite.h"

#include "Platform/FileSystem.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QScopeGuard>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace vesk {

namespace {

// Writes all of `bytes` to `fd`, going on after interruptions and short writes: 0, or the errno of the failure.
int writeEverything(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, size_t(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        remaining -= written;
    }
    return 0;
}

// Line-ending detection looks no further than this into a file.
constexpr qsizetype lineEndingProbeBytes = 65536;

std::atomic<bool> syncSwitch{true};

// The folders this thread's writes went to while a sync batch is open, one per file system; null outside.
thread_local QHash<dev_t, QString>* batchFolders = nullptr;

bool syncsEachWrite()
{
    return syncSwitch.load(std::memory_order_relaxed) && !batchFolders;
}

std::mutex renameHookMutex;
AtomicWrite::RenameHook renameHook;

AtomicWrite::RenameHook currentRenameHook()
{
    std::lock_guard lock(renameHookMutex);
    return renameHook;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// QString::toUtf8() would silently turn these into U+FFFD: a save must fail instead of storing
// something other than what the user wrote.
bool hasLoneSurrogate(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 < size && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            return true;
        }
        if (c.isLowSurrogate())
            return true;
    }
    return false;
}

// The reads' answer to the iCloud state: content that is not here is never read (a download is asked
// for and notMaterialised thrown); a stale copy is read, with the newer version requested.
void requireLocalContent(const QString& path)
{
    const UbiquityStatus status = ubiquity::of(path);
    if (!needsDownload(status))
        return;
    try {
        ubiquity::startDownload(path);
    } catch (const std::exception&) {
        // A refused request changes nothing; the caller sees notMaterialised or reads the local copy.
    }
    if (status != UbiquityStatus::stale)
        throw VaultWriteError::notMaterialised(path);
}

QString decodeText(const QByteArray& bytes)
{
    // Keep an initial BOM as U+FEFF so that exactly one is removed below, whatever follows it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes); // every byte is the code point of the same value
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// What a replaced file hands on to its successor.
struct CarriedMetadata {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QList<std::pair<QByteArray, QByteArray>> attributes;
    std::optional<QDateTime> created;
};

std::optional<CarriedMetadata> metadataOf(const QString& path, bool withCreationDate)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    CarriedMetadata metadata;
    metadata.mode = st.st_mode & 07777;
    metadata.owner = st.st_uid;
    metadata.group = st.st_gid;
    metadata.attributes = FileSystem::userAttributes(path);
    if (withCreationDate)
        metadata.created = FileSystem::creationDate(path);
    return metadata;
}

// Best effort: a file system may refuse attributes or ownership; the save itself must not fail for it.
void applyMetadata(int fd, const CarriedMetadata& metadata)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_uid != metadata.owner || st.st_gid != metadata.group)) {
        if (::fchown(fd, metadata.owner, metadata.group) != 0) {
            // Only root may give a file away; others keep their own ownership.
        }
    }
    // After fchown, which clears set-id bits.
    ::fchmod(fd, metadata.mode);
    FileSystem::setUserAttributes(fd, metadata.attributes);
    if (metadata.created) {
        const QByteArray value = FileSystem::encodeCreationDate(*metadata.created);
        ::fsetxattr(fd, FileSystem::createdAttribute, value.constData(), size_t(value.size()), 0);
    }
}

// Writes, carries the metadata over and syncs the temporary file. On failure the temporary file is
// removed and the error thrown; the target has not been touched.
void writeTemporary(const QString& temporary, const QString& target, const QByteArray& bytes,
                    const std::optional<CarriedMetadata>& metadata)
{
    const QByteArray encoded = QFile::encodeName(temporary);
    // A replacement starts private and takes the replaced file's mode before any content is written,
    // so a note that only its owner may read is never readable by others through its temporary file.
    const mode_t initialMode = metadata ? 0600 : 0666;
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, initialMode);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("save"), target, errno);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(encoded.constData());
        throw FileSystemError(QStringLiteral("save"), target, code);
    };
    if (metadata)
        applyMetadata(fd, *metadata);
    if (const int code = writeEverything(fd, bytes))
        fail(code);
    if (syncsEachWrite() && ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(encoded.constData());
        throw FileSystemError(QStringLiteral("save"), target, code);
    }
}

// A save replaces a file: a pipe, device or folder at the path (or at the end of a link there) is refused
// rather than silently swapped for a regular file. A dangling link is replaced like a missing file.
// Returns whether a regular file is there: without one, a write has no line ending or metadata to keep and
// does not look for them (thousands of new files in an import each save those look-ups).
bool refuseNonRegular(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        throw FileSystemError::notRegularFile(QStringLiteral("save"), path);
    return true;
}

// Whether this thread hands its folder syncs to the folder syncer (see FolderSyncsInBackground).
thread_local bool folderSyncsInBackground = false;

// One thread that syncs the folders handed to it, in the order given; a folder already waiting is not queued
// twice. It is made on first use and never destroyed: it may still be waiting when the process ends.
class FolderSyncer {
public:
    static FolderSyncer& shared()
    {
        static FolderSyncer* const syncer = new FolderSyncer;
        return *syncer;
    }

    // Takes `fd` (a folder opened for reading), which the syncer closes.
    void add(int fd)
    {
        struct stat info {};
        const bool known = ::fstat(fd, &info) == 0;
        std::lock_guard lock(m_mutex);
        if (known) {
            for (const Waiting& waiting : m_waiting) {
                if (waiting.device == info.st_dev && waiting.inode == info.st_ino) {
                    ::close(fd);
                    return;
                }
            }
        }
        m_waiting.push_back({fd, known ? info.st_dev : dev_t(0), known ? info.st_ino : ino_t(0)});
        ++m_added;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    quint64 synced()
    {
        std::lock_guard lock(m_mutex);
        return m_synced;
    }

    // Returns once every folder handed over before the call has been synced.
    void await()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_added;
        m_done.wait(lock, [&] { return m_synced >= target; });
    }

private:
    struct Waiting {
        int fd;
        dev_t device;
        ino_t inode;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_waiting.empty(); });
            const Waiting next = m_waiting.front();
            m_waiting.pop_front();
            lock.unlock();
            ::fsync(next.fd);
            ::close(next.fd);
            lock.lock();
            ++m_synced;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Waiting> m_waiting;
    quint64 m_added = 0;
    quint64 m_synced = 0;
    std::thread m_thread;
};

// After a file was renamed into the folder: its name in the folder is made durable, now or by the folder syncer.
// `syncableFd`, when not negative, is the folder already open for reading (not O_PATH): it is synced, or a
// duplicate of it handed over, without a second look-up of the path.
void syncFolder(const QString& folder, int syncableFd = -1)
{
    if (!folderSyncsInBackground) {
        if (syncableFd >= 0)
            ::fsync(syncableFd);
        else
            FileSystem::syncDirectory(folder);
        return;
    }
    const int fd = syncableFd >= 0 ? ::fcntl(syncableFd, F_DUPFD_CLOEXEC, 0)
                                   : ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        FolderSyncer::shared().add(fd);
}

// After a file was renamed into the folder: the folder is synced now, or once when the open batch finishes.
// `folderFd`, when not negative, is the folder already open (O_PATH is enough): no second look-up of its path.
void syncFolderOrJoinBatch(const QString& folder, int folderFd = -1)
{
    if (syncsEachWrite()) {
        syncFolder(folder);
    } else if (batchFolders) {
        struct stat info {};
        const int result = folderFd >= 0 ? ::fstat(folderFd, &info) : ::stat(QFile::encodeName(folder).constData(), &info);
        if (result == 0 && !batchFolders->contains(info.st_dev))
            batchFolders->insert(info.st_dev, folder);
    }
}

// `replacingFile`: a regular file was at the path when the write began, whose metadata the new one takes.
void writeBytes(const QByteArray& bytes, const QString& path, bool keepCreationDate, bool replacingFile)
{
    const QString folder = parentOf(path);
    const QByteArray encodedFolder = QFile::encodeName(folder);
    // The folder itself, wherever it goes: another program may move or rename it while the bytes are written.
    // Opening it is also the test that it exists; only a missing folder is created.
    int folderFd = ::open(encodedFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        FileSystem::createDirectories(folder);
        folderFd = ::open(encodedFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const auto closeFolder = qScopeGuard([folderFd] {
        if (folderFd >= 0)
            ::close(folderFd);
    });

    const std::optional<CarriedMetadata> metadata = replacingFile ? metadataOf(path, keepCreationDate) : std::nullopt;
    const QString temporaryName = QStringLiteral(".vesk-tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString temporary = folder + u'/' + temporaryName;
    writeTemporary(temporary, path, bytes, metadata);

    // A file that was there is replaced in one step; otherwise the name is taken only if it is still free, so
    // a file that a sync service dropped there meanwhile is never overwritten. A dangling link at the path is
    // replaced itself, as a missing file would be.
    bool replacing = replacingFile;
    int failure = 0;
    if (const AtomicWrite::RenameHook hook = currentRenameHook())
        failure = hook(temporary, path);
    if (failure == 0) {
        const QByteArray from = QFile::encodeName(temporary);
        const QByteArray to = QFile::encodeName(path);
        int result = replacing ? ::rename(from.constData(), to.constData())
                               : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EEXIST && !replacing) {
            struct stat info {};
            if (::lstat(to.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
                replacing = true;
                result = ::rename(from.constData(), to.constData());
            } else {
                errno = EEXIST;
            }
        }
        if (result != 0)
            failure = errno;
    }
    if (failure != 0) {
        // A name taken meanwhile: the caller still holds the bytes and tries another name, so this
        // temporary file would only be left behind (one more per attempt).
        if (failure == EEXIST && !replacing) {
            ::unlink(QFile::encodeName(temporary).constData());
            throw VaultWriteError::alreadyExists(path);
        }
        // A folder moved or renamed meanwhile took the temporary file along, to where nobody looks for it
        // and nothing would ever remove it; the caller still holds the bytes.
        if (failure == ENOENT && folderFd >= 0)
            ::unlinkat(folderFd, QFile::encodeName(temporaryName).constData(), 0);
        // Otherwise the temporary file stays: it may hold the only copy of what the user just wrote.
        throw FileSystemError(QStringLiteral("save"), path, failure);
    }
    syncFolderOrJoinBatch(folder, folderFd);
}

} // namespace

namespace lineEnding {

std::optional<LineEnding> of(QByteArrayView bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    if (newline > 0 && bytes.at(newline - 1) == '\r')
        return LineEnding::crlf;
    return LineEnding::lf;
}

LineEnding ofFile(const QString& path)
{
    // Reading an evicted file would bring its content back: it counts as LF unread.
    if (ubiquity::isDataless(path))
        return LineEnding::lf;
    const int fd = FileSystem::openRegularForReading(path);
    if (fd < 0)
        return LineEnding::lf;
    QByteArray bytes(lineEndingProbeBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < lineEndingProbeBytes) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(lineEndingProbeBytes - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return LineEnding::lf;
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    return of(QByteArrayView(bytes.constData(), filled)).value_or(LineEnding::lf);
}

QString applied(LineEnding ending, const QString& text)
{
    if (ending == LineEnding::lf)
        return text;
    QString converted = normalized(text);
    converted.replace(u'\n', QStringLiteral("\r\n"));
    return converted;
}

QString normalized(const QString& text)
{
    QString result = text;
    if (result.startsWith(QChar(0xFEFF)))
        result.remove(0, 1);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

} // namespace lineEnding

namespace AtomicWrite {

namespace {

ReadHook& readHook()
{
    static ReadHook hook;
    return hook;
}

void countRead(const QString& path)
{
    if (const ReadHook& hook = readHook())
        hook(path);
}

} // namespace

std::optional<QString> read(const QString& path)
{
    countRead(path);
    requireLocalContent(path);
    // Nothing there shows as the open's ENOENT: one look at the path fewer than asking first.
    QByteArray bytes;
    try {
        bytes = FileSystem::readAll(path);
    } catch (const FileSystemError& error) {
        if (error.errorCode() == ENOENT)
            return std::nullopt;
        throw;
    }
    // Latin-1 accepts every byte sequence, so a read that got its bytes always gives a text.
    return decodeText(bytes);
}

std::optional<StampedText> readStamped(const QString& path)
{
    countRead(path);
    requireLocalContent(path);
    if (!FileSystem::exists(path))
        return std::nullopt;
    StampedText read;
    read.text = decodeText(FileSystem::readAll(path, read.stamp));
    return read;
}

QByteArray readData(const QString& path, qint64 limit)
{
    countRead(path);
    requireLocalContent(path);
    return FileSystem::readPrefix(path, limit);
}

void write(const QString& text, const QString& path)
{
    refuseDocument(path);
    const bool replacingFile = refuseNonRegular(path);
    const LineEnding ending = replacingFile ? lineEnding::ofFile(path) : LineEnding::lf;
    const QString converted = lineEnding::applied(ending, text);
    if (hasLoneSurrogate(converted))
        throw VaultWriteError::encodingFailed(path);
    writeBytes(converted.toUtf8(), path, true, replacingFile);
}

void write(const QByteArray& bytes, const QString& path)
{
    refuseDocument(path);
    const bool replacingFile = refuseNonRegular(path);
    writeBytes(bytes, path, false, replacingFile);
}

namespace {

// Writes `bytes` to the new file `temporary` (relative to `folderFd`, or absolute with AT_FDCWD), made
// exclusively and synced when each write is. When anything fails the file is removed and the error thrown,
// naming `target`, the file the bytes were meant for.
void writeTemporaryAt(int folderFd, const QByteArray& temporary, const QByteArray& bytes, const QString& target)
{
    const int fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("save"), target, errno);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlinkat(folderFd, temporary.constData(), 0);
        throw FileSystemError(QStringLiteral("save"), target, code);
    };
    if (const int code = writeEverything(fd, bytes))
        fail(code);
    if (syncsEachWrite() && ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlinkat(folderFd, temporary.constData(), 0);
        throw FileSystemError(QStringLiteral("save"), target, code);
    }
}

// writeNewFile's steps, the temporary file and the names relative to `folderFd`, or absolute paths (AT_FDCWD)
// when `device` is absent.
QString writeNewFileAt(int folderFd, std::optional<dev_t> device, const QString& folder, const QByteArray& bytes,
                       const std::function<QString()>& nextName)
{
    QString name = nextName();
    const QString temporaryName = QStringLiteral(".vesk-tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString temporary = folder + u'/' + temporaryName;
    const QByteArray from = QFile::encodeName(device ? temporaryName : temporary);
    const auto target = [&] { return folder + u'/' + name; };
    writeTemporaryAt(folderFd, from, bytes, target());
    auto removeTemporary = qScopeGuard([&] { ::unlinkat(folderFd, from.constData(), 0); });
    for (;;) {
        const QString path = target();
        int failure = 0;
        if (const RenameHook hook = currentRenameHook())
            failure = hook(temporary, path);
        if (failure == 0
            && ::renameat2(folderFd, from.constData(), folderFd, QFile::encodeName(device ? name : path).constData(),
                           RENAME_NOREPLACE) != 0)
            failure = errno;
        if (failure == 0)
            break;
        if (failure != EEXIST)
            throw FileSystemError(QStringLiteral("save"), path, failure);
        name = nextName();
    }
    removeTemporary.dismiss();
    if (!device)
        syncFolderOrJoinBatch(folder);
    else if (syncsEachWrite())
        syncFolder(folder, folderFd);
    else if (batchFolders && !batchFolders->contains(*device))
        batchFolders->insert(*device, folder);
    return name;
}

} // namespace

QString writeNewFile(const QByteArray& bytes, const QString& folder, const std::function<QString()>& nextName)
{
    return writeNewFileAt(AT_FDCWD, std::nullopt, folder, bytes, nextName);
}

QString writeNewFileIn(int folderFd, dev_t device, const QString& folder, const QByteArray& bytes,
                       const std::function<QString()>& nextName)
{
    return writeNewFileAt(folderFd, device, folder, bytes, nextName);
}

bool writeNewIn(int folderFd, dev_t device, const QString& folderPath, const QByteArray& name, const QByteArray& bytes)
{
    if (currentRenameHook())
        return false;
    const QByteArray temporary
        = QByteArrayLiteral(".vesk-tmp-") + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    const QString target = folderPath + u'/' + FileSystem::entryName(name).value_or(QFile::decodeName(name));
    writeTemporaryAt(folderFd, temporary, bytes, target);
    if (::renameat2(folderFd, temporary.constData(), folderFd, name.constData(), RENAME_NOREPLACE) != 0) {
        const int code = errno;
        ::unlinkat(folderFd, temporary.constData(), 0);
        // Taken (by anything, a link included), or a file system that cannot refuse to replace: the usual write
        // looks at what is there.
        if (code == EEXIST || code == EINVAL)
            return false;
        throw FileSystemError(QStringLiteral("save"), target, code);
    }
    if (syncsEachWrite())
        syncFolder(folderPath, folderFd);
    else if (batchFolders && !batchFolders->contains(device))
        batchFolders->insert(device, folderPath);
    return true;
}

bool writeNewIn(int folderFd, dev_t device, const QString& folderPath, const QByteArray& name, const QString& text)
{
    const QString target = folderPath + u'/' + FileSystem::entryName(name).value_or(QFile::decodeName(name));
    refuseDocument(target);
    if (hasLoneSurrogate(text))
        throw VaultWriteError::encodingFailed(target);
    return writeNewIn(folderFd, device, folderPath, name, text.toUtf8());
}

void refuseDocument(const QString& path)
{
    const std::optional<Vault::IndexedKind> kind = Vault::indexedKind(path);
    if (kind == Vault::IndexedKind::page || kind == Vault::IndexedKind::stylesheet)
        throw VaultWriteError::readOnlyDocument(path);
}

SyncBatch::SyncBatch()
{
    if (!batchFolders) {
        batchFolders = new QHash<dev_t, QString>();
        m_owner = true;
    }
}

SyncBatch::~SyncBatch()
{
    try {
        finish();
    } catch (const std::exception&) {
        // The writes themselves succeeded; a sync that failed at the end leaves them as the system keeps them.
    }
}

void joinBatch(const QString& path)
{
    if (!batchFolders)
        return;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !batchFolders->contains(info.st_dev))
        batchFolders->insert(info.st_dev, S_ISDIR(info.st_mode) ? path : QFileInfo(path).path());
}

void SyncBatch::finish()
{
    if (!m_owner)
        return;
    const std::unique_ptr<QHash<dev_t, QString>> folders(std::exchange(batchFolders, nullptr));
    m_owner = false;
    if (!syncSwitch.load(std::memory_order_relaxed))
        return;
    for (const QString& folder : std::as_const(*folders)) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue; // the folder went away: nothing of it is left to sync
        const int result = ::syncfs(fd);
        const int code = errno;
        ::close(fd);
        if (result != 0)
            throw FileSystemError(QStringLiteral("save"), folder, code);
    }
}

FolderSyncsInBackground::FolderSyncsInBackground() : m_was(std::exchange(folderSyncsInBackground, true)) {}

FolderSyncsInBackground::~FolderSyncsInBackground() { folderSyncsInBackground = m_was; }

void awaitFolderSyncs() { FolderSyncer::shared().await(); }

quint64 backgroundFolderSyncsForTesting() { return FolderSyncer::shared().synced(); }

void setSyncEnabled(bool enabled)
{
    syncSwitch.store(enabled, std::memory_order_relaxed);
}

bool syncEnabled()
{
    return syncSwitch.load(std::memory_order_relaxed);
}

void setReadHookForTesting(ReadHook hook) { readHook() = std::move(hook); }

void setBeforeRenameHookForTesting(RenameHook hook)
{
    std::lock_guard lock(renameHookMutex);
    renameHook = std::move(hook);
}

} // namespace AtomicWrite
} // namespace vesk
