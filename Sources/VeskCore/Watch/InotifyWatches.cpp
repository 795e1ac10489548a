/*
 * Turns raw inotify records into stream events with full paths, flags, file identifiers and event
 * identifiers. open() creates the descriptor and watches the root, watchTree() adds the folders
 * below it, and readAvailable() drains the descriptor while keeping the watches in step with
 * folders that appear, move or vanish. A record names its folder by watch descriptor alone, so
 * m_dirs and m_wds, which map descriptors to vault-relative folders and back, have to change
 * together. When the root vanishes or moves, its watches are dropped and its parent is watched
 * until the root can be watched again.
 */
#include "Watch/InotifyWatches.h"

#include "Platform/FileSystem.h"
#include "Vault/VaultFileTypes.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// What every watched folder reports. IN_ATTRIB makes `touch` of an unchanged file visible; IN_EXCL_UNLINK
// keeps files deleted while still open from reporting into a folder they no longer belong to.
constexpr quint32 folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                               | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The root's parent, watched only while the root is missing, to notice it come back.
constexpr quint32 parentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

// Large enough to drain a burst in few reads; the kernel queue holds 16,384 events by default.
constexpr size_t bufferSize = 256 * 1024;

std::atomic<quint64>& eventCounter()
{
    // Seeded once, on first use. A run stays below the next run's seed while it issues under one
    // event per microsecond: 5,000 events in 10 seconds advance the counter by 5,000 but the clock
    // by 10,000,000.
    static std::atomic<quint64> counter(quint64(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count()));
    return counter;
}

std::optional<quint64> inodeOf(const QString& path)
{
    struct stat st;
    // lstat, so a symbolic link yields its own inode, not its target's. The path may have gone
    // since the event was queued; that gives no value.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.st_ino);
}

// The name as text with every character (a leading U+FEFF included), or absent when it is not valid UTF-8
// (such a name cannot round-trip through QString).
std::optional<QString> decodedName(const char* raw)
{
    return FileSystem::entryName(raw);
}

QString joined(const QString& folder, const QString& name)
{
    // A child of the root becomes "a.md", never "/a.md"; the prefix tests in forgetTree() and
    // moveTree() rely on keys without a leading slash.
    return folder.isEmpty() ? name : folder + u'/' + name;
}

const QString& trashFolder()
{
    static const QString name = QStringLiteral(".trash");
    return name;
}

} // namespace

quint64 InotifyWatches::currentEventID()
{
    return eventCounter().load();
}

quint64 InotifyWatches::nextEventID()
{
    return ++eventCounter();
}

InotifyWatches::InotifyWatches(int fd, QString rootPath, AddWatch addWatch)
    : m_fd(fd)
    , m_rootPath(std::move(rootPath))
    , m_addWatch(std::move(addWatch))
{
    // The path must not end in a slash: "/data/Notes" gives "Notes", while "/data/Notes/" would
    // give an empty name that no folder in the parent matches.
    m_rootName = m_rootPath.section(u'/', -1);
    if (!m_addWatch) {
        m_addWatch = [](int descriptor, const QByteArray& path, quint32 mask) {
            return ::inotify_add_watch(descriptor, path.constData(), mask);
        };
    }
}

InotifyWatches::~InotifyWatches()
{
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch
}

std::unique_ptr<InotifyWatches> InotifyWatches::open(const QString& rootPath, AddWatch addWatch)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // From here the object owns the descriptor, so the failure return below closes it through the
    // destructor.
    std::unique_ptr<InotifyWatches> watches(new InotifyWatches(fd, rootPath, std::move(addWatch)));
    if (!watches->addRoot())
        return nullptr;
    return watches;
}

bool InotifyWatches::addRoot()
{
    const int wd = m_addWatch(m_fd, QFile::encodeName(m_rootPath), folderMask);
    if (wd < 0)
        return false;
    m_rootWd = wd;
    m_dirs.insert(wd, QString());
    m_wds.insert(QString(), wd);
    return true;
}

bool InotifyWatches::takeLimitWarning()
{
    if (!m_limitHit || m_limitWarningTaken)
        return false;
    m_limitWarningTaken = true;
    return true;
}

QString InotifyWatches::fullPath(const QString& relativePath) const
{
    if (relativePath.isEmpty())
        return m_rootPath;
    return m_rootPath == QLatin1String("/") ? u'/' + relativePath : m_rootPath + u'/' + relativePath;
}

