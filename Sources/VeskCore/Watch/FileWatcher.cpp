/*
 * Turns raw inotify events into batched change records for the owner of a vault. On the watcher's
 * queue, a batch of events is filtered, checked against the file system, merged per path and held
 * until the debounce timer delivers it; only then does the published event identifier advance. Two
 * kinds of state are kept apart: the pending batch belongs to the queue and needs no lock, while
 * the ignore marks, the identifier, the stopped flag and the stream are shared with other threads
 * under a mutex. Callbacks must be set before watching starts, and a write of Vesk's own must be
 * marked before it happens.
 */
#include "Watch/FileWatcher.h"

#include "Platform/FileSystem.h"
#include "Vault/Vault.h"
#include "Vault/VaultFileTypes.h"
#include "Watch/FileWatcherQueue.h"
#include "Watch/InotifyWatches.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>

#include <sys/stat.h>

namespace vesk {

namespace {

// Stands for "no identifier yet". Because it is the largest value, it has to be kept out of every
// search for the highest event, or nothing could exceed it afterwards.
constexpr quint64 sinceNow = std::numeric_limits<quint64>::max();

// Seconds between two instants, with the fraction.
double secondsBetween(const QDateTime& earlier, const QDateTime& later)
{
    // Negative when `later` is in fact the earlier one, so a file whose creation date lies in the
    // future has a negative age and passes as new.
    return double(earlier.msecsTo(later)) / 1000.0;
}

// The stored attribute wins over the birth time, which belongs to the inode and so starts afresh
// when a new file takes the place of an old one. An attribute that cannot be decoded falls through
// to the birth time.
std::optional<QDateTime> storedOrBirthDate(const QString& path)
{
    if (std::optional<QByteArray> stored = FileSystem::attribute(path, FileSystem::createdAttribute)) {
        if (std::optional<QDateTime> date = FileSystem::decodeCreationDate(*stored))
            return date;
    }
    return FileSystem::birthTime(path);
}

// A leading dot on any component hides the path, the file name included. Ignored directory names
// are tested on all components but the last, so a file that merely shares such a name still
// counts. An empty path is not visible.
bool isVisible(QStringView path, bool (*hasExtension)(QStringView))
{
    const QList<QStringView> parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].startsWith(u'.'))
            return false;
        if (i + 1 < parts.size() && VaultFileTypes::isIgnoredDirectory(parts[i]))
            return false;
    }
    return hasExtension(VaultFileTypes::pathExtension(parts.last()));
}

// Unlike the file test, the last component is checked against the ignored names too, since here it
// is itself a folder.
bool isWatchedDirectory(QStringView path)
{
    const QList<QStringView> parts = path.split(u'/', Qt::SkipEmptyParts);
    for (QStringView part : parts) {
        if (part.startsWith(u'.') || VaultFileTypes::isIgnoredDirectory(part))
            return false;
    }
    return true;
}

QString watchLimitWarning(const QString& root)
{
    return QStringLiteral("Vesk can't watch every folder of \"") + FileSystem::fileName(root)
           + QStringLiteral("\" for changes: the system's limit on watched folders (fs.inotify.max_user_watches) "
                            "has been reached. Changes in the folders left out show after the next full scan.");
}

