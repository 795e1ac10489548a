#pragma once

// The "Capture" menu of a main window: the capture panel, the daily-note commands and the template picker.
// No item is ever disabled; the menu shows no state. The menu shortcuts work while Vesk is active; the
// system-wide hot key is separate.

#include <QKeySequence>
#include <QObject>

#include <functional>

class QMainWindow;
class QMenu;

namespace vesk {

class CaptureController;

class CaptureCommands final : public QObject {
    Q_OBJECT

public:
    // `insertTemplate` opens the template picker (in the mode the application holds).
    CaptureCommands(QMainWindow* window, CaptureController* controller, std::function<void()> insertTemplate);

    QMenu* menu() const { return m_menu; }
    // "Quick Capture": the menu's shortcut, which the capture panel answers too while it has the keyboard.
    static QKeySequence quickCaptureShortcut() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K); }

private:
    QMenu* m_menu;
};

} // namespace vesk
