#include "Platform/UbiquityService.h"

#include "Platform/FileSystem.h"

#include <atomic>
#include <cerrno>

namespace vesk {

bool LinuxUbiquityService::isInSynchronisedStorage(const QString&) const
{
    return false;
}

bool LinuxUbiquityService::isUbiquitousItem(const QString&) const
{
    return false;
}

std::optional<UbiquityService::ItemValues> LinuxUbiquityService::itemValues(const QString&) const
{
    return ItemValues{};
}

bool LinuxUbiquityService::isDataless(const QString&) const
{
    return false;
}

void LinuxUbiquityService::startDownloading(const QString& path)
{
    // Nothing here is stored in a synchronisation service, so there is nothing to download.
    throw FileSystemError(QStringLiteral("download"), path, FileSystem::exists(path) ? ENOTSUP : ENOENT);
}

bool LinuxUbiquityService::isEvictionError(const std::exception&) const
{
    // Linux has no evicted content. In particular errno 11 is EAGAIN here, not an eviction.
    return false;
}

namespace {

std::atomic<UbiquityService*> installedService{nullptr};

} // namespace

UbiquityService& ubiquityService()
{
    if (UbiquityService* installed = installedService.load(std::memory_order_acquire))
        return *installed;
    static LinuxUbiquityService platformService;
    return platformService;
}

void setUbiquityServiceForTesting(UbiquityService* service)
{
    installedService.store(service, std::memory_order_release);
}

} // namespace vesk
