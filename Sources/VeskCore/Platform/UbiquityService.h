#pragma once

// The iCloud-style synchronisation service as the vault sees it: which items live in synchronised
// storage, what the service reports about one item, download requests, the error of a read that
// needed evicted content, and the file coordinator that announces reads, writes and moves.
//
// The vault's rules (which state refuses a read or a save, which items are coordinated, the order of
// errors) live in `ubiquity::` and `CoordinatedIO`; this interface only answers questions about
// single items. On Linux there is no such service: `LinuxUbiquityService` says that nothing is
// synchronised, nothing is dataless, and coordination runs the work directly. Tests install a fake
// that drives every other state through `setUbiquityServiceForTesting`.
//
// Implementations must be callable from any thread.

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vesk {

// The download status the service reports for one item.
enum class UbiquityDownloadingStatus {
    notDownloaded, // only the placeholder is here
    downloaded,    // a local copy is here, but the server has a newer one
    current,       // the local copy is the newest
    other,         // any value the vault does not know
};

class UbiquityService {
public:
    // What the service reports for one existing item.
    struct ItemValues {
        bool isUbiquitous = false;
        bool isDownloading = false;
        std::optional<UbiquityDownloadingStatus> downloadingStatus;

        friend bool operator==(const ItemValues&, const ItemValues&) = default;
    };

    using Accessor = std::function<void(const QString& path)>;
    // Returns whether the item was moved.
    using MoveAccessor = std::function<bool(const QString& source, const QString& destination)>;

    UbiquityService() = default;
    UbiquityService(const UbiquityService&) = delete;
    UbiquityService& operator=(const UbiquityService&) = delete;
    virtual ~UbiquityService() = default;

    // Whether a standardised path lies in the service's storage by its location alone, even when
    // nothing exists there yet.
    virtual bool isInSynchronisedStorage(const QString& standardisedPath) const = 0;

    // Whether an existing item is synchronised; false when that cannot be read.
    virtual bool isUbiquitousItem(const QString& path) const = 0;

    // True when no item can ever be synchronised, dataless or downloading (every existing item reads as not
    // synchronised): callers that ask about many items known to exist may then skip asking.
    virtual bool synchronisesNothing() const { return false; }

    // The three values for an existing item in one request; absent when the request fails.
    virtual std::optional<ItemValues> itemValues(const QString& path) const = 0;

    // Whether the item's content has been evicted (it stays on disk as an empty shell). Looked at
    // without following a final symbolic link and without triggering a download.
    virtual bool isDataless(const QString& path) const = 0;

    // Asks the service to download the item. Throws (a vesk::Error) when the request is refused.
    virtual void startDownloading(const QString& path) = 0;

    // Whether an error is the one a read raises when evicted content could not be brought back.
    virtual bool isEvictionError(const std::exception& error) const = 0;

    // Runs `operation` with the automatic download of dataless files switched off for the calling
    // thread, restoring the previous setting afterwards (also when it throws).
    virtual void runWithoutMaterialising(const std::function<void()>& operation) { operation(); }

    // File coordination. Each runs the accessor once with the path(s) to work on (which may differ
    // from the ones given) and returns after it; the coordinator's own failure is thrown from here,
    // while an exception of the accessor is the caller's business (callers catch inside the accessor).
    // Without a coordinator they run the accessor directly on the same paths.
    virtual void coordinateReading(const QString& path, const Accessor& accessor) { accessor(path); }
    virtual void coordinateWriting(const QString& path, const Accessor& accessor) { accessor(path); }
    // Source for moving, destination for replacing; when the accessor reports a move, the coordinator
    // is told that the item moved.
    virtual void coordinateMoving(const QString& source, const QString& destination, const MoveAccessor& accessor)
    {
        accessor(source, destination);
    }
};

// Linux: no item is ever synchronised or dataless; download requests are refused with ENOTSUP.
class LinuxUbiquityService final : public UbiquityService {
public:
    bool isInSynchronisedStorage(const QString& standardisedPath) const override;
    bool isUbiquitousItem(const QString& path) const override;
    bool synchronisesNothing() const override { return true; }
    std::optional<ItemValues> itemValues(const QString& path) const override;
    bool isDataless(const QString& path) const override;
    void startDownloading(const QString& path) override;
    bool isEvictionError(const std::exception& error) const override;
};

// The service in use: the platform's, unless a test has installed another.
UbiquityService& ubiquityService();

// Test seam: installs `service` process-wide (nullptr restores the platform's). The caller keeps
// ownership and must restore before `service` dies. Not for production code.
void setUbiquityServiceForTesting(UbiquityService* service);

} // namespace vesk
