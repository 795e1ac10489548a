/*
 * Checks how YAML scalars and flow lists become typed values and how values become text again.
 * YAMLScalar::parse sorts text into null, boolean, number, date, list, raw or string, splitFlow
 * cuts the inside of a list into items, needsQuoting says which strings cannot stand bare, and
 * emit writes a value out. Tables cover both sides of each rule, and a round-trip test then sends
 * values through emit and parse, alone and as list items. A parsed date-time keeps its written
 * text, so emit can return its time and zone suffix; a date built by a caller is written as the
 * day alone.
 */
#include "Markdown/YAMLValue.h"

#include "Markdown/NumberText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace vesk;

namespace {

using V = YAMLValue;

// Gives a value in local time, which is how parsed dates are compared. The default of midnight
// matches a date written without a time.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Text for failure messages, such as number(7) or string(plain). The kind is included so that a
// wrong kind shows even where the emitted text is the same.
std::string show(const V& value)
{
    QString kind;
    // There is no default, so the compiler can warn when a kind added to the enum is not handled
    // here.
    switch (value.kind()) {
    case V::Kind::string: kind = "string"; break;
    case V::Kind::number: kind = "number"; break;
    case V::Kind::boolean: kind = "bool"; break;
    case V::Kind::date: kind = "date"; break;
    case V::Kind::list: kind = "list"; break;
    case V::Kind::raw: kind = "raw"; break;
    case V::Kind::null: kind = "null"; break;
    }
    return (kind + u'(' + YAMLScalar::emit(value) + u')').toStdString();
}

} // namespace

TEST(YAMLScalar, ParseReadsEachScalarForm)
{
    struct Case { const char* name; QString text; V expected; };
    // Text that nearly fits a form falls back to a string and is not an error: month 13, 1e999 and
    // 2024-5-1 all come back as they were written. In double quotes an unknown escape loses just
    // its backslash, so \q gives q, while a backslash right before the closing quote has nothing
    // to escape and stays. A closing quote has to be the last code point, so a combining mark
    // after it leaves the whole text unquoted.
    const Case cases[] = {
        {"empty is null", "", V::null()},
        {"spaces are null", "   ", V::null()},
        {"tilde is null", "~", V::null()},
        {"null in any case", "Null", V::null()},
        {"yes in any case", "YES", V::boolean(true)},
        {"no is false", "no", V::boolean(false)},
        {"off stays text", "off", V::string("off")},
        {"y stays text", "y", V::string("y")},
        {"double quotes unescape", u"\"a\\tb\\q\""_qs, V::string("a\tbq")},
        {"escaped quote and backslash", u"\"x\\\"y\\\\z\\n\""_qs, V::string("x\"y\\z\n")},
        {"backslash at end kept", u"\"a\\\""_qs, V::string("a\\")},
        {"single quotes double up", "'it''s'", V::string("it's")},
        {"unclosed quote is text", "\"unclosed", V::string("\"unclosed")},
        {"lone single quote", "'", V::string("'")},
        {"two quotes are empty text", "\"\"", V::string("")},
        {"quote then combining mark is not a closing quote", u"\"a\"\u0301"_qs, V::string(u"\"a\"\u0301"_qs)},
        {"text is trimmed", "\t plain text  ", V::string("plain text")},
        {"flow map is raw", "{a: 1}", V::raw("{a: 1}")},
        {"anchor is raw", "&anchor x", V::raw("&anchor x")},
        {"alias is raw", "*ref", V::raw("*ref")},
        {"tag is raw", "!tag x", V::raw("!tag x")},
        {"leading zeros", "007", V::number(7)},
        {"exponent", "1e3", V::number(1000)},
        {"negative fraction", "-2.5", V::number(-2.5)},
        {"hex stays text", "0x1F", V::string("0x1F")},
        {"inf stays text", "inf", V::string("inf")},
        {"nan stays text", "nan", V::string("nan")},
        {"overflow stays text", "1e999", V::string("1e999")},
        {"underscores stay text", "1_000", V::string("1_000")},
        {"plain date", "2024-05-01", V::date(local(2024, 5, 1))},
        {"date without padding stays text", "2024-5-1", V::string("2024-5-1")},
        {"month 13 stays text", "2024-13-01", V::string("2024-13-01")},
        {"day 31 of April stays text", "2024-04-31", V::string("2024-04-31")},
        {"date and time without T stays text", "2024-05-01 09:30", V::string("2024-05-01 09:30")},
        {"date-time", "2024-05-01T09:30:00", V::date(local(2024, 5, 1, 9, 30))},
        {"zone suffix ignored", "2024-05-01T09:30:00Z", V::date(local(2024, 5, 1, 9, 30))},
        {"offset ignored", "2024-05-01T09:30:00+02:00", V::date(local(2024, 5, 1, 9, 30))},
        {"fraction ignored", "2024-05-01T09:30:00.250", V::date(local(2024, 5, 1, 9, 30))},
        {"short date-time stays text", "2024-05-01T09:30", V::string("2024-05-01T09:30")},
    };
    for (const Case& c : cases) {
        const V parsed = YAMLScalar::parse(c.text);
        EXPECT_EQ(parsed, c.expected) << c.name << ": got " << show(parsed);
    }
}

