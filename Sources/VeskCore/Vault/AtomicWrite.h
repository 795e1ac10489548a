#pragma once

// The lowest layer between Vesk and a text file on disk.
//
// Reads: UTF-8, else ISO Latin-1; one leading byte-order mark dropped; CR LF made LF (a lone CR stays).
// Every text read from a note therefore has LF breaks only.
//
// Writes never show a reader a half-written file: the bytes go to ".vesk-tmp-<UUID>" beside the target,
// are fsync'ed, and the temporary file is renamed over the target; the folder is fsync'ed after (by a
// background thread for a thread that asks so). The replaced file's mode, owner and `user.` extended
// attributes are carried over, and a text write keeps the creation date in "user.vesk.created" (Linux cannot
// set a birth time, and every save is a new inode). A target that did not exist is created with renameat2(RENAME_NOREPLACE), so an item that
// appeared meanwhile is never overwritten: that write fails with VaultWriteError::alreadyExists.
// A text write keeps the target's line ending: when the target's first line break (within its first
// 65,536 bytes) is CR LF, the text is written with CR LF; otherwise exactly as passed.
//
// Failures: everything before the rename leaves the target untouched and removes the temporary file;
// a failed rename leaves the target untouched and the hidden temporary file beside it (the vault listing
// ignores dot files; Vault::removeLeftoverTemporaryFiles sweeps old ones), except when a new file's name was
// taken meanwhile: the caller still has the bytes, so that temporary file is removed. A pipe, device or folder
// at the target is refused (FileSystemError::notRegularFile), never replaced and never opened for reading.
// Saved web pages and stylesheets are never written.
//
// All functions are synchronous (but see FolderSyncsInBackground), hold no lock, and may run on any thread.
// Paths are absolute.

#include "Platform/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace vesk {

enum class LineEnding {
    lf,   // lines end with 0x0A
    crlf, // lines end with 0x0D 0x0A
};

namespace lineEnding {

// The ending of the first line break in the bytes; absent when they hold no LF.
std::optional<LineEnding> of(QByteArrayView bytes);
// The ending of a file from its first 65,536 bytes; LF whenever it cannot tell (missing, unreadable,
// dataless, no LF). Never forces the download of evicted content.
LineEnding ofFile(const QString& path);
// The text converted to the ending: for CR LF, a leading U+FEFF is dropped, CR LF made LF and every
// LF made CR LF; for LF the text is returned unchanged.
QString applied(LineEnding ending, const QString& text);
// The text with a leading U+FEFF dropped and every CR LF made LF.
QString normalized(const QString& text);

} // namespace lineEnding

