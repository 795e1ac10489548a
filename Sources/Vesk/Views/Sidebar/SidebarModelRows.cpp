/*
 * Works out which rows the sidebar should show as a tree of specs, then edits the live node tree
 * until it matches, reporting each change through Qt's model signals. A rebuild gets the specs
 * from topLevel() and passes them to sync(), which pairs siblings by key, removes, inserts and
 * moves nodes, and then descends into their children. Folder specs carry a folder instead of child
 * rows, and sync() asks folderChildren() for those only where the node is already populated. The
 * two halves share m_root, which topLevel() also reads to skip unchanged sections, and m_byTag,
 * which holds raw pointers and so must be updated before a node is destroyed.
 */
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarModelRows.h"

#include "Markdown/CountText.h"
#include "Model/Assistant/AssistantCommands.h"
#include "Model/Workspace/Workspace.h"
#include "Views/Documents/DocumentRow.h"
#include "Views/Sidebar/NoteRow.h"

#include <QThreadPool>

#include <type_traits>

// The sidebar model: working out the rows the sidebar should show, and applying the difference to the tree.

namespace vesk {

// ---------------------------------------------------------------------------------------------------------
// Working out the rows

namespace {

// Counts full passes over a list, for notes and documents alike and across all models in the
// process. Nothing here resets it, so a test has to compare two readings.
int searchListWalks = 0;

// The item of `items` at `path`, or null. The positions are made again when `items` is another list than the
// one they were made for, or when the one they give holds another path.
template <typename Item, typename Positions>
const Item* itemAtPath(const std::vector<Item>& items, Positions& positions, const QString& path)
{
    // Indexes the whole list in one pass. A path listed twice ends up at its last position, since
    // a later insert replaces the earlier one.
    const auto remake = [&] {
        ++searchListWalks;
        positions.at.clear();
        positions.at.reserve(qsizetype(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i)
            positions.at.insert(items[i].relativePath, qsizetype(i));
        positions.data = items.data();
        positions.size = items.size();
    };
    // Address and length are a cheap test for "same list", but a list edited in place passes it
    // too. That is why a found position is checked against the path again below.
    if (positions.data != static_cast<const void*>(items.data()) || positions.size != items.size())
        remake();
    // The first try may meet an outdated position, which causes one remake; the second try then
    // reads fresh positions, so a path it finds is at the place given.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto found = positions.at.constFind(path);
        if (found == positions.at.constEnd())
            return nullptr;
        if (*found < qsizetype(items.size()) && items[std::size_t(*found)].relativePath == path)
            return &items[std::size_t(*found)];
        remake();
    }
    // Needed for the compiler rather than for a real case: after a remake the second try returns
    // from inside the loop.
    return nullptr;
}

} // namespace

int SidebarModel::searchListWalksForTesting() { return searchListWalks; }

// Turns the hits into rows in hit order, looking among the notes first and then the documents. A
// hit whose path is in neither list is dropped, so there can be fewer rows than hits, and
// topLevel() has to realign the two.
std::vector<SidebarModel::SearchRow> SidebarModel::searchResults() const
{
    std::vector<SearchRow> rows;
    if (!m_workspace)
        return rows;
    const std::vector<Note>& notes = m_workspace->notes();
    const std::vector<VaultDocument>& documents = m_workspace->documents();
    for (const SearchHit& hit : m_hits) {
        if (const Note* note = itemAtPath(notes, m_notePositions, hit.notePath))
            rows.push_back({*note});
        else if (const VaultDocument* document = itemAtPath(documents, m_documentPositions, hit.notePath))
            rows.push_back({std::pair{*document, hit}});
    }
    return rows;
}

// Key and tag start out equal. The home sections pass a prefixed path as the tag, so one note can
// stand in a section and in its folder under different tags; search results later lengthen only
// the key.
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
    // The whole note is kept in the row, so a change in any field that takes part in the note's
    // equality makes the rows differ and gets the row redrawn.
    spec.row.note = note;
    return spec;
}

