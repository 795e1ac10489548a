/*
 * Carries a note pane's reads and writes to disk along one of two roads. The session road forwards
 * to VaultSession and its held-text store, adding only path conversion and an existence check on
 * moves. The vault-only road does that work itself: saveEditorText() hands ForeignEdit::save() its
 * own readForSave() and write() as callbacks, then records in m_departures where the note's text
 * went. Later saves are routed by those records, so each outcome must update them before it is
 * returned.
 */
#include "Model/NotePane/NoteStore.h"

#include "Model/Session/VaultSession.h"

#include "Reminders/ReminderQueries.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultWriteError.h"

namespace vesk {

// ---- Session ----

const Vault& SessionNoteStore::vault() const { return m_session.vault(); }

ForeignEdit::Outcome SessionNoteStore::saveEditorText(const QString& text, const QString& path,
                                                      const std::optional<QString>& baseline, bool waitingForNewerVersion)
{
    return m_session.saveEditorText(text, path, baseline, waitingForNewerVersion);
}

void SessionNoteStore::write(const QString& text, const QString& path) { m_session.write(text, m_session.vault().url(path)); }

qint64 SessionNoteStore::diskRevision(const QString& path) const { return m_session.diskRevision(path); }

void SessionNoteStore::keepHeld(const QString& text, const QString& path, const QUuid& owner,
                                const std::optional<QString>& baseline)
{
    m_session.heldText()->keep(text, path, owner, baseline);
}

void SessionNoteStore::discardHeld(const QString& path, const QUuid& owner) { m_session.heldText()->discard(path, owner); }

void SessionNoteStore::keepHeldTyped(const QString& text, const QString& path, const QUuid& owner,
                                     const std::optional<QString>& baseline)
{
    m_session.heldText()->keepTyped(text, path, owner, baseline);
}

// A recorded route alone is not enough: if nothing stands at its target now, the result is empty,
// so the caller is not sent to a note that has disappeared again.
std::optional<QString> SessionNoteStore::movedTo(const QString& path) const
{
    const std::optional<ForeignEdit::Departures::Route> route = m_session.departures().route(path);
    if (!route || !m_session.vault().isNameTaken(m_session.vault().url(route->path)))
        return std::nullopt;
    return route->path;
}

void SessionNoteStore::awaitCurrentVersion(const QString& path) { m_session.awaitCurrentVersion(path); }

void SessionNoteStore::arrived(const QString& path) { m_session.noteArrived(path); }

bool SessionNoteStore::indexing() const { return m_session.indexing(); }

bool SessionNoteStore::guardsTypedText(const QString& path) const { return m_session.guardsTypedText(path); }

std::optional<QString> SessionNoteStore::silencedCopy(const QString& path) const
{
    return ReminderQueries::silencedCopy(*m_session.index(), path);
}

// ---- Vault store alone ----

VaultOnlyNoteStore::VaultOnlyNoteStore(Vault vault, std::shared_ptr<HeldTextStore> held)
    : m_vault(std::move(vault)), m_held(held ? std::move(held) : HeldTextStore::forVault(m_vault.root()))
{
}

// Reads the note as the save sees it. A free name and an empty read both count as gone, while a
// version that is not current becomes NewerVersionDownloading, which saveEditorText() catches.
// Other write errors pass through unchanged.
ForeignEdit::Disk VaultOnlyNoteStore::readForSave(const QString& path)
{
    const QString url = m_vault.url(path);
    if (!m_vault.isNameTaken(url))
        return ForeignEdit::Disk::gone();
    try {
        if (const auto text = CoordinatedIO::readForSave(url))
            return ForeignEdit::Disk::text(*text);
        return ForeignEdit::Disk::gone();
    } catch (const VaultWriteError& error) {
        if (error.kind() != VaultWriteError::Kind::notCurrent)
            throw;
    }
    // Reached only after a notCurrent error, since both normal reads return and other kinds are
    // rethrown.
    throw NewerVersionDownloading(path);
}

ForeignEdit::Outcome VaultOnlyNoteStore::saveEditorText(const QString& text, const QString& path,
                                                        const std::optional<QString>& baseline,
                                                        bool waitingForNewerVersion)
{
    const auto exists = [this](const QString& p) { return m_vault.isNameTaken(m_vault.url(p)); };
    const ForeignEdit::Departures departures = m_departures;
    ForeignEdit::Outcome outcome;
    try {
        outcome = ForeignEdit::save(
            text, path, baseline, [this](const QString& p) { return readForSave(p); },
            [this](const QString& t, const QString& p) { write(t, p); }, exists, departures);
    } catch (const NewerVersionDownloading& error) {
        // A caller that is waiting for the newer version gets the exception and nothing is
        // written. Otherwise the text goes into a recovered copy at once, so it does not depend on
        // the download.
        if (waitingForNewerVersion)
            throw;
        // The copy is named after the path whose read failed, which need not be `path` when the
        // save followed a move.
        const QString copyPath = ForeignEdit::recoveredCopyPath(error.relativePath(), exists);
        write(text, copyPath);
        // Recorded under the caller's path, and only once the copy is written: if write() throws,
        // no route points to a copy that was not made.
        m_departures.moved(path, copyPath);
        return ForeignEdit::Outcome::keptAsCopy(copyPath);
    }
    using Kind = ForeignEdit::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::keptAsCopy:
        m_departures.moved(path, outcome.path);
        break;
    case Kind::followedMove:
        // The note counts as arrived at its new place only when the inner save ended there. An
        // inner copy, trashed note or further move leaves the existing route as it is.
        if (outcome.inner && outcome.inner->kind != Kind::followedMove && outcome.inner->kind != Kind::keptAsCopy
            && outcome.inner->kind != Kind::noteTrashed)
            m_departures.arrived(outcome.path);
        break;
    case Kind::noteTrashed:
        break;
    default:
        m_departures.arrived(path);
    }
    return outcome;
}

void VaultOnlyNoteStore::write(const QString& text, const QString& path)
{
    CoordinatedIO::write(text, m_vault.url(path));
    // Bumped only after the write succeeded. The counter is shared by all notes: writing a, b,
    // then a again gives a revision 3 and b revision 2. A note not yet written here reports 0.
    m_revisions.insert(path, ++m_counter);
}

qint64 VaultOnlyNoteStore::diskRevision(const QString& path) const { return m_revisions.value(path, 0); }

void VaultOnlyNoteStore::keepHeld(const QString& text, const QString& path, const QUuid& owner,
                                  const std::optional<QString>& baseline)
{
    m_held->keep(text, path, owner, baseline);
}

void VaultOnlyNoteStore::discardHeld(const QString& path, const QUuid& owner) { m_held->discard(path, owner); }

void VaultOnlyNoteStore::keepHeldTyped(const QString& text, const QString& path, const QUuid& owner,
                                       const std::optional<QString>& baseline)
{
    m_held->keepTyped(text, path, owner, baseline);
}

} // namespace vesk
