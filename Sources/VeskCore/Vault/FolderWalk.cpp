#include "Vault/FolderWalk.h"

#include "Platform/FileSystem.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>


namespace vesk::FolderWalk {

namespace {

// Returns false when the walk was stopped.
bool walkFolder(const QString& folder, const QByteArray& folderBytes,
                const std::function<Next(const Entry&)>& visit, const Unnamed& unnamed, int depth)
{
    // Deep trees are walked recursively; the cap only guards against pathological nesting.
    if (depth > 256)
        return true;
    DIR* dir = ::opendir(folderBytes.constData());
    if (!dir)
        return true;
    bool goOn = true;
    while (goOn) {
        const dirent* item = ::readdir(dir);
        if (!item)
            break;
        const char* raw = item->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        Entry entry;
        // Strict, and with every character: a name with invalid bytes would come back as another name after
        // re-encoding, and one that begins with U+FEFF would lose it.
        if (std::optional<QString> name = FileSystem::entryName(raw)) {
            entry.name = std::move(*name);
        } else {
            if (unnamed)
                unnamed(folder, QByteArray(raw));
            continue;
        }
        QByteArray childBytes = folderBytes;
        if (!childBytes.endsWith('/'))
            childBytes += '/';
        childBytes += raw;
        entry.path = folder.endsWith(u'/') ? folder + entry.name : folder + u'/' + entry.name;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(childBytes.constData(), &info) == 0) {
                entry.isDirectory = S_ISDIR(info.st_mode);
                entry.isSymLink = S_ISLNK(info.st_mode);
            } else {
                entry.typeKnown = false;
            }
        } else {
            entry.isDirectory = item->d_type == DT_DIR;
            entry.isSymLink = item->d_type == DT_LNK;
        }
        const Next next = visit(entry);
        if (next == Next::stop) {
            goOn = false;
        } else if (next == Next::enter && entry.isDirectory && !isPackageName(entry.name)) {
            // Enter at once so that a folder's contents follow it directly (pre-order). The handle of
            // this folder stays open meanwhile; depth is bounded above.
            goOn = walkFolder(entry.path, childBytes, visit, unnamed, depth + 1);
        }
    }
    ::closedir(dir);
    return goOn;
}

} // namespace

bool walk(const QString& root, const std::function<Next(const Entry&)>& visit)
{
    return walk(root, visit, Unnamed());
}

bool walk(const QString& root, const std::function<Next(const Entry&)>& visit, const Unnamed& unnamed)
{
    const QByteArray rootBytes = QFile::encodeName(root);
    DIR* probe = ::opendir(rootBytes.constData());
    if (!probe)
        return false;
    ::closedir(probe);
    walkFolder(root, rootBytes, visit, unnamed, 0);
    return true;
}

bool isPackageName(const QString& name)
{
    return name.endsWith(QStringLiteral(".textbundle"), Qt::CaseInsensitive);
}

} // namespace vesk::FolderWalk
