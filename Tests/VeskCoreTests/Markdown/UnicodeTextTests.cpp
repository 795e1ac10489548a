/*
 * Checks character properties, grapheme boundaries, whitespace trimming and case mapping. The
 * property tests expand Unicode's data files into tables over the whole code space and compare
 * each code point; they are skipped when a file cannot be opened. The cluster tests take the
 * expected boundaries from Unicode's break test file or from ICU's character iterator, and hold
 * both the walk by graphemeClusters and the functions for single offsets to them. The rest use
 * small tables of fixed cases. Offsets count UTF-16 units, so a character above U+FFFF takes two.
 */
#include "Markdown/UnicodeText.h"
#include "UnicodeDataFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <unicode/brkiter.h>
#include <memory>
#include <vector>

using namespace vesk;
using namespace vesk::unicode;
using vesk::testing::forEachPropertyLine;
using vesk::testing::unicodeDataPath;

namespace {

// Every code point with the named property in the file, as a bitmap over the whole code space.
std::vector<bool> propertySet(const QString& file, const QString& property, bool* found)
{
    // One entry for each value up to U+10FFFF, so a code point can be used as the index. Those the
    // file does not list stay false.
    std::vector<bool> set(0x110000, false);
    *found = forEachPropertyLine(unicodeDataPath(file), [&](char32_t a, char32_t b, const QStringList& fields) {
        // The code-point field is already gone from fields, so index 0 holds the property name.
        // Lines for other properties in the same file are passed over.
        if (fields.value(0) == property)
            for (char32_t c = a; c <= b; ++c)
                set[c] = true;
    });
    return set;
}

// Encodes the scalars as UTF-16. One above U+FFFF becomes a high and a low surrogate: U+1F600
// turns into D83D DE00 and so moves later offsets by two.
QString fromScalars(const std::vector<char32_t>& scalars)
{
    QString text;
    for (char32_t c : scalars) {
        if (c > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(char16_t(c)));
        }
    }
    return text;
}

} // namespace

TEST(UnicodeText, AlphabeticMatchesDerivedCoreProperties)
{
    bool found = false;
    const auto alphabetic = propertySet(QStringLiteral("DerivedCoreProperties.txt"), QStringLiteral("Alphabetic"), &found);
    // The skip has to come before the comparison: without the file the set is all false, and every
    // alphabetic character would count as a mismatch.
    if (!found)
        GTEST_SKIP() << "unicode-data is not installed";
    int mismatches = 0;
    // The increment runs only on a mismatch, and its result limits the messages to the first four.
    // Later mismatches are still counted for the check below.
    for (char32_t c = 0; c < 0x110000; ++c)
        if (isAlphabetic(c) != alphabetic[c] && ++mismatches < 5)
            ADD_FAILURE() << "U+" << std::hex << unsigned(c);
    EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeText, WhiteSpaceMatchesPropList)
{
    bool found = false;
    const auto white = propertySet(QStringLiteral("PropList.txt"), QStringLiteral("White_Space"), &found);
    if (!found)
        GTEST_SKIP() << "unicode-data is not installed";
    // The loop also passes surrogate code points, so the function has to answer for any value
    // below 0x110000. ASSERT ends the test at the first difference.
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(isWhiteSpaceProperty(c), bool(white[c])) << "U+" << std::hex << unsigned(c);
}

TEST(UnicodeText, NumericTypeMatchesDerivedNumericType)
{
    // Code points the file does not list keep none, which is then the answer expected for them.
    std::vector<NumericType> types(0x110000, NumericType::none);
    const bool found = forEachPropertyLine(unicodeDataPath(QStringLiteral("extracted/DerivedNumericType.txt")),
                                           [&](char32_t a, char32_t b, const QStringList& fields) {
                                               const QString v = fields.value(0);
                                               const NumericType t = v == u"Decimal" ? NumericType::decimal
                                                   : v == u"Digit"                   ? NumericType::digit
                                                   : v == u"Numeric"                 ? NumericType::numeric
                                                                                     : NumericType::none;
                                               for (char32_t c = a; c <= b; ++c)
                                                   types[c] = t;
                                           });
    if (!found)
        GTEST_SKIP() << "unicode-data is not installed";
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(int(numericType(c)), int(types[c])) << "U+" << std::hex << unsigned(c);
}

