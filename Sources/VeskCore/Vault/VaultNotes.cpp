// The vault walk, the note listing built on it, and safe file names.

#include "Vault/Vault.h"

#include "Markdown/UnicodeText.h"
#include "Platform/FileSystem.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultFileTypes.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace vesk {

namespace {

// Strict UTF-8 with every character: a name with invalid bytes would come back as another name after
// re-encoding, so it is passed over rather than listed under a name that does not exist, and a name that begins
// with U+FEFF keeps it.
bool decodeName(const char* bytes, qsizetype length, QString& name)
{
    std::optional<QString> decoded = FileSystem::entryName(QByteArrayView(bytes, length));
    if (!decoded)
        return false;
    name = std::move(*decoded);
    return true;
}

QDateTime fromTimestamp(const struct statx_timestamp& stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

bool isPackage(QStringView folderName)
{
    return folderName.endsWith(QLatin1String(".textbundle"), Qt::CaseInsensitive);
}

bool endsWithICloud(QStringView name)
{
    return name.size() > 7 && name.endsWith(QLatin1String(".icloud"), Qt::CaseInsensitive);
}

// The path of a placeholder's note or document: the placeholder's folder with the inner name.
QString placeholderItemPath(const QString& placeholderRelativePath, const QString& innerName)
{
    const qsizetype slash = placeholderRelativePath.lastIndexOf(u'/');
    if (slash < 0)
        return innerName;
    return placeholderRelativePath.left(slash + 1) + innerName;
}

// UTF-8 length of UTF-16 text as QString::toUtf8 encodes it (a lone surrogate becomes 3 bytes).
qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The longest prefix of whole characters (grapheme clusters) whose UTF-8 form fits `budget` bytes.
QString cutToBytes(QStringView text, qsizetype budget)
{
    if (utf8Length(text) <= budget)
        return text.toString();
    qsizetype bytes = 0;
    qsizetype end = 0;
    unicode::forEachGrapheme(text, [&](TextRange cluster) {
        const qsizetype clusterBytes = utf8Length(text.mid(cluster.location, cluster.length));
        if (bytes + clusterBytes > budget)
            return false;
        bytes += clusterBytes;
        end = cluster.end();
        return true;
    });
    return text.left(end).toString();
}

} // namespace

// ---- The walk ----

// Creation dates read by the last measuring walk, by device and inode. Setting an extended attribute
// changes a file's change time, and an atomic save makes a new inode, so a file whose inode, change time,
// modification time and size are all unchanged still has the creation date read last time.
struct Vault::CreatedMemo {
    struct Key {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return std::hash<quint64>()(key.inode * 0x9E3779B97F4A7C15ULL ^ key.device);
        }
    };
    struct Entry {
        qint64 changedSeconds = 0;
        quint32 changedNanoseconds = 0;
        qint64 modifiedSeconds = 0;
        quint32 modifiedNanoseconds = 0;
        quint64 size = 0;
        QDateTime created;
    };
    using Map = std::unordered_map<Key, Entry, KeyHash>;

    std::mutex lock; // guards `last` only; a map once published is never changed
    std::shared_ptr<const Map> last = std::make_shared<const Map>();

    std::shared_ptr<const Map> snapshot()
    {
        std::lock_guard guard(lock);
        return last;
    }
    void publish(std::shared_ptr<const Map> map)
    {
        std::lock_guard guard(lock);
        last = std::move(map);
    }

    static Key keyOf(const struct statx& info)
    {
        return {(quint64(info.stx_dev_major) << 32) | info.stx_dev_minor, info.stx_ino};
    }
    static Entry stampOf(const struct statx& info)
    {
        return {info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec, info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec,
                info.stx_size, QDateTime()};
    }
    static bool sameFile(const Entry& a, const Entry& b)
    {
        return a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds
            && a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds
            && a.size == b.size;
    }
};

