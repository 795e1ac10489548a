#include "Model/NotePane/NotePaneModel.h"

#include "Model/Session/VaultSession.h"

#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"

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

bool isUnsavedKind(SaveNotice::Kind kind) { return kind == SaveNotice::Kind::failed || kind == SaveNotice::Kind::waiting; }

} // namespace

// ---- Construction ----

NotePaneModel::NotePaneModel(NotePaneHost& host, QObject* parent) : NotePaneModel(host, Seams{}, parent) {}

NotePaneModel::NotePaneModel(NotePaneHost& host, Seams seams, QObject* parent)
    : QObject(parent), m_host(host), m_seams(withDefaults(std::move(seams), this))
{
    m_typedTextHold.setSingleShot(true);
    m_typedTextHold.setInterval(m_seams.typedTextHoldInterval);
    connect(&m_typedTextHold, &QTimer::timeout, this, &NotePaneModel::holdTyped);
}

NotePaneModel::~NotePaneModel() = default;

void NotePaneModel::setText(const QString& text)
{
    m_text = text;
    // Started by the first change after a hold and not pushed back by later ones: while typing goes on the
    // text is held at that pace, and the last change is held as soon after it.
    if (m_state.isLoaded() && m_loadedPath && !m_typedTextHold.isActive())
        m_typedTextHold.start();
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

// ---- Saving ----

bool NotePaneModel::write(QString text, QString path, bool waitingForNewerVersion)
{
    NoteStore* store = this->store();
    if (!store)
        return false;
    const std::optional<QString> baseline =
        m_ledger.baselines.contains(path) ? std::optional<QString>(m_ledger.baselines.value(path)) : std::nullopt;
    bool wrote = false;
    try {
        const ForeignEdit::Outcome outcome = store->saveEditorText(text, path, baseline, waitingForNewerVersion);
        wrote = true;
        m_ledger.unsaved.remove(path);
        store->discardHeld(path, m_ledger.id);
        record(outcome, text, path);
        show(std::nullopt, path);
        if (m_olderCopyPath == path)
            QMetaObject::invokeMethod(this, [this, path] {
                if (m_olderCopyPath == path)
                    setOlderCopy(std::nullopt);
            }, Qt::QueuedConnection);
    } catch (const ForeignEdit::CopyKeptButSaveFailed& error) {
        m_ledger.baselines.insert(path, error.preservedText());
        hold(text, path);
        show(SaveNotice{path, SaveNotice::Kind::failed, error.description()}, std::nullopt);
    } catch (const NewerVersionDownloading& error) {
        hold(text, path);
        show(SaveNotice{path, SaveNotice::Kind::waiting, error.description()}, std::nullopt);
    } catch (const std::exception& error) {
        hold(text, path);
        show(SaveNotice{path, SaveNotice::Kind::failed, describeError(error)}, std::nullopt);
    }
    if (m_loadedPath == path)
        m_ledger.seenRevision = store->diskRevision(path);
    else if (!m_ledger.unsaved.contains(path))
        m_ledger.baselines.remove(path);
    if (m_ledger.unsaved.isEmpty())
        Q_EMIT released();
    return wrote;
}

void NotePaneModel::record(const ForeignEdit::Outcome& outcome, const QString& text, const QString& path)
{
    using Kind = ForeignEdit::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::diskWins:
    case Kind::merged:
        m_ledger.baselines.insert(path, outcome.text);
        if (m_loadedPath == path)
            replaceText(outcome.text);
        break;
    case Kind::keptBoth:
        m_ledger.baselines.insert(path, text);
        show(SaveNotice{path, SaveNotice::Kind::keptBoth, outcome.path}, std::nullopt);
        break;
    case Kind::followedMove: {
        const QString& to = outcome.path;
        const ForeignEdit::Outcome inner = outcome.inner ? *outcome.inner : ForeignEdit::Outcome::wrote();
        record(inner, text, to);
        if (m_ledger.baselines.contains(to))
            m_ledger.baselines.insert(path, m_ledger.baselines.value(to));
        else
            m_ledger.baselines.remove(path);
        // Text the pane already kept in a recovered copy, saved there again, is still the recovered text: the
        // banner keeps saying the note was moved or deleted.
        if (m_recoveredCopies.value(path) == to)
            show(SaveNotice{path, SaveNotice::Kind::recovered, to}, std::nullopt);
        else if (inner.kind != Kind::keptBoth)
            show(SaveNotice{path, SaveNotice::Kind::followed, to}, std::nullopt);
        follow(path, to);
        break;
    }
    case Kind::keptAsCopy:
        m_ledger.baselines.insert(path, text);
        m_ledger.baselines.insert(outcome.path, text);
        m_recoveredCopies.insert(path, outcome.path);
        show(SaveNotice{path, SaveNotice::Kind::recovered, outcome.path}, std::nullopt);
        follow(path, outcome.path);
        break;
    case Kind::wrote:
    case Kind::alreadyOnDisk:
        m_ledger.baselines.insert(path, text);
        break;
    case Kind::noteTrashed:
        break;
    }
}

