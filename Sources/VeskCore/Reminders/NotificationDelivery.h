#pragma once

// The desktop's notification service as the reminder center uses it: show a notification with actions,
// close one, and hear which action the user chose or that a notification went away. On Linux the
// implementation speaks org.freedesktop.Notifications over the session bus; tests use a fake.
//
// Every call and every callback happens on the thread that owns the reminder center (the main thread).

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

// One notification as shown. `actions` pairs an action key with its label, in order; the key "default" is
// the click on the notification itself.
struct ShownNotification {
    QString appName;  // "Vesk": the line that names the sender
    QString title;
    QString body;
    QStringList actions; // key, label, key, label, ...
    QString category;
    QString soundName;
    friend bool operator==(const ShownNotification&, const ShownNotification&) = default;
};

class NotificationDelivery {
public:
    virtual ~NotificationDelivery() = default;

    // Whether a notification service can be reached. Without one the reminder center stays inert.
    virtual bool isAvailable() const = 0;
    // Shows the notification and reports the id the service gave it (0 when it failed) through `shown`,
    // which is called later, never from inside this call.
    virtual void show(const ShownNotification& notification, std::function<void(quint32 id)> shown) = 0;
    // Closes a notification still on screen or in the service's list; an unknown id is ignored.
    virtual void close(quint32 id) = 0;

    // Set by the reminder center: the user chose `actionKey` on notification `id`; notification `id` went away.
    std::function<void(quint32 id, const QString& actionKey)> actionInvoked;
    std::function<void(quint32 id)> closed;
};

} // namespace vesk
