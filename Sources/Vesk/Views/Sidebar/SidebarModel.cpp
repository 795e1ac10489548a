#include "Views/Sidebar/SidebarModel.h"

#include "Markdown/CountText.h"
#include "Model/Assistant/AssistantCommands.h"

#include "Views/Documents/DocumentRow.h"
#include "Views/Sidebar/NoteRow.h"
#include "Model/Workspace/Workspace.h"

#include <QMimeData>

namespace vesk {

AssistantCommands* SidebarModel::assistant() const { return m_assistant.data(); }

// What one row shows. Two rows with equal content draw the same, so a republish that leaves a row's content
// equal reports no change for it.
struct SidebarModel::Row {
    Kind kind = Kind::section;
    QString key;
    QString tag;
    QString title;
    QString path;
    QString symbol;
    QString caption;
    QString count;
    QString accessory;
    QString help;
    QString color;
    bool showFolder = false;
    bool emphasiseOverdue = false;
    bool enabled = true;
    std::optional<Note> note;
    std::optional<VaultDocument> document;
    std::optional<TrashedNote> trashed;
    std::optional<SearchHit> hit;
    friend bool operator==(const Row&, const Row&) = default;
};

struct SidebarModel::Node {
    Row row;
    Node* parent = nullptr;
    int rowNumber = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Folder rows: the folder they list, and whether their children were made yet.
    std::shared_ptr<VaultTree::Node> folder;
    int depth = 0;
    bool populated = true;
};

// A row as it should be, with its children (folder rows: none; they are worked out from `folder` once the
// folder has been expanded).
struct SidebarModel::Spec {
    Row row;
    std::vector<Spec> children;
    std::shared_ptr<VaultTree::Node> folder;
    int depth = 0;
};

namespace {

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString plural(qsizetype count, const QString& word)
{
    return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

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
        if (m_workspace->vault())
            m_vaultRoot = m_workspace->vault()->root();
        connect(m_workspace, &Workspace::notesChanged, this, [this] {
            m_home->refresh(m_workspace->vault(), m_workspace->notes());
            rebuild();
        });
        for (auto signal : {&Workspace::documentsChanged, &Workspace::treeChanged, &Workspace::trashChanged,
                            &Workspace::styleChanged})
            connect(m_workspace, signal, this, &SidebarModel::rebuild);
        connect(m_workspace, &Workspace::selectionChanged, this, &SidebarModel::onWorkspaceSelection);
        connect(m_workspace, &Workspace::vaultChanged, this, &SidebarModel::onVault);
        connect(m_workspace, &Workspace::sessionChanged, this, &SidebarModel::onSession);
        m_home->refresh(m_workspace->vault(), m_workspace->notes());
        onSession();
    }
    m_homeChanged = connect(m_home, &SidebarHomeSource::sectionsChanged, this, [this] {
        rebuild();
        dropStaleSectionSelection();
    });
    rebuild();
}

void SidebarModel::setAssistant(AssistantCommands* assistant)
{
    if (assistant == m_assistant)
        return;
    disconnect(m_assistantChanged);
    m_assistant = assistant;
    if (assistant)
        m_assistantChanged = connect(assistant, &AssistantCommands::changed, this, &SidebarModel::rebuild);
    rebuild();
}

QString SidebarModel::organiseHelp(const AssistantCommands* assistant)
{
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
    disconnect(m_homeChanged);
    m_home = home;
    m_homeChanged = connect(m_home, &SidebarHomeSource::sectionsChanged, this, [this] {
        rebuild();
        dropStaleSectionSelection();
    });
    if (m_workspace)
        m_home->refresh(m_workspace->vault(), m_workspace->notes());
    onSession();
    rebuild();
    dropStaleSectionSelection();
}

SidebarModel::~SidebarModel() { disconnect(m_reminders); }

// ---------------------------------------------------------------------------------------------------------
// State

SidebarModel::Mode SidebarModel::mode() const
{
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
    if (wasEmpty != m_query.isEmpty()) {
        m_sectionSelection.reset();
        rebuild();
        Q_EMIT modeChanged();
        Q_EMIT listSelectionChanged();
    }
}

void SidebarModel::setHits(std::vector<SearchHit> hits)
{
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
    m_sectionSelection.reset();
    rebuild();
    Q_EMIT modeChanged();
    Q_EMIT listSelectionChanged();
}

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
    if (root == m_vaultRoot)
        return;
    m_vaultRoot = root;
    m_expandedFolders.clear();
    Q_EMIT expandedFoldersReset();
}

