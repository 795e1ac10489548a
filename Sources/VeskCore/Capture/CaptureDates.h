#pragma once

// The date facilities that templates and daily notes share: date patterns of Unicode Technical Standard #35
// (ICU's SimpleDateFormat, not Qt's format letters) in the "en_US_POSIX" locale with the Gregorian calendar,
// and calendar-day arithmetic in a time zone.
//
// Time zones are IANA identifiers ("America/New_York"). An empty identifier means the host's zone, detected
// anew at every call: ICU caches its default zone for the life of the process, so a change of the system's
// zone would otherwise never be seen. Tests and callers that need a fixed zone pass its identifier.
//
// Instants are QDateTime values (only the instant counts, not their own zone); days are represented by the
// instant their calendar day starts in the zone.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
class Calendar;
U_NAMESPACE_END

namespace vesk {

// The identifier of the zone that `zone` names: itself when given, else the host's zone detected now.
QByteArray resolvedZoneID(const QByteArray& zone = {});

// The calendar fields of a moment in a zone (Gregorian, AD only), for the quick writing of common patterns.
struct DayFields {
    int year = 1;
    int month = 1; // 1 to 12
    int day = 1; // 1 to 31
    int weekday = 1; // 1 Sunday to 7 Saturday
    int hour = 0; // 0 to 23
    int minute = 0;
    int second = 0;
    friend bool operator==(const DayFields&, const DayFields&) = default;
};

// One configured date formatter: a pattern, "en_US_POSIX", the Gregorian calendar, one time zone and strict
// parsing. ICU formatters are not thread-safe: a `PatternFormatter` is used only on the thread that asked the
// cache for it (each thread has its own cache, below).
class PatternFormatter {
public:
    PatternFormatter(const QString& pattern, const QByteArray& zoneID);
    ~PatternFormatter();
    PatternFormatter(const PatternFormatter&) = delete;
    PatternFormatter& operator=(const PatternFormatter&) = delete;

    const QString& pattern() const { return m_pattern; }
    const QByteArray& zoneID() const { return m_zoneID; }

    // The instant written with the pattern (empty text for an empty pattern).
    QString format(const QDateTime& instant) const;
    // The instant the text describes, read strictly: the whole text must match the pattern. Fields the
    // pattern lacks take ICU's defaults (midnight, 1970). Absent when the text does not read.
    std::optional<QDateTime> parse(QStringView text) const;

    // A quick reading for the common day patterns: when the pattern is "yyyy", "MM" and "dd" once each with
    // literal characters that are not letters between them ("yyyy-MM-dd", "yyyy/MM/yyyy-MM-dd" is not one),
    // and the text writes a real day in exactly that form with ASCII digits, the start of that day (the
    // first moment of it where a change of offset skips midnight). Absent otherwise, which says nothing:
    // callers then read the text with parse(). It spares the walk of a daily folder most of ICU's parsing.
    std::optional<QDateTime> parseCanonicalDay(QStringView text) const;

    // A quick writing for patterns made only of the fields y, yyyy, M, MM, MMM, MMMM, d, dd, EEE, EEEE, H,
    // HH, h, hh, m, mm, s, ss and a, and literal characters other than letters and the quote: the text
    // format() gives for a moment with these fields (years 1 to 9999). Absent for other patterns and years,
    // and for patterns whose quick writing did not agree with ICU's on a set of sample moments when made.
    std::optional<QString> formatFields(const DayFields& fields) const;
    // The same, appended to `out`; false (nothing appended) where formatFields gives nothing.
    bool appendFields(const DayFields& fields, QString& out) const;

private:
    struct FieldPiece {
        char16_t letter = 0; // 0 for a literal
        int width = 0; // the run length of the letter
        char16_t literal = 0;
    };
    void prepareFieldPieces();
    void writeFields(const DayFields& fields, QString& out) const;

    // One piece of a day pattern for parseCanonicalDay: a literal character, or a field of fixed width.
    struct DayPiece {
        enum class Kind { literal, year, month, day } kind;
        char16_t literal = 0;
    };

