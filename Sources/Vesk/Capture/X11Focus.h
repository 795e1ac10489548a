#pragma once

// The X input focus through the application's own X connection: read it, check that a window can take it,
// and give it. Each call does nothing (or answers nothing) when the application is not on X11. Main thread.

#include <QtGlobal>

#include <optional>

namespace vesk::X11Focus {

// The focus now: a window id, FocusReturn::none or FocusReturn::pointerRoot; absent off X11 or when the
// server does not answer.
std::optional<quint32> current();
// The window still exists and is on screen (viewable), so it may take the focus.
bool viewable(quint32 window);
// Gives the focus to a window (or restores "none" or "pointer root"); it falls back to the pointer's window
// when that window goes.
void set(quint32 focus);

} // namespace vesk::X11Focus
