#pragma once

// File coordination with presenters, as the refresh pass over a synchronised vault uses it: objects that
// present a folder to the system and hear about changes inside it, and coordinated reads that make the
// file provider of a folder bring its listing up to date before the read runs.
//
// Linux has no file provider and no coordination system. `LinuxFileCoordination` does what the platform
// does for a folder that no provider manages: adding and removing presenters succeed (and nothing is ever
// delivered to them), and a coordinated read runs its accessor at once on the caller's thread, unless the
// coordinator was cancelled before, in which case it returns the user-cancelled error without running it.
// Tests drive every other branch (late or missing accessors, errors, cancellation during a read,
// notifications) with a scriptable fake.
//
// Implementations must be callable from any thread. Paths are absolute.

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class SerialQueue; // Watch/SerialQueue.h

// The failure of a coordinated read, as the platform reports it.
struct CoordinationError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    // The error a cancelled coordinator's read returns.
    static constexpr int userCancelledCode = 3072;
    static QString cocoaDomain() { return QStringLiteral("NSCocoaErrorDomain"); }
    static CoordinationError userCancelled()
    {
        return {cocoaDomain(), userCancelledCode, QStringLiteral("The operation was cancelled.")};
    }
    bool isUserCancelled() const { return domain == cocoaDomain() && code == userCancelledCode; }

    friend bool operator==(const CoordinationError&, const CoordinationError&) = default;
};

// The raw name of the resource key of an item's download status: what a presenter observes on its folder.
inline QString downloadingStatusKey() { return QStringLiteral("NSURLUbiquitousItemDownloadingStatusKey"); }

// What the coordination system tells a presenter. Every notification is delivered on the presenter's
// operation queue, one at a time. The defaults do nothing (and answer every request at once).
class FilePresenter {
public:
    // A completion handler's argument: absent for "no error".
    using Completion = std::function<void(const std::optional<CoordinationError>&)>;
    // The block a reader or writer hands back when it is done; the presenter passes none.
    using Reacquirer = std::function<void()>;

    FilePresenter() = default;
    FilePresenter(const FilePresenter&) = delete;
    FilePresenter& operator=(const FilePresenter&) = delete;
    virtual ~FilePresenter() = default;

    virtual QString presentedItemPath() const = 0;
    virtual SerialQueue& presentedItemOperationQueue() = 0;
    // The resource keys whose changes on the presented item are reported.
    virtual QSet<QString> observedPresentedItemUbiquityAttributes() const { return {}; }

    virtual void presentedSubitemDidChange(const QString& /*path*/) {}
    virtual void presentedSubitemDidAppear(const QString& /*path*/) {}
    virtual void presentedSubitemDidMove(const QString& /*from*/, const QString& /*to*/) {}
    virtual void presentedItemDidChangeUbiquityAttributes(const QSet<QString>& /*keys*/) {}
    virtual void presentedItemDidMove(const QString& /*newPath*/) {}
    virtual void presentedItemDidChange() {}
    virtual void accommodatePresentedItemDeletion(const Completion& completion) { completion(std::nullopt); }
    virtual void accommodatePresentedItemEviction(const Completion& completion) { completion(std::nullopt); }
    virtual void accommodatePresentedSubitemDeletion(const QString& /*path*/, const Completion& completion)
    {
        completion(std::nullopt);
    }
    virtual void relinquishPresentedItemToReader(const std::function<void(const Reacquirer&)>& reader)
    {
        reader(Reacquirer());
    }
    virtual void relinquishPresentedItemToWriter(const std::function<void(const Reacquirer&)>& writer)
    {
        writer(Reacquirer());
    }
};

// One file coordinator. `coordinateReading` blocks until the read is granted (and its accessor has run)
// or the coordinator is cancelled; `cancel` may be called from any thread, also during a read, and makes
// every read that has not run its accessor return the user-cancelled error.
class FileCoordinator {
public:
    // Reading options, as the platform numbers them.
    static constexpr int readingPlain = 0;
    static constexpr int readingImmediatelyAvailableMetadataOnly = 4;

    using Accessor = std::function<void(const QString& path)>;

    FileCoordinator() = default;
    FileCoordinator(const FileCoordinator&) = delete;
    FileCoordinator& operator=(const FileCoordinator&) = delete;
    virtual ~FileCoordinator() = default;

    // Runs the accessor at most once with the path to read (which may differ from the one given) and
    // returns the read's error, absent when there was none. The accessor may not have run even without
    // an error.
    virtual std::optional<CoordinationError> coordinateReading(const QString& path, int options,
                                                               const Accessor& accessor) = 0;
    virtual void cancel() = 0;
};

class FileCoordinationService {
public:
    FileCoordinationService() = default;
    FileCoordinationService(const FileCoordinationService&) = delete;
    FileCoordinationService& operator=(const FileCoordinationService&) = delete;
    virtual ~FileCoordinationService() = default;

    // A coordinator acting for the presenter (which may be absent); shared so that a cancellation token
    // can hold it while a read runs.
    virtual std::shared_ptr<FileCoordinator> makeCoordinator(FilePresenter* presenter) = 0;
    // The presenter must outlive its registration.
    virtual void addFilePresenter(FilePresenter& presenter) = 0;
    virtual void removeFilePresenter(FilePresenter& presenter) = 0;
};

// See the top of this file.
class LinuxFileCoordination final : public FileCoordinationService {
public:
    std::shared_ptr<FileCoordinator> makeCoordinator(FilePresenter* presenter) override;
    void addFilePresenter(FilePresenter&) override {}
    void removeFilePresenter(FilePresenter&) override {}
};

} // namespace vesk
