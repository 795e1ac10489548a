// The file watcher under load, beside a plain walk of the same vault as anchor.
//
// burst: 10,000 new notes written into 100 folders (made during the burst, or present beforehand) while
// the watcher runs with the vault session's settings (window 0.3 s, ignore window 2.0 s). Measured: the
// time from the last write to the delivery that completes the set, and whether every note the walk finds
// was delivered. Goal: complete, within 1 s of the last write.
// singleEdit: the latency of one in-place edit (the 0.3 s window included).
// idle: the CPU the process spends while a watched vault of 1,000 folders sees no change, beside the same
// wait without a watcher.
//
// Vaults live on disk under /var/tmp.

#include "Vault/Vault.h"
#include "Watch/FileWatcher.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace vesk;
using Clock = std::chrono::steady_clock;

struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    QSet<QString> paths;
    int rescans = 0;
    Clock::time_point lastDelivery;

    void attach(FileWatcher& watcher)
    {
        watcher.setOnChange([this](const std::vector<FileChange>& changes) {
            std::lock_guard guard(mutex);
            for (const FileChange& change : changes)
                if (change.kind != FileChange::Kind::deleted)
                    paths.insert(change.relativePath);
            lastDelivery = Clock::now();
            changed.notify_all();
        });
        watcher.setOnRescanRequired([this] {
            std::lock_guard guard(mutex);
            ++rescans;
            lastDelivery = Clock::now();
            changed.notify_all();
        });
    }
    bool waitFor(int count, std::chrono::seconds limit)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, limit, [&] { return paths.size() >= count || rescans > 0; });
    }
};

void writeNote(const QByteArray& path, const QByteArray& text)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
    ::close(fd);
}

double cpuSeconds()
{
    timespec ts;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void burst(benchmark::State& state)
{
    const bool foldersDuringBurst = state.range(0) == 1;
    double missing = 0, delivered = 0, walked = 0, rescans = 0, walkMs = 0;
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-watch-XXXXXX"));
        const QString root = dir.path();
        if (!foldersDuringBurst)
            for (int f = 0; f < 100; ++f)
                QDir().mkpath(root + QStringLiteral("/Folder %1").arg(f));
        FileWatcher watcher(root, 0.3, 2.0);
        Collector collector;
        collector.attach(watcher);
        watcher.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // folder watches are added on its thread

        const QByteArray text = "# Note\n\nA line of text for the burst.\n";
        for (int f = 0; f < 100; ++f) {
            const QByteArray folder = QFile::encodeName(root + QStringLiteral("/Folder %1").arg(f));
            if (foldersDuringBurst)
                ::mkdir(folder.constData(), 0755);
            for (int n = 0; n < 100; ++n)
                writeNote(folder + "/Note " + QByteArray::number(n) + ".md", text);
        }
        const Clock::time_point lastWrite = Clock::now();
        collector.waitFor(10000, std::chrono::seconds(10));
        Clock::time_point completed;
        {
            std::lock_guard guard(collector.mutex);
            completed = collector.lastDelivery;
            delivered = collector.paths.size();
            rescans = collector.rescans;
        }
        state.SetIterationTime(std::chrono::duration<double>(completed - lastWrite).count());
        watcher.stop();

        const auto walkStart = Clock::now();
        const std::vector<Note> notes = Vault(root, SyncProvider::none).enumerateNotes();
        walkMs = std::chrono::duration<double, std::milli>(Clock::now() - walkStart).count();
        walked = double(notes.size());
        QSet<QString> seen;
        {
            std::lock_guard guard(collector.mutex);
            seen = collector.paths;
        }
        missing = 0;
        for (const Note& note : notes)
            missing += seen.contains(note.relativePath) ? 0 : 1;
    }
    state.counters["delivered"] = delivered;
    state.counters["walked"] = walked;
    state.counters["missing"] = missing;
    state.counters["rescans"] = rescans;
    state.counters["walk_ms"] = walkMs;
}
BENCHMARK(burst)->Arg(0)->Arg(1)->ArgName("foldersDuringBurst")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void singleEdit(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-watch-XXXXXX"));
    const QString root = dir.path();
    const QByteArray note = QFile::encodeName(root + QStringLiteral("/Plan.md"));
    writeNote(note, "# Plan\n");
    FileWatcher watcher(root, 0.3, 2.0);
    Collector collector;
    collector.attach(watcher);
    watcher.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int round = 0;
    for (auto _ : state) {
        {
            std::lock_guard guard(collector.mutex);
            collector.paths.clear();
        }
        const Clock::time_point written = Clock::now();
        writeNote(note, "# Plan\n\nEdit " + QByteArray::number(++round) + "\n");
        collector.waitFor(1, std::chrono::seconds(5));
        std::lock_guard guard(collector.mutex);
        state.SetIterationTime(std::chrono::duration<double>(collector.lastDelivery - written).count());
    }
}
BENCHMARK(singleEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU seconds the whole process spends per second of an idle wait: with a watcher over 1,000 folders
// (arg 1) and without one (arg 0, the anchor).
void idle(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-watch-XXXXXX"));
    const QString root = dir.path();
    for (int f = 0; f < 1000; ++f)
        QDir().mkpath(root + QStringLiteral("/Folder %1/Sub").arg(f / 10) + QString::number(f % 10));
    std::unique_ptr<FileWatcher> watcher;
    if (state.range(0) == 1) {
        watcher = std::make_unique<FileWatcher>(root, 0.3, 2.0);
        watcher->start();
        std::this_thread::sleep_for(std::chrono::seconds(2)); // its folder watches are in place
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu = (cpuSeconds() - before) / 2.0;
        state.SetIterationTime(2.0);
    }
    state.counters["cpu_ms_per_s"] = cpu * 1000.0;
}
BENCHMARK(idle)->Arg(0)->Arg(1)->ArgName("watching")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
