// The product mark's geometry: fitting a layout, the design coordinates at scale 1, closed and open pieces,
// and which pieces each detail level draws.

#include "Brand/VeskMark.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::VeskMark;

namespace {

// Checks the mark's shapes as numbers, without drawing anything. A Layout, fitted to a rectangle
// or filled in by hand, goes to functions that return paths, and their points are compared with
// coordinates of a design 200 wide and 220 high. The helper here walks a path backwards past
// elements that carry no points, and gives (0, 0) when there are none.
QPointF lastPoint(const Path& path)
{
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!it->points.empty())
            return it->points.back();
    }
    return {};
}

TEST(VeskMarkTest, FittingAtScaleOneKeepsDesignCoordinates)
{
    const Layout layout = Layout::fitting(QRectF(0, 0, 200, 220), 1, 0, Detail::full);
    EXPECT_DOUBLE_EQ(layout.scale, 1);
    EXPECT_EQ(layout.origin, QPointF(0, 0));
    const Path b = body(layout);
    // The accesses below need elements to exist, so an empty path has to stop the test here.
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.front().kind, Element::Kind::move);
    EXPECT_EQ(b.front().points.front(), QPointF(100, 18));
    EXPECT_EQ(b[1].points, (std::vector<QPointF>{QPointF(160, 18), QPointF(178, 74), QPointF(178, 130)}));
    // The body ends where it starts without being closed.
    EXPECT_EQ(lastPoint(b), QPointF(100, 18));
    EXPECT_NE(b.back().kind, Element::Kind::close);
    for (const Path& closed : {silhouette(layout), beak(layout), beakSolid(layout)})
        EXPECT_EQ(closed.back().kind, Element::Kind::close);
}

TEST(VeskMarkTest, FittingCentresAndDrops)
{
    const Layout wide = Layout::fitting(QRectF(0, 0, 1000, 220), 1, 0, Detail::full);
    // The height sets scale 1, which makes the mark 200 wide and leaves (1000 - 200) / 2 = 400 on
    // the left.
    EXPECT_DOUBLE_EQ(wide.origin.x(), 400);
    const Layout dropped = Layout::fitting(QRectF(0, 0, 300, 300), 0.5, 0.1, Detail::full);
    const Layout centred = Layout::fitting(QRectF(0, 0, 300, 300), 0.5, 0, Detail::full);
    // The drop is a share of the rectangle, not of the mark: 0.1 of 300 moves it down by 30.
    EXPECT_DOUBLE_EQ(dropped.origin.y() - centred.origin.y(), 30);
    EXPECT_DOUBLE_EQ(dropped.scale, 150.0 / 220.0);
}

TEST(VeskMarkTest, EyesScaleWithTheLayout)
{
    const Layout layout{2, QPointF(10, 20), Detail::full};
    const Path e = eyes(layout, 7);
    ASSERT_EQ(e.size(), 2u);
    // An ellipse is stored as two opposite corners of its bounding box: 142 - 14 = 128 and 142 +
    // 14 = 156 across.
    EXPECT_EQ(e[0].kind, Element::Kind::ellipse);
    // Centre (66, 92) at scale 2 plus the origin is (142, 204); radius 14.
    EXPECT_EQ(e[0].points, (std::vector<QPointF>{QPointF(128, 190), QPointF(156, 218)}));
    // The second centre is (134, 92) in the design, the mirror image of 66 about the middle line
    // at 100.
    EXPECT_EQ(e[1].points, (std::vector<QPointF>{QPointF(264, 190), QPointF(292, 218)}));
}

TEST(VeskMarkTest, PiecesPerDetail)
{
    const auto at = [](Detail detail) { return Layout{1, QPointF(), detail}; };
    EXPECT_TRUE(secondaryStrokes(at(Detail::full)).has_value());
    for (Detail detail : {Detail::medium, Detail::small, Detail::minimum})
        EXPECT_FALSE(secondaryStrokes(at(detail)).has_value());
    EXPECT_EQ(primaryStrokes(at(Detail::small)), primaryStrokes(at(Detail::minimum)));
    // At this level the primary strokes have exactly as many elements as body and tufts together.
    EXPECT_EQ(primaryStrokes(at(Detail::small)).size(), body(at(Detail::small)).size() + tufts(at(Detail::small)).size());
    EXPECT_EQ(primaryStrokes(at(Detail::full)).size(), 5u + 6u + 2u + 2u);
    EXPECT_EQ(primaryStrokes(at(Detail::medium)).size(), 5u + 6u + 2u + 4u);
    EXPECT_FALSE(beakIsFilled(at(Detail::full)));
    EXPECT_FALSE(beakIsFilled(at(Detail::medium)));
    EXPECT_TRUE(beakIsFilled(at(Detail::small)));
    EXPECT_TRUE(beakIsFilled(at(Detail::minimum)));
    // Listed in the same order as the levels in the loop, since index simply counts along. At
    // scale 1 the box is two radii wide, from 14 at full to 34 at minimum.
    const double radii[] = {7, 9, 14, 17};
    int index = 0;
    for (Detail detail : {Detail::full, Detail::medium, Detail::small, Detail::minimum}) {
        const Path p = pupils(at(detail));
        EXPECT_DOUBLE_EQ(p[0].points[1].x() - p[0].points[0].x(), 2 * radii[index++]);
    }
}

} // namespace
