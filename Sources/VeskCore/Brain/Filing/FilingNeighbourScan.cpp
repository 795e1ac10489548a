#include "Brain/Filing/FilingNeighbourScan.h"

#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingText.h"

#include <QMultiHash>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#define VESK_NEIGHBOUR_SCAN_X86 1
#endif

namespace vesk {

namespace {

// ---- Kernels ----
//
// A kernel computes the dot products of a tile of queries (held as doubles) with a tile of pool vectors
// (floats, read in place). Each dot product sums in four lanes, lane j taking the elements i ≡ j (mod 4)
// of the whole quadruples; the elements after the last quadruple go to lane 0 in order, and the result is
// (lane 0 + lane 1) + (lane 2 + lane 3). Every kernel keeps exactly this order.

constexpr std::size_t tileQueries = 2;
constexpr std::size_t tileCandidates = 4;

struct Tile {
    const double* queries[tileQueries];
    const float* candidates[tileCandidates];
    double dots[tileQueries][tileCandidates];
};

double finishLanes(const double lanes[4], const double* query, const float* candidate, std::size_t from,
                   std::size_t dimension)
{
    double first = lanes[0];
    for (std::size_t i = from; i < dimension; ++i)
        first += query[i] * double(candidate[i]);
    return (first + lanes[1]) + (lanes[2] + lanes[3]);
}

void plainTile(Tile& tile, std::size_t dimension)
{
    for (std::size_t q = 0; q < tileQueries; ++q)
        for (std::size_t c = 0; c < tileCandidates; ++c) {
            const double* query = tile.queries[q];
            const float* candidate = tile.candidates[c];
            double lanes[4] = {0, 0, 0, 0};
            std::size_t i = 0;
            for (; i + 4 <= dimension; i += 4)
                for (std::size_t lane = 0; lane < 4; ++lane)
                    lanes[lane] += query[i + lane] * double(candidate[i + lane]);
            tile.dots[q][c] = finishLanes(lanes, query, candidate, i, dimension);
        }
}

#if VESK_NEIGHBOUR_SCAN_X86

// Two queries by two pool vectors at a time: eight accumulators (lanes 0-1 and 2-3 of four products) plus
// the loaded operands fill the sixteen registers.
void sse2Tile(Tile& tile, std::size_t dimension)
{
    for (std::size_t half = 0; half < tileCandidates; half += 2) {
        __m128d low[2][2];
        __m128d high[2][2];
        for (auto& row : low)
            row[0] = row[1] = _mm_setzero_pd();
        for (auto& row : high)
            row[0] = row[1] = _mm_setzero_pd();
        const float* c0 = tile.candidates[half];
        const float* c1 = tile.candidates[half + 1];
        const double* q0 = tile.queries[0];
        const double* q1 = tile.queries[1];
        std::size_t i = 0;
        for (; i + 4 <= dimension; i += 4) {
            const __m128 f0 = _mm_loadu_ps(c0 + i);
            const __m128 f1 = _mm_loadu_ps(c1 + i);
            const __m128d c0Low = _mm_cvtps_pd(f0);
            const __m128d c0High = _mm_cvtps_pd(_mm_movehl_ps(f0, f0));
            const __m128d c1Low = _mm_cvtps_pd(f1);
            const __m128d c1High = _mm_cvtps_pd(_mm_movehl_ps(f1, f1));
            const __m128d q0Low = _mm_loadu_pd(q0 + i);
            const __m128d q0High = _mm_loadu_pd(q0 + i + 2);
            const __m128d q1Low = _mm_loadu_pd(q1 + i);
            const __m128d q1High = _mm_loadu_pd(q1 + i + 2);
            low[0][0] = _mm_add_pd(low[0][0], _mm_mul_pd(q0Low, c0Low));
            high[0][0] = _mm_add_pd(high[0][0], _mm_mul_pd(q0High, c0High));
            low[0][1] = _mm_add_pd(low[0][1], _mm_mul_pd(q0Low, c1Low));
            high[0][1] = _mm_add_pd(high[0][1], _mm_mul_pd(q0High, c1High));
            low[1][0] = _mm_add_pd(low[1][0], _mm_mul_pd(q1Low, c0Low));
            high[1][0] = _mm_add_pd(high[1][0], _mm_mul_pd(q1High, c0High));
            low[1][1] = _mm_add_pd(low[1][1], _mm_mul_pd(q1Low, c1Low));
            high[1][1] = _mm_add_pd(high[1][1], _mm_mul_pd(q1High, c1High));
        }
        for (std::size_t q = 0; q < 2; ++q)
            for (std::size_t c = 0; c < 2; ++c) {
                double lanes[4];
                _mm_storeu_pd(lanes, low[q][c]);
                _mm_storeu_pd(lanes + 2, high[q][c]);
                tile.dots[q][half + c] = finishLanes(lanes, tile.queries[q], tile.candidates[half + c], i, dimension);
            }
    }
}

// Two queries by four pool vectors: eight accumulators of four lanes each, named one by one so that they
// stay in registers (an array of them is kept in memory, and every step would then wait on a store). The
// product of two floats is exact in a double, so the fused multiply-add rounds exactly as the separate add.
__attribute__((target("avx2,fma"))) void avx2Tile(Tile& tile, std::size_t dimension)
{
    const double* q0 = tile.queries[0];
    const double* q1 = tile.queries[1];
    const float* c0 = tile.candidates[0];
    const float* c1 = tile.candidates[1];
    const float* c2 = tile.candidates[2];
    const float* c3 = tile.candidates[3];
    const __m256d zero = _mm256_setzero_pd();
    __m256d s00 = zero, s01 = zero, s02 = zero, s03 = zero;
    __m256d s10 = zero, s11 = zero, s12 = zero, s13 = zero;
    std::size_t i = 0;
    for (; i + 4 <= dimension; i += 4) {
        const __m256d query0 = _mm256_loadu_pd(q0 + i);
        const __m256d query1 = _mm256_loadu_pd(q1 + i);
        const __m256d v0 = _mm256_cvtps_pd(_mm_loadu_ps(c0 + i));
        const __m256d v1 = _mm256_cvtps_pd(_mm_loadu_ps(c1 + i));
        const __m256d v2 = _mm256_cvtps_pd(_mm_loadu_ps(c2 + i));
        const __m256d v3 = _mm256_cvtps_pd(_mm_loadu_ps(c3 + i));
        s00 = _mm256_fmadd_pd(query0, v0, s00);
        s01 = _mm256_fmadd_pd(query0, v1, s01);
        s02 = _mm256_fmadd_pd(query0, v2, s02);
        s03 = _mm256_fmadd_pd(query0, v3, s03);
        s10 = _mm256_fmadd_pd(query1, v0, s10);
        s11 = _mm256_fmadd_pd(query1, v1, s11);
        s12 = _mm256_fmadd_pd(query1, v2, s12);
        s13 = _mm256_fmadd_pd(query1, v3, s13);
    }
    const __m256d sums[tileQueries][tileCandidates] = {{s00, s01, s02, s03}, {s10, s11, s12, s13}};
    for (std::size_t q = 0; q < tileQueries; ++q)
        for (std::size_t c = 0; c < tileCandidates; ++c) {
            double lanes[4];
            _mm256_storeu_pd(lanes, sums[q][c]);
            tile.dots[q][c] = finishLanes(lanes, tile.queries[q], tile.candidates[c], i, dimension);
        }
}

#endif

using TileKernel = void (*)(Tile&, std::size_t);

TileKernel tileKernel(FilingNeighbourScan::Kernel kernel)
{
    switch (kernel) {
#if VESK_NEIGHBOUR_SCAN_X86
    case FilingNeighbourScan::Kernel::avx2:
        return avx2Tile;
    case FilingNeighbourScan::Kernel::sse2:
        return sse2Tile;
#endif
    default:
        return plainTile;
    }
}

// ---- The best k of one query ----

// A pool note's place among the answers: by score, then by its path's position in code point order.
struct Ranked {
    double score;
    std::uint32_t rank;
    std::uint32_t note;
};

bool better(const Ranked& a, const Ranked& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return a.rank < b.rank;
}

// The best k offers so far, best first. k is small (a handful of hints), so a sorted array beats a heap.
class BestOf {
public:
    void reset(std::size_t k, const std::vector<std::uint32_t>* excluded)
    {
        m_k = k;
        m_excluded = excluded;
        m_list.clear();
        m_list.reserve(k + 1);
    }
    void offer(const Ranked& entry)
    {
        if (m_list.size() == m_k && !better(entry, m_list.back()))
            return;
        if (m_excluded && std::find(m_excluded->begin(), m_excluded->end(), entry.note) != m_excluded->end())
            return;
        m_list.insert(std::upper_bound(m_list.begin(), m_list.end(), entry, better), entry);
        if (m_list.size() > m_k)
            m_list.pop_back();
    }
    const std::vector<Ranked>& list() const { return m_list; }

private:
    std::size_t m_k = 0;
    const std::vector<std::uint32_t>* m_excluded = nullptr;
    std::vector<Ranked> m_list;
};

// ---- Running work items on the thread pool ----

// Runs work(0) … work(count - 1) on up to `threads` threads, the caller's included. The caller takes work
// too and waits only for items a helper has already begun, so it never waits on a pool that has no thread
// free; a helper that starts after the last item was taken leaves at once.
void runItems(int count, int threads, const std::function<void(int)>& work)
{
    struct Shared {
        std::atomic<int> next{0};
        int count = 0;
        std::function<void(int)> work;
        std::mutex lock;
        std::condition_variable finished;
        int done = 0; // under lock
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->work = work;
    const auto drain = [shared] {
        for (;;) {
            const int item = shared->next.fetch_add(1);
            if (item >= shared->count)
                return;
            shared->work(item);
            const std::lock_guard guard(shared->lock);
            if (++shared->done == shared->count)
                shared->finished.notify_all();
        }
    };
    const int helpers = std::min(count, threads) - 1;
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start(drain);
    drain();
    std::unique_lock guard(shared->lock);
    shared->finished.wait(guard, [&] { return shared->done == shared->count; });
}

// Pool vectors are visited in blocks of about this many bytes, which stay in the second-level cache while a
// chunk of queries passes over them.
constexpr std::size_t blockBytes = 96 * 1024;
// Queries per chunk: the pool streams from memory once per chunk, so a chunk is as large as fits in the
// second-level cache beside a block (64 queries of 512 doubles are 256 KB).
constexpr std::size_t queriesPerChunk = 64;
// Work items per thread, so that a thread that got less of the processor than the others holds no one up.
constexpr std::size_t itemsPerThread = 4;

} // namespace

bool FilingNeighbourScan::isSupported(Kernel kernel)
{
    switch (kernel) {
    case Kernel::plain:
        return true;
#if VESK_NEIGHBOUR_SCAN_X86
    case Kernel::sse2:
        return true;
    case Kernel::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    default:
        return false;
    }
}

FilingNeighbourScan::Kernel FilingNeighbourScan::fastestKernel()
{
    static const Kernel fastest = [] {
        for (Kernel kernel : {Kernel::avx2, Kernel::sse2})
            if (isSupported(kernel))
                return kernel;
        return Kernel::plain;
    }();
    return fastest;
}

double FilingNeighbourScan::squaredLength(std::span<const float> v)
{
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane)
            sums[lane] += double(v[i + lane]) * double(v[i + lane]);
    }
    for (; i < v.size(); ++i)
        sums[0] += double(v[i]) * double(v[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

std::vector<std::vector<FilingNeighbourScan::Neighbour>> FilingNeighbourScan::nearest(
    const std::vector<Query>& queries, const std::vector<FilingPoolNote>& pool, int k, Options options)
{
    std::vector<std::vector<Neighbour>> result(queries.size());
    if (k < 1 || pool.empty())
        return result;
    const TileKernel kernel = tileKernel(isSupported(options.kernel) ? options.kernel : fastestKernel());
    const int threads =
        options.threads > 0 ? options.threads : std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);

    // Each pool note's rank in code point order of paths (ties by pool order), its length and where it
    // answers to the name a query excludes.
    std::vector<std::uint32_t> byPath(pool.size());
    std::iota(byPath.begin(), byPath.end(), 0u);
    std::stable_sort(byPath.begin(), byPath.end(), [&](std::uint32_t a, std::uint32_t b) {
        return filingtext::codePointLess(pool[a].path, pool[b].path);
    });
    std::vector<std::uint32_t> rank(pool.size());
    for (std::size_t r = 0; r < byPath.size(); ++r)
        rank[byPath[r]] = std::uint32_t(r);
    std::vector<double> length(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const double squares = squaredLength(pool[i].vector);
        length[i] = squares > 0 ? std::sqrt(squares) : 0.0; // 0 also for a NaN sum: such a note scores 0
    }
    QMultiHash<QString, std::uint32_t> notesByPath;
    notesByPath.reserve(qsizetype(pool.size()));
    for (std::size_t i = 0; i < pool.size(); ++i)
        notesByPath.insert(pool[i].path, std::uint32_t(i));

    // Queries by length; a query without length scores 0 against every note.
    const auto wanted = std::size_t(k);
    std::map<std::size_t, std::vector<std::size_t>> queriesOfLength;
    std::vector<double> queryLength(queries.size(), 0.0);
    std::vector<std::vector<std::uint32_t>> excluded(queries.size());
    std::vector<BestOf> best(queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        if (queries[q].vector.empty())
            continue;
        for (std::uint32_t note : notesByPath.values(queries[q].excluding))
            excluded[q].push_back(note);
        best[q].reset(wanted, excluded[q].empty() ? nullptr : &excluded[q]);
        const double squares = squaredLength(queries[q].vector);
        if (squares > 0) {
            queryLength[q] = std::sqrt(squares);
            queriesOfLength[queries[q].vector.size()].push_back(q);
        }
    }

    // Notes that score 0 whatever the query (those of another length or of no length) enter each query's
    // list in path order until it is full; the first few beyond the excluded ones are all it can take.
    const auto offerZeros = [&](std::size_t q, const std::vector<std::uint32_t>& zeros) {
        std::size_t taken = 0;
        for (std::uint32_t note : zeros) {
            if (taken == wanted + excluded[q].size())
                break;
            best[q].offer(Ranked{0.0, rank[note], note});
            ++taken;
        }
    };
    for (std::size_t q = 0; q < queries.size(); ++q)
        if (!queries[q].vector.empty() && !(queryLength[q] > 0))
            offerZeros(q, byPath);

    for (const auto& lengthGroup : queriesOfLength) {
        // Named copies rather than structured bindings: the scoring lambdas below capture them.
        const auto dimension = lengthGroup.first;
        const auto& members = lengthGroup.second;
        std::vector<std::uint32_t> scored; // pool notes of this length that have one, in pool order
        std::vector<std::uint32_t> zeros;  // the others, in path order
        for (std::uint32_t note : byPath) {
            if (pool[note].vector.size() == dimension && length[note] > 0)
                continue;
            zeros.push_back(note);
        }
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (pool[i].vector.size() == dimension && length[i] > 0)
                scored.push_back(std::uint32_t(i));
        for (std::size_t q : members)
            offerZeros(q, zeros);
        if (scored.empty())
            continue;

        std::vector<std::vector<double>> asDoubles(members.size());
        for (std::size_t m = 0; m < members.size(); ++m) {
            const std::span<const float> vector = queries[members[m]].vector;
            asDoubles[m].assign(vector.begin(), vector.end());
        }
        // Work items are a chunk of queries against a range of blocks; each keeps its own lists, merged
        // afterwards. A few queries are thus still spread over the threads, by their pool ranges.
        const std::size_t perBlock = std::max<std::size_t>(tileCandidates, blockBytes / (dimension * sizeof(float)));
        const std::size_t blocks = (scored.size() + perBlock - 1) / perBlock;
        const std::size_t chunks = (members.size() + queriesPerChunk - 1) / queriesPerChunk;
        const std::size_t wantedRanges =
            std::clamp<std::size_t>((std::size_t(threads) * itemsPerThread + chunks - 1) / chunks, 1, blocks);
        const std::size_t blocksPerRange = (blocks + wantedRanges - 1) / wantedRanges;
        const std::size_t ranges = (blocks + blocksPerRange - 1) / blocksPerRange;
        std::vector<BestOf> partial(ranges * members.size()); // by range, then member
        for (std::size_t r = 0; r < ranges; ++r)
            for (std::size_t m = 0; m < members.size(); ++m) {
                const std::vector<std::uint32_t>& skipped = excluded[members[m]];
                partial[r * members.size() + m].reset(wanted, skipped.empty() ? nullptr : &skipped);
            }

        runItems(int(chunks * ranges), threads, [&](int item) {
            const std::size_t range = std::size_t(item) % ranges;
            const std::size_t first = std::size_t(item) / ranges * queriesPerChunk;
            const std::size_t last = std::min(first + queriesPerChunk, members.size());
            const std::size_t rangeEnd = std::min((range + 1) * blocksPerRange * perBlock, scored.size());
            Tile tile;
            const std::size_t rangeStart = range * blocksPerRange * perBlock;
            for (std::size_t blockStart = rangeStart; blockStart < rangeEnd; blockStart += perBlock) {
                const std::size_t blockEnd = std::min(blockStart + perBlock, rangeEnd);
                for (std::size_t m = first; m < last; m += tileQueries) {
                    const std::size_t queryCount = std::min(tileQueries, last - m);
                    for (std::size_t t = 0; t < tileQueries; ++t)
                        tile.queries[t] = asDoubles[m + std::min(t, queryCount - 1)].data();
                    for (std::size_t c = blockStart; c < blockEnd; c += tileCandidates) {
                        const std::size_t candidateCount = std::min(tileCandidates, blockEnd - c);
                        // A short tile repeats its last vector; the repeats' sums are dropped.
                        for (std::size_t t = 0; t < tileCandidates; ++t)
                            tile.candidates[t] = pool[scored[c + std::min(t, candidateCount - 1)]].vector.data();
                        kernel(tile, dimension);
                        for (std::size_t t = 0; t < queryCount; ++t) {
                            const std::size_t q = members[m + t];
                            BestOf& list = partial[range * members.size() + m + t];
                            for (std::size_t u = 0; u < candidateCount; ++u) {
                                const std::uint32_t note = scored[c + u];
                                const double score = tile.dots[t][u] / (queryLength[q] * length[note]);
                                list.offer(Ranked{score, rank[note], note});
                            }
                        }
                    }
                }
            }
        });
        for (std::size_t r = 0; r < ranges; ++r)
            for (std::size_t m = 0; m < members.size(); ++m)
                for (const Ranked& entry : partial[r * members.size() + m].list())
                    best[members[m]].offer(entry);
    }

    for (std::size_t q = 0; q < queries.size(); ++q) {
        for (const Ranked& entry : best[q].list())
            result[q].push_back(Neighbour{entry.note, entry.score});
    }
    return result;
}

} // namespace vesk
