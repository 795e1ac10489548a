#pragma once

// The one gateway through which Vesk reads, reads-before-saving, writes and moves the vault's files.
// Items in synchronised (iCloud) storage are accessed under the file coordinator of the installed
// `UbiquityService`, so that the sync service never replaces a file in the middle of a read or write
// and learns about moves at once; every other item is read plainly and written with AtomicWrite. On
// Linux nothing is in synchronised storage, so this is the plain atomic write and a plain
// no-replace move; the decisions below still hold under a test's fake service.
//
// After a coordinated operation the coordinator's own error is thrown first, then the work's error.
// Saved web pages and stylesheets are refused before any coordination or disk access.
//
// All functions are synchronous (a coordinated call blocks until access is granted), keep no state
// and may run on any thread. Paths are absolute.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

struct FrontmatterDoc; // Markdown/FrontmatterDoc.h

namespace CoordinatedIO {

// Whether the item lies in synchronised storage. A path that does not exist yet (a note about to be
// created, a move's destination) is decided by its nearest existing folder.
bool needsCoordination(const QString& path);

// The same walk with the per-item test passed in: `isUbiquitous` answers true, false or absent
// ("cannot tell") for one path; the first answer from the item up through its folders wins, and
// reaching the root without one gives false.
bool needsCoordination(const QString& path, const std::function<std::optional<bool>(const QString&)>& isUbiquitous);

// The text of the file, as AtomicWrite::read gives it (absent: no file). Throws
// VaultWriteError::notMaterialised, the coordinator's error or the FileSystemError of the read.
std::optional<QString> read(const QString& path);

// The text a save may be based on; absent when there is no file. Throws VaultWriteError::notCurrent
// (after asking for a download) while a newer version is on its way or the content is not here;
// otherwise what read() throws.
std::optional<QString> readForSave(const QString& path);

// Writes the text with AtomicWrite::write, coordinated when needsCoordination says so (or as the
// caller decides). Throws VaultWriteError::readOnlyDocument, VaultWriteError::encodingFailed,
// VaultWriteError::alreadyExists, the coordinator's error or a FileSystemError.
void write(const QString& text, const QString& path);
void write(const QString& text, const QString& path, bool coordinated);

// Writes the bytes as they are, coordinated when needsCoordination says so.
void write(const QByteArray& bytes, const QString& path);

// Moves a file or folder, coordinated when the source or else the destination needs it (or as the
// caller decides). Never replaces: a taken destination throws VaultWriteError::alreadyExists. Other
// failures throw FileSystemError (EXDEV across file systems); nothing is rolled back. Callers check
// for an unmaterialised source beforehand.
void move(const QString& source, const QString& destination);
void move(const QString& source, const QString& destination, bool coordinated);

// Whole notes as frontmatter documents (what Vault::readNote and Vault::writeNote do for a
// vault-relative path). readNote reads with AtomicWrite::read and parses; absent when there is no file;
// read errors propagate. writeNote serialises the document and writes it through write(text, path,
// needsCoordination(path)); pages and stylesheets are refused with VaultWriteError::readOnlyDocument.
std::optional<FrontmatterDoc> readNote(const QString& path);
void writeNote(const FrontmatterDoc& document, const QString& path);

} // namespace CoordinatedIO
} // namespace vesk
