#pragma once

// The inotify side of the file watcher: one inotify descriptor with a watch on the vault root, on every
// folder below it that the watcher cares about (no part beginning with "." and none of the vault's ignored
// folder names) and on the vault's ".trash" folder itself, plus a watch on the root's parent that notices
// the root coming back after it vanished or was moved away.
//
// inotify reports per folder and pairs nothing, so this adapter turns its events into the stream events
// the watcher classifies: full paths, event flags in the bits below, an event identifier from one
// process-wide counter, and a file identifier. The file identifier is the inode number found when the
// event is read (absent for a deletion, or when the path is gone already); the two halves of a rename,
// paired by their inotify cookie, both carry the inode of the destination, so the watcher pairs them as
// one file. New folders get their watches at once and are scanned, since files written into a folder
// before its watch existed raise no event of their own.
//
// Not thread-safe: it lives on the watcher's queue; only `open` runs on the caller of start().

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

// Event flags as the watcher reads them (the bit values of the event streams the watcher was designed on).
namespace WatchEventFlag {
inline constexpr quint32 mustScanSubDirs = 0x01;  // events were lost (queue overflow, watch limit)
inline constexpr quint32 historyDone = 0x10;
inline constexpr quint32 rootChanged = 0x20;      // the root vanished, was moved, or came back
inline constexpr quint32 itemCreated = 0x100;
inline constexpr quint32 itemRemoved = 0x200;
inline constexpr quint32 itemInodeMetaMod = 0x400;
inline constexpr quint32 itemRenamed = 0x800;
inline constexpr quint32 itemModified = 0x1000;
inline constexpr quint32 itemIsFile = 0x10000;
inline constexpr quint32 itemIsDir = 0x20000;
} // namespace WatchEventFlag

struct WatchEvent {
    std::optional<QString> path; // full path; absent for events about the stream itself
    std::optional<quint64> fileID;
    quint32 flags = 0;
    quint64 id = 0;
};

class InotifyWatches final {
public:
    // inotify_add_watch, replaceable so tests can run into the watch limit: returns the watch descriptor,
    // or -1 with errno set.
    using AddWatch = std::function<int(int fd, const QByteArray& path, quint32 mask)>;

    // Opens the descriptor and watches the root itself (not yet its folders). Absent when either fails.
    static std::unique_ptr<InotifyWatches> open(const QString& rootPath, AddWatch addWatch);
    ~InotifyWatches();
    InotifyWatches(const InotifyWatches&) = delete;
    InotifyWatches& operator=(const InotifyWatches&) = delete;

    int descriptor() const { return m_fd; }

    // Watches every folder below the root. Returns the events this raised (a lost-events event when the
    // watch limit was reached).
    std::vector<WatchEvent> watchTree();
    // Reads every event the descriptor holds now and turns it into stream events, in order.
    std::vector<WatchEvent> readAvailable();
    // True once after adding a watch first failed for want of watches (the system's limit).
    bool takeLimitWarning();

    // The last identifier given to an event in this process. Identifiers grow by one per event; the
    // counter starts from the wall clock in microseconds so that identifiers saved by an earlier run are
    // below every identifier of this one.
    static quint64 currentEventID();
    static quint64 nextEventID();

private:
    InotifyWatches(int fd, QString rootPath, AddWatch addWatch);

    bool addRoot();
    // Watches a folder (vault-relative, "" for the root) and every watched folder below it. With `scan`,
    // appends a created event for every file found, as if it had been written after the watch.
    void addTree(const QString& relativeDir, bool scan, std::vector<WatchEvent>& out);
    bool addWatch(const QString& relativeDir, std::vector<WatchEvent>& out);
    void forgetTree(const QString& relativeDir, bool removeWatches);
    void moveTree(const QString& from, const QString& to);
    void forgetEverything();
    // Watches the root's parent so that a folder appearing at the root's path is noticed.
    void watchParentForRoot(std::vector<WatchEvent>& out);
    QString fullPath(const QString& relativePath) const;
    static bool watchesDirectory(const QString& relativeDir);

    int m_fd = -1;
    QString m_rootPath;
    QString m_rootName;
    AddWatch m_addWatch;
    int m_rootWd = -1;
    int m_parentWd = -1;
    QHash<int, QString> m_dirs;      // watch descriptor → vault-relative folder ("" for the root)
    QHash<QString, int> m_wds;       // the reverse
    bool m_limitHit = false;
    bool m_limitWarningTaken = false;
};

} // namespace vesk
