// Packing a whole vault of 10,000 generated notes (200 to 2,000 bytes each) for a question about all of it:
// the aggregate size query, the note list, the files read on several threads, frontmatter split, trimming
// and token estimate, then the documents pass. The anchor, timed in the same run on the same files, is a
// plain sequential read of every note file (open, read, close). Counter "vs_plain_read": Vesk's time over
// the anchor's; goal ≤ 1.5 on a warm cache.
//
// The vault and its index live on disk under /var/tmp and are removed afterwards.

#include "Brain/VaultContext.h"
#include "Generators/BenchData.h"
#include "Generators/VaultGen.h"
#include "Index/NoteIndex.h"
#include "Index/SearchEngine.h"
#include "Vault/Vault.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace vesk;
using bench::secondsPerCall;

struct PackedVault {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Vault> vault;
    std::shared_ptr<NoteIndex> index;
    std::unique_ptr<SearchEngine> search;
    QStringList paths; // absolute paths of the notes
};

// One generated and indexed vault for the program (generating and indexing take a while).
PackedVault* packedVault()
{
    static std::unique_ptr<PackedVault> made;
    static bool tried = false;
    if (tried)
        return made.get();
    tried = true;
    auto data = std::make_unique<PackedVault>();
    data->dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-context-XXXXXX"));
    const QString root = data->dir->path() + QStringLiteral("/vault");
    if (!data->dir->isValid() || !QDir().mkpath(root) || !bench::generateVault(root))
        return nullptr;
    data->vault = std::make_unique<Vault>(root, SyncProvider::none);
    NoteIndex::setStampSettleTimeForTesting(0);
    data->index = std::make_shared<NoteIndex>(data->dir->path() + QStringLiteral("/index.sqlite"));
    data->index->fullReindex(*data->vault);
    data->search = std::make_unique<SearchEngine>(data->index);
    for (const Note& note : data->vault->enumerateNotes())
        data->paths.append(note.url);
    made = std::move(data);
    return made.get();
}

qint64 plainReadBytes(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 total = 0;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        total += got;
    ::close(fd);
    return total;
}

void wholeVaultPack(benchmark::State& state)
{
    PackedVault* data = packedVault();
    if (!data) {
        state.SkipWithError("could not generate and index the vault");
        return;
    }
    const qint64 budget = 100'000'000; // the whole vault always fits
    std::size_t chunks = 0;
    const auto vesk = [&] {
        const VaultContext context =
            VaultContextPacker::pack(*data->vault, *data->index, *data->search, QStringLiteral("q"), std::nullopt, budget);
        chunks = context.chunks.size();
        benchmark::DoNotOptimize(context.estimatedTokens);
    };
    for (auto _ : state)
        vesk();
    const double veskTime = secondsPerCall(vesk);
    const double plainTime = secondsPerCall([&] {
        qint64 bytes = 0;
        for (const QString& path : data->paths)
            bytes += plainReadBytes(path);
        benchmark::DoNotOptimize(bytes);
    });
    state.counters["notes"] = double(data->paths.size());
    state.counters["passages"] = double(chunks);
    state.counters["vesk_ms"] = veskTime * 1e3;
    state.counters["plain_read_ms"] = plainTime * 1e3;
    state.counters["vs_plain_read"] = veskTime / plainTime;
}
BENCHMARK(wholeVaultPack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
