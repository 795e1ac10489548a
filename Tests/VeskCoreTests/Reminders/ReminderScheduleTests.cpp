/*
 * Checks how reminders turn into notification requests and how a plan brings the pending requests
 * in line with them. NR::requests gives the requests one reminder wants, NR::schedulePlan compares
 * those of all reminders with what is pending under a cap, and NR::nextOccurrence supplies the
 * moments behind both. The plan cases run once in each of four zones, with times built by that
 * zone's calendar, so a result must not hang on an offset. The clock change cases instead name one
 * zone and compare with UTC instants. The last tests cover effective dates, overdue reminders and
 * years far out of range.
 */
#include "Reminders/ReminderSchedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesk;
namespace NR = vesk::NoteReminder;

namespace {

// The plan's cases hold in every zone: each runs once per zone, with moments given as local wall time.
class SchedulePlanInZone : public ::testing::TestWithParam<const char*> {
protected:
    // The test framework sets the parameter before it constructs the fixture, so GetParam can be
    // used in this initializer.
    ReminderCalendar calendar{QByteArray(GetParam())};

    // The result is dereferenced without a check, so callers must pass fields for which the
    // calendar yields an instant.
    QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) const { return *calendar.date(y, mo, d, h, mi, s); }

    // The title is the path up to its first dot, "a" for "a.md", and the flag is off.
    static NoteIndexReminder reminder(const QString& path, const QDateTime& date,
                                      std::optional<NR::Repeat> rule = std::nullopt)
    {
        return NoteIndexReminder{path, path.section(u'.', 0, 0), date, rule, false};
    }

    // Presents a wanted request as one that is already pending. The firing moment is left out
    // because a pending request does not carry one; comparison rests on components, repetition and
    // title.
    static NR::PendingRequest pendingOf(const NR::Scheduled& s)
    {
        return NR::PendingRequest{s.identifier, s.components, s.repeats, s.title};
    }

    // A request of which only the identifier matters. Its prefix decides how the plan treats it:
    // "remind:" and "snooze:" belong to the plan, while others merely take up room.
    static NR::PendingRequest other(const QString& id) { return NR::PendingRequest{id, {}, false, QStringLiteral("x")}; }

    static QStringList ids(const std::vector<NR::Scheduled>& list)
    {
        QStringList result;
        for (const auto& s : list)
            result.append(s.identifier);
        return result;
    }
};

// Leaves the other fields unset, which as a repeating pattern means each day at this time. Tests
// add a day where they need a narrower pattern.
DateComponents hm(int hour, int minute)
{
    DateComponents c;
    c.hour = hour;
    c.minute = minute;
    return c;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Zones, SchedulePlanInZone,
                         ::testing::Values("America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Pacific/Apia"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "America/New_York" becomes "America_New_York".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

TEST_P(SchedulePlanInZone, OneShotWantsOneRequestOnlyWhileAhead)
{
    // 2025-06-10 is a Tuesday.
    const QDateTime now = at(2025, 6, 10, 10, 0);
    const auto ahead = NR::requests(reminder("a.md", at(2025, 6, 10, 10, 1)), now, calendar);
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_EQ(ahead[0].identifier, QStringLiteral("remind:a.md"));
    // A one-time request spells out the full date. The last two fields stay unset, which the
    // comparison of components depends on.
    EXPECT_EQ(ahead[0].components, (DateComponents{2025, 6, 10, 10, 1, std::nullopt, std::nullopt}));
    EXPECT_FALSE(ahead[0].repeats);
    EXPECT_EQ(ahead[0].fires, at(2025, 6, 10, 10, 1));
    // A moment equal to now no longer counts as ahead, so the reminder wants nothing.
    EXPECT_TRUE(NR::requests(reminder("a.md", now), now, calendar).empty());
    const auto plan = NR::schedulePlan({reminder("a.md", now), reminder("b.md", at(2025, 6, 9, 9, 0))}, {}, now, 60,
                                       calendar);
    EXPECT_TRUE(plan.isEmpty());
}

TEST_P(SchedulePlanInZone, DailyRepeatsOnItsGridAndRingsAnOffGridStartOnce)
{
    const QDateTime now = at(2025, 6, 10, 10, 0);
    const auto past = NR::requests(reminder("d.md", at(2025, 6, 9, 9, 0), NR::Repeat::daily), now, calendar);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_TRUE(past[0].repeats);
    EXPECT_EQ(past[0].components, hm(9, 0));
    // The anchor of 9 June is past and today's 9:00 went by an hour ago, so the pattern fires next
    // on the 11th.
    EXPECT_EQ(past[0].fires, at(2025, 6, 11, 9, 0));
    EXPECT_EQ(past[0].identifier, QStringLiteral("remind:d.md"));

    // A repeating 9:00 request would already ring on the 11th and 12th, before the reminder starts
    // on the 13th. The start therefore gets a single request, and repetition has to wait until a
    // later plan.
    const auto later = NR::requests(reminder("d.md", at(2025, 6, 13, 9, 0), NR::Repeat::daily), now, calendar);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_FALSE(later[0].repeats);
    EXPECT_EQ(later[0].fires, at(2025, 6, 13, 9, 0));

    // Here the start is also the first 9:00 after now, so the repeating request rings nothing too
    // early and can be used at once.
    const auto next = NR::requests(reminder("d.md", at(2025, 6, 11, 9, 0), NR::Repeat::daily), now, calendar);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0].repeats);
}

