/*
 * Turns file coordination callbacks into PresenterEvent values, counts them and passes them to the
 * owner, and adds or removes the presenter itself. Callbacks meet in record(), which counts before
 * it calls the handler. Registration and removal share m_isAdded and m_ticket under m_stateLock: a
 * caller takes a ticket first, registerPresenter() compares it before and after its coordinated
 * read, and unregister() advances it to void registrations still on their way. The folder path has
 * its own lock, since a move can replace it at any time.
 */
#include "Watch/VaultFolderPresenter.h"

#include "Watch/DelayedWork.h"

#include <QStringList>

namespace vesk {

// std::visit picks the overload for the alternative held, so a new alternative without a name here
// does not compile.
QString PresenterEvent::kind() const
{
    struct Name {
        QString operator()(const SubitemChanged&) const { return QStringLiteral("subitemChanged"); }
        QString operator()(const SubitemAppeared&) const { return QStringLiteral("subitemAppeared"); }
        QString operator()(const SubitemMoved&) const { return QStringLiteral("subitemMoved"); }
        QString operator()(const RootUbiquity&) const { return QStringLiteral("rootUbiquity"); }
        QString operator()(const FolderMoved&) const { return QStringLiteral("folderMoved"); }
        QString operator()(const RootChanged&) const { return QStringLiteral("rootChanged"); }
        QString operator()(const FolderGoingAway&) const { return QStringLiteral("folderGoingAway"); }
    };
    return std::visit(Name{}, value);
}

const QStringList& PresenterEvent::kinds()
{
    // This list is kept by hand: nothing ties it to kind(), so a new event name has to be added in
    // both places.
    static const QStringList names{
        QStringLiteral("subitemChanged"), QStringLiteral("subitemAppeared"), QStringLiteral("subitemMoved"),
        QStringLiteral("rootChanged"),    QStringLiteral("rootUbiquity"),    QStringLiteral("folderMoved"),
        QStringLiteral("folderGoingAway"),
    };
    return names;
}

VaultFolderPresenter::Counts& VaultFolderPresenter::Counts::operator+=(const Counts& other)
{
    registered += other.registered;
    unregistered += other.unregistered;
    registerTimeouts += other.registerTimeouts;
    events += other.events;
    return *this;
}

VaultFolderPresenter::VaultFolderPresenter(const QString& root, EventHandler onEvent,
                                           FileCoordinationService& coordination, SerialQueue& askQueue,
                                           DelayedWork& timeouts)
    : m_url(root)
    , m_onEvent(std::move(onEvent))
    , m_coordination(coordination)
    , m_askQueue(askQueue)
    , m_timeouts(timeouts)
{
}

bool VaultFolderPresenter::isRegistered() const
{
    std::lock_guard lock(m_stateLock);
    return m_isAdded;
}

VaultFolderPresenter::Counts VaultFolderPresenter::currentCounts() const
{
    std::lock_guard lock(m_stateLock);
    return m_counts;
}

qint64 VaultFolderPresenter::registrationTicket() const
{
    std::lock_guard lock(m_stateLock);
    return m_ticket;
}

bool VaultFolderPresenter::registerPresenter(qint64 ticket, double timeout)
{
    // Running on one serial queue keeps two registrations from overlapping, so m_isAdded cannot
    // turn true between the first check and the second lock.
    Q_ASSERT_X(m_askQueue.isCurrent(), "VaultFolderPresenter::registerPresenter", "must run on the ask queue");
    {
        std::lock_guard lock(m_stateLock);
        // The ticket is tested before m_isAdded, so an outdated ticket gives false even while the
        // presenter is added.
        if (ticket != m_ticket)
            return false;
        if (m_isAdded)
            return true;
    }
    const QString folder = presentedItemPath();

    const std::shared_ptr<FileCoordinator> coordinator = m_coordination.makeCoordinator(this);
    // The timer's closure shares ownership of the coordinator, so a cancel that fires just as the
    // read returns still has a live object.
    const DelayedWork::Handle timer = m_timeouts.schedule(timeout, [coordinator] { coordinator->cancel(); });

    bool added = false;
    // The error of the read is not examined: only whether the accessor ran counts.
    coordinator->coordinateReading(folder, FileCoordinator::readingImmediatelyAvailableMetadataOnly,
                                   [this, &added](const QString&) {
                                       // m_isAdded is still false here, so an unregister() at this
                                       // moment only advances the ticket and leaves the removal to
                                       // the code after the read.
                                       m_coordination.addFilePresenter(*this);
                                       added = true;
                                   });
    m_timeouts.cancel(timer);

    {
        std::lock_guard lock(m_stateLock);
        if (!added) {
            ++m_counts.registerTimeouts;
            return false;
        }
        ++m_counts.registered;
        // With ticket 3 passed in and an unregister() during the read, m_ticket is now 4: both
        // counters rise by one and the presenter is removed below.
        m_isAdded = true;
        if (m_ticket == ticket)
            return true;
        // An unregister() ran during the read: it found nothing to remove, so this registration does.
        m_isAdded = false;
        ++m_counts.unregistered;
    }
    m_coordination.removeFilePresenter(*this);
    return false;
}

void VaultFolderPresenter::unregister()
{
    {
        std::lock_guard lock(m_stateLock);
        // The ticket advances even when nothing is added, which is what stops a registration still
        // waiting in the queue.
        ++m_ticket;
        if (!m_isAdded)
            return;
        // Clearing the flag under the lock lets only one of two simultaneous calls reach the
        // removal.
        m_isAdded = false;
        ++m_counts.unregistered;
    }
    m_coordination.removeFilePresenter(*this);
}

QString VaultFolderPresenter::presentedItemPath() const
{
    std::lock_guard lock(m_urlLock);
    return m_url;
}

void VaultFolderPresenter::record(const PresenterEvent& event)
{
    {
        // The lock ends with this block because the handler may call back into currentCounts() or
        // unregister(), which take the same non-recursive mutex.
        std::lock_guard lock(m_stateLock);
        ++m_counts.events;
    }
    if (m_onEvent)
        m_onEvent(event);
}

void VaultFolderPresenter::presentedSubitemDidChange(const QString& path)
{
    record({PresenterEvent::SubitemChanged{path}});
}

void VaultFolderPresenter::presentedSubitemDidAppear(const QString& path)
{
    record({PresenterEvent::SubitemAppeared{path}});
}

void VaultFolderPresenter::presentedSubitemDidMove(const QString& from, const QString& to)
{
    record({PresenterEvent::SubitemMoved{from, to}});
}

void VaultFolderPresenter::presentedItemDidChangeUbiquityAttributes(const QSet<QString>& keys)
{
    record({PresenterEvent::RootUbiquity{keys}});
}

void VaultFolderPresenter::presentedItemDidMove(const QString& newPath)
{
    {
        // The path is replaced before the event goes out, so a handler that asks for
        // presentedItemPath() gets the new place.
        std::lock_guard lock(m_urlLock);
        m_url = newPath;
    }
    record({PresenterEvent::FolderMoved{newPath}});
}

void VaultFolderPresenter::presentedItemDidChange()
{
    record({PresenterEvent::RootChanged{}});
}

void VaultFolderPresenter::accommodatePresentedItemDeletion(const Completion& completion)
{
    // The completion is answered before the handler runs, so slow work there does not hold up the
    // deletion.
    completion(std::nullopt);
    record({PresenterEvent::FolderGoingAway{}});
}

void VaultFolderPresenter::accommodatePresentedItemEviction(const Completion& completion)
{
    // The presenter is taken out, and pending tickets voided, before the eviction is answered; the
    // handler hears of it last.
    unregister();
    completion(std::nullopt);
    record({PresenterEvent::FolderGoingAway{}});
}

} // namespace vesk
