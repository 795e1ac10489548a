// Exporting a vault of 10,000 generated notes in 1,000 folders, each figure beside an anchor timed in the
// same run:
//   - the Markdown vault export (wikilinks rewritten, attachments copied) beside `cp -r` of the vault
//     (counter "vs_cp": the export's time over the copy's; goal ≤ 2);
//   - the export parser plus the HTML renderer over every note beside cmark-gfm turning the same notes into
//     HTML (counter "vs_cmark": Vesk's time over cmark-gfm's);
//   - the JSON vault export's peak memory (the rise of the resident set's high-water mark, which the run
//     resets first) beside the size of the vault's notes (counters "peak_MB" and "notes_MB").
//
// The vault and the destinations live on disk (under /var/tmp), not on tmpfs.

#include "Export/Exporter.h"
#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Generators/VaultGen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmark-gfm.h>

#include <memory>

namespace {

using namespace vesk;

const QString& benchVaultRoot()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-export-XXXXXX"));
        if (dir->isValid() && QDir(dir->path()).mkpath(QStringLiteral("Vault"))
            && bench::generateVault(dir->path() + QStringLiteral("/Vault")))
            root = dir->path() + QStringLiteral("/Vault");
    }
    return root;
}

void removeExportTree(const QString& path)
{
    QDir(path).removeRecursively();
}

void markdownVaultExportBesideCopy(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    ExportOptions options;
    options.resolveWikilinks = true;
    const Exporter exporter(Vault(benchVaultRoot(), SyncProvider::none), options);
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString made = exporter.exportVault(ExportFormat::markdown, out.path());
        vesk += double(timer.nsecsElapsed());
        state.PauseTiming();
        removeExportTree(made);
        const QString copy = out.path() + QStringLiteral("/copy");
        state.ResumeTiming();
        timer.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), benchVaultRoot(), copy});
        anchor += double(timer.nsecsElapsed());
        state.PauseTiming();
        removeExportTree(copy);
        state.ResumeTiming();
    }
    state.counters["export_ms"] = vesk / double(state.iterations()) / 1e6;
    state.counters["cp_ms"] = anchor / double(state.iterations()) / 1e6;
    state.counters["vs_cp"] = vesk / anchor;
}
BENCHMARK(markdownVaultExportBesideCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

struct BenchNotes {
    std::vector<QString> bodies;
    std::vector<QByteArray> utf8;
    qint64 bytes = 0;
};

const BenchNotes& benchNotes()
{
    static BenchNotes notes = [] {
        BenchNotes loaded;
        const Vault vault(benchVaultRoot(), SyncProvider::none);
        for (const Note& note : vault.enumerateNotes()) {
            QFile file(note.url);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            loaded.utf8.push_back(bytes);
            loaded.bodies.push_back(QString::fromUtf8(bytes));
            loaded.bytes += bytes.size();
        }
        return loaded;
    }();
    return notes;
}

void parseAndRenderBesideCmark(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const BenchNotes& notes = benchNotes();
    const Vault vault(benchVaultRoot(), SyncProvider::none);
    const LinkResolver resolver(vault);
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString& body : notes.bodies) {
            AssetInliner assets(resolver);
            HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
            benchmark::DoNotOptimize(renderer.render(MarkupParser::blocks(body)).size());
        }
        vesk += double(timer.nsecsElapsed());
        timer.restart();
        for (const QByteArray& text : notes.utf8) {
            char* html = cmark_markdown_to_html(text.constData(), size_t(text.size()), CMARK_OPT_DEFAULT);
            benchmark::DoNotOptimize(html);
            free(html);
        }
        anchor += double(timer.nsecsElapsed());
    }
    state.counters["vesk_MB/s"] = double(notes.bytes) * double(state.iterations()) / vesk * 1e3;
    state.counters["cmark_MB/s"] = double(notes.bytes) * double(state.iterations()) / anchor * 1e3;
    state.counters["vs_cmark"] = vesk / anchor;
}
BENCHMARK(parseAndRenderBesideCmark)->Unit(benchmark::kMillisecond)->Iterations(3);

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void jsonVaultExportPeakMemory(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    const Exporter exporter(Vault(benchVaultRoot(), SyncProvider::none), ExportOptions{});
    qint64 notesBytes = 0;
    for (const Note& note : exporter.vault().enumerateNotes())
        notesBytes += note.size;
    qint64 rise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // resets the high-water mark to the current resident set
        reset.close();
        const qint64 before = statusKilobytes("VmRSS:");
        state.ResumeTiming();
        const QString made = exporter.exportVault(ExportFormat::json, out.path());
        state.PauseTiming();
        rise = std::max(rise, statusKilobytes("VmHWM:") - before);
        QFile::remove(made);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(rise) / 1024.0;
    state.counters["notes_MB"] = double(notesBytes) / 1e6;
}
BENCHMARK(jsonVaultExportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
