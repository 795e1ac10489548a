#pragma once

// The application's own menu items in one main window's menu bar: File (new note, folder, reminder,
// dictation, window, open vault; import and export; settings and quit) and View (the layout commands and
// the assistant's commands), each with its fixed shortcut. Items only call the workspace, the assistant and
// the application; their enabled state follows what those publish. Main thread only.
//
// Shortcuts take Ctrl for Command, Alt for Option and Super for Control.

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace vesk {

class AssistantCommands;
class Workspace;

class VeskCommands final : public QObject {
    Q_OBJECT
public:
    // What the items ask of the application rather than of the workspace.
    struct Application {
        std::function<void()> newWindow;
        // Restores the layout in the main window, making one when none is left.
        std::function<void(bool notes, bool panel)> restoreLayout;
        std::function<void()> dictateNewNote;
        std::function<void()> showSettings; // absent: no settings window in this build
        std::function<void()> quit;
        // Whether the main window shows the first-run onboarding in place of its content.
        std::function<bool()> showsOnboarding;
    };

    // Adds the menus to `window`'s menu bar; the items belong to this object, a child of the window.
    VeskCommands(QMainWindow* window, Workspace* workspace, AssistantCommands* assistant, Application application);

    // The items by their titles, for tests and for the main window's own use.
    QAction* action(const QString& title) const;
    QMenu* fileMenu() const { return m_file; }
    QMenu* viewMenu() const { return m_view; }

    bool canShowLayout() const;
    // Re-evaluates every item's enabled condition; runs whenever the workspace or the assistant publishes.
    void updateEnabled();

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run);

    QPointer<Workspace> m_workspace;
    QPointer<AssistantCommands> m_assistant;
    Application m_application;
    QMenu* m_file = nullptr;
    QMenu* m_view = nullptr;
    QList<QAction*> m_actions;
};

} // namespace vesk
