/*
 * Brings the working parts of an open vault up in a fixed order, takes them down again, and runs
 * the sidebar search. The constructor builds index, search engine, watcher and queues but starts
 * no watching; startHoldingRebuild() wires the watcher and records that a rebuild is owed, and
 * listingPublished() starts that rebuild. stop() cancels the tasks, stores the watcher's position
 * for the next start and closes the index. Index callbacks are posted to the GUI thread and check
 * there whether the session still exists. The setters signal only real changes.
 */
#include "Model/Session/VaultSessionTasks.h"
#include "Model/Session/IndexPreopen.h"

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

// The vault session: construction, start and stop, its published state and the sidebar search.

namespace vesk {

using namespace sessiontasks;

// The base class is initialised before the member, so the message reads the path before it is
// moved away.
NewerVersionDownloading::NewerVersionDownloading(QString relativePath)
    : Error(QStringLiteral("A newer version of \u201C") + lastComponentWithoutExtension(relativePath)
            + QStringLiteral("\u201D isn't readable yet."))
    , m_relativePath(std::move(relativePath))
{
}

// ---------------------------------------------------------------------------------------------------------
// Construction, start and stop

VaultSession::VaultSession(const Vault& vault) : VaultSession(vault, Options()) {}

VaultSession::VaultSession(const Vault& vault, Options options, QObject* parent)
    : QObject(parent)
    , m_vault(std::make_shared<const Vault>(vault))
    , m_rootFolder(std::make_unique<FolderHandle>(vault.root()))
    , m_options(std::move(options))
    , m_searchActivity(std::make_shared<SearchActivity>())
{
    m_sinceStart.start();
    m_vault->ensureSupportDirectory();
    // At the program's start the index of the vault that opens is being opened on the pool already.
    m_index = indexpreopen::take(m_vault->indexURL());
    // Null covers no pre-open, one for another vault, one that failed and one not yet begun. A
    // file held by another process is different: take() throws, and the exception leaves this
    // constructor without a second try.
    if (!m_index)
        m_index = std::make_shared<NoteIndex>(m_vault->indexURL());
    // A damaged index file found outside a rebuild is made anew, empty: a rebuild fills it from the notes.
    m_index->setOnRebuiltAfterDamage([self = QPointer<VaultSession>(this)] {
        // The session may be destroyed between the posting and the run, so the pointer is tested
        // inside the posted call. Before start() no rebuild is needed here, because starting
        // brings its own.
        onMainThread([self] {
            if (self && self->m_started && !self->m_stopped)
                self->rebuildIndex();
        });
    });
    // A full disk keeps the index as it is; the session says so and indexes the changes once there is room.
    m_index->setOnDiskFull([self = QPointer<VaultSession>(this)] {
        onMainThread([self] {
            if (self && !self->m_stopped)
                self->diskFullNoticed();
        });
    });
    m_diskFullRetry = new QTimer(this);
    // Not single-shot: once started it fires again at each interval until it is stopped. It is
    // only prepared here.
    m_diskFullRetry->setInterval(m_options.timing.diskFullRetry);
    connect(m_diskFullRetry, &QTimer::timeout, this, &VaultSession::retryAfterDiskFull);
    // The disk may have been found full while the index was being opened, before the callback
    // above was set, so the state is asked for once.
    if (m_index->diskFull())
        diskFullNoticed();
    m_search = std::make_shared<SearchEngine>(m_index);
    m_watcher = std::make_unique<FileWatcher>(m_vault->root(), m_options.timing.watcherDebounce,
                                              m_options.timing.watcherIgnoreWindow, m_options.watcherSeams);
    m_embedder = m_options.embedder ? m_options.embedder
                                    : std::make_shared<LocalEmbedding>(QStringLiteral("en"));
    m_heldText = HeldTextStore::forVault(m_vault->root());
    m_documentIndexQueue = std::make_shared<DocumentIndexQueue>(m_index, m_vault);
    m_changeQueue = std::make_unique<QThreadPool>();
    // One thread makes the queue serial: a later batch cannot reach the index before an earlier
    // one.
    m_changeQueue->setMaxThreadCount(1);
    // A negative timeout keeps the idle thread alive instead of ending and recreating it between
    // batches.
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
    // Reset by hand so that the watcher goes while the other members still exist; left to the
    // implicit order, members declared after it would already be destroyed.
    m_watcher.reset();
}

VaultSession::TaskPtr VaultSession::newTask() { return std::make_shared<Task>(); }

// Accepts null. It only raises a flag that the work has to read, so a step already running is not
// interrupted, and the pointer stays set; the three queries below therefore test the flag as well
// as the pointer.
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
    // Made at first use and kept, so reads and writes of the session go through one object.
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
    // The byte order is fixed, so the key does not depend on the machine. A digest starting with
    // seven FF bytes and one FE reads as -2 and gives "vesk.lastEventID.-2".
    const qint64 number = qFromBigEndian<qint64>(digest.constData());
    return QStringLiteral("vesk.lastEventID.") + QString::number(number);
}

