#pragma once

// The sidebar column of the main window: one list of the open vault (search results, all notes, or the home
// sections, folder tree and trash) above a footer with the search field, the new-note menu, the assistant's
// menu, the vault's name, the status (the session's index status while the workspace holds a session, else
// the workspace's own status text) and the build stamp. It also presents the name sheets for new and
// renamed folders, the folder-error alert and the empty-trash confirmation.
//
// The list is a QTreeView over `SidebarModel`; choosing a row selects its note or document in the workspace,
// and a selection made elsewhere is shown on the row the model's tag rules pick. Every change to the vault
// goes through `SidebarCommands` (the workspace's operations). GUI thread only.

#include "Views/Sidebar/SidebarCommands.h"
#include "Views/Sidebar/SidebarSheets.h"
#include "Vault/Note.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QStyledItemDelegate;
class QToolBar;
class QToolButton;
class QTreeView;

namespace vesk {

class AssistantCommands;
class IndexStatus;
struct VaultDocument;
class SidebarBrainMenu;
class SidebarHomeSource;
class SidebarModel;
class SidebarRowDelegate;
class NoteRowDelegate;
class NoteRowReminders;
class WorkspaceNoteActions;
class SidebarSearch;
class Workspace;

class SidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(Workspace* workspace, QWidget* parent = nullptr);
    ~SidebarView() override;

    // ---- Neighbours (set after construction) ----
    // The assistant behind the AI menu; default: no provider ready. Not owned.
    void setBrain(AssistantCommands* brain);
    // The organise row's action: the assistant shown on the vault, then organising it (when the row acts).
    void organiseNotes();
    // Where the home sections come from; default: the basic digest. Not owned.
    void setHomeSource(SidebarHomeSource* home);
    // Replaces what the sidebar asks of the workspace and the desktop.
    void setCommands(SidebarCommands commands);
    SidebarCommands& commands() { return m_commands; }
    // Note rows are drawn by this delegate (not owned); null returns to the plain row.
    void setNoteRowDelegate(QStyledItemDelegate* delegate);

    // ---- Parts ----
    SidebarModel* model() const { return m_model; }
    QTreeView* list() const { return m_list; }
    // Shown in the list's place while a listed vault has nothing to list (an EmptyStateView).
    QWidget* emptyVaultView() const { return m_emptyVault; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* newNoteButton() const { return m_newNote; }
    SidebarBrainMenu* brainMenu() const { return m_brainMenu; }
    SidebarSearch* search() const { return m_searchRunner; }
    // The workspace's status text, shown while the workspace holds no session.
    QLabel* statusLabel() const { return m_status; }
    // The session's index status, while the workspace holds a session; null otherwise.
    IndexStatus* indexStatus() const;
    QLabel* buildStampLabel() const { return m_buildStamp; }
    QWidget* vaultNameRow() const { return m_vaultName; }

    // ---- State ----
    const std::optional<QString>& newFolderParent() const { return m_newFolderParent; }
    void setNewFolderParent(const std::optional<QString>& parent);
    const QString& newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString& name) { m_newFolderName = name; }
    const std::optional<QString>& renamingFolder() const { return m_renamingFolder; }
    void setRenamingFolder(const std::optional<QString>& folder);
    const QString& renameText() const { return m_renameText; }
    void setRenameText(const QString& text) { m_renameText = text; }
    bool confirmingEmptyTrash() const { return m_confirmingEmptyTrash; }
    void setConfirmingEmptyTrash(bool confirming);

    // The folder of the selected note or document; empty for the vault root.
    QString currentFolder() const;
    QString newNoteHelp() const;
    QString emptyTrashTitle() const;
    QString searchPrompt() const;

    // The open sheets and alerts, while they show.
    NameSheet* newFolderSheet() const { return m_newFolderSheet; }
    NameSheet* renameSheet() const { return m_renameSheet; }
    QMessageBox* folderErrorAlert() const { return m_folderErrorAlert; }
    QMessageBox* emptyTrashConfirmation() const { return m_emptyTrashConfirmation; }

    // The menus the list offers for its background, a folder, a trash row and an attachment row.
    QMenu* makeBackgroundMenu(QWidget* parent);
    QMenu* makeFolderMenu(const QString& folder, QWidget* parent);
    QMenu* makeTrashRowMenu(const TrashedNote& note, QWidget* parent);
    QMenu* makeAttachmentMenu(const QString& relativePath, QWidget* parent);
    QMenu* makeDocumentMenu(const VaultDocument& document, QWidget* parent);
    QMenu* makeNewNoteMenu(QWidget* parent);
    QMenu* makeVaultMenu(QWidget* parent);
    void openAttachment(const QString& relativePath);
    // The sidebar's two items of the window toolbar, in order: the settings button (symbol "gearshape",
    // help "Settings (Ctrl+,)", which asks for the settings window) and the wordmark "Vesk".
    void addToolbarItems(QToolBar* toolbar);
    // The window's Find (Edit menu, Ctrl+F): the find bar of a focused text view that has one, else the
    // search field.
    void focusSearch();

Q_SIGNALS:
    // "AI Settings…".
    void settingsRequested();
    // "New Note from Template…": the template picker opens to make a new note from a template.
    void templatePickerRequested();
    // A note row's context menu was asked for; the note pane's menu fills it.
    void noteContextMenuRequested(const Note& note, const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshEmptyState();
    void dismissSheet(QPointer<NameSheet>& slot);
    void buildFooter(QWidget* footer);
    void applyListSelection();
    void onViewSelection();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void expandRows(const QModelIndex& parent, int first, int last);
    void onContextMenu(const QPoint& position);
    void onAccessory(const QModelIndex& index);
    void updateFooter();
    void updateSearchField();
    void showFolderError();
    void answerNewFolderRequest();

    QPointer<Workspace> m_workspace;
    SidebarCommands m_commands;
    SidebarHomeSource* m_home = nullptr;
    SidebarHomeSource* m_ownHome = nullptr;
    AssistantCommands* m_ownBrain = nullptr;
    SidebarModel* m_model = nullptr;
    SidebarRowDelegate* m_delegate = nullptr;
    NoteRowReminders* m_noteReminders = nullptr;
    NoteRowDelegate* m_noteRows = nullptr;
    std::unique_ptr<WorkspaceNoteActions> m_noteActions;
    SidebarSearch* m_searchRunner = nullptr;
    QTreeView* m_list = nullptr;
    QWidget* m_emptyVault = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QToolButton* m_newNote = nullptr;
    SidebarBrainMenu* m_brainMenu = nullptr;
    QWidget* m_vaultName = nullptr;
    QLabel* m_vaultIcon = nullptr;
    QLabel* m_vaultLabel = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_status = nullptr;
    QPointer<IndexStatus> m_indexStatus;
    QLabel* m_buildStamp = nullptr;
    QWidget* m_footer = nullptr;

    std::optional<QString> m_newFolderParent;
    QString m_newFolderName;
    std::optional<QString> m_renamingFolder;
    QString m_renameText;
    bool m_confirmingEmptyTrash = false;
    QPointer<NameSheet> m_newFolderSheet;
    QPointer<NameSheet> m_renameSheet;
    QPointer<QMessageBox> m_folderErrorAlert;
    QPointer<QMessageBox> m_emptyTrashConfirmation;
    QMetaObject::Connection m_folderErrorWatch;
    bool m_applyingSelection = false;
};

} // namespace vesk
