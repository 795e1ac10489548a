/*
 * Runs one table of JSON texts through jsonInteger for qint64, quint32 and int, then gives
 * integerWithinRange the doubles that JSON text cannot spell. Each text goes through Qt's own
 * parser first, so the checks see a number as Qt delivers it. An empty optional stands for a
 * refusal, which keeps a refused value distinct from a real 0.
 */
#include "Support/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The first element of a JSON array written as text, as a stored file would give it.
QJsonValue parsed(const QByteArray& number) { return QJsonDocument::fromJson("[" + number + "]").array().at(0); }

TEST(JsonNumber, IntegersWithinTheTypesRangeOnly)
{
    // The three optionals are independent. 4294967295 is 2^32 - 1, so qint64 and quint32 take it,
    // but int stops at 2147483647 and gives nullopt.
    struct Case { const char* json; std::optional<qint64> asInt64; std::optional<quint32> asUInt32; std::optional<int> asInt; };
    const Case cases[] = {
        {"0", 0, 0u, 0},
        {"-5", -5, std::nullopt, -5},
        {"4294967295", 4294967295, 4294967295u, std::nullopt},
        {"4294967296", 4294967296, std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647u, 2147483647},
        {"2147483648", 2147483648, 2147483648u, std::nullopt},
        {"-2147483648", -2147483648LL, std::nullopt, std::numeric_limits<int>::min()},
        {"-2147483649", -2147483649LL, std::nullopt, std::nullopt},
        // 2^63 - 1024 is the largest double below 2^63; 2^63 itself is out of range.
        {"9223372036854774784", 9223372036854774784LL, std::nullopt, std::nullopt},
        {"9223372036854775807", std::nullopt, std::nullopt, std::nullopt}, // reads as the double 2^63
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), std::nullopt, std::nullopt},
        {"1e20", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},
        {"-1e300", std::nullopt, std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt, std::nullopt},
        {"-0.5", std::nullopt, std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QJsonValue value = parsed(c.json);
        // Streaming the text names the failing row, and EXPECT lets the remaining rows run.
        EXPECT_EQ(jsonInteger<qint64>(value), c.asInt64) << c.json;
        EXPECT_EQ(jsonInteger<quint32>(value), c.asUInt32) << c.json;
        EXPECT_EQ(jsonInteger<int>(value), c.asInt) << c.json;
    }
    // A default-constructed QJsonValue is null, so this is the "null" row without the parser.
    EXPECT_EQ(jsonInteger<qint64>(QJsonValue()), std::nullopt);
}

TEST(JsonNumber, DoublesThatAreNoNumberAreRefused)
{
    // JSON has no literal for infinity or NaN, so these go straight to the double overload.
    EXPECT_EQ(integerWithinRange<qint64>(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(integerWithinRange<qint64>(-std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(integerWithinRange<qint64>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    // Negative zero has no fraction and equals 0, so it is accepted, unlike -0.5 in the table.
    EXPECT_EQ(integerWithinRange<qint64>(-0.0), 0);
}

} // namespace
