// The sidebar's hybrid search at 38,000 notes of about 1 KB, every chunk embedded by the on-device
// embedder: top 50 for a handful of queries, keyword search fused with the semantic scan. The anchor is
// the raw FTS5 query of the same words against the same index. Set-up (indexing and embedding) is timed
// once and printed.

#include "Generators/NoteGen.h"
#include "Index/LocalEmbedding.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int noteCount = 38000;

// The index is held by a shared pointer because the search engine is built on the same one, while
// the anchor benchmark queries it directly.
struct Setup {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-hybrid-XXXXXX")};
    std::shared_ptr<vesk::NoteIndex> index;
    std::unique_ptr<vesk::SearchEngine> engine;
    vesk::LocalEmbedding embedder{QStringLiteral("en")};
};

// The first caller pays for indexing and embedding; later callers get the same object back. Both
// benchmarks call this before their timed loop, so the set-up stays out of their figures.
Setup& setup()
{
    static Setup* made = [] {
        auto* s = new Setup;
        s->index = std::make_shared<vesk::NoteIndex>(s->dir.path() + QStringLiteral("/index.sqlite"));
        QElapsedTimer timer;
        timer.start();
        const QStringList notes = vesk::bench::scanNotes(noteCount, 1024, 31);
        // One transaction around the whole loop spares SQLite a commit per note.
        s->index->transaction([&] {
            for (int i = 0; i < notes.size(); ++i) {
                vesk::Note note;
                // The remainder spreads the notes over 200 folders of 190 notes: note 431 lands in
                // "Folder 31".
                note.relativePath = QStringLiteral("Folder %1/Note %2.md").arg(i % 200).arg(i);
                note.url = s->dir.path() + u'/' + note.relativePath;
                note.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
                note.created = note.modified;
                note.size = notes[i].size();
                const vesk::FrontmatterDoc doc(notes[i]);
                s->index->reindex(note, vesk::MarkdownScanner::scan(doc.body, true), doc);
            }
        });
        // restart() returns the indexing time and sets the timer back to zero, so the elapsed()
        // printed below covers only the embedding.
        const qint64 indexed = timer.restart();
        qint64 chunks = 0;
        // Chunks are fetched up to 512 at a time, and the loop ends on an empty batch. It relies
        // on storeEmbeddings() taking the stored chunks out of what the next request returns,
        // which is why both calls pass the same embedder id.
        for (;;) {
            const auto batch = s->index->chunksNeedingEmbedding(s->embedder.id(), 512);
            if (batch.empty())
                break;
            QStringList texts;
            for (const auto& chunk : batch)
                texts.append(chunk.text);
            const auto vectors = s->embedder.embed(texts);
            std::vector<vesk::ChunkEmbedding> embeddings;
            // Vectors are matched to chunks by position: vectors[i] belongs to batch[i], since the
            // texts were appended in batch order.
            for (std::size_t i = 0; i < batch.size(); ++i)
                embeddings.push_back({batch[i].notePath, batch[i].ordinal, vectors[i], batch[i].text});
            s->index->storeEmbeddings(embeddings, s->embedder.id());
            chunks += qint64(batch.size());
        }
        std::printf("set-up: %d notes indexed in %lld ms; %lld chunks embedded and stored in %lld ms\n", noteCount,
                    static_cast<long long>(indexed), static_cast<long long>(chunks),
                    static_cast<long long>(timer.elapsed()));
        s->engine = std::make_unique<vesk::SearchEngine>(s->index);
        // The first scan loads the vector matrix; queries below measure the steady state.
        s->engine->semantic(s->embedder.embed({QStringLiteral("warm up")}).front(), std::nullopt, 1, 0);
        return s;
    }();
    return *made;
}

const QStringList queries = {"project meeting notes", "garden", "todo review", "install", "weekly plan"};

// Each iteration is one query; the per-query median is reported as the counter p50_ms.
void BM_Hybrid50(benchmark::State& state)
{
    Setup& s = setup();
    // The queries are embedded ahead of the loop, so a timed search does not include the
    // embedder's work.
    std::vector<std::vector<float>> vectors;
    for (const QString& query : queries)
        vectors.push_back(s.embedder.embed({query}).front());
    std::vector<double> times;
    std::size_t i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto hits = s.engine->hybrid(queries[int(i % queries.size())], vectors[i % vectors.size()], std::nullopt, 50);
        benchmark::DoNotOptimize(hits.data());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        ++i;
    }
    // The median needs sorted times. With an even count the upper of the two middle values is
    // taken, for example index 2 of 4.
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
}
BENCHMARK(BM_Hybrid50)->Unit(benchmark::kMillisecond);

void BM_AnchorRawFTS5(benchmark::State& state)
{
    Setup& s = setup();
    std::size_t i = 0;
    for (auto _ : state) {
        qint64 rows = 0;
        // FTS5 treats words separated by spaces as all required, and the limit of 50 matches the
        // number of hits asked of the hybrid search.
        s.index->query(QStringLiteral("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rank LIMIT 50"),
                       {vesk::SQLValue::text(queries[int(i % queries.size())])}, [&](const vesk::Row&) { ++rows; });
        benchmark::DoNotOptimize(rows);
        ++i;
    }
}
BENCHMARK(BM_AnchorRawFTS5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