bool InotifyWatches::watchesDirectory(const QString& relativeDir)
{
    // Tested before the loop, whose dot rule would refuse the trash folder; folders inside it,
    // such as ".trash/old", are still refused there. The empty path has no parts and passes.
    if (relativeDir == trashFolder())
        return true;
    const QStringList parts = relativeDir.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(part))
            return false;
    }
    return true;
}

bool InotifyWatches::addWatch(const QString& relativeDir, std::vector<WatchEvent>& out)
{
    const int wd = m_addWatch(m_fd, QFile::encodeName(fullPath(relativeDir)), folderMask);
    if (wd < 0) {
        // Out of watches (fs.inotify.max_user_watches) or kernel memory: this folder goes unwatched, so the
        // owner must rescan to see what it holds; the warning tells the user once.
        if (errno == ENOSPC || errno == ENOMEM) {
            m_limitHit = true;
            out.push_back({std::nullopt, std::nullopt, WatchEventFlag::mustScanSubDirs, nextEventID()});
        }
        // Other failures, such as a folder deleted in the meantime, raise no event; addTree()
        // leaves out that folder and what is below it.
        return false;
    }
    // inotify returns the existing descriptor for a folder it already watches. If 7 stood for "a"
    // and the same folder is now added as "b", the stale "a" entry must go, or two paths would
    // claim descriptor 7.
    if (const auto previous = m_dirs.constFind(wd); previous != m_dirs.constEnd() && *previous != relativeDir)
        m_wds.remove(*previous);
    m_dirs.insert(wd, relativeDir);
    m_wds.insert(relativeDir, wd);
    return true;
}

void InotifyWatches::addTree(const QString& relativeDir, bool scan, std::vector<WatchEvent>& out)
{
    // The watch comes before the listing: a file created in between is then listed, reported by
    // the kernel, or both, but not lost. The root is skipped because addRoot() has already watched
    // it.
    if (!relativeDir.isEmpty() && !addWatch(relativeDir, out))
        return;
    if (relativeDir == trashFolder())
        return; // only the trash folder itself: its contents all count as one "trash changed"
    const QString folder = fullPath(relativeDir);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    // Subfolders are collected first and visited after closedir(), so deep trees don't hold one
    // open directory stream per level.
    std::vector<std::pair<QString, bool>> children; // (relative path, is a folder)
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::optional<QString> name = decodedName(entry->d_name);
        if (!name)
            continue;
        const QString child = joined(relativeDir, *name);
        unsigned char type = entry->d_type;
        // Some file systems don't fill in d_type. Whatever is neither folder nor regular file
        // becomes DT_LNK here, which only has to differ from DT_DIR.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(QFile::encodeName(fullPath(child)).constData(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            if (watchesDirectory(child))
                children.emplace_back(child, true);
        } else if (scan) {
            // Links and other non-folders are reported as files too. Subfolders raise no event of
            // their own in a scan, only the files found in them do.
            out.push_back({fullPath(child), quint64(entry->d_ino),
                           WatchEventFlag::itemIsFile | WatchEventFlag::itemCreated, nextEventID()});
        }
    }
    ::closedir(dir);
    for (const auto& [child, isFolder] : children)
        addTree(child, scan, out);
}

std::vector<WatchEvent> InotifyWatches::watchTree()
{
    std::vector<WatchEvent> out;
    addTree(QString(), false, out);
    return out;
}