TEST_P(SchedulePlanInZone, WeekdaysWantFiveRequests)
{
    const QDateTime friday = at(2025, 6, 13, 19, 0);
    const auto five = NR::requests(reminder("w.md", at(2025, 6, 2, 9, 0), NR::Repeat::weekdays), friday, calendar);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(ids(five), (QStringList{"remind:w.md#2", "remind:w.md#3", "remind:w.md#4", "remind:w.md#5",
                                      "remind:w.md#6"}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(five[i].repeats);
        // Weekdays are numbered from Sunday as 1, so Monday to Friday are 2 to 6, the same numbers
        // as in the identifier suffixes.
        EXPECT_EQ(five[i].components.weekday, i + 2);
        // All five carry the next moment of the whole batch, even the one for Friday. That gives
        // them one place in the order of firing, so the budget can take or skip them together.
        EXPECT_EQ(five[i].fires, at(2025, 6, 16, 9, 0)); // the following Monday
    }
    // Anchored on the coming Saturday: rung once, then the repeating five.
    const QDateTime saturday = at(2025, 6, 14, 9, 0);
    const auto once = NR::requests(reminder("w.md", saturday, NR::Repeat::weekdays), friday, calendar);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_FALSE(once[0].repeats);
    EXPECT_EQ(once[0].identifier, QStringLiteral("remind:w.md"));
    // An hour after that Saturday has rung, the same reminder wants its five repeating requests.
    EXPECT_EQ(NR::requests(reminder("w.md", saturday, NR::Repeat::weekdays), at(2025, 6, 14, 10, 0), calendar).size(),
              5u);
}

TEST_P(SchedulePlanInZone, MonthlyAndYearlyCapTheDayAt28)
{
    const auto anchor = at(2025, 1, 31, 10, 0);
    // The 31st is missing from some months, so the pattern uses day 28 and the February occurrence
    // falls on the 28th.
    const auto inFebruary = NR::requests(reminder("m.md", anchor, NR::Repeat::monthly), at(2025, 2, 1, 8, 0), calendar);
    ASSERT_EQ(inFebruary.size(), 1u);
    DateComponents day28 = hm(10, 0);
    day28.day = 28;
    EXPECT_EQ(inFebruary[0].components, day28);
    EXPECT_TRUE(inFebruary[0].repeats);
    EXPECT_EQ(inFebruary[0].fires, at(2025, 2, 28, 10, 0));
    // Seen from 20 January, a pattern on day 28 would ring three days before the anchor. The
    // anchor itself is scheduled once instead, on the 31st.
    const auto before = NR::requests(reminder("m.md", anchor, NR::Repeat::monthly), at(2025, 1, 20, 8, 0), calendar);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0].repeats);
    EXPECT_EQ(before[0].fires, anchor);

    // 29 February exists only in leap years, so the yearly pattern moves to the 28th. 31 March
    // below comes each year and keeps its day.
    const auto leap = NR::patterns(at(2024, 2, 29, 7, 15), NR::Repeat::yearly, calendar);
    ASSERT_EQ(leap.size(), 1u);
    EXPECT_EQ(leap[0].month, 2);
    EXPECT_EQ(leap[0].day, 28);
    EXPECT_EQ(NR::patterns(at(2024, 3, 31, 7, 15), NR::Repeat::yearly, calendar)[0].day, 31);
    EXPECT_EQ(NR::patterns(at(2025, 6, 12, 7, 15), NR::Repeat::weekly, calendar)[0].weekday, 5); // Thursday
}

