#pragma once

// Where an import lands and how its files are named and written.
//
// Every import that copies lands in one new folder, "Imported/<source> <yyyy-MM-dd>", and never
// overwrites what was there: `ImportDestination::requireFree` refuses a folder that exists. `NameReserver`
// hands out file names that are unique within the import, ignoring letter case and Unicode composition
// (it does not look at the disk). `ImportWriter` writes a note, copies an attachment and sets file dates.
//
// Paths named "relative" are vault-relative ("/"-separated, no leading "/"). All functions are synchronous
// and run on the importer's thread.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

class Vault;

namespace ImportDestination {

// "Imported/" + the sanitised source name + " " + the date as yyyy-MM-dd in the time zone the process
// saw at its first call, whatever the user's locale and calendar.
QString folderName(const QString& sourceName, const QDateTime& date);
// Throws ImportError::destinationExists when anything (folder, file, even a dangling link) is at the folder.
void requireFree(const QString& relativeFolder, const Vault& vault);
// The first of the name, "name 2", "name 3"... at which nothing exists in the vault.
QString freeFolder(const QString& name, const Vault& vault);

} // namespace ImportDestination

class NameReserver {
public:
    // Reserves the sanitised `wanted` name in a folder (may be empty) with an extension (without dot, may
    // be empty) and returns its vault-relative path: "folder/stem.ext", "folder/stem 2.ext"... The folder
    // and extension are used as given; names are compared by their NFC, lower-cased keys. Every file name
    // stays within 255 UTF-8 bytes, its " N" suffix and extension included: the stem gives way, cut
    // between characters.
    QString reserve(const QString& wanted, const QString& folder, const QString& extension);

private:
    QSet<QString> m_taken;
    QHash<QString, int> m_nextNumber; // per wanted name: the first number not yet found taken
};

namespace ImportWriter {

// Writes the note text (a line feed appended when the text is not empty and lacks one) atomically,
// creating missing folders. Throws VaultWriteError (a path through a link or leaving the vault, an
// unencodable text, a page or stylesheet path) or FileSystemError.
void writeNote(const QString& text, const QString& relativePath, const Vault& vault);

// Sets the modification date and keeps the creation date in "user.vesk.created", as the vault's saves do.
// Absent dates are left alone; a missing file, a link or a file system that refuses is ignored.
void applyTimestamps(const std::optional<QDateTime>& created, const std::optional<QDateTime>& modified,
                     const QString& relativePath, const Vault& vault);

// Copies a regular file into the vault. The source is opened without following a final symbolic link, so a
// link planted in an archive or an export can never pull another file in; a source that is a link, a
// folder, a pipe or a device is refused. An existing regular file at the destination is replaced
// atomically; anything else there (a folder, a link) is refused and left untouched. Throws
// VaultWriteError for a destination through a link or outside the vault, FileSystemError otherwise.
void copyAttachment(const QString& sourcePath, const QString& relativePath, const Vault& vault);

} // namespace ImportWriter

} // namespace vesk
