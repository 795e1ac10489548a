#include "Model/Session/VaultSessionTasks.h"


#include "Index/DocumentIndexQueue.h"
#include "Index/LocalEmbedding.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/FileSystem.h"
#include "Platform/FolderHandle.h"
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

// The vault session: saving note text and disk revisions.

namespace vesk {

using namespace sessiontasks;

ForeignEdit::Outcome VaultSession::saveEditorText(const QString& text, const QString& path,
                                                  const std::optional<QString>& baseline, bool waitingForNewerVersion)
{
    if (!followVaultFolder())
        keepOutsideGoneVault(path, text);
    const ForeignEdit::Departures copy = m_departures;
    const auto exists = [this](const QString& p) { return m_vault->isNameTaken(m_vault->url(p)); };
    const QHash<QString, TaskPtr> checksBefore = m_echoWindowChecks;
    // Another program that writes the note again and again while the user types (an editor saving every few
    // hundred milliseconds, a sync tool) would leave a conflict copy per write: the saves of one such burst
    // share one copy, which holds the other program's latest version.
    const std::optional<QString> reused = burstCopy(path);
    // The editor saves typed text that another program wrote over without a baseline, so that the save keeps
    // both (see typedTextReplaced): the text the burst's last save wrote to the note stands in for it when
    // telling whether the other program's new version supersedes the copy.
    const std::optional<QString> editorSaved =
        baseline || !reused ? baseline : std::optional<QString>(m_burstCopies.value(path).noteText);
    std::optional<std::pair<QString, QString>> copyWritten; // (path, text) of the conflict copy written
    const auto writeNote = [&](const QString& t, const QString& p) {
        const bool conflictCopy = p != path && ForeignEdit::isConflictCopy(QFileInfo(p).completeBaseName());
        // A newer version of the burst takes the place of the copy, unless the copy alone holds text.
        const bool replace = conflictCopy && reused
            && ForeignEdit::mayReplaceBurstCopy(m_burstCopies.value(path).text, t, text, editorSaved);
        const QString target = replace ? *reused : p;
        write(t, m_vault->url(target));
        if (conflictCopy)
            copyWritten = {target, t};
    };
    ForeignEdit::Outcome outcome;
    try {
        outcome = ForeignEdit::save(
            text, path, baseline, [this](const QString& p) { return editorDisk(p); }, writeNote, exists, copy);
        if (outcome.kind == ForeignEdit::Outcome::Kind::keptBoth && copyWritten) {
            outcome = ForeignEdit::Outcome::keptBoth(copyWritten->first);
            m_burstCopies.insert(path, {copyWritten->first, copyWritten->second, m_sinceStart.elapsed(), text});
        }
    } catch (const NewerVersionDownloading& error) {
        if (waitingForNewerVersion)
            throw;
        const QString copyPath = ForeignEdit::recoveredCopyPath(error.relativePath(), exists);
        write(text, m_vault->url(copyPath));
        m_departures.moved(path, copyPath);
        callExternalChange();
        return ForeignEdit::Outcome::keptAsCopy(copyPath);
    }
    guardTypedText(path, outcome, checksBefore);
    recordSave(path, outcome);
    return outcome;
}

void VaultSession::guardTypedText(const QString& path, const ForeignEdit::Outcome& outcome,
                                  const QHash<QString, TaskPtr>& before)
{
    using Kind = ForeignEdit::Outcome::Kind;
    const auto afterConflict = [](Kind kind) { return kind == Kind::keptBoth || kind == Kind::merged; };
    QString note = path;
    if (outcome.kind == Kind::followedMove && outcome.inner && afterConflict(outcome.inner->kind))
        note = outcome.path;
    else if (!afterConflict(outcome.kind))
        return;
    // A merge the disk already held wrote nothing: the re-check there, if any, belongs to an earlier write.
    const TaskPtr task = m_echoWindowChecks.value(note);
    if (task && task != before.value(note))
        task->keepsTypedText = true;
}

bool VaultSession::guardsTypedText(const QString& path) const
{
    const TaskPtr task = m_echoWindowChecks.value(path);
    return task && task->keepsTypedText && !task->cancelled;
}

std::optional<QString> VaultSession::burstCopy(const QString& note) const
{
    const auto known = m_burstCopies.constFind(note);
    if (known == m_burstCopies.constEnd() || m_sinceStart.elapsed() - known->at > 5000)
        return std::nullopt;
    try {
        const std::optional<QString> text = CoordinatedIO::read(m_vault->url(known->copy));
        if (text && *text == known->text)
            return known->copy;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<QString> VaultSession::keepReplacedText(const QString& path, const QString& text)
{
    const QString copy =
        ForeignEdit::recoveredCopyPath(path, [this](const QString& p) { return m_vault->isNameTaken(m_vault->url(p)); });
    try {
        write(text, m_vault->url(copy));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return copy;
}

ForeignEdit::Disk VaultSession::editorDisk(const QString& path)
{
    const QString url = m_vault->url(path);
    if (!m_vault->isNameTaken(url))
        return ForeignEdit::Disk::gone();
    try {
        if (const auto text = CoordinatedIO::readForSave(url))
            return ForeignEdit::Disk::text(*text);
        return ForeignEdit::Disk::gone();
    } catch (const VaultWriteError& error) {
        if (error.kind() != VaultWriteError::Kind::notCurrent)
            throw;
    } catch (const std::exception& error) {
        if (!ubiquity::isEvictionError(error))
            throw;
    }
    awaitCurrentVersion(path);
    throw NewerVersionDownloading(path);
}

bool VaultSession::followVaultFolder()
{
    const QString root = m_vault->root();
    if (!m_rootFolder->isOpen())
        return QFileInfo(root).isDir();
    if (m_rootFolder->isAt(root))
        return true;
    const std::optional<QString> now = m_rootFolder->currentPath();
    if (!now)
        return false;
    // The vault itself is the same, at another path: the session goes on there. Its watcher watches the new
    // path, and a rebuild brings the index's locations of every note up to date.
    m_vault = std::make_shared<const Vault>(*now, m_vault->provider());
    m_documentIndexQueue = std::make_shared<DocumentIndexQueue>(m_index, m_vault);
    if (m_started && !m_stopped) {
        m_watcher->stop();
        m_watcher = std::make_unique<FileWatcher>(m_vault->root(), m_options.timing.watcherDebounce,
                                                  m_options.timing.watcherIgnoreWindow, m_options.watcherSeams);
        wireWatcher();
        rebuildIndex();
    }
    Q_EMIT vaultFolderMoved(root, *now);
    return true;
}

void VaultSession::keepOutsideGoneVault(const QString& path, const QString& text)
{
    const QString root = m_vault->root();
    const QString vaultName = QFileInfo(root).fileName();
    QString folder = QFileInfo(root).path();
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        folder = QDir::homePath();
    QString copy = m_outsideCopies.value(path);
    if (copy.isEmpty() || QFileInfo(copy).path() != folder) {
        const QString name = ForeignEdit::recoveredCopyPath(QFileInfo(path).fileName(), [&](const QString& p) {
            return FileSystem::itemExists(QDir(folder).filePath(p));
        });
        copy = QDir(folder).filePath(name);
    }
    const QString gone = QStringLiteral("The vault folder \u201C") + vaultName
        + QStringLiteral("\u201D is no longer where Vesk opened it, and Vesk can't find where it went");
    try {
        CoordinatedIO::write(text, copy);
    } catch (const std::exception& error) {
        throw Error(gone + QStringLiteral(", so your text couldn't be saved anywhere (")
                    + describeError(error)
                    + QStringLiteral("). Vesk keeps it here; copy it out before quitting."));
    }
    m_outsideCopies.insert(path, copy);
    throw Error(gone + QStringLiteral(". Your text was saved as \u201C") + copy
                + QStringLiteral("\u201D. Open the vault where it is now to go on writing in it."));
}

void VaultSession::write(const QString& text, const QString& url)
{
    // A vault folder that another program moved or renamed is followed; one that is found nowhere is never
    // made again by a write: a new folder at the old place would hold only this one file, and Vesk would show
    // it as the vault. The text stays where the caller keeps it.
    const QString root = m_vault->root();
    const std::optional<QString> relative = m_vault->relativePath(url);
    if (!followVaultFolder())
        throw Error(QStringLiteral("The vault folder \u201C") + QFileInfo(root).fileName()
                    + QStringLiteral("\u201D is no longer where Vesk opened it: it was moved, renamed or deleted, "
                                     "so Vesk doesn't save into it or make it again. Open the vault where it is now."));
    const QString target = relative && m_vault->root() != root ? m_vault->url(*relative) : url;
    m_watcher->ignore(target);
    CoordinatedIO::write(text, target);
    const std::optional<QString> path = m_vault->relativePath(target);
    if (!path)
        return;
    // The note's own revision moves now (the editor that wrote it records it), but the views that read the
    // index (links, backlinks) hear of the change once the index holds the new text.
    m_revisionCounter += 1;
    m_noteRevisions.insert(*path, m_revisionCounter);
    reindexOne(*path, target, text, indexCaughtUp());
    recheckAfterEchoWindow(*path, target, text);
    if (!isDocumentPath(*path) && onNoteWritten)
        onNoteWritten(*path);
}

void VaultSession::reindexOne(const QString& path, const QString& url, const std::optional<QString>& written,
                              std::function<void()> then)
{
    if (isDocumentPath(path)) {
        indexDocuments({path});
        if (then)
            then();
        return;
    }
    if (m_index->fullReindexElsewhere()) {
        // A full reindex (the start-up rebuild) keeps every other writer waiting until its one transaction
        // ends, which can take seconds in a large vault; a save must not hold its caller that long. The note
        // is read back from disk and reindexed on the change queue, behind the pass. The file is what
        // counts, so a later save reaching the index first is not undone by this one.
        deferReindex(path, url);
        if (then)
            then();
        return;
    }
    // The index is written on the change queue, in order with the watcher's batches and moves: the lock may
    // be held by a search, the embedding back-fill or filing, and the GUI thread never waits for it. What
    // follows (reminders read again, the revision that tells the views) waits for the index to hold the text.
    // The reminder list and the flagged notes are read again (two queries over the whole index) only when
    // this write can change them: the note carries or carried a reminder or a priority, or it is new to the
    // index (its name can silence the reminder of a kept copy). A plain save of typed text leaves them be.
    bool touchesReminders = !written || m_flaggedNotes.contains(path)
        || std::any_of(m_reminders.begin(), m_reminders.end(), [&](const Reminder& r) { return r.path == path; });
    QPointer<VaultSession> self(this);
    m_changeQueue->start([self, index = m_index, vault = m_vault, path, url, written, touchesReminders,
                          then = std::move(then)]() mutable {
        Reindexed outcome = Reindexed::skipped;
        if (!written) {
            outcome = readAndReindex(path, url, *vault, *index);
        } else {
            const FrontmatterDoc doc(*written);
            const NoteScan scan = MarkdownScanner::scan(doc.body, true);
            if (!touchesReminders)
                for (const QString& key : doc.keys())
                    if (key == u"remind" || key == u"repeat" || key == u"priority") {
                        touchesReminders = true;
                        break;
                    }
            try {
                if (!touchesReminders)
                    touchesReminders = !index->title(path).has_value();
                index->reindex(noteFor(path, url, *written), scan, doc);
                outcome = Reindexed::indexed;
            } catch (const std::exception&) {
            }
        }
        onMainThread([self, path, written = written.has_value(), outcome, touchesReminders, then = std::move(then)] {
            if (!self)
                return;
            if (outcome == Reindexed::waiting)
                self->parkPending(path);
            else if (touchesReminders && (written || outcome == Reindexed::indexed))
                self->refreshReminders();
            if (then)
                then();
        });
    });
}

void VaultSession::deferReindex(const QString& path, const QString& url)
{
    QPointer<VaultSession> self(this);
    auto index = m_index;
    auto vault = m_vault;
    m_changeQueue->start([self, index, vault, path, url] {
        const Reindexed outcome = readAndReindex(path, url, *vault, *index);
        onMainThread([self, path, outcome] {
            if (!self)
                return;
            if (outcome == Reindexed::waiting)
                self->parkPending(path);
            self->refreshReminders();
            self->notesChanged({path});
        });
    });
}

void VaultSession::notesChanged(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    m_revisionCounter += 1;
    for (const QString& path : paths)
        m_noteRevisions.insert(path, m_revisionCounter);
    publishRevision();
}

std::function<void()> VaultSession::indexCaughtUp()
{
    return [self = QPointer<VaultSession>(this)] {
        if (!self)
            return;
        self->m_revisionCounter += 1;
        self->publishRevision();
    };
}

void VaultSession::publishRevision()
{
    if (m_revisionQueued)
        return;
    m_revisionQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_revisionQueued = false;
            if (m_diskRevision != m_revisionCounter) {
                m_diskRevision = m_revisionCounter;
                Q_EMIT diskRevisionChanged();
            }
        },
        Qt::QueuedConnection);
}

qint64 VaultSession::diskRevision(const QString& path) const
{
    return std::max(m_noteRevisions.value(path, 0), m_everythingRevision);
}

void VaultSession::recheckAfterEchoWindow(const QString& path, const QString& url, const QString& wrote)
{
    const TaskPtr previous = m_echoWindowChecks.value(path);
    TaskPtr task = newTask();
    // A later write of the same note takes over the guard of typed text saved over a change elsewhere: the
    // window in which another write of the note goes unnoticed starts again with it.
    task->keepsTypedText = previous && previous->keepsTypedText && !previous->cancelled;
    cancel(previous);
    m_echoWindowChecks.insert(path, task);
    QPointer<VaultSession> self(this);
    QTimer::singleShot(m_options.timing.echoRecheck, this, [self, task, path, url, wrote] {
        if (task->cancelled)
            return;
        inBackground([self, task, path, url, wrote] {
            bool differs = false;
            std::optional<QString> text; // what the disk holds now, when it was read
            if (waitsForDownload(ubiquity::of(url))) {
                differs = true;
            } else if (!FileSystem::itemExists(url)) {
                differs = true; // deleted meanwhile: re-indexing removes it
            } else {
                try {
                    text = CoordinatedIO::read(url);
                    differs = text && *text != wrote;
                } catch (const std::exception&) {
                    differs = false;
                }
            }
            // Where else the typed text may be, should it have to be kept: the note's kept copies.
            QStringList copies;
            if (differs && text)
                copies = keptCopyTexts(QFileInfo(url).absolutePath(), QFileInfo(url).fileName());
            onMainThread([self, task, path, url, wrote, differs, text, copies] {
                if (!self || task->cancelled)
                    return;
                if (self->m_echoWindowChecks.value(path) == task)
                    self->m_echoWindowChecks.remove(path);
                if (!differs)
                    return;
                // Another program replaced the text this session wrote, inside the window in which the
                // watcher does not report changes of the note. When that text was the user's, saved over
                // a change made elsewhere, the editor that still shows it writes it again (the other
                // version goes beside the note as a conflict copy), so the typed text stays in the note.
                // With no such editor, its lines found nowhere else (not in the note now, nor in a copy
                // beside it) are kept as a recovered copy. A later text that still holds it (a line
                // appended, a reminder key changed) needs neither.
                std::optional<QString> copy;
                if (task->keepsTypedText && text
                    && !ForeignEdit::withoutReminderKeys(*text).contains(ForeignEdit::withoutReminderKeys(wrote))) {
                    bool stillShown = false;
                    Q_EMIT self->typedTextReplaced(path, wrote, &stillShown);
                    // The editor's save has written the note again and re-indexed it.
                    if (!self || stillShown)
                        return;
                    if (HeldTextStore::holdsALineFoundNowhereElse(
                            ForeignEdit::withoutReminderKeys(wrote),
                            QStringList(copies) << ForeignEdit::withoutReminderKeys(*text)))
                        copy = self->keepReplacedText(path, wrote);
                }
                self->notesChanged({path});
                self->reindexOne(path, url, text, self->indexCaughtUp());
                self->callExternalChange();
                if (copy)
                    Q_EMIT self->typedTextKept(path, *copy);
            });
        });
    });
}

void VaultSession::awaitCurrentVersion(const QString& path)
{
    if (m_currentVersionWaits.contains(path))
        return;
    const QString url = m_vault->url(path);
    try {
        ubiquity::startDownload(url);
    } catch (const std::exception&) {
    }
    TaskPtr task = newTask();
    m_currentVersionWaits.insert(path, task);
    scheduleVersionCheck(path, url, task, 1);
}

void VaultSession::scheduleVersionCheck(const QString& path, const QString& url, const TaskPtr& task, int check)
{
    QPointer<VaultSession> self(this);
    QTimer::singleShot(m_options.timing.versionCheck, this, [self, path, url, task, check] {
        if (task->cancelled)
            return;
        inBackground([self, path, url, task, check] {
            const UbiquityStatus status = ubiquity::of(url);
            onMainThread([self, path, url, task, check, status] {
                if (!self || task->cancelled)
                    return;
                const auto arrived = [&] {
                    self->m_currentVersionWaits.remove(path);
                    self->notesChanged({path});
                    self->reindexOne(path, url, std::nullopt, self->indexCaughtUp());
                    self->callExternalChange();
                };
                if (status == UbiquityStatus::materialised || status == UbiquityStatus::notUbiquitous) {
                    arrived();
                    return;
                }
                if (check < self->m_options.timing.versionChecks) {
                    self->scheduleVersionCheck(path, url, task, check + 1);
                    return;
                }
                self->m_currentVersionWaits.remove(path);
                if (waitsForDownload(ubiquity::of(url)))
                    self->parkPending(path);
                else
                    arrived();
            });
        });
    });
}

} // namespace vesk
