#pragma once

// What one run of attachment saves (an import's pictures and files) knows of the folders it saves into: every
// name found taken there and, per stem and extension, the number to try next. Thousands of saves into one
// folder then list it once and try each name once, where separate saves list the folder each time.
//
// It is a hint, never a reservation: every save still creates its file without replacing anything, so a name
// another program takes after the listing is found taken then and passed over. A name freed meanwhile stays
// passed over until the run ends.
//
// The path of a folder is checked (no link on the way) and the folder created when a run first saves into it;
// later saves of the run trust both, where checking them again cost three look-ups a picture. The run then holds
// the folder open until it ends: each save checks, writes and renames its file through that handle, where a
// path walked from the root for every step cost most of a small picture's save.
//
// A run is used by one thread at a time; it outlives none of the saves it is passed to.

#include <QHash>
#include <QSet>
#include <QString>

#include <sys/types.h>

namespace vesk {

class Vault;

class AttachmentNaming {
public:
    AttachmentNaming() = default;
    ~AttachmentNaming();
    AttachmentNaming(const AttachmentNaming&) = delete;
    AttachmentNaming& operator=(const AttachmentNaming&) = delete;

private:
    friend class Vault;

    struct Folder {
        QSet<QString> taken;       // names of the folder's listing, and every name found taken or written since
        QHash<QString, int> next;  // per stem + NUL + extension: the number to try first
        bool coordinated = false;  // the folder is in synchronised storage: writes go through file coordination
        int fd = -1;               // the folder open for reading (O_DIRECTORY), or -1 when it could not be opened
        dev_t device = 0;          // the file system of `fd`
    };
    // The folder's entry (absolute path), listed and opened when first met. Never fails: an unreadable folder
    // gives no names and no handle.
    Folder& folder(const QString& folderPath);
    // Whether the folder has an entry: a save met it earlier in the run, after checking its path and creating it.
    bool knows(const QString& folderPath) const { return m_folders.contains(folderPath); }

    QHash<QString, Folder> m_folders;
};

} // namespace vesk
