/*
 * Lets a note pane work on the workspace: it supplies a note store for the open vault, forwards
 * selection and reload calls, and handles renames and document links itself. The store is replaced
 * whenever the workspace announces a new session or vault, and the old one is already destroyed
 * when storeChanged is emitted, so a pointer from store() must be fetched again then. Failed
 * renames return nothing and leave a sentence for the user through setFolderError.
 */
#include "WorkspaceNotePaneHost.h"

#include "Workspace.h"

#include "Markdown/UnicodeText.h"
#include "Support/Error.h"
#include "Vault/VaultWriteError.h"

#include <QFileInfo>

namespace vesk {

WorkspaceNotePaneHost::WorkspaceNotePaneHost(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace)
{
    connect(&workspace, &Workspace::sessionChanged, this, &WorkspaceNotePaneHost::rebuildStore);
    connect(&workspace, &Workspace::vaultChanged, this, &WorkspaceNotePaneHost::rebuildStore);
    // The signals tell only of later changes; this covers a vault that is already open.
    rebuildStore();
}

WorkspaceNotePaneHost::~WorkspaceNotePaneHost() = default;

// The host is made as a direct child of the workspace, so the next call finds the same one and it
// is destroyed with the workspace.
WorkspaceNotePaneHost& WorkspaceNotePaneHost::of(Workspace& workspace)
{
    if (auto* host = workspace.findChild<WorkspaceNotePaneHost*>(QString(), Qt::FindDirectChildrenOnly))
        return *host;
    return *new WorkspaceNotePaneHost(workspace, &workspace);
}

void WorkspaceNotePaneHost::rebuildStore()
{
    // A session takes precedence; the vault alone is used only when there is none, and with
    // neither store() returns null.
    if (VaultSession* session = m_workspace.session())
        m_store = std::make_unique<SessionNoteStore>(*session);
    else if (m_workspace.vault())
        m_store = std::make_unique<VaultOnlyNoteStore>(*m_workspace.vault());
    else
        m_store.reset();
    Q_EMIT storeChanged();
}

NoteStore* WorkspaceNotePaneHost::store() const { return m_store.get(); }

const std::vector<Note>& WorkspaceNotePaneHost::notes() const { return m_workspace.notes(); }

std::optional<QString> WorkspaceNotePaneHost::selection() const { return m_workspace.selection(); }

void WorkspaceNotePaneHost::select(const std::optional<QString>& path) { m_workspace.setSelection(path); }

void WorkspaceNotePaneHost::reload() { m_workspace.reload(); }

void WorkspaceNotePaneHost::refreshFolders() { m_workspace.refreshFolders(); }

std::optional<QString> WorkspaceNotePaneHost::renameNote(const Note& note, const QString& name)
{
    if (!m_workspace.vault())
        return std::nullopt;
    // Pending text is flushed while the old path still names the note, before the file moves.
    if (flushEditors)
        flushEditors();
    QString renamed;
    try {
        renamed = m_workspace.vault()->renameNote(note.relativePath, name);
    } catch (const VaultWriteError& error) {
        if (error.kind() == VaultWriteError::Kind::alreadyExists)
            setFolderError(QStringLiteral("Couldn't rename this note — one called “") + name
                           + QStringLiteral("” is already in this folder."));
        else
            setFolderError(QStringLiteral("Couldn't rename this note: ") + error.description());
        return std::nullopt;
    } catch (const Error& error) {
        setFolderError(QStringLiteral("Couldn't rename this note: ") + error.description());
        return std::nullopt;
    } catch (const std::exception& error) {
        setFolderError(QStringLiteral("Couldn't rename this note: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    // An unchanged path needs no reload. Otherwise the session learns of the move before the lists
    // are read again, and the selection follows only if it is still on the old path.
    if (renamed != note.relativePath) {
        if (VaultSession* session = m_workspace.session())
            session->noteMoved(note.relativePath, renamed);
        m_workspace.reload();
        if (m_workspace.selection() == note.relativePath)
            m_workspace.setSelection(renamed);
    }
    return renamed;
}

std::optional<QString> WorkspaceNotePaneHost::documentLinkedAs(const QString& target, const std::optional<QString>& from)
{
    const QString trimmed = unicode::trimmedSpaces(target);
    const std::optional<VaultIndexedKind> kind = Vault::indexedKind(trimmed);
    if (!kind || *kind == VaultIndexedKind::note || Vault::leavesVault(trimmed) || !m_workspace.vault())
        return std::nullopt;
    // The linking note's folder is tried before the vault root: target "t" in note "a/b.md" gives
    // "a/t", then "t". A note at the root has no slash and gives only "t".
    QStringList candidates;
    if (from && from->contains(u'/'))
        candidates << from->left(from->lastIndexOf(u'/')) + u'/' + trimmed;
    candidates << trimmed;
    for (const QString& candidate : candidates) {
        for (const VaultDocument& document : m_workspace.documents())
            if (document.relativePath == candidate)
                return candidate;
        // The disk is asked as well, for a file the document list does not hold. This happens per
        // candidate, so an unlisted file beside the note wins over a listed one at the root.
        if (QFileInfo::exists(m_workspace.vault()->url(candidate)))
            return candidate;
    }
    return std::nullopt;
}

bool WorkspaceNotePaneHost::openDocument(const QString& path) { return m_workspace.openDocument(path); }

void WorkspaceNotePaneHost::setFolderError(const QString& sentence)
{
    // The sentence stays until the next failure replaces it or clearFolderError() removes it.
    m_folderError = sentence;
    Q_EMIT folderErrorChanged();
}

void WorkspaceNotePaneHost::clearFolderError()
{
    m_folderError.reset();
    Q_EMIT folderErrorChanged();
}

} // namespace vesk
