/*
 * Brings back text that was held but never reached its note, scans for conflicts, and records the
 * capture folders as protected. Recovery compares each leftover with the note on disk and with
 * copies already beside it, then saves, copies, trashes or drops it. A leftover is removed from
 * the store only after its text has been dealt with, so a failed write leaves it there. Conflict
 * scans and folder updates run in the background, the latter one at a time under a lock.
 */
#include "Model/Session/VaultSessionTasks.h"


#include "Index/DocumentIndexQueue.h"
#include "Index/LocalEmbedding.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/FileSystem.h"
#include "Platform/FileVersions.h"
#include "Reminders/ReminderQueries.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultWriteError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

// The vault session: held text recovery, conflict scan and protected folders.

namespace vesk {

using namespace sessiontasks;

// Returns the texts of files in the folder whose name marks them as copies of the given note.
// Recovery uses them to avoid making a second copy of lines that one already holds.
QStringList sessiontasks::keptCopyTexts(const QString& folder, const QString& name)
{
    const QFileInfo note(name);
    // Only the last suffix is cut off: v1.2.md gives the stem v1.2 and the suffix md.
    const QString stem = note.completeBaseName();
    const QString suffix = note.suffix();
    QStringList texts;
    // Hidden files are listed too, and sorting by name gives the texts a fixed order.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& candidate : names) {
        const QFileInfo copy(candidate);
        // A copy may carry the note's own suffix or md, so for a txt note both are considered.
        if (copy.suffix() != suffix && copy.suffix() != QLatin1String("md"))
            continue;
        if (ForeignEdit::originalStem(copy.completeBaseName()) != stem)
            continue;
        try {
            // A copy that yields no text or throws is left out, and the others still count.
            if (std::optional<QString> text = AtomicWrite::read(folder + u'/' + candidate))
                texts << *text;
        } catch (const std::exception&) {
        }
    }
    return texts;
}

// Works through the leftovers in three stages: find the state of the note on disk, collect the
// copies near it, and carry out what HeldTextStore::recovery decides. Errors are caught per
// leftover, so one failure does not hold up the others.
void VaultSession::recoverHeldText()
{
    using Kind = HeldTextStore::Recovery::Kind;
    using Disk = HeldTextStore::NoteOnDisk;
    const auto exists = [this](const QString& p) { return m_vault->isNameTaken(m_vault->url(p)); };
    for (const HeldTextStore::Leftover& leftover : m_heldText->leftovers(false)) {
        const HeldTextStore::Entry& entry = leftover.entry;
        const QString url = m_vault->url(entry.relativePath);
        // An entry marked as trashed keeps this value, and its note is not read at all.
        Disk onDisk = Disk::gone(true);
        if (!entry.trashed) {
            try {
                // No text without an error means the note is missing, and then the trash is asked
                // whether it holds it.
                if (const auto text = CoordinatedIO::readForSave(url))
                    onDisk = Disk::ofText(*text);
                else
                    onDisk = Disk::gone(m_vault->trashHolds(entry.relativePath));
            } catch (const VaultWriteError& error) {
                // Content that is not current is kept apart from a missing note, since the file
                // may still be arriving. Other errors count as gone and not in the trash.
                onDisk = error.kind() == VaultWriteError::Kind::notCurrent ? Disk::notCurrent() : Disk::gone(false);
            } catch (const std::exception& error) {
                onDisk = ubiquity::isEvictionError(error) ? Disk::notCurrent() : Disk::gone(false);
            }
        }
        // Beside the note while its folder is there; at the top of the vault when the folder is gone. A copy
        // is made only of text with a line that neither the note nor a copy already there holds.
        const qsizetype slash = entry.relativePath.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : entry.relativePath.left(slash);
        const bool folderThere = folder.isEmpty() || QFileInfo(m_vault->url(folder)).isDir();
        const QString name = folderThere ? entry.relativePath : entry.relativePath.mid(slash + 1);
        QStringList copies;
        // Copies matter only when the note's state is known, so the folder is not searched for a
        // trashed entry or one that is not current.
        if (!entry.trashed && onDisk.kind != Disk::Kind::notCurrent)
            copies = keptCopyTexts(QFileInfo(m_vault->url(name)).absolutePath(), QFileInfo(name).fileName());
        const HeldTextStore::Recovery recovery = HeldTextStore::recovery(entry, onDisk, copies);
        switch (recovery.kind) {
        // The leftover stays in the store untouched.
        case Kind::wait:
            break;
        case Kind::keepInTrash:
            try {
                // The order matters: if keeping the text throws, the removal below is not reached
                // and the leftover survives.
                m_vault->keepInTrash(recovery.text, entry.relativePath);
                m_heldText->remove(leftover.file);
                m_heldTextKeptInTrash << entry.relativePath;
            } catch (const std::exception&) {
            }
            break;
        case Kind::applyKeys:
        case Kind::finishEdit: {
            // Both cases build on the note's present text, so without it the leftover is kept.
            if (onDisk.kind != Disk::Kind::text)
                break;
            // An owed reminder change, or an edit that only removed or reordered lines of the note as it
            // still is: saved as the editor would have saved it.
            const QString text =
                recovery.kind == Kind::applyKeys ? recovery.change.applied(onDisk.text) : recovery.text;
            try {
                const ForeignEdit::Outcome outcome = ForeignEdit::save(
                    text, entry.relativePath, onDisk.text,
                    [this](const QString& p) { return editorDisk(p); },
                    [this](const QString& t, const QString& p) { write(t, m_vault->url(p)); }, exists, m_departures);
                // The outcome is recorded as for an ordinary save, so departures follow a note
                // that moved or was kept as a copy.
                recordSave(entry.relativePath, outcome);
                m_heldText->remove(leftover.file);
            } catch (const std::exception&) {
            }
            break;
        }
        case Kind::copy: {
            const QString copy = ForeignEdit::recoveredCopyPath(name, exists);
            try {
                write(recovery.text, m_vault->url(copy));
                m_heldText->remove(leftover.file);
                // The original folder is noted only when it is gone and the copy had to go to the
                // top of the vault.
                m_recoveredHeldText.push_back(
                    {copy, folderThere ? std::nullopt : std::optional<QString>(folder), recovery.reminderLeftOff});
            } catch (const std::exception&) {
            }
            break;
        }
        case Kind::alreadyInNote:
            m_heldText->remove(leftover.file);
            break;
        case Kind::noteTrashed:
        case Kind::onlyReminderKeys:
        case Kind::editNotKept:
            m_heldText->remove(leftover.file);
            // Text dropped from a trashed entry goes without a record; for the others the path and
            // the reason are kept.
            if (!entry.trashed)
                m_releasedHeldText.push_back({entry.relativePath, recovery});
            break;
        }
    }
    // One call after the loop covers all copies and trash entries, however many leftovers there
    // were.
    if (!m_recoveredHeldText.empty() || !m_heldTextKeptInTrash.isEmpty())
        callExternalChange();
}

