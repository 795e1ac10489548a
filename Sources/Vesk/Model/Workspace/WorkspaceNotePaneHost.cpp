/*
 * Connects a note pane to the workspace: most calls are passed straight on, but the store is owned
 * here and replaced whenever the session or the vault changes. Links are looked up in the
 * session's index when there is one, and by the base class otherwise. Finding a linked note
 * queries the index on the thread pool and answers later on the main thread; the other lookups
 * answer within the call.
 */
#include "Model/Workspace/WorkspaceNotePaneHost.h"

#include "Model/Workspace/Workspace.h"

#include "Model/Session/VaultSession.h"
#include "Model/Workspace/WorkspaceTitles.h"

#include "Index/NoteIndex.h"
#include "Model/NotePane/NoteStore.h"
#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

WorkspaceNotePaneHost::WorkspaceNotePaneHost(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace)
{
    connect(&workspace, &Workspace::sessionChanged, this, &WorkspaceNotePaneHost::rebuildStore);
    connect(&workspace, &Workspace::vaultChanged, this, &WorkspaceNotePaneHost::rebuildStore);
    // The signals tell only of later changes, so a session or vault already open is picked up
    // here.
    rebuildStore();
}

WorkspaceNotePaneHost::~WorkspaceNotePaneHost() = default;

WorkspaceNotePaneHost& WorkspaceNotePaneHost::of(Workspace& workspace)
{
    // The host is a direct child of its workspace, so a second call finds the first one's host and
    // both share one store.
    if (auto* host = workspace.findChild<WorkspaceNotePaneHost*>(QString(), Qt::FindDirectChildrenOnly))
        return *host;
    return *new WorkspaceNotePaneHost(workspace, &workspace);
}

void WorkspaceNotePaneHost::rebuildStore()
{
    // A session takes precedence over the bare vault. Either way the previous store is destroyed,
    // so a pointer from store() must be fetched again after storeChanged; with neither open it is
    // null.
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

// Named paths are listed before this returns, and a full listing follows in the background.
void WorkspaceNotePaneHost::reload(const QStringList& changed) { m_workspace.reload(changed); }

void WorkspaceNotePaneHost::refreshFolders() { m_workspace.refreshFolders(); }

std::optional<QString> WorkspaceNotePaneHost::renameNote(const Note& note, const QString& name)
{
    return m_workspace.renameNote(note, name);
}

std::optional<QString> WorkspaceNotePaneHost::documentLinkedAs(const QString& target, const std::optional<QString>& from)
{
    // A miss can make the workspace list the vault again within this call. From Work/Plan.md, a
    // target page.html is tried as Work/page.html, then as page.html.
    const std::optional<VaultDocument> document = m_workspace.document(target, from);
    return document ? std::optional<QString>(document->relativePath) : std::nullopt;
}

void WorkspaceNotePaneHost::findLinkedNote(const QString& target, const std::optional<QString>& from,
                                           std::function<void(std::optional<QString>)> done)
{
    VaultSession* session = m_workspace.session();
    std::shared_ptr<NoteIndex> index = session ? session->index() : nullptr;
    if (!index)
        return NotePaneHost::findLinkedNote(target, from, std::move(done));
    QPointer<WorkspaceNotePaneHost> self(this);
    // The task shares ownership of the index, which therefore outlives a session closed meanwhile.
    QThreadPool::globalInstance()->start([self, index, target, from, done = std::move(done)]() mutable {
        std::optional<QString> resolved = index->linkResolution(target, from.value_or(QString()));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, target, from, resolved = std::move(resolved), done = std::move(done)] {
                // If the host is gone by now, done is never called.
                if (!self)
                    return;
                // The index may know a note the published list lacks; naming it to reload lists it
                // at once, so the check below can find it.
                if (resolved && !self->note(*resolved))
                    self->reload({*resolved});
                if (resolved && self->note(*resolved))
                    return done(resolved);
                // Reached when the index resolved nothing, or named a note that is still not
                // listed after the reload.
                done(self->listedLinkTarget(target, from));
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> WorkspaceNotePaneHost::fileLinkedAs(const QString& target, const std::optional<QString>& from)
{
    VaultSession* session = m_workspace.session();
    std::shared_ptr<NoteIndex> index = session ? session->index() : nullptr;
    const NoteStore* noteStore = store();
    // The store is needed as well as the index, because it supplies the vault's root.
    if (!index || !noteStore)
        return NotePaneHost::fileLinkedAs(target, from);
    return index->linkedFile(target, from.value_or(QString()), noteStore->vault().root());
}

bool WorkspaceNotePaneHost::openDocument(const QString& path) { return m_workspace.openDocument(path); }

void WorkspaceNotePaneHost::setFolderError(const QString& sentence) { m_workspace.setFolderError(sentence); }

bool WorkspaceNotePaneHost::assistantCanAsk() const { return m_workspace.canSuggestTitles(); }

bool WorkspaceNotePaneHost::titleDeclined(const QString& path) const
{
    return m_workspace.declinedTitleProposals().contains(path);
}

std::optional<QString> WorkspaceNotePaneHost::pendingTitleProposalPath() const
{
    const std::shared_ptr<TitleProposal>& proposal = m_workspace.pendingTitleProposal();
    return proposal ? std::optional<QString>(proposal->path()) : std::nullopt;
}

void WorkspaceNotePaneHost::proposeTitle(const QString& path, const QString& noteName, const QString& text)
{
    m_workspace.proposeTitle(path, noteName, text);
}

} // namespace vesk
