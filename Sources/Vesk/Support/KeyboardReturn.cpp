#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>

namespace vesk {

namespace {

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply)
{
    return {reply, &std::free};
}

// The window with the X input focus, asked of the application's own X connection: two round trips, and one
// more for each screen when the focus is on no root window.
std::optional<WId> xKeyboardHolder()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* x = x11 ? x11->connection() : nullptr;
    if (!x)
        return std::nullopt;
    static constexpr char checkName[] = "_NET_SUPPORTING_WM_CHECK";
    const xcb_get_input_focus_cookie_t focusAsked = xcb_get_input_focus(x);
    const xcb_intern_atom_cookie_t checkAsked = xcb_intern_atom(x, 1, sizeof checkName - 1, checkName);
    const auto focus = owned(xcb_get_input_focus_reply(x, focusAsked, nullptr));
    const auto check = owned(xcb_intern_atom_reply(x, checkAsked, nullptr));
    if (!focus)
        return std::nullopt;
    const xcb_window_t window = focus->focus;
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    // A root window; or the window manager's own window (the one its EWMH check property names), which a manager
    // such as openbox focuses when it has no window to give the keyboard to.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(x)); screens.rem; xcb_screen_next(&screens)) {
        const xcb_window_t root = screens.data->root;
        if (window == root)
            return 0;
        if (!check || check->atom == XCB_ATOM_NONE)
            continue;
        const auto manager = owned(
            xcb_get_property_reply(x, xcb_get_property(x, 0, root, check->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (manager && xcb_get_property_value_length(manager.get()) == int(sizeof(xcb_window_t))
            && *static_cast<const xcb_window_t*>(xcb_get_property_value(manager.get())) == window)
            return 0;
    }
    return WId(window);
}

// Whether the window that the holder names is another program's: one that is no window of Vesk's.
bool anotherProgramHas(const std::optional<WId>& holder)
{
    if (!holder || *holder == 0)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    return std::none_of(windows.begin(), windows.end(),
                        [id = *holder](QWindow* window) { return window->handle() && window->winId() == id; });
}

bool canTakeFocus(const QWidget* widget) { return widget && widget->isVisible() && widget->isEnabled(); }

} // namespace

// Notes whether another program had the keyboard when a watched window went: the dialog's, or each top-level
// window the application shows while the watch lasts. It notes as the window starts to go (a QWindow tells of
// its visibility before it asks the window system to hide it), so the focus that the going moves is not seen:
// without a window manager X drops it on the root window, under one it may fall to the manager's frame. It
// compares with Vesk's windows there and then, while the dialog's own window still exists.
class KeyboardReturn::Watch final : public QObject
{
public:
    Watch(QDialog* dialog, KeyboardHolder holder)
        : m_holder(holder ? std::move(holder) : KeyboardHolder(xKeyboardHolder))
    {
        if (dialog) {
            dialog->installEventFilter(this);
            follow(dialog->windowHandle());
        } else {
            QCoreApplication::instance()->installEventFilter(this);
        }
    }

    // As the last watched window went; now, when none has gone.
    bool anotherProgramHadKeyboard() const { return m_noted ? *m_noted : anotherProgramHas(m_holder()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (watched->isWindowType())
                follow(static_cast<QWindow*>(watched));
            else if (watched->isWidgetType())
                follow(static_cast<QWidget*>(watched)->windowHandle());
        }
        return false;
    }

private:
    void follow(QWindow* window)
    {
        // Popups and tooltips never hold the keyboard themselves.
        if (window && window->isTopLevel() && window->type() != Qt::Popup && window->type() != Qt::ToolTip)
            connect(window, &QWindow::visibleChanged, this, &Watch::visibilityChanged, Qt::UniqueConnection);
    }
    void visibilityChanged(bool visible)
    {
        if (!visible)
            m_noted = anotherProgramHas(m_holder());
    }

    KeyboardHolder m_holder;
    std::optional<bool> m_noted;
};

KeyboardReturn::KeyboardReturn(QWidget* opener, KeyboardHolder holder)
    : KeyboardReturn(opener, nullptr, std::move(holder))
{
}

KeyboardReturn::KeyboardReturn(QWidget* opener, QDialog* dialog, KeyboardHolder holder)
    : m_window(opener ? opener->window() : QApplication::activeWindow())
{
    if (!m_window)
        return;
    QWidget* focus = QApplication::focusWidget();
    m_focus = focus && focus->window() == m_window ? focus : m_window->focusWidget();
    m_watch = std::make_shared<Watch>(dialog, std::move(holder));
}

void KeyboardReturn::restore() const
{
    if (!m_window || !m_window->isVisible())
        return;
    // Another window the user went to meanwhile keeps the keyboard: one of Vesk's, which Qt knows active, or
    // another program's, where Qt knows none.
    if (QWidget* active = QApplication::activeWindow(); active && active != m_window && active->isVisible())
        return;
    if (m_watch->anotherProgramHadKeyboard())
        return;
    // A widget the window's own handlers gave the focus to keeps it; one that has gone hands it back.
    if (!canTakeFocus(m_window->focusWidget()) && canTakeFocus(m_focus) && m_focus->window() == m_window)
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    m_window->raise();
    m_window->activateWindow();
}

int KeyboardReturn::exec(QDialog& dialog, KeyboardHolder holder)
{
    const KeyboardReturn back(dialog.parentWidget(), &dialog, std::move(holder));
    const int result = dialog.exec();
    back.restore();
    return result;
}

void KeyboardReturn::onFinished(QDialog* dialog, KeyboardHolder holder)
{
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [back = KeyboardReturn(dialog->parentWidget(), dialog, std::move(holder))] { back.restore(); });
}

} // namespace vesk