TEST_P(SchedulePlanInZone, BudgetAdmitsWholeBatchesInOrderOfFiring)
{
    const QDateTime now = at(2025, 6, 10, 10, 0);
    // Five requests outside the wanted set are pending: three foreign ones and two snoozes. With
    // the cap of 60 that leaves 55 places.
    std::vector<NR::PendingRequest> pending = {other("x1"), other("x2"), other("x3"), other("snooze:s1.md"),
                                               other("snooze:s2.md")};
    std::vector<NoteIndexReminder> desired;
    // These fire from 08:00 to 08:52 on 11 June and so come first, taking 53 of the 55 places.
    for (int i = 0; i < 53; ++i)
        desired.push_back(reminder(QString::asprintf("n%02d.md", i), at(2025, 6, 11, 8, i)));
    // The budget is 55. The weekdays batch fires next at 09:00 on 11 June, after the 53 one-shots, when only
    // two places are left: it is skipped, and the two next one-shots still fit.
    desired.push_back(reminder("week.md", at(2025, 6, 2, 9, 0), NR::Repeat::weekdays));
    desired.push_back(reminder("late.md", at(2025, 6, 12, 8, 0)));
    desired.push_back(reminder("later.md", at(2025, 6, 12, 9, 0)));
    // Would be the 56th request. It is the last to fire, so it is the one that stays out.
    desired.push_back(reminder("latest.md", at(2025, 6, 12, 10, 0)));
    const auto plan = NR::schedulePlan(desired, pending, now, 60, calendar);
    ASSERT_EQ(plan.add.size(), 55u);
    const QStringList added = ids(plan.add);
    EXPECT_FALSE(added.contains("remind:week.md#2"));
    EXPECT_TRUE(added.contains("remind:late.md"));
    EXPECT_TRUE(added.contains("remind:later.md"));
    EXPECT_FALSE(added.contains("remind:latest.md"));
    // The budget counts the snoozes as pending; being snoozes of notes without a reminder, they go.
    EXPECT_EQ(plan.remove, (QStringList{"snooze:s1.md", "snooze:s2.md"}));
}

TEST_P(SchedulePlanInZone, CapBelowOtherRequestsChoosesNothing)
{
    const QDateTime now = at(2025, 6, 10, 10, 0);
    const auto a = reminder("a.md", at(2025, 6, 11, 9, 0));
    const auto wanted = NR::requests(a, now, calendar);
    // The two foreign requests fill the cap of 2 by themselves. The request for a.md is exactly
    // what is wanted, yet it has to go because no place is left for it.
    const auto plan = NR::schedulePlan({a}, {other("x1"), other("x2"), pendingOf(wanted[0])}, now, 2, calendar);
    EXPECT_TRUE(plan.add.empty());
    EXPECT_EQ(plan.remove, QStringList{"remind:a.md"});
    EXPECT_TRUE(plan.clearDelivered.isEmpty()); // dropped for the budget: its delivered notification stays
}

