/*
 * Checks how typed phrases become reminder moments, removals or nothing, and which preset moments
 * are offered at different hours. Phrases are read against a fixed Tuesday at 10:00 unless a case
 * passes its own time, which makes each expected date a matter of plain counting. NR::parse gives
 * a moment or nothing; NR::parseIntent wraps the same reading and adds removal as a third outcome.
 * The presets are checked by label and by date, including the hours at which some of them drop
 * out.
 */
#include "Reminders/ReminderPhrases.h"
#include "Reminders/BerlinTime.h"

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// Tuesday 10 June 2025.
const QDateTime tuesday10 = at(2025, 6, 10, 10, 0);

// An empty result means that the phrase was not understood or names a moment that cannot be used.
std::optional<QDateTime> parsed(const char* phrase, const QDateTime& now = tuesday10)
{
    return NR::parse(QString::fromUtf8(phrase), now, berlin);
}

} // namespace

TEST(ReminderPhrases, RelativeOffsetsRoundUpToTheMinute)
{
    // 10:00:30 plus five minutes is 10:05:30, which rounds up to 10:06, so the reminder never
    // comes earlier than asked.
    EXPECT_EQ(parsed("in 5 min", at(2025, 6, 10, 10, 0, 30)), at(2025, 6, 10, 10, 6));
    EXPECT_EQ(parsed("in 5 min"), at(2025, 6, 10, 10, 5));
    EXPECT_EQ(parsed("In 2 Hours"), at(2025, 6, 10, 12, 0));
    EXPECT_EQ(parsed("in 2h"), at(2025, 6, 10, 12, 0));
    EXPECT_EQ(parsed("  in 2hrs "), at(2025, 6, 10, 12, 0));
    EXPECT_EQ(parsed("in 3 weeks"), at(2025, 7, 1, 10, 0));
    // Days are counted on the calendar. Berlin's clocks go forward on 30 March 2025, so this day
    // has 23 hours; adding 24 would give 11:00.
    EXPECT_EQ(parsed("in 1 day", at(2025, 3, 29, 10, 0)), at(2025, 3, 30, 10, 0)); // across the clock change
    // Not after now, yet a relative offset is taken as it is.
    EXPECT_EQ(parsed("in 0 min"), tuesday10);
    EXPECT_EQ(parsed("in 0 min", at(2025, 6, 10, 10, 0, 1)), at(2025, 6, 10, 10, 1));
    // Counts too large for the calendar or an int are no offset, and nothing else reads them.
    EXPECT_EQ(parsed("in 99999999999999999999 weeks"), std::nullopt);
    // This count still fits a 32-bit int, but the same span in days, seven times as many, does
    // not.
    EXPECT_EQ(parsed("in 2147483647 weeks"), std::nullopt);
    // Words and bare counts are not relative offsets.
    EXPECT_EQ(parsed("in two hours"), std::nullopt);
    EXPECT_EQ(parsed("2 hours"), std::nullopt);
}

TEST(ReminderPhrases, Removals)
{
    // Capitals, closing punctuation and an added "reminder" or "me" make no difference.
    for (const char* phrase : {"No reminder!", "none.", "Off", "never", "remove", "Delete reminder", "stop reminding",
                               "clear", "stop reminding me"}) {
        SCOPED_TRACE(phrase);
        EXPECT_TRUE(NR::isRemoval(QString::fromUtf8(phrase)));
        EXPECT_EQ(NR::parseIntent(QString::fromUtf8(phrase), tuesday10, berlin), NR::PhraseIntent::remove());
    }
    // A removal word has to make up the whole phrase. "remove it" or "cancel lunch" must not
    // delete a reminder, and blank input is unknown, not a removal.
    for (const char* phrase : {"remove it", "cancel lunch", "no", "don't remind me", "", "   "}) {
        SCOPED_TRACE(phrase);
        EXPECT_FALSE(NR::isRemoval(QString::fromUtf8(phrase)));
        EXPECT_EQ(NR::parseIntent(QString::fromUtf8(phrase), tuesday10, berlin), NR::PhraseIntent::unknown());
    }
}

