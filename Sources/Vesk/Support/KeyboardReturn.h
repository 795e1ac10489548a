#pragma once

#include <QPointer>

class QDialog;
class QWidget;

namespace vesk {

// Hands the keyboard back to the window that opened a modal dialog or panel once the dialog has gone.
//
// A dialog takes the keyboard while it is up. Under a window manager the manager gives it back to the window
// below when the dialog closes; without one nothing does: the X server drops the focus on the root window and
// keys (Return on a default button, typing in the editor) reach no Vesk window. Made before the dialog opens, a
// KeyboardReturn remembers the opener's window and the widget that had the keyboard in it; restore() raises
// and activates that window again and gives the focus back to that widget. GUI thread only.
class KeyboardReturn
{
public:
    // The opener is any widget of the window to come back to; without one, the window active now.
    explicit KeyboardReturn(QWidget* opener);

    // Does nothing once the window has been hidden or deleted, or when another window has become active.
    // The focus goes back to the remembered widget unless the window has given it to another one since.
    void restore() const;

    // Runs a modal dialog to its end, then gives the keyboard back to the dialog's parent window.
    static int exec(QDialog& dialog);
    // For a dialog opened with open() or show(): gives the keyboard back to its parent's window when it finishes.
    static void onFinished(QDialog* dialog);

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace vesk
