// The semantic scan: top 10 of 100,000 stored 512-dimension chunk vectors by cosine, read from the
// in-memory matrix. The anchor is memory bandwidth: one plain pass summing the same 205 MB of floats.

#include "Generators/BenchData.h"
#include "Index/ChunkVectorMatrix.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int rows = 100000;
constexpr int dimension = 512;

std::vector<float> randomUnitVector(vesk::bench::Random& random)
{
    std::vector<float> v(dimension);
    double squares = 0;
    for (float& x : v) {
        x = float(random.below(20001) - 10000) / 10000.0f;
        squares += double(x) * x;
    }
    for (float& x : v)
        x = float(x / std::sqrt(squares));
    return v;
}

struct Data {
    vesk::ChunkVectorMatrix matrix;
    std::vector<float> plain; // the same floats, for the anchor
    std::vector<float> query;
};

Data& data()
{
    static Data* d = [] {
        auto* made = new Data;
        vesk::bench::Random random(5);
        made->plain.reserve(std::size_t(rows) * dimension);
        for (int i = 0; i < rows; ++i) {
            const std::vector<float> v = randomUnitVector(random);
            made->matrix.put(QStringLiteral("Folder %1/Note %2.md").arg(i % 100).arg(i / 5), i % 5,
                             QStringLiteral("nl-sentence-en@512:vesk-lexical-1"), v);
            made->plain.insert(made->plain.end(), v.begin(), v.end());
        }
        made->query = randomUnitVector(random);
        return made;
    }();
    return *d;
}

void BM_SemanticTop10(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        auto best = d.matrix.nearest(d.query, std::nullopt, 10, 0);
        benchmark::DoNotOptimize(best.data());
    }
    state.SetBytesProcessed(state.iterations() * qint64(d.plain.size() * sizeof(float)));
}
BENCHMARK(BM_SemanticTop10)->Unit(benchmark::kMillisecond);

// Anchor: one pass over the same floats, summed in eight lanes.
void BM_AnchorPlainPass(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const float* p = d.plain.data();
        const std::size_t n = d.plain.size();
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                lanes[j] += p[i + std::size_t(j)];
        benchmark::DoNotOptimize(lanes);
    }
    state.SetBytesProcessed(state.iterations() * qint64(d.plain.size() * sizeof(float)));
}
BENCHMARK(BM_AnchorPlainPass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
