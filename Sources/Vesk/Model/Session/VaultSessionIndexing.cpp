#include "Model/Session/VaultSessionTasks.h"


#include "Markdown/CountText.h"
#include "Index/DocumentIndexQueue.h"
#include "Index/LocalEmbedding.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/FileSystem.h"
#include "Platform/FileVersions.h"
#include "Platform/ProcessMemory.h"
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
#include <memory>
#include <mutex>

// The vault session: index rebuild, status line and embedding back-fill.

namespace vesk {

using namespace sessiontasks;

void VaultSession::rebuildIndex(std::function<void()> done)
{
    cancel(m_pendingPollTask);
    m_runningRebuilds += 1;
    setIndexing(true);
    setIndexProgress(0);
    m_statusShowsCounts = false;
    setStatus(QStringLiteral("Indexing\u2026"));

    QPointer<VaultSession> self(this);
    auto index = m_index;
    auto vault = m_vault;
    inBackground([self, index, vault, done = std::move(done)] {
        std::optional<ReindexSummary> summary;
        // The pass reports every file, a hundred thousand times in a large vault; the window hears of each
        // thousandth of the way (and of the end), which draws the same bar without flooding its event loop.
        auto lastStep = std::make_shared<qint64>(-1);
        try {
            summary = index->fullReindex(*vault, [self, lastStep](const IndexProgress& progress) {
                const qint64 step = progress.total < 1 ? 1000 : progress.completed * 1000 / progress.total;
                if (step == *lastStep)
                    return;
                *lastStep = step;
                const double fraction
                    = progress.total < 1 ? 1.0 : double(progress.completed) / double(progress.total);
                onMainThread([self, fraction] {
                    if (self && self->m_indexing)
                        self->setIndexProgress(fraction);
                });
            });
        } catch (const std::exception&) {
            summary.reset();
        }
        onMainThread([self, summary, done] {
            if (!self)
                return;
            self->rebuildFinished(summary);
            if (done)
                done();
        });
    });
}

void VaultSession::rebuildFinished(const std::optional<ReindexSummary>& summary)
{
    // Rebuilds may overlap (start-up and a rescan, or a bulk change): `indexing` stays true until the last ends.
    m_runningRebuilds -= 1;
    if (m_runningRebuilds == 0) {
        setIndexing(false);
        setIndexProgress(1.0);
    }
    refreshReminders();
    if (summary) {
        setPendingDownload(summary->pending);
        setPendingDocuments(summary->pendingDocuments);
        m_reindexedCount = summary->indexed + summary->unchanged;
        m_statusShowsCounts = true;
        refreshStatusLine();
        if (m_runningRebuilds == 0)
            startPendingPoll();
    } else if (m_index->diskFull()) {
        setStatus(diskFullStatus());
    } else {
        setStatus(QStringLiteral("Indexing failed \u2014 search will be incomplete"));
    }
    startEmbeddingBackfill();
}

QString VaultSession::diskFullStatus()
{
    return QStringLiteral("The disk is full \u2014 search shows what was indexed before; changes are indexed once there "
                          "is space");
}

bool VaultSession::indexDiskFull() const { return m_index->diskFull(); }

void VaultSession::diskFullNoticed()
{
    if (!m_indexing) {
        m_statusShowsCounts = false;
        setStatus(diskFullStatus());
    }
    if (!m_diskFullRetry->isActive())
        m_diskFullRetry->start();
}

void VaultSession::retryAfterDiskFull()
{
    if (m_retryingAfterDiskFull || m_stopped)
        return;
    m_retryingAfterDiskFull = true;
    QPointer<VaultSession> self(this);
    inBackground([self, index = m_index] {
        const bool writable = index->retryAfterDiskFull();
        onMainThread([self, writable] {
            if (!self)
                return;
            self->m_retryingAfterDiskFull = false;
            if (!writable || self->m_stopped)
                return;
            self->m_diskFullRetry->stop();
            // What changed while nothing could be written: the rebuild reads every note whose file moved on
            // from what the index holds.
            self->rebuildIndex();
        });
    });
}

void VaultSession::rebuildAfterBulkChange() { rebuildIndex(); }

void VaultSession::refreshStatusLine()
{
    if (!m_statusShowsCounts || m_indexing)
        return;
    if (m_index->diskFull()) {
        setStatus(diskFullStatus());
        return;
    }
    const qint64 count = m_listedNotes ? Vault::countedNotes(*m_listedNotes, m_pendingDownload) : m_reindexedCount;
    QStringList parts;
    parts << counttext::counted(count, u"note", u"notes");
    if (!m_listedPages.isEmpty())
        parts << counttext::counted(m_listedPages.size(), u"page", u"pages");
    if (!m_pendingDownload.isEmpty())
        parts << QString::number(m_pendingDownload.size())
                + (m_vault->provider() == SyncProvider::iCloudDrive ? QStringLiteral(" waiting on iCloud")
                                                                    : QStringLiteral(" waiting to be readable"));
    parts << providerLabel(m_vault->provider());
    if (m_reEmbedding)
        parts << QStringLiteral("re-embedding");
    if (m_embeddingStalled)
        parts << QStringLiteral("embeddings incomplete");
    if (m_index->rebuiltAfterDamage())
        parts << QStringLiteral("index rebuilt after damage");
    setStatus(parts.join(QStringLiteral(" \u00B7 ")));
}

void VaultSession::setListedNotes(const QStringList& paths)
{
    m_listedNotes = paths;
    refreshStatusLine();
}

void VaultSession::documentListReloaded(const std::vector<VaultDocument>& documents)
{
    QStringList pages;
    for (const VaultDocument& document : documents)
        if (Vault::indexedKind(document.relativePath) == Vault::IndexedKind::page)
            pages << document.relativePath;
    if (pages == m_listedPages)
        return;
    m_listedPages = pages;
    refreshStatusLine();
}

void VaultSession::refreshReminders()
{
    // Read on the thread pool, never here: the index lock may be held for a while by a rebuild, the back-fill
    // or filing. Requests made while a read runs are served by one more read once it ends, so the last list
    // published is never older than the last request.
    if (m_remindersReading) {
        m_remindersOwed = true;
        return;
    }
    m_remindersReading = true;
    m_remindersOwed = false;
    QPointer<VaultSession> self(this);
    inBackground([self, index = m_index] {
        auto reminders
            = ReminderQueries::reminders(*index, ReminderCalendar::current(), QDateTime::currentDateTimeUtc());
        auto flagged = ReminderQueries::flaggedNotes(*index);
        onMainThread([self, reminders = std::move(reminders), flagged = std::move(flagged)]() mutable {
            if (self)
                self->remindersRead(std::move(reminders), std::move(flagged));
        });
    });
}

void VaultSession::remindersRead(std::vector<Reminder> reminders, QSet<QString> flagged)
{
    m_remindersReading = false;
    if (m_stopped)
        return;
    if (m_remindersOwed) {
        // What was read may predate the change that asked again: only the newer read is published.
        refreshReminders();
        return;
    }
    if (reminders != m_reminders) {
        m_reminders = std::move(reminders);
        Q_EMIT remindersChanged();
    }
    if (flagged != m_flaggedNotes) {
        m_flaggedNotes = std::move(flagged);
        Q_EMIT flaggedNotesChanged();
    }
}

void VaultSession::startEmbeddingBackfill()
{
    cancel(m_embedTask);
    if (!m_embedder->isConfigured())
        return;
    const QString provider = m_embedder->id();
    if (m_embeddingStalled) {
        m_embeddingStalled = false;
        refreshStatusLine();
    }
    TaskPtr task = newTask();
    m_embedTask = task;
    QPointer<VaultSession> self(this);
    auto index = m_index;
    auto embedder = m_embedder;
    auto activity = m_searchActivity;
    inBackground([self, task, index, embedder, provider, activity] {
        QThread::currentThread()->setPriority(QThread::LowestPriority);
        // Whether vectors of another provider are to be replaced is read here, not on the GUI thread: the
        // status line says "re-embedding" once it is known.
        if (index->embeddingProviderChanged(provider))
            onMainThread([self, task] {
                if (self && self->m_embedTask == task && !self->m_reEmbedding) {
                    self->m_reEmbedding = true;
                    self->refreshStatusLine();
                }
            });
        // A batch that stores nothing would be selected again and again: the loop then stops and the status
        // line says the embeddings are incomplete, until the next rebuild or note move starts it again.
        bool stalled = false;
        // Each batch continues after the last one, so no batch reads past the chunks embedded before it: the
        // index's lock is held for a short read and a short store only (the embedding runs outside it), and
        // a save waiting for that lock is never held up by a walk over the whole table. Batches are small so
        // that a store keeps a search or a save waiting for a millisecond or so, not for several. Chunks
        // rewritten behind the cursor meanwhile are found by one more walk from the start once this one ends.
        constexpr int batchSize = 16;
        std::optional<IndexedChunk> after;
        while (!task->cancelled) {
            std::vector<IndexedChunk> chunks;
            try {
                chunks = index->chunksNeedingEmbedding(provider, batchSize, after);
            } catch (const std::exception&) {
                stalled = true;
                break;
            }
            if (chunks.empty()) {
                if (!after)
                    break;
                after.reset();
                continue;
            }
            QStringList texts;
            for (const IndexedChunk& chunk : chunks)
                texts << chunk.text;
            activity->giveWay();
            std::vector<std::vector<float>> vectors;
            try {
                vectors = embedder->embed(texts);
            } catch (const std::exception&) {
                stalled = true;
                break;
            }
            if (vectors.size() != chunks.size()) {
                stalled = true;
                break;
            }
            std::vector<ChunkEmbedding> embeddings;
            for (std::size_t i = 0; i < chunks.size(); ++i)
                embeddings.push_back({chunks[i].notePath, chunks[i].ordinal, vectors[i], chunks[i].text});
            qint64 stored = 0;
            activity->giveWay();
            try {
                stored = index->storeEmbeddings(embeddings, provider);
            } catch (const std::exception&) {
            }
            if (stored == 0) {
                stalled = true;
                break;
            }
            after = chunks.back();
        }
        const bool cancelled = task->cancelled;
        // Every chunk has its vector: the log of all those stores goes into the index file and is emptied,
        // and what the embedding of all those texts allocated and freed goes back to the system.
        if (!stalled && !cancelled) {
            index->truncateLog();
            processmemory::returnFreedWhenQuiet();
        }
        onMainThread([self, task, stalled, cancelled] {
            if (!self)
                return;
            // The back-fill is over: it no longer counts as running (a newer one may have taken its place).
            if (self->m_embedTask == task)
                self->m_embedTask.reset();
            self->backfillStopped(stalled && !cancelled);
        });
    });
}

void VaultSession::backfillStopped(bool stalled)
{
    bool changed = false;
    if (m_reEmbedding) {
        m_reEmbedding = false;
        changed = true;
    }
    if (stalled && !m_embeddingStalled) {
        m_embeddingStalled = true;
        changed = true;
    }
    if (changed)
        refreshStatusLine();
}

Note VaultSession::noteFor(const QString& path, const QString& url, const QString& text)
{
    const QFileInfo info(url);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Note note;
    note.relativePath = path;
    note.url = url;
    QString title = path.mid(path.lastIndexOf(u'/') + 1);
    title.remove(QStringLiteral(".md"));
    note.title = title;
    if (info.exists()) {
        note.modified = info.lastModified().toUTC();
        note.created = FileSystem::creationDate(url).value_or(now);
        note.size = info.size();
    } else {
        note.modified = now;
        note.created = now;
        note.size = text.toUtf8().size();
    }
    return note;
}

VaultSession::Arrivals VaultSession::indexArrivals(const QStringList& paths, const Vault& vault, NoteIndex& index)
{
    Arrivals result;
    for (const QString& path : paths) {
        if (isDocumentPath(path)) {
            result.documents << path;
            continue;
        }
        const QString url = vault.url(path);
        if (!vault.isNameTaken(url)) {
            try {
                index.removeNote(path);
            } catch (const std::exception&) {
            }
            result.vanished << path;
            continue;
        }
        const UbiquityStatus status = ubiquity::of(url);
        if (status == UbiquityStatus::stale) {
            try {
                ubiquity::startDownload(url);
            } catch (const std::exception&) {
            }
            continue;
        }
        if (status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading)
            continue;
        std::optional<QString> text;
        try {
            text = CoordinatedIO::read(url);
        } catch (const std::exception&) {
            continue;
        }
        if (!text)
            continue;
        const FrontmatterDoc doc(*text);
        const NoteScan scan = MarkdownScanner::scan(doc.body, true);
        try {
            index.reindex(noteFor(path, url, *text), scan, doc);
            result.indexed << path;
        } catch (const std::exception&) {
        }
    }
    return result;
}

void VaultSession::notesTrashed(const QStringList& paths)
{
    for (const QString& path : paths)
        m_departures.trashed(path);
    m_heldText->markTrashed(paths);
}

} // namespace vesk
