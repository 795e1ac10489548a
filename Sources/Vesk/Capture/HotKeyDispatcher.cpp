/*
 * Grabs key combinations on every X root window and runs an action when one is pressed. Each
 * combination is translated into keycodes and modifier bits through tables read from the server,
 * then kept under an id until it is released. Presses arrive through a native event filter on the
 * application's own connection; a keyboard mapping change on that route rebuilds the tables and
 * repeats every grab. The lock guards the list of grabs, and actions run after it is let go.
 */
#include "Capture/HotKeyDispatcher.h"

#include "Capture/GlobalHotKey.h"
#include "Model/Capture/KeyTable.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace vesk {

namespace {

// The X protocol's error for a grab that conflicts with one another client already holds.
constexpr quint8 badAccess = 10;
constexpr quint32 numLockKeysym = 0xff7f;
constexpr quint32 altKeysym = 0xffe9; // Alt_L
constexpr quint32 superKeysym = 0xffeb; // Super_L
constexpr quint16 modifierBits = 0xff; // Shift, Lock, Control, Mod1 ... Mod5

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Replies and errors from xcb are allocated with malloc and belong to the caller, so they need
// free and not delete. A null reply is fine: the pointer is simply empty.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

// Hands the application connection's events to the dispatcher before Qt sees them; a grabbed press goes no
// further (Qt has no window for the root anyway).
class HotKeyDispatcher::Filter final : public QAbstractNativeEventFilter {
public:
    explicit Filter(HotKeyDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // The event type is compared first, because the message may only be read as an xcb event
        // when it is one.
        return eventType == "xcb_generic_event_t" && m_dispatcher->handle(message);
    }

private:
    HotKeyDispatcher* m_dispatcher;
};

HotKeyDispatcher::HotKeyDispatcher(xcb_connection_t* connection) : m_connection(connection)
{
    // The roots keep the server's screen order; pointer() returns an index into this list.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        m_roots << it.data->root;
    loadMapping();
}

HotKeyDispatcher::~HotKeyDispatcher()
{
    // The filter points back at this object, so it is taken out before anything is torn down. The
    // application object may already be gone by then, hence the check.
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
    const std::lock_guard guard(m_lock);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrabKeys(grab);
    xcb_flush(m_connection);
}

// The answer of the first call is kept, null included, so the first call has to come after the
// QGuiApplication exists. Only this dispatcher gets an event filter; for one constructed directly,
// someone else has to pass events to handle().
HotKeyDispatcher* HotKeyDispatcher::application()
{
    static HotKeyDispatcher* dispatcher = [] () -> HotKeyDispatcher* {
        auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return nullptr;
        // Kept for the life of the process, as the connection is.
        auto* made = new HotKeyDispatcher(x11->connection());
        made->m_filter = std::make_unique<Filter>(made);
        gui->installNativeEventFilter(made->m_filter.get());
        return made;
    }();
    return dispatcher;
}

// Rebuilds all keyboard tables from the server. Grabs made earlier hold values from the old
// tables, so they must be undone before this is called.
void HotKeyDispatcher::loadMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248. X keycodes start at 8, so the count fits the
    // request's single byte.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    m_keysyms.clear();
    m_keysymsPerKeycode = 0;
    // Without a reply the table stays empty, keycodesOf then finds nothing, and a later grab is
    // rejected instead of using stale keys.
    if (auto reply = owned(xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, quint8(count)), nullptr))) {
        m_keysymsPerKeycode = reply->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        m_keysyms = QList<quint32>(keysyms, keysyms + length);
    }
    // Which ModN carries Num Lock, Alt and Super; the usual places when the server does not say.
    m_numLock = XCB_MOD_MASK_2;
    m_alt = XCB_MOD_MASK_1;
    m_super = XCB_MOD_MASK_4;
    if (auto reply = owned(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr))) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        const QList<quint8> numLock = keycodesOf(numLockKeysym);
        const QList<quint8> alt = keycodesOf(altKeysym);
        const QList<quint8> super = keycodesOf(superKeysym);
        // The reply holds eight rows of equal length, Shift first, so Mod1 is row 3 and its bit is
        // 1 << 3 = 8. With four keycodes per row, Mod2 occupies entries 16 to 19. If a key is
        // listed under several modifiers, the highest one wins.
        for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 ... Mod5
            for (int i = 0; i < perModifier; ++i) {
                const quint8 keycode = keycodes[modifier * perModifier + i];
                // Rows are padded with zeros, and 0 is not a keycode.
                if (keycode == 0)
                    continue;
                const auto bit = quint16(1u << modifier);
                if (numLock.contains(keycode))
                    m_numLock = bit;
                if (alt.contains(keycode))
                    m_alt = bit;
                if (super.contains(keycode))
                    m_super = bit;
            }
        }
    }
}

