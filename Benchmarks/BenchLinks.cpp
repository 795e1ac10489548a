// The links pane's queries over a generated 10,000-note index, each beside an anchor timed in the same run on
// the same index file:
//   - the links of a hub that 1,000 notes link to (outgoing links, then backlinks with their context lines),
//     beside the backlink SQL run by the `sqlite3` shell (counter "vs_sqlite3"; goal ≤ 3);
//   - the unlinked-mention scan of a name that 5,000 notes contain (only inside links, so the scan reads up to
//     its 1,500-note limit), beside the prefilter's LIKE run by the `sqlite3` shell plus one pass of the name's
//     expression over the same 1,500 bodies held in memory (counter "vs_like_regex"; goal ≤ 2);
//   - the index part of a save (one note re-indexed) while mention scans run on another thread, its p95 beside
//     the p95 of the same saves with nothing else running (counter "vs_idle"; goal ≤ 1.3).
//
// The vault and its index live under /var/tmp and are removed afterwards. Needs `sqlite3` on the PATH.

#include "Generators/BenchData.h"

#include "Index/NoteIndex.h"
#include "Links/LinkQueries.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Platform/ProcessMemory.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace vesk;
using bench::secondsPerCall;

struct LinksBenchVault {
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<NoteIndex> index;
    QString root;
};

LinksBenchVault& linksBenchVault()
{
    static LinksBenchVault vault = [] {
        LinksBenchVault made;
        made.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-links-XXXXXX"));
        made.root = made.dir->path() + QStringLiteral("/Vault");
        bench::Random random(5);
        for (int k = 0; k < 10000; ++k) {
            QString text = QStringLiteral("# Note %1\n\n").arg(k);
            for (int line = 0; line < 6; ++line) {
                for (int w = 0; w < 12; ++w)
                    text += bench::word(random) + u' ';
                text += u'\n';
                if (line == 2 && k < 1000)
                    text += QStringLiteral("See [[Hub]] for the overview.\n");
                if (line == 4 && k >= 1000 && k < 6000)
                    text += QStringLiteral("Filed under [[Atlas]] last week.\n");
            }
            const QString path = made.root + QStringLiteral("/n%1/note%2.md").arg(k / 100, 3, 10, QLatin1Char('0')).arg(k);
            QDir().mkpath(path.left(path.lastIndexOf(u'/')));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(text.toUtf8());
        }
        for (const char* name : {"Hub", "Atlas"}) {
            QFile file(made.root + u'/' + QString::fromLatin1(name) + QStringLiteral(".md"));
            if (file.open(QIODevice::WriteOnly))
                file.write("[[Elsewhere]]\n");
        }
        const Vault vault(made.root, SyncProvider::none);
        made.index = std::make_shared<NoteIndex>(vault);
        made.index->fullReindex(vault);
        return made;
    }();
    return vault;
}

// The sqlite3 shell running `sql` on the index file (read-only), its output read and dropped.
bool linksBenchShell(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql});
    shell.waitForFinished(-1);
    benchmark::DoNotOptimize(shell.readAllStandardOutput().size());
    return shell.exitCode() == 0;
}

QString linksBenchQuoted(const QString& text) { return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\''; }

