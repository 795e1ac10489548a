// The note index: a full build of generated vaults (10,000, 38,000 and 100,000 notes with frontmatter,
// links, tags, tasks and headings) beside a plain FTS5 bulk load of the same texts into a table with the
// same tokenizer; top-50 keyword searches with snippets beside the raw FTS5 MATCH ... ORDER BY bm25 LIMIT 50
// on the same index; one note reindex after a save; and the re-check at start of an unchanged vault (10,000
// and 100,000 notes) beside a stat walk of the same folder; searches while a full reindex writes (see
// searchDuringPass) beside the same searches at rest.
//
// Goals: build within 1.5x of the bulk load; search p50 within 2x of the raw query; a reindex under 5 ms;
// build time per note at 100,000 notes no worse than 1.2x that at 10,000; the re-check of the unchanged
// 100,000-note vault within 3x of the stat walk.
//
// The vaults live on disk under /var/tmp and are removed at exit. Generating the 100,000-note vault takes a
// while; run with --benchmark_filter to pick sizes.

#include "Generators/NoteGen.h"
#include "Index/NoteIndex.h"
#include "Index/NoteTokenizer.h"
#include "Index/SearchEngine.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/ProcessMemory.h"
#include "Reminders/ReminderQueries.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using namespace vesk;

// A word that only about one note in a thousand holds: the rare query.
const QString rareWord = QStringLiteral("zephyrine");

struct GeneratedVault {
    std::unique_ptr<QTemporaryDir> dir;
    QStringList paths; // vault-relative
    QStringList texts;
};

// `copy` tells apart vaults of the same size that a benchmark changes on disk.
GeneratedVault& vault(int notes, int copy = 0)
{
    static std::map<std::pair<int, int>, GeneratedVault> vaults;
    GeneratedVault& generated = vaults[{notes, copy}];
    if (generated.dir)
        return generated;
    generated.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-index-XXXXXX"));
    generated.texts = bench::scanNotes(notes, 1500, 7);
    for (int i = 0; i < notes; ++i) {
        if (i % 1000 == 17)
            generated.texts[i] += QStringLiteral("\nA ") + rareWord + QStringLiteral(" appears here.\n");
        const QString relative = QStringLiteral("f%1/n%2.md").arg(i % 100, 2, 10, QLatin1Char('0')).arg(i);
        generated.paths << relative;
        const QString path = generated.dir->path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generated.texts[i].toUtf8());
    }
    return generated;
}

// Inside the vault's ".vesk" folder, which the walk never enters, so it goes with the vault at exit.
QString indexFile(int notes) { return vault(notes).dir->path() + QStringLiteral("/.vesk/build/index.sqlite"); }

