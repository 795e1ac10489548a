#pragma once

// Where the keyboard goes when the capture panel closes after a filing, a discard or its own shortcut: back
// to what had it when the panel opened. On X11 that is the window with the X input focus then: an outside
// window gets the focus again while it is still on screen; a Vesk window is activated again; the server's
// own "pointer root" or "none" is restored as it was. Never another Vesk window: without a window manager the
// focus would otherwise fall back to whatever lies under the pointer, often one of Vesk's own fields. Off X11
// the Vesk window that was active is activated again, and nothing else is done. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk::FocusReturn {

// The X server's two focus values that are not windows.
inline constexpr quint32 none = 0;
inline constexpr quint32 pointerRoot = 1;

// What had the keyboard when the panel opened.
struct Origin {
    // Vesk's active window then (never the panel itself); null when another application had it.
    QPointer<QWidget> veskWindow;
    // The X input focus then: a window id, `none` or `pointerRoot`; absent off X11.
    std::optional<quint32> xFocus;
};

struct Target {
    enum class Kind { nothing, veskWindow, xFocus };
    Kind kind = Kind::nothing;
    QWidget* window = nullptr; // veskWindow
    quint32 xFocus = none; // xFocus: a window id, `none` or `pointerRoot`
};

// `veskWindowOf` names the Vesk top-level window an X window id is (null for another client's window);
// `viewable` says whether an X window still exists and is on screen, so it can take the focus.
Target decide(const Origin& origin, const std::function<QWidget*(quint32)>& veskWindowOf,
              const std::function<bool(quint32)>& viewable);

} // namespace vesk::FocusReturn
