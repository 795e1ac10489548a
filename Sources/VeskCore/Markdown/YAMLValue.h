#pragma once

// The typed value of one frontmatter key, and the scalar codec that reads the text after a key's colon and
// writes it back. Only a small, line-oriented part of YAML is understood: one scalar or one flow list per
// key. Text of any other form becomes a string or is kept raw. Nothing here throws, and every function may
// run on any thread.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace vesk {

class YAMLValue {
public:
    // The cases in their fixed order. `boolean` is YAML's bool (a C++ keyword).
    enum class Kind { string, number, boolean, date, list, raw, null };

    YAMLValue() = default; // null

    static YAMLValue string(QString text);
    static YAMLValue number(double value);
    static YAMLValue boolean(bool value);
    // An instant. `writtenAs`, when not empty, is the text the value was read from (a date-time such as
    // "2025-03-07T09:30:15Z"); emitting writes that text back so the time of day survives a rewrite. A date
    // made by a caller, or read from a plain "yyyy-MM-dd", carries none and is written as a date.
    static YAMLValue date(QDateTime instant, QString writtenAs = {});
    static YAMLValue list(std::vector<YAMLValue> items);
    // Text kept exactly as written (flow maps, anchors, aliases, tags, indented blocks).
    static YAMLValue raw(QString text);
    static YAMLValue null() { return YAMLValue(); }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::null; }

    // Read accessors, computed on demand.
    // string and raw: their text; number: the integer text when integral and within 64 bits, else the
    // shortest float text; boolean: "true"/"false"; date: its written text when it has one, else the date
    // formatter's text; list and null: absent.
    std::optional<QString> stringValue() const;
    // number: the number; boolean: 1 or 0; string: its text read as a number (untrimmed, "inf" and "nan"
    // accepted); anything else absent.
    std::optional<double> doubleValue() const;
    // boolean: its value; string: "true", "yes", "y", "on" / "false", "no", "n", "off" in any case.
    std::optional<bool> boolValue() const;
    // date: its instant; string: YAMLScalar::parseDate of its text.
    std::optional<QDateTime> dateValue() const;
    // The items of a list, else absent.
    std::optional<std::vector<YAMLValue>> listValue() const;
    // null: empty; list: stringValue of each scalar item (nested lists and nulls skipped); anything else:
    // its stringValue alone.
    QStringList asStringList() const;

    // Payload access without copies. `items()` is empty for every case but a list; `writtenText()` is the
    // kept text of a date read from a date-time, empty otherwise.
    const std::vector<YAMLValue>& items() const { return m_items; }
    const QString& writtenText() const { return m_kind == Kind::date ? m_text : s_empty; }

    // Same case and equal payloads: numbers by floating-point equality, dates as the same instant (the
    // written text does not take part), lists element by element, text exactly.
    friend bool operator==(const YAMLValue& a, const YAMLValue& b);

private:
    Kind m_kind = Kind::null;
    QString m_text; // string, raw; a date's written text
    double m_number = 0;
    bool m_bool = false;
    QDateTime m_date;
    std::vector<YAMLValue> m_items;

    static const QString s_empty;
};

// The scalar codec. Dates are read and written in the local time zone as it was when the formatters were
// first used; a zone suffix in the text is ignored.
namespace YAMLScalar {

// Text after a key's colon to a value: empty → null, quoted strings, flow lists, raw values ("{", "&", "*",
// "!"), true/yes/false/no/null/~, dates, finite decimal numbers, otherwise the trimmed text as a string.
YAMLValue parse(QStringView text);

// A value to the text written after a key's colon and space.
QString emit(const YAMLValue& value);

// Whether a string must be written in double quotes to read back as the same string.
bool needsQuoting(QStringView text);

// "yyyy-MM-dd", or "yyyy-MM-dd'T'HH:mm:ss" in the first 19 characters of a longer text that holds a "T"
// (fractions, "Z" or an offset after them are ignored). Absent when neither reads.
std::optional<QDateTime> parseDate(QStringView text);

// The inside of a flow list to its trimmed item texts, split at top-level commas outside quotes. An empty
// item is kept except at the end: "a, , b" gives three items, "a, b," two.
QStringList splitFlow(QStringView text);

// A shared ICU date formatter (locale en_US_POSIX, non-lenient, the local zone at creation). Safe to use
// from any thread: each thread works on its own copy.
class DateFormatter {
public:
    explicit DateFormatter(const char16_t* pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The instant the whole text names, or absent.
    std::optional<QDateTime> parse(QStringView text) const;
    QString format(const QDateTime& instant) const;

private:
    struct Prototype;
    Prototype* m_prototype; // owned
};

// Pattern "yyyy-MM-dd".
const DateFormatter& dateFormatter();
// Pattern "yyyy-MM-dd'T'HH:mm:ss".
const DateFormatter& dateTimeFormatter();

} // namespace YAMLScalar

} // namespace vesk
