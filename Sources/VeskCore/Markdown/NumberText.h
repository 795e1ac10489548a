#pragma once

// Locale-independent number text. The user's locale never affects these (Qt applications call
// setlocale, so strtod and printf are not safe here).

#include <QString>
#include <QStringView>
#include <optional>

namespace vesk::numbers {

// ASCII decimal integer with an optional leading "+" or "-": no whitespace, no "_", no hex.
// Absent when the value does not fit a signed 64-bit integer.
std::optional<qint64> parseStrictInteger(QStringView text);

// ASCII decimal floating-point text: optional sign, digits with an optional fraction ("5.", ".5" and
// "5.5" are all numbers), optional exponent ("e" or "E", optional sign, digits). No whitespace, no hex,
// no "_", no "inf" or "nan". Absent when the value overflows; an underflow reads as a signed zero.
std::optional<double> parseStrictDouble(QStringView text);

// As parseStrictDouble, but also accepts "inf", "infinity" and "nan" in any case with an optional sign,
// and out-of-range values as infinities (what the platform's decimal conversion does).
std::optional<double> parseDouble(QStringView text);

// The shortest text that reads back as the same double: "2.5", "0.1", "1e+15", "-0", "inf", "nan".
QString shortestDoubleText(double value);

} // namespace vesk::numbers