void InotifyWatches::forgetTree(const QString& relativeDir, bool removeWatches)
{
    // The slash keeps a sibling out: forgetting "a" matches "a/b" but not "ab".
    const QString prefix = relativeDir + u'/';
    for (auto it = m_wds.begin(); it != m_wds.end();) {
        if (it.key() == relativeDir || it.key().startsWith(prefix)) {
            // The kernel answers with an IN_IGNORED record, which readAvailable() drops because
            // the descriptor is no longer in m_dirs.
            if (removeWatches)
                ::inotify_rm_watch(m_fd, it.value());
            m_dirs.remove(it.value());
            it = m_wds.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyWatches::moveTree(const QString& from, const QString& to)
{
    const QString prefix = from + u'/';
    // A watch follows the folder, not its path, so descriptors stay valid and only the paths
    // change. New keys are gathered here and inserted after the loop, since inserting into m_wds
    // while iterating could invalidate the iterator.
    QHash<QString, int> moved;
    for (auto it = m_wds.begin(); it != m_wds.end();) {
        if (it.key() == from || it.key().startsWith(prefix)) {
            // Moving "a" to "x/b" turns "a/c" into "x/b" plus "/c"; the folder itself adds an
            // empty rest.
            const QString path = to + it.key().mid(from.size());
            moved.insert(path, it.value());
            m_dirs.insert(it.value(), path);
            it = m_wds.erase(it);
        } else {
            ++it;
        }
    }
    m_wds.insert(moved);
}

void InotifyWatches::forgetEverything()
{
    for (auto it = m_dirs.cbegin(); it != m_dirs.cend(); ++it)
        ::inotify_rm_watch(m_fd, it.key());
    m_dirs.clear();
    m_wds.clear();
    // A value of -1 marks the root as missing, which the parent's records are tested against. The
    // parent's watch is left as it is.
    m_rootWd = -1;
}

std::vector<WatchEvent> InotifyWatches::readAvailable()
{
    std::vector<WatchEvent> out;
    struct MoveOut {
        size_t index; // of the event in `out`
        QString relativePath;
        bool isFolder;
    };
    QHash<quint32, MoveOut> unpaired; // by cookie
    std::vector<char> buffer(bufferSize);
    bool waitedForPairs = false;

    auto handle = [&](const inotify_event* e) {
        const quint64 id = nextEventID();
        const quint32 mask = e->mask;
        // An overflow record carries descriptor -1, so it has to be handled before the lookup in
        // m_dirs, which would drop it.
        if (mask & IN_Q_OVERFLOW) {
            out.push_back({std::nullopt, std::nullopt, WatchEventFlag::mustScanSubDirs, id});
            return;
        }
        if (m_parentWd >= 0 && e->wd == m_parentWd) {
            if (m_rootWd < 0 && e->len > 0 && (mask & IN_ISDIR) && decodedName(e->name) == m_rootName) {
                // If this fails, the parent's watch stays in place and a later record for the
                // root's name tries again.
                if (addRoot()) {
                    ::inotify_rm_watch(m_fd, m_parentWd);
                    m_parentWd = -1;
                    addTree(QString(), false, out);
                    out.push_back({std::nullopt, std::nullopt, WatchEventFlag::rootChanged, id});
                }
            }
            return;
        }
        const auto folder = m_dirs.constFind(e->wd);
        if (folder == m_dirs.constEnd())
            return; // a watch already forgotten
        if (mask & IN_IGNORED) {
            if (e->wd == m_rootWd)
                forgetEverything();
            else {
                const QString path = *folder;
                // The path may already belong to a newer folder: if "a" was deleted and recreated,
                // with 5 replaced by 9, the late record for 5 must not remove the entry for 9.
                if (m_wds.value(path, -1) == e->wd)
                    m_wds.remove(path);
                m_dirs.remove(e->wd);
            }
            return;
        }
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (e->wd != m_rootWd)
                return; // its parent's folder event says the same
            // Events of a moved root would carry paths that no longer hold: drop every watch and wait for
            // a folder to appear at the root's path again.
            forgetEverything();
            out.push_back({std::nullopt, std::nullopt, WatchEventFlag::rootChanged, id});
            watchParentForRoot(out);
            return;
        }
        // Without a name the record concerns the watched folder itself, such as a change of its
        // attributes, not an entry in it.
        if (e->len == 0)
            return;
        const std::optional<QString> name = decodedName(e->name);
        if (!name)
            return;
        const QString relative = joined(*folder, *name);
        const QString full = fullPath(relative);
        const bool isFolder = mask & IN_ISDIR;
        quint32 flags = isFolder ? WatchEventFlag::itemIsDir : WatchEventFlag::itemIsFile;
        if (mask & IN_CREATE)
            flags |= WatchEventFlag::itemCreated;
        if (mask & IN_DELETE)
            flags |= WatchEventFlag::itemRemoved;
        if (mask & IN_MODIFY)
            flags |= WatchEventFlag::itemModified;
        if (mask & IN_ATTRIB)
            flags |= WatchEventFlag::itemInodeMetaMod;
        if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
            flags |= WatchEventFlag::itemRenamed;
        WatchEvent event{full, std::nullopt, flags, id};
        // After a deletion or a move away, another file may already stand at this path, and its
        // inode would be the wrong identity.
        if (!(mask & (IN_DELETE | IN_MOVED_FROM)))
            event.fileID = inodeOf(full);

        if (mask & IN_MOVED_FROM) {
            // Stored as an index because `out` may reallocate as it grows; it is only appended to,
            // so the index stays right.
            unpaired.insert(e->cookie, {out.size(), relative, isFolder});
            out.push_back(event);
            return;
        }
        if (mask & IN_MOVED_TO) {
            const auto half = unpaired.constFind(e->cookie);
            if (half != unpaired.constEnd()) {
                // One file under two names: both halves carry one identifier (the destination's inode, or
                // a number of the cookie's own when the destination is gone already).
                if (!event.fileID)
                    event.fileID = (quint64(1) << 63) | e->cookie;
                out[half->index].fileID = event.fileID;
                // Copied because erasing the entry invalidates `half`.
                const MoveOut from = *half;
                unpaired.erase(half);
                out.push_back(event);
                // A watched folder keeps its watches under the new path, unless that is one left
                // unwatched, as when "Notes" becomes ".notes"; then they are removed.
                if (from.isFolder && m_wds.contains(from.relativePath)) {
                    if (watchesDirectory(relative))
                        moveTree(from.relativePath, relative);
                    else
                        forgetTree(from.relativePath, true);
                } else if (isFolder && watchesDirectory(relative)) {
                    // The source had no watch, as when ".notes" becomes "Notes", so the tree is
                    // watched afresh. With the scan off, its files raise no events and the
                    // folder's rename stands for them.
                    addTree(relative, false, out);
                }
                return;
            }
            out.push_back(event);
            if (isFolder && watchesDirectory(relative))
                addTree(relative, false, out);
            return;
        }
        out.push_back(event);
        // A file written between the new watch and the listing can appear twice, once from the
        // scan and once from its own record. For a deleted folder the kernel removes the watch
        // itself, so only the maps are cleaned.
        if (isFolder && (mask & IN_CREATE) && watchesDirectory(relative))
            addTree(relative, true, out);
        else if (isFolder && (mask & IN_DELETE))
            forgetTree(relative, false);
    };

    for (;;) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking, so an empty queue ends the loop here with EAGAIN, as
        // does any error but EINTR.
        if (length <= 0) {
            // The second half of a rename follows its first at once; give it a moment when the read
            // ended between the two.
            if (!unpaired.isEmpty() && !waitedForPairs) {
                // Set before polling, so one call waits at most once, for up to 5 ms, however many
                // halves lack a partner.
                waitedForPairs = true;
                pollfd descriptor{m_fd, POLLIN, 0};
                if (::poll(&descriptor, 1, 5) > 0)
                    continue;
            }
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            handle(e);
            // `len` includes the padding after the name: a 16-byte header with a name padded to 16
            // bytes advances by 32.
            offset += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    // Folders moved out of the vault: their watches would report from outside it.
    for (const MoveOut& from : std::as_const(unpaired)) {
        if (from.isFolder)
            forgetTree(from.relativePath, true);
    }
    return out;
}

void InotifyWatches::watchParentForRoot(std::vector<WatchEvent>& out)
{
    // A parent already watched needs no second watch, and "/" has no parent.
    if (m_parentWd >= 0 || m_rootPath == QLatin1String("/"))
        return;
    // "/data/Notes" gives "/data"; "/Notes" gives an empty string, replaced by "/" below.
    const QString parent = m_rootPath.section(u'/', 0, -2);
    m_parentWd = m_addWatch(m_fd, QFile::encodeName(parent.isEmpty() ? QStringLiteral("/") : parent), parentMask);
    // The root may have come back before the parent was watched.
    struct stat st;
    if (m_rootWd < 0 && ::stat(QFile::encodeName(m_rootPath).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && addRoot()) {
        if (m_parentWd >= 0)
            ::inotify_rm_watch(m_fd, m_parentWd);
        // Parent records still queued no longer match this value and are dropped by the lookup in
        // readAvailable().
        m_parentWd = -1;
        addTree(QString(), false, out);
        out.push_back({std::nullopt, std::nullopt, WatchEventFlag::rootChanged, nextEventID()});
    }
}

} // namespace vesk
