#pragma once

// The global hot key on desktops that hand out shortcuts through the xdg-desktop-portal GlobalShortcuts
// interface (Wayland): a session is created, one shortcut is bound with the combination as its preferred
// trigger, and the portal's Activated signal for it calls the action. Every call is asynchronous; the
// registration reports the trigger the desktop bound, or the failure sentence when the portal is missing,
// refuses or the user declines, through `onBound` / `onFailed`. Destroying it closes the session, and a
// signal that arrives afterwards calls nothing.

#include "Model/Capture/CaptureController.h"

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;
class QDBusPendingCall;
class QDBusPendingCallWatcher;

namespace vesk {

class PortalHotKey final : public QObject, public HotKeyRegistration {
    Q_OBJECT

public:
    // The shortcut's id in the session.
    static constexpr const char* shortcutID = "quick-capture";

    // `failure` is the sentence reported when no shortcut comes of it.
    PortalHotKey(QDBusConnection bus, const KeyCombo& combo, std::function<void()> action, QString failure);
    ~PortalHotKey() override;

    // The combination in the portal's trigger notation ("CTRL+ALT+LOGO+n").
    static QString preferredTrigger(const KeyCombo& combo);

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results, const QDBusMessage& message);
    // Activated(session, shortcut id, timestamp, options).
    void onActivated(const QDBusMessage& message);

private:
    enum class Stage { creating, binding, bound, failed };

    // A new request token and the handle path the portal will give its request.
    QString nextRequest(QString* token);
    void watchRequest(const QString& path);
    void watchCall(const QDBusPendingCall& call);
    void bind();
    void fail();

    QDBusConnection m_bus;
    KeyCombo m_combo;
    std::function<void()> m_action;
    QString m_failure;
    Stage m_stage = Stage::creating;
    QString m_request; // the handle of the request being answered
    QString m_session;
    quint32 m_tokens = 0;
};

} // namespace vesk
