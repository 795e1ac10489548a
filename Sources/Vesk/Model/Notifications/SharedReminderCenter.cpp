#include "Model/Notifications/SharedReminderCenter.h"

#include "Model/Notifications/FreedesktopNotifications.h"

#include <QDBusConnection>

namespace vesk {

namespace {

bool desktopServices = true;

// Never connected: the delivery of a process that runs without desktop services.
QDBusConnection noBus()
{
    return QDBusConnection(QStringLiteral("vesk-no-desktop-services"));
}

} // namespace

void setReminderDesktopServicesEnabled(bool enabled)
{
    desktopServices = enabled;
}

ReminderCenter& sharedReminderCenter()
{
    // Deliberately leaked: the center lives until the process ends, like the bus connection it uses.
    static FreedesktopNotifications* delivery =
        new FreedesktopNotifications(desktopServices ? QDBusConnection::sessionBus() : noBus());
    static ReminderCenter* center = new ReminderCenter(delivery, ReminderCenter::Options{});
    return *center;
}

} // namespace vesk
