#include "Import/Unarchive.h"

#include "Import/ImportModel.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::Unarchive {

namespace {

// What every pass of one unpacking has used so far.
struct UnpackBudget {
    Limits limits;
    qint64 entries = 0;
    qint64 bytes = 0;
};

[[noreturn]] void throwUnpackFailure(const QString& archivePath, const QString& reason)
{
    QString line;
    for (const QString& piece : reason.split(u'\n')) {
        if (!piece.trimmed().isEmpty()) {
            line = piece;
            break;
        }
    }
    if (line.isEmpty())
        line = QStringLiteral("unknown error");
    throw ImportError::toolFailed(QStringLiteral("Couldn't unpack \"") + FileSystem::fileName(archivePath)
                                  + QStringLiteral("\": ") + line);
}

QString libarchiveError(struct archive* reader)
{
    const char* text = archive_error_string(reader);
    return text ? QString::fromUtf8(text) : QString();
}

// libarchive converts entry names through the current locale's character set: a UTF-8 locale for this
// thread keeps every name (the process may run in the C locale, which cannot hold "é").
class UnpackUtf8Locale {
public:
    UnpackUtf8Locale()
        : m_locale(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)))
    {
        if (m_locale)
            m_previous = ::uselocale(m_locale);
    }
    ~UnpackUtf8Locale()
    {
        if (m_locale) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    UnpackUtf8Locale(const UnpackUtf8Locale&) = delete;
    UnpackUtf8Locale& operator=(const UnpackUtf8Locale&) = delete;

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

struct ArchiveReader {
    struct archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

struct UnpackFd {
    int fd = -1;
    explicit UnpackFd(int descriptor) : fd(descriptor) {}
    ~UnpackFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UnpackFd(const UnpackFd&) = delete;
    UnpackFd& operator=(const UnpackFd&) = delete;
};

QString quotedEntry(const QString& name)
{
    return u'"' + name + u'"';
}

// The "/"-separated components an entry is written under, or why it is refused. Empty components and "."
// vanish; an empty result means the entry is skipped.
struct EntryPath {
    QStringList components;
    QString refusal; // empty when the name is fine
};

EntryPath entryPathOf(const QString& name)
{
    EntryPath result;
    if (name.startsWith(u'/') || name.startsWith(u'\\')) {
        result.refusal = QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" has an absolute path");
        return result;
    }
    if (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 128 && name[0].isLetter()) {
        result.refusal = QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" names a drive");
        return result;
    }
    // Zip tools on Windows sometimes write "\" between folders; either separator counts for "..".
    const QStringList pieces = QString(name).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (piece == u"..") {
            result.refusal = QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" points outside the folder");
            return result;
        }
    }
    for (const QString& piece : name.split(u'/', Qt::SkipEmptyParts)) {
        if (piece != u".")
            result.components.append(piece);
    }
    return result;
}

bool isMacMetadata(const QStringList& components)
{
    if (components.contains(QStringLiteral("__MACOSX")))
        return true;
    return !components.isEmpty() && components.last().startsWith(QStringLiteral("._"));
}

// Opens (creating when missing) each folder of `components` below `root`, never through a link. Returns
// the descriptor of the last folder, or -1 with errno set.
int openFolders(int root, const QStringList& components, qsizetype count)
{
    int current = ::dup(root);
    for (qsizetype i = 0; i < count && current >= 0; ++i) {
        const QByteArray name = QFile::encodeName(components[i]);
        if (::mkdirat(current, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int code = errno;
            ::close(current);
            errno = code;
            return -1;
        }
        const int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        ::close(current);
        errno = code;
        current = next;
    }
    return current;
}

void writeEntryData(struct archive* reader, int fd, const QString& archivePath, UnpackBudget& budget)
{
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
        if (got == 0)
            return;
        if (got < 0)
            throwUnpackFailure(archivePath, libarchiveError(reader));
        budget.bytes += got;
        if (budget.bytes > budget.limits.maxBytes) {
            throwUnpackFailure(archivePath, QStringLiteral("its contents are larger than %1 bytes, the most Vesk unpacks")
                                                .arg(budget.limits.maxBytes));
        }
        for (la_ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(fd, buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throwUnpackFailure(archivePath, QString::fromLocal8Bit(std::strerror(errno)));
            }
            written += put;
        }
    }
}

QString entryKindRefusal(struct archive_entry* entry, const QString& name)
{
    if (archive_entry_hardlink(entry))
        return QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" is a hard link");
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    case AE_IFLNK:
        return QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" is a symbolic link");
    default:
        return QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" is a device, pipe or socket");
    }
}

