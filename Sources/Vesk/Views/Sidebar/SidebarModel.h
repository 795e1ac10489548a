#pragma once

// The rows of the sidebar list, as an item model for one QTreeView.
//
// The list has three modes: the search results while a search text is typed, every note newest first after
// "Show All", and otherwise the home: coming up, not yet filed, recently changed, the folder tree and the
// trash. Top-level rows are section headers; their children are the rows of the section. Folder rows get
// their children only when the view expands them (canFetchMore/fetchMore), so a vault of many folders costs
// nothing until it is opened.
//
// Every change of what the workspace publishes (notes, documents, tree, trash, style), of the home sections,
// of the hits and of the mode goes through `rebuild()`, which works out the rows the list should show and
// applies only the difference: rows that went away are removed, new rows inserted, rows whose content
// changed report dataChanged, rows that stay are left alone. Views therefore keep their expansion, scroll
// position and selection across a republish. A row's identity is its key among its siblings (the section,
// the folder's or note's path).
//
// The home source makes its sections off the GUI thread. While it is refreshing, a republish of the
// workspace waits for it (`refreshed()`), so new notes and the sections made from them show together: a
// new note at the vault root never shows in the folder tree first and jumps into a section a moment later.
//
// The model also holds the list's view-local state (search text and hits, "Show All", expanded folders and
// the remembered home-section row) and the rules that map between row tags and the workspace's selection.
// GUI thread only.

#include "Index/SearchHit.h"
#include "Vault/Note.h"
#include "Vault/TrashedNote.h"
#include "Vault/VaultDocument.h"
#include "Vault/VaultStyle.h"
#include "Vault/VaultTree.h"
#include "Views/Sidebar/SidebarHome.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vesk {

class AssistantCommands;
class Workspace;

class SidebarModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { section, folder, note, document, attachment, trashedNote, trashOther, organise };
    enum class Mode { home, allNotes, search };
    enum Role {
        KindRole = Qt::UserRole + 1, // Kind as int
        KeyRole,          // identity among siblings
        TagRole,          // selection tag; empty for rows that cannot be selected
        PathRole,         // vault-relative path (folder, note, document, attachment) or the trash path
        SymbolRole,       // icon id ("folder.fill", "doc.text", ...)
        CaptionRole,      // second line of a trash row, passage of a search hit
        CountRole,        // trailing text of a folder row or section header
        AccessoryRole,    // the button text of a section header ("Show All", "Done", "Empty…")
        ColorRole,        // folder colour raw value, empty for the accent colour
        NoteRole,         // Note of a note row
        DocumentRole,     // VaultDocument of a document row
        TrashedRole,      // TrashedNote of a trash row
        ShowFolderRole,   // whether a note or document row names its folder
        EmphasiseOverdueRole,
        HitTitleRole,     // a document search row's hit title
    };

    // One row of the search results.
    struct SearchRow {
        std::variant<Note, std::pair<VaultDocument, SearchHit>> item;
        QString id() const;
        friend bool operator==(const SearchRow&, const SearchRow&) = default;
    };

    static constexpr QChar sectionTagSeparator = QChar(char16_t(0x0001));
    // The most results the list shows. A search asks for one hit more, so that the list knows whether more
    // exist than it shows.
    static constexpr int searchLimit = 50;
    static constexpr int searchRequestLimit = searchLimit + 1;

    SidebarModel(Workspace* workspace, SidebarHomeSource* home, QObject* parent = nullptr);
    ~SidebarModel() override;

    // ---- List state ----
    Mode mode() const;
    const QString& query() const { return m_query; }
    // Changing the text enters or leaves search mode; the search itself is the caller's.
    void setQuery(const QString& query);
    const std::vector<SearchHit>& hits() const { return m_hits; }
    // Keeps the first `searchLimit` hits; whether there were more is remembered for the header.
    void setHits(std::vector<SearchHit> hits);
    bool moreHits() const { return m_moreHits; }
    bool showingAll() const { return m_showingAll; }
    void setShowingAll(bool showingAll);
    const QSet<QString>& expandedFolders() const { return m_expandedFolders; }
    void setFolderExpanded(const QString& path, bool expanded);
    const SidebarHomeSections& homeSections() const;
    // Takes the home sections from another source (not owned), fed with the current notes and reminders.
    void setHomeSource(SidebarHomeSource* home);
    // The assistant behind the organise row under "Not yet filed" (not owned); none leaves the row disabled.
    void setAssistant(AssistantCommands* assistant);
    AssistantCommands* assistant() const;
    // The organise row's tooltip for the assistant's state, and whether the row acts.
    static QString organiseHelp(const AssistantCommands* assistant);
    static bool organiseEnabled(const AssistantCommands* assistant);

    // ---- Selection ----
    static QString path(const QString& tag);
    // The tag the list highlights: the remembered home-section row, else the row showing the workspace's
    // selection.
    std::optional<QString> listSelection() const;
    // The user chose a row (or none).
    void setListSelection(const std::optional<QString>& tag);
    const std::optional<QString>& sectionSelection() const { return m_sectionSelection; }
    std::optional<QString> drawnRowTag(const std::optional<QString>& path) const;
    bool sectionDraws(const QString& tag) const;
    // The row carrying the tag, when it is loaded.
    QModelIndex indexForTag(const QString& tag) const;

    // ---- Rows ----
    std::vector<SearchRow> searchResults() const;
    // Test seam: how many times any sidebar walked a whole list of the workspace to find its search rows.
    static int searchListWalksForTesting();
    void rebuild();
    // True while the home source is making sections for the latest notes or reminders, or a republish waits
    // for them: the rows do not yet show the latest lists.
    bool waitingForHome() const;
    // True while rows are being changed: selection changes the view makes then (it moves the selection off
    // a removed row) are not the user's.
    bool updating() const { return m_updating > 0; }
    // "and 3 other items — images, folders".
    static QString otherItemsLine(int count);
    // "0 results", "1 result", "2 results"; with `more` (the search was cut at its limit) "50+ results".
    static QString resultsHeader(qsizetype count, bool more = false);
    // The count text of a folder row, over the whole subtree: with notes, the number of notes, pages,
    // stylesheets and files together; else "N files" for its pages, stylesheets and files; else "0".
    static QString folderCount(const VaultTree::Node& node);
    static QString folderSymbol(const VaultTree::Node& node);
    static QString attachmentSymbol(const QString& path);
    // "from Ideas" / "from the vault root"; empty without an origin.
    static QString trashOriginLine(const TrashedNote& note);
    static QString restoreHelp(const TrashedNote& note);
    static QString sectionId(const QModelIndex& index); // key of the section a row lies in

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // How dropped notes are moved into a folder (the sidebar sets it); returns whether the note was moved.
    std::function<bool(const Note& note, const QString& folder)> moveNote;