TEST(ReminderPhrases, DayWordsTakeNineUnlessATimeIsMentioned)
{
    EXPECT_EQ(parsed("tomorrow"), at(2025, 6, 11, 9, 0));
    EXPECT_EQ(parsed("tomorrow morning"), at(2025, 6, 11, 9, 0));
    // Words for parts of the day stand for fixed hours: morning is 9:00, noon 12:00, evening 18:00
    // and tonight 20:00.
    EXPECT_EQ(parsed("tomorrow evening"), at(2025, 6, 11, 18, 0));
    EXPECT_EQ(parsed("tomorrow 3pm"), at(2025, 6, 11, 15, 0));
    EXPECT_EQ(parsed("Tomorrow at 9"), at(2025, 6, 11, 9, 0));
    EXPECT_EQ(parsed("tomorrow 15:30"), at(2025, 6, 11, 15, 30));
    EXPECT_EQ(parsed("tomorrow 12am"), at(2025, 6, 11, 0, 0));
    EXPECT_EQ(parsed("tonight"), at(2025, 6, 10, 20, 0));
    EXPECT_EQ(parsed("today at noon"), at(2025, 6, 10, 12, 0));
    EXPECT_EQ(parsed("day after tomorrow"), at(2025, 6, 12, 9, 0));
    // Exactly seven days on, so a Tuesday leads to the next Tuesday, not to the following Monday.
    EXPECT_EQ(parsed("next week"), at(2025, 6, 17, 9, 0));
    // A time alone is its next occurrence.
    EXPECT_EQ(parsed("3pm"), at(2025, 6, 10, 15, 0));
    // 9:30 has passed at 10:00, so it moves to tomorrow, while 3pm above is still ahead and stays
    // today.
    EXPECT_EQ(parsed("9:30 am"), at(2025, 6, 11, 9, 30));
    // The check for a time is loose and accepts a time word inside a longer one, unlike the check
    // for weekdays below, which wants whole words.
    EXPECT_TRUE(NR::mentionsTime(u"afternoonish"));
    EXPECT_TRUE(NR::mentionsTime(u"at 9"));
    EXPECT_FALSE(NR::mentionsTime(u"tomorrow"));
}

TEST(ReminderPhrases, WeekdaysRollForwardAWeek)
{
    EXPECT_EQ(parsed("friday"), at(2025, 6, 13, 9, 0));
    EXPECT_EQ(parsed("Fri 3pm"), at(2025, 6, 13, 15, 0));
    // "tuesday" typed on Tuesday at 10:00 is today 09:00, past: one week on.
    EXPECT_EQ(parsed("tuesday"), at(2025, 6, 17, 9, 0));
    // Today's 8:00 is still an hour ahead here, but "next" rules out today and leads to the 17th.
    EXPECT_EQ(parsed("next tuesday 8am", at(2025, 6, 10, 7, 0)), at(2025, 6, 17, 8, 0));
    EXPECT_TRUE(NR::mentionsWeekday(u"monday's meeting"));
    EXPECT_TRUE(NR::mentionsWeekday(u"FRI"));
    // A letter or digit straight after the name makes it another word, while an apostrophe ends
    // it. "next month" likewise must not match through its "mon".
    EXPECT_FALSE(NR::mentionsWeekday(u"fridays"));
    EXPECT_FALSE(NR::mentionsWeekday(u"sunday7"));
    EXPECT_FALSE(NR::mentionsWeekday(u"next month"));
}

