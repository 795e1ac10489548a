/*
 * Turns a snapshot of the vault and one note into a QMenu whose entries call back into a
 * NoteMenuActions object. stateOf() takes the snapshot, build() lays out the entries from it, and
 * a triggered entry passes its own copy of the note to the actions, which WorkspaceNoteActions
 * forwards to the workspace. Nothing is refreshed while a menu is open, so a fresh state and menu
 * are needed to show later changes.
 */
#include "Views/Sidebar/NoteContextMenu.h"

#include "Views/SymbolIcon.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"
#include "Support/OpenSafely.h"

#include <QMenu>
#include <QUuid>

namespace vesk {

void NoteMenuActions::showInFileManager(const QString& url)
{
    // Asynchronous: a file manager that never answers must not hold the window.
    OpenSafely::revealInFileManager({url});
}

void WorkspaceNoteActions::move(const Note& note, const QString& folder) { m_workspace.move(note, folder); }
void WorkspaceNoteActions::setNoteIcon(const Note& note, const std::optional<QString>& symbol)
{
    m_workspace.setNoteIcon(note, symbol);
}
void WorkspaceNoteActions::setPriority(const Note& note, bool flagged) { m_workspace.setPriority(note, flagged); }
void WorkspaceNoteActions::removeReminder(const Note& note) { m_workspace.removeReminder(note); }
void WorkspaceNoteActions::trashNote(const Note& note) { m_workspace.trashNote(note); }

namespace NoteContextMenu {

// Without a session the reminders and flags stay empty, so the menu then offers "Mark as Priority"
// and no "Remove Reminder".
NoteMenuState stateOf(const Workspace& workspace)
{
    NoteMenuState state;
    state.destinations = workspace.tree().noteDestinations();
    if (const VaultSession* session = workspace.session()) {
        state.reminders = session->reminders();
        state.flaggedNotes = session->flaggedNotes();
    }
    return state;
}

const std::vector<Charm>& available()
{
    // Filled on the first call and kept, so the symbol look-ups are not repeated for each menu;
    // symbols that become drawable later are not picked up.
    static const std::vector<Charm> charms = [] {
        std::vector<Charm> result;
        for (const Charm& charm : Charm::catalog())
            if (SymbolIcon::available(charm.id))
                result.push_back(charm);
        return result;
    }();
    return charms;
}

std::vector<Charm> charms(Charm::Group group)
{
    std::vector<Charm> result;
    for (const Charm& charm : available())
        if (charm.group == group)
            result.push_back(charm);
    return result;
}

std::optional<NoteIndexReminder> reminder(const Note& note, const NoteMenuState& state)
{
    for (const NoteIndexReminder& reminder : state.reminders)
        if (reminder.path == note.relativePath)
            return reminder;
    return std::nullopt;
}

// The reminder row wins even when it disagrees: a row with `flagged` false gives false although
// the set contains the path. The set counts only for notes without a reminder.
bool flagged(const Note& note, const NoteMenuState& state)
{
    if (const std::optional<NoteIndexReminder> row = reminder(note, state))
        return row->flagged;
    return state.flaggedNotes.contains(note.relativePath);
}

// The entries copy the note, so the caller's may go away, but they keep a plain pointer to
// `actions`, which must outlive the menu.
QMenu* build(const Note& note, const NoteMenuState& state, NoteMenuActions& actions, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    NoteMenuActions* target = &actions;

    QMenu* moveTo = menu->addMenu(QObject::tr("Move to"));
    moveTo->addAction(QObject::tr("Vault root"), [target, note] { target->move(note, QString()); });
    moveTo->addSeparator();
    // The folder is stored as the action's data too, so an entry can be identified without parsing
    // its label; "Vault root" carries none.
    for (const QString& folder : state.destinations)
        moveTo->addAction(folder, [target, note, folder] { target->move(note, folder); })->setData(folder);

    QMenu* icon = menu->addMenu(QObject::tr("Icon"));
    icon->addAction(QObject::tr("None"), [target, note] { target->setNoteIcon(note, std::nullopt); });
    icon->addSeparator();
    for (const Charm::Group group : Charm::allGroups()) {
        const std::vector<Charm> members = charms(group);
        // Skips a group with no drawable symbol, which would otherwise open as an empty submenu.
        if (members.empty())
            continue;
        QMenu* groupMenu = icon->addMenu(title(group));
        for (const Charm& charm : members) {
            // Captures a copy of the id, since `members` and its charms are gone after this round
            // of the loop, long before the click.
            QAction* action = groupMenu->addAction(SymbolIcon::icon(charm.id), charm.label,
                                                   [target, note, id = charm.id] { target->setNoteIcon(note, id); });
            action->setData(charm.id);
        }
    }

    // Read once for both label and command: an entry labelled "Clear Priority" sends false even if
    // the flag changes while the menu is open.
    const bool isFlagged = flagged(note, state);
    menu->addAction(isFlagged ? QObject::tr("Clear Priority") : QObject::tr("Mark as Priority"),
                    [target, note, isFlagged] { target->setPriority(note, !isFlagged); });
    if (reminder(note, state))
        menu->addAction(QObject::tr("Remove Reminder"), [target, note] { target->removeReminder(note); });
    menu->addSeparator();
    menu->addAction(QObject::tr("Show in File Manager"), [target, url = note.url] { target->showInFileManager(url); });
    QAction* trash = menu->addAction(QObject::tr("Move to Trash"), [target, note] { target->trashNote(note); });
    // A dynamic property marks the entry as destructive for code that inspects the action; it does
    // not change what the click does.
    trash->setProperty("destructive", true);
    return menu;
}

} // namespace NoteContextMenu
} // namespace vesk
