/*
 * Holds the open vault and the state that views observe, with setters that store a value and then
 * signal it. open() is the centre: it empties what belonged to the old vault, makes a session for
 * the new folder, connects the session's callbacks to this object and leaves the listing to a
 * later turn of the event loop. The constructor reaches it through restoreLastVault, a user's
 * choice through openChosen, which also remembers the folder. m_session can be null while a vault
 * is open, because a session that cannot be made does not stop the opening. New notes are written
 * to disk first, then listed, then selected.
 */
#include "Model/Workspace/Workspace.h"

#include "Model/Settings/SettingsWriter.h"

#include "Markdown/CountText.h"
#include "Brain/Keychain.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCenter.h"
#include "Reminders/ReminderPhrases.h"
#include "Vault/RecentlyChanged.h"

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

// The last path component in curly quotes without its final extension: "work/Plan.v2.md" gives
// “Plan.v2”. A path with no slash works too, since lastIndexOf then returns -1 and mid starts at
// 0.
QString displayName(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Greater than 0, not 0 or more: a name whose only dot is its first character, such as
    // ".draft", stays whole instead of becoming empty.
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

// Trailing slashes are removed first, so "/home/me/Notes/" gives "Notes" and not an empty string.
// The root "/" is kept by the loop but has nothing after its slash, so it gives an empty string.
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// Lets go of a published value on the thread pool: the last reference to thousands of notes or tree nodes
// takes long to free. A view may still hold its own reference, and then frees it where it lets go.

} // namespace

// Codes of the warnings that describe one opened vault. open() removes them before the next vault
// is set up; a new warning about a single session needs its code here, or it stays on show after a
// switch.
const QSet<QString>& Workspace::sessionWarningCodes()
{
    static const QSet<QString> codes{QStringLiteral("index"), QStringLiteral("recovered"),
                                     QStringLiteral("released"), QStringLiteral("keptInTrash"),
                                     QStringLiteral("vaultMoved")};
    return codes;
}

Workspace::Workspace(QObject* parent) : Workspace(Options(), parent) {}

