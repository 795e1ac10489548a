/*
 * Checks how a template with tokens becomes text and a cursor position, and the date machinery
 * beneath it: cached formatters, day arithmetic across changes of offset, and shortcuts for
 * reading and writing dates. The expansion tests compare with written-out results, mostly for one
 * sample context. The shortcut tests compare each answer with the full route instead, since a
 * shortcut may decline but must not disagree. Tests that count cached formatters clear the shared
 * cache first, because other tests use it too.
 */
#include "Capture/CaptureDates.h"
#include "Capture/TemplateEngine.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace vesk;

namespace {

// A zone without daylight saving, so the examples hold on any machine.
const QByteArray fixedZone = QByteArrayLiteral("Asia/Tokyo");

// The date and time are the wall clock in the given zone, not UTC.
QDateTime at(int year, int month, int day, int hour, int minute, const QByteArray& zone)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(zone));
}

// Thursday 5 March 2026, 14:07, in the zone without daylight saving. It is returned by value, so a
// test can change the title of its copy without affecting the others.
TemplateContext planContext()
{
    return {QStringLiteral("Plan"), at(2026, 3, 5, 14, 7, fixedZone), fixedZone};
}

struct ExpansionCase {
    const char* name;
    QString templateText;
    QString expected;
    // The position in the expanded text, or std::nullopt when the template has no cursor token.
    std::optional<qsizetype> cursor = std::nullopt;
};

void PrintTo(const ExpansionCase& value, std::ostream* out)
{
    *out << value.name;
}

class TemplateExpansion : public ::testing::TestWithParam<ExpansionCase> { };

TEST_P(TemplateExpansion, GivesTheTextAndCursor)
{
    const ExpansionCase& c = GetParam();
    const ExpandedTemplate result = TemplateEngine::expand(c.templateText, planContext());
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.cursor, c.cursor);
}

// Twenty digits, one more than the largest signed 64-bit number has, so the offset can't be held
// and has to be caught while it is read.
const QString twentyNines = QString(20, u'9');

