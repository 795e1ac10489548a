/*
 * Writes and reads dates by ICU patterns and answers questions about calendar days in a named time
 * zone or the host's. PatternFormatter keeps the ICU format as the reference and adds two
 * shortcuts, one writing ready-made DayFields and one reading plain year-month-day text; each
 * stays off, its list of pieces empty, for patterns it can't handle. Days holds one calendar that
 * its methods move to the moment asked about, and remembers a span of constant offset so that
 * fields() can often work by arithmetic. VeskFormatterCache keeps a separate set of formatters for
 * each thread.
 */
#include "Capture/CaptureDates.h"

#include <QTimeZone>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// A fixed locale keeps month and weekday names and digits the same whatever language the host is
// set to; the English name tables further down depend on that.
const icu::Locale& posixLocale()
{
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

icu::UnicodeString toICU(QStringView text)
{
    // The length is passed because a view need not end in a zero character. The constructor copies
    // the text, so the result may outlive the view.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QByteArray idOf(const icu::TimeZone& zone)
{
    icu::UnicodeString id;
    zone.getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return QByteArray::fromStdString(utf8);
}

// A new zone object: the named one, or the host's zone detected now. An identifier ICU does not know
// gives its "Etc/Unknown" zone, which behaves as UTC.
std::unique_ptr<icu::TimeZone> makeZone(const QByteArray& zone)
{
    if (zone.isEmpty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(zone.constData(), int32_t(zone.size())))));
}

