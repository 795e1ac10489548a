/*
 * Tests the word comparison from its smallest units up to whole results. The first tests split
 * text into lines and tokens, the next ones check compare with its runs, counts and size limits,
 * and others check changeMap, the edit script between two lists. Expected runs are written without
 * ids and numbered by a helper, and other helpers build long texts with a known token count. Two
 * tests take their reference from outside, GNU diff and Unicode's normalisation data, and are
 * skipped where those are not installed. The last one feeds random texts to compare and checks
 * rules that hold for every result.
 */
#include "Diff/WordDiff.h"

#include "Markdown/UnicodeText.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <random>

using namespace vesk;
using WordDiff::Kind;


namespace vesk::WordDiff {
// Readable runs in failure messages.
void PrintTo(const Run& run, std::ostream* out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so the function has to stay in the
    // namespace of Run.
    const char* kind = run.kind == Kind::same ? "same" : run.kind == Kind::removed ? "removed" : "added";
    QString text = run.text;
    // Line ends are escaped to keep each run on one line of the message.
    text.replace(u'\n', u"\\n"_qs).replace(u'\r', u"\\r"_qs);
    *out << run.id << ":" << kind << "[" << text.toStdString() << "]";
}
} // namespace vesk::WordDiff

namespace {

// Makes line feeds and carriage returns visible, because texts that differ only in their line ends
// would otherwise look alike in a failure message.
std::string wordDiffPrintable(const QString& text)
{
    QString shown;
    for (QChar c : text) {
        if (c == u'\n')
            shown += u"\\n"_qs;
        else if (c == u'\r')
            shown += u"\\r"_qs;
        else
            shown += c;
    }
    return shown.toStdString();
}

// Joins the runs into one line for a failure message, for example "0:same[one ] 1:removed[two] ".
std::string wordDiffDescribe(const std::vector<WordDiff::Run>& runs)
{
    std::string out;
    for (const WordDiff::Run& run : runs) {
        const char* kind = run.kind == Kind::same ? "same" : run.kind == Kind::removed ? "removed" : "added";
        out += std::to_string(run.id) + ":" + kind + "[" + wordDiffPrintable(run.text) + "] ";
    }
    return out;
}

// A run as the test tables write it, without an id; wordDiffNumbered adds the id from the
// position.
struct WordDiffExpectedRun {
    Kind kind;
    QString text;
};

// Gives the runs the ids 0, 1, 2 and so on, the numbering that compare is expected to produce.
std::vector<WordDiff::Run> wordDiffNumbered(const std::vector<WordDiffExpectedRun>& runs)
{
    std::vector<WordDiff::Run> result;
    for (const WordDiffExpectedRun& run : runs)
        result.push_back(WordDiff::Run{std::int64_t(result.size()), run.kind, run.text});
    return result;
}

// Fills %1 of the pattern with each number from `from` up to but not including `to`, so 0 to 1000
// gives 1,000 lines.
QString wordDiffRepeatedLines(const QString& pattern, int from, int to)
{
    QString text;
    for (int i = from; i < to; ++i)
        text += pattern.arg(i);
    return text;
}

// A line of `words` wordDiffNumbered words separated by single spaces, with a line feed: 2 × `words` tokens.
QString wordDiffWordLine(int words, int changedAt = -1, const QString& lead = QString())
{
    QString line = lead;
    for (int i = 0; i < words; ++i) {
        // The space goes before each word but the first, and the line feed is the last whitespace
        // token: "w0 w1 w2\n" has three words and six tokens. A lead of one space adds one token
        // more.
        if (i > 0)
            line += u' ';
        line += (i == changedAt ? u"W"_qs : u"w"_qs) + QString::number(i);
    }
    return line + u'\n';
}

} // namespace

