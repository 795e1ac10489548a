/*
 * Checks how a CSS colour text becomes four channel values and how those turn into a text colour
 * that can be read on a given background. The tests follow that path: parsing, then hue, luminance
 * and contrast, then the replacement of colours with too little contrast, then the choice a whole
 * style makes from its own colour and background. The contrast ratio is worked out here from
 * luminance, so the threshold of 3 is measured outside the method that enforces it.
 */
#include "Markdown/HTMLStyle.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>
#include <cmath>

using vesk::CSSColor;
using vesk::HTMLStyle;

namespace {

constexpr double tolerance = 1e-9;

// Returns void because ASSERT needs that. A missing colour ends this helper before the
// dereferences below, but the calling test carries on, so a loop still reports its other cases.
void expectColor(const std::optional<CSSColor>& actual, const CSSColor& expected, const std::string& label)
{
    ASSERT_TRUE(actual.has_value()) << label;
    EXPECT_NEAR(actual->red, expected.red, tolerance) << label;
    EXPECT_NEAR(actual->green, expected.green, tolerance) << label;
    EXPECT_NEAR(actual->blue, expected.blue, tolerance) << label;
    EXPECT_NEAR(actual->alpha, expected.alpha, tolerance) << label;
}

// Contrast ratio as WCAG defines it, the same in either argument order: white against black gives
// 1.05 / 0.05 = 21. Alpha is ignored, so a translucent colour must be blended before its ratio
// means anything.
double contrast(const CSSColor& a, const CSSColor& b)
{
    const double la = a.luminance();
    const double lb = b.luminance();
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const CSSColor red{1, 0, 0, 1};
const CSSColor green{0, 1, 0, 1};
const CSSColor blue{0, 0, 1, 1};
const CSSColor cyan{0, 1, 1, 1};
const CSSColor black{0, 0, 0, 1};
const CSSColor white{1, 1, 1, 1};

} // namespace

TEST(CSSColorParse, AcceptedSyntaxes)
{
    struct Case { const char16_t* text; CSSColor expected; };
    // Hex with three or four digits doubles each digit, so #ff00 is ff, ff, 00 with alpha 00.
    // Alpha 80 is 128 / 255, not one half. Channels clamp (300 to 255, -5 to 0), while hues wrap:
    // 480 - 360 = 120 and -120 + 360 = 240. 200grad and 0.5turn are both 180 degrees, and none
    // counts as 0.
    const Case cases[] = {
        {u"#F00", red},
        {u"#f00f", red},
        {u"#ff0000", red},
        {u"#ff0000ff", red},
        {u"#ff000080", {1, 0, 0, 128.0 / 255}},
        {u"#f000", {1, 0, 0, 0}},
        {u"#ff00", {1, 1, 0, 0}},
        {u"RED", red},
        {u" red ", red},
        {u"\n\tRed\n", red},
        {u"rebeccapurple", {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}},
        {u"transparent", {0, 0, 0, 0}},
        {u"rgb(255 0 0 / 50%)", {1, 0, 0, 0.5}},
        {u"rgb(255 0 0 / 0.25)", {1, 0, 0, 0.25}},
        {u"rgb(100%, 0%, 0%)", red},
        {u"rgba(255,0,0)", red},
        {u"rgb(255, 0, 0, 0.5)", {1, 0, 0, 0.5}},
        {u"rgb(300, -5, 0)", red},
        {u"rgb(none 0 0)", black},
        {u"RGB(255 0 0)", red},
        {u"hsl(120deg 100% 50%)", green},
        {u"hsl(120, 100, 50)", green},
        {u"hsla(120 100% 50% / 1)", green},
        {u"hsl(0.5turn 100% 50%)", cyan},
        {u"hsl(-120 100% 50%)", blue},
        {u"hsl(200grad 100% 50%)", cyan},
        {u"hsl(3.14159265358979rad 100% 50%)", cyan},
        {u"hsl(480 100% 50%)", green},
        {u"hsl(none 100% 50%)", red},
    };
    for (const auto& c : cases)
        expectColor(CSSColor::parse(QStringView(c.text)), c.expected, QString::fromUtf16(c.text).toStdString());
}

TEST(CSSColorParse, RejectedTexts)
{
    // Commas and spaces may not be mixed as separators, and the bracket must touch the function
    // name. 1e lacks its exponent, 1e999 overflows a double, and the full-width 1 is not an ASCII
    // digit. currentcolor and inherit depend on context, so they have no channels to return.
    const char16_t* cases[] = {
        u"#12345", u"#ggg", u"# fff", u"#", u"#1234567", u"", u"   ",
        u"currentcolor", u"inherit", u"notacolor",
        u"rgb(1, 2 3)", u"rgb(1,2,3/0.5)", u"rgb(1 2)", u"rgb (1,2,3)", u"rgb(1 2 3 / 4 / 5)",
        u"rgb(1 2 3 / )", u"rgb(1,2,,3)", u"rgb(1,2,3,4,5)", u"rgb(0x10 0 0)", u"rgb(1e 0 0)",
        u"rgb(１ 0 0)", u"rgb(1 2 3", u"cmyk(1 2 3)", u"hsl(x 1 1)", u"hsl(10 x 1)",
        u"rgb(inf 0 0)", u"rgb(1e999 0 0)",
    };
    for (const char16_t* text : cases)
        EXPECT_FALSE(CSSColor::parse(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(CSSColorParse, LengthLimitCountsTrimmedText)
{
    // 128 units parse; 129 do not, however valid the colour would be.
    const auto padded = [](int spaces) { return QStringLiteral("rgb(") + QString(spaces, u' ') + QStringLiteral("1 2 3)"); };
    // The fixed parts take 4 + 6 = 10 units, so 118 spaces make exactly 128.
    const QString atLimit = padded(128 - 10);
    ASSERT_EQ(atLimit.size(), 128);
    EXPECT_TRUE(CSSColor::parse(atLimit).has_value());
    EXPECT_FALSE(CSSColor::parse(padded(129 - 10)).has_value());
    EXPECT_FALSE(CSSColor::parse(padded(130)).has_value());
    // Surrounding whitespace does not count.
    EXPECT_TRUE(CSSColor::parse(QString(200, u' ') + atLimit + QString(200, u'\n')).has_value());
}

TEST(CSSColorParse, NamedColoursMatchPublicList)
{
    QFile file(QStringLiteral(VESK_FIXTURES_DIR "/HTML/css-color-names.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&file);
    int count = 0;
    while (!stream.atEnd()) {
        const QStringList fields = stream.readLine().split(u' ', Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        ASSERT_EQ(fields.size(), 2);
        ++count;
        const uint value = fields[1].toUInt(nullptr, 16);
        // The six hex digits hold red, green and blue from the top byte down: ff8000 gives 1, 128
        // / 255 and 0.
        const CSSColor expected{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                                (value & 0xFF) / 255.0, 1};
        expectColor(CSSColor::parse(fields[0]), expected, fields[0].toStdString());
        expectColor(CSSColor::parse(fields[0].toUpper()), expected, fields[0].toStdString());
    }
    // Without the count, a shortened fixture would pass by checking fewer names.
    EXPECT_EQ(count, 148);
    // darkgray is lighter than gray, as CSS has it.
    EXPECT_GT(CSSColor::parse(u"darkgray")->red, CSSColor::parse(u"gray")->red);
}

TEST(CSSColor, HueSaturationLightness)
{
    struct Case { CSSColor color; double h, s, l; };
    // For a red maximum the hue is 60 * (green - blue) / range: {1, 0, 0.5} gives -30, which wraps
    // to 330. Grey has a range of 0 and must yield hue and saturation 0 instead of dividing by it.
    const Case cases[] = {
        {red, 0, 1, 0.5},
        {green, 120, 1, 0.5},
        {blue, 240, 1, 0.5},
        {{1, 0, 1, 1}, 300, 1, 0.5}, // magenta: negative remainder for the red maximum
        {{1, 0, 0.5, 1}, 330, 1, 0.5},
        {{0.5, 0.5, 0.5, 1}, 0, 0, 0.5},
        {{0, 0, 128.0 / 255, 1}, 240, 1, 64.0 / 255},
        {{2, -1, -1, 1}, 0, 1, 0.5}, // components are clamped first
    };
    for (const auto& c : cases) {
        const auto [h, s, l] = c.color.hsl();
        EXPECT_NEAR(h, c.h, 1e-9);
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(l, c.l, 1e-9);
    }
}

TEST(CSSColor, LuminanceAndContrast)
{
    EXPECT_DOUBLE_EQ(white.luminance(), 1.0);
    EXPECT_DOUBLE_EQ(black.luminance(), 0.0);
    EXPECT_NEAR(contrast(red, white), 3.998, 0.001);
    // Alpha plays no part in luminance.
    EXPECT_DOUBLE_EQ(CSSColor({1, 0, 0, 0}).luminance(), red.luminance());
}

TEST(CSSColorLegible, PassingColoursStayUnchanged)
{
    // Red reaches 3.998 on white, above the threshold of 3. Equality is exact: a passing colour
    // must come back as given, without rounding.
    EXPECT_EQ(red.legible(CSSColor::lightEditorBackground), red);
    const CSSColor translucentBlack{0, 0, 0, 0.9};
    EXPECT_EQ(translucentBlack.legible(CSSColor::lightEditorBackground), translucentBlack); // alpha kept
    EXPECT_EQ(white.legible(CSSColor::darkEditorBackground), white);
}

TEST(CSSColorLegible, ReplacementsKeepHueAndReachTheThreshold)
{
    // Yellow on white (contrast about 1.07) becomes a dark yellow of the same hue and saturation.
    const CSSColor yellow{1, 1, 0, 1};
    ASSERT_LT(contrast(yellow, white), 1.1);
    const CSSColor darkYellow = yellow.legible(CSSColor::lightEditorBackground);
    const auto [h, s, l] = darkYellow.hsl();
    EXPECT_NEAR(h, 60, 1e-6);
    EXPECT_NEAR(s, 1, 1e-6);
    EXPECT_LT(l, 0.5);
    EXPECT_EQ(darkYellow.alpha, 1);
    EXPECT_GE(contrast(darkYellow, white), 3.0);
    EXPECT_LT(contrast(darkYellow, white), 3.0 + 1e-5); // the lightness closest to the original that passes

    // Black on the dark background mirrors to white.
    expectColor(black.legible(CSSColor::darkEditorBackground), white, "black on dark");

    // Navy on the dark background becomes the light blue of hue 240, saturation 1, lightness 1 - 128/510.
    const CSSColor navy{0, 0, 128.0 / 255, 1};
    // Navy has lightness (128 / 255 + 0) / 2, about 0.251, which mirrors to about 0.749. Yellow
    // above has lightness 0.5, its own mirror image, so mirroring alone cannot help there.
    const CSSColor lightBlue = navy.legible(CSSColor::darkEditorBackground);
    const auto [nh, ns, nl] = lightBlue.hsl();
    EXPECT_NEAR(nh, 240, 1e-9);
    EXPECT_NEAR(ns, 1, 1e-9);
    EXPECT_NEAR(nl, 1 - 128.0 / 510, 1e-9);
}

TEST(CSSColorLegible, TransparentColoursNeverPass)
{
    // Its seen colour is the background itself; the replacement is opaque.
    const CSSColor invisibleRed{1, 0, 0, 0};
    const CSSColor replaced = invisibleRed.legible(CSSColor::lightEditorBackground);
    EXPECT_EQ(replaced.alpha, 1);
    EXPECT_GE(contrast(replaced, white), 3.0);
    // Black at full alpha passes on the light background, so lightness stays 0 and only the alpha
    // changes.
    expectColor(CSSColor::parse(u"transparent")->legible(CSSColor::lightEditorBackground), black, "transparent");
}

TEST(HTMLStyleTextColor, BackgroundsAndColours)
{
    EXPECT_FALSE(HTMLStyle{}.textColor(CSSColor::lightEditorBackground).has_value());
    EXPECT_FALSE(HTMLStyle{}.textColor(CSSColor::darkEditorBackground).has_value());

    HTMLStyle redText;
    redText.color = red;
    EXPECT_EQ(redText.textColor(CSSColor::lightEditorBackground), red);

    HTMLStyle yellowBackground;
    // With no text colour set, black or white is chosen for the background. Opaque yellow covers
    // the editor's own, so both editors get black.
    yellowBackground.background = CSSColor{1, 1, 0, 1};
    expectColor(yellowBackground.textColor(CSSColor::lightEditorBackground), black, "yellow background");
    expectColor(yellowBackground.textColor(CSSColor::darkEditorBackground), black, "yellow background, dark");

    HTMLStyle halfBlackBackground;
    halfBlackBackground.background = CSSColor{0, 0, 0, 0.5};
    expectColor(halfBlackBackground.textColor(CSSColor::darkEditorBackground), white, "half black on dark");

    // A colour is made legible on the background as seen, not on the editor's.
    HTMLStyle whiteOnYellow;
    // White passes on the dark editor background but reaches only about 1.07 on yellow, so
    // checking against the wrong background would leave it unchanged and fail here.
    whiteOnYellow.color = white;
    whiteOnYellow.background = CSSColor{1, 1, 0, 1};
    const auto seen = whiteOnYellow.textColor(CSSColor::darkEditorBackground);
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(contrast(*seen, CSSColor{1, 1, 0, 1}), 3.0);
}

TEST(HTMLStyle, EqualityAndHashFollowFields)
{
    HTMLStyle a;
    HTMLStyle b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.scale = 0.75;
    EXPECT_NE(a, b);
    // Undoes the scale change, so the next inequality rests on the colour alone.
    b = a;
    b.color = red;
    EXPECT_NE(a, b);
}
