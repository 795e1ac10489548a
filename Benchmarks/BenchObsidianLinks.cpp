// The links of a generated Obsidian-shaped vault of 6,000 notes (Generators/ObsidianVaultGen.h: nested
// folders, repeated names linked by their path from the vault root, escaped pipes in tables, a share of
// links to notes nobody has), read by the index in place and after a copy import into a vault that holds
// notes of the same names and paths of its own:
//   - counters "unresolved_in_place" and "unresolved_after_copy": the link rows no note answers to, in each
//     index (goal: equal), and "moved_targets": rows whose note after the copy is not the copy of the note
//     they resolved to in place (goal: 0);
//   - the time of resolving every link of the copied vault (NoteIndex::resolveLinks()), beside the same
//     resolution over the vault in place, timed in the same run (counter "vs_in_place"; goal ≤ 1.2).
// BM_ObsidianLinksTwinsAndRelative does the same over a vault that also holds case twins linking each other
// by their bare names ("Note 6" and "note 6") and writes one link in five as a path from the linking note's
// folder ("../../Projects/Project 3/Plan"), copied beside notes of the same names in other letter cases:
// counters "self_in_place" and "self_after_copy" count the links resolved to the note that holds them, and
// "self_with_namesake_*" those of them by a bare name while another note bears the name (goal: 0).
//
// Files live under /var/tmp and are removed afterwards.

#include "Generators/BenchData.h"
#include "Generators/ObsidianVaultGen.h"

#include "Import/ObsidianImporter.h"
#include "Index/NoteIndex.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;

QHash<QString, QString> obsidianLinkRows(NoteIndex& index, const QString& prefix)
{
    QHash<QString, QString> rows;
    index.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
        QString source = row.text(0);
        if (!source.startsWith(prefix))
            return;
        source.remove(0, prefix.size());
        QString resolved = row.isNull(2) ? QStringLiteral("-") : row.text(2);
        if (resolved.startsWith(prefix))
            resolved.remove(0, prefix.size());
        rows.insert(source + u'\x1f' + row.text(1), resolved);
    });
    return rows;
}

qint64 obsidianCount(NoteIndex& index, const QString& sql)
{
    qint64 count = 0;
    index.query(sql, {}, [&](const Row& row) { count = row.integer(0); });
    return count;
}

qint64 obsidianUnresolved(NoteIndex& index)
{
    return obsidianCount(index, QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path IS NULL"));
}

void obsidianLinks(benchmark::State& state, bench::ObsidianVaultOptions options)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-obsidian-links-XXXXXX"));
    const QString source = dir.path() + QStringLiteral("/Research Vault");
    const bench::ObsidianVaultShape shape = bench::writeObsidianVault(source, 6'000, options);
    const QString vaultRoot = dir.path() + QStringLiteral("/vault");
    bool written = shape.notes == 6'000;
    QStringList own{QStringLiteral("Plan.md"), QStringLiteral("Index.md"), QStringLiteral("Projects/Project 1/Plan.md"),
                    QStringLiteral("Daily/2021/02/Day 5.md"), QStringLiteral("Note 7.md")};
    if (options.caseTwins) // the vault's own notes of those names in other letter cases
        own << QStringLiteral("plan.md") << QStringLiteral("note 7.md") << QStringLiteral("NOTES 7.md") << QStringLiteral("notes 12.md");
    for (const QString& name : std::as_const(own)) {
        const QString path = vaultRoot + u'/' + name;
        QDir().mkpath(path.section(u'/', 0, -2));
        QFile file(path);
        written = written && file.open(QIODevice::WriteOnly) && file.write("mine\n") == 5;
    }
    if (!written) {
        state.SkipWithError("the vaults could not be written");
        return;
    }

    NoteIndex inPlace(dir.path() + QStringLiteral("/in-place.sqlite"));
    inPlace.fullReindex(Vault(source, SyncProvider::none));
    ObsidianImporter importer(ObsidianImporter::Mode::copyIntoVault, QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    const ImportReport report = importer.run(importer.plan(source), Vault(vaultRoot));
    NoteIndex copied(dir.path() + QStringLiteral("/copied.sqlite"));
    copied.fullReindex(Vault(vaultRoot, SyncProvider::none));

    const QHash<QString, QString> before = obsidianLinkRows(inPlace, QString());
    const QHash<QString, QString> after = obsidianLinkRows(copied, report.destinationFolder + u'/');
    qint64 moved = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != *it)
            ++moved;

    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        vesk = bench::secondsPerCall([&] { benchmark::DoNotOptimize(copied.resolveLinks()); });
        anchor = bench::secondsPerCall([&] { benchmark::DoNotOptimize(inPlace.resolveLinks()); });
        state.SetIterationTime(vesk);
    }
    state.counters["notes"] = shape.notes;
    state.counters["links_written"] = shape.links;
    state.counters["links_to_nobody_written"] = shape.missingLinks;
    state.counters["unresolved_in_place"] = double(obsidianUnresolved(inPlace));
    // The vault's own notes hold no links: every link row of the copied index is one of the copy's.
    state.counters["unresolved_after_copy"] = double(obsidianUnresolved(copied));
    state.counters["moved_targets"] = double(moved);
    if (options.caseTwins || options.relativeLinks) {
        const QString self = QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path = source_path");
        // A link by a bare name (a path names one note only) to its own note while another note bears the name.
        const QString selfWithNamesake = self
            + QStringLiteral(" AND instr(target_name, '/') = 0 AND EXISTS (SELECT 1 FROM notes o JOIN notes n ON n.relative_path = links.source_path "
                             "WHERE lower(o.name) = lower(n.name) AND o.relative_path <> n.relative_path)");
        state.counters["twin_links_written"] = shape.twinLinks;
        state.counters["relative_links_written"] = shape.relativeLinks;
        state.counters["self_in_place"] = double(obsidianCount(inPlace, self));
        state.counters["self_after_copy"] = double(obsidianCount(copied, self));
        state.counters["self_with_namesake_in_place"] = double(obsidianCount(inPlace, selfWithNamesake));
        state.counters["self_with_namesake_after_copy"] = double(obsidianCount(copied, selfWithNamesake));
    }
    state.counters["resolve_ms"] = vesk * 1e3;
    state.counters["in_place_ms"] = anchor * 1e3;
    state.counters["vs_in_place"] = vesk / anchor;
}
void BM_ObsidianLinksAfterCopy(benchmark::State& state)
{
    obsidianLinks(state, {});
}
BENCHMARK(BM_ObsidianLinksAfterCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ObsidianLinksTwinsAndRelative(benchmark::State& state)
{
    obsidianLinks(state, {.caseTwins = true, .relativeLinks = true});
}
BENCHMARK(BM_ObsidianLinksTwinsAndRelative)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
