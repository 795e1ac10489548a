// Saving a note: 1,000 atomic saves of a 20 KB note whose file uses CR LF, with the fsync of file and
// folder and without it (the difference is what durability costs on this disk). Each save detects the
// line ending, converts the text, writes the temporary file, carries mode, attributes and creation
// date over and renames it into place.
//
// The note lives on disk (under /var/tmp), not on tmpfs, so that fsync and `user.` attributes are real.

#include "Generators/BenchData.h"
#include "Vault/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;

// About 20 KB of Markdown with LF breaks, as the editor hands it over.
QString noteText()
{
    bench::Random random(20);
    QString text = QStringLiteral("---\ntags: [bench]\n---\n# Saved note\n\n");
    while (text.size() < 20 * 1024) {
        const int words = 6 + random.below(14);
        for (int i = 0; i < words; ++i) {
            text += bench::word(random);
            text += i + 1 < words ? u' ' : u'\n';
        }
        if (random.below(5) == 0)
            text += u'\n';
    }
    return text;
}

void saveNote(benchmark::State& state, bool sync)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-save-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("Note.md"));
    const QString text = noteText();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot create the note");
            return;
        }
        file.write(QString(text).replace(u'\n', QStringLiteral("\r\n")).toUtf8());
    }
    // Two texts in turn, so no save writes what is already there.
    const QString texts[2] = {text, text + QStringLiteral("edited\n")};
    AtomicWrite::setSyncEnabled(sync);
    int turn = 0;
    for (auto _ : state) {
        AtomicWrite::write(texts[turn], path);
        turn ^= 1;
    }
    AtomicWrite::setSyncEnabled(true);
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
    state.counters["saves"] = double(state.iterations());
}

void BM_SaveWithFsync(benchmark::State& state)
{
    saveNote(state, true);
}

void BM_SaveWithoutFsync(benchmark::State& state)
{
    saveNote(state, false);
}

BENCHMARK(BM_SaveWithFsync)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveWithoutFsync)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
