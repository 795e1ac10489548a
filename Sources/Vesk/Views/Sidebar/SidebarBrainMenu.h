#pragma once

// The assistant's menu button in the sidebar footer: a "sparkles" button whose menu starts the assistant's
// one-click jobs (rewrite or deepen the selected note, file it, organise the vault, review the day, ask a
// question) or opens the assistant's settings. It decides which entries are usable from the assistant's
// state and the selection and hands every job to the assistant; it does no work of its own. The menu is
// rebuilt whenever the assistant, the selection or the note list changes. GUI thread only.

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace vesk {

class AssistantCommands;
class Workspace;

class SidebarBrainMenu final : public QToolButton {
    Q_OBJECT
public:
    SidebarBrainMenu(Workspace* workspace, AssistantCommands* brain, QWidget* parent = nullptr);

    // The disabled status line at the top of the menu, or empty when there is none.
    QString statusLine() const;
    void setBrain(AssistantCommands* brain);
    // Rebuilds the entries from the current state (also done on every change).
    void rebuild();

Q_SIGNALS:
    // "AI Settings…": the application opens its settings window.
    void settingsRequested();

private:
    QPointer<Workspace> m_workspace;
    QPointer<AssistantCommands> m_brain;
    QMetaObject::Connection m_brainChanged;
};

} // namespace vesk
