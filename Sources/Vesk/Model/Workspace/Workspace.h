#pragma once

// The application's single model of the open vault as the views see it: the vault, its session, its notes,
// documents, folders, trash and warnings. One per application, created at start and kept for its life.
//
// Threading: GUI thread only. Listing the vault, its trash and its diagnosis, sorting the notes and building
// the tree run on the thread pool and come back queued; a result that finishes after a newer request, after
// another vault was opened (or after the workspace is gone) is dropped.
//
// Paths are compared as whole strings everywhere in the workspace: on Linux two spellings of a name
// (NFC and NFD, or differing case) are two files, and treating them as one would merge distinct notes.

#include "Model/Workspace/VaultBookmarks.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/WorkspaceTitles.h"

#include "Reminders/ReminderCenter.h"

#include "Vault/Note.h"
#include "Vault/TrashedNote.h"
#include "Vault/Vault.h"
#include "Vault/VaultDocument.h"
#include "Vault/VaultStyle.h"
#include "Vault/VaultTree.h"
#include "Vault/VaultWarning.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace vesk {

class ReminderCenter;

// What opening another vault needs of the editors: their pending saves flushed, and the user's word on
// unsaved text. Without editors there is nothing to flush and nothing to ask.
class UnsavedTextGuard {
public:
    virtual ~UnsavedTextGuard() = default;
    virtual void flushAllPendingSaves() = 0;
    // False when the user chose to stay.
    virtual bool confirmLeavingUnsavedText(const QString& reason) = 0;
};

class Workspace final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool showInspector MEMBER m_showInspector NOTIFY showInspectorChanged)
    Q_PROPERTY(bool showImport MEMBER m_showImport NOTIFY showImportChanged)
    Q_PROPERTY(bool showExport MEMBER m_showExport NOTIFY showExportChanged)
    Q_PROPERTY(bool newFolderRequested MEMBER m_newFolderRequested NOTIFY newFolderRequestedChanged)
    Q_PROPERTY(bool needsOnboarding MEMBER m_needsOnboarding NOTIFY needsOnboardingChanged)
    Q_PROPERTY(vesk::Workspace::SidebarVisibility sidebarVisibility MEMBER m_sidebarVisibility NOTIFY
                   sidebarVisibilityChanged)