std::unique_ptr<icu::Calendar> makeCalendar(const QByteArray& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence release(). A failure comes back as null,
    // which the users of the calendar test for.
    auto calendar = std::make_unique<icu::GregorianCalendar>(makeZone(zone).release(), posixLocale(), status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

UDate millisOf(const QDateTime& instant)
{
    return UDate(instant.toMSecsSinceEpoch());
}

QDateTime instantOf(UDate millis)
{
    // The cast drops any fraction of a millisecond, and the result is in UTC whatever zone the
    // calendar worked in.
    return QDateTime::fromMSecsSinceEpoch(qint64(millis), QTimeZone::utc());
}

// 1600-01-01T00:00:00Z: from here on the calendar counts Gregorian years (its change from the Julian calendar
// lies in 1582), so a day number gives the same fields by arithmetic.
constexpr double gregorianSince = -11676096000000.0;

// The fields of a local time (milliseconds since the local epoch) in the proleptic Gregorian calendar; absent
// outside the years the fields are given for (1 to 9999).
std::optional<DayFields> gregorianFields(double localMillis)
{
    constexpr qint64 dayMillis = 86'400'000;
    const qint64 local = qint64(std::floor(localMillis));
    qint64 days = local / dayMillis;
    qint64 inDay = local % dayMillis;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives day 0 and
    // -1, corrected to day -1 and 86,399,999, the last millisecond of 1969-12-31.
    if (inDay < 0) {
        inDay += dayMillis;
        --days;
    }
    // Days since 1970-01-01 to year, month and day (the civil-from-days method, in 400-year eras).
    const qint64 shifted = days + 719468;
    // Years are counted from 1 March of year 0, which puts the leap day at the end of a year.
    // Subtracting 146096 first makes the division round down for negative days: -1 falls in era -1
    // as its day 146096.
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // For 1970-01-01, shifted is 719468, giving era 4, day of era 135080, year of era 369 and day
    // of year 306. The month index is then 10, so the day is 1 and the month January.
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // March is 0
    DayFields fields;
    fields.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the March-based year that began the year before, hence the
    // extra 1: 369 + 4 * 400 + 1 = 1970.
    const qint64 year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return std::nullopt;
    fields.year = int(year);
    // The second remainder keeps days before 1970 in range: day -5 gives -1, then 6, so weekday 7,
    // a Saturday.
    fields.weekday = int(((days + 4) % 7 + 7) % 7) + 1; // 1970-01-01 was a Thursday; 1 is Sunday
    fields.hour = int(inDay / 3'600'000);
    fields.minute = int(inDay / 60'000 % 60);
    fields.second = int(inDay / 1000 % 60);
    return fields;
}

} // namespace

QByteArray resolvedZoneID(const QByteArray& zone)
{
    // A named zone is returned unchecked, even if ICU doesn't know it; only an empty one is looked
    // up, afresh on each call.
    if (!zone.isEmpty())
        return zone;
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    return host ? idOf(*host) : QByteArrayLiteral("UTC");
}

// ---- PatternFormatter ----

PatternFormatter::PatternFormatter(const QString& pattern, const QByteArray& zoneID)
    : m_pattern(pattern)
    , m_zoneID(zoneID)
{
    // Each early return leaves the later members unset. Without m_format, format() gives an empty
    // string and parse() nothing; without pieces, the shortcuts decline.
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toICU(pattern), posixLocale(), status);
    if (U_FAILURE(status))
        return;
    std::unique_ptr<icu::Calendar> calendar = makeCalendar(zoneID);
    if (!calendar)
        return;
    format->adoptCalendar(calendar.release());
    // Must follow adoptCalendar, because strictness is also a setting of the calendar the format
    // holds. Strict reading refuses dates such as 31 February instead of rolling them into March.
    format->setLenient(false);
    m_format = std::move(format);
    // Needs m_format in place, since it compares its own writing with format().
    prepareFieldPieces();

    // A day pattern: "yyyy", "MM" and "dd" exactly once each, everything else literal characters other than
    // letters and the quote.
    std::vector<DayPiece> pieces;
    int years = 0;
    int months = 0;
    int days = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        const char16_t c = pattern[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter) {
            if (c == u'\'' || QChar::isSurrogate(c) || c > 0x7E)
                return; // quoted text, or a character whose reading ICU might treat specially
            pieces.push_back({DayPiece::Kind::literal, c});
            ++i;
            continue;
        }
        qsizetype run = 1;
        // "yyyy-MM-dd" splits into year, "-", month, "-", day. "yyyy-MM-dd HH:mm" stops at the H,
        // so it gets no day shortcut.
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == u'y' && run == 4)
            pieces.push_back({DayPiece::Kind::year}), ++years;
        else if (c == u'M' && run == 2)
            pieces.push_back({DayPiece::Kind::month}), ++months;
        else if (c == u'd' && run == 2)
            pieces.push_back({DayPiece::Kind::day}), ++days;
        else
            return;
        i += run;
    }
    if (years != 1 || months != 1 || days != 1)
        return;
    // A calendar of its own, so that the wall-time options for finding the start of a day don't
    // affect what m_format reads.
    std::unique_ptr<icu::Calendar> dayCalendar = makeCalendar(zoneID);
    if (!dayCalendar)
        return;
    dayCalendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    dayCalendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // Pieces are stored only once the calendar exists, so parseCanonicalDay can take non-empty
    // pieces as proof that m_dayCalendar is set.
    m_dayPieces = std::move(pieces);
    m_dayCalendar = std::move(dayCalendar);
}

PatternFormatter::~PatternFormatter() = default;

QString PatternFormatter::format(const QDateTime& instant) const
{
    if (!m_format)
        return QString();
    icu::UnicodeString out;
    m_format->format(millisOf(instant), out);
    return fromICU(out);
}

std::optional<QDateTime> PatternFormatter::parse(QStringView text) const
{
    if (!m_format)
        return std::nullopt;
    const icu::UnicodeString source = toICU(text);
    icu::ParsePosition position(0);
    const UDate millis = m_format->parse(source, position);
    // ICU stops quietly at the first character it doesn't need, so the end position is checked
    // too: "2026-03-05x" under "yyyy-MM-dd" stops at 10 of 11 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    return instantOf(millis);
}

