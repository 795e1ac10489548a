// The workspace's lists: the notes listed, compared and sorted on the thread pool and published back on
// the GUI thread, the notes a caller names listed at once, the tree built from the lists, the folders, the
// trash and the restamping of written notes.

#include "Model/Workspace/Workspace.h"

#include "Markdown/CountText.h"
#include "Vault/RecentlyChanged.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

namespace vesk {

namespace {

void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

std::atomic<int> guiThreadNoteComparisons{0};
std::atomic<int> guiThreadNoteListFrees{0};

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool sameNotes(const std::vector<Note>& a, const std::vector<Note>& b)
{
    if (onGuiThread())
        ++guiThreadNoteComparisons;
    return a == b;
}

std::shared_ptr<const std::vector<Note>> sharedNotes(std::vector<Note> notes)
{
    return std::shared_ptr<const std::vector<Note>>(new std::vector<Note>(std::move(notes)),
                                                    [](const std::vector<Note>* list) {
                                                        if (!list->empty() && onGuiThread())
                                                            ++guiThreadNoteListFrees;
                                                        delete list;
                                                    });
}

std::atomic<int> listWork[4][2];

void countListWork(Workspace::ListWork work) { ++listWork[int(work)][onGuiThread() ? 0 : 1]; }

std::vector<Note> byRecency(std::vector<Note> notes)
{
    countListWork(Workspace::ListWork::recencySort);
    return RecentlyChanged::byRecency(std::move(notes));
}

// The vault's notes, newest first.
std::vector<Note> listNotes(const Vault& vault)
{
    countListWork(Workspace::ListWork::vaultListing);
    return byRecency(vault.enumerateNotes());
}

// Lets go of a published value on the thread pool: the last reference to thousands of notes or tree nodes
// takes long to free. A view may still hold its own reference, and then frees it where it lets go.
template <typename T>
void releaseOffGuiThread(std::shared_ptr<T> value)
{
    if (value)
        QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value.reset(); });
}

// The version of the published list a fresh listing equals, or none. Runs on the thread pool.
std::optional<quint64> equalVersion(const std::vector<Note>& fresh, const std::shared_ptr<const std::vector<Note>>& published,
                                    quint64 version)
{
    if (published && sameNotes(fresh, *published))
        return version;
    return std::nullopt;
}

} // namespace

int Workspace::noteListComparisonsOnGuiThreadForTesting() { return guiThreadNoteComparisons; }

int Workspace::noteListsFreedOnGuiThreadForTesting() { return guiThreadNoteListFrees; }

Workspace::ListWorkCount Workspace::listWorkForTesting(ListWork work)
{
    return {listWork[int(work)][0], listWork[int(work)][1]};
}

void Workspace::setNotes(std::vector<Note> notes)
{
    const bool same = sameNotes(notes, *m_notes);
    publishNotes(std::move(notes), same ? std::optional<quint64>(m_notesVersion) : std::nullopt, true);
}

void Workspace::publishNotes(std::vector<Note> notes, std::optional<quint64> sameAs, bool treeHere)
{
    // The tree is built from the notes with the other lists; the same notes again (a reload that found no
    // change) give the same tree, so it is kept rather than built anew. A listing compared with a list
    // that has been replaced since counts as a change: the tree is then built again, to the same result.
    const bool same = sameAs && *sameAs == m_notesVersion;
    std::shared_ptr<const std::vector<Note>> old = std::exchange(m_notes, sharedNotes(std::move(notes)));
    ++m_notesVersion;
    // A listing under way may hold the old list as well; whichever lets go last frees it off this thread.
    if (!old->empty())
        releaseOffGuiThread(std::move(old));
    if (m_session) {
        QStringList paths;
        paths.reserve(qsizetype(m_notes->size()));
        for (const Note& note : *m_notes)
            paths << note.relativePath;
        m_session->setListedNotes(paths);
    }
    // The views hear of new notes together with their tree, in one turn of the event loop, so that none
    // draws the notes of one list in the folders of another. `notes` answers with the new list at once.
    if (!same || m_notes->empty()) {
        m_notesOwed = true;
        rebuildTree(treeHere);
    } else if (!m_notesOwed) {
        Q_EMIT notesChanged();
    }
}

