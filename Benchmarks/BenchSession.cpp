// The open vault end to end, at 10,000 generated notes on disk (under /var/tmp), each figure beside an anchor
// timed in the same run on the same data:
//   Open/Vesk          Workspace::open until the note list is published      anchor Open/PlainListing
//                      (the plain Vault listing of the same folder)          goal ≤ 3× the anchor
//   Reload/Vesk        Workspace::reload on a warm cache                     anchor Reload/PlainListing; < 100 ms
//   Save50K/Vesk       the session's save of a 50 KB note (write + reindex)  anchor Save50K/PlainWrite
//                      p95 in the counters                                   p95 < 15 ms
//   Keystroke/Vesk     the sidebar search of each prefix of a typed query     anchor Keystroke/RawFTS5
//                      p95 in the counters                                   p95 < 20 ms
//   PeakRSS/N          peak resident memory with N (10,000 / 38,000) notes open, indexed and embedded,
//                      first start and warm start, beside the same process   ≤ 150 MB / ≤ 200 MB
//                      with an empty vault open (MB counters); the index
//                      file plus its log after the back-fill beside the      ≤ 4× the Markdown
//                      vault's Markdown bytes
//
// The session runs with its real index, watcher and default embedder; each vault is generated once per run.

#include "Generators/BenchData.h"
#include "Generators/NoteGen.h"
#include "Generators/VaultGen.h"
#include "Index/NoteIndex.h"
#include "Index/NoteTokenizer.h"
#include "Platform/ProcessMemory.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"
#include "Model/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

using namespace vesk;

QString generated(int notes)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[notes];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-session-XXXXXX"));
        bench::VaultShape shape;
        shape.notes = notes;
        shape.folders = std::max(1, notes / 10);
        if (!dir->isValid() || !bench::generateVault(dir->path(), shape))
            return {};
    }
    return dir->path();
}

Workspace::Options options(const QString& settings)
{
    Workspace::Options o;
    o.settingsFile = settings;
    o.session.settingsFile = settings;
    return o;
}

// Runs the event loop until `done` holds (at most a minute).
bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

