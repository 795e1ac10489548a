// Reminder and priority changes the workspace makes on the user's behalf: a notification's Snooze and
// Done, removing a reminder and flagging a note from its row. Every change of a note's text goes through
// the session's write, which re-indexes the note; the session then republishes the reminders and the
// notification schedule follows them.
//
// These actions wait while the session builds its index (the reminders and flags the rows show come from
// it) and run afterwards, provided the same session is still open. A notification action whose note is
// still downloading is owed and retried after the next external reload.

#include "Model/Workspace/Workspace.h"

#include "Reminders/NotePriority.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderActions.h"
#include "Reminders/ReminderDescriptions.h"
#include "Support/Error.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultWriteError.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace vesk {

namespace {

// Callers report this kind as a newer version still on its way, which makes it a reason to wait
// rather than a lasting failure.
bool isNotCurrent(const std::exception& error)
{
    const auto* write = dynamic_cast<const VaultWriteError*>(&error);
    return write && write->kind() == VaultWriteError::Kind::notCurrent;
}

// First half of the keys in m_owedReminderSaid. forgetOwedReminderAction spells the same words out
// as literals, so the two must change together.
QString caseName(ReminderAction::Kind kind)
{
    return kind == ReminderAction::Kind::snooze ? QStringLiteral("snooze") : QStringLiteral("done");
}

// Worded to fit after "could be" and "will be" in the messages below.
QString verb(ReminderAction::Kind kind)
{
    return kind == ReminderAction::Kind::snooze ? QStringLiteral("snoozed") : QStringLiteral("marked done");
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole path. "Work/Plan.md" gives
// "Plan.md".
QString noteFileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString noteStem(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A file that has bytes but read as empty text; a size that cannot be read counts as none.
bool hasBytes(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() && info.size() >= 1;
}

// Tells an empty read that will mend itself from one that will not: in these states the content is
// still to come, in the others the read counts as failed.
bool reminderNoteWaitsForDownload(UbiquityStatus status)
{
    return status == UbiquityStatus::stale || status == UbiquityStatus::placeholder
        || status == UbiquityStatus::downloading;
}

const QString kReminderNoteNotDownloaded =
    QStringLiteral("That note hasn't downloaded yet \u2014 try again in a moment.");

} // namespace

// A clock that was set replaces the system time; otherwise the time is in UTC.
QDateTime Workspace::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

// Callers rely on three outcomes: text, absent when the note is gone, and an exception when it
// could not be read. A reader that was set takes the place of the coordinated read.
std::optional<QString> Workspace::readForRewrite(const QString& file) const
{
    return m_noteReader ? m_noteReader(file) : CoordinatedIO::readForSave(file);
}

// True means the action was put off and the caller must return at once; false means go ahead, also
// when there is no session. The retry calls the same method again, so that method repeats its own
// checks.
bool Workspace::waitingForIndex(std::function<void()> retry)
{
    if (!m_session || !m_session->indexing())
        return false;
    QPointer<VaultSession> session(m_session.get());
    // Shared because the lambda needs the handle to disconnect itself, yet the handle exists only
    // once connect has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The connection dies with the session or the workspace, which drops the action without a word.
    *connection = connect(session, &VaultSession::indexingChanged, this, [this, session, connection, retry] {
        // The signal reports any change of the indexing state, so the action keeps waiting until
        // indexing has really ended.
        if (!session || session->indexing())
            return;
        // Disconnected before the retry, so a later indexing run cannot perform the action a
        // second time.
        disconnect(*connection);
        // The action was meant for the vault of the old session; after a switch it is dropped.
        if (m_session.get() != session.data())
            return;
        retry();
    });
    return true;
}

// Reads the note, applies the transform and writes the result through the session. True means the
// note now holds the wanted text, even if nothing had to be written; on false with a session open,
// the folder error says why. removeReminder builds on this result.
bool Workspace::rewriteFromRow(const Note& note, const QString& what,
                               const std::function<QString(const QString&)>& transform)
{
    if (!m_session)
        return false;
    // Typed text must be in the file before it is read, or the rewrite would start from an older
    // version.
    flushPendingSaves();
    const QString named = QStringLiteral("\u201C") + note.title + QStringLiteral("\u201D");
    std::optional<QString> text;
    try {
        text = readForRewrite(note.url);
    } catch (const std::exception& error) {
        if (isNotCurrent(error))
            setFolderError(QStringLiteral("A newer version of ") + named
                           + QStringLiteral(" is still downloading \u2014 try again in a moment."));
        else if (ubiquity::isEvictionError(error))
            setFolderError(kReminderNoteNotDownloaded);
        else
            setFolderError(QStringLiteral("Couldn't change ") + what + QStringLiteral(": ") + describeError(error));
        return false;
    }
    if (!text) {
        setFolderError(QStringLiteral("Couldn't change ") + what + QStringLiteral(": ") + named
                       + QStringLiteral(" is no longer there."));
        return false;
    }
    const QString file = m_session->vault().url(note.relativePath);
    // An empty read of a file that has bytes is not the note's real text. Carrying on would write
    // the transform of an empty string over the content, so the change stops here.
    if (text->isEmpty() && hasBytes(file)) {
        if (reminderNoteWaitsForDownload(ubiquity::of(file)))
            setFolderError(kReminderNoteNotDownloaded);
        else
            setFolderError(QStringLiteral("Couldn't change ") + what + QStringLiteral(": ") + named
                           + QStringLiteral(" couldn't be read."));
        return false;
    }
    const QString changed = transform(*text);
    // Unchanged text counts as success but is not written, which spares the file and the index.
    if (changed == *text)
        return true;
    try {
        m_session->write(changed, note.url);
    } catch (const std::exception& error) {
        setFolderError(QStringLiteral("Couldn't change ") + what + QStringLiteral(": ") + describeError(error));
        return false;
    }
    return true;
}

// The note is captured by value, because the call may run again long after the row that started it
// has gone.
void Workspace::removeReminder(const Note& note)
{
    QPointer<Workspace> self(this);
    if (waitingForIndex([self, note] {
            if (self)
                self->removeReminder(note);
        }))
        return;
    const ReminderCalendar calendar = ReminderCalendar::current();
    const bool done = rewriteFromRow(note, QStringLiteral("the reminder"), [&calendar](const QString& text) {
        // Two absent values ask for the reminder to be cleared.
        return NoteReminder::setting(std::nullopt, std::nullopt, text, calendar);
    });
    // A snooze lives outside the note's text, so it has to be cancelled as well. That waits for
    // success: if the rewrite failed, the note keeps both its reminder and its snooze.
    if (done && m_options.reminders)
        m_options.reminders->cancelSnooze(note.relativePath);
}

// The result is not needed, since rewriteFromRow has already reported a failure.
void Workspace::setPriority(const Note& note, bool flagged)
{
    QPointer<Workspace> self(this);
    if (waitingForIndex([self, note, flagged] {
            if (self)
                self->setPriority(note, flagged);
        }))
        return;
    rewriteFromRow(note, QStringLiteral("the priority"),
                   [flagged](const QString& text) { return NotePriority::setting(flagged, text); });
}

// Carries out a Snooze or Done for the note at path. If the content has not arrived, the action is
// recorded by oweReminderAction and comes back through retryOwedReminderActions with retrying set.
// That flag matters only when the note has vanished: a retry then explains why the announced
// change did not happen.
void Workspace::applyReminderAction(const QString& path, ReminderAction::Kind kind, const QDateTime& tappedAt,
                                    bool retrying)
{
    if (!m_session)
        return;
    QPointer<Workspace> self(this);
    if (waitingForIndex([self, path, kind, tappedAt, retrying] {
            if (self)
                self->applyReminderAction(path, kind, tappedAt, retrying);
        }))
        return;
    flushPendingSaves();

    const QString url = m_session->vault().url(path);
    const QString title = noteStem(noteFileName(path));
    const QString quoted = QStringLiteral("\u201C") + title + QStringLiteral("\u201D");
    std::optional<QString> text;
    try {
        text = readForRewrite(url);
    } catch (const std::exception& error) {
        // Both errors mean that the current content is not here yet, so the action is kept. Any
        // other error ends it, and a recorded debt is removed.
        if (isNotCurrent(error) || ubiquity::isEvictionError(error)) {
            oweReminderAction(path, kind, tappedAt);
        } else {
            forgetOwedReminderAction(path);
            setFolderError(QStringLiteral("Couldn't update that reminder: ") + describeError(error));
        }
        return;
    }
    if (!text) {
        if (retrying) {
            forgetOwedReminderAction(path);
            setFolderError(quoted + QStringLiteral(" was moved or deleted on another device before the reminder could be ")
                           + verb(kind) + QStringLiteral(", so it wasn't changed."));
        }
        return;
    }
    // As in rewriteFromRow, an empty read of a file with bytes must not be acted on; here a
    // pending download leads to a retry instead of a message to try again.
    if (text->isEmpty() && hasBytes(url)) {
        if (reminderNoteWaitsForDownload(ubiquity::of(url))) {
            oweReminderAction(path, kind, tappedAt);
        } else {
            forgetOwedReminderAction(path);
            setFolderError(QStringLiteral("Couldn't update that reminder: ") + quoted + QStringLiteral(" couldn't be read."));
        }
        return;
    }
    // The text is readable, so the debt is settled before the outcome is known. A write that fails
    // below is reported and not retried.
    forgetOwedReminderAction(path);

    const QDateTime current = now();
    // Time counts from the tap unless 3540 seconds (59 minutes) or more have passed. A tap at
    // 09:00:00 handled at 09:58:59 still counts from 09:00:00; handled at 09:59:00 it counts from
    // that moment.
    const QDateTime reference = tappedAt.secsTo(current) >= 3540 ? current : tappedAt;
    const NoteReminder::ActionKind actionKind
        = kind == ReminderAction::Kind::snooze ? NoteReminder::ActionKind::snooze : NoteReminder::ActionKind::done;
    const NoteReminder::ActionOutcome outcome
        = NoteReminder::applying(actionKind, *text, reference, ReminderCalendar::current());
    switch (outcome.kind) {
    case NoteReminder::ActionOutcome::Kind::write:
        if (outcome.text == *text)
            return;
        try {
            m_session->write(outcome.text, url);
        } catch (const std::exception& error) {
            setFolderError(QStringLiteral("Couldn't update that reminder: ") + describeError(error));
            return;
        }
        // Reached only after a successful write, so a failed Done leaves the snooze in place.
        if (kind == ReminderAction::Kind::done && m_options.reminders)
            m_options.reminders->cancelSnooze(path);
        return;
    // This outcome leaves the file alone: the snooze is handed to the reminder centre with the
    // date that was worked out.
    case NoteReminder::ActionOutcome::Kind::localSnooze: {
        if (!m_options.reminders)
            return;
        // The file name, extension included, serves until the session's reminders offer a title
        // for this path.
        QString shownTitle = noteFileName(path);
        for (const auto& reminder : m_session->reminders())
            if (reminder.path == path) {
                shownTitle = reminder.title;
                break;
            }
        const QString body = NoteReminder::summary(*text, 120).value_or(ReminderCenter::fallbackBody);
        m_options.reminders->snooze(path, outcome.date, shownTitle, body);
        return;
    }
    case NoteReminder::ActionOutcome::Kind::nothing:
        return;
    }
}

// Keeps one action for each path, in two containers that must be filled and cleared together. A
// Done after a Snooze on the same note replaces it.
void Workspace::oweReminderAction(const QString& path, ReminderAction::Kind kind, const QDateTime& tappedAt)
{
    m_owedReminderActions.insert(path, tappedAt);
    m_owedReminderKinds.insert(path, kind);
    if (m_session)
        m_session->awaitCurrentVersion(path);
    // The sentence is shown once for each pair of action and path, such as "snooze Work/Plan.md".
    // The key outlives a retry, so a note that is still downloading does not bring the message
    // back each time.
    const QString key = caseName(kind) + u' ' + path;
    if (m_owedReminderSaid.contains(key))
        return;
    m_owedReminderSaid.insert(key);
    setFolderError(QStringLiteral("A newer version of \u201C") + noteStem(noteFileName(path))
                   + QStringLiteral("\u201D is still downloading. ") + QStringLiteral("The reminder will be ")
                   + verb(kind) + QStringLiteral(" once it arrives."));
}

// Drops the "said" keys of both kinds too, so a debt that arises later is announced again.
void Workspace::forgetOwedReminderAction(const QString& path)
{
    m_owedReminderActions.remove(path);
    m_owedReminderKinds.remove(path);
    m_owedReminderSaid.remove(QStringLiteral("snooze ") + path);
    m_owedReminderSaid.remove(QStringLiteral("done ") + path);
}

// Runs each owed action again. Those whose note is still not here put themselves back through
// oweReminderAction.
void Workspace::retryOwedReminderActions()
{
    struct Owed {
        QString path;
        ReminderAction::Kind kind;
        QDateTime tappedAt;
    };
    std::vector<Owed> owed;
    for (auto it = m_owedReminderActions.constBegin(); it != m_owedReminderActions.constEnd(); ++it)
        owed.push_back({it.key(), m_owedReminderKinds.value(it.key(), ReminderAction::Kind::snooze), it.value()});
    // Emptied before the loop, because the calls below may insert into these containers again. The
    // "said" keys stay, which keeps repeated retries quiet.
    m_owedReminderActions.clear();
    m_owedReminderKinds.clear();
    // The containers are keyed by path, so the order of the taps has to be restored: oldest first.
    std::stable_sort(owed.begin(), owed.end(), [](const Owed& a, const Owed& b) { return a.tappedAt < b.tappedAt; });
    for (const Owed& action : owed)
        applyReminderAction(action.path, action.kind, action.tappedAt, true);
}

} // namespace vesk
