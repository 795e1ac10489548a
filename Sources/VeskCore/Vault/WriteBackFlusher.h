#pragma once

// Overlaps the disk write-back of a long run of new files (an import's thousands of copies) with the run itself,
// so that the one sync at its end (the run's AtomicWrite::SyncBatch) finds little left to write.
//
// The writing thread reports each file through wrote(); after every `bytesPerFlush` bytes or `filesPerFlush`
// files a flush of the folder's file system (syncfs) starts on a thread of the flusher's own while the run goes
// on. A flush asked for while one is under way follows it; the writer never waits. The flushes only bring the
// write-back forward: the run still syncs at its end. finish() waits for the flush under way and reports the
// first failure of any flush: the system reports a write-back error once per open folder, so the run's own sync
// at the end may no longer see it.
//
// With syncing turned off (AtomicWrite::setSyncEnabled) nothing is flushed. One writing thread per flusher;
// wrote() and finish() are called on it.

#include <QString>

#include <functional>
#include <memory>

namespace vesk {

class WriteBackFlusher {
public:
    // Syncs the file system of an open folder; 0 or an errno. ::syncfs unless a test passes another.
    using Sync = std::function<int(int folderFd)>;

    // `folder` is an existing folder on the file system the run writes to (the vault's root: the run's own
    // folders do not exist yet). When it cannot be opened, nothing is flushed.
    explicit WriteBackFlusher(const QString& folder, qint64 bytesPerFlush = 8 << 20, int filesPerFlush = 1000,
                              Sync sync = {});
    // Waits for a flush under way; a failure not yet reported by finish() is dropped.
    ~WriteBackFlusher();
    WriteBackFlusher(const WriteBackFlusher&) = delete;
    WriteBackFlusher& operator=(const WriteBackFlusher&) = delete;

    // One more file of `bytes` bytes was written (and closed) on the folder's file system.
    void wrote(qint64 bytes);

    // Waits for the flush under way (one still owed is dropped: the run's sync covers it); afterwards wrote()
    // starts nothing. Throws the FileSystemError ("save", the folder) of the first flush that failed. A second
    // call does nothing.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vesk
