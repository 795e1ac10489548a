/*
 * Checks the text shown for a reminder and the one-line summary taken from its note. The moment
 * checks go mostly through one helper that fixes the current time, the zone and, by default, US
 * English, so an expected string depends on the date and the repeat rule alone. Repeating
 * reminders are anchored well in the past to show that their text comes from the rule. The summary
 * checks feed in whole notes, front matter included, and expect the first piece of readable text
 * with its Markdown removed.
 */
#include "Reminders/ReminderDescriptions.h"
#include "Reminders/BerlinTime.h"

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

const QLocale english(QStringLiteral("en_US"));
const QLocale british(QStringLiteral("en_GB"));

// Tuesday 10 June 2025, 08:00.
const QDateTime now = at(2025, 6, 10, 8, 0);

// Without a rule the date is described as a single moment. Cases that need another current time
// call NR::describe directly.
QString described(const QDateTime& date, std::optional<NR::Repeat> rule = std::nullopt, const QLocale& locale = english)
{
    return NR::describe(date, rule, now, berlin, locale);
}

} // namespace

TEST(ReminderDescriptions, OneTimeMoments)
{
    EXPECT_EQ(described(at(2025, 6, 10, 9, 30)), QStringLiteral("Today at 9:30 AM"));
    // One minute past the moment is enough for the prefix, and the day is still named relative to
    // now.
    EXPECT_EQ(NR::describe(at(2025, 6, 10, 9, 30), at(2025, 6, 10, 9, 31), berlin, english),
              QStringLiteral("Overdue · Today at 9:30 AM"));
    EXPECT_EQ(described(at(2025, 6, 11, 17, 5)), QStringLiteral("Tomorrow at 5:05 PM"));
    EXPECT_EQ(described(at(2025, 6, 13, 9, 0)), QStringLiteral("Friday at 9:00 AM"));
    EXPECT_EQ(described(at(2025, 6, 16, 7, 59)), QStringLiteral("Monday at 7:59 AM"));
    // Six days ahead at the same time or later: day and month.
    EXPECT_EQ(described(at(2025, 6, 16, 8, 0)), QStringLiteral("Jun 16 at 8:00 AM"));
    // A date in another year gains a two-digit year, while 1 June below, in the current year, has
    // none.
    EXPECT_EQ(described(at(2026, 1, 2, 8, 0)), QStringLiteral("Jan 2, 26 at 8:00 AM"));
    EXPECT_EQ(described(at(2025, 6, 1, 8, 0)), QStringLiteral("Overdue · Jun 1 at 8:00 AM"));
    // The locale's own forms of the pieces.
    EXPECT_EQ(described(at(2025, 6, 16, 8, 0), std::nullopt, british), QStringLiteral("16 Jun at 08:00"));
    for (const QString& text : {described(at(2025, 6, 10, 9, 30)), described(at(2026, 1, 2, 8, 0))}) {
        // Locale data may put a narrow no-break space (U+202F) or a no-break space (U+00A0) inside
        // a time. The text must hold plain spaces, or the comparisons above would fail on strings
        // that look identical.
        EXPECT_FALSE(text.contains(QChar(0x202F)));
        EXPECT_FALSE(text.contains(QChar(0x00A0)));
    }
}

