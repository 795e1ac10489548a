#pragma once

// A small depth-first walk of a folder tree over readdir, for the walks of the folder tree, the trash
// and the diagnosis. Each folder is reported before its contents. Symbolic links are reported as what
// they are (never followed, never entered), folders that count as packages ("*.textbundle") are
// reported but not entered, and names that are not valid UTF-8 are passed over because they cannot
// round-trip through QString. Unreadable folders are passed over silently. Not thread-safe per walk;
// separate walks may run on separate threads.

#include <QByteArray>
#include <QString>
#include <functional>

namespace vesk::FolderWalk {

struct Entry {
    QString path;             // absolute path, "/"-joined from the walk's root
    QString name;             // last component
    bool isDirectory = false; // a real folder (not a link to one)
    bool isSymLink = false;   // a symbolic link (to anything)
    bool typeKnown = true;    // false when the entry's type could not be read
};

// What to do after an entry: enter it (folders only; ignored for other entries), go on without
// entering it, or end the whole walk.
enum class Next { enter, skip, stop };

// Calls `visit` for every entry below `root` (not for the root itself), until it answers `stop`.
// Returns false when `root` itself cannot be opened as a folder.
bool walk(const QString& root, const std::function<Next(const Entry&)>& visit);

// An entry passed over because its name is not valid UTF-8: the path of the folder holding it, and its name
// as the file system holds it.
using Unnamed = std::function<void(const QString& folder, const QByteArray& name)>;
// The same walk, telling `unnamed` of every entry it passes over for its name (in a folder it entered), so
// a caller that must account for every file can say which ones it could not take.
bool walk(const QString& root, const std::function<Next(const Entry&)>& visit, const Unnamed& unnamed);

// Whether a folder of this name is shown as a single file and never entered.
bool isPackageName(const QString& name);

} // namespace vesk::FolderWalk
