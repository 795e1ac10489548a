// Stylesheets made ready for the stylesheet pane: the 2 MiB cut, the decoding chain (UTF-8 first, a cut
// character dropped rather than the file misread as Windows-1252, the strict code page, then replacement), the
// long-line test that decides on one rule per line, and the files that must fail rather than block or lie.

#include "Viewer/PreparedStylesheet.h"

#include "Markdown/PageDecoding.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FakeUbiquity.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unicode/ucnv.h>

namespace vesk {
namespace {

using testsupport::writeFile;

class PreparedStylesheetTest : public testsupport::TempDirTest {
protected:
    PreparedStylesheet readBytes(const QByteArray& bytes)
    {
        const QString file = path(QStringLiteral("sheet.css"));
        writeFile(file, bytes);
        return PreparedStylesheet::read(file);
    }
};

// Short rules, one per line: exactly `size` bytes that are never reformatted.
QByteArray shortLines(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray line("a{color:red}\n");
    while (bytes.size() + line.size() <= size)
        bytes += line;
    bytes += QByteArray(size - bytes.size(), 'b');
    return bytes;
}

TEST_F(PreparedStylesheetTest, ShowsAtMostTwoMebibytesAndSaysSo)
{
    struct Case {
        const char* intent;
        qsizetype size;
        qsizetype shownBytes;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"an empty file", 0, 0, std::nullopt},
        {"exactly 2 MiB is shown whole", PreparedStylesheet::shownLimit, PreparedStylesheet::shownLimit, std::nullopt},
        {"one byte more is cut", PreparedStylesheet::shownLimit + 1, PreparedStylesheet::shownLimit,
         PreparedStylesheet::cutNote()},
        {"far more is cut at the same place", PreparedStylesheet::shownLimit + 100'000, PreparedStylesheet::shownLimit,
         PreparedStylesheet::cutNote()},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = shortLines(c.size);
        const PreparedStylesheet prepared = readBytes(bytes);
        ASSERT_TRUE(prepared.isShown()) << c.intent;
        EXPECT_EQ(prepared.shown()->text, QString::fromLatin1(bytes.first(c.shownBytes))) << c.intent;
        EXPECT_EQ(prepared.shown()->note, c.note) << c.intent;
        EXPECT_EQ(prepared.shown()->stamp, VaultPageFile::stamp(path(QStringLiteral("sheet.css")))) << c.intent;
        ASSERT_TRUE(prepared.shown()->stamp) << c.intent;
        EXPECT_EQ(prepared.shown()->stamp->size, c.size) << c.intent;
    }
}

// A UTF-8 file cut through its last character still reads as UTF-8, without the partial character; the same
// bytes uncut are not UTF-8 and read as the code page.
TEST(PreparedStylesheetDecoding, ACutCharacterIsDroppedNotMisread)
{
    struct Case {
        const char* intent;
        QByteArray character;
    };
    const Case cases[] = {
        {"two-byte e acute", QByteArray("\xC3\xA9")},
        {"three-byte euro sign", QByteArray("\xE2\x82\xAC")},
        {"four-byte emoji", QByteArray("\xF0\x9F\x98\x80")},
    };
    for (const Case& c : cases) {
        for (qsizetype kept = 1; kept < c.character.size(); ++kept) {
            const QByteArray data = QByteArray("p{content:'") + c.character + c.character.first(kept);
            const QString whole = QStringLiteral("p{content:'") + QString::fromUtf8(c.character);
            EXPECT_EQ(PreparedStylesheet::decode(data, true), whole) << c.intent << ", " << kept << " bytes kept";
            EXPECT_NE(PreparedStylesheet::decode(data, false), whole) << c.intent << ", " << kept << " bytes kept";
        }
    }

    // Through a file: a four-byte character across the 2 MiB line, two of its bytes before it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cut.css"));
    const QByteArray bytes = shortLines(PreparedStylesheet::shownLimit - 2) + "\xF0\x9F\x98\x80 }";
    writeFile(file, bytes);
    const PreparedStylesheet prepared = PreparedStylesheet::read(file);
    ASSERT_TRUE(prepared.isShown());
    EXPECT_EQ(prepared.shown()->text, QString::fromLatin1(bytes.first(PreparedStylesheet::shownLimit - 2)));
    EXPECT_EQ(prepared.shown()->note, PreparedStylesheet::cutNote());
}

TEST(PreparedStylesheetDecoding, FallsFromUTF8ToTheCodePageToReplacement)
{
    struct Case {
        const char* intent;
        QByteArray data;
        bool cut;
        QString expected;
    };
    const Case cases[] = {
        {"UTF-8", "a::after{content:'\xC3\xA9'}", false, u"a::after{content:'\u00E9'}"_qs},
        {"a lone 0xE9 is Windows-1252", "caf\xE9", false, u"caf\u00E9"_qs},
        {"... also in a cut file, three bytes or more before the end", "caf\xE9 xyz", true, u"caf\u00E9 xyz"_qs},
        {"invalid UTF-8 before the end is no cut", "\xE9t\xC3\xA9", true, u"\u00E9t\u00C3\u00A9"_qs},
        {"the code page's curly quotes", "\x93quoted\x94", false, u"\u201Cquoted\u201D"_qs},
        {"a byte the code page leaves undefined falls to replacement", "a\x81" "b\xC3\xA9", false,
         u"a\uFFFDb\u00E9"_qs},
        {"a cut lone lead byte is not dropped to nothing", "\xC3", true, u"\u00C3"_qs},
        {"the byte-order mark is text", "\xEF\xBB\xBF" "a{}", false, u"\uFEFFa{}"_qs},
        {"nothing", "", true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreparedStylesheet::decode(c.data, c.cut), c.expected) << c.intent;
}

// Every byte alone against ICU's windows-1252 converter. A byte of 0x80 or above is never UTF-8 alone, so it
// reaches the code page; ICU maps the five bytes the code page leaves undefined to C1 controls, which would
// accept anything and leave the replacing step unreachable: those give U+FFFD here.
TEST(PreparedStylesheetDecoding, TheCodePageAgreesWithICUOnEveryByte)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1252", &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    const QList<int> undefined{0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int byte = 0; byte < 256; ++byte) {
        const char in = char(byte);
        UChar out[4] = {};
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << byte;
        ASSERT_EQ(length, 1) << byte;
        const QString icu{QChar(char16_t(out[0]))};
        const QString decoded = PreparedStylesheet::decode(QByteArray(1, in), false);
        if (undefined.contains(byte)) {
            EXPECT_EQ(icu, QString(QChar(char16_t(byte)))) << byte;
            EXPECT_FALSE(HTMLText::strictWindows1252Text(QByteArray(1, in))) << byte;
            EXPECT_EQ(decoded, u"\uFFFD"_qs) << byte;
        } else {
            EXPECT_EQ(decoded, icu) << byte;
        }
    }
    ucnv_close(converter);
}

