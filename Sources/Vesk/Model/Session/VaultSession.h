#pragma once

// The engine of the open vault. A session owns the vault's index, search engine, document queue, file watcher,
// on-device sentence embedder and held-text store for as long as the vault is open. Every save of a note's
// text, every change another program makes in the vault and every sidebar search passes through it.
//
// Threading: a session lives on the GUI thread; every member is called there and every signal is emitted
// there. Slow work (the full rebuild, the embedding back-fill, file reads of the polls and re-checks, search)
// runs on the global thread pool and hands its result back with a queued call; a result that arrives after
// its task was cancelled (or after the session is gone) is dropped.
//
// Failures of its own background work are reported only through `status`.

#include "Index/NoteIndex.h"
#include "Index/SearchHit.h"
#include "Reminders/ReminderSchedule.h"
#include "Support/Error.h"
#include "Vault/Vault.h"
#include "Vault/VaultDocument.h"
#include "Watch/Departures.h"
#include "Watch/FileWatcher.h"
#include "Watch/ForeignEdit.h"
#include "Watch/HeldTextStore.h"
#include "Watch/NoteConflict.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;
class QTimer;

namespace vesk {

class DocumentIndexQueue;
class FolderHandle;
class LocalEmbedding;
class EmbeddingProvider;
class SearchEngine;

// A save met a note whose newer cloud version is not on this device yet.
class NewerVersionDownloading : public Error {
public:
    explicit NewerVersionDownloading(QString relativePath);
    const QString& relativePath() const noexcept { return m_relativePath; }

private:
    QString m_relativePath;
};

class VaultSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool indexing READ indexing NOTIFY indexingChanged)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY indexProgressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QStringList pendingDownload READ pendingDownload NOTIFY pendingDownloadChanged)
    Q_PROPERTY(QStringList pendingDocuments READ pendingDocuments NOTIFY pendingDocumentsChanged)
    Q_PROPERTY(qint64 diskRevision READ diskRevision NOTIFY diskRevisionChanged)

