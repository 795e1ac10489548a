/*
 * Holds the sidebar list's state, maps selection tags to workspace paths, and serves the rows to
 * the view as a tree of nodes. Workspace and assistant changes go through requestRebuild(), which
 * rebuilds at once or leaves a pending mark until the home source reports `refreshed`; changes of
 * mode, hits and home sections rebuild directly. Model indexes carry raw node pointers, with the
 * invisible root standing for the invalid index. A tag is either a plain path or a section key, a
 * separator and a path, so one note can have a section row and a tree row that are told apart.
 */
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarModelRows.h"

#include "Markdown/CountText.h"
#include "Model/Assistant/AssistantCommands.h"

#include "Views/Documents/DocumentRow.h"
#include "Views/Sidebar/NoteRow.h"
#include "Model/Workspace/Workspace.h"

#include <QMimeData>

namespace vesk {

AssistantCommands* SidebarModel::assistant() const { return m_assistant.data(); }


namespace {

// "Ideas/Old/a.md" gives "Ideas/Old"; a path without a slash gives an empty string, which stands
// for the vault root.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The word brings its own leading space: 1 with " result" gives "1 result", while 0 gives "0
// results".
QString plural(qsizetype count, const QString& word)
{
    return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Both alternatives yield the vault-relative path, so note and document rows share one kind of
// identity.
QString SidebarModel::SearchRow::id() const
{
    if (const Note* note = std::get_if<Note>(&item))
        return note->relativePath;
    return std::get<1>(item).first.relativePath;
}

SidebarModel::SidebarModel(Workspace* workspace, SidebarHomeSource* home, QObject* parent)
    : QAbstractItemModel(parent), m_workspace(workspace), m_home(home), m_root(std::make_unique<Node>())
{
    if (m_workspace) {
        // Recorded before any signal arrives, so that onVault() can tell a republish of the same
        // vault from a change to another one.
        if (m_workspace->vault())
            m_vaultRoot = m_workspace->vault()->root();
        connect(m_workspace, &Workspace::notesChanged, this, [this] {
            // The cached positions belong to the old list and go first. The home source is
            // refreshed before the rebuild is requested, because requestRebuild() asks it whether
            // new sections are still being made.
            m_notePositions = {};
            m_home->refresh(m_workspace->vault(), m_workspace->notes());
            requestRebuild();
        });
        // Connected ahead of the rebuild below: Qt calls slots in connection order, so the old
        // document positions are gone before rows are made from the new list.
        connect(m_workspace, &Workspace::documentsChanged, this, [this] { m_documentPositions = {}; });
        for (auto signal : {&Workspace::documentsChanged, &Workspace::treeChanged, &Workspace::trashChanged,
                            &Workspace::styleChanged})
            connect(m_workspace, signal, this, &SidebarModel::requestRebuild);
        connect(m_workspace, &Workspace::selectionChanged, this, &SidebarModel::onWorkspaceSelection);
        connect(m_workspace, &Workspace::vaultChanged, this, &SidebarModel::onVault);
        connect(m_workspace, &Workspace::sessionChanged, this, &SidebarModel::onSession);
        m_home->refresh(m_workspace->vault(), m_workspace->notes());
        onSession();
    }
    // Watching starts after the first refresh and reminders have been handed over; the request
    // below covers whatever they produced in the meantime.
    watchHome();
    requestRebuild();
}

// Called again when the source is replaced. The stored handles cut just these two connections to
// the old source.
void SidebarModel::watchHome()
{
    disconnect(m_homeChanged);
    disconnect(m_homeRefreshed);
    m_homeChanged = connect(m_home, &SidebarHomeSource::sectionsChanged, this, [this] {
        // The rows are rebuilt first, so that listeners of the selection signal look up tags among
        // the new rows.
        rebuild();
        dropStaleSectionSelection();
    });
    // A refresh may end with equal sections and no `sectionsChanged`; a republish that waited for
    // it is then drawn here.
    m_homeRefreshed = connect(m_home, &SidebarHomeSource::refreshed, this, [this] {
        if (m_rebuildPending)
            rebuild();
    });
}

bool SidebarModel::waitingForHome() const { return m_rebuildPending || m_home->refreshing(); }

// While sections are being made the request is only noted, and several requests in that time
// collapse into one rebuild.
void SidebarModel::requestRebuild()
{
    if (m_home->refreshing())
        m_rebuildPending = true;
    else
        rebuild();
}

void SidebarModel::setAssistant(AssistantCommands* assistant)
{
    if (assistant == m_assistant)
        return;
    // The old assistant may live on, so its signal is cut before the pointer moves; otherwise it
    // would go on causing rebuilds.
    disconnect(m_assistantChanged);
    m_assistant = assistant;
    if (assistant)
        m_assistantChanged = connect(assistant, &AssistantCommands::changed, this, &SidebarModel::requestRebuild);
    requestRebuild();
}

QString SidebarModel::organiseHelp(const AssistantCommands* assistant)
{
    // A missing provider is reported ahead of a running answer. organiseEnabled() must keep the
    // same conditions, or the tooltip would contradict the row's state.
    if (!assistant || !assistant->canAsk())
        return QStringLiteral("Set up a provider in AI Settings… to organise");
    if (assistant->isStreaming())
        return QStringLiteral("Vesk is still answering");
    return QStringLiteral("Organise My Notes — file these with the AI");
}

bool SidebarModel::organiseEnabled(const AssistantCommands* assistant)
{
    return assistant && assistant->canAsk() && !assistant->isStreaming();
}

void SidebarModel::setHomeSource(SidebarHomeSource* home)
{
    if (!home || home == m_home)
        return;
    // The new source is watched before it is fed, so a result it delivers at once is not missed.
    // onSession() then hands it the reminders, and the last call drops a remembered row that the
    // new sections no longer show.
    m_home = home;
    watchHome();
    if (m_workspace)
        m_home->refresh(m_workspace->vault(), m_workspace->notes());
    onSession();
    requestRebuild();
    dropStaleSectionSelection();
}

// Cut here because QObject drops connections only in its own destructor, after this class's
// members are gone, and the handler uses m_home.
SidebarModel::~SidebarModel() { disconnect(m_reminders); }

// ---------------------------------------------------------------------------------------------------------
// State

SidebarModel::Mode SidebarModel::mode() const
{
    // A search text outranks "Show All", so clearing the text returns to whichever list was open
    // before.
    if (!m_query.isEmpty())
        return Mode::search;
    return m_showingAll ? Mode::allNotes : Mode::home;
}

void SidebarModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    const bool wasEmpty = m_query.isEmpty();
    m_query = query;
    // Only entering or leaving search rebuilds here. Going from "ab" to "abc" just stores the
    // text; the rows follow when the caller delivers hits through setHits().
    if (wasEmpty != m_query.isEmpty()) {
        m_sectionSelection.reset();
        rebuild();
        Q_EMIT modeChanged();
        Q_EMIT listSelectionChanged();
    }
}

void SidebarModel::setHits(std::vector<SearchHit> hits)
{
    // The search asks for one hit beyond the limit: 51 hits set the flag and leave 50, shown as
    // "50+ results", while exactly 50 leave it unset.
    m_moreHits = hits.size() > std::size_t(searchLimit);
    if (m_moreHits)
        hits.resize(std::size_t(searchLimit));
    m_hits = std::move(hits);
    rebuild();
}

void SidebarModel::setShowingAll(bool showingAll)
{
    if (showingAll == m_showingAll)
        return;
    m_showingAll = showingAll;
    // A remembered section row exists only in the home list, so it is forgotten before the mode's
    // new rows are made.
    m_sectionSelection.reset();
    rebuild();
    Q_EMIT modeChanged();
    Q_EMIT listSelectionChanged();
}

// Records what the view has done and changes no rows itself. The set decides in drawnRowTag()
// whether a note is highlighted in its section or in the tree.
void SidebarModel::setFolderExpanded(const QString& path, bool expanded)
{
    if (expanded == m_expandedFolders.contains(path))
        return;
    if (expanded)
        m_expandedFolders.insert(path);
    else
        m_expandedFolders.remove(path);
}

const SidebarHomeSections& SidebarModel::homeSections() const { return m_home->sections(); }

void SidebarModel::onVault()
{
    std::optional<QString> root;
    if (m_workspace && m_workspace->vault())
        root = m_workspace->vault()->root();
    // The same root means the same folders, so their expansion is kept. With another root, equal
    // relative paths would name unrelated folders.
    if (root == m_vaultRoot)
        return;
    m_vaultRoot = root;
    m_expandedFolders.clear();
    Q_EMIT expandedFoldersReset();
}

void SidebarModel::onSession()
{
    // The previous session's reminders must not reach the home source once another session is
    // current.
    disconnect(m_reminders);
    VaultSession* session = m_workspace ? m_workspace->session() : nullptr;
    if (!session) {
        m_home->setReminders({});
        return;
    }
    m_home->setReminders(session->reminders());
    // The handler captures the session as a raw pointer. The session is also the sender, so the
    // connection ends with it and the pointer is not used afterwards.
    m_reminders = connect(session, &VaultSession::remindersChanged, this,
                          [this, session] { m_home->setReminders(session->reminders()); });
}

// ---------------------------------------------------------------------------------------------------------
// Selection

QString SidebarModel::path(const QString& tag)
{
    // A section tag made of "recent", the separator and "Ideas/a.md" gives "Ideas/a.md"; a plain
    // tag is already the path.
    const qsizetype separator = tag.lastIndexOf(sectionTagSeparator);
    return separator < 0 ? tag : tag.mid(separator + 1);
}

std::optional<QString> SidebarModel::listSelection() const
{
    // The remembered row comes first: a note may also have a visible tree row, and the highlight
    // should stay on the row the user chose.
    if (m_sectionSelection)
        return m_sectionSelection;
    return drawnRowTag(m_workspace ? m_workspace->selection() : std::nullopt);
}

void SidebarModel::setListSelection(const std::optional<QString>& tag)
{
    // Set before the workspace is told, because its selection signal runs onWorkspaceSelection(),
    // which keeps the remembered row only if its path matches the new selection.
    if (tag && tag->contains(sectionTagSeparator))
        m_sectionSelection = tag;
    else
        m_sectionSelection.reset();
    if (m_workspace)
        m_workspace->setSelection(tag ? std::optional<QString>(path(*tag)) : std::nullopt);
    Q_EMIT listSelectionChanged();
}

std::optional<QString> SidebarModel::drawnRowTag(const std::optional<QString>& selected) const
{
    if (!selected)
        return std::nullopt;
    // Search and all-notes rows carry no section tags, so there the path itself is the tag.
    if (!m_query.isEmpty() || m_showingAll)
        return selected;
    const auto section = homeSections().sectionHighlighting(*selected, m_expandedFolders);
    if (!section)
        return selected;
    // Has to match the tag given to the section's row, since indexForTag() finds rows by the exact
    // string.
    return sectionKey(*section) + sectionTagSeparator + *selected;
}

bool SidebarModel::sectionDraws(const QString& tag) const
{
    const QStringList parts = tag.split(sectionTagSeparator);
    // A plain path splits into one part and is refused. Outside the home list no section is drawn,
    // whatever the sections contain.
    if (parts.size() != 2 || !m_query.isEmpty() || m_showingAll)
        return false;
    const auto has = [&](const std::vector<Note>& notes) {
        return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == parts[1]; });
    };
    const SidebarHomeSections& sections = homeSections();
    if (parts[0] == QLatin1String("coming"))
        return has(sections.comingUp);
    if (parts[0] == QLatin1String("unfiled"))
        return has(sections.unfiled);
    if (parts[0] == QLatin1String("recent"))
        return has(sections.recent);
    return false;
}

