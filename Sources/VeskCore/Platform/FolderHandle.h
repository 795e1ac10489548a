#pragma once

// An open descriptor of a folder, kept to learn where the folder went when another program moved or renamed
// it: the descriptor follows the folder itself, not its path. A folder is the same folder when its device and
// inode are the same.
//
// Linux: the folder's present path is read from the descriptor's link in /proc/self/fd; without /proc, the
// entries of the folder's former parent are searched for it (a rename in place). A folder that was deleted
// (or moved beyond both) is found nowhere.

#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk {

class FolderHandle final {
public:
    // Opens the folder at the absolute path; a folder that cannot be opened gives a handle that finds nothing.
    explicit FolderHandle(const QString& path);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    // True when the path names this folder (links followed).
    bool isAt(const QString& path) const;
    // Where the folder is now: an absolute path that names it, or none when it was deleted or is not found.
    std::optional<QString> currentPath() const;

private:
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_openedAt;
};

} // namespace vesk