void extractInto(const QString& archivePath, const QString& destination, UnpackBudget& budget)
{
    const bool created = !FileSystem::itemExists(destination);
    FileSystem::createDirectories(destination);
    try {
        const UnpackUtf8Locale utf8Names;
        ArchiveReader reader;
        archive_read_support_format_zip(reader.handle);
        archive_read_support_filter_none(reader.handle);
        // Names stored without the UTF-8 flag are CP437, the zip format's own character set.
        archive_read_set_format_option(reader.handle, "zip", "hdrcharset", "CP437");
        if (archive_read_open_filename(reader.handle, QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
            throwUnpackFailure(archivePath, libarchiveError(reader.handle));
        const UnpackFd root(::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (root.fd < 0)
            throw FileSystemError(QStringLiteral("create the folder"), destination, errno);

        struct archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader.handle, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                throwUnpackFailure(archivePath, libarchiveError(reader.handle));
            if (++budget.entries > budget.limits.maxEntries) {
                throwUnpackFailure(archivePath, QStringLiteral("it holds more than %1 entries, the most Vesk unpacks")
                                                    .arg(budget.limits.maxEntries));
            }
            const char* utf8 = archive_entry_pathname_utf8(entry);
            const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
            const EntryPath path = entryPathOf(name);
            if (!path.refusal.isEmpty())
                throwUnpackFailure(archivePath, path.refusal);
            if (path.components.isEmpty() || isMacMetadata(path.components))
                continue;
            if (const QString refusal = entryKindRefusal(entry, name); !refusal.isEmpty())
                throwUnpackFailure(archivePath, refusal);

            const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
            const qsizetype folders = isFolder ? path.components.size() : path.components.size() - 1;
            const UnpackFd parent(openFolders(root.fd, path.components, folders));
            if (parent.fd < 0)
                throwUnpackFailure(archivePath, QString::fromLocal8Bit(std::strerror(errno)));
            if (isFolder)
                continue;
            const QByteArray fileName = QFile::encodeName(path.components.last());
            const UnpackFd file(::openat(parent.fd, fileName.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
            if (file.fd < 0)
                throwUnpackFailure(archivePath, QString::fromLocal8Bit(std::strerror(errno)));
            struct stat info {};
            if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
                throwUnpackFailure(archivePath, QStringLiteral("the entry ") + quotedEntry(name) + QStringLiteral(" isn't a file"));
            writeEntryData(reader.handle, file.fd, archivePath, budget);
        }
    } catch (...) {
        if (created)
            removeScratch(destination);
        throw;
    }
}

bool isHiddenName(const char* name)
{
    return name[0] == '.';
}

void collectWithExtension(const QByteArray& folder, const QString& wanted, QStringList& found)
{
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return;
    while (const struct dirent* item = ::readdir(directory)) {
        if (isHiddenName(item->d_name))
            continue;
        const QByteArray childBytes = folder + '/' + item->d_name;
        const QString child = QFile::decodeName(childBytes);
        // A name that is not valid UTF-8 cannot be written back under the same bytes: pass it over.
        if (QFile::encodeName(child) != childBytes)
            continue;
        struct stat info {};
        if (::lstat(childBytes.constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        const QString name = QString::fromUtf8(item->d_name);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && name.mid(dot + 1).toLower() == wanted)
            found.append(child);
        if (S_ISDIR(info.st_mode))
            collectWithExtension(childBytes, wanted, found);
    }
    ::closedir(directory);
}

} // namespace

QString scratchDirectory()
{
    const QString parent = QDir::tempPath();
    FileSystem::createDirectories(parent);
    const QString path = parent + QStringLiteral("/vesk-import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray bytes = QFile::encodeName(path);
    // Only this user may enter: the temporary folder is shared by every user of the computer.
    if (::mkdir(bytes.constData(), 0700) != 0)
        throw FileSystemError(QStringLiteral("create the folder"), path, errno);
    ::chmod(bytes.constData(), 0700);
    return path;
}

void removeScratch(const QString& path)
{
    if (path.isEmpty())
        return;
    std::error_code ignored;
    // remove_all removes a link itself, never what it points at.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

ScratchFolder::ScratchFolder()
    : m_path(scratchDirectory())
{
}

ScratchFolder::~ScratchFolder()
{
    removeScratch(m_path);
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
{
}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept
{
    if (this != &other) {
        removeScratch(m_path);
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

QString ScratchFolder::release()
{
    return std::exchange(m_path, QString());
}

void extract(const QString& archivePath, const QString& destination, const Limits& limits)
{
    UnpackBudget budget{limits};
    extractInto(archivePath, destination, budget);
}

int extractNested(const QString& folder, int limit, const Limits& limits)
{
    if (limit < 1)
        return 0;
    UnpackBudget budget{limits};
    int total = 0;
    for (int pass = 0; pass < limit; ++pass) {
        const QStringList archives = filesWithExtension(QStringLiteral("zip"), folder);
        if (archives.isEmpty())
            break;
        int unpacked = 0;
        for (const QString& archive : archives) {
            // A folder that happens to be named "x.zip" is not an archive.
            if (FileSystem::isDirectory(archive))
                continue;
            const QString target = archive.left(archive.lastIndexOf(u'.'));
            extractInto(archive, target, budget);
            QFile::remove(archive);
            ++unpacked;
        }
        if (unpacked == 0)
            break;
        total += unpacked;
    }
    return total;
}

QStringList filesWithExtension(const QString& extension, const QString& folder)
{
    QStringList found;
    QString root = folder;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    collectWithExtension(QFile::encodeName(root), extension.toLower(), found);
    return found;
}

} // namespace vesk::Unarchive