void NotePaneModel::show(const std::optional<SaveNotice>& notice, const std::optional<QString>& ifUnsavedFor)
{
    QMetaObject::invokeMethod(this, [this, notice, ifUnsavedFor] {
        if (ifUnsavedFor && !(m_notice && isUnsavedKind(m_notice->kind) && m_notice->notePath == *ifUnsavedFor))
            return;
        if (m_notice == notice)
            return;
        m_notice = notice;
        Q_EMIT noticeChanged();
    }, Qt::QueuedConnection);
}

void NotePaneModel::hold(const QString& text, const QString& path)
{
    m_ledger.unsaved.insert(path, text);
    const std::optional<QString> baseline =
        m_ledger.baselines.contains(path) ? std::optional<QString>(m_ledger.baselines.value(path)) : std::nullopt;
    if (NoteStore* store = this->store())
        store->keepHeld(text, path, m_ledger.id, baseline);
    Q_EMIT holding();
}

void NotePaneModel::follow(const QString& from, const QString& to)
{
    m_followedTo = to;
    QMetaObject::invokeMethod(this, [this, from, to] {
        if (m_host.selection() == from)
            m_host.select(to);
    }, Qt::QueuedConnection);
}

void NotePaneModel::editorSaved(QString text, QString path)
{
    if (m_state.isLoaded())
        write(std::move(text), std::move(path), true);
}

void NotePaneModel::retrySave()
{
    if (!m_notice || !isUnsavedKind(m_notice->kind))
        return;
    const QString path = m_notice->notePath;
    const std::optional<Note> selected = selectedNote();
    if (m_state.isLoaded() && m_loadedPath == path && selected && selected->relativePath == path) {
        const QString text = m_text;
        if (m_state.isLoaded())
            write(text, path, true);
        return;
    }
    if (m_ledger.unsaved.contains(path))
        write(m_ledger.unsaved.value(path), path, true);
}

QStringList NotePaneModel::retryHeldPaths()
{
    const QHash<QString, QString> held = m_ledger.unsaved;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        write(it.value(), it.key(), false);
    QStringList paths = m_ledger.unsaved.keys();
    std::sort(paths.begin(), paths.end());
    return paths;
}

QStringList NotePaneModel::retryHeldBeforeLeaving()
{
    const QStringList paths = retryHeldPaths();
    QStringList names;
    for (const QString& path : paths)
        names << stem(path);
    return names;
}

void NotePaneModel::dismissNotice()
{
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT noticeChanged();
}

void NotePaneModel::typedTextKept(const QString& note, const QString& copy)
{
    show(SaveNotice{note, SaveNotice::Kind::replaced, copy}, std::nullopt);
}

void NotePaneModel::openFromNotice(const QString& path)
{
    dismissNotice();
    m_host.select(path);
}

bool NotePaneModel::textStillOnScreen() const
{
    if (!m_notice)
        return false;
    const std::optional<Note> selected = selectedNote();
    return m_loadedPath == m_notice->notePath && selected && selected->relativePath == m_loadedPath;
}

