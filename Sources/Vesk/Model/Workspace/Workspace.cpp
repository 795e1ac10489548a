#include "Model/Workspace/Workspace.h"

#include "Markdown/CountText.h"
#include "Brain/Keychain.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCenter.h"
#include "Reminders/ReminderPhrases.h"
#include "Vault/RecentlyChanged.h"
#include "Support/Error.h"
#include "Vault/UbiquityStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

namespace vesk {

namespace {

void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QString displayName(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

QString names(const QStringList& paths)
{
    QStringList shown;
    for (const QString& path : paths)
        shown << displayName(path);
    return shown.join(QStringLiteral(", "));
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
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

QString noteReadFailureMessage(const Vault& vault, const QString& url, const std::exception* error)
{
    const UbiquityStatus status = ubiquity::of(url);
    const bool downloading = status == UbiquityStatus::stale || status == UbiquityStatus::placeholder
        || status == UbiquityStatus::downloading || (error && ubiquity::isEvictionError(*error));
    if (downloading || (vault.provider() == SyncProvider::iCloudDrive && !error))
        return QStringLiteral("That note hasn't downloaded yet \u2014 try again in a moment.");
    const QString name = displayName(vault.relativePath(url).value_or(url));
    if (!error)
        return QStringLiteral("Vesk couldn't read ") + name + QStringLiteral(": it is gone or empty.");
    // The errors of the file layer are finished sentences that name the file and the cause.
    if (const auto* described = dynamic_cast<const Error*>(error))
        return described->description();
    return QStringLiteral("Vesk couldn't read ") + name + QStringLiteral(": ") + QString::fromUtf8(error->what());
}

const QSet<QString>& Workspace::sessionWarningCodes()
{
    static const QSet<QString> codes{QStringLiteral("index"), QStringLiteral("recovered"),
                                     QStringLiteral("released"), QStringLiteral("keptInTrash"),
                                     QStringLiteral("vaultMoved")};
    return codes;
}

Workspace::Workspace(QObject* parent) : Workspace(Options(), parent) {}

Workspace::Workspace(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_notes(sharedNotes({}))
    , m_bookmarks(QStringLiteral("vesk.vault.bookmarks"), m_options.settingsFile)
    , m_writtenSince(distantPast())
    , m_tree(std::make_shared<const VaultTree>(VaultTree::empty()))
{
    const std::unique_ptr<QSettings> settings = m_options.settingsFile.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
    m_needsOnboarding = !settings->value(QStringLiteral("vesk.onboarded"), false).toBool();
    m_externalReload = new QTimer(this);
    m_externalReload->setSingleShot(true);
    m_externalReload->setInterval(m_options.externalReloadDelay);
    connect(m_externalReload, &QTimer::timeout, this, &Workspace::externalReload);
    m_restamp = new QTimer(this);
    m_restamp->setSingleShot(true);
    connect(m_restamp, &QTimer::timeout, this, &Workspace::restampWrittenNotes);
    restoreLastVault();
}

Workspace::~Workspace() { disconnect(m_reminderSink); }

// ---------------------------------------------------------------------------------------------------------
// Published state and its observers

void Workspace::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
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

void Workspace::setDocuments(std::vector<VaultDocument> documents)
{
    m_documents = std::move(documents);
    Q_EMIT documentsChanged();
    if (m_session)
        m_session->documentListReloaded(m_documents);
    rebuildTree();
}

void Workspace::setSelection(const std::optional<QString>& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void Workspace::setWarnings(std::vector<VaultWarning> warnings)
{
    m_warnings = std::move(warnings);
    Q_EMIT warningsChanged();
}

void Workspace::setInspectorTab(InspectorTab tab)
{
    if (m_inspectorTab == tab)
        return;
    m_inspectorTab = tab;
    Q_EMIT inspectorTabChanged();
}

void Workspace::removeWarnings(const std::function<bool(const VaultWarning&)>& which)
{
    std::vector<VaultWarning> kept;
    for (const VaultWarning& warning : m_warnings)
        if (!which(warning))
            kept.push_back(warning);
    setWarnings(std::move(kept));
}

std::optional<Note> Workspace::selectedNote() const
{
    if (!m_selection)
        return std::nullopt;
    for (const Note& note : *m_notes)
        if (note.relativePath == *m_selection)
            return note;
    return std::nullopt;
}

std::optional<VaultDocument> Workspace::selectedDocument() const
{
    if (!m_selection)
        return std::nullopt;
    const auto kind = Vault::indexedKind(*m_selection);
    if (!kind || *kind == Vault::IndexedKind::note)
        return std::nullopt;
    for (const VaultDocument& document : m_documents)
        if (document.relativePath == *m_selection)
            return document;
    return std::nullopt;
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

// ---------------------------------------------------------------------------------------------------------
// Opening a vault

bool Workspace::open(const QString& folder)
{
    if (m_options.editors) {
        m_options.editors->flushAllPendingSaves();
        if (!m_options.editors->confirmLeavingUnsavedText(QStringLiteral("open another vault")))
            return false;
    }
    // The old session's reminders must never reach the schedule after a switch.
    disconnect(m_reminderSink);
    if (m_session)
        m_session->stop();
    m_owedReminderActions.clear();
    m_owedReminderSaid.clear();
    removeWarnings([](const VaultWarning& w) {
        return sessionWarningCodes().contains(w.code) || w.code == launchWarningCode();
    });
    if (m_launchProblem) {
        m_launchProblem.reset();
        Q_EMIT launchProblemChanged();
    }

    Vault vault(QDir::cleanPath(QDir(folder).absolutePath()));
    try {
        vault.ensureSupportDirectory();
    } catch (const std::exception&) {
    }
    m_vault = vault;
    Q_EMIT vaultChanged();
    m_restamp->stop();
    m_writtenNotes.clear();
    // The old session may still be named by the list observers below: release it first, and say so, so that
    // nothing (the note pane's store) keeps reading the session that is gone while the lists are emptied.
    m_session.reset();
    Q_EMIT sessionChanged();
    m_listed = false;
    setNotes({});
    setDocuments({});
    setSelection(std::nullopt);
    setStatus(QStringLiteral("Opening ") + lastComponent(vault.root()) + QStringLiteral("\u2026"));

    // The listing starts after open() has returned, and so after the new session was made and started.
    auto listed = std::make_shared<const Vault>(vault);
    QTimer::singleShot(0, this, [this, listed] { startLoading(listed); });

    try {
        m_session = std::make_unique<VaultSession>(vault, m_options.session);
    } catch (const std::exception&) {
        m_session.reset();
        Q_EMIT sessionChanged();
        std::vector<VaultWarning> warnings = m_warnings;
        warnings.push_back({QStringLiteral("index"), QStringLiteral("Search index unavailable"),
                            QStringLiteral("Vesk couldn't open its index, so search and AI will be limited. "
                                           "Your notes are unaffected."),
                            VaultWarning::Severity::warning});
        setWarnings(std::move(warnings));
        return true;
    }
    Q_EMIT sessionChanged();

    QPointer<Workspace> self(this);
    m_session->onExternalChange = [self] {
        if (self)
            self->scheduleExternalReload();
    };
    m_session->onNoteWritten = [self](const QString& path) {
        if (self)
            self->noteWritten(path);
    };
    m_session->onPendingDrained = [self] {
        if (self)
            self->removeWarnings([](const VaultWarning& w) { return w.code == QStringLiteral("evicted"); });
    };
    if (m_options.reminders) {
        // Only later lists are forwarded: the signal carries none of the value current now.
        QPointer<ReminderCenter> center(m_options.reminders);
        VaultSession* session = m_session.get();
        m_reminderSink = connect(session, &VaultSession::remindersChanged, m_options.reminders,
                                 [center, session, listed] {
                                     if (center)
                                         center->sync(session->reminders(), *listed);
                                 });
    }
    connect(m_session.get(), &VaultSession::vaultFolderMoved, this,
            [self](const QString& from, const QString& to) {
                if (self)
                    self->vaultFolderMoved(from, to);
            });
    // The icons come from the index: read them again when a rebuild has finished.
    connect(m_session.get(), &VaultSession::indexingChanged, this, [self] {
        if (self && self->m_session && !self->m_session->indexing())
            self->refreshNoteIcons();
    });
    // The note list comes first: the start-up rebuild waits for it (see startLoading).
    m_session->startHoldingRebuild();
    publishHeldTextWarnings();
    return true;
}

void Workspace::vaultFolderMoved(const QString& from, const QString& to)
{
    // The session already saves at the new place; the open notes stay open (their paths inside the vault are
    // the same), and the next launch opens the folder where it is now.
    m_vault = m_session->vault();
    m_bookmarks.store(to);
    removeWarnings([](const VaultWarning& w) { return w.code == QStringLiteral("vaultMoved"); });
    std::vector<VaultWarning> warnings = m_warnings;
    warnings.push_back({QStringLiteral("vaultMoved"), QStringLiteral("The vault folder was moved"),
                        QStringLiteral("Another program moved \u201C") + from + QStringLiteral("\u201D to \u201C") + to
                            + QStringLiteral("\u201D. Vesk followed it: your notes, and what you type, are saved there."),
                        VaultWarning::Severity::warning});
    setWarnings(std::move(warnings));
    scheduleExternalReload();
}

void Workspace::publishHeldTextWarnings()
{
    std::vector<VaultWarning> warnings = m_warnings;
    const auto& recovered = m_session->recoveredHeldText();
    if (!recovered.empty()) {
        QStringList pieces;
        QStringList beside;
        QStringList leftOff;
        for (const auto& entry : recovered) {
            if (!entry.goneFolder)
                beside << entry.copy;
            if (entry.reminderLeftOff)
                leftOff << entry.copy;
        }
        if (!beside.isEmpty())
            pieces << names(beside) + QStringLiteral(", beside the note");
        for (const auto& entry : recovered)
            if (entry.goneFolder)
                pieces << displayName(entry.copy) + QStringLiteral(" at the top of the vault, because \u201C")
                        + *entry.goneFolder + QStringLiteral("\u201D is no longer there");
        QString detail = QStringLiteral("Vesk ended before your typing reached the note, so it was kept as ")
            + pieces.join(QStringLiteral("; ")) + QStringLiteral(".");
        if (!leftOff.isEmpty())
            detail += QStringLiteral(" The reminder in ") + names(leftOff)
                + QStringLiteral(" was left off, so it doesn't ring; set it on the note if it is still wanted.");
        warnings.push_back({QStringLiteral("recovered"), QStringLiteral("Text Vesk couldn't save last time is back"),
                            detail, VaultWarning::Severity::warning});
    }
    const auto& released = m_session->releasedHeldText();
    if (!released.empty()) {
        QStringList keys;
        for (const auto& entry : released)
            if (entry.recovery.kind == HeldTextStore::Recovery::Kind::onlyReminderKeys)
                keys << entry.note;
        const QString detail = keys.isEmpty()
            ? QString()
            : QStringLiteral("A reminder change to ") + names(keys) + QStringLiteral(" wasn't saved; check its bell.");
        warnings.push_back({QStringLiteral("released"),
                            QStringLiteral("Some text Vesk couldn't save last time was let go"), detail,
                            VaultWarning::Severity::warning});
    }
    const QStringList& trashed = m_session->heldTextKeptInTrash();
    if (!trashed.isEmpty())
        warnings.push_back({QStringLiteral("keptInTrash"),
                            QStringLiteral("Text Vesk couldn't save last time is in the trash"),
                            QStringLiteral("Typing in ") + names(trashed)
                                + QStringLiteral(" was put in the trash, where the note it was for is; "
                                                 "restore it from Trash if you still want it."),
                            VaultWarning::Severity::warning});
    if (warnings.size() != m_warnings.size())
        setWarnings(std::move(warnings));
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

void Workspace::chooseVault(VaultLocationPreference preference) { Q_EMIT vaultChoiceRequested(preference); }

void Workspace::showLaunchWarning(const QString& title, const QString& detail)
{
    std::vector<VaultWarning> warnings;
    warnings.push_back({launchWarningCode(), title, detail, VaultWarning::Severity::warning});
    for (const VaultWarning& warning : m_warnings)
        if (warning.code != launchWarningCode())
            warnings.push_back(warning);
    setWarnings(std::move(warnings));
}

void Workspace::showKeyringWarning(bool shown)
{
    const bool showing = std::any_of(m_warnings.begin(), m_warnings.end(),
                                     [](const VaultWarning& warning) { return warning.code == keyringWarningCode(); });
    if (shown == showing)
        return;
    if (!shown) {
        removeWarnings([](const VaultWarning& warning) { return warning.code == keyringWarningCode(); });
        return;
    }
    std::vector<VaultWarning> warnings = m_warnings;
    warnings.push_back({keyringWarningCode(), Keychain::unansweredSentence(),
                        QStringLiteral("Vesk asks the keyring again each time the assistant looks for models."),
                        VaultWarning::Severity::warning});
    setWarnings(std::move(warnings));
}

bool Workspace::openChosen(const QString& folder)
{
    if (!open(folder))
        return false;
    m_bookmarks.store(folder);
    return true;
}

void Workspace::restoreLastVault()
{
    const VaultBookmarks::Restored restored = m_bookmarks.restoreMostRecent();
    switch (restored.kind) {
    case VaultBookmarks::Restored::Kind::vault:
        open(*restored.path);
        return;
    case VaultBookmarks::Restored::Kind::unavailable:
        m_launchProblem = VaultLaunchProblem{restored.path, m_bookmarks.olderVaultsThatOpen(3)};
        break;
    case VaultBookmarks::Restored::Kind::nothingRemembered:
        m_launchProblem.reset();
        break;
    }
    Q_EMIT launchProblemChanged();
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

bool Workspace::openDocument(const QString& relativePath)
{
    const auto kind = Vault::indexedKind(relativePath);
    if (!kind || *kind == Vault::IndexedKind::note || Vault::leavesVault(relativePath) || !m_vault)
        return false;
    const auto listed = [&] {
        return std::any_of(m_documents.begin(), m_documents.end(),
                           [&](const VaultDocument& d) { return d.relativePath == relativePath; });
    };
    if (!listed()) {
        if (Vault::isInsideSavedPageFolder(relativePath, *m_vault) || !m_vault->isNameTaken(m_vault->url(relativePath)))
            return false;
        std::vector<VaultDocument> documents = m_vault->enumerateNotesAndDocuments().documents;
        if (documents != m_documents)
            setDocuments(std::move(documents));
    }
    if (!listed())
        return false;
    setSelection(relativePath);
    return true;
}

void Workspace::newNote()
{
    if (!m_vault) {
        chooseVault(VaultLocationPreference::noPreference);
        return;
    }
    Note note;
    try {
        note = m_vault->createNote(Vault::untitledName(), QString(), QString());
    } catch (const std::exception&) {
        return;
    }
    reload({note.relativePath});
    setSelection(note.relativePath);
    QTimer::singleShot(100, this, [this] { Q_EMIT focusEditorRequested(); });
}

void Workspace::newReminder()
{
    if (!m_vault) {
        chooseVault(VaultLocationPreference::noPreference);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ReminderCalendar calendar = ReminderCalendar::current();
    QDateTime date;
    const auto picks = NoteReminder::quickPicks(now, calendar);
    if (!picks.empty()) {
        date = picks.front().date;
    } else {
        date = now.addSecs(86400);
        if (const auto tomorrow = calendar.addingDays(now, 1)) {
            const DateComponents next = calendar.components(*tomorrow);
            if (const auto nine = calendar.date(next.year.value_or(0), next.month.value_or(1), next.day.value_or(1), 9))
                date = *nine;
        }
    }
    QString folder;
    if (const auto selected = selectedNote(); selected && selected->folder() != QStringLiteral("/"))
        folder = selected->folder();
    Note note;
    try {
        note = m_vault->createNote(QStringLiteral("Reminder"), folder, NoteReminder::templateText(date, calendar));
    } catch (const std::exception&) {
        return;
    }
    reload({note.relativePath});
    refreshFolders();
    // The note is selected once the index holds it, so that its reminder is known when the pane shows it.
    QPointer<Workspace> self(this);
    const auto select = [self, path = note.relativePath] {
        if (!self)
            return;
        self->setSelection(path);
        QTimer::singleShot(100, self, [self] {
            if (self)
                Q_EMIT self->focusEditorRequested();
        });
    };
    if (m_session)
        m_session->reindexOne(note.relativePath, m_vault->url(note.relativePath), std::nullopt, select);
    else
        select();
    if (m_options.reminders)
        m_options.reminders->requestPermissionIfNeeded();
}

// ---------------------------------------------------------------------------------------------------------
// Lists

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
