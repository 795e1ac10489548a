/*
 * Reads and rewrites the reminder and repeat entries in a note's frontmatter. Reading goes from
 * the note text through FrontmatterDoc and textOf() to the parsers date() and repeatFromValue(),
 * which answer a value they can't read with an empty optional. Writing goes through the
 * four-argument setting(), which edits a parsed copy and hands back the whole new text, with
 * finished() settling how a text with a reminder ends. No state is kept between calls, so the
 * caller has to store the returned text.
 */
#include "Reminders/NoteReminder.h"

#include "Markdown/UnicodeText.h"

namespace vesk::NoteReminder {

namespace {

// The pieces of `text` split at `separator` that read as whole decimal numbers (an optional sign, then
// digits); empty pieces, other text and numbers too large for an int are skipped.
std::vector<int> numbersIn(QStringView text, QChar separator)
{
    // A skipped piece leaves no gap, so callers must check the count: "2025-03-x" gives {2025, 3}.
    std::vector<int> numbers;
    for (QStringView piece : text.split(separator, Qt::SkipEmptyParts)) {
        QStringView digits = piece;
        if (digits.startsWith(u'+') || digits.startsWith(u'-'))
            digits = digits.mid(1);
        if (digits.isEmpty())
            continue;
        bool allDigits = true;
        for (QChar c : digits)
            allDigits = allDigits && c >= u'0' && c <= u'9';
        if (!allDigits)
            continue;
        // The sign is part of what is converted, so "+7" gives 7; ok turns false when the digits
        // exceed an int.
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (ok)
            numbers.push_back(value);
    }
    return numbers;
}

std::optional<QString> textOf(const FrontmatterDoc& doc, QStringView name)
{
    const auto value = doc.value(name);
    return value ? value->stringValue() : std::nullopt;
}

bool hasKey(const FrontmatterDoc& doc, QStringView name)
{
    // True even when the value has no string form, so a removal also reaches entries that textOf()
    // reports as empty.
    return doc.value(name).has_value();
}

QString withoutLeadingLineBreaks(const QString& body)
{
    // "\r\n\r\nText" advances by 2 twice and returns "Text"; a space or a lone carriage return
    // ends the run, so the indentation of the first line stays.
    qsizetype start = 0;
    while (start < body.size()) {
        if (body.mid(start, 2) == u"\r\n")
            start += 2;
        else if (body[start] == u'\n')
            start += 1;
        else
            break;
    }
    return body.mid(start);
}

} // namespace

QString rawValue(Repeat rule)
{
    switch (rule) {
    case Repeat::daily:
        return QStringLiteral("daily");
    case Repeat::weekdays:
        return QStringLiteral("weekdays");
    case Repeat::weekly:
        return QStringLiteral("weekly");
    case Repeat::monthly:
        return QStringLiteral("monthly");
    case Repeat::yearly:
        return QStringLiteral("yearly");
    }
    return QString();
}

std::optional<Repeat> repeatFromRawValue(QStringView raw)
{
    for (Repeat rule : allRepeats) {
        if (raw == rawValue(rule))
            return rule;
    }
    return std::nullopt;
}

std::optional<Repeat> repeatFromValue(QStringView value)
{
    // The first non-empty stretch without "#": a trailing comment is ignored, a leading "#" skipped.
    QStringView word = value;
    // "Weekly # note" splits into "Weekly " and " note" and takes the first; "# weekly" splits
    // into an empty piece and " weekly" and takes the second.
    for (QStringView piece : value.split(u'#')) {
        if (!piece.isEmpty()) {
            word = piece;
            break;
        }
    }
    const QString folded = unicode::lowercased(unicode::trimWhitespaceAndNewlines(word));
    static const std::array<std::pair<const char16_t*, Repeat>, 13> words = {{
        {u"daily", Repeat::daily},
        {u"every day", Repeat::daily},
        {u"everyday", Repeat::daily},
        {u"weekdays", Repeat::weekdays},
        {u"weekday", Repeat::weekdays},
        {u"every weekday", Repeat::weekdays},
        {u"weekly", Repeat::weekly},
        {u"every week", Repeat::weekly},
        {u"monthly", Repeat::monthly},
        {u"every month", Repeat::monthly},
        {u"yearly", Repeat::yearly},
        {u"annually", Repeat::yearly},
        {u"every year", Repeat::yearly},
    }};
    for (const auto& [text, rule] : words) {
        if (folded == QStringView(text))
            return rule;
    }
    return std::nullopt;
}

std::optional<QDateTime> date(QStringView value, const ReminderCalendar& calendar)
{
    QString text = unicode::trimmedWhitespaceAndNewlines(value);
    text.replace(u' ', u'T');

    // Date and time parts: the text before the first "T" that has text before it, and the rest.
    qsizetype start = 0;
    while (start < text.size() && text[start] == u'T')
        ++start;
    if (start == text.size())
        return std::nullopt;
    const qsizetype cut = text.indexOf(u'T', start);
    // "2025-03-07 14:30:15+02:00" gives the date part "2025-03-07" and the time part
    // "14:30:15+02:00"; the offset is cut, {14, 30, 15} is read, and the result is 14:30 local
    // time.
    const QStringView datePart = QStringView(text).mid(start, cut < 0 ? -1 : cut - start);
    QStringView timePart = cut < 0 ? QStringView() : QStringView(text).mid(cut + 1);

    const std::vector<int> ymd = numbersIn(datePart, u'-');
    if (ymd.size() != 3)
        return std::nullopt;
    // Stays in force for a bare date and for one that ends in "T", where the time part is empty.
    int hour = 9;
    int minute = 0;
    if (!timePart.isEmpty()) {
        // A zone offset after the time ("+02:00") is ignored: the value is always local time.
        for (qsizetype i = 0; i < timePart.size(); ++i) {
            if (timePart[i] == u'+' || timePart[i] == u'-') {
                timePart = timePart.left(i);
                break;
            }
        }
        const std::vector<int> hm = numbersIn(timePart, u':');
        if (hm.size() < 2)
            return std::nullopt;
        hour = hm[0];
        minute = hm[1];
    }
    const int month = ymd[1];
    const int day = ymd[2];
    // The calendar is lenient and would turn month 13 into January of the next year, so the ranges
    // are checked here. The length of the month is not: 2025-02-30 passes and becomes 2 March.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return calendar.date(ymd[0], month, day, hour, minute, 0);
}

QString format(const QDateTime& date, const ReminderCalendar& calendar)
{
    const DateComponents c = calendar.components(date);
    // An invalid date has no fields and comes out as "0000-00-00T00:00", which date() rejects
    // because month 0 is out of range.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d", c.year.value_or(0), c.month.value_or(0), c.day.value_or(0),
                             c.hour.value_or(0), c.minute.value_or(0));
}