// Names match in either case and may have white space around them, but a space between sign and
// digits turns the token into plain text. Unknown names stay exactly as typed. An offset that
// can't be applied leaves the date unmoved: 3000000000 fits 64 bits yet lies beyond the calendar,
// and the largest negative number has no positive counterpart to negate to. The cursor is counted
// after expansion: ten characters of date and one space give 11. The repeated patterns give 5 6 5
// 4 6, so results for one pattern must not be mixed up between offsets.
INSTANTIATE_TEST_SUITE_P(Examples, TemplateExpansion,
    ::testing::Values(ExpansionCase {"NoTokens", u"Just text, { and }"_qs, u"Just text, { and }"_qs},
        ExpansionCase {"Date", u"{{date}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"Time", u"{{time}}"_qs, u"14:07"_qs},
        ExpansionCase {"DatePlusOne", u"{{date+1}}"_qs, u"2026-03-06"_qs},
        ExpansionCase {"WeekdayAWeekBefore", u"{{date-7:EEEE}}"_qs, u"Thursday"_qs},
        ExpansionCase {"PatternWithSpaces", u"{{date:EEEE d MMMM}}"_qs, u"Thursday 5 March"_qs},
        ExpansionCase {"OffsetAndPattern", u"{{date+1:EEEE d MMMM}}"_qs, u"Friday 6 March"_qs},
        ExpansionCase {"TwelveHourClock", u"{{time:h:mm a}}"_qs, u"2:07 PM"_qs},
        ExpansionCase {"TimeTakesTheOffset", u"{{time+1:d HH:mm}}"_qs, u"6 14:07"_qs},
        ExpansionCase {"TitleUpperCase", u"{{TITLE}}"_qs, u"Plan"_qs},
        ExpansionCase {"TitleSpaced", u"{{ Title }}"_qs, u"Plan"_qs},
        ExpansionCase {"TitleIgnoresOffsetAndPattern", u"{{title+2:xyz}}"_qs, u"Plan"_qs},
        ExpansionCase {"SpaceBeforeOffsetIsAToken", u"{{Date +1}}"_qs, u"2026-03-06"_qs},
        ExpansionCase {"SpaceInsideOffsetIsText", u"{{date + 1}}"_qs, u"{{date + 1}}"_qs},
        ExpansionCase {"DigitAfterNameIsText", u"{{date1}}"_qs, u"{{date1}}"_qs},
        ExpansionCase {"EmptyPatternIsEmpty", u"[{{date:}}]"_qs, u"[]"_qs},
        ExpansionCase {"TwentyNinesCountAsZero", u"{{date+"_qs + twentyNines + u"}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"OffsetBeyondTheCalendar", u"{{date+3000000000}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"LargestNegativeOffset", u"{{date-9223372036854775808}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"NonASCIIDigitsAreATokenWithoutOffset", u"{{date+\u0663}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"LineBreaksAndNoBreakSpaces", u"{{\n date\u00A0}}"_qs, u"2026-03-05"_qs},
        ExpansionCase {"UnknownNameStays", u"{{foo}} {{Foo:bar}}"_qs, u"{{foo}} {{Foo:bar}}"_qs},
        ExpansionCase {"UnknownNameKeepsItsSpacing", u"{{ Foo +2 }}"_qs, u"{{ Foo +2 }}"_qs},
        ExpansionCase {"FirstCursorCounts", u"a{{cursor}}b{{cursor}}c"_qs, u"abc"_qs, 1},
        ExpansionCase {"CursorWithOffset", u"ab{{Cursor+1}}"_qs, u"ab"_qs, 2},
        ExpansionCase {"CursorWithPattern", u"{{cursor:top}}x"_qs, u"x"_qs, 0},
        ExpansionCase {"CursorAfterExpansion", u"{{date}} {{cursor}}"_qs, u"2026-03-05 "_qs, 11},
        ExpansionCase {"PatternEndsAtFirstClosingBrace", u"{{date:a}b}}"_qs, u"{{date:a}b}}"_qs},
        ExpansionCase {"SingleBraces", u"{date} {{date}"_qs, u"{date} {{date}"_qs},
        ExpansionCase {"RepeatedPatternsAndOffsets",
            u"{{date:d}} {{date+1:d}} {{date:d}} {{time-1:d}} {{date+1:d}}"_qs, u"5 6 5 4 6"_qs},
        ExpansionCase {"TokensSideBySide", u"{{date}}{{time}}"_qs, u"2026-03-0514:07"_qs}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) { return std::string(info.param.name); });

TEST(TemplateEngine, CursorCountsUTF16UnitsOfTheTitle)
{
    TemplateContext context = planContext();
    context.title = QString::fromUtf8("\xF0\x9F\x98\x80"); // one emoji, two UTF-16 units
    const ExpandedTemplate result = TemplateEngine::expand(u"{{title}}{{cursor}}"_qs, context);
    // The count follows QString's own units, so the position can be used directly as an index into
    // the text. Counting characters would give 1.
    EXPECT_EQ(result.cursor, 2);
}

TEST(TemplateEngine, WrittenTitleIsNotExpandedAgain)
{
    TemplateContext context = planContext();
    context.title = u"{{date}} {{cursor}}"_qs;
    const ExpandedTemplate result = TemplateEngine::expand(u"# {{title}}"_qs, context);
    // Expansion is a single pass: braces that arrive with the title are ordinary text, and the
    // cursor token among them sets no position.
    EXPECT_EQ(result.text, u"# {{date}} {{cursor}}"_qs);
    EXPECT_EQ(result.cursor, std::nullopt);
}

// Across the start of daylight saving time in New York (2 AM on 8 March 2026): day offsets keep the wall
// clock, and a wall-clock time the change skips lands after it.
TEST(TemplateEngine, DayOffsetsAcrossDaylightSavingInNewYork)
{
    const QByteArray zone = QByteArrayLiteral("America/New_York");
    TemplateContext context {u"x"_qs, at(2026, 3, 7, 14, 7, zone), zone};
    // 8 March has 23 hours in New York, so adding 24 hours would give 15:07. Adding a calendar day
    // keeps 14:07, and the zone name changes from EST to EDT.
    EXPECT_EQ(TemplateEngine::expand(u"{{date+1}} {{time+1}} {{time+1:zzz}} {{time:zzz}}"_qs, context).text,
        u"2026-03-08 14:07 EDT EST"_qs);
    context.date = at(2026, 3, 9, 9, 30, zone);
    EXPECT_EQ(TemplateEngine::expand(u"{{date-2:EEEE}} {{time-2}}"_qs, context).text, u"Saturday 09:30"_qs);
    // One day later, 02:30 doesn't exist because clocks go from 02:00 to 03:00. The result is
    // 03:30, still on 8 March.
    context.date = at(2026, 3, 7, 2, 30, zone);
    EXPECT_EQ(TemplateEngine::expand(u"{{date+1}} {{time+1}}"_qs, context).text, u"2026-03-08 03:30"_qs);
}

// Samoa skipped 30 December 2011: the day after the 29th is the 31st, and the day before the 31st the 29th.
TEST(TemplateEngine, DayOffsetsOverTheDaySamoaSkipped)
{
    const QByteArray zone = QByteArrayLiteral("Pacific/Apia");
    TemplateContext context {u"x"_qs, at(2011, 12, 29, 10, 0, zone), zone};
    EXPECT_EQ(TemplateEngine::expand(u"{{date}} {{date+1}} {{date+1:EEEE}} {{time+1}}"_qs, context).text,
        u"2011-12-29 2011-12-31 Saturday 10:00"_qs);
    // The way back needs its own check: if the missing 30th were always resolved forwards, one day
    // before the 31st would be the 31st again.
    context.date = at(2011, 12, 31, 10, 0, zone);
    EXPECT_EQ(
        TemplateEngine::expand(u"{{date-1}} {{date-1:EEEE}}"_qs, context).text, u"2011-12-29 Thursday"_qs);
}

TEST(TemplateEngine, FollowsAChangeOfTheHostZone)
{
    const QByteArray before = qgetenv("TZ");
    // Noon UTC is 21:00 in Tokyo and 07:00 in New York. The contexts below leave the zone empty,
    // which means the host's zone and not the UTC this moment was built with.
    const QDateTime moment = at(2026, 3, 5, 12, 0, QByteArrayLiteral("UTC"));
    qputenv("TZ", "Asia/Tokyo");
    const QString inTokyo = TemplateEngine::expand(u"{{time}}"_qs, {u""_qs, moment, {}}).text;
    // The same pattern is expanded again after the switch, so a formatter kept for the old host
    // zone would show up as 21:00 here.
    qputenv("TZ", "America/New_York");
    const QString inNewYork = TemplateEngine::expand(u"{{time}}"_qs, {u""_qs, moment, {}}).text;
    // The variable belongs to the whole process, so later tests would inherit a change. A null
    // value means it wasn't set, and it is then removed rather than set to an empty text.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    EXPECT_EQ(inTokyo, u"21:00"_qs);
    EXPECT_EQ(inNewYork, u"07:00"_qs);
}

TEST(VeskFormatterCache, The65thPatternEmptiesTheCache)
{
    VeskFormatterCache& cache = VeskFormatterCache::shared();
    cache.clear();
    // Holding this pointer keeps the formatter alive after the cache drops it, so the comparison
    // at the end can't be fooled by a new formatter placed at the same address.
    const std::shared_ptr<const PatternFormatter> first = cache.formatter(u"'p0' yyyy"_qs, fixedZone);
    // Together with p0, the patterns p1 to p63 fill the cache to exactly 64 entries.
    for (int i = 1; i < 64; ++i)
        cache.formatter(u"'p"_qs + QString::number(i) + u"' yyyy"_qs, fixedZone);
    EXPECT_EQ(cache.size(), 64u);
    // A hit returns the same object and adds nothing, even when the cache is full.
    EXPECT_EQ(cache.formatter(u"'p0' yyyy"_qs, fixedZone), first);
    EXPECT_EQ(cache.size(), 64u);

    // A new pattern with 64 entries present drops them all, then stores itself, which leaves one.
    // The least recently used entry gets no special treatment.
    cache.formatter(u"'p64' yyyy"_qs, fixedZone);
    EXPECT_EQ(cache.size(), 1u);
    // A formatter handed out before the cache emptied still works, and is no longer the cached one.
    EXPECT_EQ(first->format(planContext().date), u"p0 2026"_qs);
    EXPECT_NE(cache.formatter(u"'p0' yyyy"_qs, fixedZone), first);
}

TEST(VeskFormatterCache, OneFormatterPerZoneAndPattern)
{
    VeskFormatterCache& cache = VeskFormatterCache::shared();
    cache.clear();
    const auto tokyo = cache.formatter(u"HH:mm"_qs, fixedZone);
    const auto utc = cache.formatter(u"HH:mm"_qs, QByteArrayLiteral("UTC"));
    // If the zone were left out of the key, the second request would return the Tokyo formatter,
    // and 05:07 below would come out as 14:07.
    EXPECT_NE(tokyo, utc);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(tokyo->format(planContext().date), u"14:07"_qs);
    EXPECT_EQ(utc->format(planContext().date), u"05:07"_qs);
}

TEST(PatternFormatter, ParsesStrictlyAndWhole)
{
    const auto format = VeskFormatterCache::shared().formatter(u"yyyy-MM-dd"_qs, fixedZone);
    // A pattern without a time reads as midnight in the formatter's own zone.
    EXPECT_EQ(format->parse(u"2026-03-05"_qs), at(2026, 3, 5, 0, 0, fixedZone));
    EXPECT_EQ(format->parse(u"2026-03-05x"_qs), std::nullopt);
    // A day that doesn't exist is refused, not carried over into March.
    EXPECT_EQ(format->parse(u"2026-02-30"_qs), std::nullopt);
    EXPECT_EQ(format->parse(u""_qs), std::nullopt);
}

// Each thread formats through its own formatters, while its cache empties again and again.
TEST(TemplateEngine, TwoThreadsExpandWhileTheCacheEmpties)
{
    // Steps of 7 modulo 150 reach all 150 patterns before repeating, as 7 and 150 share no factor.
    // That is well over the 64 entries a cache holds, so it has to empty several times within the
    // 300 rounds.
    auto run = [](int seed, bool* ok) {
        *ok = true;
        for (int round = 0; round < 300; ++round) {
            const QString pattern = u"'r"_qs + QString::number((round * 7 + seed) % 150) + u"' yyyy-MM-dd"_qs;
            const QString expected = u"r"_qs + QString::number((round * 7 + seed) % 150) + u" 2026-03-06"_qs;
            const ExpandedTemplate result
                = TemplateEngine::expand(u"{{date+1:"_qs + pattern + u"}}"_qs, planContext());
            // The flag is only ever cleared after the start, so one wrong round is enough to fail
            // the test.
            if (result.text != expected)
                *ok = false;
        }
    };
    bool okA = false;
    bool okB = false;
    // The threads write to separate flags, which are read after both joins, so the flags need no
    // lock.
    std::thread a(run, 0, &okA);
    std::thread b(run, 3, &okB);
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

} // namespace

namespace {

struct CanonicalCase {
    const char* name;
    QString pattern;
    QString text;
    // False means that parseCanonicalDay must return std::nullopt, even where the text is a proper
    // day in that pattern.
    bool quick; // whether the quick reading answers
};
void PrintTo(const CanonicalCase& value, std::ostream* out)
{
    *out << value.name;
}
class CanonicalDay : public ::testing::TestWithParam<CanonicalCase> { };

// Whenever the quick reading answers, it gives what the full reading gives for a pattern of date fields.
TEST_P(CanonicalDay, AnswersOnlyForCanonicalDaysAndAgreesWithTheFullReading)
{
    const CanonicalCase& c = GetParam();
    const auto formatter = VeskFormatterCache::shared().formatter(c.pattern, fixedZone);
    const std::optional<QDateTime> quick = formatter->parseCanonicalDay(c.text);
    EXPECT_EQ(quick.has_value(), c.quick);
    // Without a quick answer nothing is asked of the full reading. A caller must therefore take
    // std::nullopt as a reason to try parse, not as proof that the text is no day.
    if (quick) {
        EXPECT_EQ(quick, formatter->parse(c.text));
    }
}

// The quick reading accepts year, month and day once each, in any order, with full-width ASCII
// digits and plain separators. A repeated year, quoted text, a time or a weekday name in the
// pattern makes it decline although the text fits. A short month, trailing text or an impossible
// date makes it decline because of the text.
INSTANTIATE_TEST_SUITE_P(Days, CanonicalDay,
    ::testing::Values(CanonicalCase {"Default", u"yyyy-MM-dd"_qs, u"2026-03-05"_qs, true},
        CanonicalCase {"OtherOrder", u"dd.MM.yyyy"_qs, u"05.03.2026"_qs, true},
        CanonicalCase {"Spaces", u"yyyy MM dd"_qs, u"2026 03 05"_qs, true},
        CanonicalCase {"ShortMonth", u"yyyy-MM-dd"_qs, u"2026-3-05"_qs, false},
        CanonicalCase {"ImpossibleDay", u"yyyy-MM-dd"_qs, u"2026-02-30"_qs, false},
        CanonicalCase {"YearZero", u"yyyy-MM-dd"_qs, u"0000-01-01"_qs, false},
        CanonicalCase {"TrailingText", u"yyyy-MM-dd"_qs, u"2026-03-05 x"_qs, false},
        CanonicalCase {"NonASCIIDigits", u"yyyy-MM-dd"_qs, u"\u0662\u0660\u0662\u0666-03-05"_qs, false},
        CanonicalCase {"YearTwice", u"yyyy/MM/yyyy-MM-dd"_qs, u"2026/03/2026-03-05"_qs, false},
        CanonicalCase {"Quoted", u"'Day' yyyy-MM-dd"_qs, u"Day 2026-03-05"_qs, false},
        CanonicalCase {"WithTime", u"yyyy-MM-dd HHmm"_qs, u"2026-03-05 0900"_qs, false},
        CanonicalCase {"WeekdayName", u"EEEE yyyy-MM-dd"_qs, u"Thursday 2026-03-05"_qs, false}),
    [](const ::testing::TestParamInfo<CanonicalCase>& info) { return std::string(info.param.name); });

TEST(CanonicalDay, EveryDayOfAYearAgrees)
{
    const auto formatter
        = VeskFormatterCache::shared().formatter(u"yyyy-MM-dd"_qs, QByteArrayLiteral("Europe/Berlin"));
    VeskGregorian::Days days(QByteArrayLiteral("Europe/Berlin"));
    // Noon stays clear of the changes of offset, which fall in the night in Berlin.
    QDateTime moment = at(2026, 1, 1, 12, 0, QByteArrayLiteral("Europe/Berlin"));
    // 2026 has 365 days, so the last round checks 1 January 2027 and the turn of the year is
    // covered. The step is dereferenced without a check, so addingDays must succeed even after the
    // final round.
    for (int i = 0; i < 366; ++i, moment = *days.addingDays(moment, 1)) {
        const QString written = formatter->format(moment);
        ASSERT_EQ(formatter->parseCanonicalDay(written), formatter->parse(written)) << written.toStdString();
        // Ties both readings to the actual day. The comparison above would also hold if neither of
        // them gave an answer.
        ASSERT_EQ(formatter->parseCanonicalDay(written), days.startOfDay(moment)) << written.toStdString();
    }
}

// Where a change of offset skips midnight, the day starts at the first moment after it.
TEST(CanonicalDay, DayWithoutMidnightStartsAfterTheChange)
{
    const QByteArray santiago = QByteArrayLiteral("America/Santiago");
    const auto formatter = VeskFormatterCache::shared().formatter(u"yyyy-MM-dd"_qs, santiago);
    VeskGregorian::Days days(santiago);
    const QDateTime noon = at(2026, 9, 6, 12, 0, santiago);
    const std::optional<QDateTime> start = formatter->parseCanonicalDay(u"2026-09-06"_qs);
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, days.startOfDay(noon));
    // Moving the missing midnight backwards instead of forwards would land on the evening of 5
    // September, and this check would fail.
    EXPECT_TRUE(days.isSameDay(*start, noon));
}

} // namespace

namespace {

// The quick writing of common patterns gives ICU's text for every moment, and stands aside for the rest.
TEST(QuickWriting, AgreesWithICUWhereverItAnswers)
{
    // Patterns the quick writing must answer. Declining one of them fails the test as surely as a
    // wrong text does.
    const QStringList quick {u"yyyy-MM-dd"_qs, u"HH:mm"_qs, u"EEEE d MMMM"_qs, u"h:mm a"_qs,
        u"EEE, MMM d, y"_qs, u"yyyy/MM/dd"_qs, u"H.m.s"_qs, u"hh:mm:ss a"_qs, u"M/d"_qs, u"dd MMMM yyyy"_qs};
    // Patterns it must leave to ICU, including the empty one.
    const QStringList slow {
        u"zzz"_qs, u"'week' w"_qs, u"yy"_qs, u"EEEEE"_qs, u"G yyyy"_qs, u"D"_qs, u"K:mm"_qs, u""_qs};
    for (const QByteArray& zone :
        {QByteArrayLiteral("America/New_York"), QByteArrayLiteral("Pacific/Apia")}) {
        VeskGregorian::Days days(zone);
        // 400 steps of a little over seven hours reach into April 2012. The walk takes in the day
        // Samoa skipped in December and the start of daylight saving in New York in March.
        QDateTime moment = at(2011, 12, 20, 0, 0, zone);
        for (int step = 0; step < 400; ++step) {
            moment = moment.addSecs(7 * 3600 + 13 * 60 + 17); // walks every hour, minute and weekday
            const std::optional<DayFields> fields = days.fields(moment);
            ASSERT_TRUE(fields);
            for (const QString& pattern : quick) {
                const auto formatter = VeskFormatterCache::shared().formatter(pattern, zone);
                // The quick writing sees just the fields, not the moment, so the zone has to be
                // applied before this by the calendar that made them.
                const std::optional<QString> written = formatter->formatFields(*fields);
                ASSERT_TRUE(written) << pattern.toStdString();
                ASSERT_EQ(*written, formatter->format(moment)) << pattern.toStdString();
            }
        }
        for (const QString& pattern : slow)
            EXPECT_EQ(
                VeskFormatterCache::shared().formatter(pattern, zone)->formatFields(*days.fields(moment)),
                std::nullopt)
                << pattern.toStdString();
    }
}

TEST(QuickWriting, YearsOutsideFourDigitsAreLeftToICU)
{
    const auto formatter = VeskFormatterCache::shared().formatter(u"yyyy-MM-dd"_qs, fixedZone);
    // The first three values are year, month and day. A fifth digit in the year makes the quick
    // writing decline, while 999 is still written, padded to 0999.
    EXPECT_EQ(formatter->formatFields(DayFields {10000, 1, 1, 1, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(formatter->formatFields(DayFields {999, 1, 2, 1, 0, 0, 0}), u"0999-01-02"_qs);
    // Far day offsets still expand, through ICU.
    EXPECT_EQ(TemplateEngine::expand(u"{{date+3000000:yyyy}}"_qs, planContext()).text, u"10239"_qs);
}

} // namespace

namespace {

// A calendar asked again and again keeps the stretch of one offset it found and counts the fields itself there:
// across changes of offset (daylight saving, a half-hour change, a skipped day, the end of local mean time), the
// change from the Julian calendar and the last year written, it gives what a fresh calendar gives.
TEST(DayFieldsOfACalendar, RepeatedQuestionsAgreeWithAFreshCalendar)
{
    struct Walk {
        const char* zone;
        QDateTime from;
        // Negative for walks back in time, so a kept stretch is also left through its early end.
        qint64 stepSeconds;
        int steps;
    };
    // Starting points are given in UTC, where no hour is skipped or repeated, so they are
    // unambiguous whatever the zone under test does.
    const auto utc = [](int year, int month, int day, int hour) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
    };
    // Each walk starts shortly before the change it is meant to cross, or shortly after it when
    // going backwards. The first runs about 60 hours from 28 March and passes the Berlin change on
    // the 29th. The last starts at 21:00 in Tokyo, so its sixth half-hour step reaches the year
    // 10000. Steps such as 1799 seconds drift against the clock, so the moments don't all fall on
    // round times.
    const std::vector<Walk> walks {
        {"Europe/Berlin", utc(2026, 3, 28, 12), 1799, 120},
        {"Europe/Berlin", utc(2026, 10, 26, 3), -1201, 120},
        {"Australia/Lord_Howe", utc(2026, 4, 4, 10), 997, 120},
        {"Asia/Kathmandu", utc(1985, 12, 31, 12), 1801, 60},
        {"Pacific/Apia", utc(2011, 12, 29, 0), 3533, 60},
        {"America/New_York", utc(1883, 11, 18, 10), 601, 60},
        {"UTC", utc(1582, 10, 20, 12), -86400, 12},
        {"Europe/Paris", utc(1600, 1, 2, 12), -43200, 6},
        {"Asia/Tokyo", utc(9999, 12, 31, 12), 1800, 12},
    };
    for (const Walk& walk : walks) {
        const QByteArray zone(walk.zone);
        // Lives for the whole walk, so it can reuse what it found for earlier moments.
        VeskGregorian::Days asked(zone);
        QDateTime moment = walk.from;
        for (int step = 0; step < walk.steps; ++step, moment = moment.addSecs(walk.stepSeconds)) {
            // The calendar on the right is new at each step and has nothing to reuse. If the
            // long-lived one applied its kept offset past the end of the stretch, the two would
            // differ by the size of the change, half an hour on Lord Howe for example.
            ASSERT_EQ(asked.fields(moment), VeskGregorian::Days(zone).fields(moment))
                << walk.zone << " " << moment.toString(Qt::ISODateWithMs).toStdString();
        }
    }
}

} // namespace
