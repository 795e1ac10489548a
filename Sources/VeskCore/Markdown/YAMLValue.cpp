#include "Markdown/YAMLValue.h"

#include "Markdown/NumberText.h"
#include "Markdown/UnicodeText.h"
#include "Support/JsonNumber.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace vesk {

const QString YAMLValue::s_empty;

// MARK: - Values

YAMLValue YAMLValue::string(QString text)
{
    YAMLValue v;
    v.m_kind = Kind::string;
    v.m_text = std::move(text);
    return v;
}

YAMLValue YAMLValue::number(double value)
{
    YAMLValue v;
    v.m_kind = Kind::number;
    v.m_number = value;
    return v;
}

YAMLValue YAMLValue::boolean(bool value)
{
    YAMLValue v;
    v.m_kind = Kind::boolean;
    v.m_bool = value;
    return v;
}

YAMLValue YAMLValue::date(QDateTime instant, QString writtenAs)
{
    YAMLValue v;
    v.m_kind = Kind::date;
    v.m_date = std::move(instant);
    v.m_text = std::move(writtenAs);
    return v;
}

YAMLValue YAMLValue::list(std::vector<YAMLValue> items)
{
    YAMLValue v;
    v.m_kind = Kind::list;
    v.m_items = std::move(items);
    return v;
}

YAMLValue YAMLValue::raw(QString text)
{
    YAMLValue v;
    v.m_kind = Kind::raw;
    v.m_text = std::move(text);
    return v;
}

bool operator==(const YAMLValue& a, const YAMLValue& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case YAMLValue::Kind::string:
    case YAMLValue::Kind::raw:
        return a.m_text == b.m_text;
    case YAMLValue::Kind::number:
        return a.m_number == b.m_number;
    case YAMLValue::Kind::boolean:
        return a.m_bool == b.m_bool;
    case YAMLValue::Kind::date:
        return a.m_date == b.m_date;
    case YAMLValue::Kind::list:
        return a.m_items == b.m_items;
    case YAMLValue::Kind::null:
        return true;
    }
    return false;
}

