/*
 * Runs PortalHotKey and CaptureController against a fake GlobalShortcuts portal on a private D-Bus
 * daemon. The controller asks PortalRegistrar for a registration, whose calls leave on the
 * "client" connection, and FakePortal answers them from the "portal" connection, so the two sides
 * share nothing but the bus. Outcomes are read from the controller's trigger or problem text, from
 * CaptureSettingsView, and from the count Panel keeps of being presented. Replies and signals
 * arrive through the event loop, so the tests wait with qWaitFor on a condition instead of reading
 * results straight after a call.
 */
#include "Capture/PortalHotKey.h"
#include "Model/Capture/KeyTable.h"
#include "Settings/CaptureSettingsView.h"
#include "Settings/HotKeyRecorder.h"
#include "TestSupport/TestFiles.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::TempDirTest;

namespace portalhotkeytests {

// The portal's a(sa{sv}) entries as the fake portal reads and answers them.
struct FakeShortcut {
    // The operators below write and read the members in this order, which has to stay that of the
    // (sa{sv}) structure on the wire.
    QString id;
    QVariantMap properties;
};

} // namespace portalhotkeytests

// The macro has to stand at global scope and before the first QVariant::fromValue of the type,
// which is why the namespace is closed and reopened around it.
Q_DECLARE_METATYPE(portalhotkeytests::FakeShortcut)

namespace portalhotkeytests {

// A private bus on a loaded machine (a whole suite in parallel) can take seconds to answer; the waits end as
// soon as their condition holds.
constexpr int kBusWait = 30000;

// qDBusRegisterMetaType needs both stream operators, and they sit in the type's own namespace so
// that argument-dependent lookup finds them, also for the elements of a QList.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// The argument is const because reading only advances its internal position; beginStructure and
// endStructure must enclose exactly the two fields.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

const QString portalPath = u"/org/freedesktop/portal/desktop"_qs;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_qs;

// A bus daemon of its own for one test; the test is skipped where dbus-daemon is missing.
class PrivateBus {
public:
    // Each early return leaves m_address empty, which is what isUp() reports and what makes the
    // fixture skip the test.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_qs);
        if (daemon.isEmpty())
            return;
        // Staying in the foreground keeps the daemon a direct child, so terminate() in the
        // destructor reaches it; the address is printed to standard output, where QProcess can
        // read it.
        m_daemon.start(daemon, {u"--session"_qs, u"--nofork"_qs, u"--nopidfile"_qs, u"--print-address=1"_qs});
        if (!m_daemon.waitForStarted())
            return;
        // Waits for a complete line, because a chunk read earlier could hold only part of the
        // address. If the daemon exits or stays silent for 30 seconds, waitForReadyRead returns
        // false and the loop ends.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(30'000)) { }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections in a process-wide table by name, and connectToBus returns an
        // existing entry for a name it knows. Without this, the next test's "client" would still
        // belong to this test's daemon.
        for (const QString& name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The GlobalShortcuts interface as xdg-desktop-portal offers it: CreateSession and BindShortcuts answer with
// a request handle whose Response signal follows on a later turn, with the codes the test chose.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // Response codes: 0 carries the results, while the tests use 1 for a declined request and 2
    // for an ended one. Set them before the client's call arrives, since respond() is given the
    // value at that moment.
    uint createCode = 0;
    uint bindCode = 0;
    // Makes BindShortcuts succeed with code 0 but an empty list, a refusal that the code alone
    // does not reveal.
    bool bindsNothing = false;
    // Differs from the preferred trigger the client sends, so a recorder showing this text must
    // have taken it from the portal's answer.
    QString triggerDescription = u"Press <Super>Space"_qs;

    // What the client asked for and did.
    QString session;
    QString boundID;
    QVariantMap boundProperties;
    bool closed = false;

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt the call was dealt with here, including its reply; false leaves it
    // unhandled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // The portal names requests and sessions after the caller's unique name.
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == u"CreateSession"_qs) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            // For a caller named :1.5 and a token t, this gives
            // /org/freedesktop/portal/desktop/session/1_5/t.
            session = portalPath + u"/session/"_qs + sender + u'/'
                + options.value(u"session_handle_token"_qs).toString();
            respond(message, sender, options, createCode, {{u"session_handle"_qs, session}});
            return true;
        }
        if (message.member() == u"BindShortcuts"_qs) {
            QList<FakeShortcut> asked;
            // An array of structures arrives still marshalled inside a QDBusArgument, so it is
            // unpacked with the operator above. The arguments are the session, the shortcuts, the
            // parent window and the options, which explains index 3 below.
            arguments.value(1).value<QDBusArgument>() >> asked;
            if (!asked.isEmpty()) {
                boundID = asked.first().id;
                boundProperties = asked.first().properties;
            }
            QList<FakeShortcut> bound;
            if (!bindsNothing && !asked.isEmpty())
                bound.append({asked.first().id,
                    {{u"description"_qs, asked.first().properties.value(u"description"_qs)},
                        {u"trigger_description"_qs, triggerDescription}}});
            respond(message, sender, qdbus_cast<QVariantMap>(arguments.value(3)), bindCode,
                {{u"shortcuts"_qs, QVariant::fromValue(bound)}});
            return true;
        }
        // Only a Close sent to the current session's own path counts; it reaches this object
        // because the registration covers the paths below portalPath.
        if (message.member() == u"Close"_qs && message.path() == session) {
            closed = true;
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

    // Takes the session and the id separately so that a test can also send activations that belong
    // to someone else.
    void activate(const QString& sessionPath, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, u"Activated"_qs);
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << qulonglong(1234)
               << QVariantMap();
        m_bus.send(signal);
    }

private:
    // Replies with the request handle first and sends Response from a zero timer, so the signal
    // cannot overtake the reply. The lambda holds its own copies and never touches the FakePortal,
    // which may be gone by the time it runs.
    void respond(const QDBusMessage& message, const QString& sender, const QVariantMap& options, uint code,
        const QVariantMap& results)
    {
        const QString request
            = portalPath + u"/request/"_qs + sender + u'/' + options.value(u"handle_token"_qs).toString();
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QTimer::singleShot(0, [bus = m_bus, request, code, results] {
            QDBusMessage signal
                = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_qs, u"Response"_qs);
            signal << code << (code == 0 ? results : QVariantMap());
            QDBusConnection(bus).send(signal);
        });
    }

    QDBusConnection m_bus;
};

