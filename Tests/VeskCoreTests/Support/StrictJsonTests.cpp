#include "Support/StrictJson.h"

#include <gtest/gtest.h>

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
    for (const Row& row : rows)
        EXPECT_EQ(isStrictJSON(QByteArrayView(row.text)), row.json) << row.text;
}

TEST(StrictJsonTests, DeepNestingIsCheckedWithoutRecursion)
{
    const int depth = 200000;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_TRUE(isStrictJSON(deep));
    EXPECT_FALSE(isStrictJSON(deep.chopped(1)));
}

} // namespace