// Chooses one of three views: a query shows only results, then comes the list of all notes, and
// otherwise the home sections, folders and trash. The results and all-notes sections appear even
// when empty, while the home view leaves out sections with nothing to show.
std::vector<SidebarModel::Spec> SidebarModel::topLevel() const
{
    std::vector<Spec> sections;
    if (!m_workspace)
        return sections;
    // The home view adds at most five sections: coming up, unfiled, recent, folders and trash.
    // Adding more than one needs a larger number here, or a reference returned by `section` could
    // dangle after a reallocation.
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
        // The rows are the hits in order, less those of paths no longer listed: each row's hit is the next
        // one of its path.
        auto nextHit = m_hits.cbegin();
        for (const SearchRow& row : rows) {
            // With hits a, x, b where x is no longer listed, the rows are a and b: the second row
            // steps over x and takes the hit of b.
            while (nextHit != m_hits.cend() && nextHit->notePath != row.id())
                ++nextHit;
            // The hit is used up for document rows too, although they carry their own, so that the
            // cursor stays level with the rows.
            const SearchHit* noteHit = nextHit != m_hits.cend() ? &*nextHit++ : nullptr;
            // Two hits for one path give two rows; their keys are told apart by their order.
            const int occurrence = seen[row.id()]++;
            // Three hits for a.md get the keys a.md, a.md#1 and a.md#2. The tag stays a.md for all
            // three, and m_byTag keeps the first of them.
            const QString suffix = occurrence ? QStringLiteral("#") + QString::number(occurrence) : QString();
            if (const Note* note = std::get_if<Note>(&row.item)) {
                Spec spec = noteSpec(*note, note->relativePath, true, false);
                spec.row.key += suffix;
                if (noteHit)
                    spec.row.hit = *noteHit;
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
        // The path is the key here and siblings need unique keys, so a repeated path keeps its
        // first row. The order is that of notes(); nothing is sorted here.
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
    // A section whose rows already show these notes, with these flags, keeps its rows as they are: working
    // out thousands of rows only to find them equal held the GUI thread on every republish.
    const auto showsAlready = [&](const QString& key, const std::vector<Note>& notes, bool showFolder,
                                  bool emphasise, const Row* last) {
        // The comparison is with the live tree, so the answer holds only until that tree changes.
        // rebuild() hands the specs straight to sync() for this reason.
        const Node* shown = nullptr;
        for (const std::unique_ptr<Node>& child : m_root->children)
            if (child->row.key == key && child->row.kind == Kind::section)
                shown = child.get();
        // The closing row counts as a child: three notes plus the organise row must match four
        // children.
        const size_t extra = last ? 1 : 0;
        if (!shown || shown->children.size() != notes.size() + extra)
            return false;
        for (size_t i = 0; i < notes.size(); ++i) {
            const Row& row = shown->children[i]->row;
            // Key, tag, title, path and symbol need no test of their own: noteSpec() derives them
            // from the note and the section's prefix, so an equal note with equal flags means an
            // equal row.
            if (row.kind != Kind::note || row.showFolder != showFolder || row.emphasiseOverdue != emphasise
                || !row.note || !(*row.note == notes[i]) || !shown->children[i]->children.empty())
                return false;
        }
        // The closing row is compared in full because its help and enabled state depend on the
        // assistant, not on the notes.
        return !last || shown->children.back()->row == *last;
    };
    const auto homeSection = [&](SidebarHomeSections::Section which, const QString& title,
                                 const std::vector<Note>& notes, bool showFolder, bool emphasise,
                                 const Spec* last = nullptr) -> Spec& {
        Spec& spec = section(sectionKey(which), title);
        if (showsAlready(spec.row.key, notes, showFolder, emphasise, last ? &last->row : nullptr)) {
            // Leaving the children empty works because a node with this key exists, so sync()
            // keeps that node. Built through make(), the section would come out without rows.
            spec.keepChildren = true;
            return spec;
        }
        spec.children.reserve(notes.size() + (last ? 1 : 0));
        // The prefix keeps these tags apart from the bare paths used under Folders and from the
        // other home sections, so each place a note appears can be looked up on its own.
        const QString prefix = sectionKey(which) + sectionTagSeparator;
        for (const Note& note : notes)
            spec.children.push_back(noteSpec(note, prefix + note.relativePath, showFolder, emphasise));
        if (last)
            spec.children.push_back(*last);
        return spec;
    };
    if (!home.comingUp.empty())
        homeSection(SidebarHomeSections::Section::comingUp, QStringLiteral("Coming up"), home.comingUp, false, true)
            .row.count = QString::number(home.comingUp.size());
    if (!home.unfiled.empty()) {
        // The last row starts organising the vault through the assistant.
        Spec organise;
        organise.row.kind = Kind::organise;
        organise.row.key = QStringLiteral("organise");
        organise.row.title = QStringLiteral("Organise My Notes…");
        organise.row.symbol = QStringLiteral("square.grid.3x1.folder.badge.plus");
        organise.row.help = organiseHelp(m_assistant);
        organise.row.enabled = organiseEnabled(m_assistant);
        Spec& unfiled = homeSection(SidebarHomeSections::Section::unfiled, QStringLiteral("Not yet filed"),
                                    home.unfiled, true, false, &organise);
        unfiled.row.count = QString::number(home.unfiled.size());
    }
    if (!home.recent.empty()) {
        Spec& recent = homeSection(SidebarHomeSections::Section::recent, QStringLiteral("Recently changed"),
                                   home.recent, true, false);
        recent.row.accessory = QStringLiteral("Show All");
        recent.row.help = QStringLiteral("Every note, newest first");
    }

    const std::shared_ptr<VaultTree::Node>& root = m_workspace->tree().root();
    // Mirrors what folderChildren() lists at depth 0, where notes already drawn in a home section
    // are left out. If the root holds just two notes and both are drawn above, there is no Folders
    // section instead of an empty one. A change to either place has to be made in both.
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
            // The leading control character keeps this key apart from its siblings' keys, which
            // are trash paths.
            spec.row.key = QStringLiteral("\u0001others");
            spec.row.title = otherItemsLine(others);
            trash.children.push_back(std::move(spec));
        }
    }
    return sections;
}

