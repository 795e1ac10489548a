/*
 * Turns CSS colour text into sRGB values and picks text colours that stay readable on a given
 * background. Parsing trims and lower-cases the text once, then hands views of that one string to
 * helpers for hexadecimal digits, function arguments or the name table; a helper that cannot read
 * its piece returns an absent value, and that rejects the whole colour. The legibility code works
 * the other way, from a colour to hue, saturation and lightness, and searches for a lightness with
 * enough contrast. A style's text colour combines both backgrounds first, because contrast is
 * measured against what is finally seen.
 */
#include "Markdown/HTMLStyle.h"

#include "Markdown/NumberText.h"
#include "Markdown/UnicodeText.h"

#include <QHash>
#include <QHashFunctions>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk {

namespace {

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// The 148 named colours of CSS Color 4 as alternating names and hexadecimal values.
constexpr char16_t namedColorText[] =
    u"aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc "
    u"bisque ffe4c4 black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a "
    u"burlywood deb887 cadetblue 5f9ea0 chartreuse 7fff00 chocolate d2691e coral ff7f50 "
    u"cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff darkblue 00008b darkcyan 008b8b "
    u"darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 darkkhaki bdb76b "
    u"darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 "
    u"darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f "
    u"darkslategrey 2f4f4f darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff "
    u"dimgray 696969 dimgrey 696969 dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 "
    u"forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ghostwhite f8f8ff gold ffd700 "
    u"goldenrod daa520 gray 808080 green 008000 greenyellow adff2f grey 808080 honeydew f0fff0 "
    u"hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa "
    u"lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 "
    u"lightcyan e0ffff lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 "
    u"lightgrey d3d3d3 lightpink ffb6c1 lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa "
    u"lightslategray 778899 lightslategrey 778899 lightsteelblue b0c4de lightyellow ffffe0 "
    u"lime 00ff00 limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 "
    u"mediumaquamarine 66cdaa mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db "
    u"mediumseagreen 3cb371 mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc "
    u"mediumvioletred c71585 midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 "
    u"navajowhite ffdead navy 000080 oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 "
    u"orangered ff4500 orchid da70d6 palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee "
    u"palevioletred db7093 papayawhip ffefd5 peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd "
    u"powderblue b0e0e6 purple 800080 rebeccapurple 663399 red ff0000 rosybrown bc8f8f "
    u"royalblue 4169e1 saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 seagreen 2e8b57 "
    u"seashell fff5ee sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 "
    u"slategrey 708090 snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 "
    u"thistle d8bfd8 tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff "
    u"whitesmoke f5f5f5 yellow ffff00 yellowgreen 9acd32";

// Accepts lower-case letters only, so callers must lower-case first; -1 marks any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Hexadecimal colour digits (lower case by now): 3 or 4 digits each doubled, or 6 or 8 in pairs.
std::optional<CSSColor> hex(QStringView digits)
{
    const qsizetype n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    int values[8];
    for (qsizetype i = 0; i < n; ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0)
            return std::nullopt;
    }
    // Alpha starts at 255, so the 3 and 6 digit forms, which never write the fourth entry, come
    // out opaque.
    double bytes[4] = {0, 0, 0, 255};
    if (n <= 4) {
        // Multiplying by 17 doubles a digit, since 16 * d + d = 17 * d: "f" gives 255 and "8"
        // gives 136, the same as "88".
        for (qsizetype i = 0; i < n; ++i)
            bytes[i] = values[i] * 17;
    } else {
        for (qsizetype i = 0; i < n / 2; ++i)
            bytes[i] = values[2 * i] * 16 + values[2 * i + 1];
    }
    return CSSColor{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0};
}

// Built on the first call and kept for the rest of the program; C++ makes that initialisation
// happen once even when several threads arrive together. The keys are lower case, so lookups must
// be too.
const QHash<QString, CSSColor>& namedColors()
{
    static const QHash<QString, CSSColor> table = [] {
        QHash<QString, CSSColor> map;
        const QStringView text(namedColorText);
        const auto words = text.split(u' ', Qt::SkipEmptyParts);
        // Steps over name and value pairs; the i + 1 bound keeps the value lookup inside the list
        // if the text ever ends in a lone name.
        for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
            if (const auto color = hex(words[i + 1]))
                map.insert(words[i].toString(), *color);
        }
        return map;
    }();
    return table;
}