// Uses stat, which follows symbolic links, so a link to a folder passes; any failure, such as a
// missing path or a denied one, answers false.
bool isDirectory(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---- Error ----

FileWatchError::FileWatchError(QString description, QString root)
    : Error(std::move(description))
    , m_root(std::move(root))
{
}

// The sentence names only the last component of the folder; the full path travels in the error's
// `root()`.
FileWatchError FileWatchError::couldNotWatch(const QString& root)
{
    return FileWatchError(QStringLiteral("Vesk can't watch \"") + FileSystem::fileName(root)
                              + QStringLiteral("\" for changes. ")
                              + QStringLiteral("Check the folder still exists and that Vesk has permission to read it ")
                              + QStringLiteral("(the folder's permissions in the file manager)."),
                          root);
}

// ---- The watcher's state ----

struct FileWatcher::Impl : std::enable_shared_from_this<FileWatcher::Impl> {
    // One file event that survived the filter. `path` is absolute under the resolved root,
    // `relativePath` is the same path without the root. Without a `fileID` the event can be judged
    // only by whether the path exists and takes no part in rename pairing.
    struct NoteEvent {
        QString path;
        QString relativePath;
        std::optional<quint64> fileID;
        quint32 flags = 0;
    };

    // The root as the owner spelled it, made absolute and cleaned; it is used for the reported
    // paths and the messages. `rootPath` is the same folder with symbolic links resolved, and
    // event paths are compared with that one.
    QString root;
    ChangeCallback onChange;
    SignalCallback onRescanRequired;
    SignalCallback onTrashChange;
    WarningCallback onWarning;
    double debounce = 0.3;
    double ignoreWindow = 2.0;
    QString rootPath;
    Seams seams;

    // Guarded by `lock`: held only for short reads and writes, never around a callback or a file call.
    mutable std::mutex lock;
    // Resolved path to the time of its latest mark. Marking a path again replaces the time and so
    // extends its window.
    QHash<QString, QDateTime> ignoredPaths;
    // The marks in the order they were made, so that a sweep looks only at the oldest: a run of thousands of
    // own writes would otherwise walk every mark at every event. A path marked again leaves its older entry
    // here; the sweep passes over entries that no longer match the path's mark.
    std::deque<std::pair<QDateTime, QString>> ignoredOrder;
    // What `lastEventID()` answers. It moves on only after the events up to it were delivered or
    // found to need no delivery.
    quint64 currentEventID = sinceNow;
    bool isStopped = true;
    std::shared_ptr<InotifyWatches> stream;

    // Owned by the queue: touched only by work running on it.
    QHash<QString, FileChange> pending;
    // The keys of `pending` in the order they were first seen, because a hash keeps no order. Both
    // must be changed together.
    QStringList pendingOrder;
    // Files created and deleted within this window. Their later events (a write or the deletion itself, read
    // after the file has gone) are classified as deletions and would otherwise report a file nobody saw.
    QSet<QString> vanished;
    // The highest identifier handled but not yet committed; 0 means there is none.
    quint64 pendingEventID = 0;
    bool rescanPending = false;
    bool trashPending = false;
    // True while a flush is waiting, which keeps a burst to a single timer.
    bool flushScheduled = false;

    // Last, so that it is destroyed (and its thread ended) before the fields its tasks use.
    FileWatcherQueue queue;

    QDateTime now() const { return seams.now ? seams.now() : QDateTime::currentDateTimeUtc(); }

    // Work posted to the queue runs only while the watcher exists.
    template <typename F>
    std::function<void()> weakly(F work)
    {
        // Holds a weak reference, so queued work does not keep the state alive, and locks it for
        // the length of the task so that it cannot vanish halfway through.
        return [weak = weak_from_this(), work = std::move(work)]() mutable {
            if (std::shared_ptr<Impl> self = weak.lock())
                work(*self);
        };
    }

    void handle(const std::vector<WatchEvent>& events);
    std::vector<std::pair<QString, FileChange>> classify(const std::vector<NoteEvent>& events) const;
    void enqueue(const QString& relativePath, FileChange::Kind kind, const QString& from);
    void scheduleFlush();
    void flush();
    void commitEventID();
    void resetPending();
    void ignore(const QString& path);
    bool isIgnored(const QString& path);
    QDateTime ignoreCutoff() const;
    void sweepIgnoredLocked(const QDateTime& cutoff);
    bool keepsForListing(const FileChange& change) const;
    void readStream(InotifyWatches& watches);
};

// Runs on the queue. Events that concern no single note become flags, the rest go through
// `classify` and `enqueue`, and the batch ends either in a scheduled flush or in an immediate
// commit.
void FileWatcher::Impl::handle(const std::vector<WatchEvent>& events)
{
    quint64 highest = 0;
    bool rescan = false;
    std::vector<NoteEvent> noteEvents;
    // The trailing slash keeps a sibling out: with the root "/data/vault", the path
    // "/data/vault2/a.md" does not match. A root of "/" already ends in one and must not get a
    // second.
    const QString prefix = rootPath == QLatin1String("/") ? rootPath : rootPath + u'/';
    for (const WatchEvent& event : events) {
        // Counted before any filtering, so that ignored and irrelevant events also move the
        // identifier forward.
        if (event.id != sinceNow && event.id > highest)
            highest = event.id;
        if (event.flags & WatchEventFlag::historyDone)
            continue;
        if (event.flags & WatchEventFlag::mustScanSubDirs) {
            rescan = true;
            continue;
        }
        if (event.flags & WatchEventFlag::rootChanged) {
            // A rescan makes sense only if a folder stands at the root path again; while the root
            // is gone the event is dropped.
            if (isDirectory(rootPath))
                rescan = true;
            continue;
        }
        if (!event.path)
            continue;
        QString path = *event.path;
        if (path.endsWith(u'/'))
            path.chop(1);
        if (!path.startsWith(prefix))
            continue;
        const QString relative = path.mid(prefix.size());
        if (relative.isEmpty())
            continue;
        // Tested before the trash and folder branches, so a marked path raises neither a trash
        // signal nor a rescan. Only the exact path matches: a mark on a folder does not cover the
        // files in it.
        if (isIgnored(path))
            continue;
        // Has to come before the file test, which rejects the folder for its leading dot.
        if (relative == QLatin1String(".trash") || relative.startsWith(QLatin1String(".trash/"))) {
            trashPending = true;
            continue;
        }
        if (event.flags & WatchEventFlag::itemIsDir) {
            // Renaming a folder gives no inotify events for the files inside it, so their new
            // paths can be learned only from a rescan. Hidden and ignored folders hold nothing
            // that is reported and are passed over.
            if ((event.flags & (WatchEventFlag::itemRemoved | WatchEventFlag::itemRenamed))
                && isWatchedDirectory(relative))
                rescan = true;
            continue;
        }
        if (!(event.flags & WatchEventFlag::itemIsFile))
            continue;
        if (FileWatcher::isWatchedFile(relative))
            noteEvents.push_back({path, relative, event.fileID, event.flags});
    }

    // This and the rescan flag accumulate over batches: an earlier batch may still be waiting for
    // its flush, and its values must not be lowered or cleared here.
    if (highest != 0)
        pendingEventID = std::max(highest, pendingEventID);
    if (rescan)
        rescanPending = true;
    for (const auto& [relative, change] : classify(noteEvents))
        enqueue(relative, change.kind, change.fromRelativePath);
    if (rescanPending || trashPending || !pending.isEmpty() || flushScheduled)
        scheduleFlush();
    else
        commitEventID(); // nothing to deliver: the identifier moves on at once
}

// Decides what happened from the present state of the disk. Example: "a.md" with inode 7 becomes
// "b.md". The first path is missing and the second is present with inode 7, so the result is
// "a.md" deleted, then "b.md" renamed from "a.md". Deletions come first in the result.
std::vector<std::pair<QString, FileChange>> FileWatcher::Impl::classify(const std::vector<NoteEvent>& events) const
{
    // Taken once, so that all files of the batch are aged against the same instant.
    const QDateTime takenAt = now();
    std::vector<const NoteEvent*> present, replaced, missing;
    QHash<quint64, QStringList> presentOf, goneOf;
    for (const NoteEvent& event : events) {
        struct stat st;
        // lstat looks at a link itself, not its target, so a dangling link still counts as
        // present. Any failure of the call counts as missing.
        if (::lstat(QFile::encodeName(event.path).constData(), &st) == 0) {
            if (!event.fileID || quint64(st.st_ino) == *event.fileID) {
                present.push_back(&event);
                if (event.fileID)
                    presentOf[*event.fileID].append(event.relativePath);
            } else {
                // The path exists but holds another inode: the file the event spoke of has left
                // and a different one took its place. It therefore counts as gone for pairing, yet
                // is still reported as an existing file below.
                replaced.push_back(&event);
                goneOf[*event.fileID].append(event.relativePath);
            }
        } else {
            missing.push_back(&event);
            if (event.fileID)
                goneOf[*event.fileID].append(event.relativePath);
        }
    }

    // A file gone from exactly one path and present at exactly one other was renamed.
    QHash<QString, QString> renamedFrom;
    for (const auto* list : {&missing, &replaced}) {
        for (const NoteEvent* gone : *list) {
            if (!gone->fileID)
                continue;
            const QStringList& goneList = goneOf[*gone->fileID];
            const QStringList presentList = presentOf.value(*gone->fileID);
            // With several candidates on either side, as with hard links, the pairing would be a
            // guess, so the paths are then reported separately.
            if (goneList.size() == 1 && presentList.size() == 1 && presentList.first() != gone->relativePath)
                renamedFrom.insert(presentList.first(), gone->relativePath);
        }
    }

    std::vector<std::pair<QString, FileChange>> out;
    for (const NoteEvent* event : missing)
        out.push_back({event->relativePath, {{}, {}, FileChange::Kind::deleted, {}}});
    for (const auto* list : {&present, &replaced}) {
        for (const NoteEvent* event : *list) {
            if (const auto from = renamedFrom.constFind(event->relativePath); from != renamedFrom.constEnd()) {
                out.push_back({event->relativePath, {{}, {}, FileChange::Kind::renamed, *from}});
                continue;
            }
            // The age separates new from changed: a file created 0.5 seconds before the batch is
            // reported created, one of exactly 2.0 seconds is reported modified.
            const std::optional<QDateTime> created =
                seams.creationDate ? seams.creationDate(event->path) : storedOrBirthDate(event->path);
            // An unknown creation date counts as long ago: the file is reported modified.
            const bool old = !created || !created->isValid() || secondsBetween(*created, takenAt) >= 2.0;
            out.push_back({event->relativePath,
                           {{}, {}, old ? FileChange::Kind::modified : FileChange::Kind::created, {}}});
        }
    }
    return out;
}

// Merges a change into the one already waiting for the same path, so that each path is delivered
// at most once per window, with the net effect as seen from before the window.
void FileWatcher::Impl::enqueue(const QString& relativePath, FileChange::Kind kind, const QString& from)
{
    using Kind = FileChange::Kind;
    auto entry = pending.find(relativePath);
    if (entry == pending.end()) {
        if (kind == Kind::deleted && vanished.contains(relativePath))
            return;
        vanished.remove(relativePath);
        // Built from the owner's spelling of the root, not the resolved one, so that the address
        // matches the paths the owner works with.
        const QString url = root == QLatin1String("/") ? u'/' + relativePath : root + u'/' + relativePath;
        pending.insert(relativePath, {url, relativePath, kind, kind == Kind::renamed ? from : QString()});
        pendingOrder.append(relativePath);
        return;
    }
    FileChange& change = *entry;
    const Kind was = change.kind;
    // Sets the merged kind and clears the origin unless the kind is a rename, which keeps
    // `fromRelativePath` empty for the other kinds.
    auto become = [&](Kind merged, const QString& origin = {}) {
        change.kind = merged;
        change.fromRelativePath = merged == Kind::renamed ? origin : QString();
    };
    switch (kind) {
    case Kind::created:
        if (was == Kind::modified)
            become(Kind::created);
        else if (was == Kind::deleted)
            become(Kind::modified);
        break; // created and renamed stay
    case Kind::modified:
        if (was == Kind::deleted)
            become(Kind::modified);
        break; // created, modified and renamed stay
    case Kind::deleted:
        // A file that was renamed and then deleted takes the other branch and is reported deleted
        // at its new path.
        if (was == Kind::created) {
            // Created and deleted within one window: never reported.
            pending.erase(entry);
            pendingOrder.removeAll(relativePath);
            vanished.insert(relativePath);
        } else {
            become(Kind::deleted);
        }
        break;
    case Kind::renamed:
        // A path already reported as created stays so: the owner has not heard of it yet, and the
        // old path carries its own entry.
        if (was != Kind::created)
            become(Kind::renamed, from);
        break;
    }
}

void FileWatcher::Impl::scheduleFlush()
{
    // With a debounce of 0.3 the timer fires 300,000,000 nanoseconds after the first batch,
    // however many batches follow.
    if (flushScheduled)
        return;
    flushScheduled = true;
    // The window is fixed by the first batch: later events join it without pushing it back.
    const auto delay = std::chrono::nanoseconds(qint64(debounce * 1e9));
    queue.postAfter(delay, weakly([](Impl& self) { self.flush(); }));
}

// Decides at delivery time, not on arrival, so assets written before their page in the same window
// are judged once the page is there. A deletion passes unconditionally.
bool FileWatcher::Impl::keepsForListing(const FileChange& change) const
{
    if (change.kind == FileChange::Kind::deleted)
        return true;
    const QStringView extension = VaultFileTypes::pathExtension(change.relativePath);
    if (VaultFileTypes::isNoteExtension(extension))
        return true;
    if (VaultFileTypes::isPageExtension(extension) || VaultFileTypes::isStylesheetExtension(extension)) {
        // The assets of a saved page (in its "_files" folder) say nothing while the page itself is there.
        const auto pageExists = [this](const QString& stem) {
            const QString base = rootPath + u'/' + stem;
            // Either page extension will do, since both are in use for saved pages.
            return FileSystem::exists(base + QStringLiteral(".html")) || FileSystem::exists(base + QStringLiteral(".htm"));
        };
        return !Vault::isInsideSavedPageFolder(change.relativePath, pageExists);
    }
    return true;
}

// Delivers the window. The pending state is copied out and cleared first, so it is empty even when
// a stopped watcher delivers nothing.
void FileWatcher::Impl::flush()
{
    flushScheduled = false;
    std::vector<FileChange> changes;
    for (const QString& path : std::as_const(pendingOrder)) {
        const auto entry = pending.constFind(path);
        if (entry != pending.constEnd() && keepsForListing(*entry))
            changes.push_back(*entry);
    }
    const bool rescan = rescanPending;
    const bool trash = trashPending;
    pending.clear();
    pendingOrder.clear();
    vanished.clear();
    rescanPending = false;
    trashPending = false;
    {
        // The lock ends with this block, before any callback: the mutex is not recursive, and a
        // callback that called `ignore` or `lastEventID` would otherwise deadlock.
        std::lock_guard guard(lock);
        if (isStopped)
            return; // nothing delivered, nothing committed: a restart sees these events again
    }
    // A rescan covers the single changes, so the list is dropped in its favour; it is delivered
    // only if no rescan handler is set. The trash signal is independent of both.
    if (rescan && onRescanRequired)
        onRescanRequired();
    else if (!changes.empty() && onChange)
        onChange(changes);
    if (trash && onTrashChange)
        onTrashChange();
    // Last, so that the identifier never covers changes whose callbacks have yet to return.
    commitEventID();
}

void FileWatcher::Impl::commitEventID()
{
    // Taken and zeroed even when the watcher has stopped, so a stale value cannot leak into a
    // later commit.
    const quint64 taken = pendingEventID;
    pendingEventID = 0;
    if (taken == 0)
        return;
    std::lock_guard guard(lock);
    if (!isStopped)
        currentEventID = std::max(currentEventID, taken);
}

void FileWatcher::Impl::resetPending()
{
    pending.clear();
    pendingOrder.clear();
    vanished.clear();
    pendingEventID = 0;
    rescanPending = false;
    trashPending = false;
    flushScheduled = false;
}

// The file may not exist yet, so the path is resolved through its nearest existing folder; the key
// then equals the path the event will carry. Resolving touches the disk and is done before the
// lock is taken.
void FileWatcher::Impl::ignore(const QString& path)
{
    const QString key = realPath(path);
    const QDateTime at = now();
    const QDateTime cutoff = at.addMSecs(-qint64(ignoreWindow * 1000.0));
    std::lock_guard guard(lock);
    ignoredPaths.insert(key, at);
    ignoredOrder.emplace_back(at, key);
    sweepIgnoredLocked(cutoff);
}

bool FileWatcher::Impl::isIgnored(const QString& path)
{
    const QDateTime cutoff = ignoreCutoff();
    std::lock_guard guard(lock);
    sweepIgnoredLocked(cutoff);
    // Decided by the path's own mark, whatever the sweep reached: a clock a test turns back may leave an
    // expired mark behind a newer one.
    const auto mark = ignoredPaths.constFind(path);
    // Strictly later than the cutoff. With a window of 2.0, a mark made at 10.000 hides an event
    // handled at 11.999 (cutoff 9.999) but not one at 12.000 (cutoff 10.000).
    return mark != ignoredPaths.constEnd() && *mark > cutoff;
}

QDateTime FileWatcher::Impl::ignoreCutoff() const
{
    return now().addMSecs(-qint64(ignoreWindow * 1000.0));
}

void FileWatcher::Impl::sweepIgnoredLocked(const QDateTime& cutoff)
{
    while (!ignoredOrder.empty() && ignoredOrder.front().first <= cutoff) {
        const auto& [at, path] = ignoredOrder.front();
        if (const auto mark = ignoredPaths.find(path); mark != ignoredPaths.end() && *mark == at)
            ignoredPaths.erase(mark);
        ignoredOrder.pop_front();
    }
}

// Runs on the queue when the descriptor becomes readable. The warning flag is fetched after
// reading, so a limit met during this read is reported at once.
void FileWatcher::Impl::readStream(InotifyWatches& watches)
{
    const std::vector<WatchEvent> events = watches.readAvailable();
    const bool warn = watches.takeLimitWarning();
    handle(events);
    if (warn && onWarning) {
        onWarning(watchLimitWarning(root));
    }
}

// ---- FileWatcher ----

FileWatcher::FileWatcher(const QString& root, double debounce, double ignoreWindow, Seams seams)
    : d(std::make_shared<Impl>())
{
    // Keeps both spellings of the root: this one for the owner, the resolved one below for
    // comparing with events.
    d->root = QDir::cleanPath(QDir(root).absolutePath());
    d->debounce = debounce;
    d->ignoreWindow = ignoreWindow;
    d->rootPath = realPath(root);
    d->seams = std::move(seams);
}

FileWatcher::~FileWatcher()
{
    stop();
}

const QString& FileWatcher::root() const
{
    return d->root;
}

// The callback fields have no lock, and the watcher's thread reads them, so this and the other
// setters must not be called while watching.
void FileWatcher::setOnChange(ChangeCallback callback)
{
    d->onChange = std::move(callback);
}

void FileWatcher::setOnRescanRequired(SignalCallback callback)
{
    d->onRescanRequired = std::move(callback);
}

void FileWatcher::setOnTrashChange(SignalCallback callback)
{
    d->onTrashChange = std::move(callback);
}

void FileWatcher::setOnWarning(WarningCallback callback)
{
    d->onWarning = std::move(callback);
}

quint64 FileWatcher::currentSystemEventID()
{
    return InotifyWatches::currentEventID();
}

void FileWatcher::start(std::optional<quint64> sinceEventID)
{
    // Checked before the running watch is stopped, so a missing root throws without disturbing it.
    if (!isDirectory(d->rootPath))
        throw FileWatchError::couldNotWatch(d->root);
    stop();
    // inotify replays nothing: a saved identifier cannot bring back what happened while Vesk was closed.
    // Watching starts from now; the owner's start-up re-index compares the vault with the index instead.
    Q_UNUSED(sinceEventID);
    // Read before the watches are opened, so events raised while they are being set up are not
    // counted as handled.
    const quint64 current = InotifyWatches::currentEventID();
    {
        std::lock_guard guard(d->lock);
        d->currentEventID = current;
        d->isStopped = false;
    }
    // The pending state belongs to the queue, so it is cleared there. Being posted first, this
    // runs before the task below that walks the tree.
    d->queue.post(d->weakly([](Impl& self) { self.resetPending(); }));

    std::shared_ptr<InotifyWatches> watches = InotifyWatches::open(d->rootPath, d->seams.addWatch);
    if (!watches) {
        std::lock_guard guard(d->lock);
        // Undoes the flag set above, so that a failed start leaves the watcher stopped.
        d->isStopped = true;
        throw FileWatchError::couldNotWatch(d->root);
    }
    // The folders below the root get their watches on the queue: a large vault is a walk.
    d->queue.post(d->weakly([watches](Impl& self) {
        const std::vector<WatchEvent> raised = watches->watchTree();
        // The handler holds the state weakly, since the state owns the queue that keeps the
        // handler. Its raw pointer to the watches depends on `stop()` removing the handler before
        // it lets them go.
        self.queue.watchReadable(watches->descriptor(), [weak = self.weak_from_this(), raw = watches.get()] {
            if (std::shared_ptr<Impl> impl = weak.lock())
                impl->readStream(*raw);
        });
        const bool warn = watches->takeLimitWarning();
        // Events raised by the walk itself take the same route as those read later.
        if (!raised.empty())
            self.handle(raised);
        if (warn && self.onWarning) {
            self.onWarning(watchLimitWarning(self.root));
        }
    }));
    std::lock_guard guard(d->lock);
    d->stream = std::move(watches);
}

// Taking the stream out under the lock means a second call finds none and returns early. The flag
// is set first, so a flush that has not yet checked it delivers nothing.
void FileWatcher::stop()
{
    std::shared_ptr<InotifyWatches> watches;
    {
        std::lock_guard guard(d->lock);
        d->isStopped = true;
        watches = std::move(d->stream);
        d->stream.reset();
    }
    if (!watches)
        return;
    // The descriptor is read on the queue, so it is closed there too.
    d->queue.post(d->weakly([watches = std::move(watches)](Impl& self) mutable {
        // The handler goes before the watches, as it points to them without owning them.
        self.queue.watchReadable(-1, {});
        watches.reset();
    }));
    // Must be called without `lock`: a task on the queue may be waiting for it, and both sides
    // would then wait for ever.
    d->queue.sync(); // returns at once on the watcher's own thread
}

quint64 FileWatcher::lastEventID() const
{
    std::lock_guard guard(d->lock);
    return d->currentEventID;
}

void FileWatcher::ignore(const QString& path)
{
    d->ignore(path);
}

std::function<bool(const QString& path)> FileWatcher::ignorer() const
{
    // The weak reference lets a worker keep the function after the watcher is gone; the state is
    // held only for the length of one call.
    return [weak = std::weak_ptr<Impl>(d)](const QString& path) {
        const std::shared_ptr<Impl> impl = weak.lock();
        if (!impl)
            return false;
        impl->ignore(path);
        return true;
    };
}

bool FileWatcher::isWatchedFile(QStringView relativePath)
{
    return isVisible(relativePath, &VaultFileTypes::isNoteExtension)
           || isVisible(relativePath, &VaultFileTypes::isDocumentExtension);
}

// Resolves what exists and appends the rest. If "/v" links to "/data/v" and "new" does not exist,
// "/v/new/a.md" goes up to "/v" and comes back as "/data/v/new/a.md". Any failure of realpath, not
// only a missing file, takes this way up.
QString FileWatcher::realPath(const QString& path)
{
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer))
        return QFile::decodeName(buffer);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash > 0 ? path.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    // Ends the recursion: a bare name has no parent, and "/" is its own. Each other step shortens
    // the path.
    if (!parent.isEmpty() && parent != path) {
        const QString realParent = realPath(parent);
        return realParent == QLatin1String("/") ? u'/' + path.mid(slash + 1) : realParent + u'/' + path.mid(slash + 1);
    }
    return QDir::cleanPath(path);
}

} // namespace vesk
