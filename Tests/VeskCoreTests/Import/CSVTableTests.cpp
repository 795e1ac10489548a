// CSV tables: the files and expected records of csv-spectrum, and the edge cases of exports.

#include "Import/CSVTable.h"
#include "TestSupport/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::writeFile;

namespace {

const QString spectrumDir = QStringLiteral(VESK_FIXTURES_DIR "/CSVSpectrum");

TEST(CSVTableSpectrum, RecordsMatchTheExpectedJson)
{
    const QStringList names = QDir(spectrumDir + QStringLiteral("/csvs")).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString csv = QString::fromUtf8(testsupport::readFile(spectrumDir + QStringLiteral("/csvs/") + name));
        const QJsonArray expected = QJsonDocument::fromJson(
            testsupport::readFile(spectrumDir + QStringLiteral("/json/") + QString(name).replace(QStringLiteral(".csv"), QStringLiteral(".json"))))
                                        .array();
        const CSVTable table = CSVTable::parse(csv);
        ASSERT_EQ(qsizetype(table.rowCount()), expected.size());
        for (qsizetype r = 0; r < expected.size(); ++r) {
            const QJsonObject record = expected[r].toObject();
            ASSERT_EQ(table.headers.size(), record.size());
            for (qsizetype c = 0; c < table.headers.size(); ++c) {
                QString want = record.value(table.headers[c]).toString();
                // Line breaks inside quoted fields are read as LF, CR LF included.
                want.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                ASSERT_LT(c, table.row(size_t(r)).size());
                EXPECT_EQ(table.row(size_t(r))[c], want) << "row " << r << " column " << c;
            }
        }
    }
}

struct CSVCase {
    const char* name;
    const char16_t* text;
    QStringList headers;
    std::vector<QStringList> rows;
};

class CSVTableParseTest : public ::testing::TestWithParam<CSVCase> {};