public:
    using Reminder = NoteIndexReminder;

    struct HeldCopy {
        QString copy;
        std::optional<QString> goneFolder;
        bool reminderLeftOff = false;
        friend bool operator==(const HeldCopy&, const HeldCopy&) = default;
    };
    struct ReleasedHeld {
        QString note;
        HeldTextStore::Recovery recovery;
        friend bool operator==(const ReleasedHeld&, const ReleasedHeld&) = default;
    };

    // Intervals of the session's timers, in milliseconds; tests shorten them.
    struct Timing {
        int echoRecheck = 2500;       // re-read of a file the session wrote
        int versionCheck = 1000;      // one check of the wait for a newer cloud version
        int versionChecks = 60;       // checks before the wait gives up
        int pendingPoll = 3000;       // download poll of notes and documents
        int documentPollPasses = 40;  // passes of the document poll after download-all
        int captureSettingsQuiet = 300;
        int diskFullRetry = 10000;    // a try at writing the index again while the disk is full
        double watcherDebounce = 0.3;   // seconds
        double watcherIgnoreWindow = 2.0;
    };

    struct Options {
        Timing timing;
        // Where the watcher's position is stored between runs; default: the application's settings.
        QString settingsFile;
        // The sentence embedder of searches and the back-fill; default: the on-device English embedder.
        std::shared_ptr<EmbeddingProvider> embedder;
        FileWatcher::Seams watcherSeams;
    };

    // Makes the vault's support folders and opens its index (or adopts the one pre-opened for this vault at
    // the program's start, see IndexPreopen.h). Throws the folder's error or the index's error unchanged;
    // nothing is started.
    explicit VaultSession(const Vault& vault);
    VaultSession(const Vault& vault, Options options, QObject* parent = nullptr);
    ~VaultSession() override;

    void start();
    // Starts like start(), but holds the start-up rebuild of the index, the sweep of leftover temporary files
    // and the scan for sync conflicts until `listingPublished()`. Each walks the whole vault; beside the note
    // list's own walk they make the list appear later. `indexing` is true from here on: a rebuild is owed.
    void startHoldingRebuild();
    void listingPublished();
    void stop();

    // ---- Published state ----
    const Vault& vault() const { return *m_vault; }
    const std::shared_ptr<NoteIndex>& index() const { return m_index; }
    const std::shared_ptr<SearchEngine>& search() const { return m_search; }
    bool indexing() const { return m_indexing; }
    double indexProgress() const { return m_indexProgress; }
    const QString& status() const { return m_status; }
    const std::vector<NoteConflict>& conflicts() const { return m_conflicts; }
    const QStringList& pendingDownload() const { return m_pendingDownload; }
    const QStringList& pendingDocuments() const { return m_pendingDocuments; }
    const std::vector<Reminder>& reminders() const { return m_reminders; }
    const QSet<QString>& flaggedNotes() const { return m_flaggedNotes; }
    qint64 diskRevision() const { return m_diskRevision; }
    const ForeignEdit::Departures& departures() const { return m_departures; }
    // A note pane read the note at this path: later saves of its text follow the note from here.
    void noteArrived(const QString& path) { m_departures.arrived(path); }
    const std::shared_ptr<HeldTextStore>& heldText() const { return m_heldText; }
    const std::vector<HeldCopy>& recoveredHeldText() const { return m_recoveredHeldText; }
    const std::vector<ReleasedHeld>& releasedHeldText() const { return m_releasedHeldText; }
    const QStringList& heldTextKeptInTrash() const { return m_heldTextKeptInTrash; }
    bool isStopped() const { return m_stopped; }
    bool reEmbedding() const { return m_reEmbedding; }
    qint64 revisionCounter() const { return m_revisionCounter; }
    qint64 everythingRevision() const { return m_everythingRevision; }
    int pendingEchoChecks() const { return int(m_echoWindowChecks.size()); }
    int pendingVersionWaits() const { return int(m_currentVersionWaits.size()); }
    bool pendingPollRunning() const;
    bool documentPollRunning() const;
    bool embeddingRunning() const;

    // Owner callbacks (set before start()); called on the GUI thread only.
    std::function<void()> onExternalChange;
    std::function<void(const QString& path)> onNoteWritten;
    std::function<void()> onPendingDrained;

    // The user-settings key of the watcher's stored position: stable across launches for the same path.
    QString eventIDKey() const;
    static QString eventIDKey(const QString& rootPath);
    // The stored position as read at start: an unsigned 64-bit decimal ("+42" accepted, "-0" reads as 0).
    static std::optional<quint64> parseEventID(const QString& stored);
    // The label of the sync service in the status line.
    static QString providerLabel(SyncProvider provider);

    // ---- Index rebuild, status line, back-fill ----
    void rebuildIndex(std::function<void()> done = {});
    void rebuildAfterBulkChange();
    void refreshStatusLine();
    // The status line while the index cannot be written because the disk is full.
    static QString diskFullStatus();
    bool indexDiskFull() const;
    void setListedNotes(const QStringList& paths);
    void documentListReloaded(const std::vector<VaultDocument>& documents);
    // Reads the reminder list and the flagged notes again off the GUI thread; remindersChanged and
    // flaggedNotesChanged follow when the read has come back and either changed.
    void refreshReminders();
    void startEmbeddingBackfill();
    struct Arrivals {
        QStringList indexed;
        QStringList vanished;
        QStringList documents;
        friend bool operator==(const Arrivals&, const Arrivals&) = default;
    };
    static Arrivals indexArrivals(const QStringList& paths, const Vault& vault, NoteIndex& index);
    void notesTrashed(const QStringList& paths);

    // ---- Held text, conflicts, filing settings ----
    void recoverHeldText();
    void refreshConflicts();
    // Reads the two quick-capture folders from the capture settings ("vesk.capture.dailyFolder", default
    // "Daily"; "vesk.capture.templateFolder", default "Templates") and records them as protected folders of
    // the vault's filing settings, off the GUI thread.
    void syncOrganiseSettings();
    // Called by quick capture whenever one of its settings changes; the update runs after a quiet spell.
    void captureSettingsChanged();
    // Adds each folder the filing rules do not protect yet to the "protected" list of ".vesk/organise.json";
    // writes only when something was added. An unreadable or undecodable file is left untouched. Keys of the
    // file this code does not know are kept. Runs on any thread; writers in this process take turns, so no
    // update overwrites a change another made between its read and its write.
    static void recordProtectedFolders(const QStringList& folders, const Vault& vault);
    // Protected-folder updates started so far (for tests of the debounce).
    int organiseSettingsUpdates() const { return m_organiseSettingsUpdates; }

    // ---- Saving and disk revisions ----
    // True when the vault folder is where the session has it, after following it when another program moved
    // or renamed it (`vaultFolderMoved` then says where); false when it is found nowhere (deleted, or moved
    // beyond reach). Called before every save and every batch of the watcher.
    bool followVaultFolder();
    // Whether the note's last write holds typed text saved over another program's change and is still
    // within the window in which the watcher does not report the note's changes (see typedTextReplaced).
    bool guardsTypedText(const QString& path) const;
    ForeignEdit::Outcome saveEditorText(const QString& text, const QString& path,
                                        const std::optional<QString>& baseline, bool waitingForNewerVersion);
    void write(const QString& text, const QString& url);
    // A run of writes and moves made on a worker (an applied plan). The worker marks each file it is about to
    // create, replace, move (from and to) or trash with the marker, so the watcher drops those events as the
    // session's own, as it does for write(); the marker may be called on any thread, and answers false (marking
    // nothing) once the session is gone. notesWritten() (GUI thread) reports written files as the run goes:
    // disk revisions and the workspace's restamping follow. When the run is over, runFinished() (GUI thread)
    // takes it as one change: moved and trashed notes are followed, the index is brought up to date by one
    // rebuild, and unless `ownerFollows` (the caller tells the owner itself) the owner hears once
    // (onExternalChange) that the vault's notes changed.
    std::function<bool(const QString& url)> ownChangeMarker() const;
    void notesWritten(const QStringList& paths);
    void runFinished(const QStringList& written, const QHash<QString, QString>& moved, const QStringList& trashed,
                     bool ownerFollows);
    qint64 diskRevision(const QString& path) const;
    void awaitCurrentVersion(const QString& path);
    void notesChanged(const QStringList& paths);
    // Reindexes the note on the change queue (from `written`, or read back from disk); `then` runs on the
    // GUI thread once the index holds it.
    void reindexOne(const QString& path, const QString& url, const std::optional<QString>& written,
                    std::function<void()> then = {});
    // Reads the note back from disk and reindexes it on the change queue (after a running full reindex).
    void deferReindex(const QString& path, const QString& url);

    // ---- External changes and downloads ----
    void apply(const std::vector<FileChange>& changes);
    void noteMoved(const QString& from, const QString& to);
    void notesMoved(const QHash<QString, QString>& moves);
    void indexDocuments(const QSet<QString>& paths);
    void downloadAllPending();
    void parkPending(const QString& path);
    void startPendingPoll();
    void startDocumentPoll();

    // ---- Sidebar search ----
    // Runs off the GUI thread; the future finishes with the hits (never fails). A blank query (spaces and
    // tabs only) gives none without touching the index. While a search runs, the embedding back-fill
    // starts no new embedding or store (for at most a short while each), so that it keeps neither the
    // index nor the embedder nor a core from the search.
    QFuture<std::vector<SearchHit>> searchNotes(const QString& query, int limit);