TEST(PreparedStylesheetDecoding, LongLinesCountUTF16UnitsBetweenBreaks)
{
    const QString emoji = u"\U0001F600"_qs; // two units
    struct Case {
        const char* intent;
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {"5,000 units", QString(5000, u'a'), false},
        {"5,001 units", QString(5001, u'a'), true},
        {"a lone CR ends a line", QString(5000, u'a') + u'\r' + QString(5000, u'a'), false},
        {"CR LF ends a line", QString(5000, u'a') + u"\r\n"_qs + QString(5000, u'a'), false},
        {"a long second line", u"a\n"_qs + QString(5001, u'a'), true},
        {"2,500 emoji are 5,000 units", emoji.repeated(2500), false},
        {"and one unit more is too many", emoji.repeated(2500) + u'a', true},
        {"a vertical tab does not end a line", QString(2500, u'a') + u'\v' + QString(2500, u'a'), true},
        {"nothing", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreparedStylesheet::hasLongLine(c.text), c.expected) << c.intent;
}

TEST_F(PreparedStylesheetTest, ALongLineIsShownOneRulePerLine)
{
    // 5,000 units on a line stay as they are.
    const QByteArray fits = "x{a:b}" + QByteArray(4994, ' ');
    const PreparedStylesheet asItIs = readBytes(fits);
    ASSERT_TRUE(asItIs.isShown());
    EXPECT_EQ(asItIs.shown()->text, QString::fromLatin1(fits));
    EXPECT_EQ(asItIs.shown()->note, std::nullopt);

    // One more and the whole text is reformatted. A comment's rule of hyphens would read as Markdown, so it
    // is escaped; a row of asterisks is not.
    QByteArray rules;
    while (rules.size() <= 5'000)
        rules += "a.b{color:red;margin:0}";
    const PreparedStylesheet prepared = readBytes("/*\n----------\n**********\n*/\n" + rules);
    ASSERT_TRUE(prepared.isShown());
    EXPECT_EQ(prepared.shown()->note, PreparedStylesheet::reformattedNote());
    const QStringList lines = prepared.shown()->text.split(u'\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[6], u"color:red;margin:0}"_qs);
    EXPECT_EQ(lines.mid(0, 6),
              (QStringList{u"/*"_qs, u"\\----------"_qs, u"**********"_qs, u"*/"_qs, QString(), u"a.b{"_qs}));
}

// Minified sheets no one here wrote, joined past 2 MiB in one file: cut, reformatted, both notes in order.
TEST_F(PreparedStylesheetTest, MinifiedSheetsPastTheLimit)
{
    const QStringList sources{QStringLiteral("/usr/share/javascript/bootstrap4/css/bootstrap.min.css"),
                              QStringLiteral("/usr/share/fonts-font-awesome/css/font-awesome.min.css")};
    QByteArray joined;
    while (joined.size() <= 3'000'000) {
        for (const QString& source : sources) {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << source.toStdString() << " (scripts/setup installs it)";
            joined += file.readAll();
        }
    }
    const PreparedStylesheet prepared = readBytes(joined);
    ASSERT_TRUE(prepared.isShown());
    EXPECT_EQ(prepared.shown()->note, PreparedStylesheet::reformattedNote() + u' ' + PreparedStylesheet::cutNote());
    const QString& text = prepared.shown()->text;
    EXPECT_FALSE(PreparedStylesheet::hasLongLine(text));
    EXPECT_TRUE(text.startsWith(u"/*!\n* Bootstrap v4.6.1"_qs)) << text.first(40).toStdString();

    // Every rule of the first 2 MiB is there, each brace at the end of its line.
    const QByteArray shown = joined.first(PreparedStylesheet::shownLimit);
    EXPECT_EQ(text.count(u'{'), shown.count('{'));
    EXPECT_EQ(text.count(u'}'), shown.count('}'));
    qsizetype longest = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        longest = std::max(longest, line.size());
        if (line.contains(u'{') && !line.contains(u"/*")) {
            EXPECT_TRUE(line.endsWith(u'{')) << line.toString().toStdString();
        }
    }
    EXPECT_LE(longest, 1000);
    // The text ends where the 2 MiB did.
    const QByteArray tail = shown.mid(std::max(shown.lastIndexOf('}'), shown.lastIndexOf('{')) + 1).trimmed();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8(tail.right(1000)))) << tail.toStdString();
}