TEST_P(SchedulePlanInZone, ChangedRequestsAreAddedAgainAndIdenticalOnesLeftAlone)
{
    const QDateTime now = at(2025, 6, 10, 10, 0);
    const auto a = reminder("a.md", at(2025, 6, 11, 9, 0));
    const NR::Scheduled wanted = NR::requests(a, now, calendar)[0];
    // A pending request equal to the wanted one yields an empty plan, so planning again without a
    // change does nothing.
    EXPECT_TRUE(NR::schedulePlan({a}, {pendingOf(wanted)}, now, 60, calendar).isEmpty());

    // Each variant differs from the wanted request in one respect, which shows that the title, the
    // repetition and each of these components take part in the comparison.
    auto retitled = pendingOf(wanted);
    retitled.title = QStringLiteral("Old");
    auto repeating = pendingOf(wanted);
    repeating.repeats = true;
    auto moved = pendingOf(wanted);
    moved.components.minute = 1;
    auto withWeekday = pendingOf(wanted);
    // 11 June 2025 is a Wednesday, number 4, so this names the same moment. It still counts as
    // changed because the components are compared field by field, not by when they fire.
    withWeekday.components.weekday = 4;
    for (const auto& stale : {retitled, repeating, moved, withWeekday}) {
        const auto plan = NR::schedulePlan({a}, {stale}, now, 60, calendar);
        ASSERT_EQ(plan.add.size(), 1u);
        EXPECT_EQ(plan.add[0], wanted);
        // The identifier is still wanted, so the plan lists the request under add alone and not
        // under remove as well.
        EXPECT_TRUE(plan.remove.isEmpty());
    }
}

TEST_P(SchedulePlanInZone, RemovalsAndClearedNotifications)
{
    const QDateTime now = at(2025, 6, 10, 10, 0);
    const auto kept = reminder("c.md", at(2025, 6, 11, 9, 0));
    const auto past = reminder("p.md", at(2025, 6, 1, 9, 0));
    const std::vector<NR::PendingRequest> pending = {
        other("snooze:gone.md"), other("snooze:p.md"),   other("remind:gone.md#3"), other("remind:c.md#2"),
        other("other:c.md"),     other("remind:b.md"),    pendingOf(NR::requests(kept, now, calendar)[0]),
    };
    // Three notes are listed, but only c.md is still ahead. The snooze of p.md stays, because its
    // note still has a reminder even though that is past. "other:c.md" is left alone, since its
    // prefix is not the plan's.
    const auto plan = NR::schedulePlan({kept, past, reminder("b.md", at(2025, 6, 1, 9, 0))}, pending, now, 60, calendar);
    EXPECT_TRUE(plan.add.empty());
    // The pending order was different, so the list comes out sorted. "remind:c.md#2" goes because
    // c.md has no rule now and wants just the request without a suffix.
    EXPECT_EQ(plan.remove, (QStringList{"remind:b.md", "remind:c.md#2", "remind:gone.md#3", "snooze:gone.md"}));
    // c.md#2 and b.md still belong to listed notes; gone.md has no reminder any more.
    EXPECT_EQ(plan.clearDelivered, (QStringList{"remind:gone.md#3", "snooze:gone.md"}));

    // With no reminder left, each "remind:" and "snooze:" request is orphaned, so all of them are
    // removed and their delivered notifications cleared. The foreign request still stays.
    const auto none = NR::schedulePlan({}, pending, now, 60, calendar);
    EXPECT_EQ(none.remove, (QStringList{"remind:b.md", "remind:c.md", "remind:c.md#2", "remind:gone.md#3",
                                        "snooze:gone.md", "snooze:p.md"}));
    EXPECT_EQ(none.clearDelivered, none.remove);
}

TEST(ReminderScheduleOwner, PathsAndWeekdaySuffixes)
{
    // Two of these paths contain "#" themselves. The whole text is therefore looked up first, and
    // only if that fails is a "#" followed by digits taken as a weekday suffix: "d.md#2" is its
    // own owner, while "a.md#3" belongs to a.md.
    const QSet<QString> paths = {"a.md", "b#c.md", "d.md#2"};
    EXPECT_EQ(NR::owner("a.md", paths), QStringLiteral("a.md"));
    EXPECT_EQ(NR::owner("a.md#3", paths), QStringLiteral("a.md"));
    EXPECT_EQ(NR::owner("a.md#", paths), std::nullopt);
    EXPECT_EQ(NR::owner("a.md#x", paths), std::nullopt);
    EXPECT_EQ(NR::owner("b#c.md", paths), QStringLiteral("b#c.md"));
    EXPECT_EQ(NR::owner("d.md#2", paths), QStringLiteral("d.md#2"));
    // Stripping the suffix gives "e.md", which is not among the paths, so there is no owner.
    EXPECT_EQ(NR::owner("e.md#2", paths), std::nullopt);
}