DateComponents components(const QDateTime& date, const ReminderCalendar& calendar)
{
    const DateComponents all = calendar.components(date);
    DateComponents result;
    result.year = all.year;
    result.month = all.month;
    result.day = all.day;
    result.hour = all.hour;
    result.minute = all.minute;
    return result;
}

std::optional<QDateTime> reminder(QStringView text, const ReminderCalendar& calendar)
{
    const FrontmatterDoc doc(text);
    const auto value = textOf(doc, key);
    return value ? date(*value, calendar) : std::nullopt;
}

std::optional<Repeat> repeatRule(QStringView text)
{
    const FrontmatterDoc doc(text);
    const auto value = textOf(doc, repeatKey);
    return value ? repeatFromValue(*value) : std::nullopt;
}

QString setting(const std::optional<QDateTime>& date, QStringView text, const ReminderCalendar& calendar)
{
    if (!date)
        return setting(std::nullopt, std::nullopt, text, calendar);
    // Stays empty when the note has no readable reminder, and the call below then removes a
    // leftover repeat entry.
    std::optional<Repeat> rule;
    if (reminder(text, calendar)) {
        const FrontmatterDoc doc(text);
        if (const auto value = textOf(doc, repeatKey))
            rule = repeatFromValue(*value);
    }
    return setting(date, rule, text, calendar);
}

QString setting(const std::optional<QDateTime>& date, const std::optional<Repeat>& rule, QStringView text,
                const ReminderCalendar& calendar)
{
    FrontmatterDoc doc(text);
    if (date) {
        doc.set(key, YAMLValue::string(format(*date, calendar)));
        if (rule)
            doc.set(repeatKey, YAMLValue::string(rawValue(*rule)));
        else
            doc.remove(repeatKey);
        return finished(doc);
    }

    if (!hasKey(doc, key) && !hasKey(doc, repeatKey))
        return text.toString();
    doc.remove(repeatKey);
    doc.remove(key);
    // With no keys left the body alone is the note, so the fences go too.
    if (doc.keys().isEmpty())
        return withoutLeadingLineBreaks(doc.body);
    return doc.serialized();
}

QString finished(const FrontmatterDoc& doc)
{
    QString result = doc.serialized();
    const QString& ending = doc.lineEnding;
    if (!result.endsWith(ending))
        result += ending;
    // The body is judged on the text as it will be read back. For "---\nremind: X\n---\n" it is
    // blank, so a second line ending is added; a text that already ends in two is left alone.
    const FrontmatterDoc reread(result);
    if (unicode::trimWhitespaceAndNewlines(reread.body).isEmpty() && !result.endsWith(ending + ending))
        result += ending;
    return result;
}

QString templateText(const QDateTime& date, const ReminderCalendar& calendar)
{
    // The key is spelled out here and must match `key`. The trailing empty line is the one
    // finished() adds for a note without a body.
    return QStringLiteral("---\nremind: ") + format(date, calendar) + QStringLiteral("\n---\n\n");
}

} // namespace vesk::NoteReminder
