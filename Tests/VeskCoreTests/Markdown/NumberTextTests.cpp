/*
 * Checks the number parsers and the number formatter against tables of accepted and refused text,
 * and against each other. The strict parsers return no value for anything but finite ASCII decimal
 * text, while parseDouble also takes spellings of infinity and NaN. Text from shortestDoubleText
 * must go back through parseStrictDouble to an equal value.
 */
#include "Markdown/NumberText.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vesk::numbers;

TEST(NumberText, StrictIntegerAcceptsOnlyAsciiDecimal)
{
    struct Case { const char16_t* text; std::optional<qint64> expected; };
    const Case cases[] = {
        {u"0", 0}, {u"007", 7}, {u"-12", -12}, {u"+5", 5},
        {u"9223372036854775807", INT64_MAX}, {u"-9223372036854775808", INT64_MIN},
        {u"9223372036854775808", std::nullopt}, {u"", std::nullopt}, {u"-", std::nullopt},
        {u"1_000", std::nullopt}, {u"0x1F", std::nullopt}, {u" 1", std::nullopt}, {u"١٢", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStrictInteger(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(NumberText, StrictDoubleIsFiniteDecimalOnly)
{
    struct Case { const char16_t* text; std::optional<double> expected; };
    const Case cases[] = {
        {u"1e3", 1000.0}, {u"-2.5", -2.5}, {u"5.", 5.0}, {u".5", 0.5}, {u"+1E-2", 0.01}, {u"007", 7.0},
        {u"1e999", std::nullopt}, {u"inf", std::nullopt}, {u"nan", std::nullopt}, {u"0x1p3", std::nullopt},
        {u"1_0", std::nullopt}, {u".", std::nullopt}, {u"1e", std::nullopt}, {u" 1", std::nullopt},
        {u"1e-999", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStrictDouble(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
    // The lenient parser gives a value where the strict one gives none: 1e999 overflows to
    // infinity here but is nullopt in the table above.
    EXPECT_TRUE(std::isinf(*parseDouble(u"-Infinity")));
    EXPECT_TRUE(std::isnan(*parseDouble(u"nan")));
    EXPECT_TRUE(std::isinf(*parseDouble(u"1e999")));
}

TEST(NumberText, ShortestTextRoundTrips)
{
    for (double value : {2.5, 0.1, 1e15, 1e300, 5e-324, -0.0, 123456.789, 1.0 / 3.0}) {
        const QString text = shortestDoubleText(value);
        const auto back = parseStrictDouble(text);
        // ASSERT and not EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        EXPECT_EQ(*back, value) << text.toStdString();
    }
    EXPECT_EQ(shortestDoubleText(2.5), u"2.5");
    EXPECT_EQ(shortestDoubleText(0.1), u"0.1");
}
