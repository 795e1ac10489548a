#include "Markdown/CSSText.h"
#include "Markdown/HTMLText.h"
#include "Markdown/PageDecoding.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace vesk;

namespace {

QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? lo : hi);
        bytes.append(littleEndian ? hi : lo);
    }
    return bytes;
}

} // namespace

TEST(PageDecoding, ByteOrderMarksAndDeclaredCharsets)
{
    struct Case { const char* name; QByteArray bytes; QString expected; };
    const Case cases[] = {
        {"UTF-8 mark dropped, rest lenient", "\xEF\xBB\xBF" "caf\xC3\xA9 \xFF", u"café \uFFFD"_qs},
        {"UTF-16 LE by its mark", utf16(u"\uFEFF<p>h\u00E9</p>"_qs, true), "<p>h\u00E9</p>"},
        {"UTF-16 BE by its mark", utf16(u"\uFEFF<p>\u65E5</p>"_qs, false), "<p>\u65E5</p>"},
        {"UTF-16 with an odd byte fails to empty", utf16(u"\uFEFFab"_qs, true) + "x", ""},
        {"iso-8859-1 reads as windows-1252", "<meta charset='iso-8859-1'>\x80\xE9", "<meta charset='iso-8859-1'>\u20AC\u00E9"},
        {"latin1 reads as windows-1252", "<meta charset=latin1>\x93q\x94", "<meta charset=latin1>\u201Cq\u201D"},
        {"declared utf-16 ignored", "<meta charset=\"utf-16\">caf\xC3\xA9", "<meta charset=\"utf-16\">café"},
        {"declared utf-8 that is not falls back", "<meta charset=utf-8>caf\xE9", "<meta charset=utf-8>café"},
        {"declared koi8-r", "<meta charset=koi8-r>\xF0\xD2\xC9", "<meta charset=koi8-r>\u041F\u0440\u0438"},
        {"declared shift_jis", "<meta http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\x93\xFA",
         "<meta http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\u65E5"},
        {"unknown charset falls back", "<meta charset=nonsense-9>caf\xC3\xA9", "<meta charset=nonsense-9>café"},
        {"declared windows-1252 still refuses 0x81", "<meta charset=windows-1252>a\x81", "<meta charset=windows-1252>a\uFFFD"},
        {"invalid UTF-8 without declaration is windows-1252", "caf\xE9", "café"},
        {"0x81 without declaration falls to lenient UTF-8", "a\x81" "b\xE9", "a\uFFFDb\uFFFD"},
        {"valid UTF-8", "\xE6\x97\xA5 x", "\u65E5 x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::decode(c.bytes), c.expected) << c.name;

    // A declaration is looked for only in the first 1,024 bytes.
    const QByteArray late = QByteArray(1024, ' ') + "<meta charset=koi8-r>\xF0";
    EXPECT_EQ(HTMLText::decode(late), QString::fromLatin1(QByteArray(1024, ' ') + "<meta charset=koi8-r>") + QChar(0x00F0));
}

// Strict Windows-1252 against Python's codec: five bytes are undefined, and a page holding one of them
// falls through to lenient UTF-8.
TEST(PageDecoding, Windows1252MatchesPythonsCodec)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/PageText/cp1252.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int checked = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2);
        const int byte = parts[0].toInt(nullptr, 16);
        if (byte < 0x80)
            continue; // ASCII is valid UTF-8 and never reaches the code page
        // 0xC0 (never valid UTF-8, and no byte-order mark with any byte) first, so that the code page is
        // tried even for bytes that would be valid UTF-8 on their own.
        const QByteArray data = QByteArray("\xC0") + char(byte);
        const QString expected = parts[1] == "undefined"
            ? QString::fromUtf8(data)
            : QString(QChar(0xC0)) + QChar(char16_t(parts[1].toInt(nullptr, 16)));
        if (parts[1] == "undefined") {
            EXPECT_TRUE(expected.contains(QChar(0xFFFD)));
        }
        EXPECT_EQ(HTMLText::decode(data), expected) << "byte " << parts[0].constData();
        ++checked;
    }
    EXPECT_EQ(checked, 128);
}

