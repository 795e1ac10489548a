#pragma once

#include <QPointer>
#include <qwindowdefs.h>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace vesk {

// Hands the keyboard back to the window that opened a modal dialog or panel once the dialog has gone.
//
// A dialog takes the keyboard while it is up. Under a window manager the manager gives it back to the window
// below when the dialog closes; without one nothing does: the X server drops the focus on the root window and
// keys (Return on a default button, typing in the editor) reach no Vesk window. Made before the dialog opens, a
// KeyboardReturn remembers the opener's window and the widget that had the keyboard in it; restore() raises
// and activates that window again and gives the focus back to that widget.
//
// It takes the keyboard back only when it was Vesk's as the dialog went: nobody's, the dialog's own or another
// Vesk window's. A user who clicked into another program and typed there, then closed the dialog from a taskbar
// (which does not focus it first), keeps typing into that program. Qt cannot tell that from nobody having the
// keyboard (it has no active window in either case), so the window system is asked which window has it, at the
// moment a dialog's window goes: before its going moves the focus (to the window manager's frame, say).
// GUI thread only.
class KeyboardReturn
{
public:
    // The window that has the keyboard as the window system says: a native window id; 0 when no program's window
    // has it (X's "none" and "pointer root", a root window, the window manager's own window); absent where the
    // system does not say (any platform but X11, or an X server that does not answer). By default the
    // application's own X connection is asked.
    using KeyboardHolder = std::function<std::optional<WId>()>;

    // The opener is any widget of the window to come back to; without one, the window active now. Until it is
    // destroyed, the keyboard's holder is noted whenever a window of the application shown after it goes.
    explicit KeyboardReturn(QWidget* opener, KeyboardHolder holder = {});

    // Does nothing once the window has been hidden or deleted, when another window has become active, or when
    // another program had the keyboard as the last noted window went (or has it now, when none went). The focus
    // goes back to the remembered widget unless the window has given it to another one since.
    void restore() const;

    // Runs a modal dialog to its end, then gives the keyboard back to the dialog's parent window.
    static int exec(QDialog& dialog, KeyboardHolder holder = {});
    // For a dialog opened with open() or show(): gives the keyboard back to its parent's window when it finishes.
    static void onFinished(QDialog* dialog, KeyboardHolder holder = {});

private:
    class Watch;

    // Notes the holder when this dialog's window goes, and no other's.
    KeyboardReturn(QWidget* opener, QDialog* dialog, KeyboardHolder holder);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    std::shared_ptr<Watch> m_watch;
};

} // namespace vesk
