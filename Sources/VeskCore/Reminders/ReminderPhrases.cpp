/*
 * Turns typed English phrases into reminder moments and works out the preset picks. parseIntent
 * tests for a removal first and then calls parse, which tries a relative offset and falls back to
 * detectDate. The detector lowercases the phrase and searches it twice, once for a day and once
 * for a time of day, so the two may stand in either order; parse then adjusts the hour and rolls a
 * passed moment forward. The current moment and the calendar come in as arguments, and the only
 * state kept between calls is constant word lists and compiled patterns.
 */
#include "Reminders/ReminderPhrases.h"

#include "Markdown/UnicodeText.h"

#include <QRegularExpression>

#include <unicode/uchar.h>

#include <array>
#include <limits>

namespace vesk::NoteReminder {

namespace {

constexpr qint64 msPerMinute = 60 * 1000;
constexpr qint64 msPerHour = 60 * msPerMinute;

// Matched as whole words by mentionsWeekday, which decides whether a passed moment rolls by a week
// or by a year.
const std::array<const char16_t*, 14> weekdayWords = {u"monday", u"tuesday", u"wednesday", u"thursday", u"friday",
                                                      u"saturday", u"sunday",  u"mon",     u"tue",      u"wed",
                                                      u"thu",      u"fri",     u"sat",     u"sun"};

// Letters, combining marks and decimal digits make up words; everything else separates them. Marks
// must count, or a letter followed by a combining accent would be split in two.
bool isWordCharacter(char32_t c)
{
    const int8_t type = u_charType(UChar32(c));
    switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
        return true;
    default:
        return false;
    }
}

// Splits at every character that is not part of a word and drops the separators, so "No reminder!"
// gives "No" and "reminder". Text without a word character gives an empty list.
QStringList wordsOf(const QString& text)
{
    QStringList words;
    QString current;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, i, &units);
        if (isWordCharacter(c)) {
            // A character outside the basic plane takes two UTF-16 units; both are copied together
            // and skipped together below.
            current += QStringView(text).mid(i, units);
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
        i += units;
    }
    // The last word has no separator after it, so the loop has not stored it yet.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// Adds elapsed time, not wall-clock time: across a clock change, the hour shown can differ from
// the one the count suggests. Days and weeks go through the calendar instead.
QDateTime plusMillis(const QDateTime& instant, qint64 millis)
{
    return instant.addMSecs(millis);
}

// A relative offset ("in 5 min", "in 2 hours", "in 3 weeks"), rounded up to the whole minute.
std::optional<QDateTime> relativeOffset(QStringView trimmed, const QDateTime& now, const ReminderCalendar& calendar)
{
    // Anchored at both ends, so the offset must be the whole phrase; with other words around it,
    // the phrase goes to the date detector.
    static const QRegularExpression pattern(
        QStringLiteral("^in\\s+(\\d+)\\s*(min|mins|minute|minutes|h|hr|hrs|hour|hours|d|day|days|w|wk|week|weeks)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(trimmed.toString());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 count = match.capturedView(1).toLongLong(&ok);
    // The calendar takes its day count as an int. The limit also keeps the millisecond products
    // below within 64 bits.
    if (!ok || count > std::numeric_limits<int>::max())
        return std::nullopt;
    const QString unit = match.captured(2).toLower();
    std::optional<QDateTime> sum;
    // The first letter is enough to tell the units apart, since the pattern admits only words for
    // minutes, hours, days and weeks.
    if (unit.startsWith(u'm')) {
        sum = plusMillis(now, count * msPerMinute);
    } else if (unit.startsWith(u'h')) {
        sum = plusMillis(now, count * msPerHour);
    } else if (unit.startsWith(u'd')) {
        sum = calendar.addingDays(now, int(count));
    } else {
        // Seven times a count that fits an int still fits 64 bits; the calendar refuses what it cannot reach.
        const qint64 days = count * 7;
        if (days > std::numeric_limits<int>::max())
            return std::nullopt;
        sum = calendar.addingDays(now, int(days));
    }
    if (!sum || !sum->isValid())
        return std::nullopt;
    const QDateTime cut = calendar.startOfMinute(*sum);
    // Rounding up keeps the reminder from coming early: 10:02:30 plus 5 minutes is 10:07:30, cut
    // to 10:07 and raised to 10:08. A fraction below one full second does not count and is just
    // cut off.
    if (calendar.components(*sum).second.value_or(0) >= 1)
        return cut.addSecs(60);
    return cut;
}

// MARK: - Date detector

struct Found {
    // Where the expression starts in the searched text. Each search keeps the match with the
    // smallest position; day and time positions are not compared with each other.
    qsizetype position = -1;
    int year = 0, month = 0, day = 0; // a day expression
    int hour = 0, minute = 0;         // a time expression
};

// Compares the first three letters, so "sept" and "september" both give 9. The word must already
// be lowercase; 0 means no month.
int monthNumber(QStringView word)
{
    static const std::array<const char16_t*, 12> names = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                          u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    for (int i = 0; i < 12; ++i) {
        if (word.startsWith(QStringView(names[size_t(i)])))
            return i + 1;
    }
    return 0;
}

// The same prefix test for weekdays: "tues" gives 3. The numbering is the one the weekday
// arithmetic in firstDay relies on.
int weekdayNumber(QStringView word) // 1 (Sunday) to 7 (Saturday)
{
    static const std::array<const char16_t*, 7> names = {u"sun", u"mon", u"tue", u"wed", u"thu", u"fri", u"sat"};
    for (int i = 0; i < 7; ++i) {
        if (word.startsWith(QStringView(names[size_t(i)])))
            return i + 1;
    }
    return 0;
}

// Rejects days a month does not have, such as 30 February, so that they are passed over instead of
// shifted into the next month.
bool validDate(int year, int month, int day)
{
    return QDate(year, month, day).isValid();
}

// Runs every day pattern over the whole text and keeps the leftmost valid date. The text must be
// lowercase, because the patterns are case-sensitive. Dates without a year get the current one,
// even if that lies in the past; parse does the rolling.
std::optional<Found> firstDay(const QString& text, const QDateTime& now, const ReminderCalendar& calendar)
{
    const DateComponents today = calendar.components(now);
    const QDate base(today.year.value_or(2000), today.month.value_or(1), today.day.value_or(1));
    std::optional<Found> best;
    // At equal positions the date offered first stays, so the order of the pattern blocks settles
    // ties.
    const auto offer = [&](qsizetype position, const QDate& date) {
        if (!date.isValid() || (best && best->position <= position))
            return;
        best = Found{position, date.year(), date.month(), date.day(), 0, 0};
    };

    // "day after tomorrow" is consumed as one match, so the "tomorrow" inside it is not found
    // again. "today" and "tonight" leave the base date as it is.
    static const QRegularExpression dayWords(
        QStringLiteral("\\b(day after tomorrow|tomorrow|tmrw|today|tonight|next week|next month)\\b"));
    for (auto it = dayWords.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured(1);
        QDate date = base;
        if (word == u"day after tomorrow")
            date = base.addDays(2);
        else if (word == u"tomorrow" || word == u"tmrw")
            date = base.addDays(1);
        else if (word == u"next week")
            date = base.addDays(7);
        else if (word == u"next month")
            date = base.addMonths(1);
        offer(m.capturedStart(0), date);
    }

    static const QRegularExpression weekdays(QStringLiteral(
        "\\b(?:(next|this)\\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tues|tue|wed|thurs|"
        "thur|thu|fri|sat|sun)\\b"));
    for (auto it = weekdays.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int wanted = weekdayNumber(m.capturedView(2));
        // Qt counts Monday as 1 and Sunday as 7; this turns them into 2 and 1 to agree with
        // weekdayNumber.
        const int current = base.dayOfWeek() % 7 + 1;
        // On a Wednesday (4), "fri" (6) is 2 days ahead and "mon" (2) is (2 - 4 + 7) % 7 = 5. The
        // added 7 keeps the remainder from going negative.
        int ahead = (wanted - current + 7) % 7;
        // "next" matters only on the named day itself: on a Friday, "friday" is today and "next
        // friday" is 7 days ahead.
        if (m.capturedView(1) == u"next" && ahead == 0)
            ahead = 7;
        offer(m.capturedStart(0), base.addDays(ahead));
    }

    static const QString months = QStringLiteral(
        "(january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|"
        "jun|jul|aug|sept|sep|oct|nov|dec)");
    // The word boundary after the day keeps "march 2026" from being read as the 20th of March.
    static const QRegularExpression monthFirst(QStringLiteral("\\b") + months
                                               + QStringLiteral("\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?\\b(?:,?\\s+(\\d{4})\\b)?"));
    static const QRegularExpression dayFirst(QStringLiteral("\\b(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?") + months
                                             + QStringLiteral("\\b\\.?(?:,?\\s+(\\d{4})\\b)?"));
    for (auto it = monthFirst.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int year = m.capturedLength(3) ? m.captured(3).toInt() : base.year();
        const int month = monthNumber(m.capturedView(1));
        const int day = m.captured(2).toInt();
        if (validDate(year, month, day))
            offer(m.capturedStart(0), QDate(year, month, day));
    }
    for (auto it = dayFirst.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int year = m.capturedLength(3) ? m.captured(3).toInt() : base.year();
        const int month = monthNumber(m.capturedView(2));
        const int day = m.captured(1).toInt();
        if (validDate(year, month, day))
            offer(m.capturedStart(0), QDate(year, month, day));
    }

    static const QRegularExpression iso(QStringLiteral("\\b(\\d{4})-(\\d{1,2})-(\\d{1,2})\\b"));
    for (auto it = iso.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
        if (validDate(year, month, day))
            offer(m.capturedStart(0), QDate(year, month, day));
    }
    // Month first, as written in the United States.
    static const QRegularExpression slashed(QStringLiteral("\\b(\\d{1,2})/(\\d{1,2})(?:/(\\d{4}|\\d{2}))?\\b"));
    for (auto it = slashed.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // "3/7" takes the current year and "3/7/26" gives 2000 + 26. A first number above 12 fails
        // the date check; the two numbers are not swapped.
        int year = base.year();
        if (m.capturedLength(3) == 4)
            year = m.captured(3).toInt();
        else if (m.capturedLength(3) == 2)
            year = 2000 + m.captured(3).toInt();
        const int month = m.captured(1).toInt(), day = m.captured(2).toInt();
        if (validDate(year, month, day))
            offer(m.capturedStart(0), QDate(year, month, day));
    }
    return best;
}

// The counterpart of firstDay for times: the leftmost valid time wins, and at equal positions the
// one offered first. Hours outside 0 to 23 and minutes above 59 are dropped.
std::optional<Found> firstTime(const QString& text)
{
    std::optional<Found> best;
    const auto offer = [&](qsizetype position, int hour, int minute) {
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || (best && best->position <= position))
            return;
        best = Found{position, 0, 0, 0, hour, minute};
    };
    // Must run before the plain clock pattern: "3:30 pm" matches both at the same position, and
    // the first offer, 15:30, has to stand against 3:30. The lookahead keeps "3 amber" from being
    // read as 3 am.
    static const QRegularExpression meridiem(
        QStringLiteral("\\b(\\d{1,2})(?::(\\d{2}))?\\s*(am|pm|a\\.m\\.|p\\.m\\.)(?![a-z])"));
    for (auto it = meridiem.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int hour = m.captured(1).toInt();
        if (hour < 1 || hour > 12)
            continue;
        const bool pm = m.capturedView(3).startsWith(u'p');
        // The remainder turns 12 into 0 before the half day is added: 12 am is 0, 12 pm is 12 and
        // 3 pm is 15.
        offer(m.capturedStart(0), hour % 12 + (pm ? 12 : 0), m.capturedLength(2) ? m.captured(2).toInt() : 0);
    }
    static const QRegularExpression clock(QStringLiteral("\\b(\\d{1,2}):(\\d{2})\\b"));
    for (auto it = clock.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        offer(m.capturedStart(0), m.captured(1).toInt(), m.captured(2).toInt());
    }
    // "at 9:30" is left to the clock pattern. Matched here it would start further left than "9:30"
    // and win with minute 0.
    static const QRegularExpression atHour(QStringLiteral("\\bat\\s+(\\d{1,2})\\b(?![:/])"));
    for (auto it = atHour.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        offer(m.capturedStart(0), m.captured(1).toInt(), 0);
    }
    static const QRegularExpression words(QStringLiteral("\\b(noon|midday|midnight|morning|afternoon|evening|tonight)\\b"));
    for (auto it = words.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured(1);
        const int hour = word == u"noon" || word == u"midday" ? 12
            : word == u"midnight"                             ? 0
            : word == u"morning"                              ? 9
            : word == u"afternoon"                            ? 15
            : word == u"evening"                              ? 18
                                                              : 20;
        offer(m.capturedStart(0), hour, 0);
    }
    return best;
}

} // namespace

// Works on words, so case and punctuation do not matter. Returning early on an empty list also
// protects the access to the first word below.
bool isRemoval(QStringView phrase)
{
    const QStringList words = wordsOf(unicode::lowercased(phrase));
    if (words.isEmpty())
        return false;
    static const QStringList wholePhrases = {"none", "off", "never", "no reminder", "no reminders"};
    if (wholePhrases.contains(words.join(u' ')))
        return true;
    static const QStringList verbs = {"remove", "delete", "clear", "cancel", "stop"};
    if (!verbs.contains(words.front()))
        return false;
    if (words.size() == 1)
        return true;
    // A verb followed by other text needs a reminder word: "cancel the reminder" is a removal,
    // while "stop by the shop tomorrow" goes on to be read as a date.
    for (const QString& word : words) {
        if (word.startsWith(u"remind"))
            return true;
    }
    return false;
}

// Tells parse whether the detector's time of day comes from the phrase or is just its noon
// default.
bool mentionsTime(QStringView phrase)
{
    const QString lower = unicode::lowercased(phrase);
    static const std::array<const char16_t*, 6> timeWords = {u"noon", u"midnight", u"morning", u"evening",
                                                             u"afternoon", u"tonight"};
    for (const char16_t* word : timeWords) {
        if (lower.contains(QStringView(word)))
            return true;
    }
    static const QRegularExpression clock(QStringLiteral("\\d{1,2}(:\\d{2})?\\s*(am|pm)|\\d{1,2}:\\d{2}|\\bat\\s+\\d"));
    return clock.match(lower).hasMatch();
}

bool mentionsWeekday(QStringView phrase)
{
    const QString lower = unicode::lowercased(phrase);
    for (const char16_t* word : weekdayWords) {
        // The word boundaries keep "mon" from matching in "month", so "next month" does not count
        // as a weekday phrase.
        const QRegularExpression pattern(QStringLiteral("\\b") + QString::fromUtf16(word) + QStringLiteral("\\b"));
        if (pattern.match(lower).hasMatch())
            return true;
    }
    return false;
}

std::optional<QDateTime> detectDate(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar)
{
    const QString text = unicode::lowercased(phrase);
    const auto day = firstDay(text, now, calendar);
    const auto time = firstTime(text);
    if (!day && !time)
        return std::nullopt;
    if (!day) {
        // A time alone is its next occurrence.
        DateComponents fields;
        fields.hour = time->hour;
        fields.minute = time->minute;
        // At 16:00, "15:30" therefore means tomorrow, while "17:00" still means today.
        return calendar.nextMatch(now, fields);
    }
    // "tonight" without a clock time is a time of day as well as a day.
    const int hour = time ? time->hour : 12;
    const int minute = time ? time->minute : 0;
    return calendar.date(day->year, day->month, day->day, hour, minute, 0);
}

// The order of the steps matters: the default hour is set before the comparison with the current
// moment, since moving from 12:00 to 09:00 can put the moment in the past.
std::optional<QDateTime> parse(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar)
{
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(phrase);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const auto relative = relativeOffset(trimmed, now, calendar))
        return relative;
    auto moment = detectDate(trimmed, now, calendar);
    if (!moment)
        return std::nullopt;
    // "tomorrow" comes from the detector at 12:00 and moves to 09:00 here. If the calendar cannot
    // give that time, the detector's moment stays.
    if (!mentionsTime(trimmed)) {
        if (const auto nine = calendar.atTimeOfDay(*moment, 9, 0, 0))
            moment = nine;
    }
    // A four-digit year from 1900 to 2099 fixes the date, so a passed one is not rolled and the
    // result is absent.
    static const QRegularExpression explicitYear(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    if (!(*moment > now) && !explicitYear.match(trimmed.toString()).hasMatch()) {
        // "friday" typed on a Friday at 10:00 gives 09:00 that day, which has passed, and moves 7
        // days on; "march 7" typed on 10 March moves to next year. Only one step is tried.
        const auto candidate = mentionsWeekday(trimmed) ? calendar.addingDays(*moment, 7)
                                                        : calendar.addingYears(*moment, 1);
        if (candidate && *candidate > now)
            moment = candidate;
    }
    if (*moment > now)
        return moment;
    return std::nullopt;
}

// Removal is tested first, so a phrase such as "cancel tomorrow's reminder" removes the reminder
// instead of setting one for tomorrow.
PhraseIntent parseIntent(QStringView phrase, const QDateTime& now, const ReminderCalendar& calendar)
{
    if (isRemoval(phrase))
        return PhraseIntent::remove();
    if (const auto date = parse(phrase, now, calendar))
        return PhraseIntent::set(*date);
    return PhraseIntent::unknown();
}

std::vector<QuickPick> quickPicks(const QDateTime& now, const ReminderCalendar& calendar)
{
    const DateComponents c = calendar.components(now);
    const int hour = c.hour.value_or(0);
    std::vector<QuickPick> picks;
    // Keeps the list strictly increasing, so picks must be added in the order they should appear.
    // On a Sunday, "Next Monday" is the same moment as "Tomorrow morning" and is left out; on a
    // Monday after 09:00, "In a week" equals "Next Monday" and is left out.
    const auto add = [&](const char* label, const std::optional<QDateTime>& date) {
        if (!date || !date->isValid() || !(*date > now) || (!picks.empty() && !(*date > picks.back().date)))
            return;
        picks.push_back(QuickPick{QString::fromUtf8(label), *date});
    };
    if (hour < 18) {
        // The first whole hour after now + 3 hours - 1 second.
        const QDateTime base = now.addSecs(3 * 3600 - 1);
        const DateComponents b = calendar.components(base);
        // Milliseconds since the start of the hour. The double remainder keeps the millisecond
        // part positive for moments before 1970 too.
        const qint64 intoHour = (qint64(b.minute.value_or(0)) * 60 + b.second.value_or(0)) * 1000
            + ((base.toMSecsSinceEpoch() % 1000) + 1000) % 1000;
        add("Later today", base.addMSecs(-intoHour).addSecs(3600));
    }
    // At 13:10 the pick above is 17:00 and this one follows at 18:00; at 14:20 the pick above is
    // already 18:00, so this one is dropped as a duplicate.
    if (hour < 18 && hour != 17)
        add("This evening", calendar.atTimeOfDay(now, 18, 0, 0));
    if (const auto tomorrow = calendar.addingDays(now, 1))
        add("Tomorrow morning", calendar.atTimeOfDay(*tomorrow, 9, 0, 0));
    DateComponents monday;
    // Weekdays count from Sunday as 1, so 2 is Monday.
    monday.weekday = 2;
    monday.hour = 9;
    monday.minute = 0;
    add("Next Monday", calendar.nextMatch(now, monday));
    if (const auto week = calendar.addingDays(now, 7))
        add("In a week", calendar.atTimeOfDay(*week, 9, 0, 0));
    return picks;
}

// Cuts down where relativeOffset rounds up: 09:00:40 plus 10 minutes is 09:10:00. The product is
// taken in 64 bits so that a large minute count cannot overflow an int.
QDateTime snoozed(const QDateTime& date, int minutes, const ReminderCalendar& calendar)
{
    return calendar.startOfMinute(date.addSecs(qint64(minutes) * 60));
}

} // namespace vesk::NoteReminder
