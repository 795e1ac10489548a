/*
 * Builds a tree of JSON values and turns it into indented UTF-8 text. The kind of a value decides
 * which of its fields is read. appendValue walks the tree recursively, hands strings and member
 * names to appendJSONString and doubles to numberText, and carries the failure of a non-finite
 * number up through every level. On such a failure write drops the partial text, while append
 * leaves it in the caller's buffer.
 */
#include "Export/ExportJSONWriter.h"

#include <QList>


#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk {

ExportJSONValue ExportJSONValue::fromBool(bool value)
{
    ExportJSONValue v;
    v.kind = Kind::boolean;
    v.boolean = value;
    return v;
}

ExportJSONValue ExportJSONValue::fromInteger(qint64 value)
{
    ExportJSONValue v;
    v.kind = Kind::integer;
    v.integer = value;
    return v;
}

ExportJSONValue ExportJSONValue::fromDouble(double value)
{
    ExportJSONValue v;
    v.kind = Kind::number;
    v.number = value;
    return v;
}

ExportJSONValue ExportJSONValue::fromString(QString value)
{
    ExportJSONValue v;
    v.kind = Kind::string;
    v.string = std::move(value);
    return v;
}

ExportJSONValue ExportJSONValue::fromOptional(const std::optional<QString>& value)
{
    // An absent text becomes null, while a present but empty one stays an empty JSON string.
    return value ? fromString(*value) : null();
}

ExportJSONValue ExportJSONValue::array(std::vector<ExportJSONValue> items)
{
    ExportJSONValue v;
    v.kind = Kind::array;
    v.items = std::move(items);
    return v;
}

// Adds without looking for the name, so a name set twice is written twice, in the order of the
// calls. Returns the value itself so that calls can be chained.
ExportJSONValue& ExportJSONValue::set(QString name, ExportJSONValue value)
{
    members.emplace_back(std::move(name), std::move(value));
    return *this;
}

namespace ExportJSONWriter {

namespace {

// Copies text in runs: runStart marks the first unit not yet written, and flush converts
// everything up to an escape. For a"b the quote at index 1 flushes a, appends the escape and moves
// runStart to 2; the last flush writes b.
void appendJSONString(QByteArray& out, const QString& text)
{
    out.append('"');
    static const char hex[] = "0123456789abcdef";
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out.append(QStringView(text).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* escape = nullptr;
        switch (c) {
        case u'"': escape = "\\\""; break;
        case u'\\': escape = "\\\\"; break;
        case u'\n': escape = "\\n"; break;
        case u'\r': escape = "\\r"; break;
        case u'\t': escape = "\\t"; break;
        case u'\b': escape = "\\b"; break;
        case u'\f': escape = "\\f"; break;
        default: break;
        }
        bool loneSurrogate = false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // Steps over the low half so the pair stays whole within one run; converting the
                // halves separately would lose the character.
                ++i;
                continue;
            }
            loneSurrogate = true;
        } else if (QChar::isLowSurrogate(c)) {
            loneSurrogate = true;
        }
        if (!escape && c >= 0x20 && !loneSurrogate)
            continue;
        flush(i);
        if (escape) {
            out.append(escape);
        } else {
            // Controls, and lone surrogates, which UTF-8 cannot carry.
            out.append("\\u");
            // Four hex digits, highest first: the unit 0x1F comes out as 0, 0, 1, f.
            out.append(hex[(c >> 12) & 15]);
            out.append(hex[(c >> 8) & 15]);
            out.append(hex[(c >> 4) & 15]);
            out.append(hex[c & 15]);
        }
        runStart = i + 1;
    }
    flush(text.size());
    out.append('"');
}

