#pragma once

// The texts that tell the user about a reminder: when a note is due ("Today at 9:30 AM", "Every Friday at
// 9:30 AM", "Overdue · 3 Mar at 9:30 AM"), the name of a repeat rule for a series, and the short summary a
// notification shows. Date pieces come from ICU for the locale given (short time style, the skeletons
// "EEEE", "d MMM" and "d MMM yy", the ordinal rules); the fixed English words are not localised.
//
// Pure functions; a new formatter is made on every call, so any thread may call them. Nothing fails.

#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk::NoteReminder {

// When a one-time moment is, relative to `now`; "Overdue · " in front when it lies before `now`.
QString describe(const QDateTime& date, const QDateTime& now, const ReminderCalendar& calendar, const QLocale& locale);
// The same with the rule's wording for a repeating reminder (never overdue).
QString describe(const QDateTime& date, const std::optional<Repeat>& rule, const QDateTime& now,
                 const ReminderCalendar& calendar, const QLocale& locale);
// The rule's name for a series anchored at `date`, without the time ("Every weekday", "Every 28th").
QString menuLabel(Repeat rule, const QDateTime& date, const ReminderCalendar& calendar, const QLocale& locale);
// The locale's ordinal numeral ("1st"), or plain digits when the locale has none.
QString ordinal(int number, const QLocale& locale);
// The first line of the note's readable text, cut to `maxLength` characters plus "…"; absent when the
// note has no such line.
std::optional<QString> summary(QStringView text, int maxLength);
// The text of the note's first `repeat` value, uninterpreted.
std::optional<QString> rawRule(QStringView text);

// The readable start of a note body, at most 1,500 characters, as CommonMark reads it: each block on lines
// of its own, without headings, rules, raw HTML, images, link targets, emphasis marks, list and task
// markers, quote marks and wiki-link brackets; a code block gives its lines without its fences.
QString readableExcerpt(QStringView noteText);

} // namespace vesk::NoteReminder
