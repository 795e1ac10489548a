#pragma once

// The menus every desktop application offers that the toolkit does not build on Linux: Edit (Undo, Redo,
// Cut, Copy, Paste, Paste and Match Style, Select All, Find…) and Help (About Vesk).
//
// The Edit items act on the focused text field or text editor (QLineEdit, QTextEdit, QPlainTextEdit): the
// one with the keyboard focus, or, while a menu has it, the one that had it last. Their enabled states follow
// that widget each time the focus moves and each time the menu opens. Typed shortcuts mostly never reach
// these items: the text widgets take their standard keys themselves, so an item only has to be right when it
// is chosen from the menu. The clipboard is read only as the menu opens: on X11 asking whether it holds text
// is a round trip to the X server and, when another program owns it, a wait for that program's answer (up to
// seconds), which a focus change must never cost. Until the menu opens, Paste follows editability alone. "Paste and Match Style" pastes the clipboard's plain text and is offered by the
// rich editors (QTextEdit and the note editor); a field pastes plain text anyway. "Find…" is the window's own
// find (the caller's function), enabled whenever one is given.
//
// Main thread only. The menus and items belong to this object, a child of the window.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace vesk {

class LinkUndoStack;

class StandardCommands final : public QObject {
    Q_OBJECT
public:
    // Adds Edit before `before` (the View menu's action; the end of the bar when null) and Help at the end.
    StandardCommands(QMainWindow* window, QAction* before, std::function<void()> find);

    QMenu* editMenu() const { return m_edit; }
    QMenu* helpMenu() const { return m_help; }
    // The items by title without mnemonic ("Undo", "Paste and Match Style", "About Vesk").
    QAction* action(const QString& title) const;
    // The text widget the Edit items act on now, or null.
    QWidget* target() const;
    void updateEnabled();
    // The window's history of link writes, which Undo and Redo act on while no text widget has the focus.
    void setLinkHistory(LinkUndoStack* history);

    // The About box's words: the product name, its version and build, and what Vesk is.
    static QString aboutText();
    // Test seam: how many times any StandardCommands read the clipboard so far.
    static int clipboardReadsForTesting();

private:
    QAction* add(QMenu* menu, const QString& text, const QKeySequence& shortcut, std::function<void(QWidget*)> run);
    void followFocus(QWidget* now);
    void editMenuOpening();
    void showAbout();

    QPointer<QMainWindow> m_window;
    QPointer<QWidget> m_target;
    QPointer<LinkUndoStack> m_linkHistory;
    std::function<void()> m_find;
    QMenu* m_edit = nullptr;
    QMenu* m_help = nullptr;
    QList<QAction*> m_actions;
    // Whether the clipboard held text when the Edit menu last opened; unknown since it last changed.
    std::optional<bool> m_clipboardHasText;
};

} // namespace vesk
