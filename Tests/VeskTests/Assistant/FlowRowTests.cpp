/*
 * Checks the flow layout in two steps: first the pure placement function, which turns item sizes
 * and an offered width into positions and a total size, then the row that applies such positions
 * to real widgets. Both use a gap of 5 between items and between rows.
 */
#include "AI/FlowRow.h"
#include "Model/Assistant/FlowPlacement.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vesk;

namespace {
FlowPlacement::Item flowTestItem(int w, int h)
{
    // The empty second member means the item has no height-for-width function, so its height stays
    // h at any width.
    return {QSize(w, h), {}};
}
} // namespace

TEST(FlowPlacement, Placements)
{
    // An item that wraps its text: at width W it becomes W wide and 10 taller per halving.
    const FlowPlacement::Item wrapping {QSize(300, 20), [](int w) { return QSize(w, 40); }};
    struct Case {
        const char* name;
        QList<FlowPlacement::Item> items;
        int width;
        QList<QPoint> positions;
        QSize size;
    };
    // The gap counts towards the fit: 50 + 5 + 45 = 100 stays on the row, while 46 makes 101 and
    // wraps to y = 10 + 5 = 15. An item wider than the offer gets a row to itself; the wrapping
    // one becomes 100 by 40, so the next item starts at 45 and the total height is 55. The
    // resulting width is the offered one, even when the items fill less.
    const Case cases[] = {
        {"no items", {}, 100, {}, QSize(100, 0)},
        {"no width on offer means 260", {}, 0, {}, QSize(260, 0)},
        {"a negative width means 260", {flowTestItem(50, 10)}, -5, {QPoint(0, 0)}, QSize(260, 10)},
        {"one row", {flowTestItem(40, 10), flowTestItem(40, 12)}, 100, {QPoint(0, 0), QPoint(45, 0)},
            QSize(100, 12)},
        {"exact fill stays on the row", {flowTestItem(50, 10), flowTestItem(45, 10)}, 100,
            {QPoint(0, 0), QPoint(55, 0)}, QSize(100, 10)},
        {"one unit more wraps", {flowTestItem(50, 10), flowTestItem(46, 10)}, 100,
            {QPoint(0, 0), QPoint(0, 15)}, QSize(100, 25)},
        {"row height is the tallest item", {flowTestItem(50, 30), flowTestItem(40, 10), flowTestItem(60, 10)},
            100, {QPoint(0, 0), QPoint(55, 0), QPoint(0, 35)}, QSize(100, 45)},
        {"too wide first: measured again, own row", {wrapping, flowTestItem(10, 10)}, 100,
            {QPoint(0, 0), QPoint(0, 45)}, QSize(100, 55)},
        {"too wide later: own row", {flowTestItem(10, 10), wrapping, flowTestItem(10, 10)}, 100,
            {QPoint(0, 0), QPoint(0, 15), QPoint(0, 60)}, QSize(100, 70)},
        {"too wide without height for width keeps its height", {flowTestItem(10, 10), flowTestItem(500, 8)},
            100, {QPoint(0, 0), QPoint(0, 15)}, QSize(100, 23)},
    };
    for (const Case& c : cases) {
        const auto r = FlowPlacement::place(c.items, c.width, 5);
        EXPECT_EQ(r.positions, c.positions) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
    }
}

TEST(FlowRow, LaysOutWidgetsWithHeightForWidth)
{
    QWidget host;
    auto* row = new FlowRow(&host, 5);
    QList<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(60, 20);
        row->addWidget(chip);
        chips.append(chip);
    }
    // Three chips need 3 * 60 + 2 * 5 = 190, which fits in 200. At 130 two fit (125) and the third
    // wraps, giving 20 + 5 + 20 = 45.
    EXPECT_EQ(row->heightForWidth(200), 20);
    EXPECT_EQ(row->heightForWidth(130), 45);
    // With no width given the hint falls back to 260, where the chips fit on one row.
    EXPECT_EQ(row->sizeHint(), QSize(260, 20));
    // Positions are shifted by the rectangle's corner: the second chip lands at 10 + 60 + 5 = 75,
    // the third at y = 10 + 20 + 5 = 35.
    row->setGeometry(QRect(10, 10, 130, 45));
    EXPECT_EQ(chips[0]->geometry(), QRect(10, 10, 60, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(75, 10, 60, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(10, 35, 60, 20));
}
