// The span, table and image work the editor does on every keystroke, in a 200,000-unit note with 50 pipe
// tables and 100 image embeds:
// - one edit: the restyle range, the tables in it, the spans of the touched lines (fence state worked
//   out from the text) and the image embeds of the whole note; reported with its 99th percentile;
// - a full span pass over the whole note (with and without finding its tables first);
// - the image embeds alone, and the table grid cells and decision of every table.

#include "Editor/BlockRoles.h"
#include "Editor/ImageEmbeds.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Editor/MarkdownTable.h"
#include "Editor/MarkdownTableGrid.h"
#include "Editor/TableGridCache.h"
#include "Generators/BenchData.h"
#include "Generators/EditorGen.h"
#include "Markdown/MarkdownSpans.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <malloc.h>
#include <string_view>
#include <vector>

using namespace vesk;

namespace {

const QString& note()
{
    static const QString text = bench::editorNote();
    return text;
}

// Caret positions spread over the note, the same on every run.
std::vector<qsizetype> editPositions(int count)
{
    bench::Random random(3);
    std::vector<qsizetype> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(qsizetype(random.next() % std::uint64_t(note().size())));
    return positions;
}

double threadCpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the editor computes after typing one character at `position`.
// `roles` follow the text, read through as the editor's are once it has styled the note.
qsizetype oneEdit(QStringView text, std::optional<TextRange> frontmatter, BlockRoles& roles, qsizetype position)
{
    const TextRange edited{position, 1};
    const TextRange restyle = MarkdownTable::restyleRange(edited, text, frontmatter, roles);
    std::vector<MarkdownTable::Table> tables;
    if (MarkdownTable::mightContainTable(text, restyle))
        tables = MarkdownTable::tables(text, restyle, frontmatter, roles);
    const QList<MarkdownSpans::Span> spans = MarkdownSpans::spans(text, restyle, frontmatter, roles, tables);
    const QList<ImageEmbed> embeds = MarkdownSpans::imageEmbeds(text);
    return spans.size() + embeds.size() + qsizetype(tables.size());
}

void BM_OneEdit(benchmark::State& state)
{
    const QString& text = note();
    const auto frontmatter = MarkdownSpans::frontmatterRange(text);
    const std::vector<qsizetype> positions = editPositions(1000);
    BlockRoles roles;
    roles.reset(text, frontmatter);
    roles.readAll(text);
    // Wall time and the thread's CPU time of every edit: on a busy machine the wall time also counts the
    // time the thread waited for a processor.
    std::vector<double> wall;
    std::vector<double> cpu;
    size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMillis();
        benchmark::DoNotOptimize(oneEdit(text, frontmatter, roles, positions[next]));
        cpu.push_back(threadCpuMillis() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        next = (next + 1) % positions.size();
    }
    auto percentile = [](std::vector<double>& values, int p) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
    };
    state.counters["p50_ms"] = percentile(wall, 50);
    state.counters["p99_ms"] = percentile(wall, 99);
    state.counters["p50_cpu_ms"] = percentile(cpu, 50);
    state.counters["p99_cpu_ms"] = percentile(cpu, 99);
    state.counters["units"] = double(text.size());
}
BENCHMARK(BM_OneEdit)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_FullSpanPass(benchmark::State& state)
{
    const QString& text = note();
    const auto frontmatter = MarkdownSpans::frontmatterRange(text);
    const std::vector<MarkdownTable::Table> tables = MarkdownTable::tables(text, std::nullopt, frontmatter);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSpans::spans(text, std::nullopt, frontmatter, tables));
    state.counters["tables"] = double(tables.size());
}
BENCHMARK(BM_FullSpanPass)->Unit(benchmark::kMillisecond);

void BM_FullSpanPassWithTables(benchmark::State& state)
{
    const QString& text = note();
    for (auto _ : state) {
        const auto frontmatter = MarkdownSpans::frontmatterRange(text);
        const auto tables = MarkdownTable::tables(text, std::nullopt, frontmatter);
        benchmark::DoNotOptimize(MarkdownSpans::spans(text, std::nullopt, frontmatter, tables));
    }
}
BENCHMARK(BM_FullSpanPassWithTables)->Unit(benchmark::kMillisecond);

void BM_ImageEmbeds(benchmark::State& state)
{
    const QString& text = note();
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<ImageEmbed> embeds = MarkdownSpans::imageEmbeds(text);
        count = embeds.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["embeds"] = double(count);
}
BENCHMARK(BM_ImageEmbeds)->Unit(benchmark::kMicrosecond);

// A measurer that costs next to nothing, so that the grid's own work is what is timed.
class CountingMeasurer : public MarkdownTableGrid::Measurer {
public:
    QSizeF size(const MarkdownTableGrid::Cell& cell, std::optional<double> width) override
    {
        const double natural = double(cell.text.size()) * 7;
        const double lines = width ? std::max(1.0, std::ceil(natural / std::max(*width, 1.0))) : 1.0;
        return QSizeF(natural, lines * 16);
    }
    double longestWordWidth(const MarkdownTableGrid::Cell& cell) override { return double(cell.text.size()) * 7; }
    double lineHeight() const override { return 16; }
};

void BM_GridDecisionsUncached(benchmark::State& state)
{
    const QString& text = note();
    const auto tables = MarkdownTable::tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text));
    CountingMeasurer measurer;
    for (auto _ : state) {
        TableGridCache cache;
        for (const auto& table : tables)
            benchmark::DoNotOptimize(cache.decision(table, text, 640, MarkdownTableGrid::Policy::mac(13), measurer));
    }
}
BENCHMARK(BM_GridDecisionsUncached)->Unit(benchmark::kMicrosecond);

void BM_GridDecisionsCached(benchmark::State& state)
{
    const QString& text = note();
    const auto tables = MarkdownTable::tables(text, std::nullopt, MarkdownSpans::frontmatterRange(text));
    CountingMeasurer measurer;
    TableGridCache cache;
    for (auto _ : state) {
        for (const auto& table : tables)
            benchmark::DoNotOptimize(cache.decision(table, text, 640, MarkdownTableGrid::Policy::mac(13), measurer));
    }
}
BENCHMARK(BM_GridDecisionsCached)->Unit(benchmark::kMicrosecond);

} // namespace

// The editor is a long-running process whose heap is warm. Without this, glibc hands every large
// result list back to the system and maps fresh pages for the next one, and on a virtual machine with
// costly page faults that first touch, not the text model, is what gets timed. `--cold-heap` keeps
// glibc's defaults.
int main(int argc, char** argv)
{
    bool coldHeap = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--cold-heap")
            coldHeap = true;
        else
            arguments.push_back(argv[i]);
    }
    if (!coldHeap) {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