// Translates the result of a save into departures. When the note is at its path the departure is
// closed with arrived; when the text went elsewhere it is recorded as a move. Outcomes that leave
// the text or the note in another place, or in two, also trigger the external change callback.
void VaultSession::recordSave(const QString& path, const ForeignEdit::Outcome& outcome)
{
    using Kind = ForeignEdit::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::wrote:
    case Kind::alreadyOnDisk:
    case Kind::diskWins:
    case Kind::merged:
        m_departures.arrived(path);
        break;
    case Kind::keptBoth:
        m_departures.arrived(path);
        callExternalChange();
        break;
    case Kind::keptAsCopy:
        m_departures.moved(path, outcome.path);
        callExternalChange();
        break;
    case Kind::followedMove: {
        // A missing inner outcome is treated as a trashed note, so the new path is not marked as
        // arrived without proof of a save there.
        const Kind inner = outcome.inner ? outcome.inner->kind : Kind::noteTrashed;
        if (inner != Kind::followedMove && inner != Kind::keptAsCopy && inner != Kind::noteTrashed)
            m_departures.arrived(outcome.path);
        callExternalChange();
        break;
    }
    case Kind::noteTrashed:
        break;
    }
}

// Scans on a worker and compares on the main thread, so conflictsChanged is emitted only when the
// list really differs. That makes it cheap for listeners when it is called after each batch of
// changes.
void VaultSession::refreshConflicts()
{
    QPointer<VaultSession> self(this);
    auto vault = m_vault;
    inBackground([self, vault] {
        std::vector<NoteConflict> conflicts = ConflictResolver::scan(*vault, fileVersionStore());
        onMainThread([self, conflicts = std::move(conflicts)] {
            if (!self || self->m_conflicts == conflicts)
                return;
            self->m_conflicts = conflicts;
            Q_EMIT self->conflictsChanged();
        });
    });
}

