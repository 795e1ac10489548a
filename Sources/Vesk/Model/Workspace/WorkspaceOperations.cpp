// The workspace's file operations on notes and folders: create, rename, move, trash and restore. Each does
// its file work through the vault, tells the session what moved or went away (held text, departures and
// the index follow), reloads the lists and lets the selection follow the file.

#include "Model/Workspace/Workspace.h"

#include "Support/Error.h"
#include "Vault/VaultWriteError.h"

#include <QTimer>

namespace vesk {

namespace {

// Picks out the one failure that callers word differently: a name already taken. The pointer form
// of dynamic_cast gives null for any other exception type, so such errors answer false and get the
// general sentence.
bool isNameClash(const std::exception& error)
{
    const auto* write = dynamic_cast<const VaultWriteError*>(&error);
    return write && write->kind() == VaultWriteError::Kind::alreadyExists;
}

// The root has two spellings here, the empty string and "/". Only the wording of move's clash
// message depends on it.
bool isRoot(const QString& folder) { return folder.isEmpty() || folder == QStringLiteral("/"); }

} // namespace

// An unchanged message emits nothing, so the same failure twice in a row notifies listeners once.
// Absent means that no error is set.
void Workspace::setFolderError(const std::optional<QString>& message)
{
    if (m_folderError == message)
        return;
    m_folderError = message;
    Q_EMIT folderErrorChanged();
}

// Callers run this before they touch a file, while the paths the editors know are still valid.
// Without editors in the options it does nothing.
void Workspace::flushPendingSaves()
{
    if (m_options.editors)
        m_options.editors->flushAllPendingSaves();
}

// The request goes out 100 ms later, after the caller has returned. The timer has the workspace as
// its context, so it is dropped if the workspace goes away first.
void Workspace::focusEditorSoon()
{
    QTimer::singleShot(100, this, [this] { Q_EMIT focusEditorRequested(); });
}

// Returns the new note's path, or absent when no note was made. Without a vault the call turns
// into a request to choose one, and the note is not created afterwards.
std::optional<QString> Workspace::newNote(const QString& folder)
{
    if (!m_vault) {
        chooseVault(VaultLocationPreference::noPreference);
        return std::nullopt;
    }
    Note note;
    try {
        note = m_vault->createNote(Vault::untitledName(), folder, QString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The list is reloaded before the selection changes, so the selection names a note that can
    // already be listed.
    reload({note.relativePath});
    setSelection(note.relativePath);
    focusEditorSoon();
    return note.relativePath;
}

// Only the folders are refreshed, since a new folder brings no notes with it. Absent means nothing
// was created; a failure has then been put into the folder error.
std::optional<QString> Workspace::createFolder(const QString& name, const QString& parent)
{
    if (!m_vault)
        return std::nullopt;
    QString created;
    try {
        created = m_vault->createFolder(name, parent);
    } catch (const std::exception& error) {
        setFolderError(describeError(error));
        return std::nullopt;
    }
    refreshFolders();
    return created;
}

// Renames on disk first; a failure there leaves session, lists and selection as they were.
// Afterwards the session learns of the folder as one move, while followStructureChange gets one
// entry for each note beneath it.
void Workspace::renameFolder(const QString& path, const QString& name)
{
    if (!m_vault)
        return;
    // Held text has to reach the old path while that path still exists.
    flushPendingSaves();
    QString renamed;
    try {
        renamed = m_vault->renameFolder(path, name);
    } catch (const std::exception& error) {
        setFolderError(isNameClash(error)
                           ? QStringLiteral("Couldn't rename that folder \u2014 one called ") + name
                                 + QStringLiteral(" already exists beside it.")
                           : QStringLiteral("Couldn't rename that folder: ") + describeError(error));
        return;
    }
    if (m_session)
        m_session->notesMoved({{path, renamed}});
    // Maps old paths to new ones by swapping the prefix. With path "Work" and renamed "Jobs",
    // mid(4) of "Work/a.md" is "/a.md", which gives "Jobs/a.md". The slash added in the test keeps
    // "Workshop/b.md" out.
    QHash<QString, QString> moves;
    // The selection is entered on its own because it may name a path that is not among the listed
    // notes. If it is listed too, the loop below inserts the same pair again.
    if (m_selection && m_selection->startsWith(path + u'/'))
        moves.insert(*m_selection, renamed + m_selection->mid(path.size()));
    for (const Note& note : notes())
        if (note.relativePath.startsWith(path + u'/'))
            moves.insert(note.relativePath, renamed + note.relativePath.mid(path.size()));
    followStructureChange(moves, {});
    if (m_session)
        m_session->rebuildAfterBulkChange();
}

// An empty folder or "/" stands for the vault root in the message. The selection follows only if
// it named this very note.
void Workspace::move(const Note& note, const QString& folder)
{
    if (!m_vault)
        return;
    flushPendingSaves();
    QString moved;
    try {
        moved = m_vault->moveNote(note.relativePath, folder);
    } catch (const std::exception& error) {
        setFolderError(isNameClash(error)
                           ? QStringLiteral("Couldn't move ") + note.title
                                 + QStringLiteral(": a note with that name is already in ")
                                 + (isRoot(folder) ? QStringLiteral("the vault root") : folder) + QStringLiteral(".")
                           : QStringLiteral("Couldn't move ") + note.title + QStringLiteral(": ") + describeError(error));
        return;
    }
    if (m_session)
        m_session->noteMoved(note.relativePath, moved);
    // Both paths are passed, so that the old entry can go and the new one can appear in one
    // reload.
    reload({note.relativePath, moved});
    if (m_selection == note.relativePath)
        setSelection(moved);
}

// Returns the note's new path, which may be needed by a caller still holding the old one. On
// absent with a vault open, the reason is already in the folder error.
std::optional<QString> Workspace::renameNote(const Note& note, const QString& name)
{
    if (!m_vault)
        return std::nullopt;
    flushPendingSaves();
    QString renamed;
    try {
        renamed = m_vault->renameNote(note.relativePath, name);
    } catch (const std::exception& error) {
        setFolderError(isNameClash(error)
                           ? QStringLiteral("Couldn't rename this note \u2014 one called \u201C") + name
                                 + QStringLiteral("\u201D is already in this folder.")
                           : QStringLiteral("Couldn't rename this note: ") + describeError(error));
        return std::nullopt;
    }
    if (m_session)
        m_session->noteMoved(note.relativePath, renamed);
    reload({note.relativePath, renamed});
    if (m_selection == note.relativePath)
        setSelection(renamed);
    return renamed;
}

// The editors are flushed first, so the trashed file holds the latest typed text.
void Workspace::trashNote(const Note& note)
{
    if (!m_vault)
        return;
    flushPendingSaves();
    try {
        m_vault->trashNote(note.relativePath);
    } catch (const std::exception& error) {
        setFolderError(QStringLiteral("Couldn't move ") + note.title + QStringLiteral(" to the trash: ")
                       + describeError(error));
        return;
    }
    if (m_session)
        m_session->notesTrashed({note.relativePath});
    // The selection stays: a selection naming the trashed note simply finds no listed note any more.
    reload({note.relativePath});
}

// The session is given the folder's path alone, whereas followStructureChange needs the path of
// each note that went with it.
void Workspace::trashFolder(const QString& path)
{
    if (!m_vault)
        return;
    flushPendingSaves();
    try {
        m_vault->trashFolder(path);
    } catch (const std::exception& error) {
        setFolderError(describeError(error));
        return;
    }
    if (m_session)
        m_session->notesTrashed({path});
    // Collected like the moves in renameFolder: the selection separately, since it may not be
    // listed, and the slash so that a sibling sharing the prefix stays.
    QSet<QString> removed;
    if (m_selection && m_selection->startsWith(path + u'/'))
        removed.insert(*m_selection);
    for (const Note& note : notes())
        if (note.relativePath.startsWith(path + u'/'))
            removed.insert(note.relativePath);
    followStructureChange({}, removed);
    if (m_session)
        m_session->rebuildAfterBulkChange();
}

// The vault decides where the entry lands, so everything after the restore uses the returned path
// and not the entry.
void Workspace::restoreTrashed(const TrashedNote& entry)
{
    if (!m_vault)
        return;
    QString restored;
    try {
        restored = m_vault->restoreTrashedNote(entry);
    } catch (const std::exception& error) {
        setFolderError(describeError(error));
        return;
    }
    reload({restored});
    // A path without an indexed kind is selected just as a note is; any other kind is opened as a
    // document.
    const auto kind = Vault::indexedKind(restored);
    if (!kind || *kind == Vault::IndexedKind::note)
        setSelection(restored);
    else
        openDocument(restored);
    if (m_session)
        m_session->rebuildAfterBulkChange();
}

} // namespace vesk
