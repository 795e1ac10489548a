#pragma once

// The detail column of the main window. While the workspace holds a vault session it shows the note pane;
// without one (no vault yet, or a vault whose index could not be opened) it shows the placeholder "No vault
// open" / "Open a vault to start writing.". The note pane is made when a session first appears and then
// follows the workspace's sessions itself.
//
// The column's items of the window toolbar come with it (`toolbarItems()`): the note pane's (bell, dictation,
// inspector tabs and toggle) while the note pane shows, else the placeholder's one item, the inspector toggle,
// so that the inspector can be opened and closed either way. Both toggles follow Workspace::showInspector.
// The column's window title is the note pane's while it shows, else empty. Main thread only.

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace vesk {

class DictationService;
class NotePane;
class ReminderCenter;
class Workspace;

class EditorPane final : public QWidget {
    Q_OBJECT
public:
    explicit EditorPane(Workspace* workspace, QWidget* parent = nullptr);

    // Handed to the note pane, now or when it is made. Not owned.
    void setReminderCenter(ReminderCenter* center);
    void setDictation(DictationService* dictation);

    // Null until the workspace first holds a session.
    NotePane* notePane() const;
    bool showsPlaceholder() const;
    QWidget* placeholder() const { return m_placeholder; }
    // The placeholder's toolbar item.
    QToolButton* placeholderToggle() const { return m_toggle; }
    // What the window puts in its toolbar for this column.
    QWidget* toolbarItems() const { return m_toolbarItems; }

private:
    void refresh();
    void refreshToggle();
    void followTitle();

    Workspace& m_workspace;
    QStackedWidget* m_stack;
    QWidget* m_placeholder;
    QWidget* m_toolbarItems;
    QToolButton* m_toggle;
    QPointer<NotePane> m_notePane;
    ReminderCenter* m_reminders = nullptr;
    QPointer<DictationService> m_dictation;
};

} // namespace vesk
