#include "Import/Unarchive.h"

#include "Import/ImportModel.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vesk::Unarchive {

namespace {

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

// The character set of zip names stored without the UTF-8 flag by DOS-era tools: bytes 0x80-0xFF.
constexpr char16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// An entry name as stored. libarchive hands over the bytes of a name without the UTF-8 flag unchanged: valid
// UTF-8 is taken as such (Info-ZIP writes the names as the system gave them), anything else is CP437.
QString decodedEntryName(const QByteArray& bytes)
{
    // A name that begins with U+FEFF keeps it: it is not the name without it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString name = utf8(bytes);
    if (!utf8.hasError())
        return name;
    name.clear();
    name.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        name += code < 0x80 ? QChar(char16_t(code)) : QChar(cp437High[code - 0x80]);
    }
    return name;
}

// What the survey decided for one entry, in archive order.
struct PlannedEntry {
    bool write = false;     // false: skipped (Mac metadata, a clash, an unusable name)
    bool isFolder = false;
    QByteArray folder;      // "/"-joined folders below the destination, as they are spelled on disk
    QByteArray fileName;    // empty for a folder
    QString name;           // as the archive names it, for sentences
    qint64 declared = -1;   // bytes the entry declares; -1 when it declares none
};

// The names an archive's entries take below the destination, by their composed (NFC) form: the first
// entry to reach a name keeps it, and a folder keeps the spelling it was first met with.
class EntryNames {
public:
    enum class Outcome { fine, clash };

    // The components as they are to be spelled on disk, or a clash.
    Outcome reserve(QStringList& components, bool isFolder)
    {
        QString key;
        for (qsizetype i = 0; i < components.size(); ++i) {
            key += u'/' + components[i].normalized(QString::NormalizationForm_C);
            const bool last = i + 1 == components.size();
            const bool wantsFolder = !last || isFolder;
            const auto found = m_taken.constFind(key);
            if (found == m_taken.cend()) {
                m_taken.insert(key, Slot{wantsFolder, components[i]});
                continue;
            }
            if (!found->isFolder || !wantsFolder)
                return Outcome::clash;
            components[i] = found->spelling;
        }
        return Outcome::fine;
    }

private:
    struct Slot {
        bool isFolder = false;
        QString spelling;
    };
    QHash<QString, Slot> m_taken;
};

// The free bytes of the disk that holds the path; the largest value when the file system cannot tell.
qint64 freeBytesAt(const QString& path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::numeric_limits<qint64>::max();
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned long long>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                       : qint64(bytes);
}

class ArchiveUnpacking {
public:
    ArchiveUnpacking(const QString& archivePath, const QString& label, const QString& destination, Budget& budget)
        : m_archivePath(archivePath)
        , m_label(label)
        , m_destination(destination)
        , m_budget(budget)
    {
    }

    void run()
    {
        const UnpackUtf8Locale utf8Names;
        survey();
        write();
    }

private:
    [[noreturn]] void fail(const QString& reason) const { throwUnpackFailure(m_archivePath, reason); }