namespace {

const char16_t* const monthNames[] = {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
    u"August", u"September", u"October", u"November", u"December"};
const char16_t* const weekdayNames[]
    = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

// A non-negative number in ASCII digits, zero-padded to the width.
void appendNumber(QString& out, int value, int width)
{
    // Digits are collected from the lowest up and written in reverse. 7 at width 2 becomes "07";
    // 2026 at width 1 stays "2026", as the width only pads. The do loop makes 0 write one digit.
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 12);
    for (int i = count; i < width; ++i)
        out += u'0';
    while (count > 0)
        out += QChar(digits[--count]);
}

// Moments whose writing covers every month, weekday, both halves of the day and one- and two-digit fields.
std::vector<QDateTime> sampleMoments()
{
    std::vector<QDateTime> moments;
    for (int month = 1; month <= 12; ++month)
        moments.push_back(
            QDateTime(QDate(2026, month, month * 2), QTime((month * 5) % 24, month * 4, month), Qt::UTC));
    // In UTC these moments fall in hour 0 and hour 12, the two hours that "h" writes as 12.
    moments.push_back(QDateTime(QDate(1999, 12, 31), QTime(0, 0, 9), Qt::UTC));
    moments.push_back(QDateTime(QDate(2031, 1, 7), QTime(12, 30, 59), Qt::UTC));
    return moments;
}

} // namespace

// Translates the pattern into pieces and then tests them against ICU in the formatter's own zone.
// Any refusal or mismatch leaves m_fieldPieces empty, which makes appendFields return false.
void PatternFormatter::prepareFieldPieces()
{
    std::vector<FieldPiece> pieces;
    for (qsizetype i = 0; i < m_pattern.size();) {
        const char16_t c = m_pattern[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter) {
            if (c == u'\'' || c < 0x20 || c > 0x7E)
                return;
            // Letter 0 marks a literal; writeFields switches on it.
            pieces.push_back({0, 0, c});
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < m_pattern.size() && m_pattern[i + run] == c)
            ++run;
        // Only widths that writeFields can reproduce are let in. "yy" is refused because
        // appendNumber would write 2026 in full where ICU writes 26.
        const bool known = (c == u'y' && (run == 1 || run == 4)) || (c == u'M' && run <= 4)
            || (c == u'd' && run <= 2) || (c == u'E' && (run == 3 || run == 4))
            || ((c == u'H' || c == u'h' || c == u'm' || c == u's') && run <= 2) || (c == u'a' && run == 1);
        if (!known)
            return;
        pieces.push_back({c, run, 0});
        i += run;
    }
    if (pieces.empty() || !m_format)
        return;
    // Filled before the test because writeFields, called below, reads the member.
    m_fieldPieces = std::move(pieces);
    // The quick writing stands in for ICU's only where it writes the same text.
    VeskGregorian::Days days(m_zoneID);
    for (const QDateTime& moment : sampleMoments()) {
        const std::optional<DayFields> fields = days.fields(moment);
        QString written;
        if (fields)
            writeFields(*fields, written);
        if (!fields || written != format(moment)) {
            m_fieldPieces.clear();
            return;
        }
    }
}

// The month must be 1 to 12 and the weekday 1 to 7, since both index the name tables unchecked;
// appendFields checks only the year.
void PatternFormatter::writeFields(const DayFields& fields, QString& out) const
{
    for (const FieldPiece& piece : m_fieldPieces) {
        switch (piece.letter) {
        case 0:
            out += QChar(piece.literal);
            break;
        case u'y':
            appendNumber(out, fields.year, piece.width);
            break;
        case u'M':
            // Width 3 keeps three letters, "September" becoming "Sep"; left(-1) keeps the whole
            // name.
            if (piece.width <= 2)
                appendNumber(out, fields.month, piece.width);
            else
                out += QStringView(monthNames[fields.month - 1]).left(piece.width == 3 ? 3 : -1);
            break;
        case u'd':
            appendNumber(out, fields.day, piece.width);
            break;
        case u'E':
            out += QStringView(weekdayNames[fields.weekday - 1]).left(piece.width == 3 ? 3 : -1);
            break;
        case u'H':
            appendNumber(out, fields.hour, piece.width);
            break;
        case u'h':
            // Hours 0 and 12 both write 12, and 13 writes 1.
            appendNumber(out, fields.hour % 12 == 0 ? 12 : fields.hour % 12, piece.width);
            break;
        case u'm':
            appendNumber(out, fields.minute, piece.width);
            break;
        case u's':
            appendNumber(out, fields.second, piece.width);
            break;
        case u'a':
            out += fields.hour < 12 ? u"AM" : u"PM";
            break;
        }
    }
}

