#pragma once

// The look that inline HTML gives a stretch of note text, and colours written the way CSS writes them.
// Both are plain values; every function is pure, never throws and may run on any thread.

#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <tuple>

namespace vesk {

// An sRGB colour: red, green and blue from 0 to 1, alpha the opacity from 0 (transparent) to 1. The
// memberwise initialiser stores what it is given; every colour `parse` returns lies within 0 to 1.
struct CSSColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // The editor's two backgrounds: white, and the dark grey #1E1E1E.
    static const CSSColor lightEditorBackground;
    static const CSSColor darkEditorBackground;

    // A CSS colour: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", rgb()/rgba()/hsl()/hsla() in the comma and the
    // space syntax (with "/ alpha"), one of the 148 CSS colour names, or "transparent". Case and
    // surrounding whitespace do not matter. Absent for anything else, and for any text longer than 128
    // UTF-16 units after trimming.
    static std::optional<CSSColor> parse(QStringView text);

    // Hue in degrees [0, 360), saturation and lightness in [0, 1].
    std::tuple<double, double, double> hsl() const;
    // Relative luminance (WCAG 2), alpha ignored.
    double luminance() const;
    // This colour when, composited over `background`, it has a contrast of at least 3:1 with it;
    // otherwise an opaque colour of the same hue and saturation whose lightness is moved towards the
    // far end (black on a light background, white on a dark one) just far enough to reach 3:1.
    CSSColor legible(const CSSColor& background) const;

    friend bool operator==(const CSSColor&, const CSSColor&) = default;
};

inline constexpr CSSColor CSSColor::lightEditorBackground{1.0, 1.0, 1.0, 1.0};
inline constexpr CSSColor CSSColor::darkEditorBackground{30.0 / 255.0, 30.0 / 255.0, 30.0 / 255.0, 1.0};

size_t qHash(const CSSColor& color, size_t seed = 0) noexcept;

struct HTMLStyle {
    enum class Baseline { normal, sub, sup };

    std::optional<CSSColor> color;
    std::optional<CSSColor> background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool monospace = false;
    Baseline baseline = Baseline::normal;
    double scale = 1; // text size relative to the surrounding text

    // The colour to draw the text in on the given editor background: the colour made legible on the
    // background as seen (the style's background composited over the editor's); black or white when the
    // style sets only a background; absent when it sets neither.
    std::optional<CSSColor> textColor(const CSSColor& editorBackground) const;

    friend bool operator==(const HTMLStyle&, const HTMLStyle&) = default;
};

size_t qHash(const HTMLStyle& style, size_t seed = 0) noexcept;

} // namespace vesk
