// Data-URI pictures in converted Markdown: what is recognised, what the save function receives, and what
// stays unchanged.

#include "Import/DataURIImages.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Feeds Markdown with data-URI pictures to DataURIImages::rewrite and checks the text that comes
// back, the counts of saved and failed pictures, and what the save function was handed. The save
// functions here write nothing to disk: they record their arguments and return a link target,
// which must then stand in the picture's place. Separate tests cover the name suggested for a
// picture, a save function that throws, and the Base64 decoder, which is held against Qt's own.
// SavedPicture keeps one call's arguments as copies, since they are looked at after rewrite has
// returned.
struct SavedPicture {
    QByteArray bytes;
    QString extension;
    std::optional<QString> stem;
};

// "aGk=" is "hi".
struct DataURICase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold no
    // characters but letters, digits and underscores.
    const char* name;
    const char16_t* markdown;
    const char16_t* expected;
    // The two counts cover recognised pictures only: a link, a web address or a data URI of
    // another form adds to neither. A recognised picture that yields no bytes adds to "failed",
    // and its text stays as it was.
    int saved;
    int failed;
    std::vector<const char*> extensions; // of the pictures handed to save, in order
};

class DataURIImagesTest : public ::testing::TestWithParam<DataURICase> {};

TEST_P(DataURIImagesTest, Rewrites)
{
    const DataURICase& c = GetParam();
    std::vector<SavedPicture> saved;
    const DataURIImages::Result result = DataURIImages::rewrite(
        QString::fromUtf16(c.markdown), QStringLiteral("Note"),
        [&saved](const QByteArray& bytes, const QString& extension, const std::optional<QString>& stem) {
            // The picture is recorded before the target is made, so size() is already 1 for the
            // first one and its target is "Attachments/p1.png". The numbers in the expected text
            // therefore show the order in which the pictures were handed over.
            saved.push_back({bytes, extension, stem});
            return QStringLiteral("Attachments/p%1.%2").arg(saved.size()).arg(extension);
        });
    EXPECT_EQ(result.markdown, QString::fromUtf16(c.expected));
    EXPECT_EQ(result.saved, c.saved);
    EXPECT_EQ(result.failed, c.failed);
    // The sizes must agree before the loop indexes both lists. For the rows that fail to decode
    // this also shows that save was not called at all, as their list of extensions is empty.
    ASSERT_EQ(saved.size(), c.extensions.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].extension, QString::fromUtf8(c.extensions[i]));
}

