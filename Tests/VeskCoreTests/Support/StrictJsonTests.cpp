#include "Support/StrictJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {

TEST(StrictJsonTests, GrammarTable)
{
    struct Row {
        const char* text;
        bool json;
    };
    const Row rows[] = {
        // Values QJsonDocument accepts too.
        {"{}", true},
        {"[]", true},
        {" \t\r\n{ \"a\" : [ 1 , -0.5e+3 , true , false , null , \"x\" ] } \n", true},
        {"[0, -0, 10, 1.25, 1E5, 1e-5, 2.0E+10]", true},
        {"[\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uD83D\\uDE00\"]", true},
        {"\"bare string\"", true},
        {"3", true},
        {"[[[[[[[[[[]]]]]]]]]]", true},
        {"{\"a\":{\"b\":{}}}", true},
        // Numbers only a lenient reader takes.
        {"[1.]", false},
        {"[.5]", false},
        {"[0.]", false},
        {"[01]", false},
        {"[-01]", false},
        {"[+1]", false},
        {"[-]", false},
        {"[1e]", false},
        {"[1e+]", false},
        {"[NaN]", false},
        {"[Infinity]", false},
        {"[0x1F]", false},
        // Strings.
        {"[\"a\x01\"]", false},
        {"[\"line\nbreak\"]", false},
        {"[\"tab\there\"]", false},
        {"[\"\\x41\"]", false},
        {"[\"\\U0041\"]", false},
        {"[\"\\u00G0\"]", false},
        {"[\"\\u00\"]", false},
        {"[\"open]", false},
        {"['single']", false},
        // Structure.
        {"", false},
        {"   ", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[,1]", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"{\"a\"}", false},
        {"{a: 1}", false},
        {"{1: 1}", false},
        {"[}", false},
        {"{]", false},
        {"[1]]", false},
        {"[1] [2]", false},
        {"[1] x", false},
        {"[[[", false},
        {"[tru]", false},
        {"[truer]", false},
        {"[True]", false},
        {"[\"a\" /* c */]", false},
        {"[1]\f", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isStrictJSON(QByteArrayView(row.text)), row.json) << row.text;
        // The parser decides as the check does, so no text is JSON to one and not to the other.
        EXPECT_EQ(parseStrictJSON(QByteArrayView(row.text)).has_value(), row.json) << row.text;
    }
}

// The values made by the one pass, compared with Qt's reading of texts that both read.
TEST(StrictJsonTests, ParsedValuesAreThoseOfTheText)
{
    const char* texts[] = {
        R"({"a": [1, -2.5, 3e2, true, false, null], "b": {"c": "d"}, "e": ""})",
        R"("esc: \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 é")",
        R"([[], {}, [[{"x": [0]}]]])",
        "  -0  ",
    };
    for (const char* text : texts) {
        const std::optional<QJsonValue> parsed = parseStrictJSON(QByteArrayView(text));
        ASSERT_TRUE(parsed) << text;
        const QJsonDocument qt = QJsonDocument::fromJson(QByteArray("[") + text + "]");
        ASSERT_FALSE(qt.isNull()) << text;
        EXPECT_EQ(*parsed, qt.array().at(0)) << text;
    }
    // A repeated key keeps its last value.
    EXPECT_EQ(parseStrictJSON(R"({"k": 1, "k": 2})")->toObject().value(QStringLiteral("k")).toInt(), 2);
    // Escaped pairs join; a lone escaped surrogate stays as it is.
    EXPECT_EQ(parseStrictJSON(R"("\ud83d\ude00")")->toString(), QStringLiteral("\U0001F600"));
    EXPECT_EQ(parseStrictJSON(R"("a\ud800b")")->toString(), QStringLiteral("a") + QChar(0xD800) + u'b');
}

// Numbers that JSON allows and a double cannot hold: read, not refused (QJsonDocument refuses them).
TEST(StrictJsonTests, NumbersBeyondADoublesRange)
{
    const struct {
        const char* text;
        double value;
        bool outOfRange;
    } rows[] = {
        {"1e400", std::numeric_limits<double>::infinity(), true},
        {"-1E+400", -std::numeric_limits<double>::infinity(), true},
        {"1e-400", 0.0, true},
        {"1.7976931348623157e308", 1.7976931348623157e308, false},
        {"-0.5e-3", -0.0005, false},
    };
    for (const auto& row : rows) {
        const std::optional<QJsonValue> parsed = parseStrictJSON(QByteArrayView(row.text));
        ASSERT_TRUE(parsed && parsed->isDouble()) << row.text;
        EXPECT_EQ(parsed->toDouble(), row.value) << row.text;
        // Asked to, the parser keeps an out-of-range number as the text written, inside containers too.
        const QByteArray inList = QByteArray("[") + row.text + "]";
        const std::optional<QJsonValue> kept = parseStrictJSON(inList, StrictJsonOutOfRange::asWrittenText);
        ASSERT_TRUE(kept && kept->isArray()) << row.text;
        const QJsonValue item = kept->toArray().at(0);
        if (row.outOfRange)
            EXPECT_EQ(item, QJsonValue(QString::fromLatin1(row.text))) << row.text;
        else
            EXPECT_EQ(item, QJsonValue(row.value)) << row.text;
    }
    EXPECT_TRUE(QJsonDocument::fromJson("[1e400]").isNull()); // why one parser has to decide
}

TEST(StrictJsonTests, ParsingStopsAtItsDepth)
{
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(parseStrictJSON(nested(maxStrictJsonDepth)));
    EXPECT_FALSE(parseStrictJSON(nested(maxStrictJsonDepth + 1)));
    EXPECT_TRUE(isStrictJSON(nested(maxStrictJsonDepth + 1)));
}

TEST(StrictJsonTests, DeepNestingIsCheckedWithoutRecursion)
{
    const int depth = 200000;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_TRUE(isStrictJSON(deep));
    EXPECT_FALSE(isStrictJSON(deep.chopped(1)));
}

} // namespace