// Lists one level: subfolders, then notes, documents and other files. `depth` is that of `folder`
// itself, 0 for the root, and its subfolders get depth + 1. The folder must not be null.
std::vector<SidebarModel::Spec> SidebarModel::folderChildren(const std::shared_ptr<VaultTree::Node>& folder,
                                                             int depth) const
{
    std::vector<Spec> rows;
    // A local list, because the partition below reorders it and the tree's own order must stay as
    // it is.
    std::vector<std::shared_ptr<VaultTree::Node>> folders = folder->children();
    // Only at the top level does the attachments folder go last; the partition is stable, so the
    // other folders keep their order.
    if (depth == 0)
        std::stable_partition(folders.begin(), folders.end(), [](const std::shared_ptr<VaultTree::Node>& child) {
            return child->path() != Vault::attachmentsFolder();
        });
    for (const std::shared_ptr<VaultTree::Node>& child : folders) {
        Spec spec;
        spec.row.kind = Kind::folder;
        // Folders and files have prefixed keys while notes and documents use the bare path, which
        // keeps the kinds apart among siblings.
        spec.row.key = QStringLiteral("folder:") + child->path();
        spec.row.title = child->name();
        spec.row.path = child->path();
        spec.row.symbol = folderSymbol(*child);
        spec.row.count = folderCount(*child);
        const auto color = m_workspace->folderColor(child->path());
        spec.row.color = color ? rawValue(*color) : QString();
        // No children are worked out for a subfolder. The node made from this spec starts
        // unpopulated and costs nothing more until it is opened.
        spec.folder = child;
        spec.depth = depth + 1;
        rows.push_back(std::move(spec));
    }
    // Applied to the root's notes only: a note inside a subfolder stays listed there even when a
    // home section shows it as well.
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
        // For a/b/c.png the last slash is at 3, so the name starts at 4. Without a slash
        // lastIndexOf gives -1, the start is 0 and the whole text is the name.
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
    // Cleared before any signal goes out, so that a request made by a handler during this rebuild
    // is not wiped at its end.
    m_rebuildPending = false;
    ++m_updating;
    // topLevel() finishes before sync() starts, as it must: it compares sections with the tree
    // that sync() is about to change.
    sync(m_root.get(), topLevel());
    --m_updating;
    releaseReplacedFolders();
    Q_EMIT rowsSettled();
}