// Splits at runs of spaces and tabs, so no empty words appear. The results are views into `text`
// and must not outlive it.
QList<QStringView> words(QStringView text)
{
    QList<QStringView> result;
    qsizetype start = -1;
    // Runs one step past the end so that a word touching the end is closed like any other; the
    // size test comes first and keeps text[i] from being read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == u' ' || text[i] == u'\t';
        if (separator) {
            if (start >= 0)
                result.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return result;
}

// Views into the lower-cased string held by `parse`, valid only while that string lives.
struct Arguments {
    QStringView components[3];
    std::optional<QStringView> alpha;
};

// The arguments of rgb()/hsl(): three components and an optional alpha, either space-separated with
// "/ alpha" or comma-separated with a fourth piece.
std::optional<Arguments> arguments(QStringView text)
{
    Arguments result;
    // A single comma anywhere selects the comma syntax; the two syntaxes cannot be mixed.
    if (!text.contains(u',')) {
        const auto pieces = text.split(u'/');
        if (pieces.size() > 2)
            return std::nullopt;
        const auto first = words(pieces[0]);
        if (first.size() != 3)
            return std::nullopt;
        for (int i = 0; i < 3; ++i)
            result.components[i] = first[i];
        if (pieces.size() == 2) {
            const auto second = words(pieces[1]);
            // Rejects both a slash with nothing after it and more than one alpha word.
            if (second.size() != 1)
                return std::nullopt;
            result.alpha = second[0];
        }
        return result;
    }
    if (text.contains(u'/'))
        return std::nullopt;
    const auto pieces = text.split(u',');
    if (pieces.size() != 3 && pieces.size() != 4)
        return std::nullopt;
    QStringView values[4];
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto pieceWords = words(pieces[i]);
        // An empty piece, as in "1,,3", has no words, and "1 2,3,4" has two in its first piece;
        // both are refused here.
        if (pieceWords.size() != 1)
            return std::nullopt;
        values[i] = pieceWords[0];
    }
    for (int i = 0; i < 3; ++i)
        result.components[i] = values[i];
    if (pieces.size() == 4)
        result.alpha = values[3];
    return result;
}

// Checks the alphabet before parsing, so that spellings such as "inf", "nan" or "0x10" are refused
// whatever the number parser would make of them. Only a lower-case "e" is listed because the text
// has been lower-cased.
std::optional<double> number(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || u == u'.' || u == u'+' || u == u'-' || u == u'e';
        if (!allowed)
            return std::nullopt;
    }
    return numbers::parseStrictDouble(text);
}

// Passes an absent value through, which lets unit conversions be chained without a test after each
// step.
std::optional<double> times(std::optional<double> value, double factor)
{
    if (!value)
        return std::nullopt;
    return *value * factor;
}

std::optional<double> divided(std::optional<double> value, double divisor)
{
    if (!value)
        return std::nullopt;
    return *value / divisor;
}