public:
    enum class InspectorTab { links, ai };
    Q_ENUM(InspectorTab)
    // Which columns of the main window's split view show: the notes sidebar and the detail, or the detail only.
    enum class SidebarVisibility { all, detailOnly };
    Q_ENUM(SidebarVisibility)
    enum class VaultLocationPreference { iCloudDrive, thisMac, noPreference };
    Q_ENUM(VaultLocationPreference)
    struct VaultLaunchProblem {
        std::optional<QString> path;
        QStringList alternatives;
        friend bool operator==(const VaultLaunchProblem&, const VaultLaunchProblem&) = default;
    };
    static const QSet<QString>& sessionWarningCodes();
    // The code of the warning that says why what Vesk was started with (or handed by a later launch) could
    // not be opened. Like the session's warnings it outlives the vault's listing, and opening a vault drops it.
    static QString launchWarningCode() { return QStringLiteral("launch"); }
    // The code of the warning that the desktop's keyring did not answer. It is about the computer, not the
    // vault: it outlives listings and the opening of another vault, until the keyring answers.
    static QString keyringWarningCode() { return QStringLiteral("keyring"); }
    // Test seams: how many times, in this process, two note lists were compared on the GUI thread, and a
    // published list of notes was freed there.
    static int noteListComparisonsOnGuiThreadForTesting();
    static int noteListsFreedOnGuiThreadForTesting();
    // Test seam: the list work that takes long in a large vault, counted by the thread it ran on.
    enum class ListWork { vaultListing, trashListing, recencySort, treeBuild };
    struct ListWorkCount {
        int onGuiThread = 0;
        int elsewhere = 0;
    };
    static ListWorkCount listWorkForTesting(ListWork work);

    struct Options {
        VaultSession::Options session; // handed to every session the workspace makes
        UnsavedTextGuard* editors = nullptr;
        ReminderCenter* reminders = nullptr;
        QString settingsFile;  // default: the application's settings
        int externalReloadDelay = 500; // milliseconds
        int restampQuiet = 2000;       // milliseconds without writes before the written notes are restamped
        int restampLimit = 20000;      // ... but never later than this after the first write of a batch
    };

    explicit Workspace(QObject* parent = nullptr);
    explicit Workspace(Options options, QObject* parent = nullptr);
    ~Workspace() override;

    // ---- Published state ----
    const std::optional<Vault>& vault() const { return m_vault; }
    VaultSession* session() const { return m_session.get(); }
    ReminderCenter* reminderCenter() const { return m_options.reminders; }
    // The settings file the workspace was given (empty: the application's settings), for views that keep
    // small choices of their own there.
    const QString& settingsFile() const { return m_options.settingsFile; }
    const std::vector<Note>& notes() const { return *m_notes; }
    // Counts the note lists published: equal numbers mean the same list (views key what they derive on it).
    quint64 notesVersion() const { return m_notesVersion; }
    // True once the open vault's notes have been listed (and `notes` holds them); false while it opens.
    bool listed() const { return m_listed; }
    const std::vector<VaultDocument>& documents() const { return m_documents; }
    const std::optional<QString>& selection() const { return m_selection; }
    const std::vector<VaultWarning>& warnings() const { return m_warnings; }
    const QString& status() const { return m_status; }
    const std::optional<VaultLaunchProblem>& launchProblem() const { return m_launchProblem; }
    const VaultStyle& style() const { return m_style; }
    const std::vector<TrashedNote>& trashedNotes() const { return m_trashedNotes; }
    int trashedOtherItems() const { return m_trashedOtherItems; }
    const VaultTree& tree() const { return *m_tree; }
    const QStringList& emptyFolders() const { return m_emptyFolders; }
    const QStringList& attachments() const { return m_attachments; }
    InspectorTab inspectorTab() const { return m_inspectorTab; }
    bool needsOnboarding() const { return m_needsOnboarding; }
    SidebarVisibility sidebarVisibility() const { return m_sidebarVisibility; }
    std::optional<Note> selectedNote() const;
    std::optional<VaultDocument> selectedDocument() const;

    // Publishes the notes, comparing them with the published ones and building their tree on the calling
    // (GUI) thread; the workspace's own listings do both on the thread pool instead.
    void setNotes(std::vector<Note> notes);
    void setDocuments(std::vector<VaultDocument> documents);
    void setSelection(const std::optional<QString>& selection);
    void setWarnings(std::vector<VaultWarning> warnings);
    void setInspectorTab(InspectorTab tab);

    // ---- Opening a vault ----
    // False only when the user chose to stay with unsaved editor text.
    bool open(const QString& folder);
    void chooseVault(VaultLocationPreference preference);
    // The folder the user chose in the panel that vaultChoiceRequested asked for: opened, and remembered
    // when opening went ahead.
    bool openChosen(const QString& folder);
    void restoreLastVault();
    // Shows, first among the warnings, why a launch's arguments could not be followed; replaces an earlier one.
    void showLaunchWarning(const QString& title, const QString& detail);
    // Shows or removes the warning that the keyring did not answer (`keyringWarningCode`).
    void showKeyringWarning(bool shown);
    const VaultBookmarks& bookmarks() const { return m_bookmarks; }
    // Lists the vault again on the thread pool; the notes, the trash, the icons and the folders are
    // published (queued) in that order once it lands. A newer listing supersedes one under way. The notes at
    // `changed` (vault-relative paths just made, moved away, restored or rewritten) are listed before this
    // returns, so a caller may select one at once.
    void reload(const QStringList& changed = {});
    bool openDocument(const QString& relativePath);
    void newNote();
    void newReminder();

    // ---- Lists ----
    void refreshFolders();
    // Lists the trash on the thread pool; trashChanged follows once the newest listing has come back.
    void refreshTrash();
    // Reads the notes' icons from the index's frontmatter properties on the thread pool; noteIconsChanged
    // follows once the read has come back with a change. Called on the main thread.
    void refreshNoteIcons();
    // Keeps the selection on a note whose path changed (a rename wins over a removal of the same path),
    // then lists everything again: the paths named before this returns, the rest as reload() does.
    void followStructureChange(const QHash<QString, QString>& renamed, const QSet<QString>& removed);
    // Builds the tree from the published lists on the thread pool; treeChanged follows once the newest build
    // has come back (after notesChanged, when the notes changed). With no vault, or nothing listed, the
    // (empty) tree is built at once.
    void rebuildTree() { rebuildTree(false); }
    void scheduleExternalReload();
    void noteWritten(const QString& path);
    void restampWrittenNotes();

    // ---- Note and folder operations, colours and icons, reminder actions, title proposals, document links ----
    // (WorkspaceOperations.cpp, WorkspaceStyle.cpp, WorkspaceReminders.cpp, WorkspaceTitles.cpp,
    // WorkspaceDocumentLinks.cpp)
    //
    // Every operation runs on the GUI thread and has finished when it returns. The file work of each is one
    // rename, create or small write inside the vault's own file system; it runs here, before the session
    // is told, so an editor's debounced save can never land on a note's old path between the move and the
    // session learning of it. The refreshes it starts (folders, index rebuild) continue in the background.
    // Operations that move, rename, trash or rewrite a note flush the editors' pending saves first.
    // With no vault open an operation changes nothing (newNote(folder) asks for a vault folder instead).
    // A failure is never thrown: `folderError` becomes its finished sentence and nothing else changes.

    // The finished sentence of the last failed file, icon, colour or reminder operation; the sidebar shows
    // it and clears it when the user dismisses it. A later success leaves it in place.
    const std::optional<QString>& folderError() const { return m_folderError; }
    void setFolderError(const std::optional<QString>& message);

    // ---- Note and folder operations ----
    // Creates "Untitled" (or "Untitled 2"...) in the folder ("" the root), selects it, focuses the editor
    // shortly. Returns the new note's path; absent when it could not be made (nothing is shown) or no
    // vault is open (the vault folder panel is asked for).
    std::optional<QString> newNote(const QString& folder);
    // Returns the new folder's path, or absent on failure.
    std::optional<QString> createFolder(const QString& name, const QString& parent);
    void renameFolder(const QString& path, const QString& name);
    void move(const Note& note, const QString& folder);
    // The note's new path; absent on failure or with no vault.
    std::optional<QString> renameNote(const Note& note, const QString& name);
    void trashNote(const Note& note);
    void trashFolder(const QString& path);
    void restoreTrashed(const TrashedNote& entry);

    // ---- Folder colours and note icons ----
    // Absent when the folder has no entry or its stored name is not one of the palette's.
    std::optional<FolderColor> folderColor(const QString& path) const;
    // Absent clears. With a vault open the style file is written first; when it cannot be written the
    // published style keeps its old colour and folderError says so. Without a vault only `style` changes.
    void setFolderColor(const QString& path, std::optional<FolderColor> color);
    // Note path to icon symbol name: filled from the index by the list refresh, changed by setNoteIcon.
    const QHash<QString, QString>& noteIcons() const { return m_noteIcons; }
    void setNoteIcons(QHash<QString, QString> icons);
    // Sets (or, absent, removes) the note's frontmatter key "icon". While the index is being built it runs
    // once indexing ends, if the same session is still open.
    void setNoteIcon(const Note& note, const std::optional<QString>& symbol);

    // ---- Reminder and priority actions ----
    // A reminder notification's "Snooze 1 hour" or "Done", tapped at `tappedAt`. `retrying` is true only
    // for the retry of an action owed while the note was downloading.
    void applyReminderAction(const QString& path, ReminderAction::Kind kind, const QDateTime& tappedAt,
                             bool retrying = false);
    void removeReminder(const Note& note);
    void setPriority(const Note& note, bool flagged);
    // Retries the actions owed while their notes downloaded, earliest tap first; the external reload runs
    // it as its last step.
    void retryOwedReminderActions();
    // Test seam: the clock of the reminder actions (default: the current time).
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Test seam: how the icon and reminder actions read a note before rewriting it (default:
    // CoordinatedIO::readForSave), so tests can make a read fail or report a download under way.
    using NoteReader = std::function<std::optional<QString>(const QString& file)>;
    void setNoteReaderForTesting(NoteReader reader) { m_noteReader = std::move(reader); }

    // ---- Title proposals ----
    // The assistant's title service; none until the assistant installs one (proposals then settle without
    // a suggestion). Not owned exclusively: the assistant keeps its own reference.
    void setTitleSuggester(std::shared_ptr<TitleSuggester> suggester) { m_titleSuggester = std::move(suggester); }
    // True when a title can be asked for now (a suggester is installed and says it can ask).
    bool canSuggestTitles() const;
    // Starts a proposal and publishes it as pendingTitleProposal, cancelling the one it replaces. The caller
    // decides whether to propose (untitled note, enough text, not declined, not already pending).
    void proposeTitle(const QString& path, const QString& noteName, const QString& text);
    // Shared so that a sheet showing a proposal may keep it past its replacement; a replaced proposal is
    // cancelled and never changes again.
    const std::shared_ptr<TitleProposal>& pendingTitleProposal() const { return m_pendingTitleProposal; }
    // The sheet closing sets none; a replaced or dismissed proposal's request is cancelled.
    void setPendingTitleProposal(std::shared_ptr<TitleProposal> proposal);
    // Notes whose untitled name the user kept: never offered a title again in this run.
    const QSet<QString>& declinedTitleProposals() const { return m_declinedTitleProposals; }
    void declineTitleProposal(const QString& path) { m_declinedTitleProposals.insert(path); }

    // ---- Document links ----
    // The saved page or stylesheet a link in a note means: the target (spaces and tabs trimmed) beside the
    // note first, then from the vault root. Re-lists the vault's documents once when a candidate file exists
    // but is not listed yet. Absent for note targets, targets leaving the vault and unknown files.
    std::optional<VaultDocument> document(const QString& linkedAs, const std::optional<QString>& fromNote);
    // ---- end of note and folder operations ----

Q_SIGNALS:
    void vaultChanged();
    void sessionChanged();
    void notesChanged();
    void documentsChanged();
    void selectionChanged();
    void warningsChanged();
    void statusChanged();
    void launchProblemChanged();
    void styleChanged();
    void trashChanged();
    void treeChanged();
    void foldersChanged();
    void inspectorTabChanged();
    void showInspectorChanged();
    void showImportChanged();
    void showExportChanged();
    void newFolderRequestedChanged();
    void needsOnboardingChanged();
    void sidebarVisibilityChanged();
    // The views show the folder panel for this preference and call open() with the folder chosen.
    void vaultChoiceRequested(Workspace::VaultLocationPreference preference);
    // The focused editor should take the keyboard focus shortly.
    void focusEditorRequested();
    // ---- Signals of note and folder operations ----
    void folderErrorChanged();
    void noteIconsChanged();
    void pendingTitleProposalChanged();
    // ---- end of signals of note and folder operations ----

private:
    void setStatus(const QString& status);
    void externalReload();
    // Starts a listing of the whole vault (see reload); `republishSame` publishes a listing equal to the
    // shown notes again (notesChanged) rather than leaving it.
    void startListing(bool republishSame);
    // Lists the notes at these paths on the calling thread: one file status each, placed by recency.
    void listNow(const QStringList& paths);
    // Applies written notes' new dates and sizes to the published list on the thread pool.
    void applyStamps(QHash<QString, std::pair<QDateTime, qint64>> stamps);
    void startLoading(std::shared_ptr<const Vault> vault);
    // The session followed the vault folder, which another program moved from `from` to `to`.
    void vaultFolderMoved(const QString& from, const QString& to);
    void publishHeldTextWarnings();
    void removeWarnings(const std::function<bool(const VaultWarning&)>& which);
    // A list of notes with the version it was published as; the thread pool compares a fresh listing with it.
    struct PublishedNotes {
        std::shared_ptr<const std::vector<Note>> notes;
        quint64 version = 0;
    };
    PublishedNotes publishedNotes() const { return {m_notes, m_notesVersion}; }
    // Publishes a listing; `sameAs` is the version it was found equal to on the thread pool (none: it differs).
    // The list it replaces is freed on the thread pool, since freeing thousands of notes stalls the GUI.
    // `notes` answers with the new list at once; notesChanged comes with the tree built from it, on the calling
    // thread when `treeHere`, else once the thread pool has built it.
    void publishNotes(std::vector<Note> notes, std::optional<quint64> sameAs, bool treeHere = false);
    void rebuildTree(bool here);

    Options m_options;
    std::optional<Vault> m_vault;
    bool m_listed = false;
    std::unique_ptr<VaultSession> m_session;
    std::shared_ptr<const std::vector<Note>> m_notes;
    quint64 m_notesVersion = 0; // counts the lists published
    std::vector<VaultDocument> m_documents;
    std::optional<QString> m_selection;
    std::vector<VaultWarning> m_warnings;
    bool m_showInspector = false;
    InspectorTab m_inspectorTab = InspectorTab::links;
    bool m_showImport = false;
    bool m_newFolderRequested = false;
    bool m_showExport = false;
    QString m_status;
    bool m_needsOnboarding = true;
    SidebarVisibility m_sidebarVisibility = SidebarVisibility::all;
    VaultBookmarks m_bookmarks;
    std::optional<VaultLaunchProblem> m_launchProblem;
    QMetaObject::Connection m_reminderSink;
    QTimer* m_externalReload = nullptr;
    quint64 m_listings = 0;          // listings of the vault asked for; only the latest one's result is taken
    bool m_outsideStepsOwed = false; // a superseded outside-change reload still owes its style and retry steps
    quint64 m_trashListings = 0;
    quint64 m_treeBuilds = 0;
    bool m_notesOwed = false; // notesChanged waits for the tree being built from the new notes
    QSet<QString> m_writtenNotes;
    QDateTime m_writtenSince;
    QTimer* m_restamp = nullptr;
    VaultStyle m_style;
    std::vector<TrashedNote> m_trashedNotes;
    int m_trashedOtherItems = 0;
    std::shared_ptr<const VaultTree> m_tree;
    QStringList m_emptyFolders;
    quint64 m_folderWalks = 0; // refreshFolders() walks started; only the latest one's lists are taken
    QStringList m_attachments;
    QHash<QString, QDateTime> m_owedReminderActions;
    QSet<QString> m_owedReminderSaid;

    // ---- Note and folder operations: private part ----
    void flushPendingSaves();
    void focusEditorSoon();
    // True when the caller must stop: the retry runs once the session's index is built.
    bool waitingForIndex(std::function<void()> retry);
    bool rewriteFromRow(const Note& note, const QString& what, const std::function<QString(const QString&)>& transform);
    void oweReminderAction(const QString& path, ReminderAction::Kind kind, const QDateTime& tappedAt);
    void forgetOwedReminderAction(const QString& path);
    QDateTime now() const;
    std::optional<QString> readForRewrite(const QString& file) const;

    std::optional<QString> m_folderError;
    QHash<QString, QString> m_noteIcons;
    bool m_noteIconsReading = false; // a read of the icons is under way
    bool m_noteIconsOwed = false;    // and what it brings back may be older than what is shown or asked for
    QHash<QString, ReminderAction::Kind> m_owedReminderKinds; // beside m_owedReminderActions (tap dates)
    std::function<QDateTime()> m_clock;
    NoteReader m_noteReader;
    std::shared_ptr<TitleSuggester> m_titleSuggester;
    std::shared_ptr<TitleProposal> m_pendingTitleProposal;
    QSet<QString> m_declinedTitleProposals;
    // ---- end of note and folder operations: private part ----
};

} // namespace vesk