// The depth is that of the value itself: children go on lines at depth + 1 and the closing bracket
// returns to depth. The value's own first line gets no indent, since the caller has already placed
// it.
bool appendValue(QByteArray& out, const ExportJSONValue& value, int depth)
{
    using K = ExportJSONValue::Kind;
    const auto newline = [&](int level) {
        out.append('\n');
        out.append(QByteArray(level * 2, ' '));
    };
    switch (value.kind) {
    case K::null: out.append("null"); return true;
    case K::boolean: out.append(value.boolean ? "true" : "false"); return true;
    // Integers never pass through double, so values beyond 2^53 keep all their digits.
    case K::integer: out.append(QByteArray::number(value.integer)); return true;
    case K::number:
        if (!std::isfinite(value.number))
            return false;
        out.append(numberText(value.number));
        return true;
    case K::string: appendJSONString(out, value.string); return true;
    case K::array:
        if (value.items.empty()) {
            out.append("[]");
            return true;
        }
        out.append('[');
        for (size_t i = 0; i < value.items.size(); ++i) {
            if (i > 0)
                out.append(',');
            newline(depth + 1);
            if (!appendValue(out, value.items[i], depth + 1))
                return false;
        }
        newline(depth);
        out.append(']');
        return true;
    case K::object: {
        if (value.members.empty()) {
            out.append("{}");
            return true;
        }
        // Each name is converted to code points once instead of at every comparison. The pointers
        // avoid copying whole subtrees and stay valid because the value is const here.
        std::vector<std::pair<QList<uint>, const std::pair<QString, ExportJSONValue>*>> sorted;
        sorted.reserve(value.members.size());
        for (const auto& member : value.members)
            sorted.emplace_back(member.first.toUcs4(), &member);
        // The stable sort keeps members of equal name in the order they were added.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.append('{');
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0)
                out.append(',');
            newline(depth + 1);
            appendJSONString(out, sorted[i].second->first);
            out.append(" : ");
            if (!appendValue(out, sorted[i].second->second, depth + 1))
                return false;
        }
        newline(depth);
        out.append('}');
        return true;
    }
    }
    return false;
}

} // namespace

QByteArray numberText(double value)
{
    // Negative zero compares equal to 0, so only signbit can tell which text to write.
    if (value == 0)
        return std::signbit(value) ? QByteArrayLiteral("-0.0") : QByteArrayLiteral("0.0");
    char buffer[64];
    // Scientific form always yields digits plus an exponent, whatever the magnitude, so the layout
    // can be chosen below. The shortest form needs at most 24 characters, as in
    // -1.2345678901234567e-308.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    // "-d.ddde+XX": the shortest digits and the decimal exponent.
    const bool negative = text.front() == '-';
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.')
            digits.push_back(c);
    }
    // stoi accepts the leading sign: "+05" gives 5 and "-05" gives -5.
    const int exponent = std::stoi(std::string(text.substr(e + 1)));
    QByteArray out;
    if (negative)
        out.append('-');
    const int count = int(digits.size());
    // Fixed notation covers exponents -4 to 15: 0.0001 stays as it is, 0.00001 becomes 1e-05 and
    // 1e16 becomes 1e+16.
    if (exponent >= -5 + 1 && exponent < 16) {
        if (exponent >= 0) {
            // No fractional digits remain. 1500 has digits "15" and exponent 3, so two zeros are
            // added, giving 1500.0.
            if (count <= exponent + 1) {
                out.append(digits.c_str());
                out.append(QByteArray(exponent + 1 - count, '0'));
                out.append(".0");
            } else {
                // The point falls inside the digits: 12.5 has "125" and exponent 1, so two digits
                // go before it.
                out.append(digits.substr(0, size_t(exponent + 1)).c_str());
                out.append('.');
                out.append(digits.substr(size_t(exponent + 1)).c_str());
            }
        } else {
            // 0.00125 has digits "125" and exponent -3, so two zeros follow the point.
            out.append("0.");
            out.append(QByteArray(-exponent - 1, '0'));
            out.append(digits.c_str());
        }
        return out;
    }
    out.append(digits[0]);
    if (count > 1) {
        out.append('.');
        out.append(digits.substr(1).c_str());
    }
    out.append('e');
    out.append(exponent < 0 ? '-' : '+');
    const int magnitude = std::abs(exponent);
    // Pads to two exponent digits: 1.5e-7 is written 1.5e-07, while 1e100 keeps all three.
    if (magnitude < 10)
        out.append('0');
    out.append(QByteArray::number(magnitude));
    return out;
}

bool append(QByteArray& out, const ExportJSONValue& value, int depth)
{
    return appendValue(out, value, depth);
}

void appendString(QByteArray& out, const QString& text)
{
    appendJSONString(out, text);
}

std::optional<QByteArray> write(const ExportJSONValue& value)
{
    QByteArray out;
    if (!appendValue(out, value, 0))
        return std::nullopt;
    return out;
}

} // namespace ExportJSONWriter

} // namespace vesk