void VaultSession::syncOrganiseSettings()
{
    // An empty stored value is passed on as it is (and then skipped by the update).
    const QString daily = settings()->value(QStringLiteral("vesk.capture.dailyFolder"), QStringLiteral("Daily")).toString();
    const QString templates
        = settings()->value(QStringLiteral("vesk.capture.templateFolder"), QStringLiteral("Templates")).toString();
    m_organiseSettingsUpdates += 1;
    auto vault = m_vault;
    // Settings are read before the worker starts, so it gets plain values and does not need the
    // session.
    inBackground([vault, folders = QStringList{daily, templates}] { recordProtectedFolders(folders, *vault); });
}

namespace {

// A folder path without surrounding white space, leading slashes, a leading "./" and trailing slashes;
// empty for the vault root.
QString normalisedFolder(const QString& folder)
{
    // White space goes first, as it would hide a leading slash. The loop then handles mixed
    // prefixes: /./Work/Notes// becomes ./Work/Notes//, then Work/Notes//, and loses its trailing
    // slashes below.
    QString path = folder.trimmed();
    for (;;) {
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        else if (path.startsWith(QStringLiteral("./")))
            path.remove(0, 2);
        else
            break;
    }
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Whether the filing rules leave the folder alone: one of its names starts with a dot or is one of the
// capture and attachment folder names, or it lies in a folder the settings list as protected.
bool filingProtects(const QString& folder, const QJsonArray& protectedFolders)
{
    static const QSet<QString> names{QStringLiteral("templates"), QStringLiteral("daily"), QStringLiteral("journal"),
                                     QStringLiteral("attachments")};
    // Names are compared by whole segment and without regard to case, so Work/Daily is protected
    // but Work/Dailies is not.
    for (const QString& segment : folder.split(u'/', Qt::SkipEmptyParts))
        if (segment.startsWith(u'.') || names.contains(segment.toLower()))
            return true;
    for (const QJsonValue& value : protectedFolders) {
        const QString listed = normalisedFolder(value.toString());
        // An entry that is not a string also ends up empty here and names no folder.
        if (listed.isEmpty())
            continue;
        // The added slash keeps the match to whole names: a listed Work/Log covers Work/Log/May
        // but not Work/Logbook. This comparison is case-sensitive.
        if (folder == listed || folder.startsWith(listed + u'/'))
            return true;
    }
    return false;
}

} // namespace

// Adds folders to the protected list in the vault's organise file, and writes only if something
// was added. With the default names Daily and Templates nothing is added, because filingProtects
// already covers both, and no file is created.
void VaultSession::recordProtectedFolders(const QStringList& folders, const Vault& vault)
{
    // One writer at a time in this process: each update reads, decides and writes under the lock, so a
    // second update always sees the first one's additions.
    static std::mutex writers;
    std::lock_guard guard(writers);

    const QString file = vault.root() + QStringLiteral("/.vesk/organise.json");
    // These defaults serve only when the file does not exist. An existing file replaces them
    // whole, so its other keys survive the rewrite.
    QJsonObject settings{{QStringLiteral("version"), 1},
                         {QStringLiteral("inbox"), QJsonArray()},
                         {QStringLiteral("notInbox"), QJsonArray()},
                         {QStringLiteral("protected"), QJsonArray()},
                         {QStringLiteral("junkFolder"), QStringLiteral("Junk")}};
    if (QFileInfo::exists(file)) {
        QFile in(file);
        // A file that cannot be opened or parsed, or whose list is not an array, ends the update.
        // Going on would overwrite the user's settings with defaults.
        if (!in.open(QIODevice::ReadOnly))
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return;
        settings = document.object();
        const QJsonValue listed = settings.value(QStringLiteral("protected"));
        if (!listed.isUndefined() && !listed.isArray())
            return;
    }
    QJsonArray protectedFolders = settings.value(QStringLiteral("protected")).toArray();
    bool changed = false;
    for (const QString& folder : folders) {
        const QString normalised = normalisedFolder(folder);
        // The check sees folders appended earlier in this loop, so Log followed by Log/May adds
        // only Log. An empty name would mean the vault root and is skipped.
        if (normalised.isEmpty() || filingProtects(normalised, protectedFolders))
            continue;
        protectedFolders.append(normalised);
        changed = true;
    }
    if (!changed)
        return;
    settings.insert(QStringLiteral("protected"), protectedFolders);
    try {
        AtomicWrite::write(QJsonDocument(settings).toJson(QJsonDocument::Indented), file);
    } catch (const std::exception&) {
        // A failed save is not reported; the next update tries again.
    }
}

void VaultSession::captureSettingsChanged()
{
    // After the session has stopped, a settings change starts nothing more.
    if (!m_stopped)
        m_captureSettingsQuiet->start();
}

} // namespace vesk
