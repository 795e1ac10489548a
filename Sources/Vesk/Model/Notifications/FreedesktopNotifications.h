#pragma once

// Notification delivery over the freedesktop notification service (org.freedesktop.Notifications on the
// session bus): Notify with actions and hints, CloseNotification, and the ActionInvoked and
// NotificationClosed signals. Calls are asynchronous, so the main thread never waits for the service.
//
// Unavailable when the connection is not connected (no session bus): the reminder center then stays inert.
// Main thread only.

#include "Reminders/NotificationDelivery.h"

#include <QDBusConnection>
#include <QObject>

namespace vesk {

class FreedesktopNotifications final : public QObject, public NotificationDelivery {
    Q_OBJECT
public:
    inline static const QString service = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    inline static const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit FreedesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject* parent = nullptr);

    bool isAvailable() const override;
    void show(const ShownNotification& notification, std::function<void(quint32 id)> shown) override;
    void close(quint32 id) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_connection;
};

} // namespace vesk
