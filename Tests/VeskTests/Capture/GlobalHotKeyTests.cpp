#include "Capture/GlobalHotKey.h"
#include "Capture/HotKeyDispatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <gtest/gtest.h>

#include <poll.h>

using namespace vesk;

namespace {

// A private X server (Xvfb) and xdotool pressing keys on it through XTest; the tests are skipped where
// either is missing.
class XServer {
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        for (int number = 140 + int(QCoreApplication::applicationPid() % 200); number < 400; ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
            if (!m_server.waitForStarted())
                return;
            m_display = QStringLiteral(":%1").arg(number).toLatin1();
            // Ready once it takes connections.
            for (int attempt = 0; attempt < 500 && !m_connection; ++attempt) {
                xcb_connection_t* connection = xcb_connect(m_display.constData(), nullptr);
                if (!xcb_connection_has_error(connection))
                    m_connection = connection;
                else {
                    xcb_disconnect(connection);
                    QThread::msleep(10);
                }
            }
            return;
        }
    }
    ~XServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished();
    }
    xcb_connection_t* connection() const { return m_connection; }
    const QByteArray& display() const { return m_display; }

    // Presses keys the way a keyboard would (xdotool's names: "ctrl+alt+super+n").
    void press(const QString& keys) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        tool.waitForFinished();
    }

private:
    QProcess m_server;
    QByteArray m_display;
    xcb_connection_t* m_connection = nullptr;
};

class GlobalHotKeyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->connection())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        dispatcher = std::make_unique<HotKeyDispatcher>(server->connection());
        // Ctrl+Alt+Super+M marks the end of what a press caused: once it has fired, every earlier press has
        // been handled.
        sentinel = std::make_unique<GlobalHotKey>(
            *dispatcher, KeyCombo {46, 0x1900, QStringLiteral("M")}, [this] { ++sentinels; });
    }
    void TearDown() override
    {
        sentinel.reset();
        dispatcher.reset();
    }

    // Presses the keys, then the sentinel, and hands the connection's events to the dispatcher until the
    // sentinel has fired.
    void pressAndSettle(const QString& keys)
    {
        const int before = sentinels;
        server->press(keys);
        server->press(QStringLiteral("ctrl+alt+super+m"));
        pollfd watch {xcb_get_file_descriptor(server->connection()), POLLIN, 0};
        while (sentinels == before) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(server->connection())) {
                dispatcher->handle(event);
                std::free(event);
            }
            if (sentinels != before)
                break;
            ASSERT_GT(poll(&watch, 1, 20000), 0) << "the X server sent nothing";
        }
    }

    static XServer* server;
    std::unique_ptr<HotKeyDispatcher> dispatcher;
    std::unique_ptr<GlobalHotKey> sentinel;
    int sentinels = 0;
};

XServer* GlobalHotKeyTest::server = nullptr;

// Grabbing a combination waits for the X server once, not once per key and lock variant (the GUI thread waits
// for each, long on a busy server): between two marker requests go the grabs and one request that
// synchronises with the server, whatever the number of grabs.
TEST_F(GlobalHotKeyTest, GrabbingACombinationWaitsForTheServerOnce)
{
    xcb_connection_t* connection = server->connection();
    const unsigned before = xcb_no_operation(connection).sequence;
    GlobalHotKey key(*dispatcher, KeyCombo {45, 0x1900, QStringLiteral("K")}, [] {});
    const unsigned sent = xcb_no_operation(connection).sequence - before - 1;
    xcb_flush(connection);
    // One root window, one key code, four lock variants (none, Caps Lock, Num Lock, both).
    EXPECT_EQ(sent, 4u + 1u);
}

TEST_F(GlobalHotKeyTest, PressFiresOnceWithAndWithoutTheLocksAndNeverAfterTheKeyIsGone)
{
    int fired = 0;
    auto hotKey = std::make_unique<GlobalHotKey>(*dispatcher, KeyCombo::defaultCombo(), [&fired] { ++fired; });
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 1);
    EXPECT_NE(dispatcher->lastPressTime(), 0u);

    // Num Lock and Caps Lock on: the same press still fires.
    server->press(QStringLiteral("Num_Lock"));
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 2);
    server->press(QStringLiteral("Caps_Lock"));
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 3);
    server->press(QStringLiteral("Caps_Lock"));
    server->press(QStringLiteral("Num_Lock"));

    // Other modifiers make another combination.
    pressAndSettle(QStringLiteral("ctrl+alt+n"));
    pressAndSettle(QStringLiteral("ctrl+alt+super+shift+n"));
    EXPECT_EQ(fired, 3);

    hotKey.reset();
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 3);
}

TEST_F(GlobalHotKeyTest, ACombinationAnotherClientHoldsIsAlreadyInUseAndLeavesNothingGrabbed)
{
    XServer& x = *server;
    xcb_connection_t* other = xcb_connect(x.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // The key code of "n" as the other client finds it.
    HotKeyDispatcher probe(other);
    xcb_keycode_t n = 0;
    for (int code = 8; code < 256 && !n; ++code) {
        if (probe.baseKeysym(quint8(code)) == 'n')
            n = xcb_keycode_t(code);
    }
    ASSERT_NE(n, 0);
    xcb_generic_error_t* error = xcb_request_check(other,
        xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, n,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    try {
        GlobalHotKey hotKey(*dispatcher, KeyCombo::defaultCombo(), [] {});
        FAIL() << "the grab of a held combination succeeded";
    } catch (const GlobalHotKey::Failure& failure) {
        EXPECT_EQ(failure.kind(), GlobalHotKey::Failure::Kind::alreadyInUse);
        EXPECT_EQ(failure.description(),
            QStringLiteral("Ctrl+Alt+Super+N is already registered and couldn't be claimed again. Pick a different "
                           "shortcut, or quit and reopen Vesk."));
    }
    // The lock variants taken beside the refusal were given back: once the other client lets go, the
    // combination can be had. It lets go and hears back before it disconnects, so that the server has
    // released its grab before the next one arrives (a disconnection alone is noticed by the server whenever
    // it next looks at that client).
    xcb_generic_error_t* released = xcb_request_check(other,
        xcb_ungrab_key_checked(other, n, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
    EXPECT_EQ(released, nullptr);
    std::free(released);
    xcb_disconnect(other);
    int fired = 0;
    GlobalHotKey hotKey(*dispatcher, KeyCombo::defaultCombo(), [&fired] { ++fired; });
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 1);
}

TEST_F(GlobalHotKeyTest, ActionsMayDropHotKeysWhileBeingCalled)
{
    // The action runs after the dispatcher's lock is released: dropping its own key from inside is fine.
    std::unique_ptr<GlobalHotKey> hotKey;
    int fired = 0;
    hotKey = std::make_unique<GlobalHotKey>(*dispatcher, KeyCombo::defaultCombo(), [&] {
        ++fired;
        hotKey.reset();
    });
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    pressAndSettle(QStringLiteral("ctrl+alt+super+n"));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(hotKey, nullptr);
}

} // namespace
