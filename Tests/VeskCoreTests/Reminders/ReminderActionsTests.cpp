/*
 * Checks what snooze and done make of a note's text at a given moment. applying does not touch a
 * file: it answers with nothing, with the new text to write, or with a time for a local snooze.
 * Which one comes back depends on whether the reminder can be read and whether it has a valid
 * repeat rule.
 */
#include "Reminders/ReminderActions.h"
#include "Reminders/BerlinTime.h"

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// The frontmatter passed in has to end with its own line break, or the closing --- would join its
// last line.
QString note(const QString& frontmatter)
{
    return QStringLiteral("---\n") + frontmatter + QStringLiteral("---\n\nBody\n");
}

} // namespace

TEST(ReminderActions, NothingWithoutAReadableReminder)
{
    const QDateTime now = at(2025, 3, 7, 9, 15);
    for (const QString& text : {QStringLiteral("Body\n"), note("repeat: daily\n"), note("remind: [2025-03-07]\n"),
                                note("remind: soon\nrepeat: daily\n")}) {
        EXPECT_EQ(NR::applying(NR::ActionKind::snooze, text, now, berlin), NR::ActionOutcome::nothing());
        EXPECT_EQ(NR::applying(NR::ActionKind::done, text, now, berlin), NR::ActionOutcome::nothing());
    }
}

TEST(ReminderActions, SnoozeRewritesAOneTimeReminderAndAsksARepeatingOneForALocalSnooze)
{
    // The hour counts from now, not from the due time, and seconds are dropped: 09:15:42 gives
    // 10:15.
    EXPECT_EQ(NR::applying(NR::ActionKind::snooze, note("remind: 2025-03-07T09:00\n"), at(2025, 3, 7, 9, 15, 42), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-07T10:15\n")));
    // An unreadable rule makes this a one-time reminder, so the note is rewritten and the repeat
    // line goes. The added hour crosses midnight into 8 March.
    EXPECT_EQ(NR::applying(NR::ActionKind::snooze, note("remind: 2025-03-07T23:00\nrepeat: fortnightly\n"),
                           at(2025, 3, 7, 23, 30), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-08T00:30\n")));
    // The note stays as it is, because its remind line carries the 09:00 that later occurrences
    // are counted from.
    EXPECT_EQ(NR::applying(NR::ActionKind::snooze, note("remind: 2025-03-07T09:00\nrepeat: daily\n"),
                           at(2025, 3, 7, 9, 15, 42), berlin),
              NR::ActionOutcome::localSnooze(at(2025, 3, 7, 10, 15)));
}

// Now is Friday at 15:00. The daily 14:30 has passed for today, so Saturday the 8th is next. The
// weekday reminder on Monday the 10th is still ahead, so it moves on to Tuesday the 11th.
TEST(ReminderActions, DoneRemovesOrMovesToTheNextOccurrence)
{
    EXPECT_EQ(NR::applying(NR::ActionKind::done, note("remind: 2025-03-07T09:00\n"), at(2025, 3, 7, 9, 5), berlin),
              NR::ActionOutcome::write(QStringLiteral("Body\n")));
    // Due in the past: the first occurrence after now.
    EXPECT_EQ(NR::applying(NR::ActionKind::done, note("remind: 2025-03-03T14:30\nrepeat: daily\n"),
                           at(2025, 3, 7, 15, 0), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-08T14:30\nrepeat: daily\n")));
    // Done early: the occurrence after the due one.
    EXPECT_EQ(NR::applying(NR::ActionKind::done, note("remind: 2025-03-10T14:30\nrepeat: weekdays\n"),
                           at(2025, 3, 7, 15, 0), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-11T14:30\nrepeat: weekdays\n")));
}

TEST(ReminderActions, DoneKeepsTheTimeOfDayWrittenWithSeconds)
{
    // Typed as a YAML date-time; the reminder still falls at 14:30 and moves on at 14:30.
    EXPECT_EQ(NR::applying(NR::ActionKind::done, note("remind: 2025-03-07T14:30:00\nrepeat: daily\n"),
                           at(2025, 3, 7, 14, 31), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-08T14:30\nrepeat: daily\n")));
    EXPECT_EQ(NR::applying(NR::ActionKind::done, note("remind: 2025-03-07T14:30\nrepeat: weekly\n"),
                           at(2025, 3, 7, 14, 31), berlin),
              NR::ActionOutcome::write(note("remind: 2025-03-14T14:30\nrepeat: weekly\n")));
}
