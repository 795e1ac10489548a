// The Obsidian import of a vault of 10,000 notes (about 50 MB in 100 folders, with a ".obsidian" folder and
// a few callouts), beside `cp -r` of the same folder timed in the same run:
//   - "vs_cp": plan (every note read once to count callouts) and copying run, with the run's one sync;
//   - "vs_cp_nosync": the same with syncing off, the work itself against cp's (which syncs nothing);
//   - "run_vs_cp": the copying run alone, with its sync.
//
// Files live under /var/tmp and are removed afterwards.

#include "Generators/BenchData.h"
#include "Import/ObsidianImporter.h"
#include "Import/Unarchive.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace vesk;

// Runs the work once and returns its wall time in seconds, so 1,500,000,000 ns gives 1.5; the
// counters below multiply by 1e3 to show milliseconds.
template <typename Work>
double obsidianTimeOnce(Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Fills the folder from a fixed seed, so repeated runs build the same text. It stops at the first
// file that cannot be opened or written in full and returns false, leaving what was already
// written for the caller's temporary folder to clear away.
bool writeVault(const QString& root, int notes, qsizetype noteBytes)
{
    bench::Random random(11);
    QDir().mkpath(root + QStringLiteral("/.obsidian"));
    QFile settings(root + QStringLiteral("/.obsidian/community-plugins.json"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(R"(["dataview", "calendar"])") < 0)
        return false;
    for (int n = 0; n < notes; ++n) {
        QByteArray text = "# Note " + QByteArray::number(n) + "\n\n";
        // One note in twenty gets a callout: 500 of 10,000.
        if (n % 20 == 0)
            text += "> [!note] Remember\n> this\n\n";
        // Whole words are added until the size is reached, so a note ends at or slightly over
        // noteBytes, not exactly on it.
        while (text.size() < noteBytes)
            text += bench::word(random).toUtf8() + (random.below(12) == 0 ? "\n\n" : " ");
        // Integer division puts 100 notes in each folder: note 250 goes to "Folder 2/Note 250.md".
        const QString path = root + QStringLiteral("/Folder %1/Note %2.md").arg(n / 100).arg(n);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
    }
    return true;
}

void BM_ObsidianCopy10kNotes(benchmark::State& state)
{
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-obsidian-XXXXXX"));
    const QString source = dir.path() + QStringLiteral("/My Vault");
    if (cp.isEmpty() || !writeVault(source, 10'000, 5'000)) {
        state.SkipWithError("the vault could not be written");
        return;
    }
    // The vault shares the temporary folder with the source, so the importer and cp both write to
    // the same place on disk.
    const QString vaultRoot = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vaultRoot);
    const Vault vault{vaultRoot};
    const QDateTime day(QDate(2025, 3, 1), QTime(12, 0));
    const QString destination = vaultRoot + QStringLiteral("/Imported");

    // Each figure keeps its fastest round; the huge start value gives way to the first
    // measurement.
    double whole = 1e30;
    double wholeNoSync = 1e30;
    double runOnly = 1e30;
    double tool = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            whole = std::min(whole, obsidianTimeOnce([&] {
                ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, day);
                // The plan is made inside the timed call, so this figure covers both planning and
                // copying.
                benchmark::DoNotOptimize(importer.run(importer.plan(source), vault).notesWritten);
            }));
            Unarchive::removeScratch(destination);

            // The switch outlives this importer, so it must be turned on again before the run
            // below, whose figure includes the sync.
            AtomicWrite::setSyncEnabled(false);
            wholeNoSync = std::min(wholeNoSync, obsidianTimeOnce([&] {
                ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, day);
                benchmark::DoNotOptimize(importer.run(importer.plan(source), vault).notesWritten);
            }));
            AtomicWrite::setSyncEnabled(true);
            Unarchive::removeScratch(destination);

            ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, day);
            // Planned outside the clock, so only the copying is timed.
            const ImportPlan plan = importer.plan(source);
            runOnly = std::min(runOnly, obsidianTimeOnce([&] { benchmark::DoNotOptimize(importer.run(plan, vault).notesWritten); }));
            Unarchive::removeScratch(destination);

            const QString copy = vaultRoot + QStringLiteral("/Copy");
            tool = std::min(tool, obsidianTimeOnce([&] { QProcess::execute(cp, {QStringLiteral("-r"), source, copy}); }));
            // Copy must be gone before the next round: cp -r into an existing folder would nest
            // the source inside it.
            Unarchive::removeScratch(copy);
        }
    }
    state.counters["vesk_ms"] = whole * 1e3;
    state.counters["vesk_nosync_ms"] = wholeNoSync * 1e3;
    state.counters["run_ms"] = runOnly * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    // The ratios divide best times, which may come from different rounds: 3 s against 1.5 s gives
    // 2.
    state.counters["vs_cp"] = whole / tool;
    state.counters["vs_cp_nosync"] = wholeNoSync / tool;
    state.counters["run_vs_cp"] = runOnly / tool;
}
// One iteration is enough, since the three rounds repeat inside it. The benchmark's own time also
// includes the removals, so the counters carry the result.
BENCHMARK(BM_ObsidianCopy10kNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
