/*
 * Drives a ReminderCenter through its whole cycle with a fake notification service and a clock the
 * tests set by hand. sync hands over the reminders of a vault and, after a short debounce, turns
 * them into pending requests; deliverDue shows those whose time has come and moves them on or
 * drops them; the user's answers come back as signals. Syncing needs the event loop, so the tests
 * wait for applied before they look at the result. Pending requests and shown notifications are
 * also kept in a store file, which a new center reads back.
 */
#include "Reminders/ReminderCenter.h"
#include "Reminders/BerlinTime.h"

#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;
namespace NR = vesk::NoteReminder;

namespace {

// A notification service that records what it is asked and lets the test answer as the user.
class FakeDelivery : public NotificationDelivery {
public:
    bool available = true;
    std::vector<std::pair<quint32, ShownNotification>> shown;
    std::vector<quint32> closedIDs;
    // Ids count up from 1 in the order of the show calls, so a test can take an id from shown and
    // answer with it.
    quint32 nextID = 1;

    bool isAvailable() const override { return available; }
    void show(const ShownNotification& notification, std::function<void(quint32)> done) override
    {
        const quint32 id = nextID++;
        shown.emplace_back(id, notification);
        // The id is reported from the event loop, after show has returned. Tests therefore spin
        // before they read delivered().
        QTimer::singleShot(0, [done, id] { done(id); });
    }
    void close(quint32 id) override { closedIDs.push_back(id); }
};

// Runs the event loop until the signal fires (or a generous time limit passes).
template <typename Signal>
bool waitFor(ReminderCenter& center, Signal signal, int count = 1)
{
    // Connects only now, so it must be called before the event loop has had a chance to emit the
    // signal; an earlier emission is missed and the wait runs out after ten seconds with false.
    // The loop is the context of both the connection and the timer, so neither outlives this call.
    QEventLoop loop;
    int seen = 0;
    const auto connection = QObject::connect(&center, signal, &loop, [&] {
        if (++seen == count)
            loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return seen >= count;
}

// Runs the event loop for 20 ms, which lets zero-delay callbacks such as those of
// FakeDelivery::show arrive.
void spin()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives each test two vaults, a fake service and a clock standing at 10:00 on 10 June 2025. The
// center itself is built in each test, because several need to change the service, the clock or
// the store first.
class ReminderCenterTest : public TempDirTest {
protected:
    ReminderCenterTest()
        : TempDirTest(QStringLiteral("reminder-center"))
    {
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path("vault"));
        // The bold markup is there to show that a summary is plain text: "Buy milk". The note w.md
        // has no body, so its requests fall back to "Open the note".
        writeFile(path("vault/a.md"), "---\nremind: 2025-06-11T09:00\n---\n# Plan\n**Buy** milk\n");
        writeFile(path("vault/w.md"), "---\nremind: 2025-06-02T09:00\nrepeat: weekdays\n---\n");
        vault = std::make_unique<Vault>(path("vault"));
        otherVault = std::make_unique<Vault>(path("other"));
    }

    ReminderCenter::Options options()
    {
        ReminderCenter::Options o;
        o.storePath = path("data/Reminders/pending.json");
        // Reads the member at each call, so assigning now moves the time of a center that already
        // exists.
        o.clock = [this] { return now; };
        o.calendar = [] { return berlin; };
        o.debounceMs = 20;
        return o;
    }

    static NoteIndexReminder reminder(const QString& p, const QDateTime& date,
                                      std::optional<NR::Repeat> rule = std::nullopt)
    {
        // The title is the path up to its first dot, so "a.md" gives "a".
        return NoteIndexReminder{p, p.section(u'.', 0, 0), date, rule, false};
    }

    QStringList pendingIDs(const ReminderCenter& center) const
    {
        QStringList ids;
        for (const auto& r : center.pending())
            ids.append(r.identifier);
        // Sorted so that comparisons don't depend on the order in which the center keeps its
        // requests.
        ids.sort();
        return ids;
    }

    QDateTime now = at(2025, 6, 10, 10, 0); // a Tuesday
    FakeDelivery delivery;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<Vault> otherVault;
};

} // namespace

TEST_F(ReminderCenterTest, InertWithoutANotificationService)
{
    delivery.available = false;
    ReminderCenter center(&delivery, options());
    EXPECT_FALSE(center.isActive());
    // Each call that would normally leave a trace is tried, and not even the store file may
    // appear.
    center.sync({reminder("a.md", at(2025, 6, 11, 9, 0))}, *vault);
    center.requestPermissionIfNeeded();
    center.snooze("a.md", at(2025, 6, 10, 11, 0), "a", "b");
    spin();
    EXPECT_FALSE(center.lastSynced().has_value());
    EXPECT_FALSE(center.permissionAsked());
    EXPECT_TRUE(center.pending().empty());
    EXPECT_FALSE(QFile::exists(path("data/Reminders/pending.json")));
}

TEST_F(ReminderCenterTest, ABurstOfSyncsAppliesTheLastListWithSummaries)
{
    ReminderCenter center(&delivery, options());
    // This list is replaced by the next one before the debounce ends, so gone.md must never become
    // a request.
    center.sync({reminder("gone.md", at(2025, 6, 11, 9, 0))}, *vault);
    center.sync({reminder("a.md", at(2025, 6, 11, 9, 0)), reminder("w.md", at(2025, 6, 2, 9, 0), NR::Repeat::weekdays),
                 reminder("missing.md", at(2025, 6, 12, 9, 0))},
                *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    spin();
    // A weekdays rule becomes five requests, numbered from Sunday as 1, so #2 is Monday and #6 is
    // Friday. missing.md gets a request too, although no such file exists: the list passed to sync
    // decides, and the file merely supplies the summary.
    EXPECT_EQ(pendingIDs(center), (QStringList{"remind:a.md", "remind:missing.md", "remind:w.md#2", "remind:w.md#3",
                                               "remind:w.md#4", "remind:w.md#5", "remind:w.md#6"}));
    for (const auto& r : center.pending()) {
        EXPECT_EQ(r.vault, vault->root());
        const QString expected = r.path == u"a.md" ? QStringLiteral("Buy milk") : QStringLiteral("Open the note");
        EXPECT_EQ(r.body, expected);
        // Each weekday request fires on its own weekday: Wednesday the 11th first, Monday the 16th last.
        if (r.identifier == u"remind:w.md#4") {
            EXPECT_EQ(r.fires, at(2025, 6, 11, 9, 0));
        } else if (r.identifier == u"remind:w.md#2") {
            EXPECT_EQ(r.fires, at(2025, 6, 16, 9, 0));
        }
    }
    // The weekdays reminder began on 2 June, but its past occurrences are not made up for.
    EXPECT_TRUE(delivery.shown.empty());
}

TEST_F(ReminderCenterTest, DueRequestsAreShownOnceWithTheirActionsEvenAfterASuspend)
{
    ReminderCenter center(&delivery, options());
    center.sync({reminder("a.md", at(2025, 6, 11, 9, 0)), reminder("d.md", at(2025, 6, 1, 9, 30), NR::Repeat::daily)},
                *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));

    now = at(2025, 6, 10, 9, 59); // the clock went back: nothing is due
    center.deliverDue();
    EXPECT_TRUE(delivery.shown.empty());

    // Three days pass asleep: each request is shown once, and the daily one moves to its next occurrence.
    now = at(2025, 6, 13, 12, 0);
    center.deliverDue();
    // The daily reminder was missed on the 11th, 12th and 13th at 09:30, yet it adds a single
    // notification. The check has to stop the test, as the entries are indexed below.
    ASSERT_EQ(delivery.shown.size(), 2u);
    const ShownNotification& first = delivery.shown[0].second;
    EXPECT_EQ(first.appName, QStringLiteral("Vesk"));
    EXPECT_EQ(first.title, QStringLiteral("a"));
    EXPECT_EQ(first.body, QStringLiteral("Buy milk"));
    EXPECT_EQ(first.category, QStringLiteral("vesk.reminder"));
    // Keys and labels alternate in one flat list; the key is what comes back in actionInvoked.
    EXPECT_EQ(first.actions, (QStringList{"default", "Open", "vesk.snooze", "Snooze 1 hour", "vesk.done", "Done"}));
    // The one-time request is gone once shown. The daily one waits for the 14th, because 09:30 on
    // the 13th has already passed at noon.
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending()[0].identifier, QStringLiteral("remind:d.md"));
    EXPECT_EQ(center.pending()[0].fires, at(2025, 6, 14, 9, 30));
    // Asking again at the same moment shows nothing new.
    center.deliverDue();
    EXPECT_EQ(delivery.shown.size(), 2u);
}

