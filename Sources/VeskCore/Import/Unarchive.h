#pragma once

// Unpacking zip archives (a Notion export, a Word document) into private scratch folders outside the vault.
//
// Archives are outside input: every entry is read with libarchive and written by this code, never by a
// tool that would create what the archive says. An entry whose name is absolute, drive-prefixed ("C:") or
// holds a ".." component, and an entry that is a symbolic link, a hard link, a device, a FIFO or a socket,
// stops the unpacking with ImportError::toolFailed: nothing unpacked ever lands outside the destination
// or is a link. "__MACOSX" folders and "._" AppleDouble files are skipped. A name without the zip UTF-8
// flag is taken as UTF-8 when it is valid UTF-8 (as Info-ZIP and most tools on Linux write it), else as
// CP437, the zip format's own character set.
//
// Every archive is surveyed before anything of it is written: its entry count, the sizes its entries
// declare, how far it grows over its own size and the free space of the destination's disk are checked
// against the limits and the import's budget, so a bomb is refused with nothing of it on disk. While
// writing, an entry that turns out larger than it declared stops the unpacking the same way.
//
// Names are reserved for every entry: an entry that would land on a name an earlier one took (the same
// name, the same name in another Unicode composition, a file where a folder is or the reverse, a file
// already at the destination), an entry whose name is flagged UTF-8 but isn't, and an entry whose path is
// longer than the file system takes, is skipped and listed in the budget's `skipped` failures, which the
// import carries into its report.
//
// Every failure of an archive is ImportError::toolFailed with the sentence
// "Couldn't unpack "<archive name>": <first line of the reason>". A destination folder that an unpacking
// created is removed again when it fails. Walks never follow symbolic links.
//
// Synchronous, no shared state: any thread may call any function.

#include "Import/ImportModel.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vesk::Unarchive {

struct Limits {
    qint64 maxEntries = 500'000;
    qint64 maxBytes = qint64(8) * 1024 * 1024 * 1024;
    // An archive that unpacks to more than `ratioFloor` bytes may grow at most `maxRatio` times its own size.
    qint64 maxRatio = 200;
    qint64 ratioFloor = qint64(10) * 1024 * 1024;
    // Bytes an unpacking leaves free on the destination's disk.
    qint64 keepFree = qint64(64) * 1024 * 1024;
};

// What one import has unpacked so far. An import makes one and passes it to every extract and
// extractNested call, so the limits hold for the import as a whole.
struct Budget {
    Budget() = default;
    explicit Budget(const Limits& limits) : limits(limits) {}

    Limits limits;
    qint64 entries = 0;
    qint64 bytes = 0;
    // One failure per skipped entry, its source path "<archive>/<entry name>" (the archive named by its
    // path below the folder given to extractNested, or by its file name for extract).
    std::vector<ImportFailure> skipped;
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
// Throws FileSystemError when the destination cannot be made, ImportError::toolFailed otherwise. The form
// with limits keeps its own budget and drops the list of skipped entries.
void extract(const QString& archivePath, const QString& destination, Budget& budget);
void extract(const QString& archivePath, const QString& destination, const Limits& limits = Limits());

// Unpacks every zip under the folder into a folder beside it named like the archive without extension,
// deletes the archive, and repeats with what came out, at most `limit` passes. Returns how many archives
// were unpacked. The budget holds for all passes together. Throws what extract throws.
int extractNested(const QString& folder, int limit, Budget& budget);
int extractNested(const QString& folder, int limit, const Limits& limits = Limits());

// Files (and folders) under the folder whose extension, lower-cased, is `extension` lower-cased, in the
// order the file system lists them. Hidden names (leading ".") are skipped at every depth; symbolic links
// are neither listed nor entered. Never fails: an unreadable folder gives what could be read.
QStringList filesWithExtension(const QString& extension, const QString& folder);

} // namespace vesk::Unarchive