namespace {

// The integer text of an integral number whose magnitude is below `limit`, else the shortest float text.
QString numberText(double value, double limit, bool int64Range)
{
    if (std::isfinite(value) && value == std::trunc(value)) {
        const bool fits = int64Range ? (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
                                     : std::fabs(value) < limit;
        if (fits)
            return QString::number(qint64(value)); // -0 becomes "0"
    }
    return numbers::shortestDoubleText(value);
}

} // namespace

std::optional<QString> YAMLValue::stringValue() const
{
    switch (m_kind) {
    case Kind::string:
    case Kind::raw:
        return m_text;
    case Kind::number:
        return numberText(m_number, 0, true);
    case Kind::boolean:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::date:
        // A date-time keeps its written text: readers of reminder keys need the time of day.
        return m_text.isEmpty() ? YAMLScalar::dateFormatter().format(m_date) : m_text;
    case Kind::list:
    case Kind::null:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> YAMLValue::doubleValue() const
{
    switch (m_kind) {
    case Kind::number:
        return m_number;
    case Kind::boolean:
        return m_bool ? 1.0 : 0.0;
    case Kind::string:
        return numbers::parseDouble(m_text);
    default:
        return std::nullopt;
    }
}

std::optional<bool> YAMLValue::boolValue() const
{
    if (m_kind == Kind::boolean)
        return m_bool;
    if (m_kind != Kind::string || m_text.size() > 5)
        return std::nullopt;
    const QString lower = unicode::lowercased(m_text);
    if (lower == u"true" || lower == u"yes" || lower == u"y" || lower == u"on")
        return true;
    if (lower == u"false" || lower == u"no" || lower == u"n" || lower == u"off")
        return false;
    return std::nullopt;
}

std::optional<QDateTime> YAMLValue::dateValue() const
{
    if (m_kind == Kind::date)
        return m_date;
    if (m_kind == Kind::string)
        return YAMLScalar::parseDate(m_text);
    return std::nullopt;
}

std::optional<std::vector<YAMLValue>> YAMLValue::listValue() const
{
    if (m_kind == Kind::list)
        return m_items;
    return std::nullopt;
}

QStringList YAMLValue::asStringList() const
{
    QStringList result;
    switch (m_kind) {
    case Kind::null:
        break;
    case Kind::list:
        for (const YAMLValue& item : m_items) {
            if (item.m_kind == Kind::list || item.m_kind == Kind::null)
                continue;
            result.append(*item.stringValue());
        }
        break;
    default:
        result.append(stringValue().value_or(QString()));
        break;
    }
    return result;
}

// MARK: - Scalar codec

namespace YAMLScalar {

namespace {

// YAML's own syntax characters (quotes, brackets, the escape, the comma) are single code points: a quote
// followed by a combining mark is still a quote. Reading them as grapheme clusters would make a quoted
// value that begins with a combining mark, or an escape before one, read back as something else than was
// written. All of them are ASCII, so comparing code units is comparing code points.
bool firstCharIs(QStringView text, char16_t c)
{
    return !text.isEmpty() && text.front() == c;
}

bool lastCharIs(QStringView text, char16_t c)
{
    return !text.isEmpty() && text.back() == c;
}

QString unescapeDoubleQuoted(QStringView inside)
{
    QString out;
    out.reserve(inside.size());
    for (qsizetype i = 0; i < inside.size(); ++i) {
        const QChar c = inside[i];
        if (c != u'\\' || i + 1 >= inside.size()) {
            out.append(c); // a backslash at the very end is kept
            continue;
        }
        // The escaped character is one code point (a surrogate pair stays whole): "\n" followed by a
        // combining mark is a line feed and the mark.
        const bool pair = inside[i + 1].isHighSurrogate() && i + 2 < inside.size() && inside[i + 2].isLowSurrogate();
        const qsizetype end = i + (pair ? 3 : 2);
        const QStringView escaped = inside.mid(i + 1, end - i - 1);
        if (escaped == u"n")
            out.append(u'\n');
        else if (escaped == u"t")
            out.append(u'\t');
        else if (escaped == u"r")
            out.append(u'\r');
        else
            out.append(escaped); // "\\", "\"" and every other character stand for themselves
        i = end - 1;
    }
    return out;
}

bool isNumberText(QStringView text, double* value)
{
    bool digit = false;
    for (QChar c : text) {
        if (c == u'x' || c == u'X')
            return false;
        if (c >= u'0' && c <= u'9')
            digit = true;
    }
    if (!digit)
        return false;
    const std::optional<double> parsed = numbers::parseStrictDouble(text); // finite decimal only
    if (!parsed)
        return false;
    *value = *parsed;
    return true;
}

// Characters that change how splitFlow reads an item: written bare inside a flow list, an item holding
// one of them would read back as several items or swallow its neighbours.
bool disturbsFlow(QStringView text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u',': case u'[': case u']': case u'{': case u'}': case u'"': case u'\'':
            return true;
        default:
            break;
        }
    }
    return false;
}

QString doubleQuoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    // A bare carriage return would turn the note's line endings into CR LF on the next read (and vanish
    // from the value there): it is written as an escape that reads back as itself.
    escaped.replace(u'\r', QStringLiteral("\\r"));
    return u'"' + escaped + u'"';
}

QString emitItem(const YAMLValue& item);

QString emitList(const std::vector<YAMLValue>& items)
{
    QString out = QStringLiteral("[");
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += emitItem(items[i]);
    }
    out += u']';
    return out;
}

// An item of a flow list. Strings that would not read back as one item are quoted: with single quotes
// when they hold a double quote (splitFlow honours no escapes, so "\"" would end a double-quoted item),
// otherwise with double quotes (which also carry line feeds).
QString emitItem(const YAMLValue& item)
{
    if (item.kind() != YAMLValue::Kind::string)
        return emit(item);
    const QString text = *item.stringValue();
    if (!disturbsFlow(text))
        return emit(item);
    // A carriage return inside single quotes is followed by the closing quote, never by the line's end, so
    // it cannot make the note read as CR LF.
    if (text.contains(u'"') && !text.contains(u'\n')) {
        QString doubled = text;
        doubled.replace(u'\'', QStringLiteral("''"));
        return u'\'' + doubled + u'\'';
    }
    return doubleQuoted(text);
}

} // namespace