std::optional<QString> PatternFormatter::formatFields(const DayFields& fields) const
{
    QString out;
    if (!appendFields(fields, out))
        return std::nullopt;
    return out;
}

// On false, out is untouched, and the caller can fall back on format(), which needs the instant
// instead of the fields.
bool PatternFormatter::appendFields(const DayFields& fields, QString& out) const
{
    if (m_fieldPieces.empty() || fields.year < 1 || fields.year > 9999)
        return false;
    writeFields(fields, out);
    return true;
}

// Reads fixed-width ASCII digits and exact literals, then finds the first moment of that day in
// the zone. An absent result means only that this shortcut didn't read the text; parse() may
// still. It changes m_dayCalendar although it is const, so two threads must not use one formatter
// at once.
std::optional<QDateTime> PatternFormatter::parseCanonicalDay(QStringView text) const
{
    if (m_dayPieces.empty())
        return std::nullopt;
    int year = 0;
    int month = 0;
    int day = 0;
    qsizetype at = 0;
    auto digits = [&](qsizetype count, int& value) {
        // The length is tested before any character is read, and the position moves on only after
        // all digits have passed.
        if (at + count > text.size())
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t c = text[at + i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        at += count;
        return true;
    };
    for (const DayPiece& piece : m_dayPieces) {
        switch (piece.kind) {
        case DayPiece::Kind::literal:
            if (at >= text.size() || text[at].unicode() != piece.literal)
                return std::nullopt;
            ++at;
            break;
        case DayPiece::Kind::year:
            if (!digits(4, year))
                return std::nullopt;
            break;
        case DayPiece::Kind::month:
            if (!digits(2, month))
                return std::nullopt;
            break;
        case DayPiece::Kind::day:
            if (!digits(2, day))
                return std::nullopt;
            break;
        }
    }
    // Year 0 and impossible days are left to the full reading.
    if (at != text.size() || year < 1 || !QDate(year, month, day).isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Clearing removes what the previous call left, including milliseconds, which the set() below
    // doesn't touch. ICU counts months from 0, hence month - 1.
    m_dayCalendar->clear();
    m_dayCalendar->set(year, month - 1, day, 0, 0, 0);
    const UDate start = m_dayCalendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return instantOf(start);
}

// ---- VeskFormatterCache ----

VeskFormatterCache& VeskFormatterCache::shared()
{
    // One cache per thread needs no lock, and keeps formatters from being shared between threads
    // as long as callers don't pass them on.
    thread_local VeskFormatterCache cache;
    return cache;
}

std::shared_ptr<const PatternFormatter> VeskFormatterCache::formatter(
    const QString& pattern, const QByteArray& zone)
{
    if (m_last && !zone.isEmpty() && zone == m_lastZone && pattern == m_lastPattern)
        return m_last;
    const QByteArray zoneID = resolvedZoneID(zone);
    std::u16string key = QString::fromUtf8(zoneID).toStdU16String();
    // The zero character keeps zone and pattern apart, so that two different pairs can't run
    // together into the same key.
    key += u'\0';
    key += pattern.toStdU16String();
    std::shared_ptr<const PatternFormatter> found;
    if (const auto entry = m_cache.find(key); entry != m_cache.end()) {
        found = entry->second;
    } else {
        // Built with the resolved zone so that it matches its key. A pattern ICU refuses is cached
        // as well, as a formatter that yields nothing, and so isn't tried again on each call.
        found = std::make_shared<const PatternFormatter>(pattern, zoneID);
        // Bounded by emptying whole: patterns come from a few settings and templates, so a full cache means
        // something unusual is cycling through patterns and no entry is worth keeping over another.
        if (m_cache.size() >= capacity)
            m_cache.clear();
        // Formatters already handed out survive a clearing, because their holders share ownership.
        m_cache.emplace(std::move(key), found);
    }
    // An empty zone is the host's, read afresh each time: only a named zone's answer is kept.
    if (!zone.isEmpty()) {
        m_lastPattern = pattern;
        m_lastZone = zone;
        m_last = found;
    } else {
        m_last.reset();
    }
    return found;
}

// ---- VeskGregorian ----

namespace VeskGregorian {

Days::Days(const QByteArray& zone)
    : m_calendar(makeCalendar(zone))
{
}

Days::~Days() = default;

std::optional<QDateTime> Days::addingDays(const QDateTime& instant, qint64 days)
{
    // ICU's add() takes a 32-bit count, so a larger one is refused rather than cut down by the
    // cast.
    if (!m_calendar || days < std::numeric_limits<int32_t>::min()
        || days > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(millisOf(instant), status);
    // Moves by calendar days and keeps the local time: 09:00 plus one day is 09:00 again, even if
    // the clocks went forward an hour and only 23 hours passed. ICU calls do nothing once status
    // has failed, so one check at the end is enough.
    m_calendar->add(UCAL_DATE, int32_t(days), status);
    const UDate result = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return instantOf(result);
}

QDateTime Days::startOfDay(const QDateTime& instant)
{
    if (!m_calendar)
        return instant;
    // A midnight that a change of offset repeats starts the day at its first occurrence; one it skips
    // starts the day at the first moment after the change. Other questions keep ICU's defaults.
    m_calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    m_calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(millisOf(instant), status);
    m_calendar->set(UCAL_HOUR_OF_DAY, 0);
    m_calendar->set(UCAL_MINUTE, 0);
    m_calendar->set(UCAL_SECOND, 0);
    m_calendar->set(UCAL_MILLISECOND, 0);
    // The cleared fields are turned into a moment here, so the options must hold until this call
    // and be put back only afterwards; other methods use the same calendar.
    const UDate start = m_calendar->getTime(status);
    m_calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
    m_calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return U_FAILURE(status) ? instant : instantOf(start);
}

bool Days::isSameDay(const QDateTime& a, const QDateTime& b)
{
    if (!m_calendar)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(millisOf(a), status);
    // Copied out before the calendar moves to b, as it holds one moment at a time. The era is
    // needed because year 1 exists both before and after the change of era.
    const int32_t era = m_calendar->get(UCAL_ERA, status);
    const int32_t year = m_calendar->get(UCAL_YEAR, status);
    const int32_t day = m_calendar->get(UCAL_DAY_OF_YEAR, status);
    m_calendar->setTime(millisOf(b), status);
    const bool same = era == m_calendar->get(UCAL_ERA, status) && year == m_calendar->get(UCAL_YEAR, status)
        && day == m_calendar->get(UCAL_DAY_OF_YEAR, status);
    return U_SUCCESS(status) && same;
}

std::optional<DayFields> Days::fields(const QDateTime& instant)
{
    if (!m_calendar)
        return std::nullopt;
    const UDate millis = millisOf(instant);
    // Inside the remembered span, local time is just the instant plus a fixed offset, so the
    // calendar isn't needed. The arithmetic declines years past 9999, which an open-ended span can
    // reach; those go on to the calendar.
    if (m_span && millis >= m_span->start && millis < m_span->end) {
        if (const std::optional<DayFields> fields = gregorianFields(millis + m_span->offset))
            return fields;
    }
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(millis, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const std::optional<DayFields> fields = currentFields();
    learnOffsetSpan(millis);
    return fields;
}

void Days::learnOffsetSpan(double millis)
{
    // Forgotten first, so that every early return below leaves no span and fields() keeps asking
    // the calendar.
    m_span.reset();
    const auto* zone = dynamic_cast<const icu::BasicTimeZone*>(&m_calendar->getTimeZone());
    if (!zone)
        return;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // false says that millis is UTC, not local time. An hour of standard offset and an hour of
    // summer time add up to 7,200,000 ms.
    zone->getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status))
        return;
    OffsetSpan span;
    span.offset = double(raw) + double(dst);
    icu::TimeZoneTransition transition;
    // A change exactly at millis counts as the start here (true) but not as the next one below
    // (false), so the span includes its start and excludes its end.
    span.start = zone->getPreviousTransition(millis, true, transition) ? transition.getTime() : gregorianSince;
    span.start = std::max(span.start, gregorianSince);
    span.end = zone->getNextTransition(millis, false, transition) ? transition.getTime()
                                                                  : std::numeric_limits<double>::infinity();
    // A moment before 1600 lies ahead of the clamped start, so no span is kept and such dates stay
    // with the calendar.
    if (millis >= span.start && millis < span.end)
        m_span = span;
}

// Reads the calendar where it stands, so the caller must have set its time first. ICU's weekday
// already counts from Sunday as 1; only the month needs shifting.
std::optional<DayFields> Days::currentFields()
{
    UErrorCode status = U_ZERO_ERROR;
    DayFields fields;
    const int32_t era = m_calendar->get(UCAL_ERA, status);
    fields.year = m_calendar->get(UCAL_YEAR, status);
    fields.month = m_calendar->get(UCAL_MONTH, status) + 1;
    fields.day = m_calendar->get(UCAL_DATE, status);
    fields.weekday = m_calendar->get(UCAL_DAY_OF_WEEK, status);
    fields.hour = m_calendar->get(UCAL_HOUR_OF_DAY, status);
    fields.minute = m_calendar->get(UCAL_MINUTE, status);
    fields.second = m_calendar->get(UCAL_SECOND, status);
    if (U_FAILURE(status) || era != icu::GregorianCalendar::AD || fields.year < 1 || fields.year > 9999)
        return std::nullopt;
    return fields;
}

// The outer optional is absent when the move fails, the inner one when the day reached lies
// outside years 1 to 9999.
std::optional<std::pair<QDateTime, std::optional<DayFields>>> Days::addingDaysWithFields(
    const QDateTime& instant, qint64 days)
{
    if (!m_calendar || days < std::numeric_limits<int32_t>::min()
        || days > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(millisOf(instant), status);
    if (days != 0)
        m_calendar->add(UCAL_DATE, int32_t(days), status);
    const UDate result = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The calendar already stands at the result, so its fields are read without setting the time
    // again.
    return std::make_pair(instantOf(result), currentFields());
}

// Keeps one Days per thread, for the zone asked about last. A call with another zone on the same
// thread destroys it, so the reference must not be held across such a call.
Days& Days::forThread(const QByteArray& zoneID)
{
    thread_local QByteArray zone;
    thread_local std::unique_ptr<Days> days;
    if (!days || zone != zoneID) {
        days = std::make_unique<Days>(zoneID);
        zone = zoneID;
    }
    return *days;
}

std::optional<QDateTime> addingDays(const QDateTime& instant, qint64 days, const QByteArray& zone)
{
    // Builds a calendar for this one question, as do the two functions below; repeated questions
    // about one zone are cheaper through a Days that is kept.
    return Days(zone).addingDays(instant, days);
}

QDateTime startOfDay(const QDateTime& instant, const QByteArray& zone)
{
    return Days(zone).startOfDay(instant);
}

bool isSameDay(const QDateTime& a, const QDateTime& b, const QByteArray& zone)
{
    return Days(zone).isSameDay(a, b);
}

} // namespace VeskGregorian

} // namespace vesk
