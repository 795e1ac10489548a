// The blocked, threaded, wide-register neighbour scan against the one-note-at-a-time brute force it
// replaced: the same lists, scores equal to the last bit, whatever the kernel or the number of threads.

#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingNeighbourScan.h"
#include "Brain/Filing/FilingText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace vesk {
namespace {

// ---- The brute force as it was: every pool note scored on its own, then a partial sort ----

double referenceSquares(const std::vector<float>& v)
{
    double sums[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= v.size(); i += 4)
        for (size_t lane = 0; lane < 4; ++lane)
            sums[lane] += double(v[i + lane]) * double(v[i + lane]);
    for (; i < v.size(); ++i)
        sums[0] += double(v[i]) * double(v[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

double referenceDot(const std::vector<float>& a, const std::vector<float>& b)
{
    double sums[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= a.size(); i += 4)
        for (size_t lane = 0; lane < 4; ++lane)
            sums[lane] += double(a[i + lane]) * double(b[i + lane]);
    for (; i < a.size(); ++i)
        sums[0] += double(a[i]) * double(b[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

std::vector<FilingHint> referenceNeighbours(const std::vector<float>& vector, const QString& excluding,
                                            const std::vector<FilingPoolNote>& pool, int k)
{
    struct Scored {
        const FilingPoolNote* note;
        double score;
    };
    const double own = referenceSquares(vector);
    std::vector<Scored> scored;
    for (const FilingPoolNote& note : pool) {
        if (note.path == excluding)
            continue;
        const double squares = referenceSquares(note.vector);
        const double score = vector.size() != note.vector.size() || !(own > 0) || !(squares > 0)
            ? 0
            : referenceDot(vector, note.vector) / (std::sqrt(own) * std::sqrt(squares));
        scored.push_back({&note, score});
    }
    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return filingtext::codePointLess(a.note->path, b.note->path);
    };
    const size_t count = std::min(scored.size(), size_t(k));
    std::partial_sort(scored.begin(), scored.begin() + ptrdiff_t(count), scored.end(), better);
    std::vector<FilingHint> hints;
    for (size_t i = 0; i < count; ++i)
        hints.push_back({scored[i].note->path, scored[i].note->title, scored[i].note->folder, scored[i].score});
    return hints;
}

// ---- A seeded vault ----

struct SeededVault {
    std::vector<FilingPoolNote> pool;
    std::vector<std::vector<float>> queries;
    QStringList queryPaths;
};

// `notes` filed notes in 12 folders with vectors of `dimension` elements, and `waiting` + 5 waiting notes.
// Among them:
// exact copies and exact multiples of one vector (equal scores, ranked by path, some of the paths outside the
// Basic Multilingual Plane where code point and UTF-16 order differ), copies one unit in the last place apart
// (near ties), opposite vectors, elements of very different magnitudes, vectors of zeros, vectors of another
// length, a waiting note that is itself in the pool, a waiting note of zeros and one of a length no pool note
// has.
SeededVault seededVault(std::uint32_t seed, int notes, std::size_t dimension, int waiting = 36)
{
    std::mt19937 random(seed);
    const auto element = [&] { return float(int(random() % 2001) - 1000) / 997.0f; };
    const auto vectorOf = [&](std::size_t size) {
        std::vector<float> v(size);
        for (float& x : v)
            x = element();
        return v;
    };
    SeededVault vault;
    for (int i = 0; i < notes; ++i) {
        const QString folder = QStringLiteral("Folder %1").arg(i % 12);
        const QString path = folder + QStringLiteral("/note %1.md").arg(i, 4, 10, QChar(u'0'));
        vault.pool.push_back(FilingPoolNote{path, QStringLiteral("Note %1").arg(i), folder, vectorOf(dimension)});
    }
    const std::vector<float> shared = vectorOf(dimension);
    const QString tiedNames[] = {QStringLiteral("Tied/\U0001F600.md"), QStringLiteral("Tied/\uFFFD.md"),
                                 QStringLiteral("Tied/a.md"), QStringLiteral("Tied/B.md")};
    float factor = 1;
    for (const QString& path : tiedNames) {
        std::vector<float> scaled = shared;
        for (float& x : scaled)
            x *= factor; // a power of two: the cosine stays the same to the last bit
        factor *= 2;
        vault.pool.push_back(FilingPoolNote{path, path, QStringLiteral("Tied"), scaled});
    }
    for (int i = 0; i < 3; ++i) {
        std::vector<float> near = shared;
        near[std::size_t(i) % dimension] = std::nextafter(near[std::size_t(i) % dimension], 2.0f);
        vault.pool.push_back(FilingPoolNote{QStringLiteral("Near/%1.md").arg(i), QString(), "Near", near});
    }
    std::vector<float> opposite = shared;
    for (float& x : opposite)
        x = -x;
    std::vector<float> magnitudes = vectorOf(dimension);
    for (std::size_t i = 0; i < dimension; ++i)
        magnitudes[i] *= i % 3 == 0 ? 1e-30f : i % 3 == 1 ? 1e30f : 1.0f;
    const auto odd = [&](const char* name, std::vector<float> vector) {
        vault.pool.push_back(FilingPoolNote{QStringLiteral("Odd/") + name, QString(), "Odd", std::move(vector)});
    };
    odd("opposite.md", opposite);
    odd("magnitudes.md", magnitudes);
    odd("zeros.md", std::vector<float>(dimension, 0.0f));
    odd("longer.md", vectorOf(dimension + 1));
    odd("short.md", vectorOf(3));

    for (int i = 0; i < waiting; ++i) {
        vault.queries.push_back(vectorOf(dimension));
        vault.queryPaths.append(QStringLiteral("Inbox/waiting %1.md").arg(i));
    }
    vault.queries.push_back(shared); // ties all the way down its list
    vault.queryPaths.append(QStringLiteral("Inbox/shared.md"));
    vault.queries.push_back(vault.pool[7].vector); // a pool note asking about itself
    vault.queryPaths.append(vault.pool[7].path);
    vault.queries.push_back(std::vector<float>(dimension, 0.0f));
    vault.queryPaths.append(QStringLiteral("Inbox/zeros.md"));
    vault.queries.push_back(vectorOf(dimension + 5));
    vault.queryPaths.append(QStringLiteral("Inbox/no such length.md"));
    vault.queries.push_back(vectorOf(3)); // one pool note of its length, the rest score 0
    vault.queryPaths.append(QStringLiteral("Inbox/short.md"));
    return vault;
}

std::vector<FilingHint> hintsOf(const std::vector<FilingNeighbourScan::Neighbour>& found,
                                const std::vector<FilingPoolNote>& pool)
{
    std::vector<FilingHint> hints;
    for (const FilingNeighbourScan::Neighbour& neighbour : found) {
        const FilingPoolNote& note = pool[neighbour.note];
        hints.push_back({note.path, note.title, note.folder, neighbour.score});
    }
    return hints;
}

// Scores compared to the last bit, -0 and +0 apart, which `==` on doubles would not show.
bool sameBits(const std::vector<FilingHint>& a, const std::vector<FilingHint>& b)
{
    if (a != b)
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i].score, &b[i].score, sizeof(double)) != 0)
            return false;
    return true;
}

TEST(FilingNeighbourScan, EveryKernelAndThreadCountGivesTheBruteForceLists)
{
    const struct {
        const char* name;
        std::uint32_t seed;
        int notes;
        std::size_t dimension;
        int k;
        int waiting = 36;
    } vaults[] = {
        {"a length that is no multiple of four", 11, 211, 37, 5},
        {"a long vector: the pool spans several cache blocks", 12, 97, 1027, 5},
        {"more waiting notes than one pass over the pool takes", 15, 150, 12, 5, 140},
        {"more neighbours than most folders hold", 13, 60, 8, 17},
        {"more neighbours than there are notes", 14, 20, 4, 100},
    };
    using Kernel = FilingNeighbourScan::Kernel;
    const Kernel kernels[] = {Kernel::plain, Kernel::sse2, Kernel::avx2};
    for (const auto& v : vaults) {
        const SeededVault vault = seededVault(v.seed, v.notes, v.dimension, v.waiting);
        std::vector<FilingNeighbourScan::Query> queries;
        for (qsizetype i = 0; i < vault.queryPaths.size(); ++i)
            queries.push_back({vault.queries[size_t(i)], vault.queryPaths[i]});
        std::vector<std::vector<FilingHint>> expected;
        for (qsizetype i = 0; i < vault.queryPaths.size(); ++i)
            expected.push_back(referenceNeighbours(vault.queries[size_t(i)], vault.queryPaths[i], vault.pool, v.k));
        for (const Kernel kernel : kernels) {
            if (!FilingNeighbourScan::isSupported(kernel))
                continue;
            for (const int threads : {1, 3}) {
                const auto found = FilingNeighbourScan::nearest(queries, vault.pool, v.k, {kernel, threads});
                ASSERT_EQ(found.size(), queries.size());
                for (std::size_t q = 0; q < queries.size(); ++q)
                    EXPECT_TRUE(sameBits(hintsOf(found[q], vault.pool), expected[q]))
                        << v.name << ", kernel " << int(kernel) << ", " << threads << " threads, query "
                        << qPrintable(vault.queryPaths[qsizetype(q)]);
            }
        }
    }
}

TEST(FilingNeighbourScan, SeededVaultHintsMatchTheBruteForce)
{
    const SeededVault vault = seededVault(7, 300, 64);
    QHash<QString, std::vector<float>> vectors;
    for (qsizetype i = 0; i < vault.queryPaths.size(); ++i)
        vectors.insert(vault.queryPaths[i], vault.queries[size_t(i)]);
    const int k = FilingHints::neighbourCount;
    const auto each = FilingHints::neighboursOfEach(vectors, vault.queryPaths, vault.pool, k);
    ASSERT_EQ(each.size(), vault.queryPaths.size());
    for (qsizetype i = 0; i < vault.queryPaths.size(); ++i) {
        const std::vector<float>& vector = vault.queries[size_t(i)];
        const QString& path = vault.queryPaths[i];
        const auto expected = referenceNeighbours(vector, path, vault.pool, k);
        EXPECT_TRUE(sameBits(each.value(path), expected)) << qPrintable(path);
        EXPECT_TRUE(sameBits(FilingHints::neighbours(vector, path, vault.pool, k), expected)) << qPrintable(path);
    }
    // The seeded ties are there: the shared vector's four scaled copies score alike and go by code point order.
    std::vector<FilingHint> tied;
    for (const FilingHint& hint : FilingHints::neighbours(vault.queries[36], QString(), vault.pool, 10))
        if (hint.folder == QStringLiteral("Tied"))
            tied.push_back(hint);
    ASSERT_EQ(tied.size(), 4u);
    EXPECT_EQ(tied[0].score, tied[3].score);
    QStringList order;
    for (const FilingHint& hint : tied)
        order.append(hint.path);
    EXPECT_EQ(order, (QStringList{"Tied/B.md", "Tied/a.md", QStringLiteral("Tied/\uFFFD.md"),
                                  QStringLiteral("Tied/\U0001F600.md")}));
}

TEST(FilingNeighbourScan, EdgeQueries)
{
    const SeededVault vault = seededVault(3, 30, 6);
    EXPECT_TRUE(FilingNeighbourScan::nearest({{vault.queries[0], QString()}}, vault.pool, 0).front().empty());
    EXPECT_TRUE(FilingNeighbourScan::nearest({{{}, QString()}}, vault.pool, 5).front().empty());
    EXPECT_TRUE(FilingNeighbourScan::nearest({{vault.queries[0], QString()}}, {}, 5).front().empty());
    EXPECT_TRUE(FilingNeighbourScan::nearest({}, vault.pool, 5).empty());
}

} // namespace
} // namespace vesk
