#pragma once

// A window of the main window group: the root view as its content, the application's menus, at least
// 900 × 560 pixels. Closing asks the application first (the last window may have to ask about unsaved text
// before the application ends). Deleted when closed. Main thread only.

#include <QMainWindow>

#include <functional>

class QToolBar;

namespace vesk {

class RootView;
class StandardCommands;
class VeskCommands;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int minimumContentWidth = 900;
    static constexpr int minimumContentHeight = 560;

    // The toolbar comes with the root's working face: at once when the face is there, else when it is first
    // built (after the onboarding or the welcome view), so both paths give the same window.
    void setRoot(RootView* root);
    // The toolbar row over the working face; null until that face is built.
    QToolBar* toolbar() const { return m_toolbar; }
    RootView* root() const { return m_root; }
    VeskCommands* commands() const { return m_commands; }
    void setCommands(VeskCommands* commands) { m_commands = commands; }
    // The Edit and Help menus.
    StandardCommands* standardCommands() const { return m_standard; }
    void setStandardCommands(StandardCommands* commands) { m_standard = commands; }

    // Asked when the window is about to close; false keeps it open.
    std::function<bool(MainWindow*)> mayClose;

protected:
    void closeEvent(QCloseEvent* event) override;

Q_SIGNALS:
    // The root's working face (sidebar, note pane, inspector) was built and its toolbar added.
    void workingFaceReady();

private:
    void addWorkingToolbar();

    RootView* m_root = nullptr;
    QToolBar* m_toolbar = nullptr;
    VeskCommands* m_commands = nullptr;
    StandardCommands* m_standard = nullptr;
};

} // namespace vesk
