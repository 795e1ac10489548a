#pragma once

// What a notification's Snooze or Done does to a note, as a pure outcome: Snooze moves a one-time reminder
// one hour past the action (rewriting `remind`) and asks a repeating one for a single extra notification an
// hour later; Done removes a one-time reminder and moves a repeating one to its next occurrence, keeping the
// user's time of day. Nothing is read or written here; any thread may call it; it never fails.

#include "Reminders/ReminderCalendar.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

namespace vesk::NoteReminder {

enum class ActionKind { snooze, done };

struct ActionOutcome {
    enum class Kind { write, localSnooze, nothing };
    Kind kind = Kind::nothing;
    QString text;  // write: the note's complete new text
    QDateTime date; // localSnooze: the moment of the one-off notification

    static ActionOutcome write(QString text) { return {Kind::write, std::move(text), {}}; }
    static ActionOutcome localSnooze(const QDateTime& date) { return {Kind::localSnooze, {}, date}; }
    static ActionOutcome nothing() { return {}; }
    friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

// `now` is the moment the action counts from (the tap, or the current time when the tap lies 3540 seconds
// or more in the past).
ActionOutcome applying(ActionKind kind, QStringView text, const QDateTime& now, const ReminderCalendar& calendar);

} // namespace vesk::NoteReminder
