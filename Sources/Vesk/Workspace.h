#pragma once

// The application's single model of the open vault as the views see it: the vault, its session, its notes,
// documents, folders, trash and warnings. One per application, created at start and kept for its life.
//
// Threading: GUI thread only. Listing the vault and its diagnosis run on the thread pool and come back
// queued; a listing that finishes after another vault was opened (or after the workspace is gone) is
// dropped.
//
// Paths are compared as whole strings everywhere in the workspace: on Linux two spellings of a name
// (NFC and NFD, or differing case) are two files, and treating them as one would merge distinct notes.

#include "VaultBookmarks.h"
#include "VaultSession.h"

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

// The sentence shown when a note the user acts on cannot be read for a change. Only a vault kept by iCloud
// Drive, or a note whose content is not on this computer, is said to be downloading; otherwise the read's
// own cause is given. `error` is the read's error, or none when the read gave no text.
QString noteReadFailureMessage(const Vault& vault, const QString& url, const std::exception* error);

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
    const std::vector<Note>& notes() const { return m_notes; }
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
    const VaultBookmarks& bookmarks() const { return m_bookmarks; }
    void reload();
    bool openDocument(const QString& relativePath);
    void newNote();
    void newReminder();

    // ---- Lists ----
    void refreshFolders();
    void refreshTrash();
    // Keeps the selection on a note whose path changed (a rename wins over a removal of the same path),
    // then lists everything again.
    void followStructureChange(const QHash<QString, QString>& renamed, const QSet<QString>& removed);
    void rebuildTree();
    void scheduleExternalReload();
    void noteWritten(const QString& path);
    void restampWrittenNotes();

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

private:
    void setStatus(const QString& status);
    void externalReload();
    void startLoading(std::shared_ptr<const Vault> vault);
    void publishHeldTextWarnings();
    void removeWarnings(const std::function<bool(const VaultWarning&)>& which);

    Options m_options;
    std::optional<Vault> m_vault;
    std::unique_ptr<VaultSession> m_session;
    std::vector<Note> m_notes;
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
    quint64 m_externalReloadGeneration = 0;
    QSet<QString> m_writtenNotes;
    QDateTime m_writtenSince;
    QTimer* m_restamp = nullptr;
    VaultStyle m_style;
    std::vector<TrashedNote> m_trashedNotes;
    int m_trashedOtherItems = 0;
    std::unique_ptr<VaultTree> m_tree;
    QStringList m_emptyFolders;
    QStringList m_attachments;
    QHash<QString, QDateTime> m_owedReminderActions;
    QSet<QString> m_owedReminderSaid;
};

} // namespace vesk