Q_SIGNALS:
    void indexingChanged();
    void indexProgressChanged();
    void statusChanged();
    void conflictsChanged();
    void pendingDownloadChanged();
    void pendingDocumentsChanged();
    void remindersChanged();
    void flaggedNotesChanged();
    void diskRevisionChanged();
    void documentChanges(const QSet<QString>& paths);
    // Typed text that was saved over another program's change was then replaced on disk by a later outside
    // write; it was kept at `copy` (a recovered copy beside the note).
    void typedTextKept(const QString& note, const QString& copy);
    // Typed text that was saved over another program's change (`typed`) was then replaced on disk by a later
    // outside write, before the watcher reports writes of the note again. An editor that still holds every
    // line of it sets `*stillShown` and saves it again before returning, keeping the other version as a
    // conflict copy: the text stays in the note and no recovered copy is made. Connect directly (the flag is
    // read as the signal returns); GUI thread.
    void typedTextReplaced(const QString& note, const QString& typed, bool* stillShown);
    // Another program moved or renamed the vault folder, and the session followed it: `vault()` is rooted at
    // `to` from now on, and the watcher and the index look there.
    void vaultFolderMoved(const QString& from, const QString& to);
    // Something of the session changed that has no published value of its own.
    void changed();

private:
    // A cancellable unit of work: a flag read by the work and a timer that drives its next step.
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;
    TaskPtr newTask();
    static void cancel(const TaskPtr& task);

    void wireWatcher();
    enum class Reindexed { indexed, waiting, skipped };
    // Reads the note and re-indexes it; any thread. A note gone meanwhile leaves the index.
    static Reindexed readAndReindex(const QString& path, const QString& url, const Vault& vault, NoteIndex& index);
    ForeignEdit::Disk editorDisk(const QString& path);
    // Records a finished save in the departures log and tells the owner when files other than the note changed.
    void recordSave(const QString& path, const ForeignEdit::Outcome& outcome);
    void recheckAfterEchoWindow(const QString& path, const QString& url, const QString& wrote);
    // Marks the re-check of the write a save just made when that write put typed text over another
    // program's change (`before`: the re-checks as they were before the save).
    void guardTypedText(const QString& path, const ForeignEdit::Outcome& outcome,
                        const QHash<QString, TaskPtr>& before);
    // Writes typed text that another program replaced to a recovered copy beside its note; the copy's path,
    // or none when the write failed.
    std::optional<QString> keepReplacedText(const QString& path, const QString& text);
    // The conflict copy a save of the note made a moment ago, while it still holds what was written to it:
    // the next save that keeps both versions of the note writes the other version there again.
    std::optional<QString> burstCopy(const QString& note) const;
    void publishRevision();
    // What runs once reindexOne's work has reached the index: a new vault revision is published, so the views
    // that read the index read it again. The notes' own revisions stay as they are.
    std::function<void()> indexCaughtUp();
    // The typed text of a note whose vault folder is found nowhere, written to a "(recovered)" copy beside
    // where the folder was (or in the home folder); throws a sentence that names the copy.
    [[noreturn]] void keepOutsideGoneVault(const QString& path, const QString& text);
    void scheduleVersionCheck(const QString& path, const QString& url, const TaskPtr& task, int check);
    void pendingPollPass(const TaskPtr& task);
    void documentPollPass(const TaskPtr& task, int pass);
    void rebuildFinished(const std::optional<ReindexSummary>& summary);
    void backfillStopped(bool stalled);
    void remindersRead(std::vector<Reminder> reminders, QSet<QString> flagged);
    // The index found the disk full: the status line says so, and the index is tried again now and then;
    // once it can be written, a rebuild indexes what changed meanwhile.
    void diskFullNoticed();
    void retryAfterDiskFull();
    void callExternalChange();
    void setStatus(const QString& status);
    void setIndexing(bool indexing);
    void setIndexProgress(double progress);
    void setPendingDownload(const QStringList& list);
    void setPendingDocuments(const QStringList& list);
    QSettings* settings();
    static Note noteFor(const QString& path, const QString& url, const QString& text);

    std::shared_ptr<const Vault> m_vault;
    // The vault folder as opened: it tells where the folder went when another program moved it.
    std::unique_ptr<FolderHandle> m_rootFolder;
    // Per note, the copy outside the vault that keeps its typed text while the vault folder is found nowhere.
    QHash<QString, QString> m_outsideCopies;
    Options m_options;
    std::shared_ptr<NoteIndex> m_index;
    std::shared_ptr<SearchEngine> m_search;
    std::unique_ptr<FileWatcher> m_watcher;
    std::shared_ptr<EmbeddingProvider> m_embedder;
    std::shared_ptr<HeldTextStore> m_heldText;
    std::shared_ptr<DocumentIndexQueue> m_documentIndexQueue;
    std::unique_ptr<QSettings> m_settings;
    // Applies the watcher's batches to the index one after the other, off the GUI thread.
    std::unique_ptr<QThreadPool> m_changeQueue;

    bool m_indexing = false;
    int m_runningRebuilds = 0;
    double m_indexProgress = 0;
    QString m_status;
    std::vector<NoteConflict> m_conflicts;
    QStringList m_pendingDownload;
    QStringList m_pendingDocuments;
    std::vector<Reminder> m_reminders;
    bool m_remindersReading = false; // a read of reminders and flagged notes is under way
    bool m_remindersOwed = false;    // and another was asked for meanwhile
    QSet<QString> m_flaggedNotes;
    qint64 m_diskRevision = 0;
    qint64 m_revisionCounter = 0;
    QHash<QString, qint64> m_noteRevisions;
    qint64 m_everythingRevision = 0;
    bool m_revisionQueued = false;
    QHash<QString, TaskPtr> m_echoWindowChecks;
    ForeignEdit::Departures m_departures;
    // Per note, the conflict copy its last save that kept both versions wrote: path, text and moment, with the
    // text that save wrote to the note.
    struct BurstCopy {
        QString copy;
        QString text;
        qint64 at = 0;
        QString noteText; // the editor's text the same save wrote to the note
    };
    QHash<QString, BurstCopy> m_burstCopies;
    QElapsedTimer m_sinceStart;
    QHash<QString, TaskPtr> m_currentVersionWaits;
    TaskPtr m_embedTask;
    struct SearchActivity;
    std::shared_ptr<SearchActivity> m_searchActivity;
    TaskPtr m_pendingPollTask;
    TaskPtr m_documentPollTask;
    bool m_stopped = false;
    bool m_started = false;
    bool m_rebuildHeld = false;
    std::optional<QStringList> m_listedNotes;
    QStringList m_listedPages;
    qint64 m_reindexedCount = 0;
    bool m_statusShowsCounts = false;
    QTimer* m_captureSettingsQuiet = nullptr;
    QTimer* m_diskFullRetry = nullptr;
    bool m_retryingAfterDiskFull = false;
    std::vector<HeldCopy> m_recoveredHeldText;
    std::vector<ReleasedHeld> m_releasedHeldText;
    QStringList m_heldTextKeptInTrash;
    bool m_reEmbedding = false;
    int m_organiseSettingsUpdates = 0;
    bool m_embeddingStalled = false;
    // Shared with background work so a late result can tell the session is gone.
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
};

} // namespace vesk
