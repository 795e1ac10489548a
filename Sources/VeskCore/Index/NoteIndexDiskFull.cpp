// A full disk: the index keeps its file and serves what it holds, says that the disk is full, and writes
// again once there is room. A full disk damages nothing, so nothing here discards or rebuilds.
//
// While a connection is open a full disk only makes writes fail (SQLITE_FULL, or an I/O error whose system
// error is ENOSPC). Opening a file then is harder: SQLite must grow the write-ahead log's shared-memory
// file before it can even read, and that fails too. Such a file is opened on a connection in exclusive
// locking mode, which keeps the log's index in its own memory and needs no shared-memory file; no other
// connection can read the file meanwhile (the mention search's reads fail and fall back), and SQLite
// checkpoints the log itself. Once there is room again the file is opened as usual.

#include "Index/IndexLog.h"
#include "Index/NoteIndex.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace vesk {

void NoteIndex::setOnDiskFull(std::function<void()> callback)
{
    std::lock_guard guard(m_lock);
    m_onDiskFull = std::move(callback);
}

void NoteIndex::noticeDiskFull() const
{
    if (m_diskFull.exchange(true))
        return;
    qCWarning(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                  << "cannot be written: the disk is full. Keeping it and serving what it holds.";
    if (m_onDiskFull)
        m_onDiskFull();
}

bool NoteIndex::openOnFullDisk()
{
    closeConnection();
    try {
        open(true);
        // An outdated file is made anew as any other; a complete, current one needs no write to be used.
        if (storedSchemaVersion() == schemaVersion && !fullTextMismatch()) {
            createSchema();
            m_diskFull = true;
            qCWarning(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName()
                                          << "opened while the disk is full; serving what it holds.";
            return true;
        }
    } catch (const Error&) {
    }
    closeConnection();
    return false;
}

bool NoteIndex::retryAfterDiskFull()
{
    std::lock_guard guard(m_lock);
    if (!m_diskFull)
        return true;
    awaitWriteTurn();
    if (!m_db || !m_lock.heldOnceByThisThread() || m_transactionDepth != 0)
        return false;
    // A write into the log's free room can succeed on a full disk and tell nothing: the file system must
    // have room too.
    const QStorageInfo storage(QFileInfo(m_fileURL).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < spaceNeededToRetry)
        return false;
    if (m_exclusiveConnection) {
        // The shared-memory file can be made now: the file is opened as usual, so that other connections
        // reach it again.
        closeConnection();
        dropNameLookup();
        forgetVectorChanges();
        try {
            open();
        } catch (const Error&) {
            closeConnection();
            try {
                open(true);
            } catch (const Error&) {
                closeConnection(); // every operation now fails with "index is closed"
            }
            return false;
        }
    }
    try {
        run(QStringLiteral("INSERT OR REPLACE INTO index_marks (name, value) VALUES ('space_probe', 1)"));
        run(QStringLiteral("DELETE FROM index_marks WHERE name = 'space_probe'"));
    } catch (const Error&) {
        return false;
    }
    m_diskFull = false;
    qCInfo(indexLog).noquote() << "Index" << QFileInfo(m_fileURL).fileName() << "can be written again.";
    return true;
}

} // namespace vesk