void SidebarModel::onSession()
{
    disconnect(m_reminders);
    VaultSession* session = m_workspace ? m_workspace->session() : nullptr;
    if (!session) {
        m_home->setReminders({});
        return;
    }
    m_home->setReminders(session->reminders());
    m_reminders = connect(session, &VaultSession::remindersChanged, this,
                          [this, session] { m_home->setReminders(session->reminders()); });
}

// ---------------------------------------------------------------------------------------------------------
// Selection

QString SidebarModel::path(const QString& tag)
{
    const qsizetype separator = tag.lastIndexOf(sectionTagSeparator);
    return separator < 0 ? tag : tag.mid(separator + 1);
}

std::optional<QString> SidebarModel::listSelection() const
{
    if (m_sectionSelection)
        return m_sectionSelection;
    return drawnRowTag(m_workspace ? m_workspace->selection() : std::nullopt);
}

void SidebarModel::setListSelection(const std::optional<QString>& tag)
{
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
    if (!m_query.isEmpty() || m_showingAll)
        return selected;
    const auto section = homeSections().sectionHighlighting(*selected, m_expandedFolders);
    if (!section)
        return selected;
    return sectionKey(*section) + sectionTagSeparator + *selected;
}

bool SidebarModel::sectionDraws(const QString& tag) const
{
    const QStringList parts = tag.split(sectionTagSeparator);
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
    if (m_sectionSelection && m_workspace && std::optional<QString>(path(*m_sectionSelection)) != m_workspace->selection())
        m_sectionSelection.reset();
    Q_EMIT listSelectionChanged();
}

void SidebarModel::dropStaleSectionSelection()
{
    if (m_sectionSelection && !sectionDraws(*m_sectionSelection))
        m_sectionSelection.reset();
    Q_EMIT listSelectionChanged();
}

QModelIndex SidebarModel::indexForTag(const QString& tag) const
{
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
    if (node.totalNoteCount() >= 1)
        return QString::number(node.totalNoteCount());
    const qsizetype files = node.totalFileCount() + node.totalDocumentCount();
    if (files >= 1)
        return counttext::counted(files, u"file", u"files");
    return QStringLiteral("0");
}

QString SidebarModel::folderSymbol(const VaultTree::Node& node)
{
    if (node.path() == Vault::attachmentsFolder())
        return QStringLiteral("paperclip");
    return node.hasContent() ? QStringLiteral("folder.fill") : QStringLiteral("folder");
}

QString SidebarModel::attachmentSymbol(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return extension == QLatin1String("pdf") ? QStringLiteral("doc.richtext") : QStringLiteral("photo");
}

QString SidebarModel::trashOriginLine(const TrashedNote& note)
{
    if (!note.origin)
        return {};
    const QString folder = folderOf(*note.origin);
    return QStringLiteral("from ") + (folder.isEmpty() ? QStringLiteral("the vault root") : folder);
}

QString SidebarModel::restoreHelp(const TrashedNote& note)
{
    return note.origin ? QStringLiteral("Restore to ") + *note.origin : QStringLiteral("Restore to the vault root");
}

// ---------------------------------------------------------------------------------------------------------
// Working out the rows

