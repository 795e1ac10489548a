#pragma once

// The reminder queries of the note index: the vault's reminder list (from the `remind`, `repeat` and
// `priority` rows of the `properties` table), the set of flagged notes, and whether a note is a kept copy
// of a note beside it (a copy's reminder is silenced while its base note exists in the same folder). No
// note file is read.
//
// Failures of the index end a query silently with what was read: a closed index gives an empty list and
// set, and no note counts as a silenced copy. Any thread may call them; each holds the index lock while its
// statement runs.

#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderSchedule.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk {

class NoteIndex;

namespace ReminderQueries {

// The marker the external-edit rules give the copies they keep beside a note, at the end of a file stem:
// " (recovered)", " (recovered 2)", " (conflict from <device>)", with optional trailing numbers.
const QRegularExpression& keptCopyPattern();

// Every reminder of the vault, ordered by when it next falls due (a repeating one by its next occurrence
// after `now`), then by path. Notes without a readable `remind` and silenced copies are left out.
std::vector<NoteIndexReminder> reminders(const NoteIndex& index, const ReminderCalendar& calendar,
                                         const QDateTime& now);
// Paths of the notes whose `priority` reads as flagged (items of a list value count).
QSet<QString> flaggedNotes(const NoteIndex& index);
// For a kept copy whose base note exists in the same folder (indexed or pending, any note extension), the
// base stem; otherwise absent.
std::optional<QString> silencedCopy(const NoteIndex& index, const QString& path);
// The same rule over a stem set supplied on demand: `noteStems` is called only when the name looks like a
// kept copy.
std::optional<QString> silencedCopy(const QString& path, const std::function<QSet<QString>()>& noteStems);
// The vault-relative path without its extension of every note file the index knows, indexed or pending.
QSet<QString> noteStemsInVault(const NoteIndex& index);

} // namespace ReminderQueries

} // namespace vesk
