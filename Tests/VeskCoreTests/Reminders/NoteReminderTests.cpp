/*
 * Follows a reminder from its text in the frontmatter to a moment in time and back again. Reading
 * resolves the written wall time through the calendar passed in, and writing formats a moment
 * through the same calendar, so both directions have to be given the same one. The setting cases
 * compare the whole note, which also fixes key order, line endings, comments and blank lines.
 * Repeat rules are tried both as loosely typed values and as exact names.
 */
#include "Reminders/NoteReminder.h"
#include "Reminders/BerlinTime.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// Wraps the value in a full note, so each row also passes through the frontmatter parser and its
// typing of numbers, lists, quotes and nulls.
std::optional<QDateTime> readNote(const QString& value)
{
    return NR::reminder(QStringLiteral("---\nremind: ") + value + QStringLiteral("\n---\nBody\n"), berlin);
}

// The date is the same for all rows, so a row gives just the time of day. Seconds have no place
// here because reading drops them: 09:30:15 gives 09:30.
struct ReadingRow {
    const char* name;
    const char* value;
    std::optional<std::pair<int, int>> time; // hour, minute on 7 March 2025; absent: no reminder
};

} // namespace

TEST(NoteReminderReading, TableRowByRow)
{
    // A missing time means 09:00. An offset is cut off rather than applied: Berlin is at +01:00 on
    // this date, so honouring +02:00 would give 08:30 instead of 09:30. A trailing Z makes the
    // value unreadable. Month 13 and day 32 are refused by range, unlike 30 February, which the
    // calendar rolls over.
    const ReadingRow rows[] = {
        {"written form", "2025-03-07T09:30", {{9, 30}}},
        {"space for T", "2025-03-07 09:30", {{9, 30}}},
        {"no leading zeros", "2025-3-7T9:05", {{9, 5}}},
        {"date only", "2025-03-07", {{9, 0}}},
        {"empty time", "2025-03-07T", {{9, 0}}},
        {"seconds with a space", "2025-03-07 09:30:15", {{9, 30}}},
        // Typed as a YAML date-time: its written text is kept, so the time of day is read.
        {"unquoted date-time with seconds", "2025-03-07T09:30:15", {{9, 30}}},
        {"quoted date-time with seconds", "\"2025-03-07T09:30:15\"", {{9, 30}}},
        {"offset ignored", "2025-03-07T09:30+02:00", {{9, 30}}},
        {"zulu", "2025-03-07T09:30Z", std::nullopt},
        {"hour only", "2025-03-07T9", std::nullopt},
        {"two spaces", "2025-03-07  09:30", std::nullopt},
        {"month 13", "2025-13-07T09:30", std::nullopt},
        {"day 32", "2025-03-32T09:30", std::nullopt},
        {"hour 24", "2025-03-07T24:00", std::nullopt},
        {"minute 60", "2025-03-07T09:60", std::nullopt},
        {"number", "42", std::nullopt},
        {"list", "[2025-03-07T09:30]", std::nullopt},
        {"true", "true", std::nullopt},
        {"false", "false", std::nullopt},
        {"null", "null", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const ReadingRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = readNote(QString::fromUtf8(row.value));
        if (!row.time) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        // Has to stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, at(2025, 3, 7, row.time->first, row.time->second));
    }
}

TEST(NoteReminderReading, LocalTimeOfTheCalendarAndRolledOverDays)
{
    const ReminderCalendar newYork(QByteArrayLiteral("America/New_York"));
    // New York is still on winter time on 7 March, five hours behind UTC, so 09:30 there is 14:30
    // UTC.
    EXPECT_EQ(*NR::date(u"2025-03-07T09:30", newYork), QDateTime(QDate(2025, 3, 7), QTime(14, 30), QTimeZone::utc()));
    // A day past the end of its month rolls over, as the calendar resolves it.
    EXPECT_EQ(*NR::date(u"2025-02-30T10:00", berlin), at(2025, 3, 2, 10, 0));
    // A time skipped by the spring change (02:30 in Berlin on 30 March 2025) becomes the next existing time.
    EXPECT_EQ(*NR::date(u"2025-03-30T02:30", berlin), at(2025, 3, 30, 3, 0));
}

TEST(NoteReminderWriting, FormatDropsSecondsAndPadsFields)
{
    EXPECT_EQ(NR::format(at(2025, 3, 7, 9, 30, 59), berlin), QStringLiteral("2025-03-07T09:30"));
    EXPECT_EQ(NR::format(at(812, 1, 2, 3, 4), berlin), QStringLiteral("0812-01-02T03:04"));
    const DateComponents c = NR::components(at(2025, 3, 7, 9, 30, 59), berlin);
    // The 59 seconds are dropped, not rounded up to 09:31, and the last two components stay empty.
    EXPECT_EQ(c, (DateComponents{2025, 3, 7, 9, 30, std::nullopt, std::nullopt}));
}

TEST(NoteReminderRepeat, ValuesAndAliases)
{
    // Case and outer spaces are ignored and a # after a space starts a comment, so "daily # every
    // day" is daily. An unknown word gives no rule instead of a default.
    const std::pair<const char16_t*, std::optional<NR::Repeat>> rows[] = {
        {u"daily # every day", NR::Repeat::daily},
        {u"#daily", NR::Repeat::daily},
        {u" Annually ", NR::Repeat::yearly},
        {u"EVERY MONTH", NR::Repeat::monthly},
        {u"Every Weekday", NR::Repeat::weekdays},
        {u"everyday", NR::Repeat::daily},
        {u"every week", NR::Repeat::weekly},
        {u"fortnightly", std::nullopt},
        {u"#", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& [value, rule] : rows) {
        SCOPED_TRACE(QString::fromUtf16(value).toStdString());
        EXPECT_EQ(NR::repeatFromValue(value), rule);
    }
    // The raw form takes the exact lower-case name and knows no aliases.
    EXPECT_EQ(NR::repeatFromRawValue(u"weekly"), NR::Repeat::weekly);
    EXPECT_EQ(NR::repeatFromRawValue(u"Weekly"), std::nullopt);
    EXPECT_EQ(NR::repeatFromRawValue(u"every week"), std::nullopt);
}

TEST(NoteReminderSetting, NewFrontmatterAndTemplate)
{
    const QDateTime when = at(2025, 3, 7, 9, 30);
    const QString expected = QStringLiteral("---\nremind: 2025-03-07T09:30\n---\nHello\n");
    // The explicit nullopt asks for no rule. A body without a final line break gains one, so both
    // calls give the same note.
    EXPECT_EQ(NR::setting(when, std::nullopt, u"Hello\n", berlin), expected);
    EXPECT_EQ(NR::setting(when, std::nullopt, u"Hello", berlin), expected);
    EXPECT_EQ(NR::setting(when, std::nullopt, u"", berlin), QStringLiteral("---\nremind: 2025-03-07T09:30\n---\n\n"));
    EXPECT_EQ(NR::templateText(when, berlin), QStringLiteral("---\nremind: 2025-03-07T09:30\n---\n\n"));
    // The new block takes over the line endings of the body, which keeps the note from mixing two
    // kinds.
    EXPECT_EQ(NR::setting(when, std::nullopt, u"A\r\nB\r\n", berlin),
              QStringLiteral("---\r\nremind: 2025-03-07T09:30\r\n---\r\nA\r\nB\r\n"));
}

TEST(NoteReminderSetting, KeyOrderAndComments)
{
    const QString text = QStringLiteral("---\ntitle: A\n# comment\n---\nBody\n");
    // New keys go after the last existing key, ahead of the trailing comment.
    EXPECT_EQ(NR::setting(at(2025, 3, 7, 9, 30), NR::Repeat::weekdays, text, berlin),
              QStringLiteral("---\ntitle: A\nremind: 2025-03-07T09:30\nrepeat: weekdays\n# comment\n---\nBody\n"));
}

TEST(NoteReminderSetting, ChangingTheDateKeepsOnlyARuleOfAReadableReminder)
{
    const QDateTime when = at(2025, 4, 1, 8, 0);
    // Without a rule argument the old rule is carried over, rewritten under its plain name: "Every
    // Weekday" becomes weekdays. A rule with no date beside it, or one that can't be read, is
    // dropped, so a new date doesn't start repeating by surprise.
    EXPECT_EQ(NR::setting(when, u"---\nremind: 2025-03-07T09:30\nrepeat: Every Weekday\n---\nB\n", berlin),
              QStringLiteral("---\nremind: 2025-04-01T08:00\nrepeat: weekdays\n---\nB\n"));
    EXPECT_EQ(NR::setting(when, u"---\nrepeat: daily\n---\nB\n", berlin),
              QStringLiteral("---\nremind: 2025-04-01T08:00\n---\nB\n"));
    EXPECT_EQ(NR::setting(when, u"---\nremind: 2025-03-07T09:30\nrepeat: fortnightly\n---\nB\n", berlin),
              QStringLiteral("---\nremind: 2025-04-01T08:00\n---\nB\n"));
    // Duplicates of the key disappear; the first stays where it stood.
    EXPECT_EQ(NR::setting(when, u"---\nremind: x\na: 1\nremind: y\n---\nB\n", berlin),
              QStringLiteral("---\nremind: 2025-04-01T08:00\na: 1\n---\nB\n"));
}

TEST(NoteReminderSetting, Removing)
{
    // Removing the date takes the rule along. The emptied block goes with the blank line after it,
    // and a comment alone doesn't keep it; a remaining title does, and then the blank line stays
    // too.
    EXPECT_EQ(NR::setting(std::nullopt, u"---\nremind: 2025-03-07T09:30\nrepeat: daily\n---\n\nBody\n", berlin),
              QStringLiteral("Body\n"));
    EXPECT_EQ(NR::setting(std::nullopt, u"---\r\n# note\r\nremind: 2025-03-07T09:30\r\n---\r\n\r\nBody\r\n", berlin),
              QStringLiteral("Body\r\n"));
    EXPECT_EQ(NR::setting(std::nullopt, u"---\ntitle: A\nremind: 2025-03-07T09:30\nrepeat: daily\n---\n\nBody\n", berlin),
              QStringLiteral("---\ntitle: A\n---\n\nBody\n"));
    // With no reminder to remove, the text comes back exactly as it was, including the loose
    // spacing, the "..." end mark and the missing final line break.
    const QString odd = QStringLiteral("---   \ntitle:    A  \n...\nBody");
    EXPECT_EQ(NR::setting(std::nullopt, odd, berlin), odd);
    EXPECT_EQ(NR::setting(std::nullopt, u"Plain", berlin), QStringLiteral("Plain"));
}

TEST(NoteReminderFinished, EndsWithALineBreakAndABlankLineAfterFrontmatterOnly)
{
    FrontmatterDoc doc(u"---\na: 1\n---");
    EXPECT_EQ(NR::finished(doc), QStringLiteral("---\na: 1\n---\n\n"));
    FrontmatterDoc withBody(u"---\na: 1\n---\nText");
    EXPECT_EQ(NR::finished(withBody), QStringLiteral("---\na: 1\n---\nText\n"));
}
