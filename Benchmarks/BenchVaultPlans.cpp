// Vault plans, each beside an anchor timed in the same run:
// - validate: a plan of 500 note moves against a vault of 5,000 notes in 100 folders, beside the vault listing
//   validation starts with (notes, documents and folders). Goal: at most 2x the listing.
// - apply: 500 approved note renames, beside 500 bare renameat2(RENAME_NOREPLACE) calls on the same kind of files.
//   Goal: at most 3x the bare calls.
// - parse: a 2 MB reply holding a fenced plan of 4,000 new notes, beside QJsonDocument reading the plan's JSON
//   alone. Goal: at most 3x QJsonDocument.
// Vaults are created under /var/tmp and removed afterwards.

#include "Brain/VaultPlanExecutor.h"
#include "Brain/VaultPlanner.h"
#include "Generators/BenchData.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdio.h>

using namespace vesk;

namespace {

constexpr int planFolders = 100;
constexpr int planNotes = 5000;
constexpr int planMoves = 500;

bool writePlanBenchFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// 5,000 notes of a few hundred bytes spread over 100 folders; note i lies in folder i % 100.
struct PlanBenchVault {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-plans-XXXXXX")};
    std::optional<Vault> vault;

    PlanBenchVault()
    {
        bench::Random random(29);
        for (int i = 0; i < planNotes; ++i) {
            QByteArray text = "# Note " + QByteArray::number(i) + "\n\n";
            for (int w = 0; w < 40; ++w)
                text += bench::word(random).toUtf8() + ' ';
            writePlanBenchFile(dir.path() + QStringLiteral("/Folder %1/Note %2.md").arg(i % planFolders).arg(i), text);
        }
        vault.emplace(dir.path(), SyncProvider::none);
    }

    static QString notePath(int i) { return QStringLiteral("Folder %1/Note %2.md").arg(i % planFolders).arg(i); }
};

void BM_ValidateMoves(benchmark::State& state)
{
    PlanBenchVault bench;
    VaultPlan plan;
    for (int i = 0; i < planMoves; ++i) {
        const int note = i * (planNotes / planMoves);
        plan.operations.push_back(VaultOperation::renameNote(
            PlanBenchVault::notePath(note), QStringLiteral("Folder %1/Note %2.md").arg((note + 1) % planFolders).arg(note)));
    }
    const VaultPlanExecutor executor(ReminderCalendar(QByteArrayLiteral("UTC")));
    for (auto _ : state) {
        const auto previews = executor.validate(plan, *bench.vault);
        if (previews.size() != size_t(planMoves) || previews.back().issue)
            state.SkipWithError("the moves did not validate");
        benchmark::DoNotOptimize(previews.data());
    }
    state.SetItemsProcessed(state.iterations() * planMoves);
}
BENCHMARK(BM_ValidateMoves)->Unit(benchmark::kMillisecond);

void BM_AnchorVaultListing(benchmark::State& state)
{
    PlanBenchVault bench;
    for (auto _ : state) {
        const auto listing = bench.vault->enumerateNotesAndDocuments();
        const QStringList folders = bench.vault->emptyFolderPaths();
        benchmark::DoNotOptimize(listing.notes.size() + size_t(folders.size()));
    }
    state.SetItemsProcessed(state.iterations() * planMoves);
}
BENCHMARK(BM_AnchorVaultListing)->Unit(benchmark::kMillisecond);

// 500 notes that move between "Here" and "There": each iteration moves them all one way, the next one back.
struct RenameBenchVault {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-renames-XXXXXX")};
    std::optional<Vault> vault;

