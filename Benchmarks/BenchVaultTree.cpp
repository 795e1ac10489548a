// Building and sorting the folder tree of a generated vault: 10,000 notes in 1,000 folders (three
// levels), 1,000 attachments and every folder path, as the workspace passes them. Goal: under 40 ms.

#include "Generators/BenchData.h"
#include "Vault/Note.h"
#include "Vault/VaultTree.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <vector>

using namespace vesk;

namespace {

// Builds a vault's notes, folders and attachments purely in memory and times work on the folder
// tree made from them. One benchmark constructs a tree in each iteration, the other queries a
// single tree built beforehand. Both generate their input before the timed loop, so only tree work
// counts.
struct GeneratedVault {
    std::vector<Note> notes;
    QStringList folders;
    QStringList attachments;
};

GeneratedVault generate(int noteCount, int folderCount)
{
    bench::Random random(20260301);
    GeneratedVault vault;
    // Ten top folders, each with ten subfolders, each with ten below: 1,110 folders in all.
    for (int i = 0; i < folderCount; ++i) {
        // Each path extends the one before, so a leaf's ancestors are listed too. For i = 234 the
        // numbers are 4 for the top, 3 for the middle and 234 for the leaf.
        const QString top = bench::word(random) + u' ' + QString::number(i % 10);
        const QString middle = top + u'/' + bench::word(random) + u' ' + QString::number((i / 10) % 10);
        const QString leaf = middle + u'/' + bench::word(random) + u' ' + QString::number(i);
        vault.folders << top << middle << leaf;
    }
    // Must come before the picks below, which draw by index: a path listed twice would be drawn
    // twice as often.
    vault.folders.removeDuplicates();
    for (int i = 0; i < noteCount; ++i) {
        const QString& folder = vault.folders[random.below(int(vault.folders.size()))];
        Note note;
        note.title = bench::word(random) + u' ' + bench::word(random) + u' ' + QString::number(random.below(500));
        note.relativePath = folder + u'/' + note.title + QStringLiteral(".md");
        note.url = QStringLiteral("/vault/") + note.relativePath;
        vault.notes.push_back(note);
    }
    for (int i = 0; i < noteCount / 10; ++i) {
        const QString& folder = vault.folders[random.below(int(vault.folders.size()))];
        vault.attachments << folder + QStringLiteral("/pasted-") + QString::number(i) + QStringLiteral(".png");
    }
    return vault;
}

void BM_BuildAndSortTree(benchmark::State& state)
{
    const GeneratedVault vault = generate(int(state.range(0)), 1000);
    for (auto _ : state) {
        // The tree is local to the loop body, so its destruction is timed along with its
        // construction.
        VaultTree tree(vault.notes, vault.folders, vault.attachments, {});
        benchmark::DoNotOptimize(tree.root()->totalNoteCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildAndSortTree)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NoteDestinations(benchmark::State& state)
{
    const GeneratedVault vault = generate(10000, 1000);
    // Built once outside the loop, so the figure holds the destinations query without the cost of
    // building.
    const VaultTree tree(vault.notes, vault.folders, vault.attachments, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.noteDestinations());
}
BENCHMARK(BM_NoteDestinations)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