TEST(ReminderDescriptions, RepeatingReminders)
{
    const QDateTime longAgo = at(2024, 1, 31, 9, 30); // a Wednesday
    // The anchor lies more than a year before now, yet no "Overdue" appears: a rule makes the text
    // name the pattern, not the anchor.
    EXPECT_EQ(described(longAgo, NR::Repeat::daily), QStringLiteral("Every day at 9:30 AM"));
    EXPECT_EQ(described(longAgo, NR::Repeat::weekdays), QStringLiteral("Weekdays at 9:30 AM"));
    EXPECT_EQ(described(longAgo, NR::Repeat::weekly), QStringLiteral("Every Wednesday at 9:30 AM"));
    // The anchor is on the 31st, but the monthly day is capped at 28 so that it exists in February
    // too. The yearly text below keeps 31, as January has that day each year.
    EXPECT_EQ(described(longAgo, NR::Repeat::monthly), QStringLiteral("Every 28th at 9:30 AM"));
    EXPECT_EQ(described(longAgo, NR::Repeat::yearly), QStringLiteral("Every Jan 31 at 9:30 AM"));
    EXPECT_EQ(NR::menuLabel(NR::Repeat::daily, longAgo, berlin, english), QStringLiteral("Every day"));
    EXPECT_EQ(NR::menuLabel(NR::Repeat::weekdays, longAgo, berlin, english), QStringLiteral("Every weekday"));
    EXPECT_EQ(NR::menuLabel(NR::Repeat::weekly, longAgo, berlin, english), QStringLiteral("Every Wednesday"));
    EXPECT_EQ(NR::menuLabel(NR::Repeat::monthly, at(2025, 6, 2, 9, 0), berlin, english), QStringLiteral("Every 2nd"));
    EXPECT_EQ(NR::menuLabel(NR::Repeat::yearly, longAgo, berlin, british), QStringLiteral("Every 31 Jan"));
    EXPECT_EQ(NR::ordinal(1, english), QStringLiteral("1st"));
    EXPECT_EQ(NR::ordinal(23, english), QStringLiteral("23rd"));
}

TEST(ReminderDescriptions, Summaries)
{
    const QString note = QStringLiteral("---\nremind: 2025-03-07T09:30\n---\n# Plan\n\n**Buy** milk and *eggs*\nMore\n");
    // The front matter, the heading and the blank lines are passed over, and the summary ends with
    // its line: "More" belongs to the same paragraph but is left out.
    EXPECT_EQ(NR::summary(note, 120), QStringLiteral("Buy milk and eggs"));
    EXPECT_EQ(NR::summary(u"# Untitled\n- [x] [Call](https://x.example) Ann about [[Plan]]\n", 120),
              QStringLiteral("Call Ann about Plan"));
    // An image alone yields no text, so the search goes on to the list item, whose number is
    // dropped.
    EXPECT_EQ(NR::summary(u"![pic](a.png)\n\n1. first\n", 120), QStringLiteral("first"));
    const QString long200(200, u'a');
    const auto cut = NR::summary(long200, 120);
    ASSERT_TRUE(cut.has_value());
    // The ellipsis comes on top of the limit: 200 letters become 120 plus one character.
    EXPECT_EQ(*cut, QString(120, u'a') + QChar(0x2026));
    EXPECT_EQ(NR::summary(QString(120, u'e') + QStringLiteral("\u0301"), 120)->size(), 121); // clusters, not units
    // Headings never serve as a summary, so a note with nothing else has none.
    EXPECT_EQ(NR::summary(u"---\na: 1\n---\n# Only\n## Headings\n", 120), std::nullopt);
    EXPECT_EQ(NR::summary(u"# T\n***\nNext\n", 120), QStringLiteral("Next"));
    // What the note's Markdown says, not what its lines look like: a fenced block's lines are its text, a
    // link's destination may hold parentheses, an escaped mark is a character, a "#" line in a list item's
    // code is no heading, and a setext heading is one.
    const std::pair<const char16_t*, const char*> read[] = {
        {u"```\n# not a heading\n```\n", "# not a heading"},
        {u"~~~~\n```\n~~~~\nafter\n", "```"},
        {u"[a](b(c)) d\n", "a d"},
        {u"2 \\* 3 _is_ `x*y`\n", "2 * 3 is x*y"},
        {u"- ```\n  # shell comment\n  ```\n", "# shell comment"},
        {u"Title\n=====\n\nBody\n", "Body"},
        {u"> quoted **words**\n", "quoted words"},
    };
    // The failing note is printed, since the loop would otherwise not show which pair broke.
    for (const auto& [note, first] : read)
        EXPECT_EQ(NR::summary(QString::fromUtf16(note), 120), QString::fromUtf8(first)) << QString::fromUtf16(note).toStdString();
    // The value comes back as written, with its capitals and the trailing "# x", and is not
    // matched against the known rules.
    EXPECT_EQ(NR::rawRule(u"---\nrepeat: Every Weekday # x\n---\n"), QStringLiteral("Every Weekday # x"));
    EXPECT_EQ(NR::rawRule(u"Body"), std::nullopt);
}