TEST(YAMLScalar, ParseReadsFlowLists)
{
    // The comma in quotes does not split, the inner list is parsed in its turn, and the comma
    // before the closing bracket adds no item.
    EXPECT_EQ(YAMLScalar::parse(u"[a, 'b, c', [1, 2], ]"),
              V::list({V::string("a"), V::string("b, c"), V::list({V::number(1), V::number(2)})}));
    EXPECT_EQ(YAMLScalar::parse(u"[]"), V::list({}));
    EXPECT_EQ(YAMLScalar::parse(u"[  ]"), V::list({}));
    // An empty place between two commas is an item of its own and reads as null.
    EXPECT_EQ(YAMLScalar::parse(u"[a,,b]"), V::list({V::string("a"), V::null(), V::string("b")}));
    EXPECT_EQ(YAMLScalar::parse(u"[\"x, y\", {k: v}, 2024-05-01, true]"),
              V::list({V::string("x, y"), V::raw("{k: v}"), V::date(local(2024, 5, 1)), V::boolean(true)}));
    // A bracket that only opens is text.
    EXPECT_EQ(YAMLScalar::parse(u"[a, b"), V::string("[a, b"));
}

TEST(YAMLScalar, SplitFlowKeepsEmptyItemsButNotATrailingOne)
{
    struct Case { const char* name; QString text; QStringList expected; };
    // Items come back trimmed but with their quotes on. A backslash means nothing to the splitter,
    // so the quote after it closes the string. In "a], b, c" the bracket takes the depth below
    // zero, and as commas split only at depth zero the text stays one item.
    const Case cases[] = {
        {"middle empty item kept", "a, , b", {"a", "", "b"}},
        {"trailing comma dropped", "a, b,", {"a", "b"}},
        {"leading comma kept", ", a", {"", "a"}},
        {"quotes hide commas", "'a, b', \"c, d\"", {"'a, b'", "\"c, d\""}},
        {"no escapes inside quotes", "\"a\\\", b", {"\"a\\\"", "b"}},
        {"nesting hides commas", "[1, 2], {a: 1, b: 2}, x", {"[1, 2]", "{a: 1, b: 2}", "x"}},
        {"depth may go below zero", "a], b, c", {"a], b, c"}},
        {"a comma is one code point, even before a combining mark", u"a,\u0301b"_qs, {"a", u"\u0301b"_qs}},
        {"a quote before a combining mark still opens", u"'\u0301, x', y"_qs, {u"'\u0301, x'"_qs, "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YAMLScalar::splitFlow(c.text), c.expected) << c.name;
}

TEST(YAMLScalar, NeedsQuotingOnBothSidesOfEachRule)
{
    struct Case { QString text; bool expected; };
    // Position decides for several characters: a colon counts before a space or at the end, a hash
    // at the start or after a space, a quote at the start. That is why a:b, C# and say "hi" can
    // stay bare.
    const Case cases[] = {
        {"", true}, {" a", true}, {"a ", true}, {"true", true}, {"No", true}, {"~", true}, {"12", true},
        {"1.5", true}, {"2024-05-01", true}, {"[a]", true}, {"{a}", true}, {"- item", true}, {"#x", true},
        {"a: b", true}, {"a:", true}, {"see #x", true}, {"line\nbreak", true}, {"'q'", true}, {"\"q", true},
        {"@home", true}, {"%x", true}, {"`x", true}, {"?x", true}, {":x", true}, {",x", true}, {"|x", true},
        {">x", true}, {"*x", true}, {"&x", true}, {"!x", true},
        {"a:b", false}, {"a#b", false}, {"plain text", false}, {"C#", false}, {"say \"hi\"", false},
        {"on", false}, {"x-y", false}, {"a\tb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YAMLScalar::needsQuoting(c.text), c.expected) << c.text.toStdString();
}

TEST(YAMLScalar, NeedsQuotingForNumberFormsOfOtherYAMLReaders)
{
    // Bare, each reads as a number in YAML 1.1 or 1.2 readers; quoted, it reads back as the same text here.
    for (const QString text : {"0x10", "-0x1F", "0o17", "0b101", ".inf", "-.Inf", "+.INF", ".nan", ".NaN", "1_000",
                               "+12", "1:20", "190:20:30", "1_000.5", "-.5"}) {
        EXPECT_TRUE(YAMLScalar::needsQuoting(text)) << text.toStdString();
        EXPECT_EQ(YAMLScalar::parse(YAMLScalar::emit(YAMLValue::string(text))), YAMLValue::string(text))
            << text.toStdString();
    }
    // Near misses that may stay bare: 0x has no digits, 0b102 has a digit that is not binary, and
    // in 1:60 the second part is past 59, the limit for base 60. Without the leading dot, inf and
    // nan are plain text.
    for (const QString text : {"0x", "0xZZ", "0b102", "1.2.3", "v1.2", "inf", "nan", "_", ".", "12:3x", "a_1", "1:60"})
        EXPECT_FALSE(YAMLScalar::needsQuoting(text)) << text.toStdString();
}

TEST(YAMLScalar, EmitWritesEachCase)
{
    struct Case { const char* name; V value; QString expected; };
    // Inner quotes alone do not lead to quoting; he said: "hi" is quoted for its colon and space.
    // Backslashes have to be doubled before quotes are escaped, or the backslashes just added for
    // the quotes would be doubled too. A null in a list is written as nothing, which leaves "[[1],
    // ]".
    const Case cases[] = {
        {"plain string", V::string("plain"), "plain"},
        {"inner quotes need no quoting", V::string("say \"hi\""), "say \"hi\""},
        {"quoted with escapes", V::string("he said: \"hi\""), "\"he said: \\\"hi\\\"\""},
        {"backslash doubled before quotes escaped", V::string("a: \\\"b"), "\"a: \\\\\\\"b\""},
        // A bare CR would make the note read as CR LF: it is escaped like the line feed.
        {"line feed and CR escaped, tab kept", V::string("a\nb\tc\rd"), "\"a\\nb\tc\\rd\""},
        {"empty string", V::string(""), "\"\""},
        {"number-like string", V::string("42"), "\"42\""},
        {"integer", V::number(7), "7"},
        {"negative zero", V::number(-0.0), "0"},
        {"fraction", V::number(2.5), "2.5"},
        {"tenth", V::number(0.1), "0.1"},
        {"just below 1e15 is integral", V::number(999999999999999.0), "999999999999999"},
        {"true", V::boolean(true), "true"},
        {"false", V::boolean(false), "false"},
        {"date made by a caller drops the time", V::date(local(2024, 5, 1, 9, 30)), "2024-05-01"},
        {"list", V::list({V::string("a"), V::string("b c"), V::number(2.5)}), "[a, b c, 2.5]"},
        {"empty list", V::list({}), "[]"},
        {"nested list", V::list({V::list({V::number(1)}), V::null()}), "[[1], ]"},
        {"raw", V::raw("{a: 1}"), "{a: 1}"},
        {"null", V::null(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YAMLScalar::emit(c.value), c.expected) << c.name;

    // 1e15 and beyond are written as float text that reads back as the same number.
    for (double big : {1e15, -1e15, 1e20, 1.5e300}) {
        const QString text = YAMLScalar::emit(V::number(big));
        // The text must differ from the plain integer digits. Capping at 9e18 keeps the conversion
        // to qint64 in range, since converting 1e20 would be undefined.
        EXPECT_NE(text, QString::number(qint64(std::min(big, 9e18))));
        EXPECT_EQ(YAMLScalar::parse(text), V::number(big)) << text.toStdString();
    }
}

// A date-time must come back with its time: reminders are read from these values.
TEST(YAMLScalar, DateTimeValueIsWrittenBackAsItsOwnText)
{
    for (const QString& text : {u"2025-03-07T09:30:15"_qs, u"2025-03-07T09:30:15Z"_qs, u"2025-03-07T09:30:15+02:00"_qs,
                               u"2025-03-07T09:30:15.5-05:00"_qs}) {
        // The spaces around the text are not part of what the value keeps, so the comparisons
        // below use text without them.
        const V value = YAMLScalar::parse(QStringLiteral("  ") + text + u' ');
        ASSERT_EQ(value.kind(), V::Kind::date) << text.toStdString();
        EXPECT_EQ(value.dateValue(), local(2025, 3, 7, 9, 30, 15));
        EXPECT_EQ(value.dateValue()->time(), QTime(9, 30, 15)); // read in local time, suffix ignored
        EXPECT_EQ(YAMLScalar::emit(value), text);
        EXPECT_EQ(value.stringValue(), text);
        // Inside a list the written text is used as well, bare and with its suffix.
        EXPECT_EQ(YAMLScalar::emit(V::list({value, V::string("x")})), u'[' + text + QStringLiteral(", x]"));
    }
    // Only a plain date re-emits through the date formatter.
    const V plain = YAMLScalar::parse(u"2025-03-07");
    // A plain date keeps no written text, because the day alone is enough to write it again.
    EXPECT_TRUE(plain.writtenText().isEmpty());
    EXPECT_EQ(YAMLScalar::emit(plain), u"2025-03-07");
    // Equality stays by instant.
    EXPECT_EQ(YAMLScalar::parse(u"2025-03-07T09:30:15Z"), V::date(local(2025, 3, 7, 9, 30, 15)));
}

TEST(YAMLScalar, EmitThenParseGivesTheSameValue)
{
    // Many of these would read back as something else if written bare: "12" as a number, " padded
    // " without its spaces, "[not a list]" as a list. A few plain ones check that ordinary text is
    // left as it is.
    const QString strings[] = {
        "plain", "", " padded ", "true", "null", "~", "12", "1e3", "2024-05-01", "2024-05-01T09:30:00", "- dash",
        "# hash", "a: b", "ends:", "x #y", "multi\nline", "tab\tinside", "back\\slash", "\"quoted\"", "'single'",
        "[not a list]", "{not a map}", "&anchor", "say \"hi\", then go", "it's, fine", "a, b", "a[b, c", "a]",
        "x\", y", "both ' and \", and [brackets]", "é", u"\u0301leading mark"_qs,
        // Syntax characters beside combining marks, and carriage returns.
        u"\u0301: x"_qs, u"a\n\u0301"_qs, u"\"\u0301"_qs, u"\u0301\""_qs, u"x\\\u0301"_qs, u"[\u0301]"_qs,
        u"-\u0301 x"_qs, u"#\u0301"_qs, u"a,\u0301b"_qs, "cr\r", "\rcr", "a\r\nb", "quote \" and cr\r",
    };
    std::vector<V> values;
    for (const QString& s : strings)
        values.push_back(V::string(s));
    // 1e15 is the first size written as float text and not as integer digits, and 1e-7 is a small
    // value that has to survive the trip as well.
    for (double d : {0.0, 7.0, -12.0, 2.5, 0.1, 1e15, 1e-7, 123456.789})
        values.push_back(V::number(d));
    values.push_back(V::boolean(true));
    values.push_back(V::boolean(false));
    // It has to be midnight: emit writes just the day for a date built here, so a time would be
    // lost on the way back.
    values.push_back(V::date(local(2024, 2, 29)));
    values.push_back(V::raw("{a: [1, 2]}"));
    values.push_back(V::null());

    for (const V& value : values)
        EXPECT_EQ(YAMLScalar::parse(YAMLScalar::emit(value)), value) << show(value);

    // As items of a flow list every string must read back as one item, commas and quotes included.
    std::vector<V> items;
    for (const QString& s : strings) {
        if (!s.contains(u'\n') || !s.contains(u'"'))
            items.push_back(V::string(s));
    }
    const V list = V::list(items);
    const V back = YAMLScalar::parse(YAMLScalar::emit(list));
    // The count is asserted first, because an item split at a comma or merged with its neighbour
    // would shift the rest, and the loop below could read past the end.
    ASSERT_EQ(back.items().size(), items.size()) << YAMLScalar::emit(list).toStdString();
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(back.items()[i], items[i]) << show(items[i]) << " came back as " << show(back.items()[i]);
    // The comma sits in a quoted string inside an inner list, so quotes and brackets both have to
    // hide it.
    const V nested = V::list({V::list({V::string("a, b"), V::number(1)}), V::string("c")});
    EXPECT_EQ(YAMLScalar::parse(YAMLScalar::emit(nested)), nested);
}

TEST(YAMLScalar, SyntaxCharactersAreSingleCodePoints)
{
    // Parsing goes by code point and not by grapheme cluster. A quote and U+0301 form one
    // character on screen, yet the quote still opens the string and the accent becomes the first
    // thing in it.
    EXPECT_EQ(YAMLScalar::parse(u"\"\u0301x\""_qs), V::string(u"\u0301x"_qs));
    EXPECT_EQ(YAMLScalar::parse(u"'\u0301x'"_qs), V::string(u"\u0301x"_qs));
    // The escape ends at the n, so the accent that follows is kept as the next code point after
    // the line feed.
    EXPECT_EQ(YAMLScalar::parse(u"\"a\\n\u0301\""_qs), V::string(u"a\n\u0301"_qs));
    EXPECT_EQ(YAMLScalar::parse(u"\"\\\"\u0301\""_qs), V::string(u"\"\u0301"_qs));
    // An escaped character outside the basic plane stays whole.
    EXPECT_EQ(YAMLScalar::parse(u"\"\\\U0001F600\""_qs), V::string(u"\U0001F600"_qs));
    EXPECT_EQ(YAMLScalar::parse(u"[\u0301a, b]"_qs), V::list({V::string(u"\u0301a"_qs), V::string("b")}));
    EXPECT_EQ(YAMLScalar::emit(V::string("a\rb")), "\"a\\rb\"");
}

TEST(YAMLScalar, DatesAreASCIIOnTheProlepticGregorianCalendar)
{
    struct Case { const char* name; QString text; bool isDate; };
    // Digits of other scripts are refused, even when they stand only in the time. The Gregorian
    // leap rule reaches back to year 1: 1000 divides by 100 but not by 400 and has no 29 February,
    // while 1600 has one. For the same reason 10 October 1582 is an ordinary day.
    const Case cases[] = {
        {"Arabic-Indic digits", u"\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661"_qs, false},
        {"full-width digits", u"\uFF12\uFF10\uFF12\uFF14-\uFF10\uFF15-\uFF10\uFF11"_qs, false},
        {"full-width digits in a date-time", u"2024-05-01T\uFF10\uFF19:30:00"_qs, false},
        {"Devanagari year", u"\u0968\u0966\u0968\u096A-05-01"_qs, false},
        {"1000 is no leap year", "1000-02-29", false},
        {"1600 is a leap year", "1600-02-29", true},
        {"a day the Julian switch skipped", "1582-10-10", true},
        {"the first day", "0001-01-01", true},
        {"ASCII date", "2024-05-01", true},
        {"ASCII date-time", "2024-05-01T09:30:00Z", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YAMLScalar::parseDate(c.text).has_value(), c.isDate) << c.name;

    // These dates must also keep their day on the way out. QDate counts by the same calendar, so
    // it can serve as the reference.
    for (const char* text : {"0001-01-01", "1000-03-01", "1582-10-10", "1600-02-29"}) {
        const V value = YAMLScalar::parse(QString::fromLatin1(text));
        ASSERT_EQ(value.kind(), V::Kind::date) << text;
        EXPECT_EQ(value.dateValue()->date(), QDate::fromString(QString::fromLatin1(text), Qt::ISODate)) << text;
        EXPECT_EQ(YAMLScalar::emit(value), QString::fromLatin1(text));
    }
    // The year is padded to four digits, without which the text would not read back as a date.
    EXPECT_EQ(YAMLScalar::emit(V::date(local(1, 1, 1))), "0001-01-01");
}

TEST(YAMLScalar, ReadAccessors)
{
    // stringValue writes 1e15 with all its digits, where emit changes to float text. 1e19 no
    // longer fits a qint64, so there it uses the shortest float text too.
    EXPECT_EQ(V::number(1e15).stringValue(), u"1000000000000000");
    EXPECT_NE(YAMLScalar::emit(V::number(1e15)), u"1000000000000000");
    EXPECT_EQ(V::number(-3).stringValue(), u"-3");
    EXPECT_EQ(V::number(2.5).stringValue(), u"2.5");
    EXPECT_EQ(V::number(1e19).stringValue(), vesk::numbers::shortestDoubleText(1e19));
    EXPECT_EQ(V::boolean(false).stringValue(), u"false");
    // A date built by a caller gives just its day here as well; the 23:59 is dropped.
    EXPECT_EQ(V::date(local(2024, 5, 1, 23, 59)).stringValue(), u"2024-05-01");
    EXPECT_EQ(V::raw("&a x").stringValue(), u"&a x");
    EXPECT_FALSE(V::list({}).stringValue());
    EXPECT_FALSE(V::null().stringValue());

    EXPECT_EQ(V::boolean(true).doubleValue(), 1.0);
    EXPECT_EQ(V::string("2.5").doubleValue(), 2.5);
    // A string is read by looser rules here than in parse, which leaves inf as text.
    EXPECT_TRUE(std::isinf(*V::string("inf").doubleValue()));
    EXPECT_FALSE(V::string(" 1").doubleValue()); // no trimming
    EXPECT_FALSE(V::date(local(2024, 1, 1)).doubleValue());

    struct BoolCase { QString text; std::optional<bool> expected; };
    // boolValue knows more words than parse: off and y are false and true here, although parse
    // keeps both as strings. Case does not matter, but a leading space does.
    const BoolCase bools[] = {{"TRUE", true}, {"Yes", true}, {"y", true}, {"On", true}, {"false", false},
                              {"NO", false}, {"n", false}, {"off", false}, {"maybe", std::nullopt},
                              {" yes", std::nullopt}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(V::string(c.text).boolValue(), c.expected) << c.text.toStdString();
    EXPECT_FALSE(V::number(1).boolValue());

    EXPECT_EQ(V::string("2024-05-01").dateValue(), local(2024, 5, 1));
    EXPECT_FALSE(V::string("soon").dateValue());
    // A number is not read as a date, even when its digits look like one.
    EXPECT_FALSE(V::number(20240501).dateValue());

    EXPECT_FALSE(V::string("a").listValue());
    EXPECT_EQ(V::list({V::number(1)}).listValue()->size(), 1u);

    const V mixed = V::list({V::number(1), V::boolean(true), V::null(), V::list({V::string("x")}), V::string("t")});
    // Null and the inner list are dropped, while the number and the boolean become text. A single
    // value gives a list of one, and so does an empty string, but null gives an empty list.
    EXPECT_EQ(mixed.asStringList(), QStringList({"1", "true", "t"}));
    EXPECT_EQ(V::null().asStringList(), QStringList());
    EXPECT_EQ(V::string("").asStringList(), QStringList({""}));
    EXPECT_EQ(V::number(3).asStringList(), QStringList({"3"}));
}

TEST(YAMLScalar, DatesParseFromManyThreadsAtOnce)
{
    // Four threads parse and format at the same time, so state shared between calls would show up
    // as wrong results.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied, because the loop changes it while the threads run. The counter is taken by
        // reference and outlives them, since they are joined before the test ends.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                // Stays within 1 to 28, so each day exists in February. Adding t makes the threads
                // work on different days at the same step.
                const int day = 1 + (i + t) % 28;
                // Both numbers are padded to two digits, as a date without padding is not
                // accepted.
                const QString text = QStringLiteral("2024-02-%1T10:%2:00").arg(day, 2, 10, QChar(u'0')).arg(t * 10, 2, 10, QChar(u'0'));
                const std::optional<QDateTime> parsed = YAMLScalar::parseDate(text);
                // An empty optional differs from any date, so a failed parse is counted too.
                if (parsed != local(2024, 2, day, 10, t * 10))
                    ++wrong;
                if (YAMLScalar::dateFormatter().format(local(2024, 2, day)) != text.left(10))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read only after the joins, when no thread can add to it any more.
    EXPECT_EQ(wrong.load(), 0);
}