    QString m_pattern;
    QByteArray m_zoneID;
    std::unique_ptr<icu::SimpleDateFormat> m_format;
    std::vector<DayPiece> m_dayPieces; // empty when the pattern is not a day pattern
    std::unique_ptr<icu::Calendar> m_dayCalendar; // lenient, first occurrence of repeated times
    std::vector<FieldPiece> m_fieldPieces; // empty when the pattern has no quick writing
};

// The formatters made so far on the calling thread, one per pair of time zone and pattern, at most
// `capacity` of them: a miss when the cache is full empties it whole before the new formatter is stored.
// Formatters are handed out as shared pointers, so emptying the cache never frees one a caller still holds.
// Each thread has its own cache, so no two threads ever use one ICU formatter; no lock is needed.
class VeskFormatterCache {
public:
    static constexpr std::size_t capacity = 64;

    // The cache of the calling thread.
    static VeskFormatterCache& shared();

    // The formatter for the pattern in the zone (empty: the host's zone, read now).
    std::shared_ptr<const PatternFormatter> formatter(const QString& pattern, const QByteArray& zone = {});

    std::size_t size() const { return m_cache.size(); }
    void clear()
    {
        m_cache.clear();
        m_last.reset();
    }

private:
    VeskFormatterCache() = default;
    std::unordered_map<std::u16string, std::shared_ptr<const PatternFormatter>> m_cache;
    // The last answer for a named zone: the footer asks for the same pattern on every keystroke.
    QString m_lastPattern;
    QByteArray m_lastZone;
    std::shared_ptr<const PatternFormatter> m_last;
};

// Calendar-day arithmetic with the Gregorian calendar ("en_US_POSIX") in a zone (empty: the host's zone).
namespace VeskGregorian {

// One calendar for a run of questions in one zone (making an ICU calendar costs far more than asking it).
// Not thread-safe: one per thread.
class Days {
public:
    explicit Days(const QByteArray& zone = {});
    ~Days();
    Days(const Days&) = delete;
    Days& operator=(const Days&) = delete;

    // The instant `days` calendar days away, keeping the wall-clock time where it exists (a time skipped by
    // a change of offset lands after the change). Absent when the calendar cannot apply the offset: it does
    // not fit in 32 bits, or the result leaves the calendar's range.
    std::optional<QDateTime> addingDays(const QDateTime& instant, qint64 days);
    // The instant the instant's calendar day starts (the first existing moment of the day).
    QDateTime startOfDay(const QDateTime& instant);
    // Whether both instants fall on the same calendar day.
    bool isSameDay(const QDateTime& a, const QDateTime& b);
    // The fields of the moment; absent before year 1 or after 9999.
    std::optional<DayFields> fields(const QDateTime& instant);
    // addingDays and the fields of its result in one pass of the calendar; absent as addingDays is.
    std::optional<std::pair<QDateTime, std::optional<DayFields>>> addingDaysWithFields(
        const QDateTime& instant, qint64 days);

    // The calling thread's calendar for a zone identifier (not empty), kept for the next call with the same
    // zone. The reference is good until the thread asks for another zone.
    static Days& forThread(const QByteArray& zoneID);

private:
    std::optional<DayFields> currentFields();
    // Remembers the stretch around the instant in which the zone keeps one offset from UTC.
    void learnOffsetSpan(double millis);

    // Within it, fields are plain arithmetic on the local time, a small part of the calendar's own work. Only
    // from 1600 on, where the calendar counts Gregorian years.
    struct OffsetSpan {
        double start = 0; // inclusive, milliseconds since the epoch
        double end = 0; // exclusive
        double offset = 0; // milliseconds added to UTC
    };
    std::optional<OffsetSpan> m_span;
    std::unique_ptr<icu::Calendar> m_calendar;
};

// The same, each with a calendar of its own.
std::optional<QDateTime> addingDays(const QDateTime& instant, qint64 days, const QByteArray& zone = {});
QDateTime startOfDay(const QDateTime& instant, const QByteArray& zone = {});
bool isSameDay(const QDateTime& a, const QDateTime& b, const QByteArray& zone = {});

} // namespace VeskGregorian

} // namespace vesk
