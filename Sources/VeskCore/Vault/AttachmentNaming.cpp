#include "Vault/AttachmentNaming.h"

#include "Vault/CoordinatedIO.h"

#include <QFile>

#include <dirent.h>

namespace vesk {

AttachmentNaming::Folder& AttachmentNaming::folder(const QString& folderPath)
{
    const auto found = m_folders.find(folderPath);
    if (found != m_folders.end())
        return *found;
    Folder entry;
    // One listing, every kind of item: a folder or a dangling link occupies its name like a file. Names that
    // are not valid UTF-8 decode to names no save builds, so leaving them out changes nothing.
    if (DIR* listing = ::opendir(QFile::encodeName(folderPath).constData())) {
        while (const struct dirent* item = ::readdir(listing)) {
            const QByteArrayView name(item->d_name);
            if (name != "." && name != "..")
                entry.taken.insert(QFile::decodeName(item->d_name));
        }
        ::closedir(listing);
    }
    entry.coordinated = CoordinatedIO::needsCoordination(folderPath);
    return *m_folders.insert(folderPath, std::move(entry));
}

} // namespace vesk