void removeIndex(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

void fullBuild(benchmark::State& state)
{
    const int notes = int(state.range(0));
    GeneratedVault& generated = vault(notes);
    const Vault v(generated.dir->path(), SyncProvider::none);
    for (auto _ : state) {
        state.PauseTiming();
        removeIndex(indexFile(notes));
        state.ResumeTiming();
        NoteIndex index(indexFile(notes));
        const ReindexSummary summary = index.fullReindex(v);
        benchmark::DoNotOptimize(summary.indexed);
    }
    state.counters["us_per_note"] = benchmark::Counter(double(state.iterations()) * double(notes),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The anchor: the same texts (file name as title, whole text as body) into a plain FTS5 table with unicode61
// (the tokenizer the note tokenizer hands every text without Chinese or Japanese to, which is all of these),
// in one transaction, on a file with the same journal settings.
void anchorFtsBulkLoad(benchmark::State& state)
{
    const int notes = int(state.range(0));
    GeneratedVault& generated = vault(notes);
    const QString file = generated.dir->path() + QStringLiteral("/.vesk/anchor.sqlite");
    QDir().mkpath(generated.dir->path() + QStringLiteral("/.vesk"));
    for (auto _ : state) {
        state.PauseTiming();
        removeIndex(file);
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(file).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;"
                         "CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize='unicode61 remove_diacritics 2');"
                         "BEGIN IMMEDIATE;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (title, body) VALUES (?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < notes; ++i) {
            const QByteArray title = generated.paths[i].toUtf8();
            const QByteArray body = generated.texts[i].toUtf8();
            sqlite3_bind_text(insert, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["us_per_note"] = benchmark::Counter(double(state.iterations()) * double(notes),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each size runs its anchor and then the full build, so every figure has its anchor beside it even when
// a run is cut short.
void registerBuilds()
{
    for (const int notes : {10000, 38000, 100000}) {
        benchmark::RegisterBenchmark("anchorFtsBulkLoad", anchorFtsBulkLoad)
            ->Arg(notes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        benchmark::RegisterBenchmark("fullBuild", fullBuild)
            ->Arg(notes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    }
}

// ---- The re-check at start of an unchanged vault ----

// The embedder id the prepared index's vectors carry; the session passes its own embedder's.
const QString benchProvider = QStringLiteral("bench-provider");

QString recheckIndexFile(int notes) { return vault(notes).dir->path() + QStringLiteral("/.vesk/recheck/index.sqlite"); }

// The index a previous run of the application left: every note indexed and every chunk embedded (with short
// vectors of 64 values, which keeps the file small; the queries below read no vector), then checked once
// more, as the next start finds it.
void prepareRecheckIndex(int notes)
{
    static std::set<int> prepared;
    if (!prepared.insert(notes).second)
        return;
    const Vault v(vault(notes).dir->path(), SyncProvider::none);
    const QString file = recheckIndexFile(notes);
    removeIndex(file);
    NoteIndex index(file);
    index.fullReindex(v);
    std::optional<IndexedChunk> after;
    for (;;) {
        const std::vector<IndexedChunk> chunks = index.chunksNeedingEmbedding(benchProvider, 4096, after);
        if (chunks.empty())
            break;
        std::vector<ChunkEmbedding> embeddings;
        embeddings.reserve(chunks.size());
        for (const IndexedChunk& chunk : chunks)
            embeddings.push_back({chunk.notePath, chunk.ordinal, std::vector<float>(64, float(chunk.ordinal + 1) / 7.0f), chunk.text});
        index.storeEmbeddings(embeddings, benchProvider);
        after = chunks.back();
    }
    index.fullReindex(v);
}

// What the session does at start over an index it finds: open it, run the full reindex over the vault, then
// the follow-ups of the rebuild (reminders and flagged notes for the window, the embedding provider check
// and the back-fill's first batch).
void recheckVesk(benchmark::State& state)
{
    const int notes = int(state.range(0));
    prepareRecheckIndex(notes);
    ReindexSummary summary;
    for (auto _ : state) {
        // A new vault object, as in a new process: the walk has no creation dates remembered.
        const Vault v(vault(notes).dir->path(), SyncProvider::none);
        NoteIndex index(recheckIndexFile(notes));
        summary = index.fullReindex(v);
        benchmark::DoNotOptimize(ReminderQueries::reminders(index, ReminderCalendar::current(), QDateTime::currentDateTimeUtc()).size());
        benchmark::DoNotOptimize(ReminderQueries::flaggedNotes(index).size());
        benchmark::DoNotOptimize(index.embeddingProviderChanged(benchProvider));
        benchmark::DoNotOptimize(index.chunksNeedingEmbedding(benchProvider, 16).size());
    }
    state.counters["changed"] = double(summary.indexed);
    state.counters["unchanged"] = double(summary.unchanged);
}

// The anchor: find listing every file of the vault with its size, modification time, change time and inode,
// run as a process whose output is read in full.
void recheckStatWalk(benchmark::State& state)
{
    const int notes = int(state.range(0));
    const QString root = vault(notes).dir->path();
    qint64 lines = 0;
    for (auto _ : state) {
        QProcess find;
        find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
                                            QStringLiteral("%s %T@ %C@ %i %p\\n")});
        find.waitForFinished(-1);
        lines = find.readAllStandardOutput().count('\n');
    }
    state.counters["files"] = double(lines);
}

void registerRechecks()
{
    for (const int notes : {10000, 100000}) {
        benchmark::RegisterBenchmark("recheck/StatWalk", recheckStatWalk)
            ->Arg(notes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        benchmark::RegisterBenchmark("recheck/Vesk", recheckVesk)
            ->Arg(notes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    }
}

// A built 38,000-note index shared by the search and reindex benchmarks.
std::shared_ptr<NoteIndex> builtIndex()
{
    static std::shared_ptr<NoteIndex> index;
    if (!index) {
        constexpr int notes = 38000;
        const Vault v(vault(notes).dir->path(), SyncProvider::none);
        const QString file = vault(notes).dir->path() + QStringLiteral("/.vesk/search/index.sqlite");
        removeIndex(file);
        index = std::make_shared<NoteIndex>(file);
        index->fullReindex(v);
    }
    return index;
}

struct QueryCase {
    const char* name;
    QString vesk;
    QString match;      // the raw FTS5 expression of the anchor
    bool tagFilter;     // the anchor joins the same tag condition
};

const std::vector<QueryCase>& queries()
{
    static const std::vector<QueryCase> cases = {
        {"rare", rareWord, QStringLiteral("\"zephyrine\"*"), false},
        {"common", QStringLiteral("budget"), QStringLiteral("\"budget\"*"), false},
        {"phrase", QStringLiteral("\"budget review\""), QStringLiteral("\"budget review\""), false},
        {"tag", QStringLiteral("meeting tag:kitchen"), QStringLiteral("\"meeting\"*"), true},
        {"prefix", QStringLiteral("mee"), QStringLiteral("\"mee\"*"), false},
    };
    return cases;
}

void keywordSearch(benchmark::State& state)
{
    const QueryCase& query = queries()[std::size_t(state.range(0))];
    state.SetLabel(query.name);
    const SearchEngine engine(builtIndex());
    const SearchQuery parsed = SearchQuery::parse(query.vesk);
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::vector<SearchHit> found = engine.keyword(parsed, 50);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(keywordSearch)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("p50", [](const std::vector<double>& v) {
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
});

// The anchor: the bare FTS5 query on its own connection to the same file.
void anchorFtsQuery(benchmark::State& state)
{
    const QueryCase& query = queries()[std::size_t(state.range(0))];
    state.SetLabel(query.name);
    const QString file = builtIndex()->fileURL();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The table's tokenizer, which also splits the query.
    NoteTokenizer::registerOn(db);
    const QByteArray sql = query.tagFilter
        ? QByteArray("SELECT t.note_path FROM notes_fts JOIN note_text t ON t.rowid = notes_fts.rowid WHERE notes_fts MATCH ? "
                     "AND EXISTS (SELECT 1 FROM tags g WHERE g.note_path = t.note_path AND (g.tag = 'kitchen' COLLATE NOCASE "
                     "OR g.tag LIKE 'kitchen/%')) ORDER BY bm25(notes_fts) LIMIT 50")
        : QByteArray("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY bm25(notes_fts) LIMIT 50");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    const QByteArray match = query.match.toUtf8();
    int rows = 0;
    for (auto _ : state) {
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.counters["hits"] = rows;
}
BENCHMARK(anchorFtsQuery)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("p50", [](const std::vector<double>& v) {
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
});

// One save: the text changes, is parsed and written with its links resolved, in a 38,000-note index.
void reindexAfterSave(benchmark::State& state)
{
    const std::shared_ptr<NoteIndex> index = builtIndex();
    GeneratedVault& generated = vault(38000);
    const Vault v(generated.dir->path(), SyncProvider::none);
    Note note;
    note.relativePath = generated.paths[123];
    note.url = v.url(note.relativePath);
    note.modified = QDateTime::currentDateTimeUtc();
    note.created = note.modified;
    int edit = 0;
    // The first resolution reads the name lookup and the stored target names, which later saves reuse.
    {
        const QString text = generated.texts[123] + QStringLiteral("\nwarm-up");
        const FrontmatterDoc doc(text);
        note.size = text.size();
        index->reindex(note, MarkdownScanner::scan(doc.body, true), doc);
    }
    for (auto _ : state) {
        const QString text = generated.texts[123] + QStringLiteral("\nedit ") + QString::number(++edit);
        const FrontmatterDoc doc(text);
        note.size = text.size();
        benchmark::DoNotOptimize(index->reindex(note, MarkdownScanner::scan(doc.body, true), doc));
    }
}
BENCHMARK(reindexAfterSave)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Searches while a full reindex writes: the five queries above, one after another with a 2 ms pause (a user
// typing is slower), on the window's search engine over the index being written, from the pass's start to
// its end; beside the same searches on the same index at rest. Argument 0: every note of a built index was
// rewritten on disk (a checkout, a sync); 1: a fresh pass into an empty index. Goal: during the pass, p95
// within 100 ms and the slowest within 300 ms.
void searchDuringPass(benchmark::State& state)
{
    const int notes = int(state.range(0));
    const bool fresh = state.range(1) == 1;
    state.SetLabel(fresh ? "fresh pass" : "every note rewritten");
    GeneratedVault& generated = vault(notes, 1);
    const Vault v(generated.dir->path(), SyncProvider::none);
    const QString file = generated.dir->path() + QStringLiteral("/.vesk/pass/index.sqlite");
    QDir().mkpath(QFileInfo(file).absolutePath());
    removeIndex(file);
    std::vector<SearchQuery> parsed;
    for (const QueryCase& query : queries())
        parsed.push_back(SearchQuery::parse(query.vesk));
    const auto timedSearch = [&](const SearchEngine& engine, std::size_t i) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<SearchHit> found = engine.keyword(parsed[i % parsed.size()], 50);
        benchmark::DoNotOptimize(found.data());
        return double(timer.nsecsElapsed()) / 1e6;
    };
    std::vector<double> idle;
    std::vector<double> during;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeIndex(file);
        auto index = std::make_shared<NoteIndex>(file);
        if (!fresh) {
            index->fullReindex(v);
            for (int i = 0; i < notes; ++i) {
                QFile note(generated.dir->path() + u'/' + generated.paths[i]);
                if (note.open(QIODevice::WriteOnly))
                    note.write((generated.texts[i] + QStringLiteral("\nrewritten %1\n").arg(++round)).toUtf8());
            }
        }
        const SearchEngine engine(index);
        state.ResumeTiming();
        std::atomic<bool> done {false};
        std::thread pass([&] {
            index->fullReindex(v);
            done = true;
        });
        for (std::size_t i = 0; !done; ++i) {
            during.push_back(timedSearch(engine, i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pass.join();
        state.PauseTiming();
        for (std::size_t i = 0; i < 250; ++i)
            idle.push_back(timedSearch(engine, i));
        state.ResumeTiming();
    }
    state.counters["searches"] = double(during.size());
    state.counters["pass_p50_ms"] = percentile(during, 0.5);
    state.counters["pass_p95_ms"] = percentile(during, 0.95);
    state.counters["pass_max_ms"] = percentile(during, 1.0);
    state.counters["idle_p50_ms"] = percentile(idle, 0.5);
    state.counters["idle_p95_ms"] = percentile(idle, 0.95);
    state.counters["idle_max_ms"] = percentile(idle, 1.0);
}
BENCHMARK(searchDuringPass)->Args({38000, 0})->Args({38000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program does (main.cpp): searches beside a pass's writes take no mutex of SQLite's at each
    // allocation.
    vesk::processmemory::stopSQLiteMemoryStatistics();
    QLoggingCategory::setFilterRules(QStringLiteral("com.harlund.vesk.*=false"));
    registerBuilds();
    registerRechecks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
