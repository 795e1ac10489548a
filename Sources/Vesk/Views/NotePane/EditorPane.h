#pragma once

// The detail column of the main window: the note pane while a vault is open, otherwise the placeholder
// "No vault open" with the inspector toggle. A vault whose index could not be opened still shows the note pane
// (its notes open and save through the vault store); the warning banner says what is limited. Main thread only.

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace vesk {

class NotePane;
class Workspace;

class EditorPane final : public QWidget {
    Q_OBJECT
public:
    explicit EditorPane(Workspace* workspace, QWidget* parent = nullptr);

    NotePane* notePane() const { return m_notePane; }
    bool showsPlaceholder() const;
    QToolButton* placeholderToggle() const { return m_toggle; }

private:
    void refresh();

    Workspace& m_workspace;
    QStackedWidget* m_stack;
    QWidget* m_placeholder;
    QToolButton* m_toggle;
    QPointer<NotePane> m_notePane;
};

} // namespace vesk
