/*
 * Sends notifications as asynchronous D-Bus calls and passes the service's signals on to the
 * actionInvoked and closed callbacks. The id handed to show()'s callback is the one that close()
 * takes and that later signals carry.
 */
#include "Model/Notifications/FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vesk {

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // Without a bus there are no signals to subscribe to; isAvailable() reports the same state.
    if (!m_connection.isConnected())
        return;
    m_connection.connect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

bool FreedesktopNotifications::isAvailable() const
{
    return m_connection.isConnected();
}

void FreedesktopNotifications::show(const ShownNotification& notification, std::function<void(quint32 id)> shown)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!notification.category.isEmpty())
        hints.insert(QStringLiteral("category"), notification.category);
    if (!notification.soundName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), notification.soundName);
    // The argument types must match the D-Bus signature, hence the explicit uint and int. Id 0
    // asks for a new notification rather than a replacement, the empty string means no icon, and
    // -1 leaves the timeout to the service.
    call << notification.appName << uint(0) << QString() << notification.title << notification.body
         << notification.actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [shown = std::move(shown)](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        // A failed call still reports back, with id 0, which the service does not give to a real
        // notification.
        if (shown)
            shown(reply.isError() ? 0 : reply.value());
    });
}

void FreedesktopNotifications::close(quint32 id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("CloseNotification"));
    call << uint(id);
    m_connection.asyncCall(call);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionInvoked)
        actionInvoked(id, actionKey);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint)
{
    if (closed)
        closed(id);
}

} // namespace vesk
