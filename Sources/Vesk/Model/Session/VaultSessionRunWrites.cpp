// Writes made in a run on a worker thread, such as an applied plan's notes: the session is told before each
// write, so its own events are not taken for another program's change, and after it, so disk revisions and
// the workspace follow. Indexing each note as it is written would cost a transaction and the reminder queries
// per note; the run's caller rebuilds the index once instead.

#include "Model/Session/VaultSession.h"
#include "Model/Session/VaultSessionTasks.h"

#include "Vault/Vault.h"

namespace vesk {

void VaultSession::expectWrite(const QString& url)
{
    m_watcher->ignore(url);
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

} // namespace vesk
