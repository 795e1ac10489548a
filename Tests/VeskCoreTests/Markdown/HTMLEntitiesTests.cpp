/*
 * Runs decoding of HTML character references through tables of input and expected output,
 * comparing UTF-16 strings. Whole strings go through decode, which takes a flag for text or
 * attribute rules, while scalarForCodePoint and scalarNamed are probed directly for single values.
 * Two tests use an outside reference: ICU's windows-1252 converter for 0x80 to 0x9F, and a fixture
 * list for the names. The tests share no state, so they can run in any order.
 */
#include "Markdown/HTMLEntities.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

namespace HE = vesk::HTMLEntities;

namespace {

// The view finds its length from the terminating zero of the literal, so a case can't contain
// U+0000 itself.
QString decoded(const char16_t* text, bool inAttribute) { return HE::decode(QStringView(text), inAttribute); }

} // namespace

TEST(HTMLEntitiesDecode, NamedReferencesInTextAndAttributes)
{
    // Each row carries two results because a name without ";" decodes differently by mode: "&copy
    // 2020" becomes "© 2020" in text but stays as written in an attribute.
    struct Case { const char16_t* text; const char16_t* inText; const char16_t* inAttribute; };
    const Case cases[] = {
        {u"Fish &amp; chips", u"Fish & chips", u"Fish & chips"},
        {u"&amp", u"&", u"&amp"},                       // legacy name without ";" only in text
        {u"&copy 2020", u"© 2020", u"&copy 2020"},
        {u"&amp;&lt;&gt;&quot;&apos;", u"&<>\"'", u"&<>\"'"},
        {u"&ampx", u"&ampx", u"&ampx"},                 // names match only whole
        {u"&copy2020", u"&copy2020", u"&copy2020"},
        {u"&hellip", u"&hellip", u"&hellip"},           // not a legacy name
        {u"&hellip;", u"…", u"…"},
        {u"&AMP;", u"&AMP;", u"&AMP;"},                 // case-sensitive
        {u"&foo;", u"&foo;", u"&foo;"},
        {u"&nbsp;&yuml;&Yuml;", u"\u00A0\u00FF\u0178", u"\u00A0\u00FF\u0178"},
        {u"a & b", u"a & b", u"a & b"},
        {u"end &", u"end &", u"end &"},
        {u"&&amp;", u"&&", u"&&"},
        {u"&;", u"&;", u"&;"},
        {u"caf\u00E9 &euro;5 \U0001F600&star;", u"caf\u00E9 €5 \U0001F600☆", u"caf\u00E9 €5 \U0001F600☆"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.text, false), QString::fromUtf16(c.inText)) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(decoded(c.text, true), QString::fromUtf16(c.inAttribute)) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(HTMLEntitiesDecode, NameLengthIsCappedAt32)
{
    // A 40-letter name followed by ";" is no reference; nor is a 33-letter one (the name ends after 32).
    const QString forty = QLatin1Char('&') + QString(40, u'a') + QLatin1Char(';');
    // Rejection must give back the input unchanged, with the "&" and the ";" still in place.
    EXPECT_EQ(HE::decode(forty, false), forty);
    const QString thirtyThree = QLatin1Char('&') + QString(33, u'a') + QLatin1Char(';');
    EXPECT_EQ(HE::decode(thirtyThree, false), thirtyThree);
}

TEST(HTMLEntitiesDecode, NumericReferences)
{
    // One expected value serves both modes: unlike names, numeric references decode without ";" in
    // attributes too.
    struct Case { const char16_t* text; const char16_t* expected; };
    // The decimal limits mirror the hex ones: 1114111 is 0x10FFFF, the last code point, and
    // 1114112 is 0x110000, which gives U+FFFD. The 30-digit number doesn't fit in 32 bits, so
    // accumulation must not wrap round to a valid value, and the "x" after it must survive.
    const Case cases[] = {
        {u"&#65;", u"A"},
        {u"&#65", u"A"},
        {u"&#65 b", u"A b"},
        {u"&#x41;", u"A"},
        {u"&#X41;", u"A"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&#;", u"&#;"},
        {u"&#x;", u"&#x;"},
        {u"&#", u"&#"},
        {u"&#x", u"&#x"},
        {u"&#xg;", u"&#xg;"},
        {u"&#0;", u"\uFFFD"},
        {u"&#xD800;", u"\uFFFD"},
        {u"&#xDFFF;", u"\uFFFD"},
        {u"&#1114111;", u"\U0010FFFF"},
        {u"&#1114112;", u"\uFFFD"},
        {u"&#x10FFFF;", u"\U0010FFFF"},
        {u"&#x110000;", u"\uFFFD"},
        {u"&#123456789012345678901234567890;x", u"\uFFFDx"}, // all 30 digits consumed
        {u"&#xFFFFFFFFFFFFFFFFFFFFFFFF;", u"\uFFFD"},
        {u"&#128;", u"\u20AC"},
        {u"&#150;", u"\u2013"},
        {u"&#129;", u"\u0081"},
        {u"&#9;", u"\t"},
        {u"&#10;&#12;&#13;", u"\n\f\r"},
        {u"&#1;&#11;&#31;&#127;", u"    "},
        {u"&#32;&#126;&#160;", u" ~\u00A0"},
        {u"&#0065;", u"A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.text, false), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(decoded(c.text, true), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(HTMLEntitiesScalar, CodePointLimits)
{
    // The input is a full 32-bit value, so numbers beyond the Unicode range, up to 0xFFFFFFFF, can
    // be passed and must map to U+FFFD.
    struct Case { quint32 value; char32_t expected; };
    const Case cases[] = {
        {0, 0xFFFD}, {1, 0x20}, {8, 0x20}, {9, 9}, {10, 10}, {11, 0x20}, {12, 12}, {13, 13}, {14, 0x20},
        {0x1F, 0x20}, {0x20, 0x20}, {0x7E, 0x7E}, {0x7F, 0x20}, {0xA0, 0xA0},
        {0xD7FF, 0xD7FF}, {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD}, {0xE000, 0xE000},
        {0x10FFFF, 0x10FFFF}, {0x110000, 0xFFFD}, {0xFFFFFFFF, 0xFFFD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HE::scalarForCodePoint(c.value), c.expected) << std::hex << c.value;
}

TEST(HTMLEntitiesScalar, Windows1252RemapMatchesICU)
{
    // ICU's windows-1252 converter is the oracle for the 27 values the table defines; the five it leaves
    // undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own value.
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing when the status passed in already holds a failure, so it has to start
    // as U_ZERO_ERROR.
    UConverter* converter = ucnv_open("windows-1252", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    int remapped = 0;
    for (quint32 value = 0x80; value <= 0x9F; ++value) {
        const bool undefined = value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
        if (undefined) {
            EXPECT_EQ(HE::scalarForCodePoint(value), value) << std::hex << value;
            continue;
        }
        const char byte = char(value);
        // One byte should give one UTF-16 unit; the spare room lets a longer result show up in the
        // length check instead of as an overflow error.
        UChar out[4];
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, out, 4, &byte, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(length, 1);
        EXPECT_EQ(HE::scalarForCodePoint(value), char32_t(out[0])) << std::hex << value;
        ++remapped;
    }
    ucnv_close(converter);
    // 0x80 to 0x9F is 32 values, and 32 less the five undefined ones is 27, so this proves that
    // the comparison ran for each defined value.
    EXPECT_EQ(remapped, 27);
}

TEST(HTMLEntitiesScalar, NamedTableMatchesPublicList)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/HTML/character-entities-subset.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&file);
    QSet<QString> names;
    while (!stream.atEnd()) {
        // Skipping empty parts lets several spaces separate the columns and turns a blank line
        // into an empty list, which is passed over.
        const QStringList fields = stream.readLine().split(u' ', Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        ASSERT_EQ(fields.size(), 2) << fields.join(u' ').toStdString(); // one code point per name
        ASSERT_TRUE(fields[1].startsWith(u"U+")) << fields.join(u' ').toStdString();
        // Dropping the two characters of "U+" leaves plain hex digits: "U+00E9" becomes "00E9",
        // then 0xE9.
        const char32_t expected = fields[1].mid(2).toUInt(nullptr, 16);
        names.insert(fields[0]);
        EXPECT_EQ(HE::scalarNamed(fields[0]), std::optional<char32_t>(expected)) << fields[0].toStdString();
        // And the decoder uses the same table.
        QString decodedText = HE::decode(QLatin1Char('&') + fields[0] + QLatin1Char(';'), true);
        // fromUcs4 writes a surrogate pair for a value above U+FFFF, so the comparison holds for
        // such names as well.
        EXPECT_EQ(decodedText, QString::fromUcs4(&expected, 1)) << fields[0].toStdString();
    }
    // The set counts distinct names, so a repeated fixture line can't make up for a lost one.
    EXPECT_EQ(names.size(), 148);
    EXPECT_FALSE(HE::scalarNamed(u"AMP").has_value());
    EXPECT_FALSE(HE::scalarNamed(u"").has_value());
}

TEST(HTMLEntitiesSets, LegacyNamesAndVoidElements)
{
    // A legacy name is useful only if it also resolves to a scalar, so the loop checks each one
    // against the name table.
    EXPECT_EQ(HE::legacyNames().size(), 7);
    for (const QString& name : HE::legacyNames())
        EXPECT_TRUE(HE::scalarNamed(name).has_value()) << name.toStdString();
    EXPECT_EQ(HE::voidElements().size(), 14);
    EXPECT_TRUE(HE::isVoidElement(u"br"));
    EXPECT_TRUE(HE::isVoidElement(u"wbr"));
    EXPECT_FALSE(HE::isVoidElement(u"BR")); // callers pass lower-case names
    EXPECT_FALSE(HE::isVoidElement(u"div"));
}