namespace AtomicWrite {

// The text of the file; absent when nothing is at the path. Throws VaultWriteError::notMaterialised
// (after asking for a download) when the content is not on this computer; a stale iCloud copy is
// read as it is (a download of the newer one is requested). Throws FileSystemError when the bytes
// cannot be read.
std::optional<QString> read(const QString& path);

// The text as read() gives it, with the stamp of the bytes it was decoded from (FileSystem::readAll):
// absent when the file changed while it was read. Throws as read() does.
struct StampedText {
    QString text;
    std::optional<FileStamp> stamp;
};
std::optional<StampedText> readStamped(const QString& path);

// At most `limit` bytes from the start of the file (empty for a limit of 0 or less). Throws
// VaultWriteError::notMaterialised as read() does, and FileSystemError when the file cannot be opened
// (a missing file included) or read.
QByteArray readData(const QString& path, qint64 limit);

// Writes the text, keeping the target's line ending and creation date; creates missing parent folders.
// Throws VaultWriteError::readOnlyDocument (before touching the disk), VaultWriteError::encodingFailed
// (a lone surrogate), VaultWriteError::alreadyExists (a new file whose name was taken meanwhile) or the
// FileSystemError of the failing step.
void write(const QString& text, const QString& path);

// Writes the bytes as they are; the same steps without line endings and creation date.
void write(const QByteArray& bytes, const QString& path);

// Writes the bytes as a new file of an existing folder under the first name that is free when the file takes it:
// the bytes go once to a hidden temporary file in the folder, which is then renamed without replacing
// (renameat2 RENAME_NOREPLACE) onto `nextName()`, and onto the next name it gives each time a rename finds its
// name taken, so nothing that appeared there meanwhile is ever overwritten. Names are file names (no "/"); any
// kind of file may be written, a page or stylesheet too (nothing is replaced). Syncs as write() does, or joins
// the open sync batch. Returns the name taken. Throws the FileSystemError of the failing step (`nextName`'s
// exceptions pass through); the temporary file is removed on every failure.
QString writeNewFile(const QByteArray& bytes, const QString& folder, const std::function<QString()>& nextName);
// The same in a folder held open: `folderFd` opened with O_DIRECTORY (not O_PATH, so it can be synced), `device`
// its file system, `folder` its absolute path for messages, the rename hook and the sync batch. The temporary
// file and every name are reached through the open folder, without a look-up of the folder's path each time.
QString writeNewFileIn(int folderFd, dev_t device, const QString& folder, const QByteArray& bytes,
                       const std::function<QString()>& nextName);

// Writes the bytes as the new file `name` (encoded, no "/") of an open folder: `folderFd` opened with O_DIRECTORY
// (not O_PATH, so it can be synced), `device` its file system, `folderPath` its absolute path for messages and the
// sync batch. The bytes go to a hidden temporary file in the folder, renamed onto the name only while it is free
// (renameat2 RENAME_NOREPLACE). Returns false, leaving nothing behind, when anything is at the name or a rename
// hook is set (the caller then takes the usual write, which sees the hook). Syncs as write() does, or joins the
// open batch. Throws the FileSystemError of the failing step; the temporary file is removed on every failure.
bool writeNewIn(int folderFd, dev_t device, const QString& folderPath, const QByteArray& name, const QByteArray& bytes);
// The same for a text, as write() writes a text where nothing is: throws VaultWriteError::readOnlyDocument and
// ::encodingFailed first, as write() does.
bool writeNewIn(int folderFd, dev_t device, const QString& folderPath, const QByteArray& name, const QString& text);

// Throws VaultWriteError::readOnlyDocument when the path's extension (any case) is that of a saved web
// page ("html", "htm") or a stylesheet ("css"); returns for notes, attachments and everything else.
void refuseDocument(const QString& path);

// While a batch is open on a thread, that thread's writes skip their own fsync of file and folder; the
// batch syncs each file system they went to once when it finishes. For runs that write thousands of new
// files (an import), where one sync at the end is enough: until then a crash may lose some of them. A
// batch opened inside another adds nothing: the outer one syncs.
class SyncBatch {
public:
    SyncBatch();
    // Finishes the batch; a failing sync is ignored here (call finish() to learn of it).
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;

    // Syncs now and ends the batch; later writes sync themselves again. Throws FileSystemError.
    void finish();

private:
    bool m_owner = false;
};

// Adds the file system of `path` (an existing file or folder) to this thread's open batch, for writes made
// by other means than write() (a copied attachment); does nothing outside a batch or for a missing path.
void joinBatch(const QString& path);

// While one of these lives on a thread, that thread's writes do not wait for the fsync of the folder after the
// rename: one background thread syncs each such folder soon after (a folder already waiting is synced once).
// The file itself is still synced before it replaces the old one, so a crash in between finds the old file or
// the new one, whole, as the system would after any write the journal had not committed yet. For the GUI
// thread, whose saves would otherwise wait on the disk twice while other programs keep it busy. Scopes nest.
class FolderSyncsInBackground {
public:
    FolderSyncsInBackground();
    ~FolderSyncsInBackground();
    FolderSyncsInBackground(const FolderSyncsInBackground&) = delete;
    FolderSyncsInBackground& operator=(const FolderSyncsInBackground&) = delete;

private:
    bool m_was;
};

// Returns once every folder sync handed to the background thread before the call has been done (a program
// about to end waits here).
void awaitFolderSyncs();

// --- Switches for tests and benchmarks only; process-wide; never used by production code. ---

// Called with the path at the start of every read(), readStamped() and readData(), on the reading thread
// (a full reindex reads on several threads at once: the hook must be thread-safe). Pass an empty function
// to remove it; do not change it while reads may run.
using ReadHook = std::function<void(const QString& path)>;
void setReadHookForTesting(ReadHook hook);

// How many folders the background thread of FolderSyncsInBackground has synced so far.
quint64 backgroundFolderSyncsForTesting();

// Turns the fsync of file and folder off (benchmarks measure both ways). On by default.
void setSyncEnabled(bool enabled);
// Whether the switch above is on.
bool syncEnabled();

// Called just before the final rename with the temporary and the target path. Returning non-zero
// makes the rename fail with that errno, as if the file system had refused it; a hook may also change
// the folder (drop a file at the target) to stage a race. Pass an empty function to remove it.
using RenameHook = std::function<int(const QString& temporaryPath, const QString& targetPath)>;
void setBeforeRenameHookForTesting(RenameHook hook);

} // namespace AtomicWrite
} // namespace vesk