// The shared note list and tree start as empty objects, not null, because selectedNote
// dereferences m_notes without a check.
Workspace::Workspace(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_notes(std::make_shared<const std::vector<Note>>())
    , m_bookmarks(QStringLiteral("vesk.vault.bookmarks"), m_options.settingsFile)
    , m_writtenSince(distantPast())
    , m_tree(std::make_shared<const VaultTree>(VaultTree::empty()))
{
    // The program reads its settings ahead on the settings writer thread, where a vault named on the command
    // line is being remembered meanwhile: a QSettings made here would wait for that write to reach the disk.
    const QString onboarded = QStringLiteral("vesk.onboarded");
    // Three outcomes: no read-ahead gives nullopt and leads to a QSettings below; a key that was
    // absent gives an invalid QVariant, which toBool turns into false, so onboarding is needed; a
    // stored value decides by itself. A settings file of its own bypasses the read-ahead, which
    // covers only the application's settings.
    const std::optional<QVariant> readAhead =
        m_options.settingsFile.isEmpty() ? settingswriter::readAheadValue(onboarded) : std::nullopt;
    if (readAhead) {
        m_needsOnboarding = !readAhead->toBool();
    } else {
        const std::unique_ptr<QSettings> settings = m_options.settingsFile.isEmpty()
            ? std::make_unique<QSettings>()
            : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
        m_needsOnboarding = !settings->value(onboarded, false).toBool();
    }
    m_externalReload = new QTimer(this);
    m_externalReload->setSingleShot(true);
    m_externalReload->setInterval(m_options.externalReloadDelay);
    connect(m_externalReload, &QTimer::timeout, this, &Workspace::externalReload);
    m_restamp = new QTimer(this);
    m_restamp->setSingleShot(true);
    connect(m_restamp, &QTimer::timeout, this, &Workspace::restampWrittenNotes);
    // Must stay last: it may call open(), which uses the timers made above. Signals emitted from
    // here come before any outside object can connect, so an owner has to read the current state
    // once after construction.
    restoreLastVault();
}

Workspace::~Workspace()
{
    // Cut before the members are destroyed, so the reminder centre gets no further list from a
    // session that is going away.
    disconnect(m_reminderSink);
    // The vaults opened last are remembered before the settings file can go (the process ends, or a test
    // removes its folder).
    VaultBookmarks::waitForStores();
}

// ---------------------------------------------------------------------------------------------------------
// Published state and its observers

void Workspace::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

// The order matters: observers and the session get the new list before the tree is rebuilt. The
// signal is sent even for an equal list, so callers that want to avoid the rebuild compare first,
// as openDocument does. While open() empties the list there is no session to tell.
void Workspace::setDocuments(std::vector<VaultDocument> documents)
{
    m_documents = std::move(documents);
    Q_EMIT documentsChanged();
    if (m_session)
        m_session->documentListReloaded(m_documents);
    rebuildTree();
}

// Does not check that the path is listed. A selection may name a file that has gone or is not
// loaded yet; selectedNote and selectedDocument then return nothing.
void Workspace::setSelection(const std::optional<QString>& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

// Replaces the whole list and signals without comparing. Callers copy m_warnings, change the copy
// and pass it in, so observers get one signal for each finished change.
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

// Finds the note by exact path in the loaded list and returns a copy, which stays valid when the
// list is replaced. Nothing is returned when a document is selected, since its path is not among
// the notes.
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
    // The kind is judged from the path alone, which spares notes and unindexed files the scan of
    // the document list.
    const auto kind = Vault::indexedKind(*m_selection);
    if (!kind || *kind == Vault::IndexedKind::note)
        return std::nullopt;
    for (const VaultDocument& document : m_documents)
        if (document.relativePath == *m_selection)
            return document;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Opening a vault

bool Workspace::open(const QString& folder)
{
    // Saves are flushed while the old session still exists, and only text that remains unsaved is
    // asked about. A refusal returns before anything of the current vault has been touched.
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

    // Made absolute and cleaned, so the vault does not depend on the working folder later:
    // "../Notes/" opened from /home/me/tmp becomes /home/me/Notes.
    Vault vault(QDir::cleanPath(QDir(folder).absolutePath()));
    // A failure here does not end the opening. The folder can still be listed, and a session that
    // cannot be made is reported by its own warning below.
    try {
        vault.ensureSupportDirectory();
    } catch (const std::exception&) {
    }
    m_vault = vault;
    Q_EMIT vaultChanged();
    // The written notes are recorded for the old vault; a timer left running would restamp them
    // against the new one.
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
    // The Vault is captured with the timer instead of being read from m_vault when it fires, so
    // each call lists the folder it was given even if another open() follows at once. Passing this
    // as context drops the call when the workspace is destroyed first.
    QTimer::singleShot(0, this, [this, listed] { startLoading(listed); });

    try {
        m_session = std::make_unique<VaultSession>(vault, m_options.session);
    } catch (const std::exception&) {
        // From here the vault is open without a session, and true is still returned, so openChosen
        // remembers the folder. Code that can run in this state has to test m_session before using
        // it, as setDocuments and newReminder do.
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

    // The callbacks hold a QPointer, not this, so one that arrives after the workspace is
    // destroyed does nothing.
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
        // The plain pointer is usable in the slot because the session itself is the sender. open()
        // and the destructor cut this connection before they let the session go.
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
        // The signal announces both the start and the end of indexing; only the end, when
        // indexing() is false, brings icons worth reading.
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
    // The previous notice goes first, so a folder moved twice shows one warning, with the latest
    // pair of paths.
    removeWarnings([](const VaultWarning& w) { return w.code == QStringLiteral("vaultMoved"); });
    std::vector<VaultWarning> warnings = m_warnings;
    warnings.push_back({QStringLiteral("vaultMoved"), QStringLiteral("The vault folder was moved"),
                        QStringLiteral("Another program moved \u201C") + from + QStringLiteral("\u201D to \u201C") + to
                            + QStringLiteral("\u201D. Vesk followed it: your notes, and what you type, are saved there."),
                        VaultWarning::Severity::warning});
    setWarnings(std::move(warnings));
    scheduleExternalReload();
}

// Adds up to three warnings, one for each fate of text held from the last run: restored as a copy,
// let go, or left in the trash. Needs a live session, so open() calls it only after the session
// was made and started.
void Workspace::publishHeldTextWarnings()
{
    std::vector<VaultWarning> warnings = m_warnings;
    const auto& recovered = m_session->recoveredHeldText();
    if (!recovered.empty()) {
        QStringList pieces;
        QStringList beside;
        QStringList leftOff;
        // Copies beside their note share one phrase, while each copy from a vanished folder gets
        // its own because it names that folder. With X beside its note and Y from a missing folder
        // Old, the pieces read: “X”, beside the note; “Y” at the top of the vault, because “Old”
        // is no longer there. A copy whose reminder was left off is also collected in leftOff,
        // whichever group it is in.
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
        QStringList edits;
        // Sorted by what was lost, because the two cases ask different things of the user: check a
        // bell, or make an edit again. Each group that is not empty adds one sentence.
        for (const auto& entry : released) {
            if (entry.recovery.kind == HeldTextStore::Recovery::Kind::onlyReminderKeys)
                keys << entry.note;
            else if (entry.recovery.kind == HeldTextStore::Recovery::Kind::editNotKept)
                edits << entry.note;
        }
        QStringList sentences;
        if (!keys.isEmpty())
            sentences << QStringLiteral("A reminder change to ") + names(keys) + QStringLiteral(" wasn't saved; check its bell.");
        if (!edits.isEmpty())
            sentences << QStringLiteral("Your last edit to ") + names(edits)
                    + QStringLiteral(" removed or moved lines and wasn't kept, because the note changed elsewhere "
                                     "since; make it again if you still want it.");
        const QString detail = sentences.join(u' ');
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
    // The local list only ever grows in this method, so comparing sizes is enough to know whether
    // there is something to publish.
    if (warnings.size() != m_warnings.size())
        setWarnings(std::move(warnings));
}

void Workspace::chooseVault(VaultLocationPreference preference) { Q_EMIT vaultChoiceRequested(preference); }

void Workspace::showLaunchWarning(const QString& title, const QString& detail)
{
    // Built anew so that the launch warning stands first and replaces an earlier one; the other
    // warnings keep their order behind it.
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
    // Makes repeated calls harmless: a second true adds no duplicate, and a second false sends no
    // needless warningsChanged.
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
    // Remembered only after open() succeeded, so a switch the user refused does not become the
    // vault of the next launch. open() itself stores nothing, which lets restoreLastVault use it
    // without rewriting the list.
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
        // Returns without the signal at the end: open() clears a launch problem itself and signals
        // when there was one.
        return;
    case VaultBookmarks::Restored::Kind::unavailable:
        // Keeps the path that could not be opened, with at most three older vaults that still can
        // be, so that the user can be offered a way on.
        m_launchProblem = VaultLaunchProblem{restored.path, m_bookmarks.olderVaultsThatOpen(3)};
        break;
    case VaultBookmarks::Restored::Kind::nothingRemembered:
        m_launchProblem.reset();
        break;
    }
    Q_EMIT launchProblemChanged();
}

bool Workspace::openDocument(const QString& relativePath)
{
    const auto kind = Vault::indexedKind(relativePath);
    // Notes are refused here because they are shown from the note list, not the document list.
    // Paths that lead out of the vault are refused before the disk is touched, and m_vault is
    // tested before the code below dereferences it.
    if (!kind || *kind == Vault::IndexedKind::note || Vault::leavesVault(relativePath) || !m_vault)
        return false;
    // Captures by reference and is called twice: the second call looks at the list as it is after
    // a possible rescan.
    const auto listed = [&] {
        return std::any_of(m_documents.begin(), m_documents.end(),
                           [&](const VaultDocument& d) { return d.relativePath == relativePath; });
    };
    if (!listed()) {
        // A full enumeration is costly, so it runs only for a path that exists on disk and is not
        // part of a saved page's folder. This is how a document added since the last listing can
        // be opened at once.
        if (Vault::isInsideSavedPageFolder(relativePath, *m_vault) || !m_vault->isNameTaken(m_vault->url(relativePath)))
            return false;
        std::vector<VaultDocument> documents = m_vault->enumerateNotesAndDocuments().documents;
        // An unchanged result is dropped, which avoids documentsChanged and a tree rebuild.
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
        // Only asks for a vault. The request for a note is not kept, so the user has to repeat it
        // once a vault is open.
        chooseVault(VaultLocationPreference::noPreference);
        return;
    }
    Note note;
    try {
        note = m_vault->createNote(Vault::untitledName(), QString(), QString());
    } catch (const std::exception&) {
        return;
    }
    // Reloaded before it is selected, since selectedNote looks the path up in the loaded list and
    // would find nothing for a file that is not there yet.
    reload({note.relativePath});
    setSelection(note.relativePath);
    // The request is sent 100 ms after the selection, so handlers of selectionChanged have run by
    // then.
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
        // A plain 24 hours is the last resort, replaced below when the calendar can form nine
        // o'clock on the next day. At 15:30 on 1 March the result is 2 March 09:00, or 2 March
        // 15:30 if that fails. The calendar adds the day because a day with a clock change is not
        // 86400 seconds long.
        date = now.addSecs(86400);
        if (const auto tomorrow = calendar.addingDays(now, 1)) {
            const DateComponents next = calendar.components(*tomorrow);
            if (const auto nine = calendar.date(next.year.value_or(0), next.month.value_or(1), next.day.value_or(1), 9))
                date = *nine;
        }
    }
    QString folder;
    // The reminder goes beside the selected note. The folder "/" is not passed on: the string then
    // stays as newNote passes it, as it does when a document or nothing is selected.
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
    // The note is selected once the index holds it, so that its reminder is known when the pane shows it;
    // unless the user chose another note meanwhile, whose pane the typing then goes to.
    QPointer<Workspace> self(this);
    // The selection is recorded now and compared when the callback runs. If it differs, the user
    // has moved on, and both the selection and the focus request are dropped. The path is copied
    // because note is gone by then.
    const auto select = [self, path = note.relativePath, before = m_selection] {
        if (!self || self->m_selection != before)
            return;
        self->setSelection(path);
        QTimer::singleShot(100, self, [self] {
            if (self)
                Q_EMIT self->focusEditorRequested();
        });
    };
    // With a session the selection waits for the reindexing callback; without one there is no
    // index to wait for, so it happens at once.
    if (m_session)
        m_session->reindexOne(note.relativePath, m_vault->url(note.relativePath), std::nullopt, select);
    else
        select();
    // Asked only after a reminder note was really created; a failed creation returns earlier and
    // never prompts.
    if (m_options.reminders)
        m_options.reminders->requestPermissionIfNeeded();
}

} // namespace vesk
