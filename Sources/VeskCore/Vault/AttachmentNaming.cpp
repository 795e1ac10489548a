#include "Vault/AttachmentNaming.h"

#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

AttachmentNaming::~AttachmentNaming()
{
    for (const Folder& entry : std::as_const(m_folders)) {
        if (entry.fd >= 0)
            ::close(entry.fd);
    }
}

AttachmentNaming::Folder& AttachmentNaming::folder(const QString& folderPath)
{
    const auto found = m_folders.find(folderPath);
    if (found != m_folders.end())
        return *found;
    Folder entry;
    entry.fd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (entry.fd >= 0 && ::fstat(entry.fd, &info) == 0) {
        entry.device = info.st_dev;
    } else if (entry.fd >= 0) {
        ::close(entry.fd);
        entry.fd = -1;
    }
    // One listing, every kind of item: a folder or a dangling link occupies its name like a file. Names that
    // are not valid UTF-8 are names no save builds, so leaving them out changes nothing.
    if (DIR* listing = ::opendir(QFile::encodeName(folderPath).constData())) {
        while (const struct dirent* item = ::readdir(listing)) {
            const QByteArrayView name(item->d_name);
            if (name == "." || name == "..")
                continue;
            if (std::optional<QString> taken = FileSystem::entryName(name))
                entry.taken.insert(std::move(*taken));
        }
        ::closedir(listing);
    }
    entry.coordinated = CoordinatedIO::needsCoordination(folderPath);
    return *m_folders.insert(folderPath, std::move(entry));
}

} // namespace vesk
