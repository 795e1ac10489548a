#pragma once

// Thin checked wrappers over the Linux file calls that the vault's writes need and Qt does not offer:
// reads and writes by descriptor with errno kept, moves that refuse to replace (renameat2 with
// RENAME_NOREPLACE), `user.` extended attributes, the birth time (statx) and the creation date that
// Vesk keeps in "user.vesk.created" because Linux cannot set a birth time and every atomic save makes
// a new inode.
//
// Paths are absolute QStrings, converted to bytes with QFile::encodeName. Every function is
// synchronous, keeps no state and may be called from any thread. Functions that can fail throw
// `FileSystemError`; the `try`/`optional` forms never throw.

#include "Support/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vesk {

// A failed file call: what was being done, to which path, and the errno value (Linux numbering).
// The description is a finished sentence: Couldn't save "Plan.md": No space left on device.
class FileSystemError : public Error {
public:
    // `action` is the verb of the sentence ("read", "save", "move", "create the folder for").
    FileSystemError(const QString& action, QString path, int errorCode);
    // The same with the reason written out instead of the system's text for the error code.
    FileSystemError(const QString& action, QString path, int errorCode, const QString& reason);
    // A pipe, socket, device or folder where a file is read or written: opening one for reading could block
    // for ever, and replacing one is never what a save means. Its error code is EINVAL.
    static FileSystemError notRegularFile(const QString& action, const QString& path);

    const QString& path() const noexcept { return m_path; }
    int errorCode() const noexcept { return m_errorCode; }

private:
    QString m_path;
    int m_errorCode;
};

// What the file system records about a file's identity and last change: its size, modification time,
// change time (st_ctime, which no tool can set back: `touch -d`, `cp -p` and `rsync -t` restore the
// modification time, never the change time) and inode (an atomic save or a replacing move makes a new
// one). Times in nanoseconds since 1970. Two stamps of one path are equal only when nothing wrote to it,
// renamed onto it or changed its attributes in between, within the change time's granularity (a clock
// tick of the kernel: see NoteIndex for how the index allows for it).
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;
    quint64 inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

namespace FileSystem {

// The last component of a path; a trailing "/" of a folder path does not count. The name the error
// sentences put between quotes.
QString fileName(const QString& path);

// The name of a directory entry as text, with every character it has, or absent when its bytes are not valid
// UTF-8 (such a name cannot round-trip through QString). Qt's UTF-8 decoding (QString::fromUtf8,
// QFile::decodeName, a default QStringDecoder) drops a byte-order mark at the start of what it decodes, which
// would read the name "\uFEFFa.md" as "a.md": every name read from the file system alone, without the folder
// before it, goes through here.
std::optional<QString> entryName(QByteArrayView bytes);

// The name under which the creation date of a note survives atomic saves. Its value is the date in
// ISO 8601 UTC with milliseconds ("2026-03-01T09:30:00.000Z").
inline constexpr const char* createdAttribute = "user.vesk.created";

// Whether anything is at the path, following a final symbolic link (a dangling link is "nothing").
bool exists(const QString& path);
// Whether anything is at the path itself, without following a final link (a dangling link counts).
bool itemExists(const QString& path);
bool isDirectory(const QString& path);

// The whole file. Throws FileSystemError ("read") when it cannot be opened or read, and
// FileSystemError::notRegularFile when it is not a regular file (it is opened without blocking and
// examined before any read, so a named pipe never hangs the caller).
QByteArray readAll(const QString& path);
// The whole file and the stamp of the bytes read: taken through the descriptor read from, before the
// read and again after it, and absent when the two differ (the file changed while it was read). Throws as
// readAll does.
QByteArray readAll(const QString& path, std::optional<FileStamp>& stamp);
// At most `limit` bytes from the start (none for a limit of 0 or less). Throws as readAll does.
QByteArray readPrefix(const QString& path, qint64 limit);
// Opens a regular file for reading without ever blocking on a pipe or device: -1 with errno set when it
// cannot be opened, -2 when it is not a regular file (the descriptor is then already closed).
int openRegularForReading(const QString& path);

// mkdir -p with default permissions; an existing folder is fine. Throws FileSystemError
// ("create the folder").
void createDirectories(const QString& path);

// Moves an item (file or folder) within one file system, refusing to replace anything already at
// `destination`. Throws FileSystemError ("move") with the raw errno: EEXIST when the destination is
// taken, EXDEV when the two paths lie on different file systems.
void renameNoReplace(const QString& source, const QString& destination);

// fsync of a folder so that a rename inside it survives a crash. Best effort: errors are ignored.
void syncDirectory(const QString& path);

// fdatasync of a file through a descriptor of its own: what any descriptor wrote to it so far goes to the
// disk now, so that a later sync by its writer finds little left to write. Best effort: errors are ignored.
void syncFileData(const QString& path);

// `user.` extended attributes. A file system without them reads as "none".
std::optional<QByteArray> attribute(const QString& path, const char* name);
bool setAttribute(const QString& path, const char* name, const QByteArray& value);
bool removeAttribute(const QString& path, const char* name);
// Names (with their "user." prefix) and values of every `user.` attribute of the file.
QList<std::pair<QByteArray, QByteArray>> userAttributes(const QString& path);
// Copies those attributes onto an open descriptor; returns false when any of them could not be set.
bool setUserAttributes(int fd, const QList<std::pair<QByteArray, QByteArray>>& attributes);

// Birth time from statx, when the file system records one.
std::optional<QDateTime> birthTime(const QString& path);
// Last content modification time (follows links); absent when the file cannot be examined.
std::optional<QDateTime> modificationTime(const QString& path);
// The creation date of a file: "user.vesk.created" when present and valid, else the birth time, else
// the modification time; absent when the file cannot be examined.
std::optional<QDateTime> creationDate(const QString& path);
// The value stored in "user.vesk.created" for a date, and back.
QByteArray encodeCreationDate(const QDateTime& date);
std::optional<QDateTime> decodeCreationDate(const QByteArray& value);

} // namespace FileSystem
} // namespace vesk
