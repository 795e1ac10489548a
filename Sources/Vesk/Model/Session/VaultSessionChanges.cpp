/*
 * Keeps the session's index in step with files that change, move or finish downloading outside the
 * editor. Change batches and moves are recorded on the GUI thread, while note reads and index
 * writes run on the serial change queue. Documents take a separate route through the document
 * index queue. Paths whose content is not local yet go into two waiting lists, one for downloads
 * and one for documents, which timed polls revisit. Workers never touch session members: results
 * come back through onMainThread, where the session pointer is tested first.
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

// The vault session: external changes and downloads.

namespace vesk {

using namespace sessiontasks;

void VaultSession::apply(const std::vector<FileChange>& changes)
{
    // The bookkeeping of moves (departures, held text) happens here at once, in the batch's order. The file
    // reads and index writes of the batch run on the session's serial change queue, so a large batch (a
    // checkout, a sync) never holds up the GUI thread and batches reach the index in the order they came.
    struct Step {
        bool remove = false;
        QString path;
        QString url;
    };
    // Steps keep the batch's order, because a removal and a later re-index of one path give a
    // different index when swapped.
    std::vector<Step> steps;
    QStringList touched;
    QSet<QString> changedDocuments;
    QSet<QString> goneDocuments;
    const auto kindOf = [](const QString& path) { return Vault::indexedKind(path); };
    const auto reindex = [&](const QString& path, const QString& url) {
        steps.push_back({false, path, url});
        touched << path;
    };
    for (const FileChange& change : changes) {
        const QString& path = change.relativePath;
        switch (change.kind) {
        case FileChange::Kind::created:
        case FileChange::Kind::modified:
            // Documents are only collected here and go to indexDocuments as one set, so a path
            // changed twice in the batch is queued once. Other files become a re-index step.
            if (isDocumentPath(path))
                changedDocuments.insert(path);
            else
                reindex(path, change.url);
            break;
        case FileChange::Kind::deleted:
            // Documents get a removal step too, so their index row goes through the same queue as
            // that of a note.
            steps.push_back({true, path, {}});
            if (isDocumentPath(path))
                goneDocuments.insert(path);
            break;
        case FileChange::Kind::renamed: {
            const QString& old = change.fromRelativePath;
            const bool sameKind = kindOf(old) == kindOf(path);
            steps.push_back({true, old, {}});
            // Departures and held text follow a rename only between two non-document files of one
            // kind. A note renamed from a to b gives the steps remove a, re-index b. A renamed
            // document, or a file that changes kind, is treated as one path gone and another one
            // new.
            if (sameKind && !isDocumentPath(old)) {
                m_departures.moved(old, path);
                m_heldText->moved(old, path);
                reindex(path, change.url);
            } else {
                if (isDocumentPath(old))
                    goneDocuments.insert(old);
                if (isDocumentPath(path))
                    changedDocuments.insert(path);
                else
                    reindex(path, change.url);
            }
            break;
        }
        }
    }
    // Gone documents leave the waiting list and are announced at once, ahead of their removal from
    // the index, which waits its turn on the change queue.
    if (!goneDocuments.isEmpty()) {
        QStringList pending = m_pendingDocuments;
        pending.removeIf([&](const QString& p) { return goneDocuments.contains(p); });
        setPendingDocuments(pending);
        Q_EMIT documentChanges(goneDocuments);
    }
    indexDocuments(changedDocuments);

    QPointer<VaultSession> self(this);
    auto index = m_index;
    auto vault = m_vault;
    // The task holds its own copies of the index and vault pointers, so it needs nothing from the
    // session, which may be destroyed while the queue still works.
    m_changeQueue->start([self, index, vault, steps = std::move(steps), touched] {
        QStringList waiting; // notes whose content is not on this computer yet
        for (const Step& step : steps) {
            if (step.remove) {
                // Failures are caught per step, so one path that cannot be removed does not stop
                // the rest of the batch.
                try {
                    index->removeNote(step.path);
                } catch (const std::exception&) {
                }
                continue;
            }
            if (readAndReindex(step.path, step.url, *vault, *index) == Reindexed::waiting)
                waiting << step.path;
        }
        onMainThread([self, waiting, touched] {
            if (!self)
                return;
            // Parking changes a session list and starts a timer, so it waits for the main thread.
            // The touched paths passed on below include those still waiting, not just the ones
            // indexed.
            for (const QString& path : waiting)
                self->parkPending(path);
            self->refreshReminders();
            self->refreshConflicts();
            self->notesChanged(touched);
            Q_EMIT self->changed();
            self->callExternalChange();
        });
    });
}

// Returns waiting when the content is not local, skipped when the note could not be read or
// indexed, and indexed on success. It uses only its arguments and so can run on a worker. A
// waiting result leaves the existing index row as it was.
VaultSession::Reindexed VaultSession::readAndReindex(const QString& path, const QString& url, const Vault& vault,
                                                     NoteIndex& index)
{
    const UbiquityStatus status = ubiquity::of(url);
    if (waitsForDownload(status)) {
        // Only a stale file has its download started from here; the other waiting states are just
        // reported to the caller.
        if (status == UbiquityStatus::stale) {
            try {
                ubiquity::startDownload(url);
            } catch (const std::exception&) {
            }
        }
        return Reindexed::waiting;
    }
    std::optional<QString> text;
    try {
        text = CoordinatedIO::read(url);
    } catch (const std::exception&) {
        text.reset();
    }
    if (!text) {
        // The status is asked again because the file may have lost its local content between the
        // first check and the read. Without this, such a note would count as skipped and never be
        // parked.
        if (waitsForDownload(ubiquity::of(url)))
            return Reindexed::waiting;
        if (!vault.isNameTaken(url)) {
            // Gone again before it could be read: it leaves the index.
            try {
                index.removeNote(path);
            } catch (const std::exception&) {
            }
        }
        // A file that still exists but cannot be read keeps its old index row.
        return Reindexed::skipped;
    }
    const FrontmatterDoc doc(*text);
    // The scan takes the body without the frontmatter, while the whole text goes into the note
    // record below.
    const NoteScan scan = MarkdownScanner::scan(doc.body, true);
    try {
        index.reindex(noteFor(path, url, *text), scan, doc);
    } catch (const std::exception&) {
        return Reindexed::skipped;
    }
    return Reindexed::indexed;
}

// Records a single move in the session's own state first, then queues removal, re-index and
// notification in that order. As the queue is serial, the last task runs only after the index has
// seen the move.
void VaultSession::noteMoved(const QString& from, const QString& to)
{
    m_departures.moved(from, to);
    m_heldText->moved(from, to);
    // The new path takes the old one's place in the waiting list, so the poll looks for the file
    // under its present name.
    const qsizetype at = m_pendingDownload.indexOf(from);
    if (at >= 0) {
        QStringList pending = m_pendingDownload;
        pending[at] = to;
        setPendingDownload(pending);
    }
    // The index learns of the move on the change queue, in order with saves and the watcher's batches (the
    // old row goes, the note is read back under its new name): the window waits neither for the index lock
    // nor for a full reindex under way. The removal and the re-index each settle the links their names can
    // answer, which is every link the move can change: no resolution of every link of the vault follows.
    const bool behindPass = m_index->fullReindexElsewhere();
    m_changeQueue->start([index = m_index, from] {
        try {
            index->removeNote(from);
        } catch (const std::exception&) {
        }
    });
    reindexOne(to, m_vault->url(to), std::nullopt);
    QPointer<VaultSession> self(this);
    m_changeQueue->start([self] {
        onMainThread([self] {
            if (!self)
                return;
            self->startEmbeddingBackfill();
            Q_EMIT self->changed();
        });
    });
    // Behind a pass the window hears at once as well: the pass can take seconds.
    if (behindPass)
        Q_EMIT changed();
}

// Updates departures and held text for a group of moves; no index work is queued here.
void VaultSession::notesMoved(const QHash<QString, QString>& moves)
{
    for (auto it = moves.constBegin(); it != moves.constEnd(); ++it) {
        m_departures.moved(it.key(), it.value());
        m_heldText->moved(it.key(), it.value());
    }
}

// Hands the paths to the document queue and waits for the outcomes on a worker, then settles the
// waiting list on the main thread. If the queue throws, the list stays as it was and a later poll
// can try again.
void VaultSession::indexDocuments(const QSet<QString>& paths)
{
    if (paths.isEmpty() || m_stopped)
        return;
    QPointer<VaultSession> self(this);
    auto queue = m_documentIndexQueue;
    auto index = m_index;
    inBackground([self, queue, index, paths] {
        QHash<QString, NoteIndex::DocumentIndexOutcome> outcomes;
        try {
            outcomes = queue->enqueue(paths).get();
        } catch (const std::exception&) {
            return;
        }
        // A document gone from the disk leaves the index here, on the worker: the removal waits for the index
        // lock, which a rebuild or the back-fill may hold for a while.
        for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it) {
            if (it.value().kind != NoteIndex::DocumentIndexOutcome::Kind::vanished)
                continue;
            try {
                index->removeNote(it.key());
            } catch (const std::exception&) {
            }
        }
        onMainThread([self, outcomes] {
            // The session may have been stopped while the worker waited, so the flag is tested a
            // second time.
            if (!self || self->m_stopped)
                return;
            // The list is read now, not when the work began, so changes made meanwhile survive.
            // With a and b waiting, and outcomes a indexed and c pending, the list becomes b, c
            // and only a is announced.
            QStringList list = self->m_pendingDocuments;
            QSet<QString> settled;
            QSet<QString> changed;
            using Kind = NoteIndex::DocumentIndexOutcome::Kind;
            for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it) {
                switch (it.value().kind) {
                case Kind::indexed:
                case Kind::unchanged:
                case Kind::vanished:
                    settled.insert(it.key());
                    changed.insert(it.key());
                    break;
                case Kind::pending:
                    if (!list.contains(it.key()))
                        list << it.key();
                    break;
                }
            }
            list.removeIf([&](const QString& p) { return settled.contains(p); });
            self->setPendingDocuments(list);
            if (!changed.isEmpty())
                Q_EMIT self->documentChanges(changed);
        });
    });
}

void VaultSession::parkPending(const QString& path)
{
    // A path already waiting returns early, which keeps the list free of duplicates and leaves the
    // running poll's delay alone. A new path restarts that delay.
    if (m_pendingDownload.contains(path))
        return;
    setPendingDownload(m_pendingDownload + QStringList{path});
    refreshStatusLine();
    startPendingPoll();
}

// Cancels the previous poll before starting another, so just one chain of passes stays live
// however often this is called.
void VaultSession::startPendingPoll()
{
    cancel(m_pendingPollTask);
    if (m_pendingDownload.isEmpty())
        return;
    TaskPtr task = newTask();
    m_pendingPollTask = task;
    pendingPollPass(task);
}

// One pass waits for the interval, tries the waiting paths on a worker, applies the result and
// schedules the next. The next timer is set only after the result is in, so passes of one chain do
// not overlap.
void VaultSession::pendingPollPass(const TaskPtr& task)
{
    QPointer<VaultSession> self(this);
    QTimer::singleShot(m_options.timing.pendingPoll, this, [self, task] {
        if (!self || task->cancelled)
            return;
        // During an indexing run the pass does no work and waits for another interval.
        if (self->m_indexing) {
            self->pendingPollPass(task);
            return;
        }
        const QStringList paths = self->m_pendingDownload;
        if (paths.isEmpty())
            return;
        auto vault = self->m_vault;
        auto index = self->m_index;
        inBackground([self, task, paths, vault, index] {
            Arrivals arrivals = indexArrivals(paths, *vault, *index);
            onMainThread([self, task, arrivals] {
                // A cancelled pass drops its result. Its paths are still in the list, so the chain
                // that replaced it picks them up.
                if (!self || task->cancelled)
                    return;
                // Paths may have been parked while the worker ran, so arrivals are taken out of
                // the current list and not out of the older snapshot.
                QStringList pending = self->m_pendingDownload;
                if (!arrivals.documents.isEmpty()) {
                    pending.removeIf([&](const QString& p) { return arrivals.documents.contains(p); });
                    self->setPendingDownload(pending);
                    // Arrived documents leave the download list and are handed to the document
                    // queue, which puts them in its own waiting list if they are still pending.
                    self->indexDocuments(QSet<QString>(arrivals.documents.begin(), arrivals.documents.end()));
                }
                if (!arrivals.indexed.isEmpty() || !arrivals.vanished.isEmpty()) {
                    pending.removeIf([&](const QString& p) {
                        return arrivals.indexed.contains(p) || arrivals.vanished.contains(p);
                    });
                    self->setPendingDownload(pending);
                    self->refreshStatusLine();
                    self->refreshReminders();
                    self->notesChanged(arrivals.indexed);
                    self->callExternalChange();
                    // The callback runs before the chain is marked finished, and no further pass
                    // is scheduled.
                    if (self->m_pendingDownload.isEmpty()) {
                        if (self->onPendingDrained)
                            self->onPendingDrained();
                        task->cancelled = true;
                        return;
                    }
                }
                self->pendingPollPass(task);
            });
        });
    });
}

void VaultSession::startDocumentPoll()
{
    cancel(m_documentPollTask);
    TaskPtr task = newTask();
    m_documentPollTask = task;
    documentPollPass(task, 0);
}

// Unlike the download poll, this one has a limit. With documentPollPasses at 3, passes 0, 1 and 2
// run, and then 2 + 1 < 3 fails and the task is cancelled.
void VaultSession::documentPollPass(const TaskPtr& task, int pass)
{
    QPointer<VaultSession> self(this);
    QTimer::singleShot(m_options.timing.pendingPoll, this, [self, task, pass] {
        if (!self || task->cancelled || self->m_stopped)
            return;
        const auto next = [self, task, pass] {
            if (pass + 1 < self->m_options.timing.documentPollPasses)
                self->documentPollPass(task, pass + 1);
            else
                task->cancelled = true;
        };
        // A pass that falls in an indexing run does nothing but still counts towards the limit.
        if (self->m_indexing) {
            next();
            return;
        }
        if (self->m_pendingDocuments.isEmpty()) {
            task->cancelled = true;
            return;
        }
        const QStringList paths = self->m_pendingDocuments;
        auto vault = self->m_vault;
        inBackground([self, task, paths, vault, next] {
            QSet<QString> ready;
            for (const QString& path : paths)
                if (!waitsForDownload(ubiquity::of(vault->url(path))))
                    ready.insert(path);
            onMainThread([self, task, ready, next] {
                if (!self || task->cancelled || self->m_stopped)
                    return;
                // The set may be empty, in which case indexDocuments returns at once. Ready paths
                // leave the waiting list only when their outcomes arrive, not here.
                self->indexDocuments(ready);
                next();
            });
        });
    });
}

void VaultSession::downloadAllPending()
{
    auto vault = m_vault;
    inBackground([vault] {
        QSet<QString> extensions;
        for (const QString& ext : Vault::noteExtensions() + Vault::documentExtensions())
            extensions.insert(ext);
        ubiquity::materialiseAll(vault->root(), extensions);
    });
    // The polls start without waiting for the background request. The first does nothing if no
    // download is waiting; the second ends at its first working pass if no document is.
    startPendingPoll();
    startDocumentPoll();
}

} // namespace vesk
