// Embedding throughput of the on-device embedder with Vesk's lexical model, in MB/s of note text (UTF-8)
// on one core, over 2,000 generated notes of about 2 KB. The anchor is ICU's word break over the same
// text, the one pass the model cannot do without.

#include "Generators/NoteGen.h"
#include "Index/LocalEmbedding.h"

#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>

#include <memory>

namespace {

const QStringList& notes()
{
    static const QStringList generated = vesk::bench::scanNotes(2000, 2048, 23);
    return generated;
}

qint64 noteBytes()
{
    static const qint64 bytes = [] {
        qint64 total = 0;
        for (const QString& note : notes())
            total += note.toUtf8().size();
        return total;
    }();
    return bytes;
}

void BM_EmbedNotes(benchmark::State& state)
{
    const vesk::LocalEmbedding embedder(QStringLiteral("en"));
    for (auto _ : state) {
        const auto vectors = embedder.embed(notes());
        benchmark::DoNotOptimize(vectors.data());
    }
    state.SetBytesProcessed(state.iterations() * noteBytes());
    state.SetItemsProcessed(state.iterations() * notes().size());
}
BENCHMARK(BM_EmbedNotes)->Unit(benchmark::kMillisecond);

void BM_AnchorWordBreak(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    for (auto _ : state) {
        qint64 count = 0;
        for (const QString& note : notes()) {
            const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(note.utf16()), int32_t(note.size()));
            words->setText(text);
            for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next())
                ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * noteBytes());
}
BENCHMARK(BM_AnchorWordBreak)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