// Clock changes: a wall-clock time skipped by a change rings at the next existing time, a time that occurs
// twice rings at its first occurrence, and a day the zone skips is passed over.
TEST(ReminderScheduleClockChanges, NewYorkSpringAndFall)
{
    const ReminderCalendar ny(QByteArrayLiteral("America/New_York"));
    // 2:30 lies inside the hour that the spring change leaves out.
    const QDateTime anchor = *ny.date(2025, 3, 1, 2, 30);
    // 9 March 2025: 02:00 EST jumps to 03:00 EDT.
    const QDateTime skipped = NR::nextOccurrence(anchor, NR::Repeat::daily, *ny.date(2025, 3, 8, 10, 0), ny);
    EXPECT_EQ(skipped, QDateTime(QDate(2025, 3, 9), QTime(7, 0), QTimeZone::utc())); // 03:00 EDT
    // The shift applies to that one day: counted from the moved moment, the next occurrence is
    // back at 2:30 and not at 3:00.
    EXPECT_EQ(NR::nextOccurrence(anchor, NR::Repeat::daily, skipped, ny),
              QDateTime(QDate(2025, 3, 10), QTime(6, 30), QTimeZone::utc())); // 02:30 EDT
    // 2 November 2025: 01:30 happens twice; the first (EDT, 05:30 UTC) counts, and once it passed, the next day.
    const QDateTime fallAnchor = *ny.date(2025, 10, 1, 1, 30);
    EXPECT_EQ(NR::nextOccurrence(fallAnchor, NR::Repeat::daily, *ny.date(2025, 11, 2, 0, 0), ny),
              QDateTime(QDate(2025, 11, 2), QTime(5, 30), QTimeZone::utc()));
    // At 05:45 UTC the second 1:30 of the day, at 06:30 UTC, is still ahead. It is passed over so
    // that the reminder rings once that day, and the result is 1:30 EST on the 3rd.
    EXPECT_EQ(NR::nextOccurrence(fallAnchor, NR::Repeat::daily, QDateTime(QDate(2025, 11, 2), QTime(5, 45), QTimeZone::utc()), ny),
              QDateTime(QDate(2025, 11, 3), QTime(6, 30), QTimeZone::utc()));
}

TEST(ReminderScheduleClockChanges, BerlinWeeklyKeepsItsWallClockTime)
{
    const ReminderCalendar berlin(QByteArrayLiteral("Europe/Berlin"));
    const QDateTime sunday = *berlin.date(2025, 3, 23, 9, 0); // 08:00 UTC in winter time
    // The clocks change on 30 March, so the two Sundays are 167 hours apart. Adding seven times 24
    // hours would give 10:00.
    const QDateTime next = NR::nextOccurrence(sunday, NR::Repeat::weekly, *berlin.date(2025, 3, 24, 9, 0), berlin);
    EXPECT_EQ(next, QDateTime(QDate(2025, 3, 30), QTime(7, 0), QTimeZone::utc())); // 09:00 summer time
    EXPECT_EQ(NR::format(next, berlin), QStringLiteral("2025-03-30T09:00"));
}

