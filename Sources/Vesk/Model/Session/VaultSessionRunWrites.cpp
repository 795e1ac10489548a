// Writes and moves made in a run on a worker thread, such as an applied plan's notes. The worker marks each
// file in the watcher itself before it changes it, so the session's own changes never come back as another
// program's one event at a time (a plan of 500 moves would otherwise reach the session as 500 renames to read
// and index again, and a list refresh per watcher batch). Written files are reported as the run goes, so disk
// revisions and the workspace follow; the run's end is taken as one change: one rebuild of the index, one word
// to the owner.

#include "Model/Session/VaultSession.h"
#include "Model/Session/VaultSessionTasks.h"

#include "Vault/Vault.h"

namespace vesk {

std::function<bool(const QString& url)> VaultSession::ownChangeMarker() const
{
    return m_watcher->ignorer();
}

void VaultSession::notesWritten(const QStringList& paths)
{
    QStringList notes;
    for (const QString& url : paths) {
        if (const std::optional<QString> path = m_vault->relativePath(url))
            notes.append(*path);
    }
    notesChanged(notes);
    if (!onNoteWritten)
        return;
    for (const QString& path : std::as_const(notes)) {
        if (!sessiontasks::isDocumentPath(path))
            onNoteWritten(path);
    }
}

void VaultSession::runFinished(const QStringList& written, const QHash<QString, QString>& moved,
                               const QStringList& trashed, bool ownerFollows)
{
    notesWritten(written);
    if (!moved.isEmpty())
        notesMoved(moved);
    if (!trashed.isEmpty())
        notesTrashed(trashed);
    rebuildIndex();
    if (!ownerFollows)
        callExternalChange();
}

} // namespace vesk
