/*
 * Connects the application to the desktop: it queues the answers to reminders, puts up a tray icon
 * where one can be shown, fronts the main window and decides whether the application may end.
 * Launching settles the tray question at once or leaves it to an asynchronous bus reply; either
 * way putUpTray is the one place that makes the icon. Reminder actions and clicked notifications
 * meet in answerNotification. A quit and a session end that allows questions share
 * shouldTerminate, which flushes saves before it asks.
 */
#include "App/AppDelegate.h"

#include "App/EditorGuard.h"
#include "Reminders/ReminderCenter.h"
#include "Support/BrandFont.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QIcon>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWidget>

namespace vesk {

AppDelegate::AppDelegate(QObject* parent) : AppDelegate(Options(), parent) {}

AppDelegate::AppDelegate(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_answers(new NotificationAnswerQueue(this))
{
    // Own guard only when none was passed in, so editors() has exactly one of the two to return.
    if (!m_options.editors)
        m_ownEditors = std::make_unique<EditorGuard>();
}

// setContextMenu does not take ownership and the menu has no parent, so it is deleted here; the
// pointer is null when no tray came up.
AppDelegate::~AppDelegate() { delete m_trayMenu; }

UnsavedTextGuard& AppDelegate::editors() { return m_options.editors ? *m_options.editors : *m_ownEditors; }

void AppDelegate::finishLaunching(ReminderCenter* reminders)
{
    BrandFont::registerFonts();
    if (reminders) {
        reminders->registerCategory();
        connect(reminders, &ReminderCenter::reminderActionRequested, this, &AppDelegate::onReminderAction);
        connect(reminders, &ReminderCenter::openNoteRequested, this,
                [this](const QString&, const QString& path) { answerNotification(ReminderCenter::defaultAction, path); });
    }

    // Three cases: true puts the icon up now, false means no tray and no question, and an empty
    // value asks the desktop.
    if (m_options.trayAvailable) {
        if (*m_options.trayAvailable)
            putUpTray();
        return;
    }
    askForTray();
}

// Qt asks a D-Bus tray host (the StatusNotifierWatcher) with blocking calls that wait 25 seconds each for a
// host that never answers, on the GUI thread. So the host is asked here first, without blocking and with a
// short limit; Qt asks only once the host has answered, or when there is no host (then Qt looks for an X11
// tray and asks nothing over the bus). A host that does not answer in time leaves the application without
// a tray icon.
void AppDelegate::askForTray()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus there is no host to wait for, so Qt may be asked directly.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            putUpTray();
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, trayQuestionLimit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // These three errors mean a silent host, on which Qt's own blocking question would hang.
        // Any other error, such as an unknown service, goes on to Qt, as does a reply, whose value
        // is not read.
        const QDBusError::ErrorType error = finished->error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut)
            return;
        if (QSystemTrayIcon::isSystemTrayAvailable())
            putUpTray();
    });
}

void AppDelegate::putUpTray()
{
    // A second call would make another icon and lose the pointer to the first menu.
    if (m_tray)
        return;
    // Set before trayChanged is emitted, so its listeners already see keepsRunningWithoutWindow()
    // return true.
    m_trayAvailable = true;
    // The tray stands in for a dock: its menu offers what the dock menu would, and clicking the icon
    // reopens the main window.
    m_trayMenu = new QMenu;
    connect(m_trayMenu->addAction(tr("New Note")), &QAction::triggered, this, &AppDelegate::newNoteRequested);
    connect(m_trayMenu->addAction(tr("Dictate a Note")), &QAction::triggered, this,
            &AppDelegate::dictateNoteRequested);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(tr("Quit")), &QAction::triggered, this, &AppDelegate::quitRequested);
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/vesk/vesk.svg")), this);
    m_tray->setToolTip(QStringLiteral("Vesk"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            reopen();
    });
    m_tray->show();
    Q_EMIT trayChanged();
}

void AppDelegate::onReminderAction(const ReminderAction& action)
{
    // Every kind other than snooze is taken as done.
    answerNotification(action.kind == ReminderAction::Kind::snooze ? ReminderCenter::snoozeAction
                                                                   : ReminderCenter::doneAction,
                       action.path);
}

void AppDelegate::answerNotification(const QString& actionKey, const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return;
    // The time travels with the answer, because a window may take it from the queue much later.
    const QDateTime tappedAt = m_options.clock();
    if (actionKey == ReminderCenter::snoozeAction) {
        m_answers->push({NotificationAnswer::Kind::snooze, *path, tappedAt});
    } else if (actionKey == ReminderCenter::doneAction) {
        m_answers->push({NotificationAnswer::Kind::done, *path, tappedAt});
    } else if (actionKey == ReminderCenter::defaultAction) {
        m_answers->push({NotificationAnswer::Kind::open, *path, tappedAt});
        // Comes after the push, so a window made by this call finds the answer already queued.
        bringWindowForward();
    }
}

void AppDelegate::bringWindowForward()
{
    // Both callbacks may be unset, and calling an empty std::function throws.
    QWidget* window = findMainWindow ? findMainWindow() : nullptr;
    if (!window) {
        if (makeMainWindow)
            window = makeMainWindow();
        if (!window)
            return;
    }
    // Clears the minimised bit alone: a window that was maximised and minimised comes back
    // maximised.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::reopen() { bringWindowForward(); }

bool AppDelegate::shouldTerminate()
{
    editors().flushAllPendingSaves();
    return editors().confirmLeavingUnsavedText(EditorGuard::quitting);
}

bool AppDelegate::commitData(bool mayAsk)
{
    if (!mayAsk) {
        // Nobody can be asked here, so the session may end even if some text could not be written.
        editors().flushAllPendingSaves();
        return true;
    }
    return shouldTerminate();
}

void AppDelegate::commitData(QSessionManager& manager)
{
    const bool mayAsk = manager.allowsInteraction();
    const bool leave = commitData(mayAsk);
    // Ends the interaction that allowsInteraction() granted, so that the session manager can let
    // other applications ask. Cancelling follows only after a question, since commitData(false)
    // always returns true.
    if (mayAsk)
        manager.release();
    if (!leave)
        manager.cancel();
}

} // namespace vesk
