/*
 * Keeps the state behind the links pane in step with the workspace's selected note and its vault
 * session, and carries out the pane's actions. Workspace signals update the note and session
 * first, then two string keys decide which list loads again; session signals take a delayed path
 * to the same keys. A load runs its queries on a pool thread and posts the result to the main
 * thread, where a cancel flag shared with the pane decides whether it is stored. Actions that want
 * fresh lists raise a tick and refresh the keys instead of calling a loader. The static functions
 * turn a link's text into a folder and name for a missing note.
 */
#include "Model/Links/LinksPaneModel.h"

#include "Model/Workspace/Workspace.h"

#include "Index/LinkTargets.h"
#include "Markdown/UnicodeText.h"
#include "Vault/Vault.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

namespace vesk {

namespace {

// The queued connection makes the work run later from the event loop of the application object's
// thread, so pool tasks can hand results over without touching the pane themselves.
void linksPaneOnMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QString linksPaneFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

LinksPaneModel::LinksPaneModel(Workspace* workspace, LinkEditor* editor, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_editor(editor)
{
    // With the pane as the timer's context object, a callback still waiting when the pane is
    // destroyed is dropped by Qt.
    m_schedule = [this](int milliseconds, std::function<void()> callback) {
        QTimer::singleShot(milliseconds, this, std::move(callback));
    };
    // The four signals share one handler because it compares against the stored note, session and
    // keys: a signal that changed none of them starts no load.
    connect(workspace, &Workspace::selectionChanged, this, &LinksPaneModel::followWorkspace);
    connect(workspace, &Workspace::notesChanged, this, &LinksPaneModel::followWorkspace);
    connect(workspace, &Workspace::sessionChanged, this, &LinksPaneModel::followWorkspace);
    connect(workspace, &Workspace::vaultChanged, this, &LinksPaneModel::followWorkspace);
    connect(editor, &LinkEditor::lastErrorChanged, this, &LinksPaneModel::changed);
    followWorkspace();
}

LinksPaneModel::~LinksPaneModel()
{
    // Pool tasks own the flags jointly with the pane, so raising them is enough and the destructor
    // does not wait for a running query.
    if (m_overviewCancel)
        *m_overviewCancel = true;
    if (m_mentionCancel)
        *m_mentionCancel = true;
}

// The note is tested before the session, so having no selection wins over having no index.
// Mode::note therefore guarantees that both m_note and m_session can be dereferenced, which the
// loaders rely on.
LinksPaneModel::Mode LinksPaneModel::mode() const
{
    if (!m_note)
        return Mode::noNote;
    return m_session ? Mode::note : Mode::noIndex;
}

int LinksPaneModel::pendingDownloadCount() const { return m_session ? int(m_session->pendingDownload().size()) : 0; }

// The steps depend on their order: the note and session must be stored before refreshKeys, which
// reads the path, the mode and the indexing flag from them.
void LinksPaneModel::followWorkspace()
{
    if (!m_workspace)
        return;
    const std::optional<Note> note = m_workspace->selectedNote();
    // A missing note compares as an empty path, so going from no note to no note is not a change.
    // A new Note value with the same path replaces m_note but leaves the banner, the proposal and
    // the creation offer alone.
    const bool otherPath = (note ? note->relativePath : QString()) != (m_note ? m_note->relativePath : QString());
    // The banner belongs to the note it was raised for; the pane's first note raises none.
    if (otherPath && m_note && m_editor)
        m_editor->setLastError(std::nullopt);
    m_note = note;
    if (otherPath) {
        // Both were made for the former note: the proposal links to its name, and a creation
        // target is read relative to the note shown.
        m_pending.reset();
        m_creating.reset();
    }
    followSession();
    refreshKeys();
    Q_EMIT changed();
}

void LinksPaneModel::followSession()
{
    VaultSession* session = m_workspace ? m_workspace->session() : nullptr;
    // Leaving early for the same session keeps its connections as they are; connecting again on
    // each workspace signal would make one announcement run the handler several times.
    if (session == m_session.data())
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    m_session = session;
    // Taken straight from the new session, without a key refresh here; followWorkspace refreshes
    // the keys right after this returns.
    m_indexing = session && session->indexing();
    if (!session)
        return;
    // Every published property of the session; `indexingChanged` also moves the keys.
    for (auto signal : {&VaultSession::indexProgressChanged, &VaultSession::statusChanged, &VaultSession::conflictsChanged,
                        &VaultSession::pendingDownloadChanged, &VaultSession::pendingDocumentsChanged,
                        &VaultSession::remindersChanged, &VaultSession::flaggedNotesChanged,
                        &VaultSession::diskRevisionChanged})
        m_sessionConnections << connect(session, signal, this, &LinksPaneModel::sessionAnnounced);
    // The order matters: sessionAnnounced must still see the old flag, which
    // indexingMayHaveChanged then overwrites. Swapped, the end of indexing would schedule a reload
    // and its start would not.
    m_sessionConnections << connect(session, &VaultSession::indexingChanged, this, [this] {
        sessionAnnounced();
        indexingMayHaveChanged();
    });
}

void LinksPaneModel::sessionAnnounced()
{
    // Decided on the flag seen before this change.
    if (m_indexing || !m_note)
        return;
    // Three announcements in quick succession take generations 5, 6 and 7; the waits for 5 and 6
    // find 7 stored and return, and the third reloads. Each announcement thus restarts the wait.
    const qint64 generation = ++m_coalescer.generation;
    // A scheduler set from outside need not know the pane's lifetime, so the callback checks for
    // itself that the pane still exists.
    QPointer<LinksPaneModel> self(this);
    m_schedule(coalesceInterval, [self, generation] {
        if (!self || self->m_coalescer.generation != generation)
            return;
        ++self->m_overviewTick;
        // With revision 12 recorded, a wait that ends at 12 leaves the search owed, and one that
        // ends at 13 settles it.
        if (self->m_mentionsOwedAfterRevision && self->m_session
            && self->m_session->diskRevision() > *self->m_mentionsOwedAfterRevision) {
            // Cleared as the tick rises, so one confirmed link brings a single extra scan and
            // later announcements go back to reloading the overview alone.
            self->m_mentionsOwedAfterRevision.reset();
            ++self->m_mentionTick;
        }
        self->refreshKeys();
    });
}

// A missing session counts as not indexing. A repeated signal with an unchanged value ends at the
// comparison.
void LinksPaneModel::indexingMayHaveChanged()
{
    const bool indexing = m_session && m_session->indexing();
    if (indexing == m_indexing)
        return;
    m_indexing = indexing;
    refreshKeys();
    Q_EMIT changed();
}

// The gate in front of both loaders: a list loads when its key differs from the stored one, so
// callers may run this as often as they like.
void LinksPaneModel::refreshKeys()
{
    if (mode() != Mode::note) {
        // Nothing to load: drop what a running load would bring.
        if (m_overviewCancel)
            *m_overviewCancel = true;
        if (m_mentionCancel)
            *m_mentionCancel = true;
        // A real key contains "#" and so is never empty. Clearing the keys makes the next note
        // load even if it is the one shown before.
        m_overviewKey.clear();
        m_mentionKey.clear();
        m_overview.reset();
        m_overviewPath.reset();
        m_mentions.reset();
        return;
    }
    const QString path = m_note->relativePath;
    // For "Ideas/Plan.md" at tick 3 outside indexing the key is "Ideas/Plan.md#3#false". Raising
    // the overview tick to 4 changes this key but not the mention key, so the mention scan is left
    // alone.
    const QString overviewKey = path + u'#' + QString::number(m_overviewTick) + u'#' + linksPaneFlag(m_indexing);
    const QString mentionKey = path + u'#' + QString::number(m_mentionTick) + u'#' + linksPaneFlag(m_indexing);
    if (overviewKey != m_overviewKey) {
        m_overviewKey = overviewKey;
        loadOverview();
    }
    if (mentionKey != m_mentionKey) {
        m_mentionKey = mentionKey;
        loadMentions();
    }
    Q_EMIT changed();
}

// Expects Mode::note, since it dereferences both the note and the session; refreshKeys checks that
// before calling.
void LinksPaneModel::loadOverview()
{
    // Raised before anything else, so that a result already queued for the main thread is dropped
    // as well as a query still running.
    if (m_overviewCancel)
        *m_overviewCancel = true;
    m_overviewCancel.reset();
    const QString path = m_note->relativePath;
    // For the same note the old lists stay visible until the new ones replace them; for another
    // note they go at once, so one note's links do not appear under another.
    if (m_overviewPath != path)
        m_overview.reset();
    if (m_indexing) {
        m_overview.reset();
        return;
    }
    ++m_overviewLoads;
    // A fresh flag per load: reusing the old one would either revive the cancelled load or cancel
    // the new one.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_overviewCancel = cancelled;
    // The task holds the index itself, so a change of session during the query cannot destroy it,
    // and the worker does not touch m_session.
    std::shared_ptr<NoteIndex> index = m_session->index();
    QPointer<LinksPaneModel> self(this);
    QThreadPool::globalInstance()->start([self, index, path, cancelled] {
        const LinkQueries queries(index, [cancelled] { return cancelled->load(); });
        LinkOverview overview;
        try {
            overview.outgoing = queries.outgoingLinks(path);
            if (!cancelled->load())
                overview.backlinks = queries.backlinks(path);
        } catch (const IndexError&) {
            // If the second query fails, the outgoing links already read are kept and shown along
            // with the failure sentence.
            overview.backlinks.clear();
            overview.failure = LinkQueries::indexSentence();
        }
        linksPaneOnMainThread([self, path, cancelled, overview = std::move(overview)]() mutable {
            // The flag is raised and tested on the same thread, so no newer load can slip in
            // between this test and the assignments below.
            if (!self || cancelled->load())
                return;
            self->m_overview = std::move(overview);
            self->m_overviewPath = path;
            Q_EMIT self->changed();
        });
    });
}

// Works like loadOverview, but clears the result even for the same note. The empty result is also
// what marks a scan as pending and turns searchMentionsAgain off until the new one arrives.
void LinksPaneModel::loadMentions()
{
    if (m_mentionCancel)
        *m_mentionCancel = true;
    m_mentionCancel.reset();
    m_mentions.reset();
    if (m_indexing)
        return;
    ++m_mentionLoads;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_mentionCancel = cancelled;
    std::shared_ptr<NoteIndex> index = m_session->index();
    const QString path = m_note->relativePath;
    QPointer<LinksPaneModel> self(this);
    QThreadPool::globalInstance()->start([self, index, path, cancelled] {
        // The query object gets a callback that reads the flag, through which a scan can learn
        // that it has been superseded.
        UnlinkedMentionScan scan = LinkQueries(index, [cancelled] { return cancelled->load(); }).unlinkedMentions(path);
        linksPaneOnMainThread([self, cancelled, scan = std::move(scan)]() mutable {
            if (!self || cancelled->load())
                return;
            self->m_mentions = std::move(scan);
            Q_EMIT self->changed();
        });
    });
}

// Raising the tick is what makes the key differ; without it refreshKeys would find nothing to do.
// The overview key stays the same, so the link lists do not reload.
void LinksPaneModel::searchMentionsAgain()
{
    if (!canSearchMentionsAgain())
        return;
    ++m_mentionTick;
    refreshKeys();
}

QString LinksPaneModel::refreshHelp() const
{
    // The result is tested first because loadMentions empties it while indexing, so the indexing
    // text can still be reached.
    if (m_mentions)
        return tr("Search for mentions again (Ctrl+Shift+R)");
    return m_indexing ? tr("Waiting for indexing to finish") : tr("A search is already running");
}

void LinksPaneModel::open(const QString& path)
{
    if (!m_workspace)
        return;
    // Reads the workspace's notes anew at each call, so the second call below sees what the reload
    // brought. Paths must match exactly.
    const auto listed = [&] {
        for (const Note& note : m_workspace->notes())
            if (note.relativePath == path)
                return true;
        return false;
    };
    if (!listed())
        m_workspace->reload({path});
    if (listed()) {
        m_workspace->setSelection(path);
        return;
    }
    m_editor->setLastError(path
                           + QStringLiteral(" is in Vesk's index but not in the vault folder any more. It drops off these "
                                            "lists after the next reindex."));
}

// Without a vault the answer is none and no banner is raised; the banner is kept for a file that
// is missing on disk.
std::optional<QString> LinksPaneModel::fileToReveal(const QString& path)
{
    if (!m_workspace || !m_workspace->vault())
        return std::nullopt;
    const QString file = m_workspace->vault()->url(path);
    if (QFileInfo::exists(file))
        return file;
    m_editor->setLastError(path + QStringLiteral(" isn't in the vault folder any more, so Vesk couldn't reveal it."));
    return std::nullopt;
}

// The resolver holds the index by shared pointer. Without a session it stays empty, and
// PendingLink::make then skips its check for another note of the same name.
void LinksPaneModel::propose(const UnlinkedMention& mention)
{
    if (!m_note)
        return;
    PendingLink::Resolver resolves;
    if (m_session)
        resolves = [index = m_session->index()](const QString& target, const QString& source) {
            return index->linkResolution(target, source);
        };
    setPending(PendingLink::make(mention, m_note->name(), m_note->relativePath, resolves));
}

void LinksPaneModel::confirmPending()
{
    if (!m_pending)
        return;
    // Copied because the next line empties m_pending. Emptying it before the insert means that a
    // second confirmation finds nothing to write.
    const PendingLink link = *m_pending;
    setPending(std::nullopt);
    if (!m_workspace || !m_workspace->vault())
        return;
    m_editor->insert(link, m_workspace->vault()->url(link.mention.sourcePath), m_undo);
    // Whatever the outcome, every list loads again: a linked mention moves from the mentions to the backlinks.
    if (m_session)
        m_mentionsOwedAfterRevision = m_session->diskRevision();
    // Both ticks rise before the one refresh, so the two lists start loading together and without
    // the coalescing delay.
    ++m_overviewTick;
    ++m_mentionTick;
    refreshKeys();
}

void LinksPaneModel::setPending(const std::optional<PendingLink>& pending)
{
    m_pending = pending;
    Q_EMIT changed();
}

void LinksPaneModel::setCreating(const std::optional<OutgoingLink>& creating)
{
    m_creating = creating;
    Q_EMIT changed();
}

void LinksPaneModel::offerCreation(const OutgoingLink& link) { setCreating(link); }

namespace {

// The target less its heading ("#") and block ("^") reference, trimmed.
QString linksPaneBareTarget(const QString& target)
{
    QString text = unicode::trimmedWhitespaceAndNewlines(target);
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0)
        text.truncate(hash);
    if (const qsizetype caret = text.indexOf(u'^'); caret >= 0)
        text.truncate(caret);
    // Trimmed a second time because a cut can leave a space behind: "Plan #Goals" becomes "Plan "
    // and then "Plan".
    return unicode::trimmedSpaces(text);
}

} // namespace

// "Projects/2024/Plan" gives the folder "Projects/2024" and the name "Plan"; a bare "Plan" gives
// an empty folder, the top of the vault.
std::optional<LinksPaneModel::CreationTarget> LinksPaneModel::vaultRelativeTarget(const QString& target,
                                                                                  const QString& sourcePath)
{
    QString text = linksPaneBareTarget(target);
    // A link to a heading alone, such as "#Goals", has an empty bare target and ends here.
    if (text.isEmpty() || text.startsWith(u'/') || text.startsWith(u'~'))
        return std::nullopt;
    // As Ctrl-click on the link creates it: a note extension written in the link is not doubled, and a path
    // from the note's folder is read from there (none when it climbs out of the vault).
    if (Vault::indexedKind(text) == VaultIndexedKind::note)
        text.truncate(text.lastIndexOf(u'.'));
    if (LinkTargets::isRelative(text)) {
        const std::optional<LinkTargets::Query> path = LinkTargets::query(text, sourcePath);
        if (!path)
            return std::nullopt;
        text = path->written;
    }
    // Doubled and trailing slashes add no step: "Ideas//Plan/" reads as "Ideas" and "Plan".
    const QStringList components = text.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    // A dot step still present at this point is refused, not collapsed, so none reaches the folder
    // returned.
    for (const QString& component : components)
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return std::nullopt;
    const QString name = components.last();
    // The count comparison catches names made of dots alone: "..." has three dots and a size of
    // three.
    if (unicode::trimSpaces(name).isEmpty() || name.count(u'.') == name.size())
        return std::nullopt;
    QStringList folder;
    // Stops before the last component. Folder names are sanitised here, while the note's name is
    // returned as written, because createNote also uses it as the heading.
    for (qsizetype i = 0; i + 1 < components.size(); ++i)
        folder << Vault::sanitiseFilename(components[i]);
    return CreationTarget{folder.join(u'/'), name};
}

bool LinksPaneModel::leavesVault(const QString& target, const QString& sourcePath)
{
    const QString text = linksPaneBareTarget(target);
    if (text.startsWith(u'/') || text.startsWith(u'~'))
        return true;
    // How deep in the vault each step of the path stands: a path from the note's folder starts there, any
    // other at the top of the vault.
    const QString folder = LinkTargets::isRelative(text) ? LinkTargets::folderOf(sourcePath) : QString();
    // The folder "Work/Logs" holds one slash and so starts at depth 2. From there "../../../Plan"
    // goes to 1, then 0, and the third ".." is reported as leaving.
    qsizetype depth = folder.isEmpty() ? 0 : folder.count(u'/') + 1;
    for (const QStringView part : QStringView(text).tokenize(u'/')) {
        // Tested before stepping up, so a path that climbs out and comes back in, such as
        // "../Vault/Plan" from the top, still counts as leaving.
        if (part == u"..") {
            if (depth == 0)
                return true;
            --depth;
        } else if (!part.isEmpty() && part != u".") {
            ++depth;
        }
    }
    return false;
}

QString LinksPaneModel::creationTitle(const QString& target)
{
    return QStringLiteral("Create a note called \u201C") + target + QStringLiteral("\u201D?");
}

namespace {

// Shared by the dialog's message and the banner of createNote, so both give the same reason.
QString linksPaneNoFileSentence(const QString& target)
{
    return QStringLiteral("\u201C") + target
        + QStringLiteral("\u201D doesn't name a file inside the vault, so Vesk can't create it. Rename the link to a "
                         "note name in the vault folder.");
}

} // namespace

// Finds the place with the same function as createNote, so the folder announced is the one used.
// "Ideas/Plan" is announced as "Ideas/Plan.md".
QString LinksPaneModel::creationMessage(const QString& target, const QString& sourcePath)
{
    const std::optional<CreationTarget> place = vaultRelativeTarget(target, sourcePath);
    if (!place)
        return linksPaneNoFileSentence(target);
    QString file = Vault::sanitiseFilename(place->name) + QStringLiteral(".md");
    if (!place->folder.isEmpty())
        file = place->folder + u'/' + file;
    return QStringLiteral("Vesk will add ") + file
        + QStringLiteral(" to your vault and open it. Every link waiting on that name resolves once the file exists.");
}

// The offer is withdrawn first, whatever the outcome. Failures are reported through the editor's
// banner and leave the selection where it was when no place is found.
void LinksPaneModel::createNote(const OutgoingLink& link)
{
    setCreating(std::nullopt);
    if (!m_workspace || !m_workspace->vault())
        return;
    const QString source = m_note ? m_note->relativePath : QString();
    const std::optional<CreationTarget> place = vaultRelativeTarget(link.target, source);
    if (!place) {
        // Only a path that leaves the vault folder is said to point outside it.
        if (leavesVault(link.target, source))
            m_editor->setLastError(QStringLiteral("\u201C") + link.target
                                   + QStringLiteral("\u201D points outside the vault, so Vesk won't create it. Rename the "
                                                    "link to something inside the vault folder."));
        else
            m_editor->setLastError(linksPaneNoFileSentence(link.target));
        return;
    }
    try {
        const Note note = m_workspace->vault()->createNote(place->name, place->folder,
                                                           QStringLiteral("# ") + place->name + QStringLiteral("\n\n"));
        // Uses the path of the note the vault returned, not the one asked for, and lists it before
        // selecting it, the same order as in open.
        m_workspace->reload({note.relativePath});
        m_workspace->setSelection(note.relativePath);
    } catch (const std::exception&) {
        m_editor->setLastError(QStringLiteral("Vesk couldn't create ") + link.target
                               + QStringLiteral(".md. Check that the vault folder is writable."));
    }
}

QString LinksPaneModel::quoted(const QStringList& terms)
{
    QStringList quotedTerms;
    for (const QString& term : terms)
        quotedTerms << QStringLiteral("\u201C") + term + QStringLiteral("\u201D");
    // Covers the empty list too, for which last() below would be invalid; it gives an empty
    // string.
    if (quotedTerms.size() <= 1)
        return quotedTerms.join(QString());
    return quotedTerms.mid(0, quotedTerms.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + quotedTerms.last();
}

} // namespace vesk
