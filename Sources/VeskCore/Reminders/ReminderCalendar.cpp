#include "Reminders/ReminderCalendar.h"

#include "Support/JsonNumber.h"

#include <QDate>
#include <QTimeZone>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace vesk {

namespace {

constexpr int searchDays = 366 * 8 + 2;

std::unique_ptr<icu::Calendar> newCalendar(const icu::TimeZone& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian throughout, so early years read the same as the written text.
    calendar->setGregorianChange(-1e300, status);
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

// ICU's milliseconds as an instant; absent when they lie outside what a 64-bit count of milliseconds holds
// (a year far enough out), where converting the double would be undefined.
std::optional<QDateTime> instantOf(UDate millis)
{
    const std::optional<qint64> whole = integerWithinRange<qint64>(std::floor(millis));
    if (!whole)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*whole, QTimeZone::utc());
}

UDate millisOf(const QDateTime& instant)
{
    return UDate(instant.toMSecsSinceEpoch());
}

} // namespace

ReminderCalendar ReminderCalendar::current()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    return ReminderCalendar(QByteArray::fromStdString(name));
}

ReminderCalendar::ReminderCalendar(const QByteArray& zoneID)
{
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zoneID.constData(),
                                                                                   int32_t(zoneID.size())))));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    m_zone = std::shared_ptr<const icu::TimeZone>(zone.release());
    m_prototype = std::shared_ptr<const icu::Calendar>(newCalendar(*m_zone).release());
}

std::unique_ptr<icu::Calendar> ReminderCalendar::makeCalendar() const
{
    return std::unique_ptr<icu::Calendar>(m_prototype ? m_prototype->clone() : nullptr);
}

QByteArray ReminderCalendar::zoneID() const
{
    icu::UnicodeString id;
    m_zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    return QByteArray::fromStdString(name);
}

DateComponents ReminderCalendar::components(const QDateTime& instant) const
{
    auto calendar = makeCalendar();
    if (!calendar || !instant.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(millisOf(instant), status);
    DateComponents result;
    const auto field = [&](UCalendarDateFields which) -> std::optional<int> {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        const int value = calendar->get(which, fieldStatus);
        return U_SUCCESS(fieldStatus) ? std::optional<int>(value) : std::nullopt;
    };
    if (U_FAILURE(status))
        return {};
    // EXTENDED_YEAR counts years before 1 AD as 0, -1, ... like the written form.
    result.year = field(UCAL_EXTENDED_YEAR);
    if (const auto month = field(UCAL_MONTH))
        result.month = *month + 1;
    result.day = field(UCAL_DATE);
    result.hour = field(UCAL_HOUR_OF_DAY);
    result.minute = field(UCAL_MINUTE);
    result.second = field(UCAL_SECOND);
    result.weekday = field(UCAL_DAY_OF_WEEK);
    return result;
}

std::optional<QDateTime> ReminderCalendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    auto calendar = makeCalendar();
    if (!calendar)
        return std::nullopt;
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return instantOf(millis);
}

std::optional<QDateTime> ReminderCalendar::addingDays(const QDateTime& instant, int days) const
{
    const DateComponents c = components(instant);
    if (!c.year)
        return std::nullopt;
    // Rebuilt from the fields rather than ICU's add(), which keeps the elapsed time across a clock change
    // inside the same day; the wall-clock time is what a reminder keeps.
    const QDate shifted = QDate(*c.year, *c.month, *c.day).addDays(days);
    if (!shifted.isValid())
        return std::nullopt;
    return date(shifted.year(), shifted.month(), shifted.day(), *c.hour, *c.minute, *c.second);
}

std::optional<QDateTime> ReminderCalendar::addingYears(const QDateTime& instant, int years) const
{
    const DateComponents c = components(instant);
    if (!c.year)
        return std::nullopt;
    // 29 February of a year without one becomes 28 February, as calendars add years.
    const QDate shifted = QDate(*c.year, *c.month, *c.day).addYears(years);
    if (!shifted.isValid())
        return std::nullopt;
    return date(shifted.year(), shifted.month(), shifted.day(), *c.hour, *c.minute, *c.second);
}

std::optional<QDateTime> ReminderCalendar::atTimeOfDay(const QDateTime& instant, int hour, int minute, int second) const
{
    const DateComponents c = components(instant);
    if (!c.year)
        return std::nullopt;
    return date(*c.year, *c.month, *c.day, hour, minute, second);
}

QDateTime ReminderCalendar::startOfMinute(const QDateTime& instant) const
{
    // Subtracting the seconds (every zone offset in use is whole minutes) stays right inside a repeated
    // hour, where rebuilding from the fields would pick the hour's first occurrence.
    const DateComponents c = components(instant);
    const qint64 millis = instant.toMSecsSinceEpoch();
    const qint64 intoSecond = ((millis % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(millis - intoSecond - qint64(c.second.value_or(0)) * 1000, QTimeZone::utc());
}

bool ReminderCalendar::isSameDay(const QDateTime& a, const QDateTime& b) const
{
    const DateComponents x = components(a);
    const DateComponents y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::optional<QDateTime> ReminderCalendar::nextMatch(const QDateTime& after, const DateComponents& fields) const
{
    if (!fields.hour || !fields.minute)
        return std::nullopt;
    const DateComponents start = components(after);
    if (!start.year)
        return std::nullopt;
    QDate day(*start.year, *start.month, *start.day);
    for (int step = 0; step < searchDays && day.isValid(); ++step, day = day.addDays(1)) {
        if (fields.month && day.month() != *fields.month)
            continue;
        if (fields.day && day.day() != *fields.day)
            continue;
        if (fields.weekday && day.dayOfWeek() % 7 + 1 != *fields.weekday)
            continue;
        const auto candidate = date(day.year(), day.month(), day.day(), *fields.hour, *fields.minute, 0);
        if (!candidate || *candidate <= after)
            continue;
        // A day that the zone skips altogether (Samoa's 30 December 2011) has no matching time; the next
        // existing time lies on another day and is found there.
        const DateComponents found = components(*candidate);
        if (found.year != day.year() || found.month != day.month() || found.day != day.day())
            continue;
        return candidate;
    }
    return std::nullopt;
}

} // namespace vesk