TEST(ReminderScheduleClockChanges, LordHoweHalfHourChange)
{
    // 5 October 2025: 02:00 (+10:30) jumps to 02:30 (+11).
    const ReminderCalendar lordHowe(QByteArrayLiteral("Australia/Lord_Howe"));
    const QDateTime anchor = *lordHowe.date(2025, 9, 1, 2, 15);
    // 2:15 falls into the skipped half hour, so a rule that assumes changes of a full hour would
    // miss the moment.
    const QDateTime next = NR::nextOccurrence(anchor, NR::Repeat::daily, *lordHowe.date(2025, 10, 4, 12, 0), lordHowe);
    EXPECT_EQ(next, QDateTime(QDate(2025, 10, 4), QTime(15, 30), QTimeZone::utc())); // 02:30 local
    const auto plan = NR::schedulePlan({NoteIndexReminder{"l.md", "l", anchor, NR::Repeat::daily, false}}, {},
                                       *lordHowe.date(2025, 10, 4, 12, 0), 60, lordHowe);
    ASSERT_EQ(plan.add.size(), 1u);
    // The request keeps the written 2:15, which is right for the days that follow; only the
    // computed firing moment is moved to 2:30.
    EXPECT_EQ(plan.add[0].components, hm(2, 15));
    EXPECT_EQ(plan.add[0].fires, next);
}

TEST(ReminderScheduleClockChanges, ApiaSkipsThirtiethOfDecember2011)
{
    // Samoa moved across the date line: 29 December 2011 was followed by 31 December.
    const ReminderCalendar apia(QByteArrayLiteral("Pacific/Apia"));
    const QDateTime anchor = *apia.date(2011, 12, 1, 9, 0);
    const QDateTime after = *apia.date(2011, 12, 29, 10, 0);
    const QDateTime daily = NR::nextOccurrence(anchor, NR::Repeat::daily, after, apia);
    // 9:00 at +14 is 19:00 UTC on the day before, so the UTC date reads 30 December although the
    // local one is the 31st.
    EXPECT_EQ(daily, QDateTime(QDate(2011, 12, 30), QTime(19, 0), QTimeZone::utc())); // 31 Dec 09:00 (+14)
    EXPECT_EQ(NR::format(daily, apia), QStringLiteral("2011-12-31T09:00"));
    // Friday the 30th does not exist and the 31st is a Saturday: the next weekday is Monday 2 January.
    EXPECT_EQ(NR::format(NR::nextOccurrence(anchor, NR::Repeat::weekdays, after, apia), apia),
              QStringLiteral("2012-01-02T09:00"));
}

TEST(ReminderScheduleOrder, EffectiveDateAndOverdue)
{
    const ReminderCalendar berlin(QByteArrayLiteral("Europe/Berlin"));
    const QDateTime now = *berlin.date(2025, 6, 10, 10, 0);
    const NoteIndexReminder daily{"d.md", "d", *berlin.date(2025, 6, 1, 9, 0), NR::Repeat::daily, false};
    // For a repeating reminder the effective date is the next occurrence: today's 9:00 has passed
    // at 10:00, so it is tomorrow's. Because another one is always to come, a past anchor does not
    // make it overdue.
    EXPECT_EQ(daily.effective(now, berlin), *berlin.date(2025, 6, 11, 9, 0));
    EXPECT_FALSE(daily.isOverdue(now));
    const NoteIndexReminder once{"o.md", "o", *berlin.date(2025, 6, 1, 9, 0), std::nullopt, false};
    // Without a rule there is no later occurrence, so the past date stays the effective one and
    // the reminder is overdue.
    EXPECT_EQ(once.effective(now, berlin), once.date);
    EXPECT_TRUE(once.isOverdue(now));
}

TEST(ReminderCalendarRange, FarYearsGiveAValidInstantOrNone)
{
    // ICU computes any year (it keeps its instants within about 5.8 million years); what comes back is a
    // valid instant or none, never a conversion out of a 64-bit millisecond count.
    const ReminderCalendar utc(QByteArrayLiteral("UTC"));
    // Signed 64-bit milliseconds reach about 292 million years either way, so the third year lies
    // just past that limit and the first two far beyond it.
    for (const int year : {2'000'000'000, -2'000'000'000, 300'000'000}) {
        const std::optional<QDateTime> far = utc.date(year, 1, 1);
        // Either outcome is accepted, but an instant that is returned must be valid.
        EXPECT_TRUE(!far || far->isValid()) << year;
    }
    // An ordinary year has to give the exact instant, so returning none throughout would not pass.
    EXPECT_EQ(utc.date(2026, 9, 18, 9, 0), QDateTime(QDate(2026, 9, 18), QTime(9, 0), QTimeZone::utc()));
}
