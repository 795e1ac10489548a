#pragma once

// The context menu of every note row: "Move to", "Icon", the priority toggle, "Remove Reminder", "Show in File
// Manager" and "Move to Trash". The menu decides only what to offer and with which labels; every command is
// carried out by the `NoteMenuActions` it is given (the workspace, through the sidebar). Main thread only.

#include "Reminders/ReminderSchedule.h"
#include "Vault/Charms.h"
#include "Vault/Note.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace vesk {

class NoteMenuActions {
public:
    virtual ~NoteMenuActions() = default;
    virtual void move(const Note& note, const QString& folder) = 0;           // "" is the vault root
    virtual void setNoteIcon(const Note& note, const std::optional<QString>& symbol) = 0;
    virtual void setPriority(const Note& note, bool flagged) = 0;
    virtual void removeReminder(const Note& note) = 0;
    virtual void trashNote(const Note& note) = 0;
    // Shows the file selected in the file manager.
    virtual void showInFileManager(const QString& url);
};

class Workspace;

// The commands carried out by the workspace.
class WorkspaceNoteActions final : public NoteMenuActions {
public:
    explicit WorkspaceNoteActions(Workspace& workspace) : m_workspace(workspace) {}
    void move(const Note& note, const QString& folder) override;
    void setNoteIcon(const Note& note, const std::optional<QString>& symbol) override;
    void setPriority(const Note& note, bool flagged) override;
    void removeReminder(const Note& note) override;
    void trashNote(const Note& note) override;

private:
    Workspace& m_workspace;
};

// What the menu reads of the vault when it is built.
struct NoteMenuState {
    QStringList destinations;                  // the folders a note may move into, in tree order
    std::vector<NoteIndexReminder> reminders;  // the session's list; empty without a session
    QSet<QString> flaggedNotes;                // the session's flagged set
};

namespace NoteContextMenu {

// The workspace's folders, reminders and flagged notes as the menu reads them now.
NoteMenuState stateOf(const Workspace& workspace);

// The charms whose symbol the desktop can draw, in catalogue order; worked out once per process.
const std::vector<Charm>& available();
std::vector<Charm> charms(Charm::Group group);
// The note's first reminder, and whether the note counts as flagged (its reminder row, else the set).
std::optional<NoteIndexReminder> reminder(const Note& note, const NoteMenuState& state);
bool flagged(const Note& note, const NoteMenuState& state);

// A new menu for the note (owned by `parent`).
QMenu* build(const Note& note, const NoteMenuState& state, NoteMenuActions& actions, QWidget* parent = nullptr);

} // namespace NoteContextMenu
} // namespace vesk
