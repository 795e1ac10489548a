#include "Model/NotePane/NotePaneModel.h"

#include "Model/Session/VaultSession.h"

#include "Support/Error.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <utility>

// The note pane: saving the editor's text, holding what could not be saved, and the save notices.

namespace vesk {

namespace {

bool isUnsavedKind(SaveNotice::Kind kind) { return kind == SaveNotice::Kind::failed || kind == SaveNotice::Kind::waiting; }

// Whether every line of `lines` (blank ones aside) is in `text`, whole or as part of a longer line: a line
// the user went on typing on is still there.
bool holdsEveryLine(const QString& text, const QString& lines)
{
    for (QStringView line : QStringView(lines).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const bool blank = std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
        if (!blank && !text.contains(line))
            return false;
    }
    return true;
}

} // namespace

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
        // The text is also no longer held where it went: when the session saw the note move before this save,
        // it moved the held file along to the note's new path, where no later save of this pane may come.
        for (const ForeignEdit::Outcome* step = &outcome; step; step = step->inner ? &*step->inner : nullptr)
            if ((step->kind == ForeignEdit::Outcome::Kind::followedMove
                 || step->kind == ForeignEdit::Outcome::Kind::keptAsCopy)
                && step->path != path)
                store->discardHeld(step->path, m_ledger.id);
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
        std::optional<SaveNotice> next = notice;
        if (!next && m_notice && !m_notice->alsoKept.isEmpty() && m_copyNotice) {
            // A save went through after a failed one: back to the notice of the copies, with those still there.
            next = m_copyNotice;
            next->alsoKept.clear();
        }
        if (next && m_notice)
            next->alsoKept = copiesStillNamed(*m_notice, *next);
        if (next && next->namesACopy())
            m_copyNotice = next;
        if (m_notice == next)
            return;
        m_notice = next;
        Q_EMIT noticeChanged();
    }, Qt::QueuedConnection);
}

QStringList NotePaneModel::copiesStillNamed(const SaveNotice& shown, const SaveNotice& next) const
{
    // A sync service that writes the note again and again can make a save raise one notice after another;
    // each copy a save made stays named until the user dismisses the banner or the copy is gone.
    QStringList named = next.alsoKept;
    QStringList candidates = shown.alsoKept;
    if (shown.namesACopy())
        candidates << shown.payload;
    NoteStore* store = this->store();
    for (const QString& copy : std::as_const(candidates)) {
        if (named.contains(copy) || (next.namesACopy() && next.payload == copy))
            continue;
        if (store && !QFileInfo::exists(store->vault().url(copy)))
            continue;
        named << copy;
    }
    return named;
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
    m_copyNotice.reset();
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT noticeChanged();
}

void NotePaneModel::typedTextKept(const QString& note, const QString& copy)
{
    show(SaveNotice{note, SaveNotice::Kind::replaced, copy}, std::nullopt);
}

void NotePaneModel::typedTextReplaced(const QString& note, const QString& typed, bool* stillShown)
{
    if (!stillShown || !m_state.isLoaded() || m_loadedPath != note)
        return;
    // The typed text is what this pane last wrote to the note: the editor's text is the same typing, later.
    // Keys typed since may have changed the saved lines themselves (a list item nested with Tab and numbered
    // anew, a word taken back): the user's own later state of the text goes into the note, and an earlier
    // state of it is no text to keep beside the note.
    const bool savedHere = m_ledger.baselines.contains(note) && m_ledger.baselines.value(note) == typed;
    if (!savedHere && !holdsEveryLine(m_text, typed))
        return;
    *stillShown = true;
    saveOverReplacedText(note);
}

void NotePaneModel::saveOverReplacedText(const QString& path)
{
    // Without a baseline the save rules take neither side: the disk's version is kept as a conflict copy
    // (the one of a burst of outside writes, where there is one) and the editor's text is written.
    m_ledger.baselines.remove(path);
    if (editing())
        flushEditor();
    else
        write(m_text, path, true);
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

} // namespace vesk
