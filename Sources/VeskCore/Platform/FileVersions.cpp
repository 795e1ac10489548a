#include "Platform/FileVersions.h"

#include <atomic>

namespace vesk {

namespace {
std::atomic<FileVersionStore*> installed{nullptr};
} // namespace

FileVersionStore& fileVersionStore()
{
    static LinuxFileVersionStore platform;
    FileVersionStore* store = installed.load();
    return store ? *store : platform;
}

void setFileVersionStoreForTesting(FileVersionStore* store) { installed.store(store); }

} // namespace vesk
