#pragma once

// Quick ways to set a reminder: a few presets for the current moment, and typed phrases ("tomorrow 3pm",
// "in 2 hours", "remove") read into a moment, a removal or nothing understood.
//
// Every rule takes the reference moment `now` and the calendar (the current one) as arguments, the date
// detector included, so nothing here reads the clock. Pure functions; any thread; nothing fails.

#include "Reminders/ReminderCalendar.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vesk::NoteReminder {

// What a typed phrase asks for: a moment, the removal of the reminder, or neither.
struct PhraseIntent {
    enum class Kind { set, remove, unknown };
    Kind kind = Kind::unknown;
    QDateTime date; // set only

    static PhraseIntent set(const QDateTime& date) { return {Kind::set, date}; }
    static PhraseIntent remove() { return {Kind::remove, {}}; }
    static PhraseIntent unknown() { return {Kind::unknown, {}}; }
    friend bool operator==(const PhraseIntent&, const PhraseIntent&) = default;
};

struct QuickPick {
    QString label; // shown unchanged
    QDateTime date;
    friend bool operator==(const QuickPick&, const QuickPick&) = default;
};

// A removal first, else the moment the phrase names, else unknown.
PhraseIntent parseIntent(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar);
// "none", "off", "never", "no reminder(s)" as the whole phrase; or a first word "remove", "delete", "clear",
// "cancel" or "stop" that stands alone or comes with a word beginning with "remind".
bool isRemoval(QStringView phrase);
// The future moment a phrase names: a relative offset ("in 5 min"), else the first date expression found
// by the detector below, at 09:00 unless the phrase mentions a time, rolled a week (weekday phrases) or a
// year (others without an explicit year) forward when it has passed. Absent when nothing after `now`.
std::optional<QDateTime> parse(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar);
// Time words anywhere ("noon", "midnight", "morning", "evening", "afternoon", "tonight") or a clock time
// ("3pm", "3 pm", "10:30", "at 9").
bool mentionsTime(QStringView phrase);
// One of the weekday words, full or three letters, as a whole word.
bool mentionsWeekday(QStringView phrase);

// The date detector: the first date expression of an English phrase and the moment it denotes, resolved
// against `now`. Understood: "today", "tonight", "tomorrow", "day after tomorrow", weekday names (full or
// short, with "this" or "next"), "next week", "next month", month-name dates ("march 7", "7th of March",
// "Mar 7, 2026"), numeric dates ("2026-03-07", "3/7", "3/7/2026"), clock times ("3pm", "3:30 pm", "15:30",
// "at 9", "noon", "midnight") and day-part words ("morning" 09:00, "afternoon" 15:00, "evening" 18:00,
// "tonight" 20:00). A date without a time is taken at 12:00; a time without a date is its next occurrence.
std::optional<QDateTime> detectDate(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar);

// The presets for `now`, strictly increasing: "Later today", "This evening", "Tomorrow morning", "Next
// Monday", "In a week", each only when it exists, lies after `now` and after the pick before it.
std::vector<QuickPick> quickPicks(const QDateTime& now, const ReminderCalendar& calendar);

// `minutes` minutes after `date`, cut to the whole minute.
QDateTime snoozed(const QDateTime& date, int minutes, const ReminderCalendar& calendar);

} // namespace vesk::NoteReminder