void BM_HubLinks(benchmark::State& state)
{
    LinksBenchVault& vault = linksBenchVault();
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    const LinkQueries queries(vault.index);
    const QString hub = QStringLiteral("Hub.md");
    for (auto _ : state) {
        benchmark::DoNotOptimize(queries.outgoingLinks(hub).size());
        benchmark::DoNotOptimize(queries.backlinks(hub).size());
    }
    const double vesk = secondsPerCall([&] {
        benchmark::DoNotOptimize(queries.outgoingLinks(hub).size());
        benchmark::DoNotOptimize(queries.backlinks(hub).size());
    });
    const QString sql = QStringLiteral("SELECT l.source_path, l.target_name, l.is_embed, n.title FROM links l JOIN notes n ON "
                                       "n.relative_path = l.source_path WHERE l.target_resolved_path = %1 AND l.source_path <> %1")
                            .arg(linksBenchQuoted(hub));
    const double shell = secondsPerCall([&] { linksBenchShell(vault.index->fileURL(), sql); });
    state.counters["backlinks"] = double(queries.backlinks(hub).size());
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["sqlite3_ms"] = shell * 1e3;
    state.counters["vs_sqlite3"] = vesk / shell;
}
BENCHMARK(BM_HubLinks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MentionScan(benchmark::State& state)
{
    LinksBenchVault& vault = linksBenchVault();
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    const LinkQueries queries(vault.index);
    const QString atlas = QStringLiteral("Atlas.md");
    UnlinkedMentionScan scan;
    for (auto _ : state)
        scan = queries.unlinkedMentions(atlas);
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(queries.unlinkedMentions(atlas).searchedNotes); });

    QString sql = LinkQueries::prefilterSQL();
    sql.replace(sql.indexOf(u'?'), 1, linksBenchQuoted(atlas));
    sql.replace(sql.indexOf(u'?'), 1, linksBenchQuoted(QStringLiteral("%Atlas%")));
    const double like = secondsPerCall([&] { linksBenchShell(vault.index->fileURL(), sql); });
    // The same bodies the scan reads, held in memory, each searched once with the name's expression.
    QStringList paths;
    vault.index->query(QStringLiteral("SELECT note_path FROM note_text WHERE body LIKE '%Atlas%' ORDER BY note_path LIMIT 1500"),
                       {}, [&](const Row& row) { paths << row.text(0); });
    QStringList bodies;
    for (const QString& path : std::as_const(paths))
        bodies << vault.index->body(path).value_or(QString());
    const QRegularExpression expression(LinkQueries::mentionPattern(QStringLiteral("Atlas")),
                                        QRegularExpression::CaseInsensitiveOption);
    const double regex = secondsPerCall([&] {
        int count = 0;
        for (const QString& body : std::as_const(bodies))
            for (QRegularExpressionMatchIterator it = expression.globalMatch(body); it.hasNext(); it.next())
                ++count;
        benchmark::DoNotOptimize(count);
    });
    state.counters["candidates"] = double(scan.candidateNotes);
    state.counters["searched"] = double(scan.searchedNotes);
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["like_ms"] = like * 1e3;
    state.counters["regex_ms"] = regex * 1e3;
    state.counters["vs_like_regex"] = vesk / (like + regex);
}
BENCHMARK(BM_MentionScan)->Unit(benchmark::kMillisecond)->Iterations(3);

double linksBenchP95(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::size_t(double(samples.size() - 1) * 0.95)];
}

void BM_SaveDuringMentionScan(benchmark::State& state)
{
    LinksBenchVault& vault = linksBenchVault();
    Note note;
    note.relativePath = QStringLiteral("n000/note5.md");
    note.url = vault.root + u'/' + note.relativePath;
    note.title = QStringLiteral("note5");
    note.modified = QDateTime::currentDateTimeUtc();
    note.created = note.modified;
    int round = 0;
    const auto saves = [&](int count, std::vector<double>& samples) {
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("# Note 5\n\nEdited %1 times, see Atlas.\n").arg(++round);
            const FrontmatterDoc doc(text);
            const NoteScan scan = MarkdownScanner::scan(doc.body, true);
            note.size = text.size();
            const auto start = std::chrono::steady_clock::now();
            vault.index->reindex(note, scan, doc);
            samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    };
    // Idle and busy saves alternate in rounds, so that a slow spell of the machine falls on both alike.
    double idle = 0, busy = 0;
    for (auto _ : state) {
        std::vector<double> idleSamples, busySamples;
        for (int r = 0; r < 5; ++r) {
            saves(100, idleSamples);
            std::atomic<bool> stop = false;
            std::thread scanner([&] {
                const LinkQueries queries(vault.index, [&] { return stop.load(); });
                while (!stop.load())
                    benchmark::DoNotOptimize(queries.unlinkedMentions(QStringLiteral("Atlas.md")).candidateNotes);
            });
            saves(100, busySamples);
            stop = true;
            scanner.join();
        }
        idle = linksBenchP95(idleSamples);
        busy = linksBenchP95(busySamples);
    }
    state.counters["idle_p95_ms"] = idle * 1e3;
    state.counters["scan_p95_ms"] = busy * 1e3;
    state.counters["vs_idle"] = busy / idle;
}
BENCHMARK(BM_SaveDuringMentionScan)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // As the program does (main.cpp): a save beside a scan's reads takes no mutex of SQLite's at each allocation.
    vesk::processmemory::limitArenas();
    vesk::processmemory::stopSQLiteMemoryStatistics();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