    void open(ArchiveReader& reader) const
    {
        archive_read_support_format_zip(reader.handle);
        archive_read_support_filter_none(reader.handle);
        if (archive_read_open_filename(reader.handle, QFile::encodeName(m_archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
            fail(libarchiveError(reader.handle));
    }

    void skip(const QString& entryName, const QString& reason)
    {
        m_budget.skipped.emplace_back(m_label + u'/' + entryName, reason);
    }

    // Reads every header, decides what each entry becomes and checks the whole against the limits: nothing
    // is written before all of it passed.
    void survey()
    {
        ArchiveReader reader;
        open(reader);
        const qint64 ownSize = std::max<qint64>(QFileInfo(m_archivePath).size(), 1);
        const QByteArray root = QFile::encodeName(m_destination);
        const Limits& limits = m_budget.limits;
        EntryNames names;
        qint64 declaredBytes = 0;
        qint64 files = 0;
        struct archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader.handle, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                fail(libarchiveError(reader.handle));
            if (m_budget.entries + qint64(m_entries.size()) + 1 > limits.maxEntries)
                fail(QStringLiteral("it holds more than %1 entries, the most Vesk unpacks").arg(limits.maxEntries));
            PlannedEntry& planned = m_entries.emplace_back();
            const char* stored = archive_entry_pathname(entry);
            if (!stored) {
                // The name is flagged UTF-8 and isn't: libarchive gives no name at all.
                skip(QStringLiteral("entry %1").arg(m_entries.size()), QStringLiteral("Skipped: its name isn't valid UTF-8."));
                continue;
            }
            planned.name = decodedEntryName(QByteArray(stored));
            const EntryPath path = entryPathOf(planned.name);
            if (!path.refusal.isEmpty())
                fail(path.refusal);
            if (path.components.isEmpty() || isMacMetadata(path.components))
                continue;
            if (const QString refusal = entryKindRefusal(entry, planned.name); !refusal.isEmpty())
                fail(refusal);
            planned.isFolder = archive_entry_filetype(entry) == AE_IFDIR;

            QStringList components = path.components;
            if (names.reserve(components, planned.isFolder) == EntryNames::Outcome::clash) {
                skip(planned.name, QStringLiteral("Skipped: an earlier entry of \"%1\" has the same name.")
                                       .arg(FileSystem::fileName(m_archivePath)));
                continue;
            }
            QByteArray folder;
            const qsizetype folders = planned.isFolder ? components.size() : components.size() - 1;
            bool tooLong = false;
            for (qsizetype i = 0; i < components.size(); ++i) {
                const QByteArray component = QFile::encodeName(components[i]);
                tooLong = tooLong || component.size() > NAME_MAX;
                if (i < folders)
                    folder += (folder.isEmpty() ? QByteArray() : QByteArray("/")) + component;
                else
                    planned.fileName = component;
            }
            // The whole path must stay openable by path, as every later reader opens it.
            const qsizetype pathBytes = root.size() + 1 + folder.size() + 1 + planned.fileName.size();
            if (tooLong || pathBytes >= PATH_MAX) {
                skip(planned.name, QStringLiteral("Skipped: its path is longer than the file system allows."));
                continue;
            }
            planned.folder = folder;
            planned.write = true;
            if (!planned.isFolder) {
                ++files;
                if (archive_entry_size_is_set(entry)) {
                    planned.declared = std::max<qint64>(archive_entry_size(entry), 0);
                    declaredBytes += planned.declared;
                }
            }
        }

        if (m_budget.bytes + declaredBytes > limits.maxBytes)
            fail(QStringLiteral("its contents are larger than %1 bytes, the most Vesk unpacks").arg(limits.maxBytes));
        if (growsTooMuch(declaredBytes, ownSize))
            fail(ratioRefusal(declaredBytes));
        // Every file takes at least a block of its own.
        const qint64 needed = declaredBytes + files * 4096 + limits.keepFree;
        if (const qint64 available = freeBytesAt(m_destination); needed > available)
            fail(QStringLiteral("it unpacks to %1 bytes, more than the disk has free").arg(declaredBytes));
        m_ownSize = ownSize;
        m_budget.entries += qint64(m_entries.size());
    }

    bool growsTooMuch(qint64 bytes, qint64 ownSize) const
    {
        const Limits& limits = m_budget.limits;
        if (bytes <= limits.ratioFloor || limits.maxRatio > std::numeric_limits<qint64>::max() / ownSize)
            return false;
        return bytes > limits.maxRatio * ownSize;
    }

    QString ratioRefusal(qint64 bytes) const
    {
        return QStringLiteral("it unpacks to %1 bytes, more than %2 times its own size").arg(bytes).arg(m_budget.limits.maxRatio);
    }

    // The descriptor of the entry's folder below the destination, created when missing, never through a link;
    // the last one is kept, as archives list a folder's files together.
    int folderFor(const PlannedEntry& planned)
    {
        if (m_folder.fd >= 0 && m_folderPath == planned.folder)
            return m_folder.fd;
        const QList<QByteArray> components = planned.folder.isEmpty() ? QList<QByteArray>() : planned.folder.split('/');
        int current = ::dup(m_root);
        for (qsizetype i = 0; i < components.size() && current >= 0; ++i) {
            const QByteArray& name = components[i];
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
        if (current < 0)
            return -1;
        if (m_folder.fd >= 0)
            ::close(m_folder.fd);
        m_folder.fd = current;
        m_folderPath = planned.folder;
        return current;
    }

    void write()
    {
        ArchiveReader reader;
        open(reader);
        const UnpackFd root(::open(QFile::encodeName(m_destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (root.fd < 0)
            throw FileSystemError(QStringLiteral("create the folder"), m_destination, errno);
        m_root = root.fd;
        std::vector<char> buffer(256 * 1024);
        qint64 archiveBytes = 0;
        struct archive_entry* entry = nullptr;
        for (std::size_t index = 0;; ++index) {
            const int status = archive_read_next_header(reader.handle, &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                fail(libarchiveError(reader.handle));
            if (index >= m_entries.size())
                fail(QStringLiteral("it changed while it was being unpacked"));
            const PlannedEntry& planned = m_entries[index];
            if (!planned.write)
                continue;
            const int parent = folderFor(planned);
            if (parent < 0)
                fail(QString::fromLocal8Bit(std::strerror(errno)));
            if (planned.isFolder)
                continue;
            const UnpackFd file(::openat(parent, planned.fileName.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
            if (file.fd < 0) {
                if (errno == EEXIST) {
                    skip(planned.name, QStringLiteral("Skipped: an item of that name is already in the folder it unpacks into."));
                    continue;
                }
                fail(QString::fromLocal8Bit(std::strerror(errno)));
            }
            qint64 entryBytes = 0;
            for (;;) {
                const la_ssize_t got = archive_read_data(reader.handle, buffer.data(), buffer.size());
                if (got == 0)
                    break;
                if (got < 0)
                    fail(libarchiveError(reader.handle));
                entryBytes += got;
                archiveBytes += got;
                m_budget.bytes += got;
                if (planned.declared >= 0 && entryBytes > planned.declared)
                    fail(QStringLiteral("the entry ") + quotedEntry(planned.name) + QStringLiteral(" holds more than it declares"));
                if (m_budget.bytes > m_budget.limits.maxBytes) {
                    fail(QStringLiteral("its contents are larger than %1 bytes, the most Vesk unpacks").arg(m_budget.limits.maxBytes));
                }
                if (growsTooMuch(archiveBytes, m_ownSize))
                    fail(ratioRefusal(archiveBytes));
                for (la_ssize_t written = 0; written < got;) {
                    const ssize_t put = ::write(file.fd, buffer.data() + written, size_t(got - written));
                    if (put < 0) {
                        if (errno == EINTR)
                            continue;
                        fail(QString::fromLocal8Bit(std::strerror(errno)));
                    }
                    written += put;
                }
            }
        }
    }

    QString m_archivePath;
    QString m_label;
    QString m_destination;
    Budget& m_budget;
    std::vector<PlannedEntry> m_entries;
    qint64 m_ownSize = 1;
    int m_root = -1;
    UnpackFd m_folder{-1};
    QByteArray m_folderPath;
};

void extractInto(const QString& archivePath, const QString& label, const QString& destination, Budget& budget)
{
    const bool created = !FileSystem::itemExists(destination);
    FileSystem::createDirectories(destination);
    try {
        ArchiveUnpacking(archivePath, label, destination, budget).run();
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

void extract(const QString& archivePath, const QString& destination, Budget& budget)
{
    extractInto(archivePath, FileSystem::fileName(archivePath), destination, budget);
}

void extract(const QString& archivePath, const QString& destination, const Limits& limits)
{
    Budget budget{limits};
    extract(archivePath, destination, budget);
}

int extractNested(const QString& folder, int limit, const Limits& limits)
{
    Budget budget{limits};
    return extractNested(folder, limit, budget);
}

int extractNested(const QString& folder, int limit, Budget& budget)
{
    if (limit < 1)
        return 0;
    QString root = folder;
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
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
            extractInto(archive, archive.mid(root.size() + 1), target, budget);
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
