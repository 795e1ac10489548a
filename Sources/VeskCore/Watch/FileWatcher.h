#pragma once

// The watcher of an open vault: turns the file events under the vault folder into a short, ordered list of
// `FileChange` records for notes, saved web pages and stylesheets, drops the echoes of Vesk's own writes,
// and coalesces everything that arrives within one debounce window (counted from the first event of a
// burst, not pushed back by later ones) into one delivery. Two further signals: a rescan is required (events
// were lost, the root came back, a watched folder was moved or removed, or a folder could not be watched),
// and the trash changed (something happened in the vault's ".trash").
//
// Linux has no event history: the events come from inotify (Watch/InotifyWatches.h), one watch per folder.
// Classification does not trust the events for what happened to a file: it looks at the file system when a
// batch is handled (does the path exist, is it the same file by inode, how old is the file) and pairs the
// two halves of a rename by their file identifier.
//
// Threads: all event handling runs on the watcher's own thread (its serial queue), and the callbacks are
// called there. Owners set the callbacks before start() and hand the work to their own thread; `queued`
// below wraps a callback so that it runs on a QObject's thread through its event loop. start, stop,
// ignore and lastEventID may be called from any thread; stop() called from a callback does not wait for
// itself. Destroying the watcher stops it; work still queued for it then does nothing.
//
// Errors: start() throws FileWatchError when the root is not a folder or cannot be watched. Running out of
// inotify watches is not an error: the folders that got a watch stay watched, the owner gets a rescan and
// one warning sentence through onWarning.

#include "Support/Error.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace vesk {

struct FileChange {
    enum class Kind { renamed, created, modified, deleted };

    QString url;              // absolute path: the watcher's root with relativePath appended
    QString relativePath;     // vault-relative, "/"-separated, no leading "/"
    Kind kind = Kind::modified;
    QString fromRelativePath; // the earlier path of a renamed item; empty for every other kind

    static FileChange renamed(QString url, QString path, QString from)
    {
        return {std::move(url), std::move(path), Kind::renamed, std::move(from)};
    }
    friend bool operator==(const FileChange&, const FileChange&) = default;
};

class FileWatchError : public Error {
public:
    // "Vesk can't watch "<name>" for changes. ..." for the watcher's root.
    static FileWatchError couldNotWatch(const QString& root);
    const QString& root() const noexcept { return m_root; }

private:
    FileWatchError(QString description, QString root);
    QString m_root;
};

class FileWatcher final {
public:
    using ChangeCallback = std::function<void(const std::vector<FileChange>&)>;
    using SignalCallback = std::function<void()>;
    using WarningCallback = std::function<void(const QString& sentence)>;

    // What the watcher asks of the world, replaceable in tests. Empty members take the real thing.
    struct Seams {
        std::function<QDateTime()> now; // the wall clock (ignore window, age of files)
        // When a file was created: "user.vesk.created", else the birth time; absent when unknown.
        std::function<std::optional<QDateTime>(const QString& path)> creationDate;
        // inotify_add_watch (see InotifyWatches::AddWatch).
        std::function<int(int fd, const QByteArray& path, quint32 mask)> addWatch;
    };

    // Does not start watching. `debounce` and `ignoreWindow` are in seconds (the vault session uses 0.3 and
    // 2.0). Never fails.
    FileWatcher(const QString& root, double debounce, double ignoreWindow, Seams seams = {});
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const QString& root() const;

    // Starts, or restarts, watching. inotify keeps no history, so watching always starts from now, whatever
    // identifier is given: the vault session's full re-index at start-up covers what happened while Vesk
    // was closed. Throws FileWatchError when the root is missing, not a folder, or cannot be watched;
    // a running watch is left as it is when the root is missing.
    void start(std::optional<quint64> sinceEventID = std::nullopt);
    // Stops watching. Safe when not running, more than once, and from any thread, its own included (where it
    // does not wait). Returns after any callback running on another thread has finished.
    void stop();
    // The identifier up to which every event has been handled; the largest 64-bit value before the first
    // start. Readable after stop().
    quint64 lastEventID() const;
    // Marks a file as about to be written by Vesk itself: its events during the next ignore window are
    // dropped. Call it right before every own write into the vault.
    void ignore(const QString& path);
    // ignore() as a function for a worker that makes a run of writes or moves: any thread may call it. It
    // answers true, or false (and does nothing) once the watcher is destroyed.
    std::function<bool(const QString& path)> ignorer() const;

    // Set before start(); called on the watcher's thread.
    void setOnChange(ChangeCallback callback);
    void setOnRescanRequired(SignalCallback callback);
    void setOnTrashChange(SignalCallback callback);
    // A finished sentence for the user, given once per start when the inotify watch limit was reached.
    void setOnWarning(WarningCallback callback);

    // Notes, saved web pages and stylesheets outside hidden and ignored folders.
    static bool isWatchedFile(QStringView relativePath);
    // The path with symbolic links resolved; a path that does not exist yet gets the real path of its
    // nearest existing ancestor with the rest appended.
    static QString realPath(const QString& path);
    // The identifier of the latest event in this process (see InotifyWatches::currentEventID).
    static quint64 currentSystemEventID();

    // Wraps a callback so that each call is posted to the receiver's thread and runs there later, through
    // its event loop; calls posted after the receiver was destroyed are dropped.
    template <typename... Args>
    static std::function<void(Args...)> queued(QObject* receiver,
                                              std::type_identity_t<std::function<void(Args...)>> callback)
    {
        return [receiver = QPointer<QObject>(receiver), callback = std::move(callback)](Args... args) {
            if (!receiver)
                return;
            QMetaObject::invokeMethod(
                receiver.data(), [callback, args...] { callback(args...); }, Qt::QueuedConnection);
        };
    }

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace vesk