TEST(ReminderPhrases, ExplicitDatesRollAYearUnlessTheYearIsWritten)
{
    // 7 March 2025 is past, and with no year written the date moves to 2026; 7 July below is still
    // ahead and stays in 2025.
    EXPECT_EQ(parsed("march 7"), at(2026, 3, 7, 9, 0));
    EXPECT_EQ(parsed("7th of July at 14:00"), at(2025, 7, 7, 14, 0));
    EXPECT_EQ(parsed("Jul 7, 2026"), at(2026, 7, 7, 9, 0));
    EXPECT_EQ(parsed("2025-12-24 6pm"), at(2025, 12, 24, 18, 0));
    // Slashed dates are read month first.
    EXPECT_EQ(parsed("12/24"), at(2025, 12, 24, 9, 0));
    // A written year is binding, so a past date is refused instead of being moved to a later year.
    EXPECT_EQ(parsed("march 7 2024"), std::nullopt);
    EXPECT_EQ(NR::parseIntent(u"march 7 2024", tuesday10, berlin), NR::PhraseIntent::unknown());
    // A day that does not exist gives nothing; it does not spill over into March.
    EXPECT_EQ(parsed("february 30"), std::nullopt);
    EXPECT_EQ(NR::parseIntent(u"tomorrow 3pm", tuesday10, berlin), NR::PhraseIntent::set(at(2025, 6, 11, 15, 0)));
}

TEST(ReminderQuickPicks, PresetsThroughTheDay)
{
    const auto labels = [](const std::vector<NR::QuickPick>& picks) {
        QStringList result;
        for (const auto& pick : picks)
            result.append(pick.label);
        return result;
    };
    const auto morning = NR::quickPicks(tuesday10, berlin);
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(morning.size(), 5u);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(morning[0], (NR::QuickPick{"Later today", at(2025, 6, 10, 13, 0)}));
    EXPECT_EQ(morning[1], (NR::QuickPick{"This evening", at(2025, 6, 10, 18, 0)}));
    EXPECT_EQ(morning[2], (NR::QuickPick{"Tomorrow morning", at(2025, 6, 11, 9, 0)}));
    EXPECT_EQ(morning[3], (NR::QuickPick{"Next Monday", at(2025, 6, 16, 9, 0)}));
    EXPECT_EQ(morning[4], (NR::QuickPick{"In a week", at(2025, 6, 17, 9, 0)}));

    const auto half4 = NR::quickPicks(at(2025, 6, 10, 16, 30), berlin);
    EXPECT_EQ(labels(half4), (QStringList{"Later today", "Tomorrow morning", "Next Monday", "In a week"}));
    // Three hours on, rounded up to the full hour: 16:30 gives 19:30 and so 20:00, and 17:10 below
    // gives 20:10 and so 21:00.
    EXPECT_EQ(half4[0].date, at(2025, 6, 10, 20, 0));
    const auto ten5 = NR::quickPicks(at(2025, 6, 10, 17, 10), berlin);
    EXPECT_EQ(labels(ten5), (QStringList{"Later today", "Tomorrow morning", "Next Monday", "In a week"}));
    EXPECT_EQ(ten5[0].date, at(2025, 6, 10, 21, 0));
    EXPECT_EQ(labels(NR::quickPicks(at(2025, 6, 10, 18, 0), berlin)),
              (QStringList{"Tomorrow morning", "Next Monday", "In a week"}));
    // Sunday: next Monday is tomorrow morning. Monday 08:00: today's 09:00 comes before tomorrow morning.
    EXPECT_EQ(labels(NR::quickPicks(at(2025, 6, 15, 19, 0), berlin)), (QStringList{"Tomorrow morning", "In a week"}));
    const auto monday = NR::quickPicks(at(2025, 6, 16, 8, 0), berlin);
    EXPECT_EQ(labels(monday), (QStringList{"Later today", "This evening", "Tomorrow morning", "In a week"}));
    // A week from the 16th is again a Monday, at the usual 9:00 and not at the current 8:00.
    EXPECT_EQ(monday.back().date, at(2025, 6, 23, 9, 0));
}

TEST(ReminderQuickPicks, SnoozedCutsToTheMinute)
{
    // 11:00:42 loses its seconds and becomes 11:00, where a typed "in 60 min" would round up to
    // 11:01.
    EXPECT_EQ(NR::snoozed(at(2025, 6, 10, 10, 0, 42), 60, berlin), at(2025, 6, 10, 11, 0));
}