// The extension comes from the subtype and is not a plain copy of it: "JPEG" gives "jpg",
// "svg+xml" gives "svg", "heif" gives "heic", "tif" gives "tiff", and "x-icon" falls to "bin". The
// rows that prevent recognition mostly hold a second, well-formed picture, which shows that the
// search goes on after the part it passes over.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataURIImagesTest,
    ::testing::Values(
        DataURICase{"noPictures", u"plain ![a](pic.png)", u"plain ![a](pic.png)", 0, 0, {}},
        DataURICase{"png", u"x ![a](data:image/png;base64,aGk=) y", u"x ![a](Attachments/p1.png) y", 1, 0, {"png"}},
        DataURICase{"linkNotImage", u"[a](data:image/png;base64,aGk=)", u"[a](data:image/png;base64,aGk=)", 0, 0, {}},
        DataURICase{"webAndRelativeUntouched", u"![a](https://x/p.png) ![b](p.png) ![c](data:image/gif;base64,aGk=)",
                    u"![a](https://x/p.png) ![b](p.png) ![c](Attachments/p1.gif)", 1, 0, {"gif"}},
        DataURICase{"upperCaseSchemeNotRecognised", u"![a](DATA:image/png;base64,aGk=) ![b](data:IMAGE/png;base64,aGk=) ![c](data:image/gif;base64,aGk=)",
                    u"![a](DATA:image/png;base64,aGk=) ![b](data:IMAGE/png;base64,aGk=) ![c](Attachments/p1.gif)", 1, 0, {"gif"}},
        DataURICase{"upperCaseSubtype", u"![a](data:image/JPEG;base64,aGk=)", u"![a](Attachments/p1.jpg)", 1, 0, {"jpg"}},
        DataURICase{"subtypeTable",
                    u"![](data:image/svg+xml;base64,aGk=)![](data:image/heif;base64,aGk=)![](data:image/tif;base64,aGk=)![](data:image/x-icon;base64,aGk=)",
                    u"![](Attachments/p1.svg)![](Attachments/p2.heic)![](Attachments/p3.tiff)![](Attachments/p4.bin)", 4, 0,
                    {"svg", "heic", "tiff", "bin"}},
        DataURICase{"parametersBeforeBase64", u"![a](data:image/png;charset=x;base64,aGk=)",
                    u"![a](data:image/png;charset=x;base64,aGk=)", 0, 0, {}},
        DataURICase{"notBase64", u"![a](data:image/svg+xml;utf8,<svg/>)", u"![a](data:image/svg+xml;utf8,<svg/>)", 0, 0, {}},
        DataURICase{"decodesToNothing", u"![a](data:image/png;base64,!!!)", u"![a](data:image/png;base64,!!!)", 0, 1, {}},
        DataURICase{"emptyPayload", u"![a](data:image/png;base64,)", u"![a](data:image/png;base64,)", 0, 1, {}},
        DataURICase{"spacesInsideDataIgnored", u"![a](data:image/png;base64,a Gk =)", u"![a](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"bracketInAltPreventsRecognition", u"![a]b](data:image/png;base64,aGk=) ![c](data:image/png;base64,aGk=)",
                    u"![a]b](data:image/png;base64,aGk=) ![c](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"lineFeedPreventsRecognition", u"![a\nb](data:image/png;base64,aGk=) ![c](data:image/png;base64,aGk=)",
                    u"![a\nb](data:image/png;base64,aGk=) ![c](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"lineFeedInTargetPreventsRecognition",
                    u"![a](data:image/png;base64,aG\nk=) ![c](data:image/png;base64,aGk=)",
                    u"![a](data:image/png;base64,aG\nk=) ![c](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"bangInAltThenLineFeedInTarget",
                    u"![a!](data:image/png;base64,aG\nk=)\n![!b](data:image/png;base64,aGk=)![c](data:image/gif;base64,aGk=)",
                    u"![a!](data:image/png;base64,aG\nk=)\n![!b](Attachments/p1.png)![c](Attachments/p2.gif)", 2, 0, {"png", "gif"}},
        DataURICase{"insideFencedCode", u"```\n![a](data:image/png;base64,aGk=)\n```", u"```\n![a](Attachments/p1.png)\n```", 1, 0, {"png"}},
        DataURICase{"manyOpeningsBeforeAPicture", u"![![![ ![a](data:image/png;base64,aGk=)",
                    u"![![![ ![a](Attachments/p1.png)", 1, 0, {"png"}},
        // The syntax is made of whole characters: a "!", "]" or line feed that is part of a larger character
        // is none.
        DataURICase{"markedBangIsNoPicture", u"!\u0301[a](data:image/png;base64,aGk=) ![b](data:image/png;base64,aGk=)",
                    u"!\u0301[a](data:image/png;base64,aGk=) ![b](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"prependedBangIsNoPicture", u"\u0600![a](data:image/png;base64,aGk=)",
                    u"\u0600![a](data:image/png;base64,aGk=)", 0, 0, {}},
        DataURICase{"markedBracketStaysInTheAlt", u"![a]\u0301](data:image/png;base64,aGk=)",
                    u"![a]\u0301](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"markedParenthesisStaysInTheTarget", u"![a](data:image/png;base64,aGk=)\u0301)",
                    u"![a](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"carriageReturnLineFeedIsOneCharacter", u"![a](data:image/png;base64,aG\r\nk=)",
                    u"![a](Attachments/p1.png)", 1, 0, {"png"}},
        DataURICase{"pictureAfterEmojiAndCombiningText", u"e\u0301 \U0001F44D\U0001F3FD ![\U0001F44D](data:image/png;base64,aGk=)",
                    u"e\u0301 \U0001F44D\U0001F3FD ![\U0001F44D](Attachments/p1.png)", 1, 0, {"png"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataURIImagesStems, AltThenFallbackThenNone)
{
    // Both lists gather the calls of the two rewrites below in one sequence, so the expected
    // values are in call order: two from the first text, one from the second.
    std::vector<std::optional<QString>> stems;
    std::vector<QByteArray> bytes;
    const auto save = [&](const QByteArray& data, const QString&, const std::optional<QString>& stem) {
        stems.push_back(stem);
        bytes.push_back(data);
        return QStringLiteral("t");
    };
    // The first picture has an alt text, which becomes its stem; the second has none and takes the
    // fallback "Note". Their data differ ("hi" and "ho"), so a mix-up of the two would show in the
    // bytes.
    DataURIImages::rewrite(QStringLiteral("![Chart](data:image/png;base64,aGk=)![](data:image/png;base64,aG8=)"),
                           QStringLiteral("Note"), save);
    // With an empty fallback there is no name to suggest, and save gets an absent stem, not an
    // empty string.
    DataURIImages::rewrite(QStringLiteral("![](data:image/png;base64,aGk=)"), QString(), save);
    EXPECT_EQ(stems, (std::vector<std::optional<QString>>{QStringLiteral("Chart"), QStringLiteral("Note"), std::nullopt}));
    EXPECT_EQ(bytes, (std::vector<QByteArray>{"hi", "ho", "hi"}));
}

TEST(DataURIImagesFailures, ThrowingSaveCountsAsFailedAndKeepsThePicture)
{
    int calls = 0;
    const QString text = QStringLiteral("![a](data:image/png;base64,aGk=) ![b](data:image/png;base64,aGk=)");
    const DataURIImages::Result result = DataURIImages::rewrite(text, QString(), [&calls](const QByteArray&, const QString&, const std::optional<QString>&) -> QString {
        // Only the first call throws. The exception must not leave rewrite: the first picture
        // keeps its data URI, and the second is still handed over and replaced.
        if (++calls == 1)
            throw std::runtime_error("disk full");
        return QStringLiteral("ok.png");
    });
    EXPECT_EQ(result.markdown, QStringLiteral("![a](data:image/png;base64,aGk=) ![b](ok.png)"));
    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(result.failed, 1);
}

TEST(DataURIImagesBase64, DecodesAsQtsLenientDecodingDoes)
{
    // Units outside the alphabet are skipped wherever they stand, "=" and the URL-safe "-" and "_" included;
    // a unit above Latin-1 is skipped even where its low byte is a letter (U+0141, U+0161), as its Latin-1
    // form "?" is.
    QString everyUnit;
    // The range is 384 units: all of Latin-1 and the 128 units above it, so both skipped and
    // accepted units occur in one text.
    for (char16_t unit = 0; unit < 0x180; ++unit)
        everyUnit += QChar(unit);
    // Lengths that do not fill a group of four matter as much as odd characters: "Q" carries 6
    // bits and gives no byte, while "QUJDRA" carries 36 bits and gives the four bytes "ABCD", its
    // last 4 bits dropped. The text with a zero unit is built with an explicit length, as
    // fromUtf16 would otherwise stop at the zero.
    const QString cases[] = {
        QString(), QStringLiteral("="), QStringLiteral("===="), QStringLiteral("Q"), QStringLiteral("QQ"),
        QStringLiteral("QQ=="), QStringLiteral("QUI="), QStringLiteral("QUJD"), QStringLiteral("QUJDRA"),
        QStringLiteral("Q=Q=Q=Q="), QStringLiteral("==QUJD"), QStringLiteral("QUJD====QUJD"),
        QStringLiteral(" Q U\tJ\r\nD "), QStringLiteral("-_-_"), QStringLiteral("+/+/"), QStringLiteral("////"),
        QStringLiteral("QU\u00e9JD"), QStringLiteral("QU\u0141JD\u0161"), QStringLiteral("Q\u0100UJD"),
        QStringLiteral("QU\U0001F600JD"), QString::fromUtf16(u"QU\0JD", 5), QStringLiteral("aGk=aG8="),
        QStringLiteral("AAAA////+++"), everyUnit, everyUnit + everyUnit.mid(3),
        QString::fromLatin1(QByteArrayLiteral("\x00\x01\xff\xfe binary \x80 to check every byte value").toBase64()),
    };
    // Qt's decoder, fed the Latin-1 form, is the reference, so no expected bytes are written by
    // hand and the two must agree on every text in the list.
    for (const QString& text : cases)
        EXPECT_EQ(DataURIImages::decodeBase64(text), QByteArray::fromBase64(text.toLatin1())) << text.toStdString();
}

} // namespace
