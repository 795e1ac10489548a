/*
 * Decides what an answer to a notification does to the note, judging by the text passed in. A note
 * without a readable reminder yields nothing; otherwise the kind of action and the repeat rule
 * pick between a new text built by setting() and one extra notification.
 */
#include "Reminders/ReminderActions.h"

#include "Markdown/FrontmatterDoc.h"
#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderSchedule.h"

namespace vesk::NoteReminder {

ActionOutcome applying(ActionKind kind, QStringView text, const QDateTime& now, const ReminderCalendar& calendar)
{
    const FrontmatterDoc doc(text);
    const auto remindValue = doc.value(key);
    const auto remindText = remindValue ? remindValue->stringValue() : std::nullopt;
    if (!remindText)
        return ActionOutcome::nothing();
    const auto due = date(*remindText, calendar);
    if (!due)
        return ActionOutcome::nothing();
    const auto repeatValue = doc.value(repeatKey);
    const auto repeatText = repeatValue ? repeatValue->stringValue() : std::nullopt;
    const std::optional<Repeat> rule = repeatText ? repeatFromValue(*repeatText) : std::nullopt;

    if (kind == ActionKind::snooze) {
        // 14:30:40 plus an hour is cut to 15:30:00, since the written form has no seconds.
        const QDateTime moment = calendar.startOfMinute(now.addSecs(3600));
        if (rule)
            return ActionOutcome::localSnooze(moment);
        return ActionOutcome::write(setting(moment, std::nullopt, text, calendar));
    }

    if (!rule)
        return ActionOutcome::write(setting(std::nullopt, std::nullopt, text, calendar));
    // With due on Monday 09:00 and Done on Wednesday 10:00 the search starts on Wednesday; with
    // due still ahead it starts at due.
    const QDateTime from = *due >= now ? *due : now;
    const QDateTime next = nextOccurrence(*due, *rule, from, calendar);
    const QString rewritten = setting(next, rule, text, calendar);
    if (rewritten == text)
        return ActionOutcome::nothing();
    return ActionOutcome::write(rewritten);
}

} // namespace vesk::NoteReminder
