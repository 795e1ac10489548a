// The comparison shown before a rewrite is approved, each beside an anchor timed in the same run:
//   - 2,000 lines against 2,000 other lines (no line in common: the longest line search the comparison ever
//     makes), and 2,000 against 2,000 lines of which every third was rewritten, beside GNU `diff --minimal` of
//     the same two files, process start included ("vs_diff"; goal: under 1.5 s, and a peak of the process's
//     resident memory during the comparison under 100 MB, "peak_MB" above the resident size before it);
//   - a 50-word change in a 10,000-word note (ten changes of five words in paragraphs of a hundred words),
//     beside `diff --minimal` of the two notes written one token to a line, the word diff GNU diff can do
//     ("vs_diff"; goal 20 ms).
//
// Files live under /var/tmp and are removed afterwards.

#include "Diff/WordDiff.h"
#include "Generators/BenchData.h"
#include "Platform/ProcessMemory.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk;
using bench::secondsPerCall;

bool wordDiffWrite(const QString& path, const QString& text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void runGnuDiff(const QString& diff, const QString& oldPath, const QString& newPath)
{
    QProcess process;
    process.start(diff, {QStringLiteral("--minimal"), oldPath, newPath});
    process.waitForFinished(-1);
    benchmark::DoNotOptimize(process.readAllStandardOutput().size());
}

QString sentence(bench::Random& random, int words)
{
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += u' ';
        text += bench::word(random);
    }
    return text;
}

// Compares the two texts in the process and with GNU diff over the files, and reports both.
void compareBeside(benchmark::State& state, const QString& oldText, const QString& newText, const QString& oldFile,
    const QString& newFile)
{
    const QString diff = QStandardPaths::findExecutable(QStringLiteral("diff"));
    if (diff.isEmpty()) {
        state.SkipWithError("GNU diff is not installed");
        return;
    }
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-diff-XXXXXX"));
    const QString oldPath = dir.filePath(QStringLiteral("old"));
    const QString newPath = dir.filePath(QStringLiteral("new"));
    if (!dir.isValid() || !wordDiffWrite(oldPath, oldFile) || !wordDiffWrite(newPath, newFile)) {
        state.SkipWithError("could not write the files");
        return;
    }

    // Freed memory goes back to the system first, so the rise of the resident size is the comparison's own.
    processmemory::returnFreed();
    const qint64 before = vesk::bench::statusKiB("VmRSS:");
    vesk::bench::resetPeak();
    WordDiff::Result result = WordDiff::compare(oldText, newText);
    const qint64 peak = vesk::bench::statusKiB("VmHWM:");
    benchmark::DoNotOptimize(result.runs.size());

    for (auto _ : state)
        benchmark::DoNotOptimize(WordDiff::compare(oldText, newText).runs.size());
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(WordDiff::compare(oldText, newText)); });
    const double gnu = secondsPerCall([&] { runGnuDiff(diff, oldPath, newPath); });
    state.counters["runs"] = double(result.runs.size());
    state.counters["coarse"] = result.coarse ? 1 : 0;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["diff_ms"] = gnu * 1e3;
    state.counters["vs_diff"] = vesk / gnu;
    state.counters["peak_MB"] = double(peak - before) / 1024;
}

// 2,000 lines of ten words against 2,000 lines: with range(0) = 1 no line is in common, with 3 every third
// line is rewritten.
void BM_DiffOf2000Lines(benchmark::State& state)
{
    const int every = int(state.range(0));
    bench::Random random(2000);
    QString oldText;
    QString newText;
    for (int i = 0; i < 2000; ++i) {
        const QString line = sentence(random, 10) + u'\n';
        oldText += line;
        newText += every == 1 || i % every == 0 ? u"new "_qs + sentence(random, 9) + u'\n' : line;
    }
    compareBeside(state, oldText, newText, oldText, newText);
}
BENCHMARK(BM_DiffOf2000Lines)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

QString oneTokenPerLine(const QString& text)
{
    QString lines;
    for (const QString& token : WordDiff::tokenise(text)) {
        QString shown = token;
        lines += shown.replace(u'\n', u"\\n"_qs) + u'\n';
    }
    return lines;
}

void BM_FiftyWordChangeIn10000Words(benchmark::State& state)
{
    bench::Random random(50);
    QStringList paragraphs;
    for (int i = 0; i < 100; ++i)
        paragraphs.append(sentence(random, 100));
    const QString oldText = paragraphs.join(u"\n\n"_qs) + u'\n';
    // Ten changes of five words, one in every tenth paragraph.
    for (int i = 5; i < 100; i += 10) {
        QStringList words = paragraphs[i].split(u' ');
        for (int w = 40; w < 45; ++w)
            words[w] = u"changed"_qs + QString::number(w);
        paragraphs[i] = words.join(u' ');
    }
    const QString newText = paragraphs.join(u"\n\n"_qs) + u'\n';
    compareBeside(state, oldText, newText, oneTokenPerLine(oldText), oneTokenPerLine(newText));
}
BENCHMARK(BM_FiftyWordChangeIn10000Words)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