QString VaultSession::eventIDKey() const { return eventIDKey(m_vault->root()); }

std::optional<quint64> VaultSession::parseEventID(const QString& stored)
{
    QStringView text(stored);
    // A minus sign is accepted only before zeros: "-0" and "-000" give 0, while "-" and "-5" give
    // none.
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
    // Catches both an empty setting and a lone "+".
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 passes and gives the 64-bit maximum 18446744073709551615;
        // digit 6 lowers the limit to 1844674407370955160 and is refused.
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
    // Leaves the switch for the label below, which also serves a value outside the listed ones.
    case SyncProvider::none:
        break;
    }
    return QStringLiteral("this computer only");
}

void VaultSession::start()
{
    // The plain start is the held one released at once, so both ways of starting share the same
    // steps.
    startHoldingRebuild();
    listingPublished();
}

void VaultSession::startHoldingRebuild()
{
    Q_ASSERT(!m_started);
    m_started = true;
    wireWatcher();
    recoverHeldText();
    refreshReminders();
    m_rebuildHeld = true;
    // Stands in for the owed rebuild. listingPublished() takes it back only after calling
    // rebuildIndex(), so the count does not fall to zero in between.
    m_runningRebuilds += 1;
    setIndexing(true);
    syncOrganiseSettings();
}

void VaultSession::listingPublished()
{
    // Makes a repeated call, or one without a held start, do nothing; otherwise the count would be
    // lowered twice.
    if (!m_rebuildHeld)
        return;
    m_rebuildHeld = false;
    // Temporary files of writes that a crash cut short are swept once per opening, off the GUI thread.
    inBackground([vault = m_vault] {
        // A failed sweep is ignored: it is only tidying, and the rebuild does not wait for it. The
        // task holds the vault itself, not the session, so it may finish after the session is
        // gone.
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
    // The handlers are set before the watcher starts, so its first events already find them. Each
    // is queued to the session's thread.
    m_watcher->setOnChange(FileWatcher::queued<const std::vector<FileChange>&>(
        this, [this](const std::vector<FileChange>& changes) {
            // A batch that comes from the vault folder's own move finds the folder at its new place first.
            followVaultFolder();
            apply(changes);
        }));
    m_watcher->setOnRescanRequired(FileWatcher::queued<>(this, [this] {
        followVaultFolder();
        // A rescan does not say which notes changed, so the whole index is rebuilt, and only then
        // does the vault as a whole get a new revision and the owner hear of it.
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
    // A missing or malformed setting gives no position, and the watcher is then started without
    // one.
    const std::optional<quint64> position = parseEventID(settings()->value(eventIDKey()).toString());
    try {
        m_watcher->start(position);
    } catch (const std::exception&) {
        // The session runs unwatched: no change, rescan or trash signal arrives.
    }
}

void VaultSession::stop()
{
    // Set before the teardown, so index callbacks already posted to the GUI thread do nothing when
    // they run.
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
    m_diskFullRetry->stop();
    // Stopped before its last event ID is read, so the stored position is the final one. It is
    // written as decimal text, the form parseEventID() reads at the next start.
    m_watcher->stop();
    settings()->setValue(eventIDKey(), QString::number(m_watcher->lastEventID()));
    settings()->sync();
    // Closed last. Background work may still share ownership of the index object, so it is closed
    // explicitly rather than by dropping the pointer.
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
    // Like the setters below, returns early on an equal value, so bound views are not refreshed
    // for nothing. The member is assigned before the signal, so a slot that reads the property
    // gets the new value.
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
    // List equality includes order: the same paths in another order count as a change.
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
// Sidebar search

QFuture<std::vector<SearchHit>> VaultSession::searchNotes(const QString& query, int limit)
{
    // Only spaces and tabs count as blank, so a query holding just a line break is still searched.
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
    // Counted here rather than inside the task, so the search is already known while it waits for
    // a pool thread. The task works on shared copies and does not touch the session.
    activity->began();
    return QtConcurrent::run([search, embedder, query, limit, activity] {
        // Its destructor reports the end on every way out, exceptions included; a missed end would
        // leave the search counted as running.
        struct Ended {
            SearchActivity& activity;
            ~Ended() { activity.ended(); }
        } ended{*activity};
        std::optional<std::vector<float>> embedding;
        // The embedding is optional: with an unconfigured embedder, an exception or an empty
        // vector it stays unset, and the search runs on without it.
        if (embedder->isConfigured()) {
            try {
                auto vectors = embedder->embed({query});
                if (!vectors.empty() && !vectors.front().empty())
                    embedding = std::move(vectors.front());
            } catch (const std::exception&) {
            }
        }
        // The on-device model is lexical: its neighbours join the keyword hits behind them, not fused.
        const auto model = dynamic_cast<const LocalEmbedding*>(embedder.get()) ? SearchEngine::VectorModel::lexical
                                                                              : SearchEngine::VectorModel::semantic;
        return search->hybrid(query, embedding, std::nullopt, limit, model);
    });
}

} // namespace vesk
