// The sidebar's hybrid search at 38,000 notes of about 1 KB, every chunk embedded by the on-device
// embedder: top 50 for a handful of queries, keyword search fused with the semantic scan. The anchor is
// the raw FTS5 query of the same words against the same index.
//
// The prepared index (notes written, every chunk embedded) is kept in the build tree under a name made of
// the generator's parameters and the embedder's id, and reused by later runs; set-up time is printed.

#include "Generators/NoteGen.h"
#include "Index/LocalEmbedding.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int noteCount = 38000;
constexpr int noteSize = 1024;
constexpr int seed = 31;

struct Setup {
    std::shared_ptr<vesk::NoteIndex> index;
    std::unique_ptr<vesk::SearchEngine> engine;
    vesk::LocalEmbedding embedder{QStringLiteral("en")};
};

// Next to this program: <build>/Benchmarks/bench-cache/hybrid-<notes>-<size>-<seed>-<embedder>.sqlite.
QString cachedIndexPath(const QString& embedderID)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString name = QStringLiteral("hybrid-%1-%2-%3-%4.sqlite").arg(noteCount).arg(noteSize).arg(seed).arg(embedderID);
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'.'))
            c = u'_';
    return QFileInfo(program).absolutePath() + QStringLiteral("/bench-cache/") + name;
}

void removeIndexFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// Writes every note and embeds every chunk into a new index at `file`.
void prepare(vesk::NoteIndex& index, const vesk::LocalEmbedding& embedder, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    const QStringList notes = vesk::bench::scanNotes(noteCount, noteSize, seed);
    index.transaction([&] {
        for (int i = 0; i < notes.size(); ++i) {
            vesk::Note note;
            note.relativePath = QStringLiteral("Folder %1/Note %2.md").arg(i % 200).arg(i);
            note.url = folder + u'/' + note.relativePath;
            note.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
            note.created = note.modified;
            note.size = notes[i].size();
            const vesk::FrontmatterDoc doc(notes[i]);
            index.reindex(note, vesk::MarkdownScanner::scan(doc.body, true), doc);
        }
    });
    const qint64 indexed = timer.restart();
    qint64 chunks = 0;
    for (;;) {
        const auto batch = index.chunksNeedingEmbedding(embedder.id(), 512);
        if (batch.empty())
            break;
        QStringList texts;
        for (const auto& chunk : batch)
            texts.append(chunk.text);
        const auto vectors = embedder.embed(texts);
        std::vector<vesk::ChunkEmbedding> embeddings;
        for (std::size_t i = 0; i < batch.size(); ++i)
            embeddings.push_back({batch[i].notePath, batch[i].ordinal, vectors[i], batch[i].text});
        index.storeEmbeddings(embeddings, embedder.id());
        chunks += qint64(batch.size());
    }
    std::printf("set-up: %d notes indexed in %lld ms; %lld chunks embedded and stored in %lld ms\n", noteCount,
                static_cast<long long>(indexed), static_cast<long long>(chunks), static_cast<long long>(timer.elapsed()));
}

Setup& setup()
{
    static Setup* made = [] {
        auto* s = new Setup;
        QElapsedTimer timer;
        timer.start();
        const QString file = cachedIndexPath(s->embedder.id());
        QDir().mkpath(QFileInfo(file).absolutePath());
        s->index = std::make_shared<vesk::NoteIndex>(file);
        // A cached index is used when it holds every note with every chunk embedded (an index of another
        // schema version opens empty and is made again).
        const bool complete = s->index->noteCount() == noteCount && s->index->chunkCount() > 0
                              && s->index->embeddedChunkCount() == s->index->chunkCount()
                              && !s->index->embeddingProviderChanged(s->embedder.id());
        if (complete) {
            std::printf("set-up: cached index %s opened in %lld ms\n", qPrintable(file),
                        static_cast<long long>(timer.elapsed()));
        } else {
            s->index.reset();
            const QString partial = file + QStringLiteral(".partial");
            removeIndexFiles(file);
            removeIndexFiles(partial);
            {
                vesk::NoteIndex fresh(partial);
                prepare(fresh, s->embedder, QFileInfo(file).absolutePath());
                fresh.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
            // The checkpoint moved everything into the main file; the closed connection's -wal and -shm go.
            QFile::remove(partial + QStringLiteral("-wal"));
            QFile::remove(partial + QStringLiteral("-shm"));
            QFile::rename(partial, file);
            s->index = std::make_shared<vesk::NoteIndex>(file);
        }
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
        s.index->query(QStringLiteral("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY rank LIMIT 50"),
                       {vesk::SQLValue::text(queries[int(i % queries.size())])}, [&](const vesk::Row&) { ++rows; });
        benchmark::DoNotOptimize(rows);
        ++i;
    }
}
BENCHMARK(BM_AnchorRawFTS5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
