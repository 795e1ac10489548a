/*
 * Takes a folder presenter through registration, notification and removal against scripted
 * coordination and timers that a test can fire itself, then runs the bare cycle once against the
 * Linux coordination. Registration runs on the ask queue and notifications on the presenter's own
 * queue; the fixture's helpers wait for both, so assertions see finished work. A registration
 * carries a ticket, and unregistering moves the ticket on, which makes earlier requests stale. The
 * four numbers in the expected counts are, in order, presenters added, presenters removed,
 * registrations that gave up, and events passed on.
 */
#include "FakeCoordination.h"
#include "Watch/SerialQueue.h"
#include "Watch/VaultFolderPresenter.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vesk;
using fakes::FakeCoordination;
using fakes::FakeTimers;
using Counts = VaultFolderPresenter::Counts;

// The members are declared in dependency order: the presenter comes last because it is built from
// the coordination, queue and timers above it, and its callback uses the lock and the event list.
// Destruction runs in reverse, so the presenter goes before the things it refers to.
class PresenterRegistration : public ::testing::Test {
protected:
    bool registerOnAskQueue(qint64 ticket, double timeout = 5.0)
    {
        // The result is waited for, so the presenter's state and counts can be checked as soon as
        // this returns. The references captured by the lambda stay valid for the same reason.
        return askQueue.run([&] { return presenter.registerPresenter(ticket, timeout); }).get();
    }

    // Delivers a notification on the presenter's queue, as the coordination system does, and waits for it.
    void deliver(const std::function<void(VaultFolderPresenter&)>& notification)
    {
        // Waiting here lets callers capture local variables by reference and read them without a
        // lock afterwards.
        presenter.presentedItemOperationQueue().run([&] { notification(presenter); }).get();
    }

    std::vector<PresenterEvent> receivedEvents()
    {
        // The list is filled on the presenter's queue but read from the test's thread, so a copy
        // is taken under the lock.
        std::lock_guard lock(eventsLock);
        return events;
    }

    FakeCoordination coordination;
    FakeTimers timers;
    SerialQueue askQueue{QStringLiteral("vesk.sync.ask")};
    std::mutex eventsLock;
    std::vector<PresenterEvent> events;
    // Starts true and is combined with each new event's result, so a single event on the wrong
    // queue leaves it false for the rest of the test.
    bool eventsOnPresenterQueue = true;
    VaultFolderPresenter presenter{QStringLiteral("/vaults/Notes"),
                                   [this](const PresenterEvent& event) {
                                       std::lock_guard lock(eventsLock);
                                       // The callback reads the presenter that it is being passed
                                       // to. That works because it runs on delivery, when
                                       // construction has long finished.
                                       eventsOnPresenterQueue = eventsOnPresenterQueue
                                                                && presenter.presentedItemOperationQueue().isCurrent();
                                       events.push_back(event);
                                   },
                                   coordination, askQueue, timers};
};

TEST_F(PresenterRegistration, RegistersFromAMetadataReadOfTheFolder)
{
    EXPECT_FALSE(presenter.isRegistered());
    // The unusual timeout of 3.5 shows up again in the recorded timer delays, which proves that
    // the caller's value is used rather than the helper's default of 5.
    EXPECT_TRUE(registerOnAskQueue(presenter.registrationTicket(), 3.5));
    EXPECT_TRUE(presenter.isRegistered());
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 0, 0, 0}));
    EXPECT_EQ(coordination.presenters(), std::vector<FilePresenter*>{&presenter});
    const auto reads = coordination.reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].path, QStringLiteral("/vaults/Notes"));
    EXPECT_EQ(reads[0].options, FileCoordinator::readingImmediatelyAvailableMetadataOnly);
    EXPECT_EQ(reads[0].presenter, &presenter);
    EXPECT_EQ(timers.delays(), std::vector<double>{3.5});
    // No timer may be left once the read has succeeded, or it could fire later for a registration
    // that is already settled.
    EXPECT_EQ(timers.pending(), 0u);

    // Already added: true at once, no second read, no count.
    EXPECT_TRUE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_EQ(coordination.reads().size(), 1u);
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 0, 0, 0}));

    presenter.unregister();
    EXPECT_FALSE(presenter.isRegistered());
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 1, 0, 0}));
    EXPECT_TRUE(coordination.presenters().empty());
}

TEST_F(PresenterRegistration, OutdatedTicketDoesNothing)
{
    // If the ticket is 7 here, unregistering makes it 8: a request with 7 is refused before any
    // read starts, and one with 8 succeeds.
    const qint64 ticket = presenter.registrationTicket();
    presenter.unregister(); // not added: the ticket still moves on, nothing else happens
    EXPECT_EQ(presenter.registrationTicket(), ticket + 1);
    EXPECT_EQ(coordination.removed(), 0);
    EXPECT_FALSE(registerOnAskQueue(ticket));
    EXPECT_TRUE(coordination.reads().empty());
    // A refused ticket is not a timeout, so the third count stays at zero too.
    EXPECT_EQ(presenter.currentCounts(), Counts{});
    EXPECT_TRUE(registerOnAskQueue(ticket + 1));
}