// Counts the Activated signals that reach the client's connection, so a test knows one has been delivered.
class ActivatedCounter final : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void onActivated() { ++count; }
};

// The count lives outside the panel, in the fixture, because the controller takes ownership of the
// panel.
class Panel final : public CapturePanelHost {
public:
    explicit Panel(int* presented)
        : m_presented(presented)
    {
    }
    bool isVisible() const override { return m_visible; }
    void present() override
    {
        m_visible = true;
        ++*m_presented;
    }
    void dismiss() override { m_visible = false; }

private:
    int* m_presented;
    bool m_visible = false;
};

const QString failure = u"No system-wide shortcut here."_qs;

// Gives every registration the same failure text, so the tests can compare the controller's
// problem with it word for word.
class PortalRegistrar final : public HotKeyRegistrar {
public:
    explicit PortalRegistrar(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    std::unique_ptr<HotKeyRegistration> registerHotKey(
        const KeyCombo& combo, std::function<void()> action) override
    {
        return std::make_unique<PortalHotKey>(m_bus, combo, std::move(action), failure);
    }

private:
    QDBusConnection m_bus;
};

class PortalHotKeyTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not start a private bus";
        // Both the element and its list must be registered before a message containing them is
        // sent or unpacked.
        qDBusRegisterMetaType<FakeShortcut>();
        qDBusRegisterMetaType<QList<FakeShortcut>>();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        controller->setPanel(std::make_unique<Panel>(&presented));
        client = bus.connect(u"client"_qs);
        controller->setHotKeyRegistrar(std::make_unique<PortalRegistrar>(client));
    }
    void TearDown() override
    {
        // The controller goes first, so its hot key is dropped while the portal and the bus still
        // exist. After a skipped SetUp both pointers are null and the resets do nothing.
        controller.reset();
        portal.reset();
        TempDirTest::TearDown();
    }
    // The fake portal on its own connection, under the portal's name.
    FakePortal& startPortal()
    {
        QDBusConnection connection = bus.connect(u"portal"_qs);
        portal = std::make_unique<FakePortal>(connection);
        // SubPath also routes calls for paths below the portal's, such as a session's Close. The
        // object is registered before the service name, so whoever sees the name finds the object
        // there.
        connection.registerVirtualObject(portalPath, portal.get(), QDBusConnection::SubPath);
        connection.registerService(u"org.freedesktop.portal.Desktop"_qs);
        return *portal;
    }
    bool bound()
    {
        return QTest::qWaitFor([this] { return controller->hotKeyTrigger().has_value(); }, kBusWait);
    }
    bool failed()
    {
        return QTest::qWaitFor([this] { return controller->hotKeyProblem().has_value(); }, kBusWait);
    }

    PrivateBus bus;
    // QDBusConnection has no default constructor; SetUp replaces this placeholder with the real
    // connection.
    QDBusConnection client {QString()};
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
    int presented = 0;
};

