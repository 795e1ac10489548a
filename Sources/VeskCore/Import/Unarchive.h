#pragma once

// Unpacking zip archives (a Notion export, a Word document) into private scratch folders outside the vault.
//
// Archives are outside input: every entry is read with libarchive and written by this code, never by a
// tool that would create what the archive says. An entry whose name is absolute, drive-prefixed ("C:") or
// holds a ".." component, and an entry that is a symbolic link, a hard link, a device, a FIFO or a socket,
// stops the unpacking with ImportError::toolFailed: nothing unpacked ever lands outside the destination
// or is a link. "__MACOSX" folders and "._" AppleDouble files are skipped. Names without the zip UTF-8 flag
// are read as CP437. Caps on the number of entries and on the bytes written hold across all nested passes,
// so a nested bomb stops at the cap with toolFailed.
//
// Every failure of an archive is ImportError::toolFailed with the sentence
// "Couldn't unpack "<archive name>": <first line of the reason>". A destination folder that an unpacking
// created is removed again when it fails. Walks never follow symbolic links.
//
// Synchronous, no shared state: any thread may call any function.

#include <QString>
#include <QStringList>

namespace vesk::Unarchive {

struct Limits {
    qint64 maxEntries = 500'000;
    qint64 maxBytes = qint64(8) * 1024 * 1024 * 1024;
};

// A new, empty folder "vesk-import-<UUID>" in the system's temporary folder, readable only by the user
// (mode 0700: the temporary folder is shared by every user). Throws FileSystemError.
QString scratchDirectory();

// Removes a scratch folder and everything in it without following any link. Never fails.
void removeScratch(const QString& path);

// A scratch folder owned by one operation: made at construction, removed at destruction (every error
// path included) unless released.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const QString& path() const { return m_path; }
    // Hands the folder over to the caller, who removes it.
    QString release();

private:
    QString m_path;
};

// Unpacks the zip archive into the destination folder (created with missing intermediate folders).
// Throws FileSystemError when the destination cannot be made, ImportError::toolFailed otherwise.
void extract(const QString& archivePath, const QString& destination, const Limits& limits = Limits());

// Unpacks every zip under the folder into a folder beside it named like the archive without extension,
// deletes the archive, and repeats with what came out, at most `limit` passes. Returns how many archives
// were unpacked. The limits hold for all passes together. Throws what extract throws.
int extractNested(const QString& folder, int limit, const Limits& limits = Limits());

// Files (and folders) under the folder whose extension, lower-cased, is `extension` lower-cased, in the
// order the file system lists them. Hidden names (leading ".") are skipped at every depth; symbolic links
// are neither listed nor entered. Never fails: an unreadable folder gives what could be read.
QStringList filesWithExtension(const QString& extension, const QString& folder);

} // namespace vesk::Unarchive
