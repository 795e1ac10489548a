#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using namespace vesk;

// Two top-level windows on a private X server without a window manager: a window of Vesk's with a dialog over
// it, and a window of another process. This program runs again as that server's Vesk, on the xcb platform; the
// test's own process holds the other window. In the child, the other window is given the keyboard as a window
// manager does when the user clicks into it, and the dialog is closed as a taskbar closes it (the window
// manager's WM_DELETE_WINDOW), or from inside while it has the keyboard.

namespace {

// Set in the child: the other process's window, as a number.
constexpr const char* outsideVariable = "VESK_TEST_KEYBOARD_RETURN_OUTSIDE";

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> xReply(Reply* reply)
{
    return {reply, &std::free};
}

// A private Xvfb and a connection to it; empty where Xvfb is not installed or does not start.
class PrivateXServer {
public:
    PrivateXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        for (int number = 420 + int(QCoreApplication::applicationPid() % 300); number < 760; ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
            if (!m_server.waitForStarted())
                return;
            m_display = QStringLiteral(":%1").arg(number);
            // Ready once it takes connections (up to a minute on a loaded machine).
            for (int attempt = 0; attempt < 6000 && !m_connection && m_server.state() == QProcess::Running; ++attempt) {
                xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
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
    ~PrivateXServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished();
    }
    xcb_connection_t* connection() const { return m_connection; }
    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
};

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* x, const char* name)
{
    const auto reply = xReply(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

xcb_window_t focusNow(xcb_connection_t* x)
{
    const auto reply = xReply(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return reply ? reply->focus : XCB_NONE;
}

// A window in the child's keyboard: a field in a window, as in the other tests of the keyboard's return.
struct FieldWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);

    FieldWindow()
    {
        (new QVBoxLayout(&window))->addWidget(field);
        window.setWindowTitle(QStringLiteral("Opener"));
        window.setGeometry(20, 20, 300, 120);
    }
};

} // namespace

TEST(KeyboardReturnOnXTest, AnotherProgramKeepsTheKeyboardWhenTheDialogIsClosedFromOutside)
{
    if (qEnvironmentVariableIsEmpty(outsideVariable)) {
        const PrivateXServer server;
        if (!server.connection())
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        // The other program's window, mapped beside where Vesk's will be.
        xcb_connection_t* x = server.connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t outside = xcb_generate_id(x);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, outside, screen->root, 420, 300, 300, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(x, outside);
        focusNow(x); // a round trip: the window is mapped before the child looks

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        environment.insert(QString::fromLatin1(outsideVariable), QString::number(outside));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KeyboardReturnOnXTest.AnotherProgramKeeps*")});
        if (!child.waitForFinished(240'000))
            child.kill();
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    // In the child: Vesk's side, on the private server.
    xcb_connection_t* x = qtConnection();
    ASSERT_NE(x, nullptr) << "not on the xcb platform";
    const auto outside = xcb_window_t(qEnvironmentVariable(outsideVariable).toUInt());
    const xcb_atom_t protocols = internAtom(x, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(x, "WM_DELETE_WINDOW");
    const xcb_atom_t stamp = internAtom(x, "VESK_TEST_STAMP");

    // What a window manager does when the user clicks into the other window. Then a property of the opener
    // changes, so that the time Vesk's own later requests carry is past the time of that click (the X server
    // drops a focus change stamped before the last one).
    const auto clickOutside = [&](QWidget& opener) {
        xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, outside, XCB_CURRENT_TIME);
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, xcb_window_t(opener.winId()), stamp, XCB_ATOM_CARDINAL, 32, 0,
                            nullptr);
        xcb_flush(x);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }))
            << "Vesk did not notice that it lost the keyboard";
    };
    // What a window manager does when a taskbar closes the dialog: it asks the dialog to close, without
    // focusing it.
    const auto closeFromTaskbar = [&](QDialog& dialog) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(dialog.winId());
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(x);
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isVisible(); })) << "the dialog did not close";
    };

    struct Case {
        const char* name;
        bool exec; // run with exec(); else opened with open() and given back on finishing
        bool userWentOutside; // the user clicked into the other window while the dialog was up
        bool closedFromTaskbar; // else rejected from inside (Escape, Cancel)
    };
    const Case cases[] = {
        {"exec, the user went outside, closed from a taskbar", true, true, true},
        {"open, the user went outside, closed from a taskbar", false, true, true},
        {"exec, the dialog had the keyboard, closed from a taskbar", true, false, true},
        {"open, the dialog had the keyboard, closed from inside", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldWindow opener;
        opener.window.show();
        opener.window.activateWindow();
        opener.field->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&opener.window));
        QDialog dialog(opener.field);
        dialog.setWindowTitle(QStringLiteral("Dialog"));
        dialog.resize(200, 100);
        const auto whileUp = [&] {
            // (Not qWaitForWindowActive: a dialog counts as active there while its parent is.)
            dialog.activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&] { return focusNow(x) == xcb_window_t(dialog.winId()); }))
                << "the dialog did not get the keyboard";
            if (c.userWentOutside)
                clickOutside(opener.window);
            if (c.closedFromTaskbar)
                closeFromTaskbar(dialog);
            else
                dialog.reject();
        };
        if (c.exec) {
            QTimer::singleShot(0, &dialog, whileUp);
            EXPECT_EQ(KeyboardReturn::exec(dialog), QDialog::Rejected);
        } else {
            KeyboardReturn::onFinished(&dialog);
            dialog.open();
            whileUp();
        }
        ASSERT_FALSE(dialog.isVisible());
        if (c.userWentOutside) {
            // Whatever Vesk asked of the server when the dialog went, the server has done by this answer.
            EXPECT_EQ(focusNow(x), outside);
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::activeWindow(), nullptr);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&opener] { return QApplication::activeWindow() == &opener.window; }));
            EXPECT_EQ(focusNow(x), xcb_window_t(opener.window.winId()));
            EXPECT_EQ(QApplication::focusWidget(), opener.field);
        }
    }
}