TEST(PageDecoding, SniffCharset)
{
    struct Case { QByteArray bytes; std::optional<QString> expected; };
    const Case cases[] = {
        {"<meta charset='ISO-8859-1'>", "iso-8859-1"},
        {"content=\"text/html; charset = \"utf_8\"", "utf_8"},
        {"CHARSET=Windows-1252;x", "windows-1252"},
        {"charset=", std::nullopt},
        {"charset=;", std::nullopt},
        {"<p>no declaration</p>", std::nullopt},
        {"@charset \"koi8-r\";", "koi8-r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::sniffCharset(c.bytes), c.expected) << c.bytes.constData();
}

TEST(PageDecoding, CappedCutsAtLinesThenCharacters)
{
    struct Case { const char* name; QString text; qsizetype maxBytes; QString expected; };
    const Case cases[] = {
        {"within the cap unchanged", "abc\n", 4, "abc\n"},
        {"at a line feed, line feeds before it dropped", "abc\n\ndef", 5, "abc"},
        {"line feed exactly at the cap", "abcde\nf", 5, "abcde"},
        {"at a character boundary", u"ééé"_qs, 3, u"é"_qs},
        {"two-byte boundary exact", u"ééé"_qs, 4, u"éé"_qs},
        {"four-byte character never split", u"a😀"_qs, 4, "a"},
        {"no place to cut", u"😀"_qs, 3, ""},
        {"zero cap", "abc", 0, ""},
        {"leading line feed", "\nabcdef", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::capped(c.text, c.maxBytes), c.expected) << c.name;

    // Never more than the cap, never inside a character.
    const QString mixed = QStringLiteral("a\u00E9\u65E5😀 line\nnext \u00E9\u00E9\n\nlast😀");
    for (qsizetype cap = 0; cap <= mixed.toUtf8().size(); ++cap) {
        const QString cut = HTMLText::capped(mixed, cap);
        EXPECT_LE(cut.toUtf8().size(), cap);
        EXPECT_FALSE(cut.contains(QChar(0xFFFD))) << cap;
        EXPECT_TRUE(mixed.startsWith(cut)) << cap;
    }
}

TEST(PageDecoding, WithoutPartialUTF8)
{
    struct Case { const char* name; QByteArray data; QByteArray expected; };
    const QByteArray emoji = QStringLiteral("😀").toUtf8();
    const Case cases[] = {
        {"a and half of é", QByteArray("a\xC3"), "a"},
        {"complete", QByteArray("a\xC3\xA9"), QByteArray("a\xC3\xA9")},
        {"emoji less one", "x" + emoji.left(3), "x"},
        {"emoji less two", "x" + emoji.left(2), "x"},
        {"emoji less three", "x" + emoji.left(1), "x"},
        {"whole emoji", "x" + emoji, "x" + emoji},
        {"only continuation bytes", QByteArray("\x80\x80\x80\x80"), QByteArray("\x80\x80\x80\x80")},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::withoutPartialUTF8(c.data), c.expected) << c.name;
}

TEST(PageDecoding, TitleFromThePrefix)
{
    EXPECT_EQ(HTMLText::title("<html><head><title>Caf\xE9</title>"), u"Café"_qs);
    EXPECT_EQ(HTMLText::title("<h1>Only heading</h1>"), "Only heading");
    // A title past the first 65,536 bytes is not read.
    const QByteArray late = QByteArray(HTMLText::titlePrefixBytes, ' ') + "<title>Late</title>";
    EXPECT_EQ(HTMLText::title(late), std::nullopt);
    // A character cut by the prefix does not turn the page into Windows-1252.
    QByteArray cut = QByteArray("<title>\xE6\x97\xA5</title>") + QByteArray(HTMLText::titlePrefixBytes, 'x');
    cut.insert(HTMLText::titlePrefixBytes - 1, "\xE6\x97\xA5");
    EXPECT_EQ(HTMLText::title(cut), u"\u65E5"_qs);
}

TEST(CSSText, OneRulePerLineWithDataURLsShortened)
{
    EXPECT_EQ(CSSText::indexable(u"a{color:red}/*x*/b{background:url(data:image/png;base64,AAAA)}"),
              u"a{\ncolor:red}\n\n/*x*/\nb{\nbackground:url(data:\u2026)}"_qs);
    EXPECT_EQ(CSSText::indexable(u"p { src: URL( \"data:font/woff2;base64,QUJD\" ) }"),
              u"p {\nsrc: url(data:\u2026) }"_qs);
    // Only spaces, tabs and line breaks may stand before "data:"; a next-line control U+0085 is none of them.
    EXPECT_EQ(CSSText::indexable(u"a{b:url(\n\u3000data:x)}"), u"a{\nb:url(data:\u2026)}"_qs);
    EXPECT_EQ(CSSText::indexable(u"a{b:url(\u0085data:x)}"), u"a{\nb:url(\u0085data:x)}"_qs);
    // Control characters removed, carriage returns are line breaks, runs of blank lines become one.
    EXPECT_EQ(CSSText::indexable(u"\n\n  a\u0001b\r\r\r\n  c  \n\n"), "ab\n\nc");
    // A brace ends its line, so a break just after one leaves a blank line; runs of them still become one.
    EXPECT_EQ(CSSText::indexable(u"a{}\r\n\r\n\tb{c:d}\n}\n\n"), "a{\n}\n\nb{\nc:d}\n\n}");
    EXPECT_EQ(CSSText::indexable(u"{}{\n\n}"), "{\n}\n{\n\n}");
    // Lines that would read as Markdown are escaped; long lines wrap.
    EXPECT_EQ(CSSText::indexable(u"--- \n# x"), "\\---\n\\# x");
    const QString longLine = CSSText::indexable(QStringLiteral("a ") + QString(2000, u'b'));
    for (const QString& line : longLine.split(u'\n'))
        EXPECT_LE(line.size(), 1000);
    // Escaping a line of 1,000 characters makes it too long: it wraps; one character less fits with its escape.
    EXPECT_EQ(CSSText::indexable(QStringLiteral("# ") + QString(997, u'b')), QStringLiteral("\\# ") + QString(997, u'b'));
    EXPECT_EQ(CSSText::indexable(QStringLiteral("# ") + QString(998, u'b')), QStringLiteral("\\#\n") + QString(998, u'b'));
    EXPECT_EQ(CSSText::indexable(u""), "");
}