// Freeing the last reference to an old folder can take a whole subtree of notes with it, so the
// references are dropped on a pool thread.
void SidebarModel::releaseReplacedFolders()
{
    if (m_replacedFolders.empty())
        return;
    // The exchange runs on the calling thread and leaves the member empty, so the worker never
    // touches the model. The lambda is mutable so that it can clear its list while it runs on the
    // worker.
    QThreadPool::globalInstance()->start(
        [folders = std::exchange(m_replacedFolders, {})]() mutable { folders.clear(); });
}

// Builds a node and its whole subtree without any signal, so for a tree that views can see it must
// be called between beginInsertRows() and endInsertRows(). The node's own row number is left to
// whoever puts it into its parent's list.
std::unique_ptr<SidebarModel::Node> SidebarModel::make(Spec spec, Node* parent)
{
    // Moving a Spec must not copy it: vectors of thousands of them grow while the rows are worked out.
    static_assert(std::is_nothrow_move_constructible_v<Spec>);
    auto node = std::make_unique<Node>();
    node->row = std::move(spec.row);
    node->parent = parent;
    node->folder = std::move(spec.folder);
    node->depth = spec.depth;
    // A folder starts without its children and is marked so; any other node has all it will get
    // from the spec.
    node->populated = !node->folder;
    node->children.reserve(spec.children.size());
    // The children store a raw pointer to this node. It stays right when the unique_ptr is moved,
    // because the node itself stays where it is on the heap.
    for (Spec& child : spec.children)
        node->children.push_back(make(std::move(child), node.get()));
    renumber(node.get(), 0);
    remember(node.get());
    return node;
}

// Restores the rule that a node's rowNumber is its place in the parent's list. It has to run after
// each change to that list and before the matching end call, since views may ask for indexes from
// then on. Rows before `from` have not moved.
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

// Must run while the node still exists and still has its old tag, since the entry is found by that
// tag. Without children it serves a node that stays but changes its tag.
void SidebarModel::forget(Node* node, bool withChildren)
{
    if (withChildren)
        for (const std::unique_ptr<Node>& child : node->children)
            forget(child.get());
    if (!node->row.tag.isEmpty()) {
        const auto found = m_byTag.find(node->row.tag);
        // Another row may own the entry, as when two hits share a path; removing the second row
        // must not take away the first one's entry.
        if (found != m_byTag.end() && found.value() == node)
            m_byTag.erase(found);
    }
}

