#pragma once

// A synchronisation service for tests: it drives every iCloud state that Linux never produces.
// Constructing one installs it process-wide; destroying it restores the platform's service, so make
// one per test (a member of the fixture or a local) and never two at once.
//
//   FakeUbiquity icloud;
//   icloud.addUbiquitousFolder(dir.path());                       // items below it are iCloud items
//   icloud.setStatus(dir.filePath("Plan.md"), UbiquityStatus::stale);
//   ... code under test ...
//   EXPECT_EQ(icloud.downloadRequests, QStringList{dir.filePath("Plan.md")});
//
// Items below a ubiquitous folder report "current" unless given another state; everything else reports
// not ubiquitous. Paths are compared as written after QDir::cleanPath.

#include "Platform/UbiquityService.h"
#include "Support/Error.h"
#include "Vault/UbiquityStatus.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk::fakes {

// The error the fake's service calls an eviction error (what a read of evicted content raises).
class FakeEvictionError : public Error {
public:
    explicit FakeEvictionError(const QString& path) : Error(QStringLiteral("Evicted: ") + path) {}
};

// A download request the fake refused.
class FakeDownloadRefused : public Error {
public:
    explicit FakeDownloadRefused(const QString& path) : Error(QStringLiteral("Download refused: ") + path) {}
};

// An error of the fake's coordinator itself.
class FakeCoordinatorError : public Error {
public:
    FakeCoordinatorError() : Error(QStringLiteral("The coordinator failed.")) {}
};

class FakeUbiquity final : public UbiquityService {
public:
    FakeUbiquity() { setUbiquityServiceForTesting(this); }
    ~FakeUbiquity() override { setUbiquityServiceForTesting(nullptr); }

    // ---- What the fake reports ----

    // Items at or below the folder are iCloud items (the resource value).
    void addUbiquitousFolder(const QString& folder) { ubiquitousFolders.append(QDir::cleanPath(folder)); }
    // The state reported for one existing item; it also makes the item ubiquitous (except notUbiquitous).
    void setStatus(const QString& path, UbiquityStatus status)
    {
        ItemValues values;
        switch (status) {
        case UbiquityStatus::materialised:
            values = {true, false, UbiquityDownloadingStatus::current};
            break;
        case UbiquityStatus::stale:
            values = {true, false, UbiquityDownloadingStatus::downloaded};
            break;
        case UbiquityStatus::placeholder:
            values = {true, false, UbiquityDownloadingStatus::notDownloaded};
            break;
        case UbiquityStatus::downloading:
            values = {true, true, UbiquityDownloadingStatus::current};
            break;
        case UbiquityStatus::notUbiquitous:
            values = {false, false, std::nullopt};
            break;
        }
        setValues(path, values);
    }
    void setValues(const QString& path, const ItemValues& values) { itemValuesByPath.insert(QDir::cleanPath(path), values); }
    // The resource request for the item fails.
    void setValuesUnreadable(const QString& path) { unreadable.insert(QDir::cleanPath(path)); }
    void setDataless(const QString& path) { dataless.insert(QDir::cleanPath(path)); }
    void refuseDownload(const QString& path) { refusedDownloads.insert(QDir::cleanPath(path)); }

    // Text that makes a path lie in synchronised storage by location alone (the real service's folder).
    QString storageMarker = QStringLiteral("/Library/Mobile Documents/");
    QStringList ubiquitousFolders;
    QHash<QString, ItemValues> itemValuesByPath;
    QSet<QString> unreadable;
    QSet<QString> dataless;
    QSet<QString> refusedDownloads;

    // Called at the start of every itemValues() request, so that a test can change the state between
    // two looks (an item evicted while it is being read).
    std::function<void(const QString& path)> beforeItemValues;

    // Coordination: the coordinator fails (with FakeCoordinatorError) before or after granting access.
    bool coordinatorFailsBeforeAccess = false;
    bool coordinatorFailsAfterAccess = false;
    // The coordinator hands the accessor this path instead of the one asked for.
    QHash<QString, QString> grantedPath;

    // ---- What the fake saw ----
    QStringList downloadRequests;     // accepted requests, in order
    QStringList coordinations;        // "read <path>", "write <path>", "move <source> -> <destination>"
    QStringList movesReported;        // "<source> -> <destination>" for moves the coordinator was told of
    int runsWithoutMaterialising = 0;

    // ---- UbiquityService ----

    bool isInSynchronisedStorage(const QString& standardisedPath) const override
    {
        return !storageMarker.isEmpty() && standardisedPath.contains(storageMarker);
    }

    bool isUbiquitousItem(const QString& path) const override
    {
        const QString clean = QDir::cleanPath(path);
        if (unreadable.contains(clean))
            return false;
        if (const auto found = itemValuesByPath.constFind(clean); found != itemValuesByPath.constEnd())
            return found->isUbiquitous;
        return isBelowUbiquitousFolder(clean);
    }

    std::optional<ItemValues> itemValues(const QString& path) const override
    {
        const QString clean = QDir::cleanPath(path);
        if (beforeItemValues)
            beforeItemValues(clean);
        if (unreadable.contains(clean))
            return std::nullopt;
        if (const auto found = itemValuesByPath.constFind(clean); found != itemValuesByPath.constEnd())
            return *found;
        if (isBelowUbiquitousFolder(clean))
            return ItemValues{true, false, UbiquityDownloadingStatus::current};
        return ItemValues{};
    }

    bool isDataless(const QString& path) const override { return dataless.contains(QDir::cleanPath(path)); }

    void startDownloading(const QString& path) override
    {
        const QString clean = QDir::cleanPath(path);
        if (refusedDownloads.contains(clean))
            throw FakeDownloadRefused(clean);
        downloadRequests.append(clean);
    }

    bool isEvictionError(const std::exception& error) const override
    {
        return dynamic_cast<const FakeEvictionError*>(&error) != nullptr;
    }

    void runWithoutMaterialising(const std::function<void()>& operation) override
    {
        ++runsWithoutMaterialising;
        operation();
    }

    void coordinateReading(const QString& path, const Accessor& accessor) override
    {
        coordinate(QStringLiteral("read ") + path, [&] { accessor(granted(path)); });
    }

    void coordinateWriting(const QString& path, const Accessor& accessor) override
    {
        coordinate(QStringLiteral("write ") + path, [&] { accessor(granted(path)); });
    }

    void coordinateMoving(const QString& source, const QString& destination, const MoveAccessor& accessor) override
    {
        coordinate(QStringLiteral("move ") + source + QStringLiteral(" -> ") + destination, [&] {
            const QString from = granted(source);
            const QString to = granted(destination);
            if (accessor(from, to))
                movesReported.append(from + QStringLiteral(" -> ") + to);
        });
    }

private:
    bool isBelowUbiquitousFolder(const QString& clean) const
    {
        for (const QString& folder : ubiquitousFolders) {
            if (clean == folder || clean.startsWith(folder + u'/'))
                return true;
        }
        return false;
    }

    QString granted(const QString& path) const { return grantedPath.value(path, path); }

    template <class Work>
    void coordinate(const QString& what, Work&& work)
    {
        coordinations.append(what);
        if (coordinatorFailsBeforeAccess)
            throw FakeCoordinatorError();
        work();
        if (coordinatorFailsAfterAccess)
            throw FakeCoordinatorError();
    }
};

} // namespace vesk::fakes
