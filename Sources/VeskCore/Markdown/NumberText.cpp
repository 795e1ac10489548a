/*
 * Reads integers and doubles from text that must be a number from end to end, and writes doubles
 * back as short text. The double readers share one path: decimalToAscii checks the grammar and
 * makes an ASCII copy, convert hands that to std::from_chars and reports the range, and each
 * reader decides what to accept. The integer reader accumulates by itself. Blanks are not trimmed,
 * so " 1" is refused.
 */
#include "Markdown/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vesk::numbers {

namespace {

// ASCII digits only, unlike QChar::isDigit, which takes those of other scripts; the narrowing to
// char and the subtraction of u'0' below rely on it.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Checks the decimal grammar and copies it to ASCII for std::from_chars (which takes no leading "+").
bool decimalToAscii(QStringView text, std::string& ascii, bool& negative, bool& negativeExponent)
{
    qsizetype i = 0;
    negative = false;
    negativeExponent = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype mantissaStart = i;
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." does not.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        qsizetype exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != text.size())
        return false;
    ascii.clear();
    ascii.reserve(size_t(text.size()));
    if (negative)
        ascii.push_back('-');
    // Starts after the sign, so "+1.5e3" is copied as "1.5e3".
    for (qsizetype k = mantissaStart; k < text.size(); ++k)
        ascii.push_back(char(text[k].unicode()));
    return true;
}

enum class Range { ok, overflow, underflow };

std::optional<double> convert(QStringView text, Range& range)
{
    std::string ascii;
    bool negative = false;
    bool negativeExponent = false;
    if (!decimalToAscii(text, ascii, negative, negativeExponent))
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
    if (result.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    range = Range::ok;
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched out of range: decide by the exponent's sign.
        range = negativeExponent ? Range::underflow : Range::overflow;
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            value = -value;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<qint64> parseStrictInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so that the minimum value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        const int digit = text[i].unicode() - u'0';
        // Tests before multiplying, so the step below cannot overflow. The bound is
        // -922337203685477580 for digit 8 but, as division truncates toward zero,
        // -922337203685477579 for digit 9, so "-9223372036854775809" stops here.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" is refused, while the
        // same digits after "-" are accepted.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<double> parseStrictDouble(QStringView text)
{
    Range range = Range::ok;
    const auto value = convert(text, range);
    // "1e400" is refused, while "1e-400" is accepted as 0; "inf" and "nan" already fail the
    // grammar.
    if (!value || range == Range::overflow || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(QStringView text)
{
    QStringView body = text;
    bool negative = false;
    if (!body.isEmpty() && (body[0] == u'+' || body[0] == u'-')) {
        negative = body[0] == u'-';
        body = body.sliced(1);
    }
    if (body.compare(u"inf", Qt::CaseInsensitive) == 0 || body.compare(u"infinity", Qt::CaseInsensitive) == 0)
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (body.compare(u"nan", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    Range range = Range::ok;
    // Passes the whole text, not `body`: the sign must reach convert, and "+-5" has to fail there.
    // Overflow is kept, so "1e400" gives infinity.
    return convert(text, range);
}

QString shortestDoubleText(double value)
{
    // A NaN's sign is dropped; this word and the two for infinity are ones parseDouble reads back.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    // Without a format or precision, to_chars writes the fewest digits that read back as the same
    // double: 0.1 gives "0.1" and 1.0 gives "1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace vesk::numbers