std::shared_ptr<Vault::CreatedMemo> Vault::makeCreatedMemo() { return std::make_shared<CreatedMemo>(); }

void Vault::walk(const std::function<bool(QStringView name)>& wants, bool measure,
                 const std::function<void(const WalkedFile&)>& visit, bool memoise) const
{
    using Memo = CreatedMemo;

    struct Entry {
        QByteArray rawName;
        QString name;
        unsigned char type = DT_UNKNOWN;
        bool isFolder = false;
        bool measured = false;
        struct statx info {};
    };

    // One folder's findings, in directory order: its files and its subfolders (walked as separate jobs).
    struct Folder {
        bool walked = false; // opened and not the same folder as one of its ancestors
        std::pair<dev_t, ino_t> identity{};
        struct Child {
            WalkedFile file;
            std::unique_ptr<Folder> folder; // set for a subfolder
        };
        std::vector<Child> children;
        std::vector<std::pair<Memo::Key, Memo::Entry>> created; // creation dates read here
    };

    struct Job {
        Folder* folder;
        QByteArray bytes;
        QString relative;
        int depth;
        std::vector<std::pair<dev_t, ino_t>> ancestors;
    };

    // Folders are read by a few threads at once; what they find is handed to `visit` afterwards, on the
    // calling thread, depth first in directory order, exactly as a walk by one thread would meet it.
    struct Walker {
        const Vault& vault;
        const std::function<bool(QStringView)>& wants;
        bool measure;
        const Memo::Map& memo;

        std::mutex lock;
        std::condition_variable changed;
        std::deque<Job> jobs;
        int active = 0;
        std::mutex openLock; // the directory opener is a test seam that need not be thread-safe

        // Measures a file through the folder's descriptor. A link counts only when it leads to a regular
        // file (its target's dates and size); a link to a folder, a dangling or looping link, a pipe or a
        // device is passed over, since none of them can be read as a note.
        static bool measureFile(int folderFd, Entry& entry)
        {
            const unsigned mask = STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_INO | STATX_BTIME | STATX_SIZE;
            const int follow = entry.type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
            if (::statx(folderFd, entry.rawName.constData(), follow, mask, &entry.info) != 0)
                return false;
            return S_ISREG(entry.info.stx_mode);
        }

        void walkFolder(Job& job)
        {
            // The cap only guards against pathological nesting; paths that long fail to open anyway.
            if (job.depth > 1024)
                return;
            int fd = -1;
            {
                std::lock_guard guard(openLock);
                fd = vault.m_openDirectory(job.bytes);
            }
            if (fd < 0)
                return; // unreadable folders are passed over
            struct stat folderInfo {};
            if (::fstat(fd, &folderInfo) != 0) {
                ::close(fd);
                return;
            }
            job.folder->identity = {folderInfo.st_dev, folderInfo.st_ino};
            // A bind mount that contains itself is not entered again.
            if (std::find(job.ancestors.begin(), job.ancestors.end(), job.folder->identity) != job.ancestors.end()) {
                ::close(fd);
                return;
            }
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                return;
            }
            job.folder->walked = true;

            // Read the whole folder and measure its wanted files through its descriptor, then close it
            // before going on: each thread keeps one folder open at a time, however deep the tree.
            std::vector<Entry> entries;
            while (const dirent* item = ::readdir(dir)) {
                const char* raw = item->d_name;
                if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                    continue;
                Entry entry;
                const qsizetype length = qsizetype(std::strlen(raw));
                if (!decodeName(raw, length, entry.name))
                    continue;
                entry.rawName = QByteArray(raw, length);
                entry.type = item->d_type;
                if (entry.type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(fd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    entry.type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK
                                                      : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
                }
                entry.isFolder = entry.type == DT_DIR;
                if (entry.isFolder) {
                    const bool skip = entry.name.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(entry.name)
                        || isPackage(entry.name);
                    if (skip)
                        continue;
                } else {
                    // Pipes, sockets and devices are never notes: reading one could block for ever.
                    if (entry.type != DT_REG && entry.type != DT_LNK)
                        continue;
                    if (!wants(entry.name))
                        continue;
                    if (measure || entry.type == DT_LNK) {
                        if (!measureFile(::dirfd(dir), entry))
                            continue;
                        entry.measured = measure;
                    }
                }
                entries.push_back(std::move(entry));
            }
            ::closedir(dir);

            std::vector<Job> subfolders;
            std::vector<std::pair<dev_t, ino_t>> lineage;
            job.folder->children.reserve(entries.size());
            for (const Entry& entry : entries) {
                const QString relative = job.relative.isEmpty() ? entry.name : job.relative + u'/' + entry.name;
                QByteArray childBytes = job.bytes;
                if (!childBytes.endsWith('/'))
                    childBytes += '/';
                childBytes += entry.rawName;
                Folder::Child child;
                if (entry.isFolder) {
                    child.folder = std::make_unique<Folder>();
                    if (lineage.empty()) {
                        lineage = job.ancestors;
                        lineage.push_back(job.folder->identity);
                    }
                    subfolders.push_back(Job{child.folder.get(), std::move(childBytes), relative, job.depth + 1, lineage});
                    job.folder->children.push_back(std::move(child));
                    continue;
                }
                WalkedFile& file = child.file;
                file.name = entry.name;
                file.relativePath = relative;
                if (entry.measured) {
                    file.modified = fromTimestamp(entry.info.stx_mtime);
                    file.size = qint64(entry.info.stx_size);
                    file.created = createdDate(childBytes, entry.info, *job.folder);
                    const unsigned stamped = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
                    if ((entry.info.stx_mask & stamped) == stamped)
                        file.stamp = FileStamp{qint64(entry.info.stx_size),
                                               qint64(entry.info.stx_mtime.tv_sec) * 1'000'000'000 + entry.info.stx_mtime.tv_nsec,
                                               qint64(entry.info.stx_ctime.tv_sec) * 1'000'000'000 + entry.info.stx_ctime.tv_nsec,
                                               quint64(entry.info.stx_ino)};
                }
                job.folder->children.push_back(std::move(child));
            }
            if (!subfolders.empty()) {
                std::lock_guard guard(lock);
                for (Job& subfolder : subfolders)
                    jobs.push_back(std::move(subfolder));
                changed.notify_all();
            }
        }

        // Linux cannot set a birth time and every atomic save makes a new inode, so the creation date that
        // survives saves is the one kept in "user.vesk.created"; without it, the birth time, else nothing.
        QDateTime createdDate(const QByteArray& pathBytes, const struct statx& info, Folder& folder) const
        {
            const bool known = (info.stx_mask & (STATX_CTIME | STATX_INO)) == (STATX_CTIME | STATX_INO);
            Memo::Entry stamp = Memo::stampOf(info);
            if (known) {
                const auto it = memo.find(Memo::keyOf(info));
                if (it != memo.end() && Memo::sameFile(it->second, stamp)) {
                    folder.created.emplace_back(it->first, it->second);
                    return it->second.created;
                }
            }
            QDateTime created;
            char buffer[64];
            const ssize_t length = ::getxattr(pathBytes.constData(), FileSystem::createdAttribute, buffer, sizeof buffer);
            const int failure = length < 0 ? errno : 0;
            if (length > 0) {
                if (const auto date = FileSystem::decodeCreationDate(QByteArray(buffer, int(length))))
                    created = *date;
            }
            if (!created.isValid() && (info.stx_mask & STATX_BTIME))
                created = fromTimestamp(info.stx_btime);
            // A read that failed for another reason than a missing attribute is asked again next time.
            if (known && (length >= 0 || failure == ENODATA || failure == ENOTSUP)) {
                stamp.created = created;
                folder.created.emplace_back(Memo::keyOf(info), std::move(stamp));
            }
            return created;
        }

        // Takes folders until none is left and no thread is still reading one (which could add more).
        void work()
        {
            std::unique_lock guard(lock);
            for (;;) {
                changed.wait(guard, [&] { return !jobs.empty() || active == 0; });
                if (jobs.empty())
                    return;
                Job job = std::move(jobs.front());
                jobs.pop_front();
                ++active;
                guard.unlock();
                walkFolder(job);
                guard.lock();
                --active;
                if (active == 0 && jobs.empty())
                    changed.notify_all();
            }
        }
    };

    // The root itself may be a symbolic link (a vault reached through a link in the home folder): it is
    // resolved once, while links below it are never followed.
    QByteArray rootBytes = QFile::encodeName(m_root);
    if (char* real = ::realpath(rootBytes.constData(), nullptr)) {
        rootBytes = QByteArray(real);
        std::free(real);
    }
    const bool memoising = measure && memoise;
    const std::shared_ptr<const Memo::Map> memo = memoising ? m_createdMemo->snapshot() : nullptr;
    static const Memo::Map noMemo;
    Walker walker{*this, wants, measure, memo ? *memo : noMemo, {}, {}, {}, 0, {}};
    Folder root;
    Job rootJob{&root, rootBytes, QString(), 0, {}};
    // The root is read first, on this thread: a vault without subfolders needs no other thread.
    walker.walkFolder(rootJob);
    if (!walker.jobs.empty()) {
        const int helpers = int(std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u)) - 1;
        std::vector<std::thread> threads;
        threads.reserve(std::size_t(helpers));
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([&walker] { walker.work(); });
        walker.work();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Hand the files over depth first; a folder met again (two bind mounts of one folder) is passed over
    // the second time, as a walk by one thread would.
    std::set<std::pair<dev_t, ino_t>> seen;
    auto next = std::make_shared<Memo::Map>();
    // Each folder's findings are let go once handed over, so a large vault is never held twice.
    const std::function<void(Folder&)> deliver = [&](Folder& folder) {
        if (!folder.walked || !seen.insert(folder.identity).second)
            return;
        for (const auto& [key, entry] : folder.created)
            next->insert_or_assign(key, entry);
        for (Folder::Child& child : folder.children) {
            if (child.folder) {
                deliver(*child.folder);
                child.folder.reset();
            } else {
                visit(child.file);
            }
        }
        std::vector<Folder::Child>().swap(folder.children);
    };
    deliver(root);
    if (memoising)
        m_createdMemo->publish(std::move(next));
}

