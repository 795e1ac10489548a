#pragma once

// The destination folders of one import run, each opened once and kept open while the run writes into it.
//
// An import writes thousands of new files into a few folders of its own. Looking each path up from the root
// again, and checking every folder on the way for a link as the vault's writes do, costs several system calls a
// file; an open folder answers for the names in it: the file is created and renamed relative to it. A folder is
// opened without following a link anywhere below the vault's root (the root itself may be reached through one,
// as for every vault operation), so nothing is ever written through a linked folder.
//
// While an ImportFolders is open on a thread, ImportWriter::writeNote and ImportWriter::copyAttachment on that
// thread, for the same vault, create new files through it; one opened inside another adds nothing. Whatever it
// does not cover takes the usual road with its usual checks and errors: a path that is not plain, a folder that is
// missing (the usual road makes it) or reached through a link (refused there), a name that is already taken, a
// system without openat2.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk {

class Vault;

class ImportFolders {
public:
    explicit ImportFolders(const Vault& vault);
    ~ImportFolders();
    ImportFolders(const ImportFolders&) = delete;
    ImportFolders& operator=(const ImportFolders&) = delete;

    // The scope open on this thread for a vault of that root, or null.
    static ImportFolders* current(const Vault& vault);

    // Where a new file of a vault-relative path goes: its open folder and its name.
    struct Place {
        int folder = -1;         // open descriptor of the folder (O_DIRECTORY, not O_PATH: it can be synced)
        dev_t device = 0;        // the folder's file system
        QString folderPath;      // absolute, for messages and the sync batch
        QByteArray name;         // the file's name, encoded
        QString path;            // the file's absolute path
    };
    // Absent when the path is not plain (an empty, "." or ".." piece, NUL, a leading "/" or "~") or its folder
    // cannot be opened that way (see above).
    std::optional<Place> place(const QString& relativePath);

private:
    int openFolder(const QString& relativeFolder, dev_t& device);

    QString m_root;
    int m_rootFd = -1;
    bool m_owner = false;
    struct Open {
        int fd;
        dev_t device;
    };
    QHash<QString, Open> m_folders;
};

} // namespace vesk