QList<quint8> HotKeyDispatcher::keycodesOf(quint32 keysym) const
{
    // The key's first two levels: a letter's keysym is its lower case, which sits in the first.
    QList<quint8> found;
    if (m_keysymsPerKeycode == 0)
        return found;
    // The table is flat, one run of keysyms per key. With 7 per key and a lowest keycode of 8, a
    // match at index 210 is key 30, keycode 38.
    const int keys = int(m_keysyms.size()) / m_keysymsPerKeycode;
    for (int key = 0; key < keys; ++key) {
        for (int level = 0; level < std::min(2, m_keysymsPerKeycode); ++level) {
            if (m_keysyms[key * m_keysymsPerKeycode + level] == keysym) {
                found << quint8(m_minKeycode + key);
                // Stops after the first matching level so that a keycode is listed once; other
                // keys with the same keysym are still collected.
                break;
            }
        }
    }
    return found;
}

// The keysym a key gives without modifiers, or 0 when the keycode lies outside the table or no
// table could be read.
quint32 HotKeyDispatcher::baseKeysym(quint8 keycode)
{
    const int key = keycode - m_minKeycode;
    if (m_keysymsPerKeycode == 0 || key < 0 || (key + 1) * m_keysymsPerKeycode > m_keysyms.size())
        return 0;
    return m_keysyms[key * m_keysymsPerKeycode];
}

// The masks follow Mac naming and are mapped by role: command becomes Control, option Alt, control
// Super. Command with shift gives 4 | 1 = 5. Alt and Super use the bits found by loadMapping, so
// the result is valid only until the next mapping change.
quint16 HotKeyDispatcher::xModifiers(quint32 carbonModifiers) const
{
    quint16 modifiers = 0;
    if (carbonModifiers & KeyCombo::commandMask)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & KeyCombo::optionMask)
        modifiers |= m_alt;
    if (carbonModifiers & KeyCombo::controlMask)
        modifiers |= m_super;
    if (carbonModifiers & KeyCombo::shiftMask)
        modifiers |= XCB_MOD_MASK_SHIFT;
    return modifiers;
}

// X matches a grab's modifiers exactly, so a shortcut grabbed once would go dead while Caps Lock
// or Num Lock is on. Control+Shift is 5; with Caps Lock as 2 and Num Lock as 16 the four variants
// are 5, 7, 21 and 23.
QList<quint16> HotKeyDispatcher::lockVariants(quint16 modifiers) const
{
    return {modifiers, quint16(modifiers | XCB_MOD_MASK_LOCK), quint16(modifiers | m_numLock),
        quint16(modifiers | XCB_MOD_MASK_LOCK | m_numLock)};
}

// Returns 0 when every key was grabbed, else the first X error code, in which case none of them
// stays grabbed. An empty keycode list sends nothing and also returns 0.
int HotKeyDispatcher::grabKeys(Grab& grab)
{
    struct Asked {
        quint32 root;
        quint8 keycode;
        quint16 modifiers;
        xcb_void_cookie_t cookie;
    };
    // Every grab is sent before any is checked: the first check waits for the server once, and by then it has
    // answered them all, so a combination costs one round trip to the X server, not one per key and lock
    // variant (each of which the GUI thread would wait for, long on a busy server).
    QList<Asked> asked;
    for (const quint32 root : std::as_const(m_roots)) {
        for (const quint8 keycode : std::as_const(grab.keycodes)) {
            for (const quint16 modifiers : lockVariants(grab.modifiers))
                asked.push_back({root, keycode, modifiers,
                                 xcb_grab_key_checked(m_connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)});
        }
    }
    int failure = 0;
    // Pointers into the list of requests; they stay valid because that list no longer grows.
    QList<const Asked*> taken;
    // The loop goes on after a failure: the remaining requests were sent too, and those that
    // succeeded must be known to be given back.
    for (const Asked& key : std::as_const(asked)) {
        if (auto error = owned(xcb_request_check(m_connection, key.cookie))) {
            if (!failure)
                failure = error->error_code;
        } else {
            taken.push_back(&key);
        }
    }
    // One key taken by another client makes the whole combination unusable: give back what was grabbed.
    if (failure) {
        for (const Asked* key : std::as_const(taken))
            xcb_ungrab_key(m_connection, key->keycode, key->root, key->modifiers);
        xcb_flush(m_connection);
    }
    return failure;
}

// Computes the same roots, keycodes and lock variants as the grab did, so it must run while
// m_numLock still has the value used then.
void HotKeyDispatcher::ungrabKeys(const Grab& grab)
{
    for (const quint32 root : std::as_const(m_roots)) {
        for (const quint8 keycode : grab.keycodes) {
            for (const quint16 modifiers : lockVariants(grab.modifiers))
                xcb_ungrab_key(m_connection, keycode, root, modifiers);
        }
    }
}