YAMLValue parse(QStringView input)
{
    const QStringView text = unicode::trimSpaces(input);
    if (text.isEmpty())
        return YAMLValue::null();

    // Quoted string: the first and last characters are the same quote, and there are at least two.
    for (const char16_t quote : {u'"', u'\''}) {
        if (text.size() >= 2 && firstCharIs(text, quote) && lastCharIs(text, quote)) {
            const QStringView inside = text.mid(1, text.size() - 2);
            if (quote == u'"')
                return YAMLValue::string(unescapeDoubleQuoted(inside));
            QString single = inside.toString();
            single.replace(QStringLiteral("''"), QStringLiteral("'"));
            return YAMLValue::string(single);
        }
    }

    if (firstCharIs(text, u'[') && lastCharIs(text, u']')) {
        const QStringView inside = unicode::trimSpaces(text.mid(1, text.size() - 2));
        std::vector<YAMLValue> items;
        if (!inside.isEmpty()) {
            const QStringList parts = splitFlow(inside);
            items.reserve(size_t(parts.size()));
            for (const QString& part : parts)
                items.push_back(parse(part));
        }
        return YAMLValue::list(std::move(items));
    }

    if (firstCharIs(text, u'{') || firstCharIs(text, u'&') || firstCharIs(text, u'*') || firstCharIs(text, u'!'))
        return YAMLValue::raw(text.toString());

    if (text.size() <= 5) {
        const QString lower = unicode::lowercased(text);
        if (lower == u"true" || lower == u"yes")
            return YAMLValue::boolean(true);
        if (lower == u"false" || lower == u"no")
            return YAMLValue::boolean(false);
        if (lower == u"null" || lower == u"~")
            return YAMLValue::null();
    }

    if (std::optional<QDateTime> date = parseDate(text)) {
        // A plain date re-emits as a date; a date-time keeps its text so that no time of day is lost when
        // the note is written back.
        if (text.size() == 10)
            return YAMLValue::date(std::move(*date));
        return YAMLValue::date(std::move(*date), text.toString());
    }

    double number = 0;
    if (isNumberText(text, &number))
        return YAMLValue::number(number);

    return YAMLValue::string(text.toString());
}

QString emit(const YAMLValue& value)
{
    switch (value.kind()) {
    case YAMLValue::Kind::string: {
        const QString text = *value.stringValue();
        return needsQuoting(text) ? doubleQuoted(text) : text;
    }
    case YAMLValue::Kind::number:
        return numberText(*value.doubleValue(), 1e15, false);
    case YAMLValue::Kind::boolean:
        return *value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case YAMLValue::Kind::date:
        if (!value.writtenText().isEmpty())
            return value.writtenText();
        return dateFormatter().format(*value.dateValue());
    case YAMLValue::Kind::list:
        return emitList(value.items());
    case YAMLValue::Kind::raw:
        return *value.stringValue();
    case YAMLValue::Kind::null:
        return QString();
    }
    return QString();
}

namespace {

// The number forms other YAML readers know beyond the finite decimals parse() reads: YAML 1.2's "0x10",
// "0o17", ".inf" and ".nan", and YAML 1.1's "0b101", "1_000" and sexagesimal "1:20". Written bare, such a
// string would reach those readers as a number.
bool readsAsNumberElsewhere(QStringView text)
{
    static const QRegularExpression forms(QStringLiteral(
        "\\A(?:[-+]?0x[0-9a-fA-F_]+|[-+]?0o[0-7_]+|[-+]?0b[01_]+"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\\.[0-9_]*)?"
        "|[-+]?(?=\\.?[0-9])[0-9_]*(?:\\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))\\z"));
    return forms.match(text).hasMatch();
}

} // namespace

bool needsQuoting(QStringView text)
{
    if (text.isEmpty())
        return true;
    if (unicode::trimSpaces(text).size() != text.size())
        return true;
    if (parse(text).kind() != YAMLValue::Kind::string)
        return true;
    if (readsAsNumberElsewhere(text))
        return true;
    static constexpr QStringView leading = u"[]{}>|*&!%@`#-?:,'\"";
    if (leading.contains(text.front()))
        return true;
    if (text.contains(u": ") || text.endsWith(u':'))
        return true;
    if (text.contains(u" #"))
        return true;
    return text.contains(u'\n') || text.contains(u'\r');
}

namespace {

// ICU's number parsing takes any decimal digits (Arabic-Indic, full-width...): a date is written in ASCII.
// `shape` holds '9' where a digit goes and the literal character elsewhere.
bool hasShape(QStringView text, QStringView shape)
{
    if (text.size() < shape.size())
        return false;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (shape[i] == u'9' ? (c < u'0' || c > u'9') : c != shape[i].unicode())
            return false;
    }
    return true;
}

} // namespace