    RenameBenchVault()
    {
        QDir().mkpath(dir.path() + QStringLiteral("/There"));
        for (int i = 0; i < planMoves; ++i)
            writePlanBenchFile(dir.path() + QStringLiteral("/Here/Note %1.md").arg(i), "text\n");
        vault.emplace(dir.path(), SyncProvider::none);
    }
};

void BM_ApplyRenames(benchmark::State& state)
{
    RenameBenchVault bench;
    const VaultPlanExecutor executor(ReminderCalendar(QByteArrayLiteral("UTC")));
    const VaultPlanExecutor::Writer writer = [](const QString& text, const QString& path) {
        CoordinatedIO::write(text, path);
    };
    std::vector<VaultPlanExecutor::Preview> ways[2];
    for (int way = 0; way < 2; ++way) {
        const QString from = way == 0 ? QStringLiteral("Here") : QStringLiteral("There");
        const QString to = way == 0 ? QStringLiteral("There") : QStringLiteral("Here");
        for (int i = 0; i < planMoves; ++i) {
            const VaultOperation move = VaultOperation::renameNote(from + QStringLiteral("/Note %1.md").arg(i),
                                                                   to + QStringLiteral("/Note %1.md").arg(i));
            ways[way].push_back(VaultPlanExecutor::Preview{i, move, move.describedForReview(), {}, {}, {}, {}});
        }
    }
    int way = 0;
    for (auto _ : state) {
        const VaultPlanExecutor::Report report = executor.apply(ways[way], *bench.vault, writer);
        if (report.applied.size() != planMoves)
            state.SkipWithError("the renames did not apply");
        way = 1 - way;
    }
    state.SetItemsProcessed(state.iterations() * planMoves);
}
BENCHMARK(BM_ApplyRenames)->Unit(benchmark::kMillisecond);

void BM_AnchorRenameat2(benchmark::State& state)
{
    RenameBenchVault bench;
    std::vector<QByteArray> paths[2];
    for (int i = 0; i < planMoves; ++i) {
        paths[0].push_back(QFile::encodeName(bench.dir.path() + QStringLiteral("/Here/Note %1.md").arg(i)));
        paths[1].push_back(QFile::encodeName(bench.dir.path() + QStringLiteral("/There/Note %1.md").arg(i)));
    }
    int way = 0;
    for (auto _ : state) {
        for (int i = 0; i < planMoves; ++i) {
            if (::renameat2(AT_FDCWD, paths[way][size_t(i)].constData(), AT_FDCWD, paths[1 - way][size_t(i)].constData(),
                            RENAME_NOREPLACE)
                != 0)
                state.SkipWithError("renameat2 failed");
        }
        way = 1 - way;
    }
    state.SetItemsProcessed(state.iterations() * planMoves);
}
BENCHMARK(BM_AnchorRenameat2)->Unit(benchmark::kMillisecond);

// A reply of a sentence, a fenced plan of about 2 MB and a closing sentence. The notes' contents hold escapes,
// accented and non-Latin words and a fenced code block of their own.
struct PlanBenchReply {
    QString reply;
    QByteArray json;

    PlanBenchReply()
    {
        bench::Random random(31);
        QJsonArray operations;
        qsizetype size = 0;
        for (int i = 0; size < 2 * 1024 * 1024; ++i) {
            QString content = QStringLiteral("# Note %1\n\n").arg(i);
            for (int w = 0; w < 60; ++w)
                content += bench::word(random) + (w % 12 == 11 ? QStringLiteral("\n") : QStringLiteral(" "));
            content += QStringLiteral("\n```js\nconst x = [1, {\"a\": 2}];\n```\n");
            operations.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("create")},
                                          {QStringLiteral("path"), QStringLiteral("Generated/Note %1").arg(i)},
                                          {QStringLiteral("content"), content}});
            size += content.size() + 60;
        }
        json = QJsonDocument(QJsonObject{{QStringLiteral("summary"), QStringLiteral("Add the generated notes.")},
                                         {QStringLiteral("operations"), operations}})
                   .toJson(QJsonDocument::Indented);
        reply = QStringLiteral("Here is the plan.\n\n```json\n") + QString::fromUtf8(json)
                + QStringLiteral("\n```\n\nReview it before applying.");
    }
};

void BM_ParseReply(benchmark::State& state)
{
    const PlanBenchReply bench;
    for (auto _ : state) {
        const VaultPlan plan = VaultPlanner::parse(bench.reply);
        benchmark::DoNotOptimize(plan.operations.data());
    }
    state.SetBytesProcessed(state.iterations() * bench.json.size());
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMillisecond);

void BM_AnchorQJsonDocument(benchmark::State& state)
{
    const PlanBenchReply bench;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bench.json);
        benchmark::DoNotOptimize(document.isObject());
    }
    state.SetBytesProcessed(state.iterations() * bench.json.size());
}
BENCHMARK(BM_AnchorQJsonDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