quint32 HotKeyDispatcher::grab(const KeyCombo& combo, std::function<void()> action)
{
    const std::optional<KeyTableRow> row = KeyTable::forKeyCode(combo.keyCode);
    Grab grab;
    grab.combo = combo;
    grab.action = std::move(action);
    grab.modifiers = xModifiers(combo.carbonModifiers);
    if (row)
        grab.keycodes = keycodesOf(row->keysym);
    if (grab.keycodes.isEmpty()) // a key this keyboard does not have: BadValue, as the server would say
        throw GlobalHotKey::Failure::rejected(2);
    // The server is asked before the lock is taken, so waiting for its answer does not hold up
    // anyone who needs the list.
    if (const int failure = grabKeys(grab)) {
        if (failure == badAccess)
            throw GlobalHotKey::Failure::alreadyInUse(combo);
        throw GlobalHotKey::Failure::rejected(failure);
    }
    xcb_flush(m_connection);
    const std::lock_guard guard(m_lock);
    // An id is handed out only after the grab succeeded; every failure above leaves the list
    // untouched.
    const quint32 id = m_nextID++;
    m_grabs.insert(id, std::move(grab));
    return id;
}

void HotKeyDispatcher::release(quint32 id)
{
    // An unknown or already released id does nothing.
    const std::lock_guard guard(m_lock);
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.cend())
        return;
    ungrabKeys(*it);
    // xcb only buffers the requests; without the flush the key could stay grabbed until something
    // else is sent.
    xcb_flush(m_connection);
    m_grabs.erase(it);
}

// True means the event was a press of a grabbed combination and Qt must not see it; everything
// else returns false and goes on to Qt.
bool HotKeyDispatcher::handle(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(message);
        if (mapping->request == XCB_MAPPING_POINTER)
            return false;
        // The order matters: the old keycodes and the old Num Lock bit are needed to undo the
        // grabs, and loadMapping replaces them.
        const std::lock_guard guard(m_lock);
        for (const Grab& grab : std::as_const(m_grabs))
            ungrabKeys(grab);
        loadMapping();
        // Entries stay in the list even when their key has vanished or cannot be grabbed, so the
        // next mapping change tries them again and their ids remain valid for release.
        for (Grab& grab : m_grabs) {
            const std::optional<KeyTableRow> row = KeyTable::forKeyCode(grab.combo.keyCode);
            grab.modifiers = xModifiers(grab.combo.carbonModifiers);
            grab.keycodes = row ? keycodesOf(row->keysym) : QList<quint8>();
            grabKeys(grab); // a key now held by another client simply stops working
        }
        xcb_flush(m_connection);
        // Qt keeps a keyboard mapping of its own and needs this event too.
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    std::function<void()> action;
    {
        const std::lock_guard guard(m_lock);
        // Drops the mouse button bits above the low byte, then the two locks, which leaves the
        // form in which grabs are stored. Control+Shift with Num Lock on arrives as 21 and becomes
        // 5.
        const quint16 state = press->state & modifierBits & ~quint16(XCB_MOD_MASK_LOCK | m_numLock);
        for (const Grab& grab : std::as_const(m_grabs)) {
            if (grab.modifiers == state && grab.keycodes.contains(press->detail)) {
                // Copied out so that it can run after the lock is released: the action may then
                // register or release shortcuts, even its own, without waiting on this lock or
                // destroying the function being run.
                action = grab.action;
                break;
            }
        }
    }
    if (!action)
        return false;
    // Stored before the action runs, so that the action already finds the time of its own press.
    m_lastPressTime = press->time;
    action();
    return true;
}

// Asks each root in turn until one reports the pointer on its screen, and returns that screen's
// index with the position relative to its root. Each question waits for the server.
std::optional<std::pair<int, QPoint>> HotKeyDispatcher::pointer()
{
    for (int index = 0; index < m_roots.size(); ++index) {
        auto reply = owned(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_roots[index]), nullptr));
        if (reply && reply->same_screen)
            return std::pair {index, QPoint(reply->root_x, reply->root_y)};
    }
    return std::nullopt;
}

// Asks the window manager to activate the window. This is a request only: nothing is reported
// back, and without a window manager that handles the message nothing happens.
void HotKeyDispatcher::requestActivation(quint32 window, quint32 time)
{
    static constexpr char name[] = "_NET_ACTIVE_WINDOW";
    auto atom = owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr));
    if (!atom || m_roots.isEmpty())
        return;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom->atom;
    message.data.data32[0] = 1; // from an application
    // The time of the user's action lets the window manager tell a wanted activation from a window
    // pushing itself forward.
    message.data.data32[1] = time;
    // The message names the window itself, so it goes to every root, with the event masks window
    // managers listen for there.
    for (const quint32 root : std::as_const(m_roots)) {
        xcb_send_event(m_connection, 0, root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    }
    xcb_flush(m_connection);
}

} // namespace vesk