TEST(UnicodeText, GraphemeClustersMatchGraphemeBreakTest)
{
    QFile file(unicodeDataPath(QStringLiteral("auxiliary/GraphemeBreakTest.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "unicode-data is not installed";
    int cases = 0;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        // The description after the hash has to go first, or its words would be taken for tokens.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        const QStringList tokens = line.split(u' ', Qt::SkipEmptyParts);
        // A comment line is empty by now and gives no tokens, while a blank line gives one token
        // that holds just its line feed. Both conditions are needed to pass over the two.
        if (tokens.isEmpty() || tokens.first().trimmed().isEmpty())
            continue;
        // "÷ 0020 × 0308 ÷": a scalar between each pair of break / no-break marks.
        std::vector<char32_t> scalars;
        std::vector<qsizetype> expected; // UTF-16 offsets of the breaks, both ends included
        // Moves on by the UTF-16 length of each scalar; the marks themselves add nothing. For "÷
        // 0020 × 0308 ÷" the breaks are therefore 0 and 2.
        qsizetype offset = 0;
        for (const QString& raw : tokens) {
            // The last mark on a line can still carry a tab or line feed, so the token is trimmed
            // before it is compared.
            const QString token = raw.trimmed();
            if (token == u"÷") {
                expected.push_back(offset);
            } else if (token != u"×" && !token.isEmpty()) {
                const char32_t c = token.toUInt(nullptr, 16);
                scalars.push_back(c);
                offset += c > 0xFFFF ? 2 : 1;
            }
        }
        const QString text = fromScalars(scalars);
        // The walk reports only where clusters end, so the start is put in by hand to match the
        // leading ÷.
        std::vector<qsizetype> actual{0};
        for (const TextRange& cluster : graphemeClusters(text))
            actual.push_back(cluster.end());
        EXPECT_EQ(actual, expected) << line.toStdString();
        // The one-step functions agree with the walk, and so does the test of any single offset.
        for (size_t i = 1; i < expected.size(); ++i) {
            EXPECT_EQ(nextGraphemeBoundary(text, expected[i - 1]), expected[i]) << line.toStdString();
            EXPECT_EQ(previousGraphemeBoundary(text, expected[i]), expected[i - 1]) << line.toStdString();
        }
        // Offsets inside a cluster or between two surrogates are asked for as well and must be
        // refused, while both ends of the text must be accepted.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            const bool boundary = std::find(expected.begin(), expected.end(), at) != expected.end();
            EXPECT_EQ(isGraphemeBoundary(text, at), boundary) << line.toStdString() << " at " << at;
        }
        ++cases;
    }
    // A file that opens but holds hardly any cases would otherwise pass without testing anything.
    EXPECT_GT(cases, 500);
}

TEST(UnicodeText, ShortcutsForKoreanAndKhmerAgreeWithICU)
{
    // Hangul syllables and Khmer letters and signs take a shortcut past ICU: random texts over those units
    // and their neighbours (jamo, other marks, ZWJ, emoji, controls) must give ICU's own clusters.
    const char16_t pool[] = {u'a', u' ', u'#', u'\r', u'\n', u'\t', 0x7F, 0xAC00, 0xAC01, 0xD7A3, 0x1100, 0x1161,
                             0x11A8, 0xD7B0, 0xD7CB, 0x1780, 0x17A2, 0x17B3, 0x17B4, 0x17B6, 0x17B7, 0x17C6,
                             0x17C7, 0x17D2, 0x17D3, 0x17D4, 0x17DD, 0x0301, 0x200D, 0x0E33, 0x0915, 0x094D,
                             // Latin, Greek, Cyrillic, punctuation and CJK shortcuts, and what borders them
                             0x00BF, 0x00C0, 0x00E9, 0x00FF, 0x0100, 0x017F, 0x0180, 0x00A9, 0x00AD, 0x0390,
                             0x0391, 0x03C9, 0x03CA, 0x040F, 0x0410, 0x044F, 0x0450, 0x0483, 0x200F, 0x2010,
                             0x2019, 0x2026, 0x2027, 0x2028, 0x203C, 0x4DFF, 0x4E00, 0x9FFF, 0xA000, 0x0308,
                             0x0903, 0x0600, 0xFE0F, 0xD83D, 0xDE00, 0x3099};
    UErrorCode status = U_ZERO_ERROR;
    // The caller owns the iterator that ICU creates, hence the unique_ptr. The root locale keeps
    // the expected clusters independent of the machine's settings.
    std::unique_ptr<icu::BreakIterator> icu(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // Fixed seed for the xorshift steps below, so each run draws the same texts and a failure can
    // be repeated. It must not be zero, because xorshift never leaves zero.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Gives 1 to 8 units from the state the previous round left behind. The seed itself ends
        // in binary 101, so the first text has 6 units.
        const int length = 1 + int(state % 8);
        for (int k = 0; k < length; ++k) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // Units are drawn one at a time, so D83D and DE00 may meet as a pair or stand as lone
            // surrogates. Both must be clustered as ICU does it.
            text += QChar(pool[state % std::size(pool)]);
        }
        // This constructor makes icuText an alias of the buffer in text, not a copy, and the
        // iterator refers to it in turn. Neither string may change or go away until the walk below
        // is done.
        const icu::UnicodeString icuText(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        icu->setText(icuText);
        std::vector<qsizetype> expected;
        // first() returns 0, so expected begins with the start of the text, as actual does.
        for (int32_t at = icu->first(); at != icu::BreakIterator::DONE; at = icu->next())
            expected.push_back(at);
        std::vector<qsizetype> actual{0};
        for (const TextRange& cluster : graphemeClusters(text))
            actual.push_back(cluster.end());
        ASSERT_EQ(actual, expected) << text.toStdString();
        for (size_t i = 1; i < expected.size(); ++i)
            ASSERT_EQ(nextGraphemeBoundary(text, expected[i - 1]), expected[i]);
        for (qsizetype at = 0; at <= text.size(); ++at) {
            const bool boundary = std::find(expected.begin(), expected.end(), at) != expected.end();
            ASSERT_EQ(isGraphemeBoundary(text, at), boundary) << text.toStdString() << " at " << at;
        }
    }
}

TEST(UnicodeText, LoneUnitsAreWholeCharacters)
{
    struct Case {
        const char* name;
        const char16_t* text;
        char16_t unit;
        qsizetype from;
        qsizetype expected; // indexOfLoneUnit
    };
    const Case cases[] = {
        {"plain", u"a!b", u'!', 0, 1},
        {"atTheStartAndEnd", u"!", u'!', 0, 0},
        {"fromPastIt", u"a!b!", u'!', 2, 3},
        {"absent", u"abc", u'!', 0, 3},
        {"markAfter", u"!\u0301 !", u'!', 0, 3},
        {"prependBefore", u"\u0600! !", u'!', 0, 3},
        {"joinerAfter", u"!\u200D !", u'!', 0, 3},
        {"lineFeedOfCarriageReturnLineFeed", u"a\r\nb\n", u'\n', 0, 4},
        {"lineFeedAfterAMark", u"e\u0301\n", u'\n', 0, 2},
        {"afterAFlag", u"\U0001F1EB\U0001F1F7!", u'!', 0, 4},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(indexOfLoneUnit(text, c.unit, c.from), c.expected) << c.name;
        // Every offset agrees with the clusters of a walk.
        std::vector<qsizetype> lone;
        for (const TextRange& cluster : graphemeClusters(text)) {
            if (cluster.length == 1)
                lone.push_back(cluster.location);
        }
        // The end offset is left out, since no unit stands there. An offset inside a longer
        // cluster is not in the list and must give false.
        for (qsizetype at = 0; at < text.size(); ++at)
            EXPECT_EQ(isLoneUnitCluster(text, at), std::find(lone.begin(), lone.end(), at) != lone.end()) << c.name << " at " << at;
    }
}

TEST(UnicodeText, ShortcutLettersAndPunctuationJoinOnlyWhatICUJoins)
{
    // Every unit of the Latin, Greek, Cyrillic and punctuation shortcuts (CJK sampled), before and after the
    // units that can join or split a cluster: marks, joiners, selectors, controls, jamo, prepends, surrogates.
    const std::pair<char16_t, char16_t> ranges[] = {{0x00C0, 0x017F}, {0x0391, 0x03C9}, {0x0410, 0x044F},
                                                    {0x2010, 0x2027}};
    const char16_t neighbours[] = {u'a', u'\r', 0x0301, 0x0308, 0x0903, 0x093F, 0x200C, 0x200D, 0xFE0F, 0x1100,
                                   0x1161, 0x0600, 0x00AD, 0x2028, 0xD83D, 0xDE00, 0x3099, 0x00E9, 0x4E00};
    std::vector<char16_t> units;
    for (const auto& [first, last] : ranges) {
        // The wider counter type keeps the increment clear of the limit of char16_t.
        for (char32_t c = first; c <= last; ++c)
            units.push_back(char16_t(c));
    }
    for (char32_t c = 0x4E00; c <= 0x9FFF; c += 97)
        units.push_back(char16_t(c));
    // The step of 97 does not land on 0x9FFF, as the distance of 20,991 is not a multiple of it,
    // so the upper edge of the range is added by hand.
    units.push_back(0x9FFF);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> icu(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (const char16_t unit : units) {
        for (const char16_t neighbour : neighbours) {
            // The unit stands on both sides of the neighbour and then the other way round, so
            // joining is tried in each direction.
            for (const QString& text : {QString(QChar(unit)) + QChar(neighbour) + QChar(unit),
                                       QString(QChar(neighbour)) + QChar(unit) + QChar(neighbour)}) {
                const icu::UnicodeString icuText(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
                icu->setText(icuText);
                std::vector<qsizetype> expected;
                for (int32_t at = icu->first(); at != icu::BreakIterator::DONE; at = icu->next())
                    expected.push_back(at);
                std::vector<qsizetype> actual{0};
                for (const TextRange& cluster : graphemeClusters(text))
                    actual.push_back(cluster.end());
                ASSERT_EQ(actual, expected) << std::hex << unsigned(unit) << " " << unsigned(neighbour);
            }
        }
    }
}

TEST(UnicodeText, WhitespaceSetsDifferOnLineBreaks)
{
    struct Case { char32_t c; bool spaceOrTab; bool withNewlines; };
    // Spaces, among them the no-break and ideographic ones, belong to both sets, and line breaks
    // only to the wider one. The zero-width U+200B and U+FEFF belong to neither.
    const Case cases[] = {
        {U' ', true, true}, {U'\t', true, true}, {0x00A0, true, true}, {0x3000, true, true}, {0x202F, true, true},
        {U'\n', false, true}, {U'\r', false, true}, {0x0B, false, true}, {0x0C, false, true}, {0x85, false, true},
        {0x2028, false, true}, {0x2029, false, true},
        {0x200B, false, false}, {0x180E, false, false}, {U'a', false, false}, {0xFEFF, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSpaceOrTab(c.c), c.spaceOrTab) << std::hex << unsigned(c.c);
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.withNewlines) << std::hex << unsigned(c.c);
    }
    const QString text = QStringLiteral("\n\u00A0 a b\t\u2028");
    // Nothing is trimmed, because the text begins with a line feed and ends with U+2028. Both are
    // outside the narrower set and shield the no-break space and the tab behind them.
    EXPECT_EQ(trimSpaces(text), QStringLiteral("\n\u00A0 a b\t\u2028"));
    EXPECT_EQ(trimWhitespaceAndNewlines(text), QStringLiteral("a b"));
    EXPECT_EQ(trimSpaces(QStringLiteral(" \ta b\u3000")), QStringLiteral("a b"));
    EXPECT_EQ(trimSpaces(QString()), QString());
}

TEST(UnicodeText, GraphemeHelpersCountCharactersNotUnits)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character, eight units
    const QString decomposed = QStringLiteral("e\u0301");
    // The family, the e with its accent and CR LF count as one character each.
    EXPECT_EQ(graphemeCount(family + decomposed + QStringLiteral("\r\n")), 3);
    EXPECT_EQ(graphemePrefix(family + QStringLiteral("ab"), 2), family + QStringLiteral("a"));
    // Asking for more characters than there are returns the whole text.
    EXPECT_EQ(graphemePrefix(decomposed, 5), decomposed);
    // From offset 1 the step passes over CR LF as a whole to 3, and the step back from 3 returns
    // to 1.
    EXPECT_EQ(nextGraphemeBoundary(QStringLiteral("a\r\nb"), 1), 3);
    EXPECT_EQ(previousGraphemeBoundary(QStringLiteral("a\r\nb"), 3), 1);
}

// Mapping can change the length of the text, so offsets do not carry over: ß becomes SS in upper
// case and ss when folded, and U+0130 becomes i with a combining dot. Plain lower case keeps ß,
// which is why it cannot stand in for folding.
TEST(UnicodeText, FullCaseMapping)
{
    EXPECT_EQ(lowercased(u"ÉCOLE Straße"), QStringLiteral("école straße"));
    EXPECT_EQ(uppercased(u"straße"), QStringLiteral("STRASSE"));
    EXPECT_EQ(caseFolded(u"Straße"), QStringLiteral("strasse"));
    EXPECT_EQ(lowercased(u"\u0130"), QStringLiteral("i\u0307"));
    EXPECT_EQ(lowercased(u""), QString());
}