// ---- Notes ----

Vault::NotesAndDocuments Vault::listNotesAndDocuments(bool withDocuments, bool withNotes, NoteFields fields) const
{
    const bool allFields = fields == NoteFields::all;
    const bool iCloud = m_provider == SyncProvider::iCloudDrive;
    NotesAndDocuments result;
    std::vector<Note> placeholderNotes;
    std::vector<VaultDocument> placeholderDocuments;

    const auto wants = [&](QStringView name) {
        if (name.startsWith(u'.'))
            return iCloud && endsWithICloud(name);
        const QStringView extension = VaultFileTypes::pathExtension(name);
        return (withNotes && VaultFileTypes::isNoteExtension(extension))
            || (withDocuments && VaultFileTypes::isDocumentExtension(extension));
    };

    const auto visit = [&](const WalkedFile& file) {
        const QDateTime modified = file.modified.isValid() ? file.modified : distantPast();
        const QDateTime created = file.created.isValid() ? file.created : modified;
        const qint64 size = file.size < 0 ? 0 : file.size;

        if (iCloud && file.name.startsWith(u'.')) {
            if (const auto inner = logicalNoteName(file.name)) {
                if (!withNotes)
                    return;
                const QString path = placeholderItemPath(file.relativePath, *inner);
                const QStringView innerName(*inner);
                placeholderNotes.push_back(Note{path, url(path),
                                                innerName.left(innerName.lastIndexOf(u'.')).toString(), modified,
                                                created, size});
                return;
            }
            if (withDocuments) {
                if (const auto inner = logicalDocumentName(file.name)) {
                    const QString path = placeholderItemPath(file.relativePath, *inner);
                    placeholderDocuments.push_back(VaultDocument{path, url(path), *indexedKind(*inner), modified, size});
                }
            }
            return;
        }
        if (file.name.startsWith(u'.'))
            return;
        const QStringView extension = VaultFileTypes::pathExtension(file.name);
        if (withDocuments && VaultFileTypes::isDocumentExtension(extension)) {
            if (const auto kind = indexedKind(file.relativePath))
                result.documents.push_back(VaultDocument{file.relativePath, url(file.relativePath), *kind, modified, size});
            return;
        }
        if (withNotes && VaultFileTypes::isNoteExtension(extension)) {
            const QStringView name(file.name);
            result.notes.push_back(Note{file.relativePath, allFields ? url(file.relativePath) : QString(),
                                        allFields ? name.left(name.size() - extension.size() - 1).toString()
                                                  : QString(),
                                        modified, created, size});
            result.noteStamps.push_back(file.stamp);
        }
    };

    walk(wants, true, visit, withNotes);

    if (!placeholderNotes.empty()) {
        QSet<QString> real;
        for (const Note& note : result.notes)
            real.insert(note.relativePath);
        for (Note& note : placeholderNotes) {
            if (!real.contains(note.relativePath)) {
                result.notes.push_back(std::move(note));
                result.noteStamps.push_back(std::nullopt);
            }
        }
    }
    if (!placeholderDocuments.empty()) {
        QSet<QString> real;
        for (const VaultDocument& document : result.documents)
            real.insert(document.relativePath);
        for (VaultDocument& document : placeholderDocuments) {
            if (!real.contains(document.relativePath))
                result.documents.push_back(std::move(document));
        }
    }
    return result;
}

