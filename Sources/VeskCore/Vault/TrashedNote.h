#pragma once

// The vault's own trash: the folder ".trash" in the vault root (never listed with the notes).
//
// Trashing moves a note or a folder into it under a free name ("Plan 2.md", "Archive.2024 2"). A note
// trashed on its own, and text kept in the trash for a note, carry their former vault-relative path in
// the extended attribute "user.com.vesk.trash-origin" (UTF-8, no terminator); the contents of a trashed
// folder carry none. A file system that refuses `user.` attributes only means "no origin": trashing never
// fails for it. Restoring puts a file back where it came from (or at the vault root when that place is
// unsafe or of another kind), under a free name, and removes the attribute so that the file does not
// carry a stale origin into a later trip to the trash.
//
// The operations are `Vault` members (Vault.h): trashNote, trashFolder, trashedNotes, trashedNote,
// trashHolds, restoreTrashedNote, keepInTrash, emptyTrash, setTrashOrigin, trashOrigin. They are
// synchronous and keep nothing between calls; the listing never fails, the others throw
// VaultWriteError or FileSystemError and leave the file where it was.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace vesk {

// A note, saved page or stylesheet in the trash.
struct TrashedNote {
    QString trashPath;             // relative to ".trash", "/"-separated; also the identity
    QString url;                   // absolute path of the trashed file
    std::optional<QString> origin; // where it came from; absent when the file carries no readable origin
    QDateTime trashedAt;           // its modification date, or the distant past when unreadable

    const QString& id() const { return trashPath; }
    // The last component of trashPath, without its extension for a note or an unknown kind; pages and
    // stylesheets keep theirs ("Plan", "index.html").
    QString name() const;

    friend bool operator==(const TrashedNote&, const TrashedNote&) = default;
};

struct TrashListing {
    std::vector<TrashedNote> notes; // newest first; equal dates in walk order
    int otherItems = 0;             // files in the trash that are not notes, pages or stylesheets

    friend bool operator==(const TrashListing&, const TrashListing&) = default;
};

// The attribute holding a trashed file's origin.
inline constexpr const char* trashOriginAttribute = "user.com.vesk.trash-origin";

} // namespace vesk
