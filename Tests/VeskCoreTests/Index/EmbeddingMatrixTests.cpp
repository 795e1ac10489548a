// The in-memory matrix of stored chunk vectors that the semantic scan reads.

#include "Index/ChunkVector.h"
#include "Index/ChunkVectorMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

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
    // Rows are held in the compact form: scores within its rounding.
    EXPECT_NEAR(best[0].score, 0.9, 0.01);
    EXPECT_NEAR(best[2].score, 0.7, 0.01);

    EXPECT_TRUE(matrix.nearest(query, std::nullopt, 0, 0).empty());
    EXPECT_TRUE(matrix.nearest({}, std::nullopt, 3, 0).empty());
}

TEST(ChunkVectorMatrix, WhatNeverTakesPart)
{
    ChunkVectorMatrix matrix;
    matrix.put("zeros.md", 0, "p", std::vector<float>{0, 0});
    matrix.put("wide.md", 0, "p", std::vector<float>{1, 0, 0});
    matrix.put("exact.md", 0, "p", std::vector<float>{3, 4}); // about 0.6
    matrix.put("other.md", 0, "q", std::vector<float>{4, 3}); // about 0.8
    // Zeros score 0 and a score equal to the minimum is rejected; another length never takes part.
    EXPECT_EQ(paths(matrix.nearest(query, std::nullopt, 10, 0)), (std::vector<QString>{"other.md", "exact.md"}));
    const double exact = ChunkVectorMatrix::cosine(query, chunkvector::encode({3, 4}));
    EXPECT_NEAR(exact, 0.6, 0.01);
    EXPECT_EQ(paths(matrix.nearest(query, std::nullopt, 10, exact)), (std::vector<QString>{"other.md"}));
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
    EXPECT_NEAR(best[0].score, 0.95, 0.01);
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
    // The compact form rounds neighbouring scores together: each row must still score as its own vector
    // does, and every odd ordinal must be there once (the lowest cosines round to 0: a negative minimum
    // lets them in).
    const auto all = matrix.nearest(query, std::nullopt, rows, -1);
    ASSERT_EQ(all.size(), std::size_t(rows / 2));
    std::set<qint64> ordinals;
    for (std::size_t k = 0; k < all.size(); ++k) {
        ASSERT_EQ(all[k].ordinal % 2, 1);
        ordinals.insert(all[k].ordinal);
        EXPECT_EQ(all[k].score, ChunkVectorMatrix::cosine(query, chunkvector::encode(at(score(int(all[k].ordinal))))));
        if (k > 0) {
            EXPECT_GE(all[k - 1].score, all[k].score);
        }
    }
    EXPECT_EQ(ordinals.size(), std::size_t(rows / 2));
    // Growing again after shrinking, then down to nothing.
    for (int i = 0; i < rows; i += 2)
        matrix.put("n.md", i, "p", at(score(i)));
    const auto scoreOf = [&](int ordinal) { return ChunkVectorMatrix::cosine(query, chunkvector::encode(at(score(ordinal)))); };
    EXPECT_EQ(matrix.nearest(query, std::nullopt, 1, 0).front().score, scoreOf(rows - 1));
    EXPECT_EQ(matrix.nearest(query, std::nullopt, rows, -1).back().score, scoreOf(0));
    EXPECT_EQ(matrix.count(), rows);
    for (int i = 0; i < rows; ++i)
        matrix.remove("n.md", i);
    EXPECT_EQ(matrix.count(), 0);
    EXPECT_TRUE(matrix.nearest(query, std::nullopt, 10, -1).empty());
}

// ---- The compact form of the stored vectors ----

double floatCosine(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    double dot = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * double(b[i]);
        aa += double(a[i]) * double(a[i]);
        bb += double(b[i]) * double(b[i]);
    }
    return aa > 0 && bb > 0 ? dot / (std::sqrt(aa) * std::sqrt(bb)) : 0;
}

