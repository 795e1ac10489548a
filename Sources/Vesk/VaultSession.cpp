#include "VaultSession.h"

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

namespace vesk {

namespace {

// Runs `work` on the GUI thread at its next turn. Posting to the application object is safe from any thread;
// the work itself checks that whatever it touches still exists.
void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void inBackground(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace

// Searches under way, for the back-fill to give way to: it waits before each embedding and each store
// until none runs, or until `longestWait` has passed, so that it still moves on under searches that never
// stop.
struct VaultSession::SearchActivity {
    static constexpr std::chrono::milliseconds longestWait{100};
    std::mutex lock;
    std::condition_variable quiet;
    int running = 0;

    void began()
    {
        std::lock_guard guard(lock);
        ++running;
    }
    void ended()
    {
        {
            std::lock_guard guard(lock);
            --running;
        }
        quiet.notify_all();
    }
    void giveWay()
    {
        std::unique_lock guard(lock);
        quiet.wait_for(guard, longestWait, [this] { return running == 0; });
    }
};

namespace {

bool waitsForDownload(UbiquityStatus status)
{
    return status == UbiquityStatus::stale || status == UbiquityStatus::placeholder
        || status == UbiquityStatus::downloading;
}

bool isDocumentPath(const QString& path)
{
    const auto kind = Vault::indexedKind(path);
    return kind && *kind != Vault::IndexedKind::note;
}

QString lastComponentWithoutExtension(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

struct VaultSession::Task {
    std::atomic_bool cancelled{false};
};

NewerVersionDownloading::NewerVersionDownloading(QString relativePath)
    : Error(QStringLiteral("A newer version of \u201C") + lastComponentWithoutExtension(relativePath)
            + QStringLiteral("\u201D is still downloading from iCloud."))
    , m_relativePath(std::move(relativePath))
{
}

// ---------------------------------------------------------------------------------------------------------
// Construction, start and stop

VaultSession::VaultSession(const Vault& vault) : VaultSession(vault, Options()) {}

VaultSession::VaultSession(const Vault& vault, Options options, QObject* parent)
    : QObject(parent)
    , m_vault(std::make_shared<const Vault>(vault))
    , m_options(std::move(options))
    , m_searchActivity(std::make_shared<SearchActivity>())
{
    m_vault->ensureSupportDirectory();
    m_index = std::make_shared<NoteIndex>(m_vault->indexURL());
    m_search = std::make_shared<SearchEngine>(m_index);
    m_watcher = std::make_unique<FileWatcher>(m_vault->root(), m_options.timing.watcherDebounce,
                                              m_options.timing.watcherIgnoreWindow, m_options.watcherSeams);
    m_embedder = m_options.embedder ? m_options.embedder
                                    : std::make_shared<LocalEmbedding>(QStringLiteral("en"));
    m_heldText = HeldTextStore::forVault(m_vault->root());
    m_documentIndexQueue = std::make_shared<DocumentIndexQueue>(m_index, m_vault);
    m_changeQueue = std::make_unique<QThreadPool>();
    m_changeQueue->setMaxThreadCount(1);
    m_changeQueue->setExpiryTimeout(-1);
    m_captureSettingsQuiet = new QTimer(this);
    m_captureSettingsQuiet->setSingleShot(true);
    m_captureSettingsQuiet->setInterval(m_options.timing.captureSettingsQuiet);
    connect(m_captureSettingsQuiet, &QTimer::timeout, this, &VaultSession::syncOrganiseSettings);
}

VaultSession::~VaultSession()
{
    *m_alive = false;
    // Releasing a session stops nothing by itself (stop() does), but tasks must not outlive it.
    for (const TaskPtr& task : {m_embedTask, m_pendingPollTask, m_documentPollTask})
        cancel(task);
    for (const TaskPtr& task : std::as_const(m_echoWindowChecks))
        cancel(task);
    for (const TaskPtr& task : std::as_const(m_currentVersionWaits))
        cancel(task);
    m_watcher.reset();
}

VaultSession::TaskPtr VaultSession::newTask() { return std::make_shared<Task>(); }

void VaultSession::cancel(const TaskPtr& task)
{
    if (task)
        task->cancelled = true;
}

bool VaultSession::pendingPollRunning() const { return m_pendingPollTask && !m_pendingPollTask->cancelled; }
bool VaultSession::documentPollRunning() const { return m_documentPollTask && !m_documentPollTask->cancelled; }
bool VaultSession::embeddingRunning() const { return m_embedTask && !m_embedTask->cancelled; }

QSettings* VaultSession::settings()
{
    if (!m_settings) {
        m_settings = m_options.settingsFile.isEmpty()
            ? std::make_unique<QSettings>()
            : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
    }
    return m_settings.get();
}

QString VaultSession::eventIDKey(const QString& rootPath)
{
    // A stable hash (never qHash, which is seeded per process): the first 8 bytes of SHA-256 as a signed number.
    const QByteArray digest = QCryptographicHash::hash(rootPath.toUtf8(), QCryptographicHash::Sha256);
    const qint64 number = qFromBigEndian<qint64>(digest.constData());
    return QStringLiteral("vesk.lastEventID.") + QString::number(number);
}

QString VaultSession::eventIDKey() const { return eventIDKey(m_vault->root()); }

std::optional<quint64> VaultSession::parseEventID(const QString& stored)
{
    QStringView text(stored);
    if (text.startsWith(u'-')) {
        const QStringView zeros = text.mid(1);
        if (zeros.isEmpty())
            return std::nullopt;
        for (QChar c : zeros)
            if (c != u'0')
                return std::nullopt;
        return 0;
    }
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString VaultSession::providerLabel(SyncProvider provider)
{
    switch (provider) {
    case SyncProvider::iCloudDrive:
        return QStringLiteral("iCloud Drive");
    case SyncProvider::dropbox:
        return QStringLiteral("Dropbox");
    case SyncProvider::googleDrive:
        return QStringLiteral("Google Drive");
    case SyncProvider::oneDrive:
        return QStringLiteral("OneDrive");
    case SyncProvider::syncthing:
        return QStringLiteral("Syncthing");
    case SyncProvider::none:
        break;
    }
    return QStringLiteral("this computer only");
}

void VaultSession::start()
{
    startHoldingRebuild();
    listingPublished();
}

void VaultSession::startHoldingRebuild()
{
    Q_ASSERT(!m_started);
    m_started = true;
    wireWatcher();
    recoverHeldText();
    refreshFlagged();
    m_rebuildHeld = true;
    m_runningRebuilds += 1;
    setIndexing(true);
    syncOrganiseSettings();
}

void VaultSession::listingPublished()
{
    if (!m_rebuildHeld)
        return;
    m_rebuildHeld = false;
    // Temporary files of writes that a crash cut short are swept once per opening, off the GUI thread.
    inBackground([vault = m_vault] {
        try {
            vault->removeLeftoverTemporaryFiles(QDateTime::currentDateTimeUtc());
        } catch (const std::exception&) {
        }
    });
    rebuildIndex();
    m_runningRebuilds -= 1; // the held rebuild is the one just started
    refreshConflicts();
}

void VaultSession::wireWatcher()
{
    m_watcher->setOnChange(FileWatcher::queued<const std::vector<FileChange>&>(
        this, [this](const std::vector<FileChange>& changes) { apply(changes); }));
    m_watcher->setOnRescanRequired(FileWatcher::queued<>(this, [this] {
        rebuildIndex([self = QPointer<VaultSession>(this)] {
            if (!self)
                return;
            self->m_revisionCounter += 1;
            self->m_everythingRevision = self->m_revisionCounter;
            self->publishRevision();
            self->callExternalChange();
        });
    }));
    m_watcher->setOnTrashChange(FileWatcher::queued<>(this, [this] { callExternalChange(); }));
    const std::optional<quint64> position = parseEventID(settings()->value(eventIDKey()).toString());
    try {
        m_watcher->start(position);
    } catch (const std::exception&) {
        // The session runs unwatched: no change, rescan or trash signal arrives.
    }
}

void VaultSession::stop()
{
    m_stopped = true;
    cancel(m_embedTask);
    cancel(m_pendingPollTask);
    cancel(m_documentPollTask);
    for (const TaskPtr& task : std::as_const(m_echoWindowChecks))
        cancel(task);
    m_echoWindowChecks.clear();
    for (const TaskPtr& task : std::as_const(m_currentVersionWaits))
        cancel(task);
    m_currentVersionWaits.clear();
    m_captureSettingsQuiet->stop();
    m_watcher->stop();
    settings()->setValue(eventIDKey(), QString::number(m_watcher->lastEventID()));
    settings()->sync();
    m_index->close();
}

void VaultSession::callExternalChange()
{
    if (onExternalChange)
        onExternalChange();
}

// ---------------------------------------------------------------------------------------------------------
// Published setters

void VaultSession::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void VaultSession::setIndexing(bool indexing)
{
    if (m_indexing == indexing)
        return;
    m_indexing = indexing;
    Q_EMIT indexingChanged();
}

void VaultSession::setIndexProgress(double progress)
{
    if (m_indexProgress == progress)
        return;
    m_indexProgress = progress;
    Q_EMIT indexProgressChanged();
}

void VaultSession::setPendingDownload(const QStringList& list)
{
    if (m_pendingDownload == list)
        return;
    m_pendingDownload = list;
    Q_EMIT pendingDownloadChanged();
}

void VaultSession::setPendingDocuments(const QStringList& list)
{
    if (m_pendingDocuments == list)
        return;
    m_pendingDocuments = list;
    Q_EMIT pendingDocumentsChanged();
}

// ---------------------------------------------------------------------------------------------------------
// Index rebuild, status line and embedding back-fill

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
        try {
            summary = index->fullReindex(*vault, [self](const IndexProgress& progress) {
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
    m_reminders = ReminderQueries::reminders(*m_index, ReminderCalendar::current(), QDateTime::currentDateTimeUtc());
    Q_EMIT remindersChanged();
    refreshFlagged();
    if (summary) {
        setPendingDownload(summary->pending);
        setPendingDocuments(summary->pendingDocuments);
        m_reindexedCount = summary->indexed + summary->unchanged;
        m_statusShowsCounts = true;
        refreshStatusLine();
        if (m_runningRebuilds == 0)
            startPendingPoll();
    } else {
        setStatus(QStringLiteral("Indexing failed \u2014 search will be incomplete"));
    }
    startEmbeddingBackfill();
}

void VaultSession::rebuildAfterBulkChange() { rebuildIndex(); }

void VaultSession::refreshStatusLine()
{
    if (!m_statusShowsCounts || m_indexing)
        return;
    const qint64 count = m_listedNotes ? Vault::countedNotes(*m_listedNotes, m_pendingDownload) : m_reindexedCount;
    QStringList parts;
    parts << QString::number(count) + QStringLiteral(" notes");
    if (!m_listedPages.isEmpty()) {
        const qsizetype pages = m_listedPages.size();
        parts << QString::number(pages) + (pages == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
    }
    if (!m_pendingDownload.isEmpty())
        parts << QString::number(m_pendingDownload.size()) + QStringLiteral(" waiting on iCloud");
    parts << providerLabel(m_vault->provider());
    if (m_reEmbedding)
        parts << QStringLiteral("re-embedding");
    if (m_embeddingStalled)
        parts << QStringLiteral("embeddings incomplete");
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
    auto reminders = ReminderQueries::reminders(*m_index, ReminderCalendar::current(), QDateTime::currentDateTimeUtc());
    if (reminders != m_reminders) {
        m_reminders = std::move(reminders);
        Q_EMIT remindersChanged();
    }
    refreshFlagged();
}

void VaultSession::refreshFlagged()
{
    QSet<QString> flagged = ReminderQueries::flaggedNotes(*m_index);
    if (flagged == m_flaggedNotes)
        return;
    m_flaggedNotes = std::move(flagged);
    Q_EMIT flaggedNotesChanged();
}

void VaultSession::startEmbeddingBackfill()
{
    cancel(m_embedTask);
    if (!m_embedder->isConfigured())
        return;
    const QString provider = m_embedder->id();
    if (m_index->embeddingProviderChanged(provider)) {
        m_reEmbedding = true;
        refreshStatusLine();
    }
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

// ---------------------------------------------------------------------------------------------------------
// Held text, conflicts and filing settings

void VaultSession::recoverHeldText()
{
    using Kind = HeldTextStore::Recovery::Kind;
    using Disk = HeldTextStore::NoteOnDisk;
    const auto exists = [this](const QString& p) { return m_vault->isNameTaken(m_vault->url(p)); };
    for (const HeldTextStore::Leftover& leftover : m_heldText->leftovers(false)) {
        const HeldTextStore::Entry& entry = leftover.entry;
        const QString url = m_vault->url(entry.relativePath);
        Disk onDisk = Disk::gone(true);
        if (!entry.trashed) {
            try {
                if (const auto text = CoordinatedIO::readForSave(url))
                    onDisk = Disk::ofText(*text);
                else
                    onDisk = Disk::gone(m_vault->trashHolds(entry.relativePath));
            } catch (const VaultWriteError& error) {
                onDisk = error.kind() == VaultWriteError::Kind::notCurrent ? Disk::notCurrent() : Disk::gone(false);
            } catch (const std::exception& error) {
                onDisk = ubiquity::isEvictionError(error) ? Disk::notCurrent() : Disk::gone(false);
            }
        }
        const HeldTextStore::Recovery recovery = HeldTextStore::recovery(entry, onDisk);
        switch (recovery.kind) {
        case Kind::wait:
            break;
        case Kind::keepInTrash:
            try {
                m_vault->keepInTrash(recovery.text, entry.relativePath);
                m_heldText->remove(leftover.file);
                m_heldTextKeptInTrash << entry.relativePath;
            } catch (const std::exception&) {
            }
            break;
        case Kind::applyKeys: {
            if (onDisk.kind != Disk::Kind::text)
                break;
            try {
                const ForeignEdit::Outcome outcome = ForeignEdit::save(
                    recovery.change.applied(onDisk.text), entry.relativePath, onDisk.text,
                    [this](const QString& p) { return editorDisk(p); },
                    [this](const QString& t, const QString& p) { write(t, m_vault->url(p)); }, exists, m_departures);
                recordSave(entry.relativePath, outcome);
                m_heldText->remove(leftover.file);
            } catch (const std::exception&) {
            }
            break;
        }
        case Kind::copy: {
            // Beside the note while its folder is there; at the top of the vault when the folder is gone.
            const qsizetype slash = entry.relativePath.lastIndexOf(u'/');
            const QString folder = slash < 0 ? QString() : entry.relativePath.left(slash);
            const bool folderThere = folder.isEmpty() || QFileInfo(m_vault->url(folder)).isDir();
            const QString name = folderThere ? entry.relativePath : entry.relativePath.mid(slash + 1);
            const QString copy = ForeignEdit::recoveredCopyPath(name, exists);
            try {
                write(recovery.text, m_vault->url(copy));
                m_heldText->remove(leftover.file);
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
            m_heldText->remove(leftover.file);
            if (!entry.trashed)
                m_releasedHeldText.push_back({entry.relativePath, recovery});
            break;
        }
    }
    if (!m_recoveredHeldText.empty() || !m_heldTextKeptInTrash.isEmpty())
        callExternalChange();
}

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
    inBackground([vault, folders = QStringList{daily, templates}] { recordProtectedFolders(folders, *vault); });
}

namespace {

// A folder path without surrounding white space, leading slashes, a leading "./" and trailing slashes;
// empty for the vault root.
QString normalisedFolder(const QString& folder)
{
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
    for (const QString& segment : folder.split(u'/', Qt::SkipEmptyParts))
        if (segment.startsWith(u'.') || names.contains(segment.toLower()))
            return true;
    for (const QJsonValue& value : protectedFolders) {
        const QString listed = normalisedFolder(value.toString());
        if (listed.isEmpty())
            continue;
        if (folder == listed || folder.startsWith(listed + u'/'))
            return true;
    }
    return false;
}

} // namespace

void VaultSession::recordProtectedFolders(const QStringList& folders, const Vault& vault)
{
    // One writer at a time in this process: each update reads, decides and writes under the lock, so a
    // second update always sees the first one's additions.
    static std::mutex writers;
    std::lock_guard guard(writers);

    const QString file = vault.root() + QStringLiteral("/.vesk/organise.json");
    QJsonObject settings{{QStringLiteral("version"), 1},
                         {QStringLiteral("inbox"), QJsonArray()},
                         {QStringLiteral("notInbox"), QJsonArray()},
                         {QStringLiteral("protected"), QJsonArray()},
                         {QStringLiteral("junkFolder"), QStringLiteral("Junk")}};
    if (QFileInfo::exists(file)) {
        QFile in(file);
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
    if (!m_stopped)
        m_captureSettingsQuiet->start();
}

// ---------------------------------------------------------------------------------------------------------
// Saving note text and disk revisions

ForeignEdit::Outcome VaultSession::saveEditorText(const QString& text, const QString& path,
                                                  const std::optional<QString>& baseline, bool waitingForNewerVersion)
{
    const ForeignEdit::Departures copy = m_departures;
    const auto exists = [this](const QString& p) { return m_vault->isNameTaken(m_vault->url(p)); };
    ForeignEdit::Outcome outcome;
    try {
        outcome = ForeignEdit::save(
            text, path, baseline, [this](const QString& p) { return editorDisk(p); },
            [this](const QString& t, const QString& p) { write(t, m_vault->url(p)); }, exists, copy);
    } catch (const NewerVersionDownloading& error) {
        if (waitingForNewerVersion)
            throw;
        const QString copyPath = ForeignEdit::recoveredCopyPath(error.relativePath(), exists);
        write(text, m_vault->url(copyPath));
        m_departures.moved(path, copyPath);
        callExternalChange();
        return ForeignEdit::Outcome::keptAsCopy(copyPath);
    }
    recordSave(path, outcome);
    return outcome;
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

void VaultSession::write(const QString& text, const QString& url)
{
    m_watcher->ignore(url);
    CoordinatedIO::write(text, url);
    const std::optional<QString> path = m_vault->relativePath(url);
    if (!path)
        return;
    reindexOne(*path, url, text);
    notesChanged({*path});
    recheckAfterEchoWindow(*path, url, text);
    if (!isDocumentPath(*path) && onNoteWritten)
        onNoteWritten(*path);
}

void VaultSession::reindexOne(const QString& path, const QString& url, const std::optional<QString>& written)
{
    if (isDocumentPath(path)) {
        indexDocuments({path});
        return;
    }
    if (m_index->fullReindexElsewhere()) {
        // A full reindex (the start-up rebuild) keeps every other writer waiting until its one transaction
        // ends, which can take seconds in a large vault; a save must not hold its caller that long. The note
        // is read back from disk and reindexed on the change queue, behind the pass. The file is what
        // counts, so a later save reaching the index first is not undone by this one.
        deferReindex(path, url);
        return;
    }
    if (!written) {
        switch (readAndReindex(path, url, *m_vault, *m_index)) {
        case Reindexed::indexed:
            refreshReminders();
            break;
        case Reindexed::waiting:
            parkPending(path);
            break;
        case Reindexed::skipped:
            break;
        }
        return;
    }
    const FrontmatterDoc doc(*written);
    const NoteScan scan = MarkdownScanner::scan(doc.body, true);
    // The reminder list and the flagged notes are read again (two queries over the whole index) only when
    // this write can change them: the note carries or carried a reminder or a priority, or it is new to the
    // index (its name can silence the reminder of a kept copy). A plain save of typed text leaves them be.
    bool touchesReminders = m_flaggedNotes.contains(path)
        || std::any_of(m_reminders.begin(), m_reminders.end(), [&](const Reminder& r) { return r.path == path; });
    if (!touchesReminders)
        for (const QString& key : doc.keys())
            if (key == u"remind" || key == u"repeat" || key == u"priority") {
                touchesReminders = true;
                break;
            }
    if (!touchesReminders)
        touchesReminders = !m_index->title(path).has_value();
    try {
        m_index->reindex(noteFor(path, url, *written), scan, doc);
    } catch (const std::exception&) {
    }
    if (touchesReminders)
        refreshReminders();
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
    cancel(m_echoWindowChecks.value(path));
    TaskPtr task = newTask();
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
            onMainThread([self, task, path, url, differs, text] {
                if (!self || task->cancelled)
                    return;
                if (self->m_echoWindowChecks.value(path) == task)
                    self->m_echoWindowChecks.remove(path);
                if (!differs)
                    return;
                self->reindexOne(path, url, text);
                self->notesChanged({path});
                self->callExternalChange();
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
                    self->reindexOne(path, url, std::nullopt);
                    self->notesChanged({path});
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

// ---------------------------------------------------------------------------------------------------------
// External changes and downloads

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
            if (isDocumentPath(path))
                changedDocuments.insert(path);
            else
                reindex(path, change.url);
            break;
        case FileChange::Kind::deleted:
            steps.push_back({true, path, {}});
            if (isDocumentPath(path))
                goneDocuments.insert(path);
            break;
        case FileChange::Kind::renamed: {
            const QString& old = change.fromRelativePath;
            const bool sameKind = kindOf(old) == kindOf(path);
            steps.push_back({true, old, {}});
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
    m_changeQueue->start([self, index, vault, steps = std::move(steps), touched] {
        QStringList waiting; // notes whose content is not on this computer yet
        for (const Step& step : steps) {
            if (step.remove) {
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

VaultSession::Reindexed VaultSession::readAndReindex(const QString& path, const QString& url, const Vault& vault,
                                                     NoteIndex& index)
{
    const UbiquityStatus status = ubiquity::of(url);
    if (waitsForDownload(status)) {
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
        if (waitsForDownload(ubiquity::of(url)))
            return Reindexed::waiting;
        if (!vault.isNameTaken(url)) {
            // Gone again before it could be read: it leaves the index.
            try {
                index.removeNote(path);
            } catch (const std::exception&) {
            }
        }
        return Reindexed::skipped;
    }
    const FrontmatterDoc doc(*text);
    const NoteScan scan = MarkdownScanner::scan(doc.body, true);
    try {
        index.reindex(noteFor(path, url, *text), scan, doc);
    } catch (const std::exception&) {
        return Reindexed::skipped;
    }
    return Reindexed::indexed;
}

void VaultSession::noteMoved(const QString& from, const QString& to)
{
    m_departures.moved(from, to);
    m_heldText->moved(from, to);
    const qsizetype at = m_pendingDownload.indexOf(from);
    if (at >= 0) {
        QStringList pending = m_pendingDownload;
        pending[at] = to;
        setPendingDownload(pending);
    }
    if (m_index->fullReindexElsewhere()) {
        // As for a save during a full reindex (see reindexOne): the index learns of the move behind the pass,
        // in order on the change queue (the old row goes, the note is read back under its new name, links
        // are resolved again), so the window does not wait for the pass.
        m_changeQueue->start([index = m_index, from] {
            try {
                index->removeNote(from);
            } catch (const std::exception&) {
            }
        });
        reindexOne(to, m_vault->url(to), std::nullopt);
        QPointer<VaultSession> self(this);
        m_changeQueue->start([self, index = m_index] {
            try {
                index->resolveLinks(std::nullopt);
            } catch (const std::exception&) {
            }
            onMainThread([self] {
                if (!self)
                    return;
                self->startEmbeddingBackfill();
                Q_EMIT self->changed();
            });
        });
        Q_EMIT changed();
        return;
    }
    try {
        m_index->removeNote(from);
    } catch (const std::exception&) {
    }
    reindexOne(to, m_vault->url(to), std::nullopt);
    try {
        m_index->resolveLinks(std::nullopt);
    } catch (const std::exception&) {
    }
    startEmbeddingBackfill();
    Q_EMIT changed();
}

void VaultSession::notesMoved(const QHash<QString, QString>& moves)
{
    for (auto it = moves.constBegin(); it != moves.constEnd(); ++it) {
        m_departures.moved(it.key(), it.value());
        m_heldText->moved(it.key(), it.value());
    }
}

void VaultSession::indexDocuments(const QSet<QString>& paths)
{
    if (paths.isEmpty() || m_stopped)
        return;
    QPointer<VaultSession> self(this);
    auto queue = m_documentIndexQueue;
    inBackground([self, queue, paths] {
        QHash<QString, NoteIndex::DocumentIndexOutcome> outcomes;
        try {
            outcomes = queue->enqueue(paths).get();
        } catch (const std::exception&) {
            return;
        }
        onMainThread([self, outcomes] {
            if (!self || self->m_stopped)
                return;
            QStringList list = self->m_pendingDocuments;
            QSet<QString> settled;
            QSet<QString> changed;
            using Kind = NoteIndex::DocumentIndexOutcome::Kind;
            for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it) {
                switch (it.value().kind) {
                case Kind::indexed:
                case Kind::unchanged:
                    settled.insert(it.key());
                    changed.insert(it.key());
                    break;
                case Kind::vanished:
                    try {
                        self->m_index->removeNote(it.key());
                    } catch (const std::exception&) {
                    }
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
    if (m_pendingDownload.contains(path))
        return;
    setPendingDownload(m_pendingDownload + QStringList{path});
    refreshStatusLine();
    startPendingPoll();
}

void VaultSession::startPendingPoll()
{
    cancel(m_pendingPollTask);
    if (m_pendingDownload.isEmpty())
        return;
    TaskPtr task = newTask();
    m_pendingPollTask = task;
    pendingPollPass(task);
}

void VaultSession::pendingPollPass(const TaskPtr& task)
{
    QPointer<VaultSession> self(this);
    QTimer::singleShot(m_options.timing.pendingPoll, this, [self, task] {
        if (!self || task->cancelled)
            return;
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
                if (!self || task->cancelled)
                    return;
                QStringList pending = self->m_pendingDownload;
                if (!arrivals.documents.isEmpty()) {
                    pending.removeIf([&](const QString& p) { return arrivals.documents.contains(p); });
                    self->setPendingDownload(pending);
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
    startPendingPoll();
    startDocumentPoll();
}

// ---------------------------------------------------------------------------------------------------------
// Sidebar search

QFuture<std::vector<SearchHit>> VaultSession::searchNotes(const QString& query, int limit)
{
    bool blank = true;
    for (QChar c : query)
        if (c != u' ' && c != u'\t') {
            blank = false;
            break;
        }
    if (blank)
        return QtFuture::makeReadyFuture(std::vector<SearchHit>{});
    auto search = m_search;
    auto embedder = m_embedder;
    auto activity = m_searchActivity;
    activity->began();
    return QtConcurrent::run([search, embedder, query, limit, activity] {
        struct Ended {
            SearchActivity& activity;
            ~Ended() { activity.ended(); }
        } ended{*activity};
        std::optional<std::vector<float>> embedding;
        if (embedder->isConfigured()) {
            try {
                auto vectors = embedder->embed({query});
                if (!vectors.empty() && !vectors.front().empty())
                    embedding = std::move(vectors.front());
            } catch (const std::exception&) {
            }
        }
        return search->hybrid(query, embedding, std::nullopt, limit);
    });
}

} // namespace vesk