TEST_P(CSVTableParseTest, Parses)
{
    const CSVCase& c = GetParam();
    const CSVTable table = CSVTable::parse(QString::fromUtf16(c.text));
    EXPECT_EQ(table.headers, c.headers);
    EXPECT_EQ(table.rowLists(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CSVTableParseTest,
    ::testing::Values(
        CSVCase{"empty", u"", {}, {}},
        CSVCase{"onlyBlankLines", u"\n \n\t\r\n\n", {}, {}},
        CSVCase{"onlyHeader", u"a,b\n", {"a", "b"}, {}},
        CSVCase{"headersTrimmedOfSpaces", u"Name , Tags\n", {"Name", "Tags"}, {}},
        CSVCase{"fieldsUntrimmed", u"a\n x \n", {"a"}, {{" x "}}},
        CSVCase{"tripleQuotes", u"h\n\"\"\"a\"\"\"\n", {"h"}, {{"\"a\""}}},
        CSVCase{"commaAndLineFeedInQuotes", u"h,i\n\"x,\ny\",z\n", {"h", "i"}, {{"x,\ny", "z"}}},
        CSVCase{"crlfInQuotesBecomesLf", u"h\r\n\"x\r\ny\"\r\n", {"h"}, {{"x\ny"}}},
        CSVCase{"loneCrEndsLines", u"h\ra\rb", {"h"}, {{"a"}, {"b"}}},
        CSVCase{"quotedPartJoined", u"h1,h2,h3\na,\"b\"c,d\n", {"h1", "h2", "h3"}, {{"a", "bc", "d"}}},
        CSVCase{"quoteMidField", u"h\nab\"c,d\"e\n", {"h"}, {{"abc,de"}}},
        CSVCase{"byteOrderMark", u"\uFEFFName,b\n1,2", {"Name", "b"}, {{"1", "2"}}},
        CSVCase{"shortRowKept", u"a,b,c\n1\n", {"a", "b", "c"}, {{"1"}}},
        CSVCase{"lineOfCommasStays", u"a,b\n,\n", {"a", "b"}, {{"", ""}}},
        CSVCase{"blankLinesDropped", u"a\n\n1\n  \n2\n", {"a"}, {{"1"}, {"2"}}},
        CSVCase{"unclosedQuoteRunsToTheEnd", u"a,b\n1,\"open\n2,3", {"a", "b"}, {{"1", "open\n2,3"}}},
        CSVCase{"closingQuoteLast", u"a\n\"x\"", {"a"}, {{"x"}}},
        // A quote with a combining mark is one character, not a quote.
        CSVCase{"quoteWithCombiningMark", u"a\n\"\u0301x,y\n", {"a"}, {{"\"\u0301x", "y"}}},
        CSVCase{"finalLineFeedAddsNoRow", u"a\n1\n", {"a"}, {{"1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CSVTableValue, LooksUpByHeaderIgnoringCase)
{
    const CSVTable table = CSVTable::parse(QStringLiteral("Name,Tags,Name\n  Plan \n,x\n"));
    ASSERT_EQ(table.rowCount(), 2u);
    EXPECT_EQ(table.value(QStringLiteral("name"), table.row(0)), QStringLiteral("Plan"));
    EXPECT_EQ(table.value(QStringLiteral("TAGS"), table.row(0)), std::nullopt) << "short row";
    EXPECT_EQ(table.value(QStringLiteral("Name"), table.row(1)), std::nullopt) << "empty field";
    EXPECT_EQ(table.value(QStringLiteral("tags"), table.row(1)), QStringLiteral("x"));
    EXPECT_EQ(table.value(QStringLiteral("Missing"), table.row(1)), std::nullopt);
    const CSVTable spaces = CSVTable::parse(QStringLiteral("a,b\n1,   \n"));
    EXPECT_EQ(spaces.value(QStringLiteral("b"), spaces.row(0)), std::nullopt);
}

// A file is read a block of 1 MiB at a time and parsed as it is decoded. What a block boundary cuts (a
// character of four bytes, a quoted field holding a CR LF) reads as the text read whole does; a file that is
// not UTF-8 gives nothing wherever the fault lies, a sequence cut by the end of the file included.
class CSVTableFile : public testsupport::TempDirTest {};

TEST_F(CSVTableFile, ReadsAcrossBlocksAndRefusesWhatIsNotUTF8)
{
    constexpr qsizetype block = qsizetype(1) << 20;
    QByteArray emoji;
    for (int i = 0; i < 300000; ++i)
        emoji += "\xF0\x9F\x98\x80"; // U+1F600, four bytes
    // The header is 15 bytes and the field opens with a quote after "x,": the boundary falls inside an emoji.
    const QByteArray bytes = "\xEF\xBB\xBFName,Notes\r\nx,\"" + emoji + "\r\nline two\"\r\nS\xC3\xA9" "ance,\"a \"\"b\"\"\"\r\n";
    ASSERT_NE((block - 18) % 4, 0);
    ASSERT_GT(bytes.size(), block);

    writeFile(path(QStringLiteral("whole.csv")), bytes);
    const std::optional<CSVTable> table = CSVTable::parseFile(path(QStringLiteral("whole.csv")));
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, CSVTable::parse(QString::fromUtf8(bytes)));
    EXPECT_EQ(table->headers, QStringList({QStringLiteral("Name"), QStringLiteral("Notes")}));
    ASSERT_EQ(table->rowCount(), 2u);
    EXPECT_EQ(table->row(0)[1], QString::fromUtf8(emoji) + QStringLiteral("\nline two"));
    EXPECT_EQ(table->row(1).toStringList(), QStringList({QStringLiteral("S\u00E9ance"), QStringLiteral("a \"b\"")}));

    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"a sequence cut by the end of the file", bytes + "x,\xE2\x82"},
        {"a byte no sequence starts with, just after the first block", bytes.left(block) + "\xFF" + bytes.mid(block)},
        {"a continuation byte alone at the end of the first block", bytes.left(block - 1) + "\x80" + bytes.mid(block)},
    };
    for (const auto& [why, text] : refused) {
        writeFile(path(QStringLiteral("bad.csv")), text);
        EXPECT_FALSE(CSVTable::parseFile(path(QStringLiteral("bad.csv")))) << why;
    }
    EXPECT_FALSE(CSVTable::parseFile(path(QStringLiteral("missing.csv"))));
}

} // namespace
