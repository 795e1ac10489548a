#include "Model/NotePane/NotePaneModel.h"

#include "Model/Session/VaultSession.h"

#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk {

// ---- Host helpers ----

std::optional<Note> NotePaneHost::note(const QString& path) const
{
    for (const Note& note : notes())
        if (note.relativePath == path)
            return note;
    return std::nullopt;
}

std::optional<Note> NotePaneHost::selectedNote() const
{
    const std::optional<QString> path = selection();
    return path ? note(*path) : std::nullopt;
}

std::optional<QString> NotePaneHost::listedLinkTarget(const QString& target, const std::optional<QString>& from) const
{
    LinkTargets lookup;
    for (const Note& listed : notes())
        lookup.addNote(listed.relativePath, listed.name());
    return lookup.resolve(target, from ? QStringView(*from) : QStringView());
}

void NotePaneHost::findLinkedNote(const QString& target, const std::optional<QString>& from,
                                  std::function<void(std::optional<QString>)> done)
{
    done(listedLinkTarget(target, from));
}

std::optional<QString> NotePaneHost::fileLinkedAs(const QString& target, const std::optional<QString>& from)
{
    const NoteStore* store = this->store();
    if (!store || LinkTargets::kindOf(target) == LinkTargets::TargetKind::note)
        return std::nullopt;
    return LinkedFiles::read(store->vault().root()).find(target, from ? QStringView(*from) : QStringView());
}

void NotePaneHost::openFile(const QString& path)
{
    if (const NoteStore* store = this->store(); store && m_fileOpener)
        m_fileOpener(store->vault().url(path));
}

// ---- Disk look ----

DiskLook DiskLook::at(const QString& url)
{
    const UbiquityStatus status = ubiquity::of(url);
    const auto read = [&]() -> std::optional<QString> {
        try {
            return CoordinatedIO::read(url);
        } catch (...) {
            return std::nullopt;
        }
    };
    if (status == UbiquityStatus::stale)
        return {Kind::outOfDate, read()};
    if (status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading)
        return {Kind::outOfDate, std::nullopt};
    if (const std::optional<QString> text = read())
        return {Kind::current, text};
    return {Kind::nothing, std::nullopt};
}

namespace {

// Runs `work` on the thread pool and hands its result to `done` on the GUI thread, unless `context` is gone.
template <typename Result>
void offThread(QObject* context, std::function<Result()> work, std::function<void(Result)> done)
{
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
}

struct FreshResult {
    std::optional<FreshRead> read;
    QString error;
};

NotePaneModel::Seams withDefaults(NotePaneModel::Seams seams, QObject* context)
{
    if (!seams.status)
        seams.status = [](const QString& url) { return ubiquity::of(url); };
    if (!seams.read)
        seams.read = [](const QString& url) { return CoordinatedIO::read(url); };
    if (!seams.readFresh)
        seams.readFresh = [context](const QString& url, std::function<void(std::optional<FreshRead>, QString)> done) {
            offThread<FreshResult>(
                context,
                [url] {
                    try {
                        return FreshResult{AtomicWrite::readFresh(url, 15, 3), {}};
                    } catch (const Error& error) {
                        return FreshResult{std::nullopt, error.description()};
                    } catch (const std::exception& error) {
                        return FreshResult{std::nullopt, QString::fromUtf8(error.what())};
                    }
                },
                [done = std::move(done)](FreshResult result) { done(result.read, result.error); });
        };
    if (!seams.look)
        seams.look = [context](const QString& url, std::function<void(DiskLook)> done) {
            offThread<DiskLook>(context, [url] { return DiskLook::at(url); }, std::move(done));
        };
    if (!seams.now)
        seams.now = [] { return QDateTime::currentDateTime(); };
    return seams;
}

} // namespace

// ---- Construction ----

NotePaneModel::NotePaneModel(NotePaneHost& host, QObject* parent) : NotePaneModel(host, Seams{}, parent) {}

NotePaneModel::NotePaneModel(NotePaneHost& host, Seams seams, QObject* parent)
    : QObject(parent), m_host(host), m_seams(withDefaults(std::move(seams), this))
{
}

NotePaneModel::~NotePaneModel() = default;

void NotePaneModel::setText(const QString& text)
{
    m_text = text;
    // Every change is handed to the held-text writer as it is made, so that a kill loses no key the editor
    // has taken: the hand-over costs a lock and a queued call here, and the writer, on its own thread,
    // writes the latest text it finds.
    if (m_state.isLoaded() && m_loadedPath)
        holdTyped();
}

void NotePaneModel::holdTyped()
{
    NoteStore* store = this->store();
    if (!store || !m_state.isLoaded() || !m_loadedPath)
        return;
    const QString path = *m_loadedPath;
    const std::optional<QString> baseline =
        m_ledger.baselines.contains(path) ? std::optional<QString>(m_ledger.baselines.value(path)) : std::nullopt;
    // Text that is the note's again (saved meanwhile, or typed and taken back) needs nothing held; text whose
    // save failed stays held, now with what the editor shows.
    if (baseline && *baseline == m_text && !m_ledger.unsaved.contains(path)) {
        store->discardHeld(path, m_ledger.id);
        return;
    }
    store->keepHeldTyped(m_text, path, m_ledger.id, baseline);
}