// A deterministic vector of `n` elements in [-1, 1), times `magnitude`.
std::vector<float> spread(std::size_t n, std::uint32_t seed, double magnitude = 1)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float((double(seed >> 8) / double(1u << 24) * 2 - 1) * magnitude);
    }
    return v;
}

TEST(ChunkVector, CompactScoresFollowTheFloatOnes)
{
    const std::vector<float> a = spread(512, 1);
    const std::vector<float> b = spread(512, 2);
    std::vector<float> near = a;
    for (std::size_t i = 0; i < near.size(); i += 7)
        near[i] *= 0.5f;
    std::vector<float> negated = a;
    for (float& x : negated)
        x = -x;
    const struct Case {
        const char* name;
        std::vector<float> query;
        std::vector<float> stored;
    } cases[] = {
        {"unrelated", a, b},
        {"close", a, near},
        {"itself", a, a},
        {"negated", a, negated},
        {"negative elements only", {-1, -2, -3}, {-3, -2, -1}},
        {"zero stored vector", a, std::vector<float>(512, 0.0f)},
        {"zero query", std::vector<float>(512, 0.0f), a},
        {"huge magnitudes", spread(512, 3, 1e30), spread(512, 4, 3e38)},
        {"huge query, unit row", spread(512, 5, 3e38), spread(512, 5)},
        {"tiny magnitudes", spread(512, 6, 1e-30), spread(512, 6, 1e-38)},
        {"subnormal row", spread(64, 7), spread(64, 7, 1e-42)},
        {"one large element among small ones", {1, 0.001f, 0.002f, -0.003f}, {1000, 1, 2, -3}},
        {"dimension mismatch", a, spread(511, 1)},
        {"two dimensions", {1, 0}, {0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = floatCosine(c.query, c.stored);
        const double compact = ChunkVectorMatrix::cosine(c.query, chunkvector::encode(c.stored));
        EXPECT_NEAR(compact, expected, 0.01);
        // The scan of a matrix holding the row gives the same score.
        ChunkVectorMatrix matrix;
        matrix.put("n.md", 0, "p", c.stored);
        const auto found = matrix.nearest(c.query, std::nullopt, 1, -2);
        if (c.query.size() != c.stored.size()) {
            EXPECT_TRUE(found.empty());
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].score, compact);
        }
    }
}

TEST(ChunkVector, StoredFormRoundTrip)
{
    const struct Case {
        const char* name;
        std::vector<float> vector;
    } cases[] = {
        {"unit 512", spread(512, 11)},
        {"negative and positive", {-0.5f, 0.25f, 1, -1, 0}},
        {"zeros", {0, 0, 0}},
        {"huge", spread(16, 12, 3e38)},
        {"tiny", spread(16, 13, 1e-40)},
        {"one element", {-7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = chunkvector::encode(c.vector);
        EXPECT_EQ(bytes.size(), chunkvector::headerBytes + qsizetype(c.vector.size()));
        const std::vector<float> back = chunkvector::decode(bytes);
        ASSERT_EQ(back.size(), c.vector.size());
        float peak = 0;
        for (float x : c.vector)
            peak = std::max(peak, std::fabs(x));
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i], c.vector[i], double(peak) / 254 * 1.0001) << i;
    }
    // No elements: no bytes, and a blob too short to hold one reads back as nothing.
    EXPECT_TRUE(chunkvector::encode(std::vector<float>{}).isEmpty());
    EXPECT_TRUE(chunkvector::decode(QByteArray("abcd")).empty());
    EXPECT_TRUE(chunkvector::decode(QByteArray()).empty());
    // Elements that are not finite are stored as zeros and do not spoil the others.
    const std::vector<float> odd = chunkvector::decode(chunkvector::encode(
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, -1}));
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[0], 0);
    EXPECT_EQ(odd[1], 0);
    EXPECT_FLOAT_EQ(odd[2], 64.0f / 127); // 0.5 × 127 rounds to 64
    EXPECT_FLOAT_EQ(odd[3], -1);
}

} // namespace
} // namespace vesk