// Makes the children of `parent` match `want`, which it consumes. Rows no longer wanted go first,
// then one walk from the top puts each place right, so that before step i the first i children
// already match. Nodes whose key is still wanted are kept, along with what they hold.
void SidebarModel::sync(Node* parent, std::vector<Spec> want)
{
    // Stays valid throughout, since this call changes rows below `parent` but never the place of
    // `parent` itself.
    const QModelIndex parentIndex = indexOf(parent);
    auto& children = parent->children;
    // Most republishes leave a list's rows where they were: when the keys line up one to one, only the
    // rows' contents are compared, without sets of keys.
    bool aligned = want.size() == children.size();
    for (size_t i = 0; aligned && i < want.size(); ++i)
        aligned = children[i]->row.key == want[i].row.key;

    // For each wanted row (after repeats are dropped): whether a row with its key is already there.
    std::vector<char> present;
    if (!aligned) {
        // One look-up per key: where each row that is there sits, and which of them are still wanted. Keys
        // are unique among siblings; a repeated one (which the builders never make) keeps its first row.
        QHash<QString, qsizetype> at;
        at.reserve(qsizetype(children.size()));
        for (size_t i = 0; i < children.size(); ++i)
            at.insert(children[i]->row.key, qsizetype(i));
        std::vector<char> stays(children.size(), 0);
        QSet<QString> fresh;
        present.reserve(want.size());
        // The filter also fills `stays` by old position and `present` by new position. With a, b,
        // c there and b, d, b, a wanted, the second b is dropped, `present` is 1, 0, 1 and only c
        // does not stay. The walk then turns a, b into b, a by a move and into b, d, a by an
        // insert.
        want.erase(std::remove_if(want.begin(), want.end(),
                                  [&](const Spec& spec) {
                                      const auto found = at.constFind(spec.row.key);
                                      if (found != at.constEnd()) {
                                          if (stays[size_t(*found)])
                                              return true;
                                          stays[size_t(*found)] = 1;
                                          present.push_back(1);
                                          return false;
                                      }
                                      if (fresh.contains(spec.row.key))
                                          return true;
                                      fresh.insert(spec.row.key);
                                      present.push_back(0);
                                      return false;
                                  }),
                   want.end());

        // 1. Rows that went away, in runs from the bottom so the row numbers above stay valid.
        for (int last = int(children.size()) - 1; last >= 0;) {
            if (stays[size_t(last)]) {
                --last;
                continue;
            }
            // With `stays` at 1, 0, 0, 1, 0, row 4 goes first and then rows 1 to 2 together.
            // `stays` keeps its old positions, which still fit because only rows further down have
            // been erased.
            int first = last;
            while (first > 0 && !stays[size_t(first - 1)])
                --first;
            beginRemoveRows(parentIndex, first, last);
            // The tag entries have to go before the erase below destroys the nodes they point to.
            for (int i = first; i <= last; ++i)
                forget(children[size_t(i)].get());
            children.erase(children.begin() + first, children.begin() + last + 1);
            renumber(parent, size_t(first));
            endRemoveRows();
            last = first - 1;
        }
    }

    // 2. Walk the wanted rows: keep, move into place, or insert runs of new rows.
    for (size_t i = 0; i < want.size();) {
        const QString& key = want[i].row.key;
        // `present` is empty when the keys line up, so `aligned` has to be tested first.
        // Neighbouring new rows are gathered into one run and reported with a single insert.
        if (!aligned && !present[i]) {
            size_t end = i + 1;
            while (end < want.size() && !present[end])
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
            // Needs no bound: the key is known to be among the children, and the places before i
            // are taken by other keys, so it must sit further down.
            while (children[from]->row.key != key)
                ++from;
            // The destination counts as "before row i". As i is always smaller than `from`, it
            // needs none of the adjustment that a downward move would.
            beginMoveRows(parentIndex, int(from), int(from), parentIndex, int(i));
            // Taken out before the erase, so the node survives with its subtree, and pointers to
            // it in m_byTag and in its children stay good.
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
            // The old entry must go before the row is overwritten, and the new tag can be entered
            // only afterwards.
            if (retag)
                forget(node, false);
            // `key` refers into this row, so it must not be read after the move.
            node->row = std::move(spec.row);
            if (retag) {
                remember(node);
            }
            const QModelIndex index = indexOf(node);
            Q_EMIT dataChanged(index, index);
        }
        node->depth = spec.depth;
        // The folder pointer is updated even when the row itself is equal, because a new tree
        // brings new folder nodes and later listings must read from those.
        if (spec.folder) {
            // The folder node of an older tree may be the last reference to its notes: it is freed off the
            // GUI thread once the rows are settled.
            if (node->folder != spec.folder)
                m_replacedFolders.push_back(std::exchange(node->folder, std::move(spec.folder)));
            // A folder that has not been populated only receives the new pointer, so closed
            // folders add no rows to work out.
            if (node->populated)
                sync(node, folderChildren(node->folder, node->depth));
        } else if (!spec.keepChildren) {
            // An empty list is meaningful here and removes whatever children the node had; only
            // keepChildren leaves them alone.
            sync(node, std::move(spec.children));
        }
        ++i;
    }
}

} // namespace vesk
