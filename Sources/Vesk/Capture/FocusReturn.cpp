#include "Capture/FocusReturn.h"

namespace vesk::FocusReturn {

namespace {

bool onScreen(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

Target vesk(QWidget* window)
{
    return onScreen(window) ? Target {Target::Kind::veskWindow, window, none} : Target {};
}

} // namespace

Target decide(const Origin& origin, const std::function<QWidget*(quint32)>& veskWindowOf,
              const std::function<bool(quint32)>& viewable)
{
    if (!origin.xFocus)
        return vesk(origin.veskWindow);
    const quint32 focus = *origin.xFocus;
    if (focus == none || focus == pointerRoot)
        return {Target::Kind::xFocus, nullptr, focus};
    // The server knows best which window had the keyboard; a Vesk window among them is activated through Qt,
    // so Qt's own idea of the active window follows. One that has gone leaves the focus where X puts it.
    if (QWidget* window = veskWindowOf ? veskWindowOf(focus) : nullptr)
        return vesk(window);
    if (viewable && viewable(focus))
        return {Target::Kind::xFocus, nullptr, focus};
    return {};
}

} // namespace vesk::FocusReturn
