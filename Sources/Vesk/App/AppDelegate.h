#pragma once

// The application's delegate on the Linux desktop: what must exist before the first window (the brand font,
// the reminder notifications' actions, the tray icon), the user's answers to reminder notifications kept
// until a main window carries them out, bringing the main window forward, the tray menu in place of a dock
// menu, and the decision to quit (also when the desktop session ends).
//
// Answers to notifications go to its answer queue (see NotificationAnswers.h). The delegate never touches the
// workspace; windows take the answers from the queue.
//
// Main thread only.

#include "Model/Notifications/NotificationAnswers.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSessionManager;
class QSystemTrayIcon;
class QWidget;

namespace vesk {

class ReminderCenter;
class UnsavedTextGuard;
struct ReminderAction;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Pending saves and the unsaved-text question; default: the editor bridge.
        UnsavedTextGuard* editors = nullptr;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
        // Whether the desktop shows tray icons; default: asked of the desktop at launch.
        std::optional<bool> trayAvailable;
    };

    explicit AppDelegate(QObject* parent = nullptr);
    AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // How the delegate finds the main window (the first main window of the application that is not a panel)
    // and makes a new one when none is left. Set by the application.
    std::function<QWidget*()> findMainWindow;
    std::function<QWidget*()> makeMainWindow;

    // Before the first window: registers the brand font, listens to the reminder center's answers (when
    // given) and puts up the tray icon where the desktop has a tray. Unless `trayAvailable` was given, the
    // desktop is asked without waiting: the icon may come up after this returns (`trayChanged`).
    void finishLaunching(ReminderCenter* reminders);
    // How long the desktop's tray host may take to answer before the application goes on without a tray.
    static constexpr int trayQuestionLimit = 2000; // milliseconds

    // ---- Notification answers ----
    // The action key is "vesk.snooze", "vesk.done" or "default" (the notification was clicked); any other
    // key, or no path, is acknowledged and dropped. Clicking also brings the main window forward.
    void answerNotification(const QString& actionKey, const std::optional<QString>& path);
    bool hasPendingAnswers() const { return m_answers->hasPending(); }
    // The answers not yet carried out, kept for the main windows.
    NotificationAnswerQueue* answers() const { return m_answers; }

    // ---- Windows ----
    // Activates the application and fronts its main window (restoring it when minimised); makes a new main
    // window when none is left.
    void bringWindowForward();
    // A later launch or a click on the tray icon: front the main window, or make one.
    void reopen();
    // The application keeps running with no window only where a tray icon stays to reach it.
    bool keepsRunningWithoutWindow() const { return m_trayAvailable; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The tray icon's menu: "New Note", "Dictate a Note", and Quit.
    QMenu* trayMenu() const { return m_trayMenu; }

    // ---- Quitting ----
    // Flushes every editor's pending save, then asks about text that still could not be written. True when
    // quitting may go on.
    bool shouldTerminate();
    // The desktop session is ending: the same question when the session lets us ask (`mayAsk`); otherwise
    // the pending saves are flushed and nothing is asked. False when the user chose to stay, which cancels
    // the end of the session.
    bool commitData(bool mayAsk);
    void commitData(QSessionManager& manager);

Q_SIGNALS:
    void newNoteRequested();
    void dictateNoteRequested();
    void quitRequested();
    // The tray icon came up: the application now keeps running without a window.
    void trayChanged();

private:
    void askForTray();
    void putUpTray();
    void onReminderAction(const ReminderAction& action);
    UnsavedTextGuard& editors();

    Options m_options;
    std::unique_ptr<UnsavedTextGuard> m_ownEditors;
    NotificationAnswerQueue* m_answers = nullptr;
    bool m_trayAvailable = false;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
};

} // namespace vesk
