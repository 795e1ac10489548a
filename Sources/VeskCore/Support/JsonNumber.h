#pragma once

// Integers read back from JSON files and replies. A JSON number arrives as a double, and converting a
// double that lies outside an integer type's range is undefined behaviour in C++: a stored `1e300` or `-5`
// must make its entry unreadable, never reach a cast. Pure functions; any thread.

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace vesk {

// The integer `number` holds when it is finite, has no fraction and lies within T's range; absent otherwise.
template <typename T>
std::optional<T> integerWithinRange(double number)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    // Both bounds are powers of two (or 0), so they are exact as doubles: the largest value plus one is
    // compared with `<`, since the largest itself (2^63 - 1 for qint64) rounds up when made a double.
    constexpr double lowest = double(std::numeric_limits<T>::min());
    constexpr double beyond = double(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (number < lowest || number >= beyond)
        return std::nullopt;
    return T(number);
}

// The integer a JSON value holds: a number as integerWithinRange() accepts it; absent for anything else
// (missing, null, a string, a fraction, a number out of range).
template <typename T>
std::optional<T> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return integerWithinRange<T>(value.toDouble());
}

} // namespace vesk
