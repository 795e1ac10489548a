// The assistant's texts are cut after a number of characters (grapheme clusters): focus lines after 200,
// titles after 80. These tests hold the cuts against the break positions of Unicode's own test file
// (Debian's unicode-data package), and skip when it is absent.

#include "Brain/BrainTypes.h"
#include "Brain/FocusLines.h"
#include "Brain/NoteTitler.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <vector>

using namespace vesk;

namespace {

struct CutCase {
    QString text;
    std::vector<qsizetype> breaks; // UTF-16 offsets of the character boundaries, both ends included
    QString source;
};

// "÷ 0020 × 0308 ÷": a scalar between each pair of break (÷) and no-break (×) marks.
std::vector<CutCase> graphemeBreakCases()
{
    std::vector<CutCase> cases;
    QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cases;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        CutCase item;
        item.source = line.trimmed();
        for (const QString& token : line.split(u' ', Qt::SkipEmptyParts)) {
            const QString trimmed = token.trimmed();
            if (trimmed == u"÷") {
                item.breaks.push_back(item.text.size());
            } else if (!trimmed.isEmpty() && trimmed != u"×") {
                const char32_t c = trimmed.toUInt(nullptr, 16);
                if (c > 0xFFFF) {
                    item.text.append(QChar(QChar::highSurrogate(c)));
                    item.text.append(QChar(QChar::lowSurrogate(c)));
                } else {
                    item.text.append(QChar(char16_t(c)));
                }
            }
        }
        if (item.breaks.size() >= 2)
            cases.push_back(std::move(item));
    }
    return cases;
}

bool cutHasLetterOrNumber(const QString& text)
{
    for (const uint scalar : text.toUcs4()) {
        if (U_GET_GC_MASK(UChar32(scalar)) & (U_GC_L_MASK | U_GC_N_MASK))
            return true;
    }
    return false;
}

TEST(BrainCharacterCutTests, TitlesAreCutBetweenCharacters)
{
    const std::vector<CutCase> cases = graphemeBreakCases();
    if (cases.empty())
        GTEST_SKIP() << "unicode-data is not installed";
    int checked = 0;
    for (const CutCase& item : cases) {
        // Spaces and quote marks have rules of their own in a title's cut; cases holding them are left out.
        static const QString wrappers = QStringLiteral("\"'\u201c\u201d\u2018\u2019\u00ab\u00bb`*_ ");
        if (std::any_of(item.text.begin(), item.text.end(), [&](QChar c) { return wrappers.contains(c); }))
            continue;
        const qsizetype characters = qsizetype(item.breaks.size()) - 1;
        for (qsizetype count = 1; count <= characters; ++count) {
            const QString expected = count < characters ? item.text.left(item.breaks[size_t(count)]) : item.text;
            EXPECT_EQ(NoteTitler::shortened(item.text, count), expected) << item.source.toStdString() << " @" << count;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST(BrainCharacterCutTests, FocusLinesAreCutBetweenCharacters)
{
    const std::vector<CutCase> cases = graphemeBreakCases();
    if (cases.empty())
        GTEST_SKIP() << "unicode-data is not installed";
    int checked = 0;
    for (const CutCase& item : cases) {
        // The line is lent by a note titled with the key word, so it needs a letter or number of its own and
        // must be a whole trimmed line.
        if (!cutHasLetterOrNumber(item.text) || item.text.contains(u'\n') || item.text.startsWith(u' ')
            || item.text.endsWith(u' ') || item.text.startsWith(u'\t') || item.text.endsWith(u'\t'))
            continue;
        RetrievedChunk chunk;
        chunk.notePath = QStringLiteral("Zeta.md");
        chunk.noteTitle = QStringLiteral("Zeta");
        chunk.text = item.text;
        const qsizetype characters = qsizetype(item.breaks.size()) - 1;
        for (qsizetype count = 1; count <= characters; ++count) {
            const QString expected = count < characters
                                         ? item.text.left(item.breaks[size_t(count)]) + QChar(0x2026)
                                         : item.text;
            const auto lines = FocusLines::extract(QStringLiteral("zeta"), {chunk}, 1, int(count));
            ASSERT_EQ(lines.size(), 1u) << item.source.toStdString();
            EXPECT_EQ(lines.front().text, expected) << item.source.toStdString() << " @" << count;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

} // namespace
