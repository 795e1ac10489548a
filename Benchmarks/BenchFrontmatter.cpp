// Frontmatter parse and serialise over a generated set of notes: the cost the note index pays per note
// when it reads properties, and the cost of writing a note back after one key changed.

#include "Generators/FrontmatterGen.h"
#include "Markdown/FrontmatterDoc.h"

#include <benchmark/benchmark.h>

namespace {

// The notes are generated once, on the first call, and kept in a function-local static. Later
// calls return a reference to the same 1,000 notes, so the benchmarks below work on equal input.
const QStringList& notes()
{
    static const QStringList generated = vesk::bench::frontmatterNotes(1000);
    return generated;
}

qint64 totalSize()
{
    // A QString holds UTF-16 code units of two bytes, so a note of 500 units adds 1,000 bytes to
    // the total.
    qint64 size = 0;
    for (const QString& note : notes())
        size += note.size() * qint64(sizeof(char16_t));
    return size;
}

void BM_FrontmatterParse(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& note : notes()) {
            vesk::FrontmatterDoc doc(note);
            // Handing the slots to DoNotOptimize makes the parse result count as used; otherwise
            // the compiler would be free to drop work whose result nobody reads.
            benchmark::DoNotOptimize(doc.slots.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * notes().size());
    state.SetBytesProcessed(state.iterations() * totalSize());
}
BENCHMARK(BM_FrontmatterParse)->Unit(benchmark::kMillisecond);

void BM_FrontmatterParseAndReadProperties(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& note : notes()) {
            const vesk::FrontmatterDoc doc(note);
            for (const auto& value : doc.properties())
                benchmark::DoNotOptimize(value.asStringList());
        }
    }
    state.SetItemsProcessed(state.iterations() * notes().size());
}
BENCHMARK(BM_FrontmatterParseAndReadProperties)->Unit(benchmark::kMillisecond);

void BM_FrontmatterSerialiseUnchanged(benchmark::State& state)
{
    // The documents are parsed before the timed loop, so the figure covers only serialized() on
    // documents without changes.
    std::vector<vesk::FrontmatterDoc> docs;
    for (const QString& note : notes())
        docs.emplace_back(note);
    for (auto _ : state) {
        for (const vesk::FrontmatterDoc& doc : docs)
            benchmark::DoNotOptimize(doc.serialized());
    }
    state.SetItemsProcessed(state.iterations() * docs.size());
}
BENCHMARK(BM_FrontmatterSerialiseUnchanged)->Unit(benchmark::kMillisecond);

void BM_FrontmatterSetKeyAndSerialise(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& note : notes()) {
            // A new document per note keeps the edits of one iteration out of the next. The time
            // therefore includes a parse, two set() calls and one serialisation.
            vesk::FrontmatterDoc doc(note);
            doc.set(QStringLiteral("priority"), vesk::YAMLValue::number(3));
            // One item holds a comma, the character that also separates the items of a YAML flow
            // list.
            doc.set(QStringLiteral("tags"), vesk::YAMLValue::list({vesk::YAMLValue::string(QStringLiteral("a")),
                                                                  vesk::YAMLValue::string(QStringLiteral("b, c"))}));
            benchmark::DoNotOptimize(doc.serialized());
        }
    }
    state.SetItemsProcessed(state.iterations() * notes().size());
}
BENCHMARK(BM_FrontmatterSetKeyAndSerialise)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