// The label is left empty, so the key's name has to come from its code. The masks map by role:
// commandMask gives CTRL, optionMask ALT and controlMask LOGO, so code 45 with all three becomes
// CTRL+ALT+LOGO+n.
TEST(PortalHotKeyTriggers, TheCombinationIsOfferedInThePortalsNotation)
{
    const struct {
        quint32 keyCode;
        quint32 modifiers;
        const char* trigger;
    } cases[] = {
        {45, KeyCombo::commandMask | KeyCombo::optionMask | KeyCombo::controlMask, "CTRL+ALT+LOGO+n"},
        {18, KeyCombo::commandMask | KeyCombo::shiftMask, "CTRL+SHIFT+1"},
        {96, KeyCombo::optionMask, "ALT+F5"},
    };
    for (const auto& c : cases) {
        const KeyCombo combo {c.keyCode, c.modifiers, QString()};
        EXPECT_EQ(PortalHotKey::preferredTrigger(combo), QString::fromLatin1(c.trigger))
            << KeyTable::displayString(combo).toStdString();
    }
}

TEST_F(PortalHotKeyTest, ABoundShortcutShowsItsTriggerAndEachActivationTogglesOnce)
{
    FakePortal& fake = startPortal();
    // Created before the registration, so the recorder's text also shows that an open view follows
    // the later change.
    CaptureSettingsView view(controller.get());
    controller->registerHotKey();
    ASSERT_TRUE(bound()) << controller->hotKeyProblem().value_or(QString()).toStdString();
    EXPECT_FALSE(controller->hotKeyProblem());
    EXPECT_EQ(fake.boundID, QString::fromLatin1(PortalHotKey::shortcutID));
    EXPECT_EQ(fake.boundProperties.value(u"preferred_trigger"_qs).toString(), u"CTRL+ALT+LOGO+n"_qs);
    EXPECT_EQ(view.recorder()->text(), u"Press <Super>Space"_qs);

    // Activations of another shortcut or another session are not ours; signals keep their order, so once
    // the third has toggled the panel the first two have been heard.
    fake.activate(fake.session, u"other"_qs);
    fake.activate(portalPath + u"/session/x/other"_qs, QString::fromLatin1(PortalHotKey::shortcutID));
    fake.activate(fake.session, QString::fromLatin1(PortalHotKey::shortcutID));
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented > 0; }, kBusWait));
    // Delivers what is still queued before counting. Had all three activations toggled the panel,
    // it would have been presented, dismissed and presented again, giving 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(controller->isShowing());
}

TEST_F(PortalHotKeyTest, AMissingOrRefusingPortalGivesTheProblem)
{
    const struct {
        const char* name;
        bool portalThere;
        uint createCode;
        uint bindCode;
        bool bindsNothing;
    } cases[] = {
        {"no portal", false, 0, 0, false},
        {"session declined", true, 1, 0, false},
        {"session ended", true, 2, 0, false},
        {"bind declined", true, 0, 1, false},
        {"bind ended", true, 0, 2, false},
        {"nothing bound", true, 0, 0, true},
    };
    // The cases share one fixture and the portal stays up once started, so "no portal" has to
    // remain the first row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portalThere && !portal)
            startPortal();
        if (portal) {
            portal->createCode = c.createCode;
            portal->bindCode = c.bindCode;
            portal->bindsNothing = c.bindsNothing;
        }
        CaptureSettingsView view(controller.get());
        controller->registerHotKey();
        ASSERT_TRUE(failed());
        EXPECT_EQ(*controller->hotKeyProblem(), failure);
        EXPECT_EQ(view.problemText(), u"\u26A0 "_qs + failure);
        EXPECT_FALSE(controller->hotKeyTrigger());
        // Without a granted trigger the recorder falls back to the stored combination.
        EXPECT_EQ(view.recorder()->text(), KeyTable::displayString(settings->hotKey()));
        // The failed registration is let go.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->hasHotKey(); }, kBusWait));
    }
}

TEST_F(PortalHotKeyTest, ADroppedShortcutClosesItsSessionAndIgnoresLaterActivations)
{
    FakePortal& fake = startPortal();
    controller->registerHotKey();
    ASSERT_TRUE(bound());
    controller->dropHotKey();
    ASSERT_TRUE(QTest::qWaitFor([&fake] { return fake.closed; }, kBusWait));

    ActivatedCounter counter;
    // Listens on the same connection the dropped hot key used, so a signal counted here has also
    // passed the place where the key would have heard it. The empty service name accepts any
    // sender.
    client.connect(QString(), portalPath, shortcutsInterface, u"Activated"_qs, &counter, SLOT(onActivated()));
    // The listener's match rule may reach the bus after a first emission: activate until the listener has
    // heard one, so the client has surely been sent it too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // qWaitFor evaluates this repeatedly, so several activations may be sent before the first
        // is heard; not one of them may present the panel.
        if (counter.count == 0)
            fake.activate(fake.session, QString::fromLatin1(PortalHotKey::shortcutID));
        return counter.count >= 1;
    }, kBusWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(presented, 0);
    EXPECT_FALSE(controller->isShowing());
}

} // namespace portalhotkeytests

#include "PortalHotKeyTests.moc"