std::vector<Note> Vault::enumerateNotes() const { return listNotesAndDocuments(false).notes; }

std::optional<QString> Vault::logicalNoteName(QStringView stubName)
{
    auto name = ubiquity::logicalName(stubName);
    if (!name)
        return std::nullopt;
    const QStringView extension = VaultFileTypes::pathExtension(*name);
    if (!VaultFileTypes::isNoteExtension(extension) || name->size() - extension.size() - 1 <= 0)
        return std::nullopt;
    return name;
}

// ---- Safe file names ----

QString Vault::fittedName(QStringView stem, QStringView tail)
{
    constexpr qsizetype maxNameBytes = 255;
    QString name = cutToBytes(stem, maxNameBytes - utf8Length(tail));
    name += tail;
    return name;
}

QString Vault::sanitiseFilename(QStringView title)
{
    QString stem = unicode::trimmedWhitespaceAndNewlines(title);
    for (qsizetype i = 0; i < stem.size(); ++i) {
        const char16_t unit = stem[i].unicode();
        switch (unit) {
        case u'/': case u':': case u'\\': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        case u'\n': case u'\t':
        case u'\0': // a Linux name cannot hold NUL: the name would end there
            stem[i] = u'-';
            break;
        default:
            // A lone surrogate has no UTF-8 form: it would be saved under another name than the one returned.
            if (QChar::isHighSurrogate(unit) && i + 1 < stem.size() && QChar::isLowSurrogate(stem[i + 1].unicode()))
                ++i;
            else if (QChar::isSurrogate(unit))
                stem[i] = QChar(QChar::ReplacementCharacter);
            break;
        }
    }
    qsizetype dots = 0;
    while (dots < stem.size() && stem[dots] == u'.')
        ++dots;
    stem.remove(0, dots);
    if (stem.isEmpty())
        return untitledName();
    const QStringView characters = unicode::graphemePrefix(stem, 200);
    // Linux allows 255 bytes per name: keep room for a number and an extension, cutting between characters.
    return cutToBytes(characters, maxStemBytes);
}

} // namespace vesk