// A workspace on the vault with its listing published and its start-up rebuild ended.
std::unique_ptr<Workspace> openedWorkspace(const QString& root, std::size_t notes)
{
    auto workspace = std::make_unique<Workspace>(options(root + QStringLiteral("/.vesk/bench-settings.ini")));
    workspace->open(root);
    until([&] { return workspace->notes().size() >= notes && workspace->session() && !workspace->session()->indexing(); });
    return workspace;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// ---- Open until the note list is published ----

void openVesk(benchmark::State& state)
{
    const QString root = generated(10000);
    if (root.isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    openedWorkspace(root, 10000); // the index is built once, so every timed opening finds it current
    for (auto _ : state) {
        Workspace workspace(options(root + QStringLiteral("/.vesk/bench-settings.ini")));
        QElapsedTimer timer;
        timer.start();
        workspace.open(root);
        until([&] { return workspace.notes().size() >= 10000; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        until([&] { return !workspace.session()->indexing(); }); // the rebuild does not spill into the next
        state.ResumeTiming();
    }
}
BENCHMARK(openVesk)->Name("Open/Vesk")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void openPlainListing(benchmark::State& state)
{
    const Vault vault(generated(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(vault.enumerateNotes().size());
}
BENCHMARK(openPlainListing)->Name("Open/PlainListing")->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- reload, warm ----

void reloadVesk(benchmark::State& state)
{
    auto workspace = openedWorkspace(generated(10000), 10000);
    for (auto _ : state)
        workspace->reload();
}
BENCHMARK(reloadVesk)->Name("Reload/Vesk")->Iterations(10)->Unit(benchmark::kMillisecond);

void reloadPlainListing(benchmark::State& state)
{
    const Vault vault(generated(10000));
    for (auto _ : state)
        benchmark::DoNotOptimize(vault.enumerateNotes().size());
}
BENCHMARK(reloadPlainListing)->Name("Reload/PlainListing")->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- Save of a 50 KB note ----

QString fiftyKB(int variant)
{
    bench::Random random(std::uint64_t(99 + variant));
    QString text = QStringLiteral("# Long note\n\n");
    while (text.size() < 50 * 1024) {
        for (int i = 0; i < 12; ++i)
            text += bench::word(random) + u' ';
        text += QStringLiteral("\n\n");
    }
    return text;
}

void saveVesk(benchmark::State& state)
{
    const QString root = generated(10000);
    auto workspace = openedWorkspace(root, 10000);
    VaultSession* session = workspace->session();
    const QString path = QStringLiteral("Bench long note.md");
    QString baseline = fiftyKB(0);
    session->saveEditorText(baseline, path, std::nullopt, false);
    std::vector<double> times;
    int variant = 1;
    for (auto _ : state) {
        ++variant;
        const QString text = fiftyKB(variant % 8) + QString::number(variant);
        QElapsedTimer timer;
        timer.start();
        session->saveEditorText(text, path, baseline, false);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        baseline = text;
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(saveVesk)->Name("Save50K/Vesk")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void savePlainWrite(benchmark::State& state)
{
    const QString file = generated(10000) + QStringLiteral("/Bench plain write.md");
    std::vector<double> times;
    int variant = 1;
    for (auto _ : state) {
        ++variant;
        const QString text = fiftyKB(variant % 8) + QString::number(variant);
        QElapsedTimer timer;
        timer.start();
        AtomicWrite::write(text, file);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    QFile::remove(file);
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(savePlainWrite)->Name("Save50K/PlainWrite")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// ---- Sidebar search, one search per keystroke ----

const QStringList& typedQueries()
{
    static const QStringList queries{QStringLiteral("garden plan"), QStringLiteral("kitchen"), QStringLiteral("meeting notes")};
    return queries;
}

void keystrokeVesk(benchmark::State& state)
{
    auto workspace = openedWorkspace(generated(10000), 10000);
    VaultSession* session = workspace->session();
    std::vector<double> times;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const QString& query : typedQueries())
            for (qsizetype n = 1; n <= query.size(); ++n) {
                QElapsedTimer timer;
                timer.start();
                auto future = session->searchNotes(query.left(n), 50);
                future.waitForFinished();
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                hits += future.result().size();
            }
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["hits"] = double(hits);
}
BENCHMARK(keystrokeVesk)->Name("Keystroke/Vesk")->Iterations(5)->Unit(benchmark::kMillisecond);

void keystrokeRawFts(benchmark::State& state)
{
    auto workspace = openedWorkspace(generated(10000), 10000);
    const QString file = workspace->session()->index()->fileURL();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    NoteTokenizer::registerOn(db); // the table's tokenizer
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? ORDER BY bm25(notes_fts) LIMIT 50", -1,
                       &statement, nullptr);
    std::vector<double> times;
    for (auto _ : state) {
        for (const QString& query : typedQueries())
            for (qsizetype n = 1; n <= query.size(); ++n) {
                QStringList terms;
                for (const QString& term : query.left(n).split(u' ', Qt::SkipEmptyParts))
                    terms << u'"' + term + QStringLiteral("\"*");
                const QByteArray match = terms.join(u' ').toUtf8();
                QElapsedTimer timer;
                timer.start();
                sqlite3_reset(statement);
                sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
                while (sqlite3_step(statement) == SQLITE_ROW) {
                }
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(keystrokeRawFts)->Name("Keystroke/RawFTS5")->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- Peak memory and index size with a vault open, indexed and embedded ----
// Run each alone (--benchmark_filter=PeakRSS/10000) for a figure not raised by the other benchmarks' vaults.
// The anchor is the same process with an empty vault open; the first start builds the index and all the
// embeddings, the warm start opens the finished index again. Each start ends with one sidebar search, which
// loads the vectors that semantic search holds in memory.

qint64 fileBytes(const QString& path) { return QFileInfo(path).exists() ? QFileInfo(path).size() : 0; }

qint64 markdownBytes(const QString& root)
{
    qint64 total = 0;
    QDirIterator files(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += files.nextFileInfo().size();
    return total;
}

// Opens the vault, waits for the rebuild and the embedding back-fill to end, searches once; the peak
// resident size of all that in MB.
double peakOfSession(const QString& root, std::size_t notes, std::unique_ptr<Workspace>* keep = nullptr)
{
    processmemory::returnFreed();
    bench::resetPeak();
    auto workspace = std::make_unique<Workspace>(options(root + QStringLiteral("/.vesk/bench-settings.ini")));
    workspace->open(root);
    const bool settled = QTest::qWaitFor([&] {
        VaultSession* session = workspace->session();
        return workspace->notes().size() >= notes && session && !session->status().isEmpty() && !session->indexing()
            && !session->embeddingRunning();
    }, 30 * 60 * 1000);
    if (!settled)
        return -1;
    auto search = workspace->session()->searchNotes(QStringLiteral("garden plan"), 50);
    search.waitForFinished();
    benchmark::DoNotOptimize(search.result().size());
    QTest::qWait(500); // the folder refresh settles
    const double peak = double(bench::statusKiB("VmHWM:")) / 1024;
    if (keep)
        *keep = std::move(workspace);
    return peak;
}

// Notes of about 4 KB each (the note-scan generator's: frontmatter, headings, links, tasks, code), written
// a thousand at a time so that the generator's texts never all sit in memory.
QString generatedFull(int notes)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[notes];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-session-full-XXXXXX"));
        if (!dir->isValid())
            return {};
        for (int first = 0; first < notes; first += 1000) {
            const QStringList texts = bench::scanNotes(std::min(1000, notes - first), 4096, std::uint64_t(7 + first));
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const int n = first + int(i);
                const QString path = dir->path() + QStringLiteral("/f%1/n%2.md").arg(n % 100, 2, 10, QLatin1Char('0')).arg(n);
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(texts[i].toUtf8()) < 0)
                    return {};
            }
        }
    }
    return dir->path();
}

void peakRss(benchmark::State& state)
{
    const auto notes = std::size_t(state.range(0));
    const QString root = generatedFull(int(notes));
    QTemporaryDir emptyVault(QStringLiteral("/var/tmp/vesk-bench-empty-XXXXXX"));
    if (root.isEmpty() || !emptyVault.isValid()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const QString indexFile = NoteIndex::indexLocation(root);
    for (auto _ : state) {
        const double anchor = peakOfSession(emptyVault.path(), 0);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(indexFile + QLatin1String(suffix));
        std::unique_ptr<Workspace> first;
        const double firstStart = peakOfSession(root, notes, &first);
        // The index as the back-fill left it, with the session still open.
        const qint64 index = fileBytes(indexFile);
        const qint64 log = fileBytes(indexFile + QStringLiteral("-wal"));
        first.reset();
        const double warmStart = peakOfSession(root, notes);
        const qint64 markdown = markdownBytes(root);
        state.counters["anchor_empty_vault_peak_MB"] = anchor;
        state.counters["first_start_peak_MB"] = firstStart;
        state.counters["warm_start_peak_MB"] = warmStart;
        state.counters["index_MB"] = double(index) / 1e6;
        state.counters["wal_MB"] = double(log) / 1e6;
        state.counters["markdown_MB"] = double(markdown) / 1e6;
        state.counters["index_plus_wal_per_markdown"] = markdown > 0 ? double(index + log) / double(markdown) : 0;
    }
}
BENCHMARK(peakRss)->Name("PeakRSS")->Arg(10000)->Arg(38000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program does (main.cpp).
    vesk::processmemory::limitArenas();
    vesk::processmemory::stopSQLiteMemoryStatistics();
    // The index and the held text live under the data folder: keep them out of the user's own.
    QTemporaryDir data(QStringLiteral("/var/tmp/vesk-bench-data-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