void Workspace::rebuildTree(bool here)
{
    // Builds run side by side and may end in any order: only the latest request's tree is shown.
    const quint64 build = ++m_treeBuilds;
    const bool empty = !m_vault
        || (m_notes->empty() && m_emptyFolders.isEmpty() && m_attachments.isEmpty() && m_documents.empty());
    if (empty || here) {
        if (!empty)
            countListWork(ListWork::treeBuild);
        releaseOffGuiThread(std::exchange(m_tree, empty ? std::make_shared<const VaultTree>(VaultTree::empty())
                                                        : std::make_shared<const VaultTree>(*m_notes, m_emptyFolders,
                                                                                            m_attachments, m_documents)));
        if (std::exchange(m_notesOwed, false))
            Q_EMIT notesChanged();
        Q_EMIT treeChanged();
        return;
    }
    // Sorting thousands of notes by title with the locale's collation held the GUI thread for tens of
    // milliseconds on every change to the lists.
    QPointer<Workspace> self(this);
    QThreadPool::globalInstance()->start([self, build, notes = m_notes, folders = m_emptyFolders,
                                          attachments = m_attachments, documents = m_documents]() mutable {
        countListWork(ListWork::treeBuild);
        std::shared_ptr<const VaultTree> tree = std::make_shared<const VaultTree>(*notes, folders, attachments, documents);
        notes.reset();
        onMainThread([self, build, tree = std::move(tree)]() mutable {
            if (!self || build != self->m_treeBuilds) {
                releaseOffGuiThread(std::move(tree));
                return;
            }
            releaseOffGuiThread(std::exchange(self->m_tree, std::move(tree)));
            if (std::exchange(self->m_notesOwed, false))
                Q_EMIT self->notesChanged();
            Q_EMIT self->treeChanged();
        });
    });
}