void SidebarModel::onWorkspaceSelection()
{
    // Something other than the list, such as a command that opens a note, may have moved the
    // selection. The remembered row then points to the wrong note and is dropped.
    if (m_sectionSelection && m_workspace && std::optional<QString>(path(*m_sectionSelection)) != m_workspace->selection())
        m_sectionSelection.reset();
    Q_EMIT listSelectionChanged();
}

void SidebarModel::dropStaleSectionSelection()
{
    if (m_sectionSelection && !sectionDraws(*m_sectionSelection))
        m_sectionSelection.reset();
    // Emitted even if nothing was dropped: the selected note may have moved into or out of a
    // section, which changes the tag from drawnRowTag().
    Q_EMIT listSelectionChanged();
}

QModelIndex SidebarModel::indexForTag(const QString& tag) const
{
    // Rows of a folder not yet fetched have no node, so their tags give an invalid index.
    const Node* node = m_byTag.value(tag);
    return node ? indexOf(node) : QModelIndex();
}

// ---------------------------------------------------------------------------------------------------------
// Texts

QString SidebarModel::otherItemsLine(int count)
{
    return QStringLiteral("and ") + plural(count, QStringLiteral(" other item")) + QStringLiteral(" \u2014 images, folders");
}

QString SidebarModel::resultsHeader(qsizetype count, bool more)
{
    if (more)
        return QString::number(count) + QStringLiteral("+ results");
    return plural(count, QStringLiteral(" result"));
}

