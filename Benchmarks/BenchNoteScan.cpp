// The note scan as the index runs it: frontmatter split, then the scan of the body, over a generated
// vault of 10,000 notes of about 4 KB; and the scan of one hostile 200,000-unit single-line body.
// Throughput is counted in UTF-8 bytes of the note files.

#include "Generators/NoteGen.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"

#include <benchmark/benchmark.h>

namespace {

const QStringList& vault()
{
    static const QStringList notes = vesk::bench::scanNotes(10000);
    return notes;
}

qint64 vaultBytes()
{
    static const qint64 bytes = [] {
        qint64 total = 0;
        for (const QString& note : vault())
            total += note.toUtf8().size();
        return total;
    }();
    return bytes;
}

void BM_NoteScanVault(benchmark::State& state)
{
    const QStringList& notes = vault();
    vaultBytes();
    for (auto _ : state) {
        for (const QString& note : notes) {
            const vesk::FrontmatterDoc doc(note);
            const vesk::NoteScan scan = vesk::MarkdownScanner::scan(doc.body, true);
            benchmark::DoNotOptimize(scan.wordCount);
        }
    }
    state.SetItemsProcessed(state.iterations() * notes.size());
    state.SetBytesProcessed(state.iterations() * vaultBytes());
}
BENCHMARK(BM_NoteScanVault)->Unit(benchmark::kMillisecond);

void BM_NoteScanVaultScanOnly(benchmark::State& state)
{
    std::vector<QString> bodies;
    for (const QString& note : vault())
        bodies.push_back(vesk::FrontmatterDoc(note).body);
    for (auto _ : state) {
        for (const QString& body : bodies) {
            const vesk::NoteScan scan = vesk::MarkdownScanner::scan(body, true);
            benchmark::DoNotOptimize(scan.wordCount);
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(bodies.size()));
    state.SetBytesProcessed(state.iterations() * vaultBytes());
}
BENCHMARK(BM_NoteScanVaultScanOnly)->Unit(benchmark::kMillisecond);

void BM_NoteScanWorstCase(benchmark::State& state)
{
    static const QString body = vesk::bench::worstCaseScanBody(200000);
    for (auto _ : state) {
        const vesk::NoteScan scan = vesk::MarkdownScanner::scan(body, true);
        benchmark::DoNotOptimize(scan.wikilinks.size());
    }
    state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
}
BENCHMARK(BM_NoteScanWorstCase)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
