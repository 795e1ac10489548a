// Holding typed text: one keystroke of a 100 KB note held on disk while typing goes on (the change appended
// to the held file and synced, by the process-wide writer), beside a plain `write` + `fsync` of the same bytes
// to a file in the same folder; the caller's share of a hold (what the GUI thread pays); and, for scale, the
// held entry written whole (an atomic rewrite of the note's text), as a hold did before changes were appended.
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

// The anchor: the bytes one hold appends (one changed key, as the held file records it), written to a file
// and synced.
void BM_PlainWriteFsync(benchmark::State& state)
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
        if (::write(fd, line.constData(), size_t(line.size())) != line.size() || ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.counters["bytes per hold"] = double(line.size());
}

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

BENCHMARK(BM_HoldTypedKey)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWriteFsync)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldTypedKeyCallerShare)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldByRewrite)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