std::vector<SidebarModel::SearchRow> SidebarModel::searchResults() const
{
    std::vector<SearchRow> rows;
    if (!m_workspace)
        return rows;
    QHash<QString, const Note*> notes;
    for (const Note& note : m_workspace->notes())
        notes.insert(note.relativePath, &note);
    QHash<QString, const VaultDocument*> documents;
    for (const VaultDocument& document : m_workspace->documents())
        documents.insert(document.relativePath, &document);
    for (const SearchHit& hit : m_hits) {
        if (const Note* note = notes.value(hit.notePath))
            rows.push_back({*note});
        else if (const VaultDocument* document = documents.value(hit.notePath))
            rows.push_back({std::pair{*document, hit}});
    }
    return rows;
}

SidebarModel::Spec SidebarModel::noteSpec(const Note& note, const QString& tag, bool showFolder,
                                          bool emphasiseOverdue) const
{
    Spec spec;
    spec.row.kind = Kind::note;
    spec.row.key = tag;
    spec.row.tag = tag;
    spec.row.title = note.title;
    spec.row.path = note.relativePath;
    spec.row.symbol = QStringLiteral("doc.text");
    spec.row.showFolder = showFolder;
    spec.row.emphasiseOverdue = emphasiseOverdue;
    spec.row.note = note;
    return spec;
}

