#pragma once

// One system-wide shortcut registered with the desktop; destroying it ends the registration. On X11 the key
// is grabbed on the root window of every screen through the application's `HotKeyDispatcher`; elsewhere the
// registration goes to the desktop's GlobalShortcuts portal (`PortalHotKey`) when a session bus is there,
// else fails with `noHandler`; the hot-key problem says why, and capture stays in the Capture menu.

#include "Model/Capture/CaptureController.h"
#include "Support/Error.h"

namespace vesk {

class HotKeyDispatcher;

class GlobalHotKey final : public HotKeyRegistration {
public:
    class Failure final : public Error {
    public:
        enum class Kind { alreadyInUse, rejected, noHandler };
        // Another X client holds the combination.
        static Failure alreadyInUse(const KeyCombo& combo);
        // The X server refused the grab with this error code.
        static Failure rejected(int code);
        // No way to hear key presses system-wide (not on X11, or no connection); the sentence says what.
        static Failure noHandler(const QString& reason);
        Kind kind() const { return m_kind; }

    private:
        Failure(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}
        Kind m_kind;
    };

    // Registers the combination so that every press anywhere calls the action (on the GUI thread, through
    // the dispatcher). Throws Failure.
    GlobalHotKey(HotKeyDispatcher& dispatcher, const KeyCombo& combo, std::function<void()> action);
    ~GlobalHotKey() override;

    const KeyCombo& combo() const { return m_combo; }

private:
    HotKeyDispatcher* m_dispatcher;
    KeyCombo m_combo;
    quint32 m_id = 0;
};

// The application's registrar: X11 grabs when the application runs on X11, else the GlobalShortcuts portal on
// the session bus; without either every registration fails with a sentence that says the desktop offers no
// system-wide shortcut.
class DesktopHotKeys final : public HotKeyRegistrar {
public:
    std::unique_ptr<HotKeyRegistration> registerHotKey(const KeyCombo& combo, std::function<void()> action) override;
};

} // namespace vesk
