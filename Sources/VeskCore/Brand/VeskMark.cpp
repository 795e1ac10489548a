/*
 * Turns fixed design coordinates into lists of path elements, already scaled and placed for one
 * layout. A shape function starts a Pen with the layout, chains its steps and takes the path out.
 * Pen maps each point as it is added, so finished paths can be joined without mapping them again.
 * primaryStrokes and secondaryStrokes join such paths according to the layout's detail, which also
 * sets the pupil size and whether the beak is filled.
 */
#include "Brand/VeskMark.h"

namespace vesk::VeskMark {

namespace {

// Builds a path in design units through a layout.
class Pen {
public:
    explicit Pen(const Layout& layout) : m_layout(layout) {}
    Pen& move(double x, double y) { return add(Element::Kind::move, {m_layout.map(x, y)}); }
    Pen& line(double x, double y) { return add(Element::Kind::line, {m_layout.map(x, y)}); }
    // The caller gives the end point first, but the element stores the two controls before it;
    // quad reorders its arguments in the same way.
    Pen& curve(double x, double y, double c1x, double c1y, double c2x, double c2y)
    {
        return add(Element::Kind::cubic, {m_layout.map(c1x, c1y), m_layout.map(c2x, c2y), m_layout.map(x, y)});
    }
    Pen& quad(double x, double y, double cx, double cy)
    {
        return add(Element::Kind::quad, {m_layout.map(cx, cy), m_layout.map(x, y)});
    }
    Pen& circle(double cx, double cy, double r)
    {
        return add(Element::Kind::ellipse, {m_layout.map(cx - r, cy - r), m_layout.map(cx + r, cy + r)});
    }
    Pen& close() { return add(Element::Kind::close, {}); }
    // The points are taken as they are, in drawing units, so the path must have been built with
    // the same layout as this pen.
    Pen& append(const Path& path)
    {
        m_path.insert(m_path.end(), path.begin(), path.end());
        return *this;
    }
    Path path() const { return m_path; }

private:
    Pen& add(Element::Kind kind, std::vector<QPointF> points)
    {
        m_path.push_back({kind, std::move(points)});
        return *this;
    }
    Layout m_layout;
    Path m_path;
};

double pupilRadius(Detail detail)
{
    switch (detail) {
    case Detail::full: return 7;
    case Detail::medium: return 9;
    case Detail::small: return 14;
    case Detail::minimum: return 17;
    }
    return 7;
}

} // namespace

Layout Layout::fitting(const QRectF& rect, double heightFraction, double dropFraction, Detail detail)
{
    const double h = heightFraction * rect.height();
    const double scale = h / designSize.height();
    // For a rectangle 200 by 440 at (0, 0), heightFraction 0.5 and no drop, h is 220, the scale is
    // 1 and the origin is (0, 110).
    const QPointF origin(rect.center().x() - scale * designSize.width() / 2,
                         rect.center().y() - h / 2 + dropFraction * rect.height());
    return {scale, origin, detail};
}

Path body(const Layout& layout)
{
    return Pen(layout)
        .move(100, 18)
        .curve(178, 130, 160, 18, 178, 74)
        .curve(100, 204, 178, 176, 150, 204)
        .curve(22, 130, 50, 204, 22, 176)
        .curve(100, 18, 22, 74, 40, 18)
        .path();
}

Path tufts(const Layout& layout)
{
    return Pen(layout).move(58, 34).line(46, 8).line(78, 22).move(142, 34).line(154, 8).line(122, 22).path();
}

Path silhouette(const Layout& layout)
{
    // Starts at the left side, climbs over both tufts and comes down on the right. The last two
    // curves repeat the lower half of body(), so a change to one must be made in the other.
    return Pen(layout)
        .move(22, 130)
        .curve(56, 36, 22, 74, 42, 54)
        .line(46, 8)
        .curve(100, 32, 64, 24, 82, 32)
        .curve(154, 8, 118, 32, 136, 24)
        .line(144, 36)
        .curve(178, 130, 158, 54, 178, 74)
        .curve(100, 204, 178, 176, 150, 204)
        .curve(22, 130, 50, 204, 22, 176)
        .close()
        .path();
}

Path eyes(const Layout& layout, double radius) { return Pen(layout).circle(66, 92, radius).circle(134, 92, radius).path(); }

Path eyeRings(const Layout& layout) { return eyes(layout, 30); }

Path pupils(const Layout& layout) { return eyes(layout, pupilRadius(layout.detail)); }

// The ends touch the eye rings: 66 + 30 = 96 and 134 - 30 = 104. Moving the eyes or changing the
// ring radius means changing these too.
Path bridge(const Layout& layout) { return Pen(layout).move(96, 92).line(104, 92).path(); }

Path beak(const Layout& layout) { return Pen(layout).move(100, 118).line(112, 132).line(100, 148).line(88, 132).close().path(); }

Path beakSolid(const Layout& layout) { return Pen(layout).move(100, 118).line(112, 134).line(88, 134).close().path(); }

Path wings(const Layout& layout)
{
    return Pen(layout).move(38, 118).quad(58, 186, 26, 160).move(162, 118).quad(142, 186, 174, 160).path();
}

Path feet(const Layout& layout) { return Pen(layout).move(74, 212).line(90, 212).move(110, 212).line(126, 212).path(); }

Path primaryStrokes(const Layout& layout)
{
    Pen pen(layout);
    pen.append(body(layout)).append(tufts(layout));
    if (layout.detail == Detail::full || layout.detail == Detail::medium)
        pen.append(eyeRings(layout));
    // Wings join here only at medium; at full they come from secondaryStrokes, so no detail yields
    // them twice.
    if (layout.detail == Detail::full)
        pen.append(bridge(layout));
    else if (layout.detail == Detail::medium)
        pen.append(wings(layout));
    return pen.path();
}

std::optional<Path> secondaryStrokes(const Layout& layout)
{
    if (layout.detail != Detail::full)
        return std::nullopt;
    return Pen(layout).append(wings(layout)).append(feet(layout)).path();
}

bool beakIsFilled(const Layout& layout) { return layout.detail == Detail::small || layout.detail == Detail::minimum; }

} // namespace vesk::VeskMark
