#pragma once

// The nearest pool notes of many notes at once, for similar-note hints. Still a brute-force scan: every
// query is scored against every pool note, so the answer is the exact one. What makes it quick is how the
// pairs are visited:
//
// - the pool is cut into blocks small enough to stay in the processor's cache while a chunk of queries is
//   scored against them, so the pool streams from memory once per chunk rather than once per query;
// - chunks of queries against ranges of the pool run on the global thread pool, the calling thread taking
//   work too (so a caller that is itself a pool thread never waits for a pool that is full);
// - the dot products run in wide registers (AVX2 with fused multiply-add where the processor has it, SSE2
//   otherwise), chosen at run time, with a plain loop as the portable fallback.
//
// Scores are bit-for-bit those of the plain cosine with 64-bit sums (FilingHints::cosine): the vectors are
// 32-bit floats, so every product of two elements is exact in a double; the sums keep the same four lanes
// in the same order whatever the kernel (a fused multiply-add of an exact product rounds like the add
// alone), and the score is finished the same way. Equal scores are ranked by path (code point order), so the
// lists do not depend on the kernel, the tiling or the number of threads.
//
// Pure apart from the thread pool; may be called from any thread.

#include <QString>

#include <cstddef>
#include <span>
#include <vector>

namespace vesk {

struct FilingPoolNote;

class FilingNeighbourScan {
public:
    // How the dot products are computed. Every kernel gives the same sums, bit for bit.
    enum class Kernel {
        plain, // portable scalar code
        sse2,  // two doubles per register (every x86-64 processor)
        avx2,  // four doubles per register, fused multiply-add
    };

    struct Query {
        std::span<const float> vector;
        QString excluding; // a pool path that never answers this query (the note itself)
    };

    // A pool note near a query: its index in the pool and its cosine with the query.
    struct Neighbour {
        std::size_t note = 0;
        double score = 0;
        bool operator==(const Neighbour&) const = default;
    };

    struct Options {
        Kernel kernel = fastestKernel();
        int threads = 0; // threads that may work at once, the caller's included; 0 for as many as the global pool has
    };

    // Whether this processor (and this build) can run a kernel; `plain` always.
    static bool isSupported(Kernel kernel);
    // The widest supported kernel.
    static Kernel fastestKernel();

    // For each query in order, up to `k` pool notes best first: by cosine, equal scores by path. A pool note
    // whose vector has another length than the query's, or no length, scores 0 and still takes part, as does
    // every pool note for a query of no length. None for k < 1 or an empty query vector. An unsupported
    // kernel is taken as `plain`.
    static std::vector<std::vector<Neighbour>> nearest(const std::vector<Query>& queries,
                                                       const std::vector<FilingPoolNote>& pool, int k,
                                                       Options options);
    static std::vector<std::vector<Neighbour>> nearest(const std::vector<Query>& queries,
                                                       const std::vector<FilingPoolNote>& pool, int k)
    {
        return nearest(queries, pool, k, Options());
    }

    // The sum of squares with 64-bit sums in four interleaved partial sums, as every score here is computed.
    static double squaredLength(std::span<const float> vector);
};

} // namespace vesk