TEST_F(PreparedStylesheetTest, WhatCannotBeReadFailsWithASentence)
{
    const QString fifo = path(QStringLiteral("pipe.css"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("folder.css"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* intent;
        QString path;
    };
    // A pipe would block a plain open for ever; a device would never end.
    const Case cases[] = {
        {"a pipe", fifo},
        {"a folder", folder},
        {"a device", QStringLiteral("/dev/zero")},
        {"nothing there", path(QStringLiteral("missing.css"))},
    };
    for (const Case& c : cases) {
        const PreparedStylesheet prepared = PreparedStylesheet::read(c.path);
        ASSERT_TRUE(prepared.failed()) << c.intent;
        EXPECT_TRUE(prepared.failed()->sentence.startsWith(PreparedStylesheet::failurePrefix())) << c.intent;
        EXPECT_GT(prepared.failed()->sentence.size(), PreparedStylesheet::failurePrefix().size()) << c.intent;
    }
}

TEST_F(PreparedStylesheetTest, AStylesheetNotDownloadedYetFailsAndIsAskedFor)
{
    fakes::FakeUbiquity icloud;
    const QString file = path(QStringLiteral("theme.css"));
    writeFile(file, "a{}");
    icloud.setStatus(file, UbiquityStatus::placeholder);
    const PreparedStylesheet prepared = PreparedStylesheet::read(file);
    ASSERT_TRUE(prepared.failed());
    EXPECT_EQ(prepared.failed()->sentence,
              PreparedStylesheet::failurePrefix() + u"\"theme.css\" hasn't finished downloading yet."_qs);
    EXPECT_EQ(icloud.downloadRequests, QStringList{file});

    // A stale copy is read as it is, and the newer one asked for.
    icloud.downloadRequests.clear();
    icloud.setStatus(file, UbiquityStatus::stale);
    const PreparedStylesheet stale = PreparedStylesheet::read(file);
    ASSERT_TRUE(stale.isShown());
    EXPECT_EQ(stale.shown()->text, u"a{}"_qs);
    EXPECT_EQ(icloud.downloadRequests, QStringList{file});
}

} // namespace
} // namespace vesk