TEST_F(ReminderCenterTest, AnswersReachTheOpenVaultOnlyAndRemovalClosesNotifications)
{
    ReminderCenter center(&delivery, options());
    std::vector<ReminderAction> actions;
    QStringList opened;
    QObject::connect(&center, &ReminderCenter::reminderActionRequested, [&](const ReminderAction& a) { actions.push_back(a); });
    QObject::connect(&center, &ReminderCenter::openNoteRequested, [&](const QString&, const QString& p) { opened.append(p); });
    center.sync({reminder("a.md", at(2025, 6, 10, 10, 5)), reminder("b.md", at(2025, 6, 10, 10, 6)),
                 reminder("c.md", at(2025, 6, 10, 10, 7))},
                *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    // All three were synced while still ahead; moving the clock to 10:10 makes them due together.
    now = at(2025, 6, 10, 10, 10);
    center.deliverDue();
    // Without this the ids have not been reported yet and delivered() would not list the
    // notifications.
    spin();
    ASSERT_EQ(center.delivered().size(), 3u);
    const quint32 idA = delivery.shown[0].first, idB = delivery.shown[1].first, idC = delivery.shown[2].first;

    // Plays the user pressing a button. No setOpenVault call has been made yet: having synced the
    // vault is enough for its answers to pass.
    delivery.actionInvoked(idA, "vesk.done");
    delivery.actionInvoked(idB, "default");
    // The default key opens the note and raises no action, so just the done of a.md is counted.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (ReminderAction{"a.md", ReminderAction::Kind::done, vault->root()}));
    EXPECT_EQ(opened, QStringList{"b.md"});

    // The user switched vaults: an answer to the old vault's notification is refused.
    center.setOpenVault(otherVault->root());
    delivery.actionInvoked(idC, "vesk.snooze");
    EXPECT_EQ(actions.size(), 1u);

    // A note whose repeating reminder is gone has its shown notification closed at the next reconciliation.
    center.setOpenVault(vault->root());
    // Due today at 10:30, which is still ahead of the clock at 10:10.
    center.sync({reminder("d.md", at(2025, 6, 1, 10, 30), NR::Repeat::daily)}, *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    now = at(2025, 6, 10, 10, 31);
    center.deliverDue();
    spin();
    ASSERT_EQ(center.delivered().size(), 1u);
    const quint32 idD = center.delivered()[0].id;
    // Nothing has been closed so far, not even the three earlier notifications, so the id checked
    // below can come from the empty sync alone.
    EXPECT_TRUE(delivery.closedIDs.empty());
    center.sync({}, *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    EXPECT_EQ(delivery.closedIDs, std::vector<quint32>{idD});
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(center.delivered().empty());
}

TEST_F(ReminderCenterTest, RequestsOfAnotherVaultGoWhenThatVaultIsSynced)
{
    ReminderCenter center(&delivery, options());
    center.sync({reminder("a.md", at(2025, 6, 11, 9, 0))}, *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    // The other vault has a note with the same path and the same reminder: it gets its own request.
    center.sync({reminder("a.md", at(2025, 6, 11, 9, 0))}, *otherVault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending()[0].vault, otherVault->root());
    // Only the first vault holds an a.md with text; the fallback shows that the summary was looked
    // up in the other vault and not carried over.
    EXPECT_EQ(center.pending()[0].body, QStringLiteral("Open the note"));
}

TEST_F(ReminderCenterTest, SnoozesReplaceEachOtherAndCancelLeavesReminders)
{
    ReminderCenter center(&delivery, options());
    center.sync({reminder("w.md", at(2025, 6, 2, 9, 0), NR::Repeat::weekdays)}, *vault);
    ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
    // A snooze takes effect at once, with no debounce and no wait for applied. Its identifier is
    // built from the path alone, so a second snooze of the same note takes the place of the first.
    center.snooze("w.md", at(2025, 6, 10, 11, 0), "w", "first");
    center.snooze("w.md", at(2025, 6, 10, 12, 0), "w", "second");
    const auto snoozes = std::count_if(center.pending().begin(), center.pending().end(),
                                       [](const auto& r) { return r.identifier == u"snooze:w.md"; });
    EXPECT_EQ(snoozes, 1);
    const auto it = std::find_if(center.pending().begin(), center.pending().end(),
                                 [](const auto& r) { return r.identifier == u"snooze:w.md"; });
    EXPECT_EQ(it->body, QStringLiteral("second"));
    EXPECT_EQ(it->fires, at(2025, 6, 10, 12, 0));
    EXPECT_EQ(it->components, (DateComponents{2025, 6, 10, 12, 0, std::nullopt, std::nullopt}));
    center.cancelSnooze("w.md");
    // The five weekday requests remain.
    EXPECT_EQ(pendingIDs(center).size(), 5);
    EXPECT_FALSE(pendingIDs(center).contains("snooze:w.md"));
}

TEST_F(ReminderCenterTest, PendingRequestsSurviveARestart)
{
    {
        // The block ends the life of this center before the next one reads the store, as a real
        // restart would.
        ReminderCenter center(&delivery, options());
        center.sync({reminder("a.md", at(2025, 6, 11, 9, 0))}, *vault);
        ASSERT_TRUE(waitFor(center, &ReminderCenter::applied));
        // Nothing waits after this call, so the snooze must have reached the store by the time the
        // center is gone.
        center.snooze("a.md", at(2025, 6, 10, 11, 0), "a", "later");
    }
    {
        ReminderCenter restarted(&delivery, options());
        // No sync is made here; both requests come from the store.
        EXPECT_EQ(pendingIDs(restarted), (QStringList{"remind:a.md", "snooze:a.md"}));
    }
    // Due while the process was not running: shown once when it starts.
    now = at(2025, 6, 12, 8, 0);
    // By now both the snooze of 10 June at 11:00 and the reminder of 11 June at 09:00 are overdue.
    ReminderCenter late(&delivery, options());
    spin();
    EXPECT_EQ(delivery.shown.size(), 2u);
    EXPECT_TRUE(late.pending().empty());
}

TEST_F(ReminderCenterTest, StoredNumbersOutOfRangeMakeOnlyTheirEntryUnreadable)
{
    // Each entry of the stored lists with one number; the good ones must come back, the others be dropped.
    const qint64 fires = at(2025, 6, 20, 9, 0).toMSecsSinceEpoch();
    // fires is raw JSON text, so a row can hold a value that no integer type could carry.
    struct Case { const char* name; QByteArray fires; bool kept; };
    const Case pendingCases[] = {
        {"whole milliseconds", QByteArray::number(fires), true},
        {"far beyond any integer", "1e300", false},
        {"far below any integer", "-1e300", false},
        {"just beyond 64 bits", "9223372036854775808", false},
        {"a fraction", QByteArray::number(fires) + ".5", false},
        {"a string", "\"soon\"", false},
        {"missing", "", false},
    };
    // The ids around the 32-bit limit matter because a plain cast would wrap: 4294967297 would
    // turn into 1, which looks like a real id.
    struct IDCase { const char* name; QByteArray id; std::optional<quint32> kept; };
    const IDCase deliveredCases[] = {
        {"an id", "7", 7u},
        {"the largest id", "4294967295", 4294967295u},
        {"negative", "-5", std::nullopt},
        {"far beyond 32 bits", "1e20", std::nullopt},
        {"just beyond 32 bits", "4294967296", std::nullopt},
        {"beyond 32 bits by one more", "4294967297", std::nullopt},
        {"a fraction", "2.5", std::nullopt},
    };
    QByteArray pending;
    for (std::size_t i = 0; i < std::size(pendingCases); ++i) {
        const Case& c = pendingCases[i];
        // Each entry gets its row number in the identifier, which tells afterwards which one
        // survived. An empty fires leaves the key out altogether.
        pending += (i ? "," : "") + QByteArray("{\"identifier\":\"remind:n") + QByteArray::number(qint64(i))
            + ".md\",\"vault\":\"v\",\"path\":\"n.md\",\"title\":\"t\",\"body\":\"b\",\"components\":{},\"repeats\":false"
            + (c.fires.isEmpty() ? QByteArray() : ",\"fires\":" + c.fires) + "}";
    }
    QByteArray delivered;
    for (std::size_t i = 0; i < std::size(deliveredCases); ++i)
        delivered += (i ? "," : "") + QByteArray("{\"id\":") + deliveredCases[i].id
            + ",\"identifier\":\"remind:d.md\",\"vault\":\"v\",\"path\":\"d.md\"}";
    writeFile(options().storePath,
              "{\"version\":1,\"pending\":[" + pending + "],\"delivered\":[" + delivered + "]}");

    // Built after the file is written, because the constructor loads the store. The good request
    // fires on 20 June, ten days ahead of the clock, so it stays pending instead of being shown at
    // the start.
    const ReminderCenter center(&delivery, options());
    QStringList expectedPending;
    for (std::size_t i = 0; i < std::size(pendingCases); ++i)
        if (pendingCases[i].kept)
            expectedPending << QStringLiteral("remind:n%1.md").arg(i);
    EXPECT_EQ(pendingIDs(center), expectedPending);
    std::vector<quint32> expectedIDs;
    for (const IDCase& c : deliveredCases)
        if (c.kept)
            expectedIDs.push_back(*c.kept);
    std::vector<quint32> ids;
    for (const ReminderCenter::Delivered& d : center.delivered())
        ids.push_back(d.id);
    EXPECT_EQ(ids, expectedIDs);
}