QString SidebarModel::folderCount(const VaultTree::Node& node)
{
    // Everything the folder lists below it counts: a folder of saved pages with one note in it holds more
    // than one item.
    const qsizetype files = node.totalFileCount() + node.totalDocumentCount();
    // One note and four files show "5"; four files without a note are named as files instead of
    // being given as a bare number.
    if (node.totalNoteCount() >= 1)
        return QString::number(node.totalNoteCount() + files);
    if (files >= 1)
        return counttext::counted(files, u"file", u"files");
    return QStringLiteral("0");
}

QString SidebarModel::folderSymbol(const VaultTree::Node& node)
{
    // Tested first, so the attachments folder keeps its paperclip whether or not it has content.
    if (node.path() == Vault::attachmentsFolder())
        return QStringLiteral("paperclip");
    return node.hasContent() ? QStringLiteral("folder.fill") : QStringLiteral("folder");
}

QString SidebarModel::attachmentSymbol(const QString& path)
{
    // The file name is cut out first, so that a dot in a folder name, as in "v1.2/scan", is not
    // taken for the start of an extension.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return extension == QLatin1String("pdf") ? QStringLiteral("doc.richtext") : QStringLiteral("photo");
}

QString SidebarModel::trashOriginLine(const TrashedNote& note)
{
    if (!note.origin)
        return {};
    // An origin directly in the vault has no folder part and is named in words, so the line never
    // ends after "from".
    const QString folder = folderOf(*note.origin);
    return QStringLiteral("from ") + (folder.isEmpty() ? QStringLiteral("the vault root") : folder);
}