Q_SIGNALS:
    void modeChanged();
    void listSelectionChanged();
    void expandedFoldersReset();
    // A rebuild or a fetch has finished changing rows.
    void rowsSettled();

private:
    struct Row;
    struct Node;
    struct Spec;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    std::vector<Spec> topLevel() const;
    std::vector<Spec> folderChildren(const std::shared_ptr<VaultTree::Node>& folder, int depth) const;
    Spec noteSpec(const Note& note, const QString& tag, bool showFolder, bool emphasiseOverdue) const;
    void sync(Node* parent, std::vector<Spec> want);
    std::unique_ptr<Node> make(Spec spec, Node* parent);
    void renumber(Node* parent, size_t from);
    void releaseReplacedFolders();
    void forget(Node* node, bool withChildren = true);
    void remember(Node* node);
    // A republish of the workspace or the assistant: at once, or once the home source has refreshed.
    void requestRebuild();
    void watchHome();
    void onWorkspaceSelection();
    void onVault();
    void onSession();
    void dropStaleSectionSelection();

    QPointer<Workspace> m_workspace;
    SidebarHomeSource* m_home;
    std::unique_ptr<Node> m_root;
    QHash<QString, Node*> m_byTag;
    QString m_query;
    std::vector<SearchHit> m_hits;
    // Where each path sits in one of the workspace's lists, for the search rows: made once per list rather
    // than on every keystroke of a search (a vault holds thousands of notes), made again when the list is
    // another, and checked at each use.
    struct PathPositions {
        const void* data = nullptr;
        std::size_t size = 0;
        QHash<QString, qsizetype> at;
    };
    mutable PathPositions m_notePositions;
    mutable PathPositions m_documentPositions;
    bool m_moreHits = false;
    bool m_showingAll = false;
    QSet<QString> m_expandedFolders;
    std::optional<QString> m_sectionSelection;
    std::optional<QString> m_vaultRoot;
    QMetaObject::Connection m_reminders;
    QMetaObject::Connection m_homeChanged;
    QMetaObject::Connection m_homeRefreshed;
    bool m_rebuildPending = false;
    // Folder nodes of older trees that rows let go of during a rebuild, freed on the thread pool after it.
    std::vector<std::shared_ptr<VaultTree::Node>> m_replacedFolders;
    QPointer<AssistantCommands> m_assistant;
    QMetaObject::Connection m_assistantChanged;
    int m_updating = 0;
};

} // namespace vesk
