/*
 * Runs reminders end to end over D-Bus: a ReminderCenter drives FreedesktopNotifications against a
 * mock daemon on a private session bus, and the mock's call log shows what was sent. One test
 * covers a bus that cannot be reached; the other follows two reminders from scheduling through
 * ringing, an answered action and a removal to a snooze read back from disk. The fixture supplies
 * a clock that the test moves by hand, so due times are reached without waiting. Where the private
 * bus or the mock cannot start, the second test is skipped instead of failing.
 */
#include "Model/Notifications/FreedesktopNotifications.h"

#include "Reminders/ReminderCenter.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;
namespace NR = vesk::NoteReminder;

namespace {

// One fixed zone serves both at() and the center's calendar option, so the times below do not
// depend on the zone of the machine running the tests.
const ReminderCalendar berlin(QByteArrayLiteral("Europe/Berlin"));

QDateTime at(int y, int mo, int d, int h, int mi)
{
    // The result is dereferenced unchecked, so pass only times that the calendar can resolve.
    return *berlin.date(y, mo, d, h, mi);
}

// A private session bus with python-dbusmock's notification daemon on it, for the length of one test.
class MockNotificationBus {
public:
    // Empty means the bus and the mock are both up. The constructor returns early on failure, so
    // check this before using the connection.
    QString skipReason;
    QString address;

    MockNotificationBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            skipReason = QStringLiteral("dbus-daemon or python3 is not installed");
            return;
        }
        // --nofork keeps the daemon a direct child that the destructor can stop, and
        // --print-address=1 sends its address to standard output, where it is read below.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A started process is not yet a usable bus: the address line has to arrive first, and
        // qWaitFor keeps the event loop running meanwhile.
        if (!m_bus.waitForStarted(5000) || !QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 10000)) {
            skipReason = QStringLiteral("a private session bus could not be started here: ") + m_bus.errorString();
            return;
        }
        address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Only the mock's environment points at the private bus; the test process keeps its own
        // and connects by address instead.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_mock.setProcessEnvironment(environment);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
        if (!m_mock.waitForStarted(5000)) {
            skipReason = QStringLiteral("python3-dbusmock could not be started");
            return;
        }
        // The destructor disconnects by this same name, so the two strings must stay equal.
        connection = QDBusConnection::connectToBus(address, QStringLiteral("vesk-notification-test"));
        // The mock claims its service name some time after its process starts, so an open
        // connection is not enough and the name is polled for up to 20 seconds.
        const bool up = connection.isConnected() && QTest::qWaitFor([&] {
            return connection.interface()->isServiceRegistered(FreedesktopNotifications::service).value();
        }, 20000);
        if (!up)
            skipReason = QStringLiteral("python3-dbusmock's notification template did not come up on the private bus");
    }

    ~MockNotificationBus()
    {
        // The connection goes first, then the mock, then the bus it depends on. Processes that an
        // early return never started are skipped.
        QDBusConnection::disconnectFromBus(QStringLiteral("vesk-notification-test"));
        for (QProcess* process : {&m_mock, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                // After a kill this waits for the process to end; if it already has, the call
                // returns at once.
                process->waitForFinished(2000);
            }
        }
    }

    // The calls the mock daemon received: method name and arguments, in order.
    std::vector<std::pair<QString, QVariantList>> calls()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(FreedesktopNotifications::service,
                                                           FreedesktopNotifications::objectPath,
                                                           QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("GetCalls"));
        const QDBusMessage reply = connection.call(call);
        std::vector<std::pair<QString, QVariantList>> result;
        // An error reply gives an empty list, which a polling caller sees as "not there yet".
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return result;
        // The reply is an array of structures: a timestamp, a method name and an array of
        // variants. Each begin needs its matching end in the same nesting, or the reading position
        // is lost.
        const QDBusArgument array = reply.arguments().at(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            array.beginStructure();
            qulonglong stamp = 0;
            QString method;
            QVariantList args;
            // The timestamp is read only to move on to the method name.
            array >> stamp >> method;
            array.beginArray();
            while (!array.atEnd()) {
                QDBusVariant value;
                array >> value;
                args.append(value.variant());
            }
            array.endArray();
            array.endStructure();
            result.emplace_back(method, args);
        }
        array.endArray();
        return result;
    }

    // Makes the daemon send ActionInvoked as if the user had clicked the action.
    void invokeAction(uint id, const QString& key)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(FreedesktopNotifications::service,
                                                           FreedesktopNotifications::objectPath,
                                                           QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("EmitSignal"));
        // The mock takes interface, signal name, D-Bus signature and arguments. "us" means an
        // unsigned 32-bit integer and a string, so the id must stay a uint inside its variant.
        call << FreedesktopNotifications::interface << QStringLiteral("ActionInvoked") << QStringLiteral("us")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(id), key});
        connection.call(call);
    }

    // QDBusConnection has no default constructor, so this name holds the place until the
    // constructor assigns the real connection.
    QDBusConnection connection{QStringLiteral("unset")};

private:
    QProcess m_bus;
    QProcess m_mock;
};

class FreedesktopNotificationsTest : public TempDirTest {
protected:
    FreedesktopNotificationsTest()
        : TempDirTest(QStringLiteral("notifications"))
    {
    }

