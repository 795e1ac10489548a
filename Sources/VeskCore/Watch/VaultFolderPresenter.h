#pragma once

// A file presenter on the root folder of the open vault. The coordination system tells it, on its own
// serial queue ("vesk.sync.presenter"), when items inside the folder change, appear or move, when the
// folder itself changes, moves, is about to be deleted or evicted, and when the folder's download state
// changes; each notification becomes a `PresenterEvent`, is counted and is handed to the owner's
// callback on that queue.
//
// Registration adds the presenter from inside a coordinated, metadata-only read of the folder, which a
// timer cancels after the caller's number of seconds. Every registration carries a ticket (a generation
// number that each `unregister()` advances), so an `unregister()` that happens while a registration is
// pending or under way wins: the late registration does nothing or takes the presenter out again.
//
//   const qint64 ticket = presenter.registrationTicket();
//   asks.onAskQueue([&presenter, ticket] { return presenter.registerPresenter(ticket, 5.0); });
//
// Two plain locks (one for the path, one for the state and counts) are never held together, nor while
// the coordination system or the callback runs. The presenter must stay alive while it is registered.

#include "Platform/FileCoordination.h"
#include "Watch/SerialQueue.h"

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <variant>

namespace vesk {

class DelayedWork;

// One notification of the presenter.
struct PresenterEvent {
    struct SubitemChanged {
        QString path;
        friend bool operator==(const SubitemChanged&, const SubitemChanged&) = default;
    };
    struct SubitemAppeared {
        QString path;
        friend bool operator==(const SubitemAppeared&, const SubitemAppeared&) = default;
    };
    struct SubitemMoved {
        QString from;
        QString to;
        friend bool operator==(const SubitemMoved&, const SubitemMoved&) = default;
    };
    struct RootUbiquity {
        QSet<QString> keys; // raw names of the resource keys whose values changed
        friend bool operator==(const RootUbiquity&, const RootUbiquity&) = default;
    };
    struct FolderMoved {
        QString path; // the folder's new place
        friend bool operator==(const FolderMoved&, const FolderMoved&) = default;
    };
    struct RootChanged {
        friend bool operator==(const RootChanged&, const RootChanged&) = default;
    };
    struct FolderGoingAway {
        friend bool operator==(const FolderGoingAway&, const FolderGoingAway&) = default;
    };

    std::variant<SubitemChanged, SubitemAppeared, SubitemMoved, RootUbiquity, FolderMoved, RootChanged,
                 FolderGoingAway>
        value;

    // The case name: "subitemChanged", "subitemAppeared", "subitemMoved", "rootUbiquity", "folderMoved",
    // "rootChanged" or "folderGoingAway".
    QString kind() const;
    // The names in the order the sync report lists them (rootChanged before rootUbiquity and folderMoved).
    static const QStringList& kinds();

    friend bool operator==(const PresenterEvent&, const PresenterEvent&) = default;
};

class VaultFolderPresenter final : public FilePresenter {
public:
    struct Counts {
        qint64 registered = 0;       // registrations that ran their read's accessor and added the presenter
        qint64 unregistered = 0;     // removals of an added presenter
        qint64 registerTimeouts = 0; // registrations whose read returned without running its accessor
        qint64 events = 0;           // notifications recorded as events

        Counts& operator+=(const Counts& other);
        friend Counts operator+(Counts a, const Counts& b) { return a += b; }
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    using EventHandler = std::function<void(const PresenterEvent&)>;

    // `root` is the vault folder; `onEvent` may be called from any thread (in practice the presenter's
    // queue). `askQueue` is the queue every registration must run on; `timeouts` runs the registration
    // time limits. All three must outlive the presenter. Does not register the presenter.
    VaultFolderPresenter(const QString& root, EventHandler onEvent, FileCoordinationService& coordination,
                         SerialQueue& askQueue, DelayedWork& timeouts);
    // Drains the notification queue; unregister first.
    ~VaultFolderPresenter() override = default;

    bool isRegistered() const;
    Counts currentCounts() const;
    qint64 registrationTicket() const;

    // Adds the presenter when `ticket` is still current. Must run on the ask queue (checked). Returns
    // true when the presenter is added (now or already); false for an outdated ticket (nothing done), a
    // read that did not run its accessor within `timeout` seconds (counted as a timeout), or an
    // `unregister()` during the read (the presenter is taken out again).
    bool registerPresenter(qint64 ticket, double timeout);
    // Advances the ticket and removes an added presenter. Any thread.
    void unregister();

    // ---- FilePresenter ----
    QString presentedItemPath() const override;
    SerialQueue& presentedItemOperationQueue() override { return m_queue; }
    QSet<QString> observedPresentedItemUbiquityAttributes() const override { return {downloadingStatusKey()}; }
    void presentedSubitemDidChange(const QString& path) override;
    void presentedSubitemDidAppear(const QString& path) override;
    void presentedSubitemDidMove(const QString& from, const QString& to) override;
    void presentedItemDidChangeUbiquityAttributes(const QSet<QString>& keys) override;
    void presentedItemDidMove(const QString& newPath) override;
    void presentedItemDidChange() override;
    void accommodatePresentedItemDeletion(const Completion& completion) override;
    void accommodatePresentedItemEviction(const Completion& completion) override;
    // The base class answers a subitem deletion and relinquishing at once, recording nothing.

private:
    void record(const PresenterEvent& event);

    mutable std::mutex m_urlLock;
    QString m_url;
    mutable std::mutex m_stateLock;
    bool m_isAdded = false;
    qint64 m_ticket = 0;
    Counts m_counts;
    const EventHandler m_onEvent;
    FileCoordinationService& m_coordination;
    SerialQueue& m_askQueue;
    DelayedWork& m_timeouts;
    SerialQueue m_queue{QStringLiteral("vesk.sync.presenter")};
};

} // namespace vesk
