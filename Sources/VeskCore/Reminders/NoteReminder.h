#pragma once

// A note's reminder lives in its own frontmatter: `remind` holds the local date and time at which the note is
// due, written exactly as "yyyy-MM-ddTHH:mm" and read leniently; the optional `repeat` holds one of five
// repeat rules, read with aliases and written as its plain word. These functions are the only readers and
// writers of the two keys. Every untouched frontmatter line survives a rewrite byte for byte.
//
// Pure functions of their arguments: any thread may call them. None fails; an unreadable value is simply no
// reminder or no rule. The calendar passed in is the one whose zone defines local time (the current one).

#include "Markdown/FrontmatterDoc.h"
#include "Reminders/ReminderCalendar.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vesk::NoteReminder {

inline const QString key = QStringLiteral("remind");
inline const QString repeatKey = QStringLiteral("repeat");

// The repeat rules, in their fixed order. The raw value is the word written into a note.
enum class Repeat { daily, weekdays, weekly, monthly, yearly };

inline constexpr std::array<Repeat, 5> allRepeats = {Repeat::daily, Repeat::weekdays, Repeat::weekly,
                                                     Repeat::monthly, Repeat::yearly};

QString rawValue(Repeat rule);
// Exactly one of the five raw values, letter case included.
std::optional<Repeat> repeatFromRawValue(QStringView raw);
// A rule from a frontmatter value: the first stretch without "#", trimmed and lower-cased, compared with
// the words and aliases ("every day", "everyday", "weekday", "every weekday", "every week", "every month",
// "annually", "every year").
std::optional<Repeat> repeatFromValue(QStringView value);

// The moment a `remind` value denotes: "y-M-d" with an optional time "H:m" (seconds ignored) after a "T" or
// a space, 09:00 without a time; absent when it does not read or a field is out of range.
std::optional<QDateTime> date(QStringView value, const ReminderCalendar& calendar);
// The written form: "%04d-%02d-%02dT%02d:%02d" of the local fields, seconds dropped.
QString format(const QDateTime& date, const ReminderCalendar& calendar);
// Year, month, day, hour and minute of the moment: the fields of the written form.
DateComponents components(const QDateTime& date, const ReminderCalendar& calendar);

// The note's reminder: its first `remind` entry read as above. A value typed as a date-time keeps its
// written text, so "remind: 2025-03-07T14:30:15" rings at 14:30.
std::optional<QDateTime> reminder(QStringView text, const ReminderCalendar& calendar);
// The note's repeat rule, read independently of `remind`.
std::optional<Repeat> repeatRule(QStringView text);

// The text with the reminder set to `date` keeping the note's rule (only while the note already has a
// readable reminder), or with both keys removed when `date` is absent.
QString setting(const std::optional<QDateTime>& date, QStringView text, const ReminderCalendar& calendar);
// The text with both keys set (`repeat` removed when `rule` is absent) or, without a date, both removed. A
// removal from a note that holds neither key returns the text unchanged; one that leaves no key drops the
// whole frontmatter block and the line breaks at the start of the body.
QString setting(const std::optional<QDateTime>& date, const std::optional<Repeat>& rule, QStringView text,
                const ReminderCalendar& calendar);

// A changed document's text, ending with a line break, and with a blank line after the closing fence when
// the note holds nothing but frontmatter.
QString finished(const FrontmatterDoc& doc);

// The text of a new reminder note: "---\nremind: <date>\n---\n\n".
QString templateText(const QDateTime& date, const ReminderCalendar& calendar);

} // namespace vesk::NoteReminder