void NotePaneModel::setState(LoadState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void NotePaneModel::replaceText(const QString& text)
{
    m_text = text;
    Q_EMIT textReplaced();
}

void NotePaneModel::setOlderCopy(const std::optional<QString>& path)
{
    if (m_olderCopyPath == path)
        return;
    m_olderCopyPath = path;
    Q_EMIT olderCopyChanged();
}

void NotePaneModel::setShowReminder(bool shown)
{
    if (m_showReminder == shown)
        return;
    m_showReminder = shown;
    Q_EMIT showReminderChanged();
}

void NotePaneModel::setTitleFocused(bool focused)
{
    if (m_titleFocused == focused)
        return;
    m_titleFocused = focused;
    if (!focused)
        commitTitle();
}

void NotePaneModel::flushEditor()
{
    if (m_editor.flushSave)
        m_editor.flushSave();
}

// ---- Loading ----

std::optional<Note> NotePaneModel::selectedNote() const
{
    const std::optional<QString> path = m_host.selection();
    if (!path)
        return std::nullopt;
    if (std::optional<Note> listed = m_host.note(*path))
        return listed;
    if (m_loadedNote && m_loadedPath == *path && m_loadedNote->relativePath == *path && m_state.kind != LoadState::Kind::idle)
        return m_loadedNote;
    NoteStore* store = this->store();
    if (m_followedTo != *path || !store)
        return std::nullopt;
    const QString url = store->vault().url(*path);
    const QFileInfo info(url);
    if (!info.isFile())
        return std::nullopt;
    Note note;
    note.relativePath = *path;
    note.url = url;
    note.title = info.completeBaseName();
    note.modified = info.lastModified().toUTC();
    note.created = info.birthTime().isValid() ? info.birthTime().toUTC() : note.modified;
    note.size = info.size();
    return note;
}

void NotePaneModel::notesListed()
{
    if (!m_loadedPath || m_host.selection() != m_loadedPath || !m_state.isLoaded() || m_host.note(*m_loadedPath))
        return;
    const QString path = *m_loadedPath;
    // Keys typed since the last save go now: the save follows the note to where it went, or keeps the text as
    // a recovered copy, and the selection moves there.
    if (editing()) {
        flushEditor();
        return;
    }
    NoteStore* store = this->store();
    if (!store)
        return;
    if (const std::optional<QString> to = store->movedTo(path)) {
        follow(path, *to);
        return;
    }
    if (QFileInfo::exists(store->vault().url(path)))
        return; // the list is behind the disk
    if (!m_ledger.baselines.contains(path) || m_ledger.baselines.value(path) != m_text) {
        write(m_text, path, true); // text not saved yet (a failed save): kept as a copy
        return;
    }
    m_loadedPath.reset();
    m_loadedNote.reset();
    setState(LoadState::idle());
}

void NotePaneModel::selectionChanged()
{
    // A rename moves the selection before it returns; the pane takes the change once its own bookkeeping
    // names the new path, so the renamed note is not loaded again.
    if (m_renaming) {
        QMetaObject::invokeMethod(this, [this] { selectionChanged(); }, Qt::QueuedConnection);
        return;
    }
    const std::optional<QString> arriving = m_host.selection();
    flushEditor();
    if (m_loadedPath && (!arriving || *arriving != *m_loadedPath) && m_ledger.unsaved.contains(*m_loadedPath)) {
        const QString old = *m_loadedPath;
        write(m_ledger.unsaved.value(old), old, true);
    }
    if (m_titleFocused)
        commitTitle();
    offerTitle(m_loadedPath, arriving);
    const std::optional<Note> note = selectedNote();
    if (!note) {
        m_loadedPath.reset();
        m_loadedNote.reset();
        setState(LoadState::idle());
        return;
    }
    load(*note);
}

void NotePaneModel::load(const Note& note)
{
    const QString path = note.relativePath;
    if (m_loadedPath == path)
        return;
    // Text held for the note being left that its save took (the editor's pending save is flushed before a
    // new note loads) or that moved on with the note is held no longer: a hold of typing that landed under
    // the old path after the note moved away would otherwise stay behind. Text whose save failed stays held.
    if (m_loadedPath && !m_ledger.unsaved.contains(*m_loadedPath)) {
        if (NoteStore* store = this->store())
            store->discardHeld(*m_loadedPath, m_ledger.id);
    }
    setShowReminder(false);
    m_loadedPath = path;
    m_loadedNote = note;
    ++m_loadToken;
    m_title = shownName(path);
    Q_EMIT titleChanged();
    NoteStore* store = this->store();

    if (m_ledger.unsaved.contains(path)) {
        ++m_loadGeneration;
        replaceText(m_ledger.unsaved.value(path));
        if (store)
            m_ledger.seenRevision = store->diskRevision(path);
        setState(LoadState::loaded());
        write(m_text, path, true);
        return;
    }

    if (!needsDownload(m_seams.status(note.url))) {
        try {
            if (const std::optional<QString> text = m_seams.read(note.url)) {
                loaded(*text, path);
                return;
            }
        } catch (...) {
            // Falls through to the waiting read, which reports what it finds.
        }
    }

    setState(LoadState::downloading());
    const int token = m_loadToken;
    QPointer<NotePaneModel> self(this);
    const QString title = note.title;
    m_seams.readFresh(note.url, [self, path, token, title](std::optional<FreshRead> read, QString error) {
        if (!self || self->m_loadedPath != path || self->m_loadToken != token)
            return;
        if (!read) {
            self->setState(LoadState::failed(error));
            return;
        }
        if (!read->text) {
            self->setState(LoadState::failed(title + QStringLiteral(" no longer exists on disk.")));
            return;
        }
        self->loaded(*read->text, path);
        if (read->possiblyStale) {
            if (NoteStore* store = self->store())
                store->awaitCurrentVersion(path);
            self->setOlderCopy(path);
        }
    });
}

void NotePaneModel::tryAgain()
{
    const std::optional<Note> note = selectedNote();
    m_loadedPath.reset();
    if (note)
        load(*note);
}

void NotePaneModel::loaded(const QString& text, const QString& path)
{
    ++m_loadGeneration;
    setOlderCopy(std::nullopt);
    m_ledger.baselines.insert(path, text);
    if (!editing()) {
        for (auto it = m_ledger.baselines.begin(); it != m_ledger.baselines.end();) {
            if (it.key() != path && !m_ledger.unsaved.contains(it.key()))
                it = m_ledger.baselines.erase(it);
            else
                ++it;
        }
    }
    if (NoteStore* store = this->store()) {
        m_ledger.seenRevision = store->diskRevision(path);
        store->arrived(path);
    }
    replaceText(text);
    setState(LoadState::loaded());
}

void NotePaneModel::followDisk(const Note& note, bool evenIfUnannounced)
{
    const QString path = note.relativePath;
    NoteStore* store = this->store();
    if (!store || !m_state.isLoaded() || m_loadedPath != path)
        return;
    const qint64 revision = store->diskRevision(path);
    if (!evenIfUnannounced && revision == m_ledger.seenRevision)
        return;
    m_ledger.seenRevision = revision;
    if (editing()) {
        flushEditor();
        return;
    }
    if (!m_ledger.baselines.contains(path))
        return;
    const QString baseline = m_ledger.baselines.value(path);
    if (m_text != baseline) {
        if (m_state.isLoaded())
            write(m_text, path, true);
        return;
    }
    QPointer<NotePaneModel> self(this);
    m_seams.look(note.url, [self, path, baseline, revision](DiskLook look) {
        if (!self || !self->m_state.isLoaded() || self->m_loadedPath != path || self->editing()
            || self->m_text != baseline || !self->m_ledger.baselines.contains(path)
            || self->m_ledger.baselines.value(path) != baseline)
            return;
        // The note changed since the look began (this pane saved it, or a change made elsewhere, which the
        // pane follows with a look of its own): what the look read may be older than what the disk holds.
        if (NoteStore* store = self->store(); !store || store->diskRevision(path) != revision)
            return;
        // Typed text saved over another program's change, then written over again by it before the watcher
        // reports the note's changes: the editor keeps it and saves it again, rather than taking a text
        // that lacks some of its lines.
        if (look.kind == DiskLook::Kind::current && look.text && *look.text != baseline) {
            NoteStore* store = self->store();
            if (store && store->guardsTypedText(path)
                && HeldTextStore::holdsALineFoundNowhereElse(baseline, {*look.text})) {
                self->setOlderCopy(std::nullopt);
                self->saveOverReplacedText(path);
                return;
            }
        }
        switch (look.kind) {
        case DiskLook::Kind::current:
            self->setOlderCopy(std::nullopt);
            if (look.text && *look.text != baseline) {
                self->m_ledger.baselines.insert(path, *look.text);
                self->replaceText(*look.text);
            }
            break;
        case DiskLook::Kind::outOfDate:
            if (NoteStore* store = self->store())
                store->awaitCurrentVersion(path);
            self->setOlderCopy(path);
            if (look.text && *look.text != baseline) {
                self->m_ledger.baselines.insert(path, *look.text);
                self->replaceText(*look.text);
            }
            break;
        case DiskLook::Kind::nothing:
            break;
        }
    });
}

void NotePaneModel::diskRevisionChanged()
{
    if (const std::optional<Note> note = selectedNote())
        followDisk(*note, false);
}

void NotePaneModel::applicationActivated()
{
    if (const std::optional<Note> note = selectedNote())
        followDisk(*note, true);
}

} // namespace vesk