QString SidebarModel::restoreHelp(const TrashedNote& note)
{
    return note.origin ? QStringLiteral("Restore to ") + *note.origin : QStringLiteral("Restore to the vault root");
}

// ---------------------------------------------------------------------------------------------------------
// Item model

SidebarModel::Node* SidebarModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index means the root, so the top level needs no special case. data() and flags()
    // must therefore rule out invalid indexes themselves.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarModel::indexOf(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    // The index carries the node's stored row number, so that number must be brought up to date
    // whenever siblings are inserted or removed.
    return createIndex(node->rowNumber, 0, const_cast<Node*>(node));
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int SidebarModel::columnCount(const QModelIndex&) const { return 1; }

bool SidebarModel::hasChildren(const QModelIndex& parent) const
{
    // An unopened folder answers from the tree, so the view can draw its expander without any
    // child rows being made. Once populated, the actual rows decide.
    const Node* node = nodeOf(parent);
    if (!node->populated)
        return node->folder && node->folder->hasContent();
    return !node->children.empty();
}

bool SidebarModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return !node->populated && node->folder;
}

void SidebarModel::fetchMore(const QModelIndex& parent)
{
    Node* node = nodeOf(parent);
    if (node->populated || !node->folder)
        return;
    // Marked even if no rows follow; otherwise an empty folder would be offered for fetching again
    // and again.
    node->populated = true;
    std::vector<Spec> rows = folderChildren(node->folder, node->depth);
    if (rows.empty())
        return;
    // The counter tells listeners that selection changes made by the view during the insertion are
    // not the user's.
    ++m_updating;
    // Qt wants the range announced before the children change, with an inclusive end: three rows
    // are 0 to 2.
    beginInsertRows(parent, 0, int(rows.size()) - 1);
    for (Spec& spec : rows)
        node->children.push_back(make(std::move(spec), node));
    // Row numbers must be right before endInsertRows(), since the view may ask for indexes and
    // parents from inside it.
    renumber(node, 0);
    endInsertRows();
    --m_updating;
    // Sent after the counter has dropped, so listeners see updating() as false unless an outer
    // change is still running.
    Q_EMIT rowsSettled();
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Row& row = nodeOf(index)->row;
    // The two delegate roles bundle what one row needs for painting into a single value. Rows of
    // another kind return nothing for them.
    if (role == DocumentRowDelegate::documentRole) {
        if (!row.document)
            return {};
        DocumentRowData data{*row.document, std::nullopt, std::nullopt, row.showFolder, {}};
        // A search hit replaces the document's title and adds the passage with its highlighted
        // ranges; outside a search these stay unset.
        if (row.hit) {
            data.title = row.hit->title;
            data.passage = row.hit->snippet;
            data.highlights = row.hit->matchRanges;
        }
        return QVariant::fromValue(data);
    }
    if (role == NoteRowDelegate::noteRole) {
        if (!row.note)
            return {};
        NoteRowData data{*row.note, {}, row.showFolder, row.emphasiseOverdue, {}, {}};
        if (row.hit) {
            data.passage = row.hit->snippet;
            data.highlights = row.hit->matchRanges;
        }
        if (m_workspace)
            data.icon = m_workspace->noteIcons().value(row.note->relativePath);
        return QVariant::fromValue(data);
    }
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::ToolTipRole:
        return row.help.isEmpty() ? QVariant() : QVariant(row.help);
    case Qt::AccessibleTextRole:
        return row.title;
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key;
    case TagRole:
        return row.tag;
    case PathRole:
        return row.path;
    case SymbolRole:
        return row.symbol;
    case CaptionRole:
        return row.caption;
    case CountRole:
        return row.count;
    case AccessoryRole:
        return row.accessory;
    case ColorRole:
        return row.color;
    case ShowFolderRole:
        return row.showFolder;
    case EmphasiseOverdueRole:
        return row.emphasiseOverdue;
    case NoteRole:
        return row.note ? QVariant::fromValue(*row.note) : QVariant();
    case DocumentRole:
        return row.document ? QVariant::fromValue(*row.document) : QVariant();
    case TrashedRole:
        return row.trashed ? QVariant::fromValue(*row.trashed) : QVariant();
    case HitTitleRole:
        return row.hit ? QVariant(row.hit->title) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Node* node = nodeOf(index);
    Qt::ItemFlags flags = node->row.enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    // An empty tag marks rows that cannot be selected, such as headers, because a selection is
    // passed on as a tag.
    if (!node->row.tag.isEmpty())
        flags |= Qt::ItemIsSelectable;
    // Note rows of the tree, the home sections, the all-notes list and the search results can be dragged.
    if (node->row.kind == Kind::note)
        flags |= Qt::ItemIsDragEnabled;
    if (node->row.kind == Kind::folder)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList SidebarModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const
{
    // Only note paths are written, one per line, which is the form dropMimeData() splits again.
    // Other rows in the selection are left out, and with no note at all the null result keeps Qt
    // from starting a drag.
    QStringList paths;
    for (const QModelIndex& index : indexes) {
        const Node* node = nodeOf(index);
        if (node->row.kind == Kind::note)
            paths << node->row.path;
    }
    if (paths.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(paths.join(u'\n'));
    return data;
}

Qt::DropActions SidebarModel::supportedDragActions() const { return Qt::MoveAction | Qt::CopyAction; }
Qt::DropActions SidebarModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

bool SidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    // Only a drop onto a folder row counts. The text itself is not examined here; dropMimeData()
    // matches it against the notes.
    return data && data->hasText() && parent.isValid() && nodeOf(parent)->row.kind == Kind::folder;
}

bool SidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_workspace)
        return false;
    const QString folder = nodeOf(parent)->row.path;
    // Copy the notes first: each move republishes the note list.
    std::vector<Note> moving;
    // Each line must equal the path of a current note, so text dragged in from elsewhere moves
    // nothing unless it names one.
    for (const QString& dropped : data->text().split(u'\n')) {
        const auto& notes = m_workspace->notes();
        const auto found = std::find_if(notes.begin(), notes.end(),
                                        [&](const Note& n) { return n.relativePath == dropped; });
        if (found != notes.end())
            moving.push_back(*found);
    }
    bool moved = false;
    for (const Note& note : moving)
        moved = (moveNote && moveNote(note, folder)) || moved;
    // Accepted when a note moved. The dragged row goes away with the workspace's republish: the model removes
    // no rows for the view (removeRows is not offered).
    return moved;
}

QString SidebarModel::sectionId(const QModelIndex& index)
{
    // Climbs to the top-level row, whose key names the section; a header therefore returns its own
    // key, and an invalid index an empty string.
    QModelIndex top = index;
    while (top.parent().isValid())
        top = top.parent();
    return top.data(KeyRole).toString();
}

} // namespace vesk