// A line keeps its line feed, so the lines joined together give the text back. Only a line feed
// that is a character of its own ends a line; in CR LF it is part of a larger character.
TEST(WordDiffUnits, Lines)
{
    struct Case { const char* name; QString text; QStringList lines; };
    const Case cases[] = {
        {"empty text", u""_qs, {}},
        {"a line feed alone", u"\n"_qs, {u"\n"_qs}},
        {"last line without a line feed", u"a\nb"_qs, {u"a\n"_qs, u"b"_qs}},
        {"an empty line at the end", u"a\n\n"_qs, {u"a\n"_qs, u"\n"_qs}},
        {"CR LF is one character and ends no line", u"a\r\nb\r\n"_qs, {u"a\r\nb\r\n"_qs}},
        {"a CR alone ends no line", u"a\rb\nc"_qs, {u"a\rb\n"_qs, u"c"_qs}},
        {"a line feed after CR LF still ends a line", u"a\r\n\nb"_qs, {u"a\r\n\n"_qs, u"b"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordDiff::lines(c.text), c.lines) << c.name;
}

// Tokens are alternating stretches of whitespace and other characters, and joined they give the
// text back. The unit is the user-perceived character, not the code unit: a space with a combining
// mark is one character and counts as whitespace by its base.
TEST(WordDiffUnits, Tokens)
{
    struct Case { const char* name; QString text; QStringList tokens; };
    const Case cases[] = {
        {"empty text", u""_qs, {}},
        {"punctuation stays with its word", u"word, next"_qs, {u"word,"_qs, u" "_qs, u"next"_qs}},
        {"line feeds join the whitespace", u"a\n\nb"_qs, {u"a"_qs, u"\n\n"_qs, u"b"_qs}},
        {"leading and trailing whitespace", u"  lead \t"_qs, {u"  "_qs, u"lead"_qs, u" \t"_qs}},
        {"no-break space is whitespace", u"a\u00A0b"_qs, {u"a"_qs, u"\u00A0"_qs, u"b"_qs}},
        {"ideographic space is whitespace", u"\u65E5\u3000\u672C"_qs, {u"\u65E5"_qs, u"\u3000"_qs, u"\u672C"_qs}},
        {"next line (U+0085) is whitespace", u"a\u0085b"_qs, {u"a"_qs, u"\u0085"_qs, u"b"_qs}},
        {"zero width space is not", u"a\u200Bb"_qs, {u"a\u200Bb"_qs}},
        {"a combining mark after a space keeps the character whitespace", u"a \u0301b"_qs,
            {u"a"_qs, u" \u0301"_qs, u"b"_qs}},
        {"a decomposed letter is one character", u"e\u0301 x"_qs, {u"e\u0301"_qs, u" "_qs, u"x"_qs}},
        {"CR LF is whitespace", u"a\r\nb"_qs, {u"a"_qs, u"\r\n"_qs, u"b"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordDiff::tokenise(c.text), c.tokens) << c.name;
}

// Each case gives the full list of runs and the counts. Where the texts are equivalent but spelled
// differently, the unchanged run carries the old spelling. A removed run comes before the added
// run that replaces it.
TEST(WordDiffCompare, EdgeCases)
{
    struct Case {
        const char* name;
        QString oldText;
        QString newText;
        std::vector<WordDiffExpectedRun> runs;
        // Counts words, not tokens: whitespace is left out, so a changed space or line feed adds
        // nothing to either count.
        std::int64_t added;
        std::int64_t removed;
        // Needed beside the counts, because a change of whitespace alone leaves both at 0 and is
        // still a change.
        bool hasChanges;
    };
    const Case cases[] = {
        {"two empty texts", u""_qs, u""_qs, {}, 0, 0, false},
        {"equal texts", u"alpha beta\ngamma\n"_qs, u"alpha beta\ngamma\n"_qs,
            {{Kind::same, u"alpha beta\ngamma\n"_qs}}, 0, 0, false},
        {"canonically equivalent texts keep the old spelling", u"caf\u00E9 au lait\nna\u00EFve"_qs,
            u"cafe\u0301 au lait\nnai\u0308ve"_qs, {{Kind::same, u"caf\u00E9 au lait\nna\u00EFve"_qs}}, 0, 0, false},
        {"old text empty", u""_qs, u"two words"_qs, {{Kind::added, u"two words"_qs}}, 2, 0, true},
        {"new text empty", u"gone now\n"_qs, u""_qs, {{Kind::removed, u"gone now\n"_qs}}, 0, 2, true},
        {"middle word replaced", u"one two three"_qs, u"one zwei three"_qs,
            {{Kind::same, u"one "_qs}, {Kind::removed, u"two"_qs}, {Kind::added, u"zwei"_qs},
                {Kind::same, u" three"_qs}},
            1, 1, true},
        {"a final line feed added", u"abc"_qs, u"abc\n"_qs, {{Kind::same, u"abc"_qs}, {Kind::added, u"\n"_qs}}, 0,
            0, true},
        {"two hunks with unchanged lines between", u"a b\nkeep one\nkeep two\nc d\n"_qs,
            u"a x\nkeep one\nkeep two\nc y\n"_qs,
            {{Kind::same, u"a "_qs}, {Kind::removed, u"b"_qs}, {Kind::added, u"x"_qs},
                {Kind::same, u"\nkeep one\nkeep two\nc "_qs}, {Kind::removed, u"d"_qs}, {Kind::added, u"y"_qs},
                {Kind::same, u"\n"_qs}},
            2, 2, true},
        {"a changed word inside a long unchanged note", u"head\nkeep\nthe old word\nkeep\ntail\n"_qs,
            u"head\nkeep\nthe new word\nkeep\ntail\n"_qs,
            {{Kind::same, u"head\nkeep\nthe "_qs}, {Kind::removed, u"old"_qs}, {Kind::added, u"new"_qs},
                {Kind::same, u" word\nkeep\ntail\n"_qs}},
            1, 1, true},
        {"CR LF lines are one line compared word by word", u"one two\r\nthree\r\n"_qs, u"one 2\r\nthree\r\n"_qs,
            {{Kind::same, u"one "_qs}, {Kind::removed, u"two"_qs}, {Kind::added, u"2"_qs},
                {Kind::same, u"\r\nthree\r\n"_qs}},
            1, 1, true},
        {"whitespace only changes count no words", u"a b"_qs, u"a  b"_qs,
            {{Kind::same, u"a"_qs}, {Kind::removed, u" "_qs}, {Kind::added, u"  "_qs}, {Kind::same, u"b"_qs}}, 0, 0,
            true},
        {"a changed line between unchanged ones", u"x\nold\ny\n"_qs, u"x\nnew\ny\n"_qs,
            {{Kind::same, u"x\n"_qs}, {Kind::removed, u"old"_qs}, {Kind::added, u"new"_qs},
                {Kind::same, u"\ny\n"_qs}},
            1, 1, true},
        {"a common space between two changed words", u"old line"_qs, u"new text"_qs,
            {{Kind::removed, u"old"_qs}, {Kind::added, u"new"_qs}, {Kind::same, u" "_qs},
                {Kind::removed, u"line"_qs}, {Kind::added, u"text"_qs}},
            2, 2, true},
        {"an equivalent word beside a changed one is unchanged", u"caf\u00E9 noir"_qs, u"cafe\u0301 blanc"_qs,
            {{Kind::same, u"caf\u00E9 "_qs}, {Kind::removed, u"noir"_qs}, {Kind::added, u"blanc"_qs}}, 1, 1, true},
    };
    for (const Case& c : cases) {
        const WordDiff::Result result = WordDiff::compare(c.oldText, c.newText);
        EXPECT_EQ(result.runs, wordDiffNumbered(c.runs)) << c.name << ": " << wordDiffDescribe(result.runs);
        EXPECT_EQ(result.added, c.added) << c.name;
        EXPECT_EQ(result.removed, c.removed) << c.name;
        EXPECT_EQ(result.hasChanges, c.hasChanges) << c.name;
        // All of these texts are far below the token limit, so none may be given whole.
        EXPECT_FALSE(result.coarse) << c.name;
    }
}

// A hunk is compared word by word up to 2,000 tokens (old plus new) and given whole above; another hunk of the
// same comparison is still compared word by word.
TEST(WordDiffCompare, TokenLimitOfAHunk)
{
    struct Case { const char* name; QString lead; bool coarse; };
    // The leading space is a token of its own and changes nothing else about the size, so the two
    // cases lie on either side of the limit.
    const Case cases[] = {
        {"exactly 2000 tokens", QString(), false},
        {"2001 tokens", u" "_qs, true},
    };
    for (const Case& c : cases) {
        const QString oldLine = wordDiffWordLine(500);            // 1,000 tokens
        // Word 250 differs between the lines, which makes them one hunk with a single changed word
        // in the middle.
        const QString newLine = wordDiffWordLine(500, 250, c.lead); // 1,000 or 1,001
        // Guards the helper: if the token counts drifted, the cases would no longer test the
        // boundary.
        ASSERT_EQ(WordDiff::tokenise(oldLine).size() + WordDiff::tokenise(newLine).size(), c.coarse ? 2001 : 2000);
        // The unchanged line "keep" separates the long hunk from a short one, whose y must be
        // found as a single changed word in both cases.
        const WordDiff::Result result = WordDiff::compare(oldLine + u"keep\nx y z\n"_qs, newLine + u"keep\nx Y z\n"_qs);
        EXPECT_EQ(result.coarse, c.coarse) << c.name;
        std::vector<WordDiffExpectedRun> expected;
        if (c.coarse) {
            expected = {{Kind::removed, oldLine}, {Kind::added, newLine}};
        } else {
            // Below 500 the number 250 occurs once, so the search finds the changed word itself;
            // the 4 further down is the length of "w250".
            const auto cut = oldLine.indexOf(u"w250"_qs);
            expected = {{Kind::same, oldLine.left(cut)}, {Kind::removed, u"w250"_qs}, {Kind::added, u"W250"_qs},
                {Kind::same, oldLine.mid(cut + 4)}};
        }
        // Neighbouring runs of one kind are merged. After a word comparison the last run is
        // unchanged and takes in this text; after a hunk given whole the last run is an addition,
        // so a new run starts.
        if (c.coarse)
            expected.push_back({Kind::same, u"keep\nx "_qs});
        else
            expected.back().text += u"keep\nx "_qs;
        expected.push_back({Kind::removed, u"y"_qs});
        expected.push_back({Kind::added, u"Y"_qs});
        expected.push_back({Kind::same, u" z\n"_qs});
        EXPECT_EQ(result.runs, wordDiffNumbered(expected)) << c.name << ": " << wordDiffDescribe(result.runs);
        // The long hunk given whole counts its 500 words and the short hunk one more, 501 in all.
        // Compared word by word, each hunk has one changed word, which makes 2. The leading space
        // is no word.
        EXPECT_EQ(result.removed, c.coarse ? 501 : 2) << c.name;
        EXPECT_EQ(result.added, c.coarse ? 501 : 2) << c.name;
    }
}

// Up to 4,000 middle lines the lines are lined up, so a common line splits the middle into two hunks; from
// 4,001 the whole middle is one word comparison, given whole when it has more than 2,000 tokens.
TEST(WordDiffCompare, LineLimitOfTheMiddle)
{
    struct Case { const char* name; int newLines; bool split; };
    const Case cases[] = {
        {"4000 middle lines", 2000, true},
        {"4001 middle lines", 2001, false},
    };
    for (const Case& c : cases) {
        // The old middle has 1,000 lines, the common line and 999 more, 2,000 in all. The new one
        // has 2,000 or 2,001, which gives the totals 4,000 and 4,001.
        const QString oldFirst = wordDiffRepeatedLines(u"old %1\n"_qs, 0, 1000);
        const QString oldSecond = wordDiffRepeatedLines(u"old %1\n"_qs, 1001, 2000);
        const QString newFirst = wordDiffRepeatedLines(u"new %1\n"_qs, 0, 1000);
        const QString newSecond = wordDiffRepeatedLines(u"new %1\n"_qs, 1001, c.newLines);
        const QString oldText = u"head\n"_qs + oldFirst + u"common\n"_qs + oldSecond + u"tail\n"_qs;
        const QString newText = u"head\n"_qs + newFirst + u"common\n"_qs + newSecond + u"tail\n"_qs;
        const WordDiff::Result result = WordDiff::compare(oldText, newText);
        std::vector<WordDiffExpectedRun> expected;
        if (c.split) {
            expected = {{Kind::same, u"head\n"_qs}, {Kind::removed, oldFirst}, {Kind::added, newFirst},
                {Kind::same, u"common\n"_qs}, {Kind::removed, oldSecond}, {Kind::added, newSecond},
                {Kind::same, u"tail\n"_qs}};
        } else {
            expected = {{Kind::same, u"head\n"_qs}, {Kind::removed, oldFirst + u"common\n"_qs + oldSecond},
                {Kind::added, newFirst + u"common\n"_qs + newSecond}, {Kind::same, u"tail\n"_qs}};
        }
        // Coarse in both cases: each line has four tokens, so even the smaller of the split hunks
        // has 2 × 999 × 4 = 7,992. The limit on lines therefore shows only in whether "common" is
        // an unchanged run of its own.
        EXPECT_TRUE(result.coarse) << c.name;
        // The texts have thousands of lines, so the description is cut short.
        EXPECT_EQ(result.runs, wordDiffNumbered(expected)) << c.name << ": " << wordDiffDescribe(result.runs).substr(0, 300);
        // 1,999 changed lines of two words make 3,998 removed words. Without the split, the word
        // "common" is removed and added as well, one more on each side.
        EXPECT_EQ(result.removed, 2 * 1999 + (c.split ? 0 : 1)) << c.name;
        EXPECT_EQ(result.added, 2 * (c.newLines - 1) + (c.split ? 0 : 1)) << c.name;
    }
}

// The token limit holds with one side empty too. The single added run looks the same as a word
// comparison would give, so only the coarse flag tells that the limit was passed.
TEST(WordDiffCompare, EmptyOldTextAgainstALongText)
{
    const QString newText = wordDiffWordLine(1001); // 2,002 tokens
    const WordDiff::Result result = WordDiff::compare(QString(), newText);
    EXPECT_TRUE(result.coarse);
    EXPECT_EQ(result.runs, wordDiffNumbered({{Kind::added, newText}}));
    EXPECT_EQ(result.added, 1001);
    EXPECT_TRUE(result.hasChanges);
}

// The worked example of Myers' paper: ABCABBA against CBABAC takes five edits. The script is the one the
// forward search finds when a step right wins every tie: remove A and B, keep C, insert B, keep A and B,
// remove B, keep A, insert C.
TEST(WordDiffChangeMap, WorkedExampleOfTheONDPaper)
{
    // Makes one element of each letter, so the positions in the map are letter positions.
    auto letters = [](const char* text) {
        QStringList list;
        for (const char* c = text; *c; ++c)
            list.append(QString(QLatin1Char(*c)));
        return list;
    };
    const WordDiff::ChangeMap map = WordDiff::changeMap(letters("ABCABBA"), letters("CBABAC"));
    // Five edits alone would not pin down the result, since several scripts are that short; the
    // two maps below fix the one chosen.
    EXPECT_EQ(map.removed.size() + map.inserted.size(), 5u);
    // Keys are positions in the old list here and in the new list below. Without old letters 0, 1
    // and 5, CABA remains, and so it does without new letters 1 and 5.
    const std::map<qsizetype, QString> removed {{0, u"A"_qs}, {1, u"B"_qs}, {5, u"B"_qs}};
    const std::map<qsizetype, QString> inserted {{1, u"B"_qs}, {5, u"C"_qs}};
    EXPECT_EQ(map.removed, removed);
    EXPECT_EQ(map.inserted, inserted);
}

// Checks only how many elements change, not where. Elements are compared in normalised form, so a
// precomposed and a decomposed letter are equal.
TEST(WordDiffChangeMap, SmallSequences)
{
    struct Case {
        const char* name;
        QStringList oldElements;
        QStringList newElements;
        std::size_t removed;
        std::size_t inserted;
    };
    const Case cases[] = {
        {"both empty", {}, {}, 0, 0},
        {"old empty", {}, {u"a"_qs, u"b"_qs}, 0, 2},
        {"new empty", {u"a"_qs, u"b"_qs}, {}, 2, 0},
        {"equal", {u"a"_qs, u"b"_qs}, {u"a"_qs, u"b"_qs}, 0, 0},
        {"equal under NFC", {u"\u00E9"_qs}, {u"e\u0301"_qs}, 0, 0},
        {"all different", {u"a"_qs, u"b"_qs}, {u"c"_qs, u"d"_qs, u"e"_qs}, 2, 3},
    };
    for (const Case& c : cases) {
        const WordDiff::ChangeMap map = WordDiff::changeMap(c.oldElements, c.newElements);
        EXPECT_EQ(map.removed.size(), c.removed) << c.name;
        EXPECT_EQ(map.inserted.size(), c.inserted) << c.name;
    }
}

// GNU diff with --minimal finds a shortest script too: its removed plus inserted line count is the length of
// every shortest script.
TEST(WordDiffChangeMap, EditCountMatchesGnuDiffMinimal)
{
    const QString diff = QStandardPaths::findExecutable(u"diff"_qs);
    if (diff.isEmpty())
        GTEST_SKIP() << "GNU diff is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed gives the same texts on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(31);
    // Five different lines, one of them empty, give many repeats and with them many possible
    // alignments, which is where a script that is too long would show.
    const QStringList alphabet {u"alpha"_qs, u"beta"_qs, u"gamma"_qs, u"delta"_qs, u""_qs};
    auto randomLines = [&](int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(alphabet[int(random() % std::uint32_t(alphabet.size()))]);
        return lines;
    };
    // Every element gets a line feed, so an empty element is an empty line in the file while an
    // empty list is an empty file. The file is closed on return, before diff reads it.
    auto write = [](const QString& path, const QStringList& lines) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (const QString& line : lines)
            file.write(line.toUtf8() + '\n');
        return true;
    };
    for (int round = 0; round < 40; ++round) {
        const QStringList oldLines = randomLines(int(random() % 80));
        QStringList newLines = oldLines;
        // Mostly similar texts (a few edits) and, every fifth round, unrelated ones.
        if (round % 5 == 4) {
            newLines = randomLines(int(random() % 80));
        } else {
            for (int edit = int(random() % 12); edit > 0; --edit) {
                // The position may equal the size, which is valid for an insertion at the end but
                // not for a removal; that case falls through to the insertion.
                const auto at = qsizetype(random() % std::uint32_t(newLines.size() + 1));
                if (random() % 2 && at < newLines.size())
                    newLines.removeAt(at);
                else
                    newLines.insert(at, alphabet[int(random() % std::uint32_t(alphabet.size()))]);
            }
        }
        ASSERT_TRUE(write(dir.filePath(u"old"_qs), oldLines));
        ASSERT_TRUE(write(dir.filePath(u"new"_qs), newLines));
        QProcess process;
        process.start(diff, {u"--minimal"_qs, dir.filePath(u"old"_qs), dir.filePath(u"new"_qs)});
        // Only the end of the process is checked, because diff exits with 1 when the files differ.
        ASSERT_TRUE(process.waitForFinished(30000));
        std::size_t gnuCount = 0;
        // In diff's normal output "<" marks a removed line and ">" an added one; headers such as
        // 3c3 and the separator --- are passed over. A replaced line prints both marks and counts
        // 2, just as it does in the map.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("< ") || line.startsWith("> ") || line == "<" || line == ">")
                ++gnuCount;
        }
        const WordDiff::ChangeMap map = WordDiff::changeMap(oldLines, newLines);
        // Only the lengths are compared, since two shortest scripts may pick different lines.
        EXPECT_EQ(map.removed.size() + map.inserted.size(), gnuCount) << "round " << round;
    }
}

// Every canonically equivalent pair of Unicode's normalisation test compares equal, alone and inside a
// sentence; a pair that is only compatibility-equivalent does not.
TEST(WordDiffCompare, CanonicalPairsOfTheNormalizationTest)
{
    // Debian ships the file compressed.
    const QString compressed = u"/usr/share/unicode/NormalizationTest.txt.bz2"_qs;
    const QString bzcat = QStandardPaths::findExecutable(u"bzcat"_qs);
    if (!QFile::exists(compressed) || bzcat.isEmpty())
        GTEST_SKIP() << "Unicode's NormalizationTest.txt (Debian unicode-data) or bzcat is not installed";
    QProcess unpack;
    unpack.start(bzcat, {compressed});
    ASSERT_TRUE(unpack.waitForFinished(60000));
    QByteArray data = unpack.readAllStandardOutput();
    // The buffer reads from data without a copy, so data must stay alive and unchanged as long as
    // file is used.
    QBuffer file(&data);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Turns a field of hexadecimal code points separated by spaces into text: "0044 0307" becomes
    // D followed by a combining dot above. Code points beyond U+FFFF become surrogate pairs.
    auto decode = [](const QByteArray& field) {
        QString text;
        for (const QByteArray& hex : field.trimmed().split(' ')) {
            const char32_t scalar = char32_t(hex.toUInt(nullptr, 16));
            text += QString::fromUcs4(&scalar, 1);
        }
        return text;
    };
    int pairs = 0;
    int compatibilityOnly = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Comments start with # and part headings with @; neither holds data.
        if (line.startsWith('#') || line.startsWith('@') || line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(';');
        // Five fields are read below, so a shorter line has to stop the test here.
        ASSERT_GE(fields.size(), 5);
        const QString c1 = decode(fields[0]), c2 = decode(fields[1]), c3 = decode(fields[2]);
        const QString c4 = decode(fields[3]), c5 = decode(fields[4]);
        // The first three columns are canonically equivalent to each other, and so are the last
        // two. Between the groups there may be only compatibility equivalence, so no pair crosses
        // them.
        const std::pair<const QString*, const QString*> equivalent[] = {{&c1, &c2}, {&c1, &c3}, {&c2, &c3}, {&c4, &c5}};
        for (const auto& [a, b] : equivalent) {
            ++pairs;
            EXPECT_FALSE(WordDiff::compare(*a, *b).hasChanges) << line.toStdString();
            // The neighbours matter: a text that starts with a combining mark joins the space
            // before it into one character, which changes where tokens begin.
            const WordDiff::Result inSentence
                = WordDiff::compare(u"say "_qs + *a + u" now\n"_qs, u"say "_qs + *b + u" now\n"_qs);
            EXPECT_FALSE(inSentence.hasChanges) << line.toStdString();
            ASSERT_EQ(inSentence.runs.size(), 1u);
            // The unchanged run must have the spelling of the old side, which is *a.
            EXPECT_EQ(inSentence.runs[0].text, u"say "_qs + *a + u" now\n"_qs);
        }
        // Columns two and four are the composed forms under canonical and compatibility
        // normalisation. Where they differ, the texts are not canonically equivalent and a change
        // must be reported.
        if (c2 != c4) {
            ++compatibilityOnly;
            EXPECT_TRUE(WordDiff::compare(c2, c4).hasChanges) << line.toStdString();
        }
    }
    // Keeps the test from passing with little or nothing read, for example after empty output from
    // bzcat.
    EXPECT_GT(pairs, 10000);
    EXPECT_GT(compatibilityOnly, 1000);
}

// Random texts from pieces that exercise the units: CR LF, decomposed and precomposed letters, emoji, other
// whitespace. Every result keeps the invariants whatever the texts.
TEST(WordDiffCompare, InvariantsOnRandomTexts)
{
    // The combining mark at the end also occurs alone, so it can attach to whatever piece comes
    // before it, a space included. Space and line feed are listed twice and are drawn twice as
    // often.
    const QStringList pieces {u"a"_qs, u"bb"_qs, u"word"_qs, u"\u00E9"_qs, u"e\u0301"_qs, u"\U0001F600"_qs,
        u"\U0001F44D\U0001F3FD"_qs, u","_qs, u" "_qs, u" "_qs, u"\t"_qs, u"\n"_qs, u"\n"_qs, u"\r\n"_qs,
        u"\u00A0"_qs, u"\u3000"_qs, u"\u0301"_qs};
    std::mt19937 random(203);
    auto piece = [&] { return pieces[int(random() % std::uint32_t(pieces.size()))]; };
    for (int round = 0; round < 400; ++round) {
        // Mostly short texts; a few long enough to pass the token limit.
        const int length = round % 50 == 49 ? 2500 : int(random() % 60);
        QStringList oldPieces;
        for (int i = 0; i < length; ++i)
            oldPieces.append(piece());
        QStringList newPieces = oldPieces;
        // Every seventh round compares unrelated texts; the others make up to seven random edits
        // to the old pieces.
        if (round % 7 == 6) {
            newPieces.clear();
            for (int i = int(random() % 60); i > 0; --i)
                newPieces.append(piece());
        } else {
            for (int edit = int(random() % 8); edit > 0; --edit) {
                // At the end position there is nothing to remove or replace, so all three choices
                // insert there.
                const auto at = qsizetype(random() % std::uint32_t(newPieces.size() + 1));
                const int what = int(random() % 3);
                if (what == 0 && at < newPieces.size())
                    newPieces.removeAt(at);
                else if (what == 1 && at < newPieces.size())
                    newPieces[at] = piece();
                else
                    newPieces.insert(at, piece());
            }
        }
        const QString oldText = oldPieces.join(QString());
        const QString newText = newPieces.join(QString());
        const WordDiff::Result result = WordDiff::compare(oldText, newText);

        QString oldJoined;
        QString newJoined;
        bool changed = false;
        for (std::size_t i = 0; i < result.runs.size(); ++i) {
            const WordDiff::Run& run = result.runs[i];
            // Ids are positions in the list, without gaps.
            ASSERT_EQ(run.id, std::int64_t(i)) << "round " << round;
            ASSERT_FALSE(run.text.isEmpty()) << "round " << round;
            if (i > 0) {
                // Two neighbouring runs of one kind should have been merged into one.
                ASSERT_NE(run.kind, result.runs[i - 1].kind) << "round " << round;
                ASSERT_FALSE(run.kind == Kind::removed && result.runs[i - 1].kind == Kind::added)
                    << "round " << round << ": added text before removed text";
            }
            // Unchanged and removed runs together spell the old text, unchanged and added runs the
            // new one.
            if (run.kind != Kind::added)
                oldJoined += run.text;
            if (run.kind != Kind::removed)
                newJoined += run.text;
            changed |= run.kind != Kind::same;
        }
        // The old text must come back exactly. The new one is compared only after normalisation,
        // because unchanged runs carry the old spelling: an old precomposed é stands in for a new
        // decomposed one.
        ASSERT_EQ(oldJoined, oldText) << "round " << round;
        ASSERT_EQ(unicode::nfc(newJoined), unicode::nfc(newText)) << "round " << round;
        ASSERT_EQ(result.hasChanges, changed) << "round " << round;
        // The other direction: canonically equivalent texts must not report a change, even where
        // their code units differ.
        if (unicode::nfc(oldText) == unicode::nfc(newText)) {
            ASSERT_FALSE(result.hasChanges) << "round " << round;
        }
        // Checked in this direction only, because a change of whitespace alone has both counts at
        // 0.
        if (!result.hasChanges) {
            ASSERT_EQ(result.added + result.removed, 0) << "round " << round;
        }
    }
}
