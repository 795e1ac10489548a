// Holding typed text, one key at a time in a 100 KB note, each figure beside an anchor timed in the same run:
// - a key typed with its hold, the way the note pane types (the text changed, compared with the note's saved
//   text, handed to the held-text writer) and the writer's write of it into the held file, waited for, beside
//   the same typing without the hold: the difference is the cost of holding a key;
// - the hold alone (the change appended to the held file, into the page cache, without a sync) beside a plain
//   `write` of the same bytes to a file in the same folder, and beside that `write` followed by an `fsync`
//   (what a hold cost when it synced each key);
// - the caller's share of a hold (what the GUI thread pays);
// - for scale, the held entry written whole (an atomic rewrite of the note's text, synced), as keep() writes
//   the text of a failed save.
//
// The files live on disk (under /var/tmp), not on tmpfs, so that the syncs are real.

#include "Generators/BenchData.h"
#include "Watch/HeldTextStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vesk;

const QString notePath = QStringLiteral("Projects/Plan.md");
const QUuid owner = QUuid::fromString(QStringLiteral("{6f1c2a8e-3b7d-4e52-9a10-0c4d8e2f7b31}"));

// About 100 KB of Markdown.
QString noteText()
{
    bench::Random random(42);
    QString text = QStringLiteral("# Plan\n\n");
    while (text.size() < 100 * 1024) {
        const int words = 6 + random.below(14);
        for (int i = 0; i < words; ++i) {
            text += bench::word(random);
            text += i + 1 < words ? u' ' : u'\n';
        }
    }
    return text;
}

// The typing position: the middle of the note, where a change is neither at the start nor at the end.
qsizetype caret(const QString& text) { return text.size() / 2; }

void BM_HoldTypedKey(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-held-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto store = HeldTextStore::inDirectory(dir.filePath(QStringLiteral("Held")));
    const QString base = noteText();
    QString text = base;
    store->keepTyped(text, notePath, owner, base);
    HeldTextStore::settle();
    const QString file = store->fileFor(notePath, owner);
    const qint64 before = QFile(file).size();
    qsizetype at = caret(text);
    for (auto _ : state) {
        text.insert(at++, u'k');
        store->keepTyped(text, notePath, owner, base);
        HeldTextStore::settle();
    }
    state.counters["bytes per hold"] = double(QFile(file).size() - before) / double(state.iterations());
    store->discardEverythingKept();
}

// A key typed as the note pane types it: the text changed and, with `hold`, compared with the note's saved
// text and held, the writer's write waited for.
void typeKeys(benchmark::State& state, bool hold)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-held-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto store = HeldTextStore::inDirectory(dir.filePath(QStringLiteral("Held")));
    const QString base = noteText();
    QString text = base;
    if (hold) {
        store->keepTyped(text, notePath, owner, base);
        HeldTextStore::settle();
    }
    qsizetype at = caret(text);
    for (auto _ : state) {
        text.insert(at++, u'k');
        if (hold) {
            if (text != base)
                store->keepTyped(text, notePath, owner, base);
            HeldTextStore::settle();
        }
        benchmark::DoNotOptimize(text.constData());
    }
    store->discardEverythingKept();
}

void BM_TypedKeyHeld(benchmark::State& state) { typeKeys(state, true); }
void BM_TypedKeyNotHeld(benchmark::State& state) { typeKeys(state, false); }

// What the calling thread pays for a hold: the writer does the rest.
void BM_HoldTypedKeyCallerShare(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-held-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto store = HeldTextStore::inDirectory(dir.filePath(QStringLiteral("Held")));
    const QString base = noteText();
    QString text = base;
    store->keepTyped(text, notePath, owner, base);
    HeldTextStore::settle();
    qsizetype at = caret(text);
    for (auto _ : state) {
        state.PauseTiming();
        text.insert(at++, u'k');
        state.ResumeTiming();
        store->keepTyped(text, notePath, owner, base);
        state.PauseTiming();
        HeldTextStore::settle();
        state.ResumeTiming();
    }
    store->discardEverythingKept();
}

// The anchors: the bytes one hold appends (one changed key, as the held file records it), written to a file,
// with or without a sync after each.
void plainWrite(benchmark::State& state, bool sync)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-held-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString text = noteText();
    const QJsonObject change{{QStringLiteral("at"), double(caret(text))},
                             {QStringLiteral("cut"), 0.0},
                             {QStringLiteral("put"), QStringLiteral("k")},
                             {QStringLiteral("savedAt"), 787000000.123}};
    const QByteArray line = '\n' + QJsonDocument(change).toJson(QJsonDocument::Compact);
    const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("plain"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    for (auto _ : state) {
        if (::write(fd, line.constData(), size_t(line.size())) != line.size() || (sync && ::fsync(fd) != 0)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.counters["bytes per hold"] = double(line.size());
}

void BM_PlainWrite(benchmark::State& state) { plainWrite(state, false); }
void BM_PlainWriteFsync(benchmark::State& state) { plainWrite(state, true); }

// For scale: the whole held entry written again for every key (an atomic rewrite with its syncs).
void BM_HoldByRewrite(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-held-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto store = HeldTextStore::inDirectory(dir.filePath(QStringLiteral("Held")));
    const QString base = noteText();
    QString text = base;
    qsizetype at = caret(text);
    for (auto _ : state) {
        text.insert(at++, u'k');
        store->keep(text, notePath, owner, base);
    }
    store->discardEverythingKept();
}

BENCHMARK(BM_TypedKeyHeld)->Name("TypedKey/Vesk")->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedKeyNotHeld)->Name("TypedKey/WithoutHold")->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldTypedKey)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWrite)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWriteFsync)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldTypedKeyCallerShare)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldByRewrite)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
