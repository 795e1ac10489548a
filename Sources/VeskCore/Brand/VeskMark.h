#pragma once

// The product mark as vector geometry, so a view can paint it at any size without image resources. The
// functions only build paths; colour, line width, caps and whether a piece is stroked or filled are the
// caller's. Paths are plain lists of elements here (the core has no painting library); the application turns
// them into painter paths.
//
// Design space: a box 200 units wide and 220 high, x to the right, y downwards; every piece is symmetric
// about x = 100. A design point (X, Y) lands at origin + scale · (X, Y). Pure functions; any thread.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vesk::VeskMark {

enum class Detail { full, medium, small, minimum };

struct Layout {
    double scale = 1;
    QPointF origin;
    Detail detail = Detail::full;

    // Fitted into `rect`: the box is scaled so its height is heightFraction of the rectangle's, centred
    // horizontally, centred vertically and then moved down by dropFraction of the rectangle's height. Only
    // the height sets the scale; a narrow rectangle lets the mark reach past its sides.
    static Layout fitting(const QRectF& rect, double heightFraction, double dropFraction, Detail detail);

    QPointF map(double x, double y) const { return origin + scale * QPointF(x, y); }
    friend bool operator==(const Layout&, const Layout&) = default;
};

// One step of a path, in drawing units. `points` holds: move/line the end point; cubic the two controls then
// the end; quad the control then the end; ellipse the bounding rectangle's top-left and bottom-right; close
// nothing.
struct Element {
    enum class Kind { move, line, cubic, quad, ellipse, close };
    Kind kind = Kind::move;
    std::vector<QPointF> points;
    friend bool operator==(const Element&, const Element&) = default;
};
using Path = std::vector<Element>;

inline constexpr QSizeF designSize{200, 220};

Path body(const Layout& layout);       // the outer outline, open
Path tufts(const Layout& layout);      // two open polylines
Path silhouette(const Layout& layout); // body and tufts as one closed outline
Path eyeRings(const Layout& layout);   // two circles of radius 30
Path pupils(const Layout& layout);     // two circles, radius by detail: 7, 9, 14, 17
Path eyes(const Layout& layout, double radius);
Path bridge(const Layout& layout);
Path beak(const Layout& layout);      // closed, four-sided
Path beakSolid(const Layout& layout); // closed triangle
Path wings(const Layout& layout);     // two open curves
Path feet(const Layout& layout);      // two short lines
// full: body, tufts, eye rings, bridge; medium: body, tufts, eye rings, wings; small and minimum: body, tufts.
Path primaryStrokes(const Layout& layout);
// Wings and feet for `full`; nothing for the other details.
std::optional<Path> secondaryStrokes(const Layout& layout);
bool beakIsFilled(const Layout& layout);

} // namespace vesk::VeskMark
