#pragma once

// The X11 side of the global hot keys: grabs each registered combination on the root window of every screen,
// in four variants so that Caps Lock and Num Lock do not matter, recognises the presses among the
// connection's events and calls the registered action. Grabs are made again when the keyboard mapping
// changes (MappingNotify). The actions are kept under a lock and called after it is released, so an action
// may register or drop hot keys. The application's dispatcher (`application()`) hears its connection's events
// through a native event filter on the GUI thread; a dispatcher over another connection (tests, benchmarks)
// is handed the events through `handle`.

#include "Model/Capture/KeyCombo.h"

#include <QHash>
#include <QList>
#include <QPoint>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace vesk {

class HotKeyDispatcher final {
public:
    // Not owned; the connection must outlive the dispatcher.
    explicit HotKeyDispatcher(xcb_connection_t* connection);
    ~HotKeyDispatcher();
    HotKeyDispatcher(const HotKeyDispatcher&) = delete;
    HotKeyDispatcher& operator=(const HotKeyDispatcher&) = delete;

    // Over the application's X connection, made on first use; null when the application is not on X11.
    static HotKeyDispatcher* application();

    // Grabs the combination and keeps the action under a new id (ids start at 1 and are never reused). Throws
    // GlobalHotKey::Failure: alreadyInUse when another client holds any variant (BadAccess), rejected for any
    // other X error; nothing stays grabbed then.
    quint32 grab(const KeyCombo& combo, std::function<void()> action);
    // Ungrabs the id's keys and forgets its action; a press already on its way then calls nothing.
    void release(quint32 id);

    // One event of the connection (an xcb_generic_event_t). True when it was a press of a registered
    // combination (its action has been called); a MappingNotify renews the grabs and returns false.
    bool handle(const void* event);

    // The server time of the last press handled (0 before any): activating a window with it passes
    // focus-stealing prevention.
    quint32 lastPressTime() const { return m_lastPressTime; }
    // The keysym a key code gives without modifiers (0 when none), for naming a recorded key.
    quint32 baseKeysym(quint8 keycode);
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), as the application the user
    // pressed a key in at that time.
    void requestActivation(quint32 window, quint32 time);
    xcb_connection_t* connection() const { return m_connection; }
    // Which X screen (in the server's order) holds the pointer, and where on it; absent when no screen
    // answers. X screens all start at (0, 0), so the position alone cannot tell them apart.
    std::optional<std::pair<int, QPoint>> pointer();

private:
    struct Grab {
        KeyCombo combo;
        std::function<void()> action;
        QList<quint8> keycodes;
        quint16 modifiers = 0;
    };

    void loadMapping();
    QList<quint8> keycodesOf(quint32 keysym) const;
    quint16 xModifiers(quint32 carbonModifiers) const;
    QList<quint16> lockVariants(quint16 modifiers) const;
    // Grabs every variant; on an error ungrabs what was taken and returns the X error code (0: all taken).
    int grabKeys(Grab& grab);
    void ungrabKeys(const Grab& grab);

    xcb_connection_t* m_connection;
    QList<quint32> m_roots;
    mutable std::mutex m_lock; // guards m_grabs and m_nextID
    QHash<quint32, Grab> m_grabs;
    quint32 m_nextID = 1;
    quint32 m_lastPressTime = 0;
    // The keyboard mapping: keysyms per key code, from m_minKeycode on.
    QList<quint32> m_keysyms;
    int m_keysymsPerKeycode = 0;
    quint8 m_minKeycode = 0;
    quint16 m_numLock = 0;
    quint16 m_alt = 0;
    quint16 m_super = 0;
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace vesk