TEST_F(PresenterRegistration, UnregisterDuringTheReadWins)
{
    // The script's hook unregisters while the registration is under way, after its ticket was
    // accepted. The addition and the removal must then balance, one each, and the caller must be
    // told false although a presenter was added for a moment.
    coordination.defaultScript.before = [this](const QString&) { presenter.unregister(); };
    EXPECT_FALSE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_FALSE(presenter.isRegistered());
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 1, 0, 0}));
    EXPECT_EQ(coordination.added(), 1);
    EXPECT_EQ(coordination.removed(), 1);
    EXPECT_TRUE(coordination.presenters().empty());
}

// Three ways for a read to end without its accessor running share one count, which climbs from 1
// after the cancelled read to 3 after the failed one and the one that simply returns. The
// presenter is never added in these cases, so the removal count stays at zero.
TEST_F(PresenterRegistration, ReadsThatNeverRunTheirAccessorCountAsTimeouts)
{
    // The timer cancels a read that would wait for ever.
    coordination.defaultScript = {FakeCoordination::Read::blockUntilCancelled, {}, [this](const QString&) {
                                      // Firing the timers from inside the read stands in for the
                                      // timeout passing; without it the blocked read would never
                                      // end.
                                      timers.fireAll();
                                  }};
    EXPECT_FALSE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_EQ(presenter.currentCounts(), (Counts{0, 0, 1, 0}));

    // A read that fails, or returns without running its accessor, is answered the same way.
    coordination.defaultScript = {FakeCoordination::Read::fail,
                                  {QStringLiteral("NSCocoaErrorDomain"), 257, QStringLiteral("No permission")}, {}};
    EXPECT_FALSE(registerOnAskQueue(presenter.registrationTicket()));
    coordination.defaultScript = {FakeCoordination::Read::returnWithoutAccessor, {}, {}};
    EXPECT_FALSE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_EQ(presenter.currentCounts(), (Counts{0, 0, 3, 0}));
    EXPECT_FALSE(presenter.isRegistered());
    EXPECT_EQ(coordination.added(), 0);

    // A later registration with the current ticket tries again.
    coordination.defaultScript = {};
    // The failures did not use up the ticket, and the earlier count of 3 is kept beside the new
    // addition.
    EXPECT_TRUE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 0, 3, 0}));
}

TEST_F(PresenterRegistration, NotificationsBecomeCountedEvents)
{
    ASSERT_TRUE(registerOnAskQueue(presenter.registrationTicket()));
    EXPECT_EQ(presenter.observedPresentedItemUbiquityAttributes(), QSet<QString>{downloadingStatusKey()});

    deliver([](auto& p) { p.presentedSubitemDidChange(QStringLiteral("/vaults/Notes/a.md")); });
    deliver([](auto& p) { p.presentedSubitemDidAppear(QStringLiteral("/vaults/Notes/b.md")); });
    deliver([](auto& p) { p.presentedSubitemDidMove(QStringLiteral("/vaults/Notes/b.md"), QStringLiteral("/vaults/Notes/c.md")); });
    deliver([](auto& p) { p.presentedItemDidChangeUbiquityAttributes({downloadingStatusKey()}); });
    deliver([](auto& p) { p.presentedItemDidChange(); });
    int subitemDeletions = 0;
    deliver([&](auto& p) {
        // The completion has to be called exactly once and without an error, because the
        // coordination system waits for that answer before the deletion goes ahead.
        p.accommodatePresentedSubitemDeletion(QStringLiteral("/vaults/Notes/c.md"), [&](const auto& error) {
            EXPECT_FALSE(error.has_value());
            ++subitemDeletions;
        });
    });
    int relinquished = 0;
    deliver([&](auto& p) {
        p.relinquishPresentedItemToReader([&](const FilePresenter::Reacquirer& reacquirer) {
            // An empty reacquirer tells the reader that the presenter needs no call back when the
            // read is over.
            EXPECT_FALSE(bool(reacquirer));
            ++relinquished;
        });
        p.relinquishPresentedItemToWriter([&](const FilePresenter::Reacquirer&) { ++relinquished; });
    });
    // Delivered last because it changes the presented path; the events before it carry paths under
    // the old folder.
    deliver([](auto& p) { p.presentedItemDidMove(QStringLiteral("/vaults/Moved")); });
    EXPECT_EQ(presenter.presentedItemPath(), QStringLiteral("/vaults/Moved"));

    const std::vector<PresenterEvent> expected{
        {PresenterEvent::SubitemChanged{QStringLiteral("/vaults/Notes/a.md")}},
        {PresenterEvent::SubitemAppeared{QStringLiteral("/vaults/Notes/b.md")}},
        {PresenterEvent::SubitemMoved{QStringLiteral("/vaults/Notes/b.md"), QStringLiteral("/vaults/Notes/c.md")}},
        {PresenterEvent::RootUbiquity{{QStringLiteral("NSURLUbiquitousItemDownloadingStatusKey")}}},
        {PresenterEvent::RootChanged{}},
        {PresenterEvent::FolderMoved{QStringLiteral("/vaults/Moved")}},
    };
    EXPECT_EQ(receivedEvents(), expected);
    EXPECT_EQ(subitemDeletions, 1) << "a subitem deletion is answered and records nothing";
    EXPECT_EQ(relinquished, 2);
    EXPECT_TRUE(eventsOnPresenterQueue);
    // Six events come from nine notifications: the subitem deletion and the two relinquish
    // requests are answered but not counted.
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 0, 0, 6}));
    EXPECT_TRUE(presenter.isRegistered());
}