// Reads a component as a share of its full range. A percentage ignores `scale`, a plain number is
// divided by it: with scale 255, "50%" gives 0.5 and "51" gives 0.2. Values out of range are
// clamped rather than refused, so "300" gives 1.
std::optional<double> fraction(QStringView text, double scale)
{
    std::optional<double> value;
    if (text == u"none")
        value = 0.0;
    else if (text.endsWith(u'%'))
        value = divided(number(text.chopped(1)), 100.0);
    else
        value = divided(number(text), scale);
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

// No alpha means opaque, while an alpha that is present but unreadable gives an absent result,
// which makes the caller refuse the colour.
std::optional<double> alphaOf(const Arguments& args)
{
    if (!args.alpha)
        return 1.0;
    return fraction(*args.alpha, 1.0);
}

std::optional<CSSColor> rgb(const Arguments& args)
{
    const auto r = fraction(args.components[0], 255.0);
    const auto g = fraction(args.components[1], 255.0);
    const auto b = fraction(args.components[2], 255.0);
    const auto a = alphaOf(args);
    if (!r || !g || !b || !a)
        return std::nullopt;
    return CSSColor{*r, *g, *b, *a};
}

// CSS's HSL to RGB conversion; `hue` in degrees (reduced here), saturation and lightness in [0, 1].
CSSColor fromHSL(double hue, double saturation, double lightness, double alpha)
{
    // fmod keeps the sign of its first argument, so a negative hue needs one more turn: -30 stays
    // -30 and becomes 330.
    double h = std::fmod(hue, 360.0);
    if (hue < 0)
        h += 360.0;
    // The largest distance a component can lie from the lightness. It is 0 at lightness 0 and 1,
    // so those give black and white whatever the saturation.
    const double a = saturation * std::min(lightness, 1.0 - lightness);
    // The offsets 0, 8 and 4 place red, green and blue a third of the twelve-step hue circle
    // apart. For hue 120, saturation 1 and lightness 0.5, `a` is 0.5 and k is 4, 0 and 8, which
    // gives 0, 1 and 0: pure green.
    auto component = [&](double n) {
        const double k = std::fmod(n + h / 30.0, 12.0);
        return lightness - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return CSSColor{component(0), component(8), component(4), alpha};
}

// Converts an angle to degrees without reducing it to one turn; `fromHSL` does that. A bare number
// is taken as degrees, and a percentage fails because `number` refuses the sign.
std::optional<double> hue(QStringView text)
{
    if (text.endsWith(u"none"))
        return 0.0;
    if (text.endsWith(u"deg"))
        return number(text.chopped(3));
    // Must be tested before "rad", which "grad" also ends with; otherwise "100grad" would be cut
    // to "100g" and refused. Here it gives 90.
    if (text.endsWith(u"grad"))
        return times(number(text.chopped(4)), 0.9);
    if (text.endsWith(u"rad"))
        return divided(times(number(text.chopped(3)), 180.0), std::numbers::pi);
    if (text.endsWith(u"turn"))
        return times(number(text.chopped(4)), 360.0);
    return number(text);
}

// Saturation and lightness may be written with or without the percent sign: "50%" and "50" both
// give 0.5.
std::optional<CSSColor> hslColor(const Arguments& args)
{
    const auto h = hue(args.components[0]);
    const auto s = fraction(args.components[1], 100.0);
    const auto l = fraction(args.components[2], 100.0);
    const auto a = alphaOf(args);
    if (!h || !s || !l || !a)
        return std::nullopt;
    return fromHSL(*h, *s, *l, *a);
}


// The order of the arguments does not matter. The 0.05 terms keep the divisor above zero, and the
// result runs from 1 for equal luminances to 1.05 / 0.05 = 21 for black and white.
double contrast(double first, double second)
{
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The search in `legible` relies on black or white always reaching this value. The better of the
// two gives at least about 4.58 on any background, so a threshold above that would break it.
constexpr double legibleContrast = 3.0;

// Treats `under` as opaque: its alpha is not read and the result always has alpha 1.
// Half-transparent black over white gives 0.5 in each component.
CSSColor composited(const CSSColor& over, const CSSColor& under)
{
    const double a = clamp01(over.alpha);
    return CSSColor{over.red * a + under.red * (1 - a), over.green * a + under.green * (1 - a),
                    over.blue * a + under.blue * (1 - a), 1.0};
}

} // namespace

std::optional<CSSColor> CSSColor::parse(QStringView text)
{
    const QString lower = unicode::lowercased(unicode::trimWhitespaceAndNewlines(text));
    // The length limit also bounds the work done by the splitting and lookup below.
    if (lower.isEmpty() || lower.size() > 128)
        return std::nullopt;
    if (lower == u"transparent")
        return CSSColor{0, 0, 0, 0};
    if (lower.startsWith(u'#'))
        return hex(QStringView(lower).mid(1));
    const qsizetype open = lower.indexOf(u'(');
    if (open >= 0 && lower.endsWith(u')')) {
        const QStringView name = QStringView(lower).left(open);
        // Takes what lies between the first "(" and the final ")". In "rgb(1,2,3)" the bracket is
        // at 3 and the size is 10, so 5 units are taken from offset 4: "1,2,3".
        const auto args = arguments(QStringView(lower).mid(open + 1, lower.size() - 1 - (open + 1)));
        if (!args)
            return std::nullopt;
        if (name == u"rgb" || name == u"rgba")
            return rgb(*args);
        if (name == u"hsl" || name == u"hsla")
            return hslColor(*args);
        return std::nullopt;
    }
    const auto& named = namedColors();
    const auto found = named.constFind(lower);
    if (found == named.constEnd())
        return std::nullopt;
    return *found;
}

std::tuple<double, double, double> CSSColor::hsl() const
{
    const double r = clamp01(red), g = clamp01(green), b = clamp01(blue);
    const double maxValue = std::max({r, g, b});
    const double minValue = std::min({r, g, b});
    const double lightness = (maxValue + minValue) / 2;
    const double d = maxValue - minValue;
    // Greys have no hue, and the divisions below would be by zero.
    if (d == 0)
        return {0.0, 0.0, lightness};
    // The cap absorbs rounding that could push the quotient slightly above 1.
    const double saturation = std::min(1.0, d / (1 - std::abs(2 * lightness - 1)));
    double h;
    // Negative when blue exceeds green: (1, 0, 0.5) gives -0.5, then -30 degrees, which the wrap
    // below turns into 330.
    if (maxValue == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (maxValue == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    if (h < 0)
        h += 360;
    return {h, saturation, lightness};
}

double CSSColor::luminance() const
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light. The clamp and
    // weights that add up to 1 keep the luminance within 0 to 1, as `contrast` needs.
    auto linear = [](double c) {
        c = clamp01(c);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// Tries three things in order: the colour as it is, its lightness mirrored to the readable side,
// then a search between that and black or white. The background's alpha is ignored, so a
// translucent one must be composited by the caller first.
CSSColor CSSColor::legible(const CSSColor& background) const
{
    const double backgroundLuminance = background.luminance();
    if (contrast(composited(*this, background).luminance(), backgroundLuminance) >= legibleContrast)
        return *this;

    const auto [h, s, l] = hsl();
    // Light means that black contrasts better than white, which happens above a luminance of about
    // 0.18, not 0.5.
    const bool lightBackground = contrast(backgroundLuminance, 0.0) > contrast(backgroundLuminance, 1.0);
    const double target = lightBackground ? 0.0 : 1.0;
    // Reflects the lightness about 0.5 only when it lies on the background's side: on a light
    // background 0.8 becomes 0.2, while 0.3 stays.
    double mirrored;
    if (lightBackground)
        mirrored = l <= 0.5 ? l : 1 - l;
    else
        mirrored = l <= 0.5 ? 1 - l : l;

    const double saturation = clamp01(s);
    // The hue is copied out of the structured binding: clang before 16 cannot capture a binding.
    const double hue = h;
    auto candidate = [&](double lightness) { return fromHSL(hue, saturation, clamp01(lightness), 1.0); };
    auto passes = [&](const CSSColor& color) {
        return contrast(color.luminance(), backgroundLuminance) >= legibleContrast;
    };
    const CSSColor mirroredColor = candidate(mirrored);
    if (passes(mirroredColor))
        return mirroredColor;

    // Bisect towards the mirrored lightness: the closest lightness that still reaches the threshold.
    double good = target;
    // From here on `good` always passes and `bad` always fails. With hue and saturation fixed,
    // luminance never falls as lightness rises, so halving is valid. Yellow on white starts with
    // good 0 and bad 0.5; 0.25 passes at about 4.2 and becomes good, then 0.375 fails at about 2
    // and becomes bad.
    double bad = mirrored;
    // The gap is at most 0.5 to begin with, so 24 halvings leave about 0.00000003.
    for (int step = 0; step < 24; ++step) {
        const double mid = (good + bad) / 2;
        if (passes(candidate(mid)))
            good = mid;
        else
            bad = mid;
    }
    // Returns `good` and not the last midpoint, which may have failed.
    return candidate(good);
}

std::optional<CSSColor> HTMLStyle::textColor(const CSSColor& editorBackground) const
{
    if (!background) {
        if (!color)
            return std::nullopt;
        return color->legible(editorBackground);
    }
    // A translucent style background lets the editor's show through, so contrast has to be
    // measured against the blend.
    const CSSColor seen = composited(*background, editorBackground);
    if (color)
        return color->legible(seen);
    const double seenLuminance = seen.luminance();
    const CSSColor black{0, 0, 0, 1};
    const CSSColor white{1, 1, 1, 1};
    const CSSColor chosen = contrast(seenLuminance, 0.0) > contrast(seenLuminance, 1.0) ? black : white;
    return chosen.legible(seen);
}

// Covers the same four fields as operator==, so that equal colours hash alike, as QHash requires.
size_t qHash(const CSSColor& color, size_t seed) noexcept
{
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}

size_t qHash(const HTMLStyle& style, size_t seed) noexcept
{
    // The different inner seeds keep a text colour and an equal background colour from
    // contributing the same value, so swapping the two normally changes the hash.
    const size_t colorHash = style.color ? qHash(*style.color, 1) : 0;
    const size_t backgroundHash = style.background ? qHash(*style.background, 2) : 0;
    return qHashMulti(seed, colorHash, backgroundHash, style.bold, style.italic, style.underline,
                      style.strikethrough, style.monospace, static_cast<int>(style.baseline), style.scale);
}

} // namespace vesk
