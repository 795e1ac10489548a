// Listing a vault of 10,000 notes in 1,000 folders: the note walk alone, the walk with documents and the
// companion-folder filter (the listing the workspace and the full re-index use), and the attachment walk.
// The goal for the notes-and-documents listing is under 150 ms on a warm cache.
//
// The vault lives on disk (under /var/tmp), not on tmpfs, so that directory reads and `user.` attributes
// cost what they cost for a user.

#include "Generators/VaultGen.h"
#include "Vault/Vault.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vesk;

// One generated vault for every benchmark of the program (generating it takes a few seconds).
const QString& vaultRoot()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-vault-XXXXXX"));
        if (dir->isValid() && bench::generateVault(dir->path()))
            root = dir->path();
    }
    return root;
}

void listNotes(benchmark::State& state)
{
    if (vaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(vaultRoot(), SyncProvider::none);
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<Note> notes = vault.enumerateNotes();
        count = notes.size();
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["notes"] = double(count);
}
BENCHMARK(listNotes)->Unit(benchmark::kMillisecond);

void listNotesAndDocuments(benchmark::State& state)
{
    if (vaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(vaultRoot(), SyncProvider::none);
    std::size_t notes = 0;
    std::size_t documents = 0;
    for (auto _ : state) {
        const Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments();
        notes = listing.notes.size();
        documents = listing.documents.size();
        benchmark::DoNotOptimize(listing.notes.data());
    }
    state.counters["notes"] = double(notes);
    state.counters["documents"] = double(documents);
}
BENCHMARK(listNotesAndDocuments)->Unit(benchmark::kMillisecond);

// An iCloud Drive vault also looks at every dot file for placeholders.
void listNotesInICloudDrive(benchmark::State& state)
{
    if (vaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(vaultRoot(), SyncProvider::iCloudDrive);
    for (auto _ : state)
        benchmark::DoNotOptimize(vault.enumerateNotesAndDocuments().notes.size());
}
BENCHMARK(listNotesInICloudDrive)->Unit(benchmark::kMillisecond);

void listAttachments(benchmark::State& state)
{
    if (vaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(vaultRoot(), SyncProvider::none);
    qsizetype count = 0;
    for (auto _ : state) {
        const QStringList attachments = vault.enumerateAttachments();
        count = attachments.size();
        benchmark::DoNotOptimize(attachments.constData());
    }
    state.counters["attachments"] = double(count);
}
BENCHMARK(listAttachments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
