/*
 * Chooses the version store in use and describes an item's current version from its file status.
 * The atomic pointer overrides the built-in store while it is set, and each call to
 * fileVersionStore reads it afresh.
 */
#include "Platform/FileVersions.h"

#include "Platform/FileSystem.h"

#include <QFile>
#include <QSysInfo>

#include <sys/stat.h>

#include <atomic>

namespace vesk {

namespace {
std::atomic<FileVersionStore*> installed{nullptr};
} // namespace

FileVersionStore& fileVersionStore()
{
    // Created on the first call, with initialisation that is safe across threads.
    static LinuxFileVersionStore platform;
    FileVersionStore* store = installed.load();
    return store ? *store : platform;
}

std::optional<FileVersionStore::Version> LinuxFileVersionStore::currentVersion(const QString& itemPath)
{
    struct stat info {};
    // Follows links; folders and other non-regular items have no version.
    if (::stat(QFile::encodeName(itemPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Version version;
    version.path = itemPath;
    version.savingComputerName = localDeviceName();
    // The file's identity on its file system stands for the platform's persistent identifier.
    version.identifier = QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
    // This examines the path a second time; if that fails, the date is left invalid.
    version.modified = FileSystem::modificationTime(itemPath).value_or(QDateTime());
    return version;
}

QString localDeviceName()
{
    return QSysInfo::machineHostName();
}

void setFileVersionStoreForTesting(FileVersionStore* store) { installed.store(store); }

} // namespace vesk
