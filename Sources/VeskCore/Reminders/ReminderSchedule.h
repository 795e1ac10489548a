#pragma once

// Which notification requests the vault's reminders want, and how the requests pending for the application
// must change to match them within a budget of pending requests. Also the recurrence arithmetic shared by
// the reminder list, the Done action and the scheduler: the calendar patterns of a repeat rule and the next
// occurrence of a repeating reminder.
//
// Request identifiers: "remind:" + path for a reminder whose rule needs one request (or none), "remind:" +
// path + "#" + weekday (2 to 6) for the five requests of a weekdays reminder, "snooze:" + path for a snooze.
// Other identifiers are never removed but count against the cap.
//
// Pure functions of their arguments: any thread may call them; nothing fails. A calendar search without a
// result yields the anchor.

#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

// One reminder as the index lists it; its identity is `path`.
struct NoteIndexReminder {
    QString path;  // vault-relative path of the note
    QString title; // shown for the note
    QDateTime date; // the reminder's instant; the anchor of a repeating series
    std::optional<NoteReminder::Repeat> repeatRule;
    bool flagged = false; // the note carries a flagged priority

    // The date of a one-shot reminder, else its next occurrence after `now`.
    QDateTime effective(const QDateTime& now, const ReminderCalendar& calendar) const;
    // Only a one-shot reminder earlier than `now`.
    bool isOverdue(const QDateTime& now) const { return !repeatRule && date < now; }

    friend bool operator==(const NoteIndexReminder&, const NoteIndexReminder&) = default;
};

namespace NoteReminder {

inline const QString identifierPrefix = QStringLiteral("remind:");
inline const QString snoozeIdentifierPrefix = QStringLiteral("snooze:");

// One request the reminders want.
struct Scheduled {
    QString path;
    QString title; // the notification's title
    QString identifier;
    DateComponents components; // what the calendar trigger matches
    bool repeats = false;
    bool flagged = false;
    QDateTime fires; // the next instant the request fires; orders the requests
    friend bool operator==(const Scheduled&, const Scheduled&) = default;
};

// A request pending in the notification center, as read back.
struct PendingRequest {
    QString identifier;
    DateComponents components; // empty without a calendar trigger
    bool repeats = false;
    QString title;

    // Same repeat flag, title and year to minute and weekday fields; identifiers are not compared.
    bool matches(const Scheduled& wanted) const;
    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

struct SchedulePlan {
    std::vector<Scheduled> add;  // adding a pending identifier replaces the pending request
    QStringList remove;          // ascending string order
    QStringList clearDelivered;  // subset of `remove`, same order: delivered notifications to clear too
    bool isEmpty() const { return add.empty() && remove.isEmpty(); }
    friend bool operator==(const SchedulePlan&, const SchedulePlan&) = default;
};

QString identifier(const QString& path);
QString snoozeIdentifier(const QString& path);

// Hour and minute of the anchor, plus: weekdays five patterns with weekday 2 to 6; weekly the anchor's
// weekday; monthly the anchor's day (at most 28); yearly its month and day (at most 28 in February).
std::vector<DateComponents> patterns(const QDateTime& anchor, Repeat rule, const ReminderCalendar& calendar);
// The first match of the rule's pattern strictly after `after` (a skipped local time becomes the next
// existing time, a repeated one its first occurrence). The anchor is not a lower bound.
QDateTime nextOccurrence(const QDateTime& anchor, Repeat rule, const QDateTime& after,
                         const ReminderCalendar& calendar);
QDateTime effectiveDate(const NoteIndexReminder& reminder, const QDateTime& now, const ReminderCalendar& calendar);

// The requests one reminder wants at `now`.
std::vector<Scheduled> requests(const NoteIndexReminder& reminder, const QDateTime& now,
                                const ReminderCalendar& calendar);

// The change that brings `pending` to the requests `desired` wants, soonest first, within `cap` minus the
// pending snoozes and other requests. Batches are never split.
SchedulePlan schedulePlan(const std::vector<NoteIndexReminder>& desired, const std::vector<PendingRequest>& pending,
                          const QDateTime& now, int cap, const ReminderCalendar& calendar);

// The path among `paths` that owns the identifier remainder `suffix` ("a.md" or "a.md#3"), or absent.
std::optional<QString> owner(const QString& suffix, const QSet<QString>& paths);

} // namespace NoteReminder

} // namespace vesk
