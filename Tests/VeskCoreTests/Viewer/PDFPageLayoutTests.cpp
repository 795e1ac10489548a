/*
 * Checks how a height is cut into page slices at the ends of elements, and how that height and
 * those ends are read from JSON.
 */
#include "Viewer/PDFPageLayout.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(PDFPageBreaks, CutsAtTheLowestElementEndThatFits)
{
    struct Case {
        const char* name;
        double height;
        std::vector<double> boundaries;
        double page;
        std::vector<PDFPageSlice> slices;
    };
    // On a page of 100, an end at 35 is passed over and one at 36 is taken. The floor is measured
    // from each slice's start: after the cut at 100, the end at 135 is again only 35 down. A
    // height of 843 stays one slice on a page of 842, and a height of 0 still gives a slice of 1.
    const Case cases[] = {
        {"exactly one page", 842, {}, 842, {{0, 842}}},
        {"one point over", 843, {500}, 842, {{0, 843}}},
        {"no boundaries", 2105, {}, 842, {{0, 842}, {842, 1684}, {1684, 2105}}},
        {"largest eligible", 1000, {300, 700}, 842, {{0, 700}, {700, 1000}}},
        {"too high to cut", 1000, {200}, 842, {{0, 842}, {842, 1000}}},
        {"at the floor is not eligible", 200, {35}, 100, {{0, 100}, {100, 200}}},
        {"floor of every page", 250, {35, 135}, 100, {{0, 100}, {100, 200}, {200, 250}}},
        {"just above the floor", 250, {36}, 100, {{0, 36}, {36, 136}, {136, 236}, {236, 250}}},
        {"repeats and disorder", 1000, {700, 300, 700, 300}, 842, {{0, 700}, {700, 1000}}},
        {"empty page", 0, {}, 842, {{0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageBreaks({c.height, c.boundaries}, c.page), c.slices) << c.name;
}

TEST(PDFPageLayoutDecode, NeedsBothKeys)
{
    const auto layout = PDFPageLayout::decode(R"({"height": 1200, "boundaries": [10, 20.5, 20.5]})");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->height, 1200);
    // Decoding keeps the repeated 20.5; repeats are left to pageBreaks.
    EXPECT_EQ(layout->boundaries, (std::vector<double>{10, 20.5, 20.5}));
    for (const char* bad : {"", "not json", "[]", R"({"height": 1})", R"({"boundaries": []})",
                            R"({"height": "1", "boundaries": []})", R"({"height": 1, "boundaries": ["x"]})"})
        EXPECT_FALSE(PDFPageLayout::decode(bad)) << bad;
}

} // namespace
} // namespace vesk