bool NotePaneModel::noticeNoteExists() const { return m_notice && m_host.note(m_notice->notePath).has_value(); }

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
    m_seams.look(note.url, [self, path, baseline](DiskLook look) {
        if (!self || !self->m_state.isLoaded() || self->m_loadedPath != path || self->editing()
            || self->m_text != baseline || !self->m_ledger.baselines.contains(path)
            || self->m_ledger.baselines.value(path) != baseline)
            return;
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

// ---- Title ----

QString NotePaneModel::stem(const QString& path)
{
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

QString NotePaneModel::shownName(const QString& path)
{
    const QString name = stem(path);
    return Vault::isUntitled(name) ? QString() : name;
}

void NotePaneModel::commitTitle()
{
    if (!m_loadedPath || !m_state.isLoaded())
        return;
    const QString current = shownName(*m_loadedPath);
    const auto putBack = [&] {
        m_title = current;
        Q_EMIT titleChanged();
    };
    const QString trimmed = unicode::trimmedWhitespaceAndNewlines(m_title);
    if (trimmed.isEmpty()
        || trimmed.normalized(QString::NormalizationForm_C) == current.normalized(QString::NormalizationForm_C))
        return putBack();
    const QString safe = Vault::sanitiseFilename(trimmed);
    if (Vault::isUntitled(safe)
        || safe.normalized(QString::NormalizationForm_C) == stem(*m_loadedPath).normalized(QString::NormalizationForm_C))
        return putBack();
    const std::optional<Note> note = m_host.note(*m_loadedPath);
    if (!note)
        return putBack();
    m_renaming = true;
    const std::optional<QString> renamed = m_host.renameNote(*note, trimmed);
    m_renaming = false;
    if (!renamed)
        return putBack();
    const QString old = *m_loadedPath;
    const QString now = *renamed;
    m_loadedPath = now;
    if (m_loadedNote) {
        m_loadedNote->relativePath = now;
        if (NoteStore* store = this->store())
            m_loadedNote->url = store->vault().url(now);
        m_loadedNote->title = stem(now);
    }
    if (m_ledger.baselines.contains(old))
        m_ledger.baselines.insert(now, m_ledger.baselines.take(old));
    if (m_ledger.unsaved.contains(old)) {
        const QString held = m_ledger.unsaved.take(old);
        m_ledger.unsaved.insert(now, held);
        if (NoteStore* store = this->store()) {
            store->discardHeld(old, m_ledger.id);
            const std::optional<QString> baseline =
                m_ledger.baselines.contains(now) ? std::optional<QString>(m_ledger.baselines.value(now)) : std::nullopt;
            store->keepHeld(held, now, m_ledger.id, baseline);
        }
    }
    if (NoteStore* store = this->store())
        m_ledger.seenRevision = store->diskRevision(now);
    m_title = shownName(now);
    Q_EMIT titleChanged();
}

bool NotePaneModel::hasEnoughText(const QString& text)
{
    const FrontmatterDoc document(text);
    const QString& body = document.body;
    int count = 0;
    for (qsizetype i = 0; i < body.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(body, i, &units);
        i += std::max<qsizetype>(units, 1);
        if (!unicode::isWhitespaceOrNewline(c) && ++count > 11)
            return true;
    }
    return false;
}

void NotePaneModel::offerTitle(const std::optional<QString>& leaving, const std::optional<QString>& arrivingAt)
{
    if (!leaving || leaving == arrivingAt)
        return;
    if (!m_state.isLoaded())
        return;
    if (arrivingAt) {
        const std::optional<VaultIndexedKind> kind = Vault::indexedKind(*arrivingAt);
        if (kind && *kind != VaultIndexedKind::note)
            return;
    }
    if (!Vault::isUntitled(*leaving) || !hasEnoughText(m_text) || !m_host.assistantCanAsk())
        return;
    if (!m_host.note(*leaving) || m_host.titleDeclined(*leaving))
        return;
    if (m_host.pendingTitleProposalPath() == leaving)
        return;
    m_host.proposeTitle(*leaving, stem(*leaving), m_text);
}

// ---- Links and attachments ----

namespace {

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The note a link names, found as the index resolves links: by the note's path, its path without extension
// or its name, compared by link key (case and note extension ignored); among several, the one in the linking
// note's folder, else the shallowest, else the shortest path.
std::optional<QString> resolveLink(const QString& target, const std::vector<Note>& notes,
                                   const std::optional<QString>& from)
{
    const QString key = NoteIndex::linkKey(target);
    if (key.isEmpty())
        return std::nullopt;
    QStringList candidates;
    for (const Note& note : notes) {
        const QString& path = note.relativePath;
        const qsizetype slash = path.lastIndexOf(u'/');
        const qsizetype dot = path.lastIndexOf(u'.');
        const QString withoutExtension = dot > slash ? path.left(dot) : path;
        if (NoteIndex::linkKey(path) == key || NoteIndex::linkKey(withoutExtension) == key
            || NoteIndex::linkKey(note.name()) == key)
            candidates << path;
    }
    return NoteIndex::chooseLinkTarget(candidates, from ? folderOf(*from) : QString());
}

} // namespace

void NotePaneModel::openOrCreate(const QString& target)
{
    const QString trimmed = unicode::trimmedSpaces(target);
    const std::optional<VaultIndexedKind> kind = Vault::indexedKind(trimmed);
    if (kind == VaultIndexedKind::page || kind == VaultIndexedKind::stylesheet) {
        const std::optional<QString> document = m_host.documentLinkedAs(target, m_loadedPath);
        if (!document) {
            m_host.setFolderError(QStringLiteral("No page named “") + target
                                  + QStringLiteral("” is in this note's folder or at the top of the vault."));
            return;
        }
        m_host.openDocument(*document);
        return;
    }
    for (const Note& note : m_host.notes()) {
        if (note.name().compare(target, Qt::CaseInsensitive) == 0) {
            m_host.select(note.relativePath);
            return;
        }
    }
    // A link written with its extension or its folder names the note the links pane resolves it to.
    if (const std::optional<QString> resolved = resolveLink(trimmed, m_host.notes(), m_loadedPath)) {
        m_host.select(*resolved);
        return;
    }
    NoteStore* store = this->store();
    if (!store)
        return;
    // A missing note is created under its own name: a note extension is not doubled, and a folder written in
    // the link is where it goes (unless it leads out of the vault, when the whole target names it as before).
    QString name = trimmed.isEmpty() ? target : trimmed;
    if (kind == VaultIndexedKind::note)
        name = name.left(name.lastIndexOf(u'.'));
    QString folder;
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash > 0 && slash + 1 < name.size() && !Vault::leavesVault(name)) {
        folder = name.left(slash);
        name = name.mid(slash + 1);
    }
    try {
        const Note created = store->vault().createNote(name, folder, QStringLiteral("# ") + name + QStringLiteral("\n\n"));
        m_host.reload();
        m_host.select(created.relativePath);
    } catch (...) {
        // Silent, as a failed attachment is: the link simply does not open.
    }
}

QString NotePaneModel::embedFor(const QString& relativePath)
{
    QString encoded;
    encoded.reserve(relativePath.size() + 8);
    for (const QChar c : relativePath) {
        switch (c.unicode()) {
        case u' ': encoded += QStringLiteral("%20"); break;
        case u'%': encoded += QStringLiteral("%25"); break;
        case u'(': encoded += QStringLiteral("%28"); break;
        case u')': encoded += QStringLiteral("%29"); break;
        case u'<': encoded += QStringLiteral("%3C"); break;
        case u'>': encoded += QStringLiteral("%3E"); break;
        default: encoded += c;
        }
    }
    return Vault::attachmentEmbed(encoded);
}

std::optional<QString> NotePaneModel::attach(const QByteArray& data, const QString& ext,
                                             const std::optional<QString>& preferredStem)
{
    NoteStore* store = this->store();
    if (!store)
        return std::nullopt;
    QString path;
    try {
        path = store->vault().saveAttachment(data, ext, preferredStem, m_seams.now());
    } catch (...) {
        return std::nullopt;
    }
    m_host.refreshFolders();
    return embedFor(path);
}

// ---- Reminder ----

void NotePaneModel::setReminder(const std::optional<QDateTime>& date)
{
    if (!m_state.isLoaded())
        return;
    const std::optional<Note> selected = selectedNote();
    if (!selected || m_loadedPath != selected->relativePath)
        return;
    flushEditor();
    const QString rewritten = NoteReminder::setting(date, m_text, ReminderCalendar::current());
    setShowReminder(false);
    if (rewritten == m_text)
        return;
    replaceText(rewritten);
    if (m_state.isLoaded())
        write(rewritten, selected->relativePath, true);
    if (date && onReminderSet)
        onReminderSet();
}

} // namespace vesk
