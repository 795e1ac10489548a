#pragma once

// The running application: it owns the workspace, the delegate and the assistant's command state for the life
// of the process, makes the main windows (each with the root view and the menus), shows the folder panel
// when the workspace asks for a vault, and decides when closing windows ends the application.
//
// Quitting: the Quit command, the tray's Quit and the end of the desktop session ask the delegate first
// (pending saves flushed, unsaved text confirmed). Closing the last main window quits after the same question
// unless a tray icon keeps the application reachable; then the application keeps running without a window.
//
// Main thread only.

#include "App/AppDelegate.h"
#include "Model/Assistant/AssistantCommands.h"
#include "Model/Workspace/Workspace.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class CaptureController;
class CaptureSettings;
class CaptureUI;
class DictationLauncher;
class WorkspaceCapture;
class MainWindow;
class ReminderCenter;
class SettingsWindow;
class AssistantEditor;
class ImportView;
struct LaunchRequest;

class VeskApp final : public QObject {
    Q_OBJECT
public:
    struct Options {
        Workspace::Options workspace;   // its `editors` default to the editor bridge
        AppDelegate::Options delegate;  // its `editors` default to the workspace's
        ReminderCenter* reminders = nullptr;
        std::shared_ptr<AssistantCommands> assistant; // default: see assistantSession
        // Without an assistant given: true makes the assistant's session (the application does), false
        // leaves the state of no provider ready.
        bool assistantSession = false;
        // The folder panel; default: a modal folder dialog. Answers the chosen folder or nothing.
        std::function<std::optional<QString>(Workspace::VaultLocationPreference)> chooseFolder;
        // Shows the settings window; default: the application's own settings window, made on first use.
        std::function<void()> showSettings;
        // Where the main window's picture is saved when the application quits (empty: nowhere); the texts
        // it shows go beside it in a file of the same name ending in ".txt".
        QString screenshotPath;
        // Registers the capture shortcut with the desktop (the application does; tests leave it off).
        bool globalHotKey = false;
    };

    explicit VeskApp(Options options, QObject* parent = nullptr);
    ~VeskApp() override;

    Workspace& workspace() { return *m_workspace; }
    AppDelegate& delegate() { return *m_delegate; }
    AssistantCommands& assistant() { return *m_assistant; }
    CaptureController& capture() { return *m_capture; }
    CaptureUI& captureUI() { return *m_captureUI; }
    // The settings window once it has been shown; null before.
    SettingsWindow* settingsWindow() const;

    // The delegate's launch step, then the first main window.
    MainWindow* start();
    MainWindow* newWindow();
    // The first open main window, or null.
    MainWindow* mainWindow() const;
    QList<MainWindow*> mainWindows() const;

    // Shows the sidebar (notes) and the inspector (panel) as asked, in the main window or in a new one.
    void restoreLayout(bool notes, bool panel);
    // Asks the delegate, then ends the application; false when the user stayed.
    bool quit();
    // A later launch handed its arguments over, or the first launch's own request.
    void follow(const LaunchRequest& request);
    bool isQuitting() const { return m_quitting; }

private:
    bool mayClose(MainWindow* window);
    void chooseVault(Workspace::VaultLocationPreference preference);
    void saveScreenshot();
    void showSettingsWindow();
    void wireCapture();
    // The main window presentations go to: the active one, else the first open one.
    QWidget* presentingWindow() const;
    // The import sheet over the presenting window while the workspace's showImport is set.
    void followShowImport();

    Options m_options;
    std::unique_ptr<UnsavedTextGuard> m_editors;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<DictationLauncher> m_launcher;
    std::unique_ptr<AssistantEditor> m_assistantEditor;
    std::shared_ptr<AssistantCommands> m_assistant;
    // Quick capture: the workspace as capture sees it outlives the controller; the presentations go first.
    std::unique_ptr<WorkspaceCapture> m_captureWorkspace;
    std::unique_ptr<CaptureSettings> m_captureSettings; // over the workspace's settings file when it names one
    std::unique_ptr<CaptureController> m_capture;
    std::unique_ptr<CaptureUI> m_captureUI;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<SettingsWindow> m_settings;
    QPointer<ImportView> m_importSheet;
    bool m_quitting = false;
};

} // namespace vesk