std::optional<QDateTime> parseDate(QStringView input)
{
    const QStringView text = unicode::trimSpaces(input);
    if (text.size() == 10 && text[4] == u'-')
        return hasShape(text, u"9999-99-99") ? dateFormatter().parse(text) : std::nullopt;
    if (text.size() < 19 || !text.contains(u'T'))
        return std::nullopt;
    if (!hasShape(text, u"9999-99-99T99:99:99"))
        return std::nullopt;
    return dateTimeFormatter().parse(text.first(19));
}

QStringList splitFlow(QStringView text)
{
    QStringList items;
    QString current;
    char16_t openQuote = 0;
    int depth = 0;
    // Code unit by code unit: the syntax characters are ASCII, and a surrogate never equals one of them.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (openQuote) {
            current.append(ch);
            if (c == openQuote)
                openQuote = 0;
            continue;
        }
        switch (c) {
        case u'"':
        case u'\'':
            openQuote = c;
            break;
        case u'[':
        case u'{':
            ++depth;
            break;
        case u']':
        case u'}':
            --depth;
            break;
        case u',':
            if (depth == 0) {
                items.append(unicode::trimmedSpaces(current));
                current.clear();
                continue;
            }
            break;
        default:
            break;
        }
        current.append(ch);
    }
    const QString last = unicode::trimmedSpaces(current);
    if (!last.isEmpty())
        items.append(last);
    return items;
}

// MARK: - Date formatters

// ICU formatters are not thread-safe; a mutex keeps the shared one consistent. Parsing dates is rare
// enough (only texts shaped like dates reach it) that contention does not matter.
struct DateFormatter::Prototype {
    std::mutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> format;
    // The zone of the instants handed out, fixed with the formatter's. Converting through it is also far
    // cheaper than Qt's local time, which re-reads the zone file on every conversion.
    QTimeZone zone;
};

DateFormatter::DateFormatter(const char16_t* pattern)
    : m_prototype(new Prototype)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"),
                                                          status);
    if (U_FAILURE(status))
        return;
    // The zone is fixed now, as it is at the first use in this process; instants handed out carry the
    // same zone, so their wall-clock time is the one the text was read in.
    icu::TimeZone* zone = icu::TimeZone::createDefault();
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    std::string zoneName;
    zoneID.toUTF8String(zoneName);
    m_prototype->zone = QTimeZone(QByteArray::fromStdString(zoneName));
    if (!m_prototype->zone.isValid())
        m_prototype->zone = QTimeZone::systemTimeZone();
    // Proleptic Gregorian throughout: ICU's default calendar switches to the Julian one before October 1582,
    // which would accept "1000-02-29" and move every early date by days.
    UErrorCode calendarStatus = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), calendarStatus);
    if (U_FAILURE(calendarStatus))
        return;
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), calendarStatus);
    if (U_FAILURE(calendarStatus))
        return;
    format->adoptCalendar(calendar.release());
    format->setLenient(false);
    m_prototype->format = std::move(format);
}

DateFormatter::~DateFormatter() { delete m_prototype; }

std::optional<QDateTime> DateFormatter::parse(QStringView text) const
{
    if (!m_prototype->format || text.isEmpty())
        return std::nullopt;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::ParsePosition position(0);
    UDate date = 0;
    {
        std::lock_guard<std::mutex> lock(m_prototype->mutex);
        date = m_prototype->format->parse(source, position);
    }
    // Strict: the whole text must be read.
    if (position.getErrorIndex() >= 0 || position.getIndex() != int32_t(text.size()))
        return std::nullopt;
    const std::optional<qint64> millis = integerWithinRange<qint64>(std::round(date));
    if (!millis)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*millis, m_prototype->zone);
}

QString DateFormatter::format(const QDateTime& instant) const
{
    if (!m_prototype->format || !instant.isValid())
        return QString();
    icu::UnicodeString out;
    {
        std::lock_guard<std::mutex> lock(m_prototype->mutex);
        m_prototype->format->format(UDate(instant.toMSecsSinceEpoch()), out);
    }
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

const DateFormatter& dateFormatter()
{
    static const DateFormatter formatter(u"yyyy-MM-dd");
    return formatter;
}

const DateFormatter& dateTimeFormatter()
{
    static const DateFormatter formatter(u"yyyy-MM-dd'T'HH:mm:ss");
    return formatter;
}

} // namespace YAMLScalar

} // namespace vesk
