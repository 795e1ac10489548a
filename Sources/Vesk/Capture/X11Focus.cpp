#include "Capture/X11Focus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <memory>

namespace vesk::X11Focus {

namespace {

xcb_connection_t* connection()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply)
{
    return {reply, &std::free};
}

} // namespace

std::optional<quint32> current()
{
    xcb_connection_t* x = connection();
    if (!x)
        return std::nullopt;
    const auto reply = owned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    if (!reply)
        return std::nullopt;
    return quint32(reply->focus);
}

bool viewable(quint32 window)
{
    xcb_connection_t* x = connection();
    if (!x)
        return false;
    // A window that has gone answers with an error (BadWindow), which the null reply stands for.
    const auto reply = owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

void set(quint32 focus)
{
    xcb_connection_t* x = connection();
    if (!x)
        return;
    // The current time, not an event's: the panel has just been closed by a key of this very user.
    xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, focus, XCB_CURRENT_TIME);
    xcb_flush(x);
}

} // namespace vesk::X11Focus