    ReminderCenter::Options options()
    {
        ReminderCenter::Options o;
        // Each call names the same file, so a second center built from these options finds what
        // the first one stored.
        o.storePath = path("data/pending.json");
        // The clock reads the member at every call, so assigning to now moves time for a center
        // that already exists.
        o.clock = [this] { return now; };
        o.calendar = [] { return berlin; };
        o.debounceMs = 10;
        return o;
    }

    QDateTime now = at(2025, 6, 10, 10, 0);
};

} // namespace

TEST_F(FreedesktopNotificationsTest, WithoutASessionBusTheCenterStaysInert)
{
    // Nothing listens at this path, so the connection comes back unconnected.
    FreedesktopNotifications delivery(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                    QStringLiteral("vesk-no-bus")));
    EXPECT_FALSE(delivery.isAvailable());
    ReminderCenter center(&delivery, options());
    EXPECT_FALSE(center.isActive());
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-no-bus"));
}

TEST_F(FreedesktopNotificationsTest, RemindersRingWithTheirActionsAndAnswersComeBack)
{
    MockNotificationBus bus;
    if (!bus.skipReason.isEmpty())
        GTEST_SKIP() << bus.skipReason.toStdString();

    writeFile(path("vault/Plan.md"), "---\nremind: 2025-06-10T10:05\n---\nCall **Ann**\n");
    // The series starts on 1 June, so its occurrence on the test's day, 10 June, falls at 10:06,
    // one minute after Plan's.
    writeFile(path("vault/Daily.md"), "---\nremind: 2025-06-01T10:06\nrepeat: daily\n---\nStretch\n");
    const Vault vault(path("vault"));

    FreedesktopNotifications delivery(bus.connection);
    ASSERT_TRUE(delivery.isAvailable());
    std::vector<ReminderAction> actions;
    {
        ReminderCenter center(&delivery, options());
        QObject::connect(&center, &ReminderCenter::reminderActionRequested,
                         [&](const ReminderAction& a) { actions.push_back(a); });
        bool applied = false;
        QObject::connect(&center, &ReminderCenter::applied, [&] { applied = true; });
        center.sync({NoteIndexReminder{"Plan.md", "Plan", at(2025, 6, 10, 10, 5), std::nullopt, false},
                     NoteIndexReminder{"Daily.md", "Daily", at(2025, 6, 1, 10, 6), NR::Repeat::daily, false}},
                    vault);
        ASSERT_TRUE(QTest::qWaitFor([&] { return applied; }, 30000));
        // At 10:00 neither reminder was due; at 10:07 both 10:05 and 10:06 have passed, so one
        // deliverDue() must ring two.
        now = at(2025, 6, 10, 10, 7);
        center.deliverDue();
        ASSERT_TRUE(QTest::qWaitFor([&] { return center.delivered().size() == 2; }, 30000));

        const auto calls = bus.calls();
        ASSERT_EQ(calls.size(), 2u);
        // Plan was due first, so its call comes first. In the Notify signature index 0 is the
        // application name, 3 the summary, 4 the body and 5 the actions, a flat list of key and
        // label pairs.
        const QVariantList& notify = calls[0].second;
        EXPECT_EQ(calls[0].first, QStringLiteral("Notify"));
        ASSERT_EQ(notify.size(), 8);
        EXPECT_EQ(notify[0].toString(), QStringLiteral("Vesk"));
        EXPECT_EQ(notify[3].toString(), QStringLiteral("Plan"));
        EXPECT_EQ(notify[4].toString(), QStringLiteral("Call Ann"));
        EXPECT_EQ(notify[5].toStringList(), (QStringList{"default", "Open", "vesk.snooze", "Snooze 1 hour", "vesk.done",
                                                         "Done"}));

        // The user clicks Done on the first notification.
        const uint planID = center.delivered()[0].path == u"Plan.md" ? center.delivered()[0].id : center.delivered()[1].id;
        // The order of delivered() is not relied on: each id is found through its note's path.
        const uint dailyID = planID == center.delivered()[0].id ? center.delivered()[1].id : center.delivered()[0].id;
        bus.invokeAction(planID, QStringLiteral("vesk.done"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.empty(); }, 30000));
        EXPECT_EQ(actions[0], (ReminderAction{"Plan.md", ReminderAction::Kind::done, vault.root()}));

        // The daily reminder is deleted from its note: its notification is closed.
        applied = false;
        // The flag was reset just before, because it is still true from the first sync and the
        // wait below would end at once.
        center.sync({}, vault);
        ASSERT_TRUE(QTest::qWaitFor([&] { return applied; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const auto& [method, args] : bus.calls()) {
                if (method == u"CloseNotification" && args.value(0).toUInt() == dailyID)
                    return true;
            }
            return false;
        }, 10000));

        center.snooze("Plan.md", at(2025, 6, 10, 11, 7), "Plan", "Call Ann");
    }
    // The pending snooze survives a restart of the center.
    ReminderCenter restarted(&delivery, options());
    // Only the snooze is left, read from the shared store file with its vault root.
    ASSERT_EQ(restarted.pending().size(), 1u);
    EXPECT_EQ(restarted.pending()[0].identifier, QStringLiteral("snooze:Plan.md"));
    EXPECT_EQ(restarted.pending()[0].vault, vault.root());
}
