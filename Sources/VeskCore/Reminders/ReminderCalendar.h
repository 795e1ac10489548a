#pragma once

// The calendar that reminder rules compute with: the Gregorian calendar in one time zone, whose wall-clock
// time is "local time" for every rule. Built on ICU's Calendar so that arithmetic and searches keep
// wall-clock times across daylight-saving changes and skipped days.
//
// Instants are QDateTime values (compared as instants; the ones handed out are in UTC). Fields travel as
// DateComponents; weekday numbers run from 1 (Sunday) to 7 (Saturday) whatever the locale's first day of
// the week. Resolution of wall times that do not exist as written: a time skipped by a clock change becomes
// the next existing time, a time that occurs twice is its first occurrence; a day past the end of its month
// rolls over into the next month (2025-02-30 is 2 March).
//
// A value: copies share the immutable zone and every operation works on its own ICU calendar, so any thread
// may use any copy. Nothing here throws.

#include <QByteArray>
#include <QDateTime>

#include <unicode/uversion.h>

#include <memory>
#include <optional>

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace vesk {

struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;  // 1 to 12
    std::optional<int> day;    // day of the month
    std::optional<int> hour;   // 0 to 23
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> weekday; // 1 (Sunday) to 7 (Saturday)

    bool isEmpty() const { return !year && !month && !day && !hour && !minute && !second && !weekday; }
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

class ReminderCalendar {
public:
    // The calendar in the process's time zone (the TZ variable, else the system's zone).
    static ReminderCalendar current();
    // The calendar in the IANA zone `zoneID` ("Europe/Berlin"); an unknown id gives UTC.
    explicit ReminderCalendar(const QByteArray& zoneID);

    QByteArray zoneID() const;

    // Year, month, day, hour, minute, second and weekday of the instant in local time.
    DateComponents components(const QDateTime& instant) const;

    // The instant of local year, month, day, hour, minute and second (absent fields count as 0, month and
    // day as 1). Absent only when ICU cannot compute it.
    std::optional<QDateTime> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

    // Whole calendar days added with the wall-clock time kept (resolved as above when it does not exist).
    std::optional<QDateTime> addingDays(const QDateTime& instant, int days) const;
    // Whole calendar years added, as above.
    std::optional<QDateTime> addingYears(const QDateTime& instant, int years) const;
    // The instant at hour:minute:second of the instant's local day.
    std::optional<QDateTime> atTimeOfDay(const QDateTime& instant, int hour, int minute, int second = 0) const;
    // The instant cut to the start of its local minute.
    QDateTime startOfMinute(const QDateTime& instant) const;

    bool isSameDay(const QDateTime& a, const QDateTime& b) const;

    // The calendar's forward search: the first instant strictly after `after` whose local fields equal the
    // given ones (hour and minute are required; month, day and weekday are matched when present; seconds
    // are 0). Searches at most eight years ahead; absent when nothing matches.
    std::optional<QDateTime> nextMatch(const QDateTime& after, const DateComponents& fields) const;

private:
    std::unique_ptr<icu::Calendar> makeCalendar() const;

    std::shared_ptr<const icu::TimeZone> m_zone;
    // Set up once; every operation works on its own clone, which costs far less than a new calendar.
    std::shared_ptr<const icu::Calendar> m_prototype;
};

} // namespace vesk
