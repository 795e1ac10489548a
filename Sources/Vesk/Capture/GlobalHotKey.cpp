/*
 * Turns a key combination into a live registration, or into a sentence saying why there is none.
 * On X11 the registration holds a grab id from the dispatcher and gives it back when destroyed, so
 * the dispatcher has to outlive it. Elsewhere the session bus is tried, and without a bus the
 * request fails at once.
 */
#include "Capture/GlobalHotKey.h"

#include "Capture/HotKeyDispatcher.h"
#include "Capture/PortalHotKey.h"
#include "Model/Capture/KeyTable.h"

#include <QGuiApplication>

namespace vesk {

GlobalHotKey::Failure GlobalHotKey::Failure::alreadyInUse(const KeyCombo& combo)
{
    return Failure(Kind::alreadyInUse,
        KeyTable::displayString(combo)
            + QStringLiteral(" is already registered and couldn't be claimed again. ")
            + QStringLiteral("Pick a different shortcut, or quit and reopen Vesk."));
}

GlobalHotKey::Failure GlobalHotKey::Failure::rejected(int code)
{
    return Failure(Kind::rejected,
        QStringLiteral("The X server refused to register the shortcut (X error ") + QString::number(code)
            + QStringLiteral(")."));
}

GlobalHotKey::Failure GlobalHotKey::Failure::noHandler(const QString& reason)
{
    return Failure(Kind::noHandler, reason);
}

GlobalHotKey::GlobalHotKey(HotKeyDispatcher& dispatcher, const KeyCombo& combo, std::function<void()> action)
    : m_dispatcher(&dispatcher), m_combo(combo)
{
    // When grab throws, the object was never constructed and its destructor does not run, so there
    // is no id to give back.
    m_id = dispatcher.grab(combo, std::move(action));
}

GlobalHotKey::~GlobalHotKey()
{
    // 0 is the member's value before any grab and stands for holding nothing.
    if (m_id != 0)
        m_dispatcher->release(m_id);
}

std::unique_ptr<HotKeyRegistration> DesktopHotKeys::registerHotKey(const KeyCombo& combo, std::function<void()> action)
{
    // On X11 a failed grab throws from here and reaches the caller; the portal is not tried as a
    // second choice.
    if (HotKeyDispatcher* dispatcher = HotKeyDispatcher::application())
        return std::make_unique<GlobalHotKey>(*dispatcher, combo, std::move(action));
    const QString problem = QGuiApplication::platformName() == QLatin1String("wayland")
        ? QStringLiteral("This Wayland desktop doesn't let applications claim a system-wide shortcut, so the shortcut "
                         "would do nothing. Use Capture \u25B8 Quick Capture (Ctrl+Shift+K) in Vesk instead.")
        : QStringLiteral("Vesk couldn't install its keyboard handler, because it isn't running on an X11 display, "
                         "so the shortcut would do nothing. Use Capture \u25B8 Quick Capture (Ctrl+Shift+K) in Vesk "
                         "instead.");
    // Without X11 the desktop's shortcut portal on the session bus may bind one; it answers later, and the
    // same sentence is reported when it is missing or refuses.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The sentence goes along with the registration, because a refusal can only arrive after this
    // call has returned.
    if (bus.isConnected())
        return std::make_unique<PortalHotKey>(bus, combo, std::move(action), problem);
    throw GlobalHotKey::Failure::noHandler(problem);
}

} // namespace vesk
