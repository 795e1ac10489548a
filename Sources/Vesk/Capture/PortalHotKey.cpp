/*
 * Binds one global shortcut through the desktop portal in a chain of asynchronous D-Bus steps. The
 * constructor asks for a session, the first Response delivers its handle and starts the binding,
 * and the second tells whether the shortcut came about. Each portal call is answered twice, with a
 * request handle as the reply and later with a Response signal on that handle. The stage decides
 * how a Response is read and `m_request` which one counts, so both are in place before a call goes
 * out. Failed steps end in `fail`, and presses reach the action only in the bound stage.
 */
#include "Capture/PortalHotKey.h"

#include "Model/Capture/KeyTable.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vesk {

// One entry of BindShortcuts' a(sa{sv}): an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// QtDBus marshals the struct through this pair of operators. The order of the fields is the wire
// order (sa{sv}), so both operators must keep it.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace vesk

// The macro specialises a template of the global namespace, so vesk is closed around it.
Q_DECLARE_METATYPE(vesk::PortalShortcut)

namespace vesk {

namespace {

const QString portalDesktopService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString globalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The static's initialiser runs once per process. Registration must precede the first marshalling
// of a shortcut list, so the constructor starts with it.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// A handle in a result map: an object path from current portals, a string from early ones.
QString handleValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalHotKey::PortalHotKey(
    QDBusConnection bus, const KeyCombo& combo, std::function<void()> action, QString failure)
    : m_bus(std::move(bus))
    , m_combo(combo)
    , m_action(std::move(action))
    , m_failure(std::move(failure))
{
    registerTypes();
    // The signal comes from one object path for all sessions; `onActivated` picks out this one's.
    m_bus.connect(QString(), portalDesktopPath, globalShortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusMessage)));
    QString requestToken;
    m_request = nextRequest(&requestToken);
    // Subscribed before the call is sent, since a Response that came ahead of the subscription
    // would be lost.
    watchRequest(m_request);
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalDesktopService, portalDesktopPath, globalShortcutsInterface, QStringLiteral("CreateSession"));
    // The handle token must be the one the watched path was built from, or the Response would
    // arrive on another path.
    call << QVariantMap {{QStringLiteral("handle_token"), requestToken},
        {QStringLiteral("session_handle_token"), QStringLiteral("vesk%1").arg(quintptr(this), 0, 16)}};
    watchCall(m_bus.asyncCall(call));
}

// `m_session` is empty until the first Response has been read, and then no Close is sent.
PortalHotKey::~PortalHotKey()
{
    m_action = nullptr;
    // QtDBus drops the signal connections of a destroyed receiver; the session ends without waiting.
    if (!m_session.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(portalDesktopService, m_session,
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

// Command becomes CTRL and Control becomes LOGO: Command and Option with a key named "N" give
// "CTRL+ALT+n".
QString PortalHotKey::preferredTrigger(const KeyCombo& combo)
{
    QStringList parts;
    if (combo.carbonModifiers & KeyCombo::commandMask)
        parts << QStringLiteral("CTRL");
    if (combo.carbonModifiers & KeyCombo::optionMask)
        parts << QStringLiteral("ALT");
    if (combo.carbonModifiers & KeyCombo::shiftMask)
        parts << QStringLiteral("SHIFT");
    if (combo.carbonModifiers & KeyCombo::controlMask)
        parts << QStringLiteral("LOGO");
    // Keys are named by their keysym: letters in lower case; other names as Linux shows them.
    const std::optional<KeyTableRow> row = KeyTable::forKeyCode(combo.keyCode);
    QString key = row ? QString::fromLatin1(row->name) : combo.label;
    // Only one-character names are lowered; a name such as "Tab" keeps its capital.
    if (key.size() == 1)
        key = key.toLower();
    key.remove(QLatin1Char(' '));
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// The counter keeps the two requests of one object apart. For sender ":1.42", an object at 0x55d0
// and the first token, the path ends in "/request/1_42/vesk55d0_1".
QString PortalHotKey::nextRequest(QString* token)
{
    *token = QStringLiteral("vesk%1_%2").arg(quintptr(this), 0, 16).arg(++m_tokens);
    // The portal names a request after the caller's unique name without its colon, dots as underscores.
    QString sender = m_bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalDesktopPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + *token;
}

void PortalHotKey::watchRequest(const QString& path)
{
    m_bus.connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
}

void PortalHotKey::watchCall(const QDBusPendingCall& call)
{
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        // An error reply means that no request was made, so no Response would ever report the
        // failure.
        if (reply.isError()) {
            fail();
            return;
        }
        // A portal that names the request differently than expected is followed to its own path.
        const QString handle = reply.value().path();
        if (handle != m_request && (m_stage == Stage::creating || m_stage == Stage::binding)) {
            m_request = handle;
            watchRequest(handle);
        }
    });
}

void PortalHotKey::onResponse(uint code, const QVariantMap& results, const QDBusMessage& message)
{
    // Clearing the handle below makes a repeated Response fall out here as well.
    if (message.path() != m_request)
        return;
    m_request.clear();
    // 0: done; 1: the user declined; 2: anything else ended it.
    if (code != 0) {
        fail();
        return;
    }
    if (m_stage == Stage::creating) {
        m_session = handleValue(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            fail();
            return;
        }
        bind();
        return;
    }
    if (m_stage != Stage::binding)
        return;
    QList<PortalShortcut> shortcuts;
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    // Nested D-Bus types arrive still marshalled and are unpacked here. Any other type leaves the
    // list empty, which ends in `fail`.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    for (const PortalShortcut& shortcut : std::as_const(shortcuts)) {
        if (shortcut.id != QLatin1String(shortcutID))
            continue;
        m_stage = Stage::bound;
        if (onBound)
            onBound(shortcut.properties.value(QStringLiteral("trigger_description")).toString());
        return;
    }
    // The user bound nothing for it.
    fail();
}

// Needs `m_session`. The stage changes before the call, so the next Response is read as the
// binding's.
void PortalHotKey::bind()
{
    m_stage = Stage::binding;
    QString requestToken;
    m_request = nextRequest(&requestToken);
    watchRequest(m_request);
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalDesktopService, portalDesktopPath, globalShortcutsInterface, QStringLiteral("BindShortcuts"));
    const QList<PortalShortcut> shortcuts {{QString::fromLatin1(shortcutID),
        {{QStringLiteral("description"), QStringLiteral("Quick Capture")},
            {QStringLiteral("preferred_trigger"), preferredTrigger(m_combo)}}}};
    // QtDBus derives the signature from the C++ types: the session must go as an object path,
    // because a plain string would not match the method.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap {{QStringLiteral("handle_token"), requestToken}};
    watchCall(m_bus.asyncCall(call));
}

void PortalHotKey::onActivated(const QDBusMessage& message)
{
    // `value` yields an invalid variant for a missing argument, so a short message fails the
    // comparisons below.
    const QList<QVariant> arguments = message.arguments();
    const QDBusObjectPath session = arguments.value(0).value<QDBusObjectPath>();
    const QString id = arguments.value(1).toString();
    if (m_stage != Stage::bound || session.path() != m_session || id != QLatin1String(shortcutID)
        || !m_action)
        return;
    m_action();
}

// The stage is set before the callback, so a second error reports nothing. `m_session` stays, for
// the destructor to close.
void PortalHotKey::fail()
{
    if (m_stage == Stage::failed)
        return;
    m_stage = Stage::failed;
    m_request.clear();
    if (onFailed)
        onFailed(m_failure);
}

} // namespace vesk