std::vector<SidebarModel::Spec> SidebarModel::topLevel() const
{
    std::vector<Spec> sections;
    if (!m_workspace)
        return sections;
    sections.reserve(6); // the references below stay valid
    const auto section = [&](const QString& id, const QString& title) -> Spec& {
        Spec spec;
        spec.row.kind = Kind::section;
        spec.row.key = id;
        spec.row.title = title;
        sections.push_back(std::move(spec));
        return sections.back();
    };

    if (!m_query.isEmpty()) {
        const std::vector<SearchRow> rows = searchResults();
        Spec& results = section(QStringLiteral("results"), resultsHeader(qsizetype(rows.size()), m_moreHits));
        QHash<QString, int> seen;
        for (const SearchRow& row : rows) {
            // Two hits for one path give two rows; their keys are told apart by their order.
            const int occurrence = seen[row.id()]++;
            const QString suffix = occurrence ? QStringLiteral("#") + QString::number(occurrence) : QString();
            if (const Note* note = std::get_if<Note>(&row.item)) {
                Spec spec = noteSpec(*note, note->relativePath, true, false);
                spec.row.key += suffix;
                results.children.push_back(std::move(spec));
            } else {
                const auto& [document, hit] = std::get<1>(row.item);
                Spec spec;
                spec.row.kind = Kind::document;
                spec.row.key = document.relativePath + suffix;
                spec.row.tag = document.relativePath;
                spec.row.path = document.relativePath;
                spec.row.title = hit.title.isEmpty() ? document.fileName() : hit.title;
                spec.row.caption = hit.snippet;
                spec.row.symbol = document.kind == VaultIndexedKind::stylesheet ? QStringLiteral("curlybraces")
                                                                                : QStringLiteral("globe");
                spec.row.showFolder = true;
                spec.row.help = document.relativePath;
                spec.row.document = document;
                spec.row.hit = hit;
                results.children.push_back(std::move(spec));
            }
        }
        return sections;
    }

    if (m_showingAll) {
        Spec& all = section(QStringLiteral("all"), QStringLiteral("All notes \u00B7 newest first"));
        all.row.accessory = QStringLiteral("Done");
        all.row.help = QStringLiteral("Back to the sections and folders (Esc)");
        QSet<QString> seen;
        for (const Note& note : m_workspace->notes()) {
            if (seen.contains(note.relativePath))
                continue;
            seen.insert(note.relativePath);
            all.children.push_back(noteSpec(note, note.relativePath, true, false));
        }
        return sections;
    }

    const SidebarHomeSections& home = homeSections();
    const auto homeSection = [&](SidebarHomeSections::Section which, const QString& title,
                                 const std::vector<Note>& notes, bool showFolder, bool emphasise) -> Spec& {
        Spec& spec = section(sectionKey(which), title);
        for (const Note& note : notes)
            spec.children.push_back(noteSpec(note, sectionKey(which) + sectionTagSeparator + note.relativePath,
                                             showFolder, emphasise));
        return spec;
    };
    if (!home.comingUp.empty())
        homeSection(SidebarHomeSections::Section::comingUp, QStringLiteral("Coming up"), home.comingUp, false, true)
            .row.count = QString::number(home.comingUp.size());
    if (!home.unfiled.empty()) {
        Spec& unfiled = homeSection(SidebarHomeSections::Section::unfiled, QStringLiteral("Not yet filed"),
                                    home.unfiled, true, false);
        unfiled.row.count = QString::number(home.unfiled.size());
        // The last row starts organising the vault through the assistant.
        Spec organise;
        organise.row.kind = Kind::organise;
        organise.row.key = QStringLiteral("organise");
        organise.row.title = QStringLiteral("Organise My Notes…");
        organise.row.symbol = QStringLiteral("square.grid.3x1.folder.badge.plus");
        organise.row.help = organiseHelp(m_assistant);
        organise.row.enabled = organiseEnabled(m_assistant);
        unfiled.children.push_back(std::move(organise));
    }
    if (!home.recent.empty()) {
        Spec& recent = homeSection(SidebarHomeSections::Section::recent, QStringLiteral("Recently changed"),
                                   home.recent, true, false);
        recent.row.accessory = QStringLiteral("Show All");
        recent.row.help = QStringLiteral("Every note, newest first");
    }

    const std::shared_ptr<VaultTree::Node>& root = m_workspace->tree().root();
    const bool rootShowsSomething = !root->children().empty() || !root->files().isEmpty()
        || !root->documents().empty()
        || std::any_of(root->notes().begin(), root->notes().end(),
                       [&](const Note& n) { return !home.drawn.contains(n.relativePath); });
    if (rootShowsSomething) {
        Spec& folders = section(QStringLiteral("folders"), QStringLiteral("Folders"));
        folders.children = folderChildren(root, 0);
    }

    const std::vector<TrashedNote>& trashed = m_workspace->trashedNotes();
    const int others = m_workspace->trashedOtherItems();
    if (!trashed.empty() || others >= 1) {
        Spec& trash = section(QStringLiteral("trash"), QStringLiteral("Trash"));
        trash.row.symbol = QStringLiteral("trash");
        trash.row.accessory = QStringLiteral("Empty\u2026");
        QSet<QString> seen;
        for (const TrashedNote& note : trashed) {
            if (seen.contains(note.trashPath))
                continue;
            seen.insert(note.trashPath);
            Spec spec;
            spec.row.kind = Kind::trashedNote;
            spec.row.key = note.trashPath;
            spec.row.title = note.name();
            spec.row.path = note.trashPath;
            spec.row.symbol = QStringLiteral("doc.text");
            spec.row.caption = trashOriginLine(note);
            spec.row.help = restoreHelp(note);
            spec.row.trashed = note;
            trash.children.push_back(std::move(spec));
        }
        if (others >= 1) {
            Spec spec;
            spec.row.kind = Kind::trashOther;
            spec.row.key = QStringLiteral("\u0001others");
            spec.row.title = otherItemsLine(others);
            trash.children.push_back(std::move(spec));
        }
    }
    return sections;
}

