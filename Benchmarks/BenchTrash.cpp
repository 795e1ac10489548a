// Listing a trash of 2,000 files (notes with origins, a trashed folder tree, pages and pictures) on a
// disk-backed temporary folder. Goal: under 100 ms.

#include "Generators/BenchData.h"
#include "Vault/TrashedNote.h"
#include "Vault/Vault.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vesk;

namespace {

// Fills a temporary vault's trash with small files in four shapes, then times only the listing of
// that trash. Setup runs before the timed loop, so file creation stays out of the figure.
void BM_ListTrash(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-trash-XXXXXX"));
    const Vault vault(dir.path(), SyncProvider::none);
    const QString trash = vault.trashURL();
    bench::Random random(7);
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        QString relative;
        // The shapes take turns, so 2,000 files give 500 of each. The number i keeps paths
        // distinct when words repeat; with i % 4 == 1, i % 40 takes only 1, 5, ... 37, hence ten
        // folders.
        switch (i % 4) {
        case 0: relative = bench::word(random) + u' ' + QString::number(i) + QStringLiteral(".md"); break;
        case 1: relative = QStringLiteral("Folder %1/%2 %3.md").arg(i % 40).arg(bench::word(random)).arg(i); break;
        case 2: relative = QStringLiteral("Site %1/page %2.html").arg(i % 20).arg(i); break;
        default: relative = QStringLiteral("pic %1.png").arg(i); break;
        }
        const QString path = trash + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write the trash");
        file.write("text");
        file.close();
        // Only the loose notes of case 0 get an origin, 500 of 2,000, so the listing meets entries
        // with and without one.
        if (i % 4 == 0)
            Vault::setTrashOrigin(QStringLiteral("Notes/") + relative, path);
    }
    for (auto _ : state) {
        const TrashListing listing = vault.trashedNotes();
        benchmark::DoNotOptimize(listing.notes.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListTrash)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