TEST_F(PresenterRegistration, DeletionKeepsTheRegistrationAndEvictionEndsIt)
{
    ASSERT_TRUE(registerOnAskQueue(presenter.registrationTicket()));
    const qint64 ticket = presenter.registrationTicket();
    // Records whether the presenter was still registered at the moment of each answer, which the
    // state after delivery could not show.
    std::vector<bool> answeredWhileRegistered;
    const auto completion = [&](const std::optional<CoordinationError>& error) {
        EXPECT_FALSE(error.has_value());
        answeredWhileRegistered.push_back(presenter.isRegistered());
    };

    deliver([&](auto& p) { p.accommodatePresentedItemDeletion(completion); });
    EXPECT_TRUE(presenter.isRegistered());
    // An unchanged ticket means that requests made before the deletion stay valid.
    EXPECT_EQ(presenter.registrationTicket(), ticket);

    deliver([&](auto& p) { p.accommodatePresentedItemEviction(completion); });
    EXPECT_FALSE(presenter.isRegistered());
    // Eviction goes through the same step as unregistering: the ticket moves on by one and the
    // removal count rises to 1.
    EXPECT_EQ(presenter.registrationTicket(), ticket + 1);
    EXPECT_EQ(answeredWhileRegistered, (std::vector<bool>{true, false})) << "eviction unregisters before answering";
    EXPECT_EQ(receivedEvents(),
              (std::vector<PresenterEvent>{{PresenterEvent::FolderGoingAway{}}, {PresenterEvent::FolderGoingAway{}}}));
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 1, 0, 2}));
    EXPECT_EQ(coordination.removed(), 1);
}

TEST(PresenterEvents, KindsAndCountSums)
{
    EXPECT_EQ(PresenterEvent{PresenterEvent::RootUbiquity{}}.kind(), QStringLiteral("rootUbiquity"));
    EXPECT_EQ(PresenterEvent{PresenterEvent::FolderGoingAway{}}.kind(), QStringLiteral("folderGoingAway"));
    EXPECT_EQ(PresenterEvent::kinds(),
              (QStringList{"subitemChanged", "subitemAppeared", "subitemMoved", "rootChanged", "rootUbiquity",
                           "folderMoved", "folderGoingAway"}));
    // Counts add field by field, with different numbers in each place so that a mixed-up field
    // would show.
    EXPECT_EQ((Counts{1, 2, 3, 4} + Counts{10, 20, 30, 40}), (Counts{11, 22, 33, 44}));
    // Both events carry the same path, so the kind alone has to make them unequal.
    EXPECT_NE(PresenterEvent{PresenterEvent::SubitemChanged{QStringLiteral("a")}},
              PresenterEvent{PresenterEvent::SubitemAppeared{QStringLiteral("a")}});
}

TEST(PresenterOnLinux, RegistrationSucceedsAndNothingIsDelivered)
{
    LinuxFileCoordination platform;
    TimerQueue timeouts(QStringLiteral("vesk.sync.presenter-timeouts"));
    SerialQueue askQueue(QStringLiteral("vesk.sync.ask"));
    int events = 0;
    VaultFolderPresenter presenter(QStringLiteral("/vaults/Notes"), [&](const PresenterEvent&) { ++events; }, platform,
                                   askQueue, timeouts);
    const qint64 ticket = presenter.registrationTicket();
    // A real timer queue is used here, so the five seconds are an upper limit and not a wait the
    // test expects.
    EXPECT_TRUE(askQueue.run([&] { return presenter.registerPresenter(ticket, 5.0); }).get());
    presenter.unregister();
    EXPECT_EQ(presenter.currentCounts(), (Counts{1, 1, 0, 0}));
    EXPECT_EQ(events, 0);
}