std::vector<SidebarModel::Spec> SidebarModel::folderChildren(const std::shared_ptr<VaultTree::Node>& folder,
                                                             int depth) const
{
    std::vector<Spec> rows;
    std::vector<std::shared_ptr<VaultTree::Node>> folders = folder->children();
    if (depth == 0)
        std::stable_partition(folders.begin(), folders.end(), [](const std::shared_ptr<VaultTree::Node>& child) {
            return child->path() != Vault::attachmentsFolder();
        });
    for (const std::shared_ptr<VaultTree::Node>& child : folders) {
        Spec spec;
        spec.row.kind = Kind::folder;
        spec.row.key = QStringLiteral("folder:") + child->path();
        spec.row.title = child->name();
        spec.row.path = child->path();
        spec.row.symbol = folderSymbol(*child);
        spec.row.count = folderCount(*child);
        const auto color = m_workspace->folderColor(child->path());
        spec.row.color = color ? rawValue(*color) : QString();
        spec.folder = child;
        spec.depth = depth + 1;
        rows.push_back(std::move(spec));
    }
    const QSet<QString>& hidden = homeSections().drawn;
    for (const Note& note : folder->notes()) {
        if (depth == 0 && hidden.contains(note.relativePath))
            continue;
        rows.push_back(noteSpec(note, note.relativePath, false, false));
    }
    for (const VaultDocument& document : folder->documents()) {
        Spec spec;
        spec.row.kind = Kind::document;
        spec.row.key = document.relativePath;
        spec.row.tag = document.relativePath;
        spec.row.title = document.fileName();
        spec.row.path = document.relativePath;
        spec.row.symbol = document.kind == VaultIndexedKind::stylesheet ? QStringLiteral("curlybraces")
                                                                        : QStringLiteral("globe");
        spec.row.help = document.relativePath;
        spec.row.document = document;
        rows.push_back(std::move(spec));
    }
    for (const QString& file : folder->files()) {
        Spec spec;
        spec.row.kind = Kind::attachment;
        spec.row.key = QStringLiteral("file:") + file;
        spec.row.title = file.mid(file.lastIndexOf(u'/') + 1);
        spec.row.path = file;
        spec.row.symbol = attachmentSymbol(file);
        spec.row.help = spec.row.title;
        rows.push_back(std::move(spec));
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------------------
// Applying the difference

void SidebarModel::rebuild()
{
    ++m_updating;
    sync(m_root.get(), topLevel());
    --m_updating;
    Q_EMIT rowsSettled();
}

std::unique_ptr<SidebarModel::Node> SidebarModel::make(Spec spec, Node* parent)
{
    auto node = std::make_unique<Node>();
    node->row = std::move(spec.row);
    node->parent = parent;
    node->folder = std::move(spec.folder);
    node->depth = spec.depth;
    node->populated = !node->folder;
    node->children.reserve(spec.children.size());
    for (Spec& child : spec.children)
        node->children.push_back(make(std::move(child), node.get()));
    renumber(node.get(), 0);
    remember(node.get());
    return node;
}

void SidebarModel::renumber(Node* parent, size_t from)
{
    for (size_t i = from; i < parent->children.size(); ++i)
        parent->children[i]->rowNumber = int(i);
}

void SidebarModel::remember(Node* node)
{
    // The first row carrying a tag keeps it; the children were remembered when they were made.
    if (!node->row.tag.isEmpty() && !m_byTag.contains(node->row.tag))
        m_byTag.insert(node->row.tag, node);
}

void SidebarModel::forget(Node* node, bool withChildren)
{
    if (withChildren)
        for (const std::unique_ptr<Node>& child : node->children)
            forget(child.get());
    if (!node->row.tag.isEmpty()) {
        const auto found = m_byTag.find(node->row.tag);
        if (found != m_byTag.end() && found.value() == node)
            m_byTag.erase(found);
    }
}

void SidebarModel::sync(Node* parent, std::vector<Spec> want)
{
    const QModelIndex parentIndex = indexOf(parent);
    QSet<QString> wanted;
    wanted.reserve(qsizetype(want.size()));
    // Keys are unique among siblings; a repeated one (which the builders never make) keeps its first row.
    want.erase(std::remove_if(want.begin(), want.end(),
                              [&](const Spec& spec) {
                                  if (wanted.contains(spec.row.key))
                                      return true;
                                  wanted.insert(spec.row.key);
                                  return false;
                              }),
               want.end());

    // 1. Rows that went away, in runs from the bottom so the row numbers above stay valid.
    auto& children = parent->children;
    for (int last = int(children.size()) - 1; last >= 0;) {
        if (wanted.contains(children[size_t(last)]->row.key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(children[size_t(first - 1)]->row.key))
            --first;
        beginRemoveRows(parentIndex, first, last);
        for (int i = first; i <= last; ++i)
            forget(children[size_t(i)].get());
        children.erase(children.begin() + first, children.begin() + last + 1);
        renumber(parent, size_t(first));
        endRemoveRows();
        last = first - 1;
    }

    QSet<QString> present;
    present.reserve(qsizetype(children.size()));
    for (const std::unique_ptr<Node>& child : children)
        present.insert(child->row.key);

    // 2. Walk the wanted rows: keep, move into place, or insert runs of new rows.
    for (size_t i = 0; i < want.size();) {
        const QString& key = want[i].row.key;
        if (!present.contains(key)) {
            size_t end = i + 1;
            while (end < want.size() && !present.contains(want[end].row.key))
                ++end;
            beginInsertRows(parentIndex, int(i), int(end - 1));
            std::vector<std::unique_ptr<Node>> made;
            made.reserve(end - i);
            for (size_t k = i; k < end; ++k)
                made.push_back(make(std::move(want[k]), parent));
            children.insert(children.begin() + qsizetype(i), std::make_move_iterator(made.begin()),
                            std::make_move_iterator(made.end()));
            renumber(parent, i);
            endInsertRows();
            i = end;
            continue;
        }
        if (children[i]->row.key != key) {
            size_t from = i + 1;
            while (children[from]->row.key != key)
                ++from;
            beginMoveRows(parentIndex, int(from), int(from), parentIndex, int(i));
            std::unique_ptr<Node> moving = std::move(children[from]);
            children.erase(children.begin() + qsizetype(from));
            children.insert(children.begin() + qsizetype(i), std::move(moving));
            renumber(parent, i);
            endMoveRows();
        }
        Node* node = children[i].get();
        Spec& spec = want[i];
        if (node->row != spec.row) {
            const bool retag = node->row.tag != spec.row.tag;
            if (retag)
                forget(node, false);
            node->row = std::move(spec.row);
            if (retag) {
                remember(node);
            }
            const QModelIndex index = indexOf(node);
            Q_EMIT dataChanged(index, index);
        }
        node->depth = spec.depth;
        if (spec.folder) {
            node->folder = std::move(spec.folder);
            if (node->populated)
                sync(node, folderChildren(node->folder, node->depth));
        } else {
            sync(node, std::move(spec.children));
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Item model

SidebarModel::Node* SidebarModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarModel::indexOf(const Node* node) const
{
    if (!node || node == m_root.get())
        return {};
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
    node->populated = true;
    std::vector<Spec> rows = folderChildren(node->folder, node->depth);
    if (rows.empty())
        return;
    ++m_updating;
    beginInsertRows(parent, 0, int(rows.size()) - 1);
    for (Spec& spec : rows)
        node->children.push_back(make(std::move(spec), node));
    renumber(node, 0);
    endInsertRows();
    --m_updating;
    Q_EMIT rowsSettled();
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Row& row = nodeOf(index)->row;
    if (role == DocumentRowDelegate::documentRole) {
        if (!row.document)
            return {};
        DocumentRowData data{*row.document, std::nullopt, std::nullopt, row.showFolder};
        if (row.hit) {
            data.title = row.hit->title;
            data.passage = row.hit->snippet;
        }
        return QVariant::fromValue(data);
    }
    if (role == NoteRowDelegate::noteRole) {
        if (!row.note)
            return {};
        NoteRowData data{*row.note, {}, row.showFolder, row.emphasiseOverdue};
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
    QModelIndex top = index;
    while (top.parent().isValid())
        top = top.parent();
    return top.data(KeyRole).toString();
}

} // namespace vesk