void Workspace::startLoading(std::shared_ptr<const Vault> vault)
{
    QPointer<Workspace> self(this);
    QThreadPool::globalInstance()->start([self, vault, published = publishedNotes()]() mutable {
        std::vector<Note> notes = listNotes(*vault);
        const std::optional<quint64> sameAs = equalVersion(notes, published.notes, published.version);
        published.notes.reset();
        onMainThread([self, vault, sameAs, notes = std::move(notes)]() mutable {
            if (!self || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            const qsizetype count = qsizetype(notes.size());
            self->m_listed = true;
            self->publishNotes(std::move(notes), sameAs);
            // The start-up rebuild walks the vault too: it begins once the views have the list.
            if (self->m_session && self->m_notesOwed) {
                auto announced = std::make_shared<QMetaObject::Connection>();
                *announced = connect(self, &Workspace::notesChanged, self,
                                     [self, announced, session = QPointer<VaultSession>(self->m_session.get())] {
                                         disconnect(*announced);
                                         if (session && self->m_session.get() == session)
                                             session->listingPublished();
                                     });
            } else if (self->m_session) {
                self->m_session->listingPublished();
            }
            self->setStatus(counttext::counted(count, u"note", u"notes") + QStringLiteral(" \u00B7 ")
                            + VaultSession::providerLabel(vault->provider()));
            self->refreshFolders();
            self->refreshTrash();
            self->refreshNoteIcons();
            self->m_style = VaultStyle::load(*vault);
            Q_EMIT self->styleChanged();
        });
        // The checks of how the vault is set up walk it again: the list is shown before them.
        std::vector<VaultWarning> diagnosis = vault->diagnose();
        onMainThread([self, vault, diagnosis = std::move(diagnosis)]() mutable {
            if (!self || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            std::vector<VaultWarning> warnings = std::move(diagnosis);
            for (const VaultWarning& warning : self->m_warnings)
                if (sessionWarningCodes().contains(warning.code) || warning.code == launchWarningCode()
                    || warning.code == keyringWarningCode())
                    warnings.push_back(warning);
            self->setWarnings(std::move(warnings));
        });
    });
}

void Workspace::reload(const QStringList& changed)
{
    if (!m_vault)
        return;
    if (!changed.isEmpty())
        listNow(changed);
    // With the named notes shown already, a listing that finds nothing else is not published again.
    startListing(changed.isEmpty());
}

void Workspace::listNow(const QStringList& paths)
{
    const QSet<QString> named(paths.begin(), paths.end());
    // The named notes as they are on disk now, one file status each.
    std::vector<Note> found;
    for (const QString& path : named) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        if (Vault::indexedKind(path) != Vault::IndexedKind::note || name.startsWith(u'.') || Vault::leavesVault(path))
            continue;
        const QFileInfo info(m_vault->url(path));
        if (!info.isFile())
            continue;
        const QDateTime modified = info.lastModified().isValid() ? info.lastModified().toUTC() : distantPast();
        const QDateTime born = info.birthTime();
        found.push_back(Note{path, m_vault->url(path), name.left(name.lastIndexOf(u'.')), modified,
                             born.isValid() ? born.toUTC() : modified, info.size()});
    }
    std::vector<Note> kept;
    kept.reserve(m_notes->size() + found.size());
    std::vector<Note> gone;
    for (const Note& note : *m_notes)
        (named.contains(note.relativePath) ? gone : kept).push_back(note);
    found = RecentlyChanged::byRecency(std::move(found));
    if (RecentlyChanged::byRecency(gone) == found)
        return;
    // Merged into the shown order: each found note goes where a full sort would put it among the others.
    std::vector<Note> notes;
    notes.reserve(kept.size() + found.size());
    std::size_t from = 0;
    for (Note& note : found) {
        const std::size_t place = RecentlyChanged::placeOf(kept, note);
        for (; from < place; ++from)
            notes.push_back(std::move(kept[from]));
        notes.push_back(std::move(note));
    }
    for (; from < kept.size(); ++from)
        notes.push_back(std::move(kept[from]));
    publishNotes(std::move(notes), std::nullopt);
}

void Workspace::startListing(bool republishSame)
{
    const quint64 listing = ++m_listings;
    QPointer<Workspace> self(this);
    auto vault = std::make_shared<const Vault>(*m_vault);
    QThreadPool::globalInstance()->start([self, vault, listing, republishSame, published = publishedNotes()]() mutable {
        // Listed, sorted and compared here: in a vault of thousands of notes the walk and the sort held the
        // GUI thread for 50-100 ms each, and comparing with the shown list longer still.
        std::vector<Note> notes = listNotes(*vault);
        const std::optional<quint64> sameAs = equalVersion(notes, published.notes, published.version);
        published.notes.reset();
        onMainThread([self, vault, listing, republishSame, sameAs, notes = std::move(notes)]() mutable {
            if (!self || listing != self->m_listings || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            if (republishSame || !sameAs || *sameAs != self->m_notesVersion)
                self->publishNotes(std::move(notes), sameAs);
            self->refreshTrash();
            self->refreshNoteIcons();
            self->refreshFolders();
            if (std::exchange(self->m_outsideStepsOwed, false)) {
                self->m_style = VaultStyle::load(*vault);
                Q_EMIT self->styleChanged();
                self->retryOwedReminderActions();
            }
        });
    });
}

void Workspace::refreshFolders()
{
    if (!m_vault)
        return;
    QPointer<Workspace> self(this);
    auto vault = std::make_shared<const Vault>(*m_vault);
    const quint64 walk = ++m_folderWalks;
    QThreadPool::globalInstance()->start([self, vault, walk] {
        QStringList empty = vault->emptyFolderPaths();
        QStringList attachments = vault->enumerateAttachments();
        std::vector<VaultDocument> documents = vault->enumerateDocuments();
        onMainThread([self, vault, walk, empty, attachments, documents]() mutable {
            if (!self || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            // Walks run side by side and may end in any order: an earlier walk's lists are older than the
            // later one's, which is still to come.
            if (walk != self->m_folderWalks)
                return;
            // Unchanged lists are not assigned, so their observers see nothing and the tree stays.
            bool folders = false;
            if (empty != self->m_emptyFolders) {
                self->m_emptyFolders = empty;
                folders = true;
            }
            if (attachments != self->m_attachments) {
                self->m_attachments = attachments;
                folders = true;
            }
            if (folders) {
                Q_EMIT self->foldersChanged();
                self->rebuildTree();
            }
            if (documents != self->m_documents)
                self->setDocuments(std::move(documents));
        });
    });
}

void Workspace::followStructureChange(const QHash<QString, QString>& renamed, const QSet<QString>& removed)
{
    if (m_selection) {
        if (const auto it = renamed.constFind(*m_selection); it != renamed.constEnd())
            setSelection(it.value());
        else if (removed.contains(*m_selection))
            setSelection(std::nullopt);
    }
    // The paths named are listed at once; the rest of the vault follows.
    QStringList changed = renamed.keys() + renamed.values();
    for (const QString& path : removed)
        changed << path;
    reload(changed);
    refreshFolders();
}

void Workspace::refreshTrash()
{
    const quint64 listing = ++m_trashListings;
    if (!m_vault) {
        m_trashedNotes.clear();
        m_trashedOtherItems = 0;
        Q_EMIT trashChanged();
        return;
    }
    QPointer<Workspace> self(this);
    auto vault = std::make_shared<const Vault>(*m_vault);
    QThreadPool::globalInstance()->start([self, vault, listing] {
        countListWork(ListWork::trashListing);
        TrashListing trash = vault->trashedNotes();
        onMainThread([self, vault, listing, trash = std::move(trash)]() mutable {
            if (!self || listing != self->m_trashListings || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            self->m_trashedNotes = std::move(trash.notes);
            self->m_trashedOtherItems = trash.otherItems;
            Q_EMIT self->trashChanged();
        });
    });
}

void Workspace::scheduleExternalReload()
{
    // A newer request cancels the waiting one, and also the result of a listing already under way; the
    // listing it starts takes the outside change's steps, as does any listing that supersedes that one.
    ++m_listings;
    m_outsideStepsOwed = true;
    m_externalReload->start();
}

void Workspace::externalReload()
{
    if (!m_vault)
        return;
    // A vault folder another program moved is listed where it is now (the session's signal updates m_vault).
    if (m_session)
        m_session->followVaultFolder();
    m_outsideStepsOwed = true;
    startListing(true);
}

void Workspace::noteWritten(const QString& path)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_writtenNotes.isEmpty())
        m_writtenSince = now;
    m_writtenNotes.insert(path);
    const qint64 elapsedMs = m_writtenSince.msecsTo(now);
    const qint64 due = std::min<qint64>(std::max<qint64>(m_options.restampLimit - elapsedMs, 0), m_options.restampQuiet);
    m_restamp->start(int(due));
}

void Workspace::restampWrittenNotes()
{
    if (!m_vault || m_writtenNotes.isEmpty())
        return;
    const QStringList paths(m_writtenNotes.begin(), m_writtenNotes.end());
    m_writtenNotes.clear();
    QPointer<Workspace> self(this);
    auto vault = std::make_shared<const Vault>(*m_vault);
    QThreadPool::globalInstance()->start([self, vault, paths] {
        QHash<QString, std::pair<QDateTime, qint64>> stamps;
        for (const QString& path : paths) {
            const QFileInfo info(vault->url(path));
            if (!info.exists() || !info.lastModified().isValid())
                continue;
            stamps.insert(path, {info.lastModified().toUTC(), info.size()});
        }
        onMainThread([self, vault, stamps = std::move(stamps)]() mutable {
            if (!self || !self->m_vault || self->m_vault->root() != vault->root() || stamps.isEmpty())
                return;
            self->applyStamps(std::move(stamps));
        });
    });
}

void Workspace::applyStamps(QHash<QString, std::pair<QDateTime, qint64>> stamps)
{
    QPointer<Workspace> self(this);
    auto vault = std::make_shared<const Vault>(*m_vault);
    QThreadPool::globalInstance()->start([self, vault, stamps = std::move(stamps), published = publishedNotes()]() mutable {
        std::vector<Note> notes = *published.notes;
        published.notes.reset();
        bool changed = false;
        for (Note& note : notes) {
            const auto stamp = stamps.constFind(note.relativePath);
            if (stamp == stamps.constEnd())
                continue;
            if (note.modified != stamp->first || note.size != stamp->second) {
                note.modified = stamp->first;
                note.size = stamp->second;
                changed = true;
            }
        }
        if (!changed)
            return;
        // Resorted here: a sort of thousands of notes held the GUI thread for tens of milliseconds.
        notes = byRecency(std::move(notes));
        onMainThread([self, vault, version = published.version, stamps = std::move(stamps), notes = std::move(notes)]() mutable {
            if (!self || !self->m_vault || self->m_vault->root() != vault->root())
                return;
            // Another list was published meanwhile: the dates are applied to that one instead.
            if (version != self->m_notesVersion) {
                self->applyStamps(std::move(stamps));
                return;
            }
            self->publishNotes(std::move(notes), std::nullopt);
        });
    });
}

} // namespace vesk
