// The in-memory matrix of stored chunk vectors that the semantic scan reads.

#include "Index/ChunkVectorMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

// A unit vector whose cosine with (1, 0) is `c`.
std::vector<float> at(double c)
{
    return {float(c), float(std::sqrt(1 - c * c))};
}

std::vector<QString> paths(const std::vector<ChunkVectorMatrix::Candidate>& list)
{
    std::vector<QString> result;
    for (const auto& c : list)
        result.push_back(c.notePath);
    return result;
}

const std::vector<float> query = {1, 0};

TEST(ChunkVectorMatrix, KeepsTheBestInABoundedSortedList)
{
    ChunkVectorMatrix matrix;
    const double scores[] = {0.9, 0.2, 0.8, 0.5, 0.7};
    for (int i = 0; i < 5; ++i)
        matrix.put(QStringLiteral("n%1.md").arg(i), 0, QStringLiteral("p"), at(scores[i]));
    const auto best = matrix.nearest(query, std::nullopt, 3, 0);
    EXPECT_EQ(paths(best), (std::vector<QString>{"n0.md", "n2.md", "n4.md"}));
    EXPECT_NEAR(best[0].score, 0.9, 1e-6);
    EXPECT_NEAR(best[2].score, 0.7, 1e-6);

    EXPECT_TRUE(matrix.nearest(query, std::nullopt, 0, 0).empty());
    EXPECT_TRUE(matrix.nearest({}, std::nullopt, 3, 0).empty());
}

TEST(ChunkVectorMatrix, WhatNeverTakesPart)
{
    ChunkVectorMatrix matrix;
    matrix.put("zeros.md", 0, "p", std::vector<float>{0, 0});
    matrix.put("wide.md", 0, "p", std::vector<float>{1, 0, 0});
    matrix.put("exact.md", 0, "p", std::vector<float>{3, 4}); // cosine 0.6 exactly
    matrix.put("other.md", 0, "q", std::vector<float>{4, 3}); // 0.8
    // Zeros score 0 and a score equal to the minimum is rejected; another length never takes part.
    EXPECT_EQ(paths(matrix.nearest(query, std::nullopt, 10, 0)), (std::vector<QString>{"other.md", "exact.md"}));
    EXPECT_EQ(paths(matrix.nearest(query, std::nullopt, 10, 0.6)), (std::vector<QString>{"other.md"}));
    // Below a negative minimum the zero vector's 0 passes.
    EXPECT_EQ(matrix.nearest(query, std::nullopt, 10, -0.5).size(), 3u);
    // A provider restricts the scan to its own rows.
    EXPECT_EQ(paths(matrix.nearest(query, QString("p"), 10, 0)), (std::vector<QString>{"exact.md"}));
    EXPECT_TRUE(matrix.nearest(query, QString("unknown"), 10, 0).empty());
}

TEST(ChunkVectorMatrix, EqualScoresKeepRowOrder)
{
    ChunkVectorMatrix matrix;
    matrix.put("a.md", 0, "p", at(0.5));
    matrix.put("b.md", 0, "p", at(0.5));
    matrix.put("c.md", 0, "p", at(0.5));
    EXPECT_EQ(paths(matrix.nearest(query, std::nullopt, 2, 0)), (std::vector<QString>{"a.md", "b.md"}));
}

TEST(ChunkVectorMatrix, ReplacingAndRemovingKeepRowsInStep)
{
    ChunkVectorMatrix matrix;
    for (int i = 0; i < 4; ++i)
        matrix.put("n.md", i, "p", at(0.1 * (i + 1)));
    matrix.put("n.md", 1, "p", at(0.95)); // replaced in place of the old row
    EXPECT_EQ(matrix.count(), 4);
    matrix.remove("n.md", 0);             // the last row moves into the hole
    matrix.remove("n.md", 7);             // unknown: nothing happens
    EXPECT_EQ(matrix.count(), 3);
    EXPECT_FALSE(matrix.contains("n.md", 0));
    const auto best = matrix.nearest(query, std::nullopt, 10, 0);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].ordinal, 1);
    EXPECT_NEAR(best[0].score, 0.95, 1e-6);
    EXPECT_EQ(best[1].ordinal, 3);
    EXPECT_EQ(best[2].ordinal, 2);
    // An empty vector removes the chunk.
    matrix.put("n.md", 3, "p", std::vector<float>{});
    EXPECT_EQ(matrix.count(), 2);
    matrix.clear();
    EXPECT_TRUE(matrix.nearest(query, std::nullopt, 10, -1).empty());
}

TEST(ChunkVectorMatrix, ThousandsOfRowsGrowAndShrinkAcrossBlocks)
{
    // Enough rows for several blocks; each chunk's score tells its ordinal, so every row must keep its own.
    ChunkVectorMatrix matrix;
    constexpr int rows = 3000;
    const auto score = [](int i) { return 0.9 * double(i + 1) / rows; };
    for (int i = 0; i < rows; ++i)
        matrix.put("n.md", i, "p", at(score(i)));
    // Removing from the front moves rows from the last block into the first, down to an emptied block.
    for (int i = 0; i < rows; i += 2)
        matrix.remove("n.md", i);
    EXPECT_EQ(matrix.count(), rows / 2);
    const auto all = matrix.nearest(query, std::nullopt, rows, 0);
    ASSERT_EQ(all.size(), std::size_t(rows / 2));
    for (std::size_t k = 0; k < all.size(); ++k) {
        const int ordinal = rows - 1 - 2 * int(k);
        ASSERT_EQ(all[k].ordinal, ordinal);
        EXPECT_NEAR(all[k].score, score(ordinal), 1e-6);
    }
    // Growing again after shrinking, then down to nothing.
    for (int i = 0; i < rows; i += 2)
        matrix.put("n.md", i, "p", at(score(i)));
    EXPECT_EQ(matrix.nearest(query, std::nullopt, 1, 0).front().ordinal, rows - 1);
    EXPECT_EQ(matrix.nearest(query, std::nullopt, rows, 0).back().ordinal, 0);
    for (int i = 0; i < rows; ++i)
        matrix.remove("n.md", i);
    EXPECT_EQ(matrix.count(), 0);
    EXPECT_TRUE(matrix.nearest(query, std::nullopt, 10, -1).empty());
}

} // namespace
} // namespace vesk
