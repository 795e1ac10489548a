// The page server streaming a 64 MiB vault file (the largest it serves) to a task that only counts the bytes,
// beside `cat` of the same file into /dev/null. Reported: the time of each, and the peak memory growth of the
// server's run (the resident high-water mark, reset before the run). Goal: peak growth under 8 MiB.

#include "Viewer/VaultPageServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

class CountingTask final : public vesk::VaultPageTask {
public:
    void response(const vesk::VaultPageResponse& r) override { status = r.status; }
    void data(const QByteArray& chunk) override { bytes += chunk.size(); }
    void finish() override { finished = true; }
    void fail(int) override {}
    bool stopped() const override { return false; }
    int status = 0;
    std::int64_t bytes = 0;
    bool finished = false;
};

struct Vault {
    Vault()
    {
        QFile file(dir.path() + QStringLiteral("/big.bin"));
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            file.write(block);
    }
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-XXXXXX")};
};

Vault& vault()
{
    static Vault v;
    return v;
}

// Resident high-water mark in KiB (VmHWM); writing 5 to clear_refs resets it to the current size.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_Server_Stream64MiB(benchmark::State& state)
{
    const QString root = vault().dir.path();
    auto server = std::make_shared<vesk::VaultPageServer>(vesk::VaultPageAddress(root, false), 3.0);
    long growth = 0;
    for (auto _ : state) {
        resetPeak();
        const long before = residentKiB();
        auto task = std::make_shared<CountingTask>();
        server->serve(task, vesk::VaultPageAddress::addressText(u"big.bin"));
        if (!task->finished || task->bytes != 64 << 20)
            state.SkipWithError("not served whole");
        growth = std::max(growth, peakKiB() - before);
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t(64) << 20));
    state.counters["peak_growth_MiB"] = double(growth) / 1024.0;
}
BENCHMARK(BM_Server_Stream64MiB)->Unit(benchmark::kMillisecond);

void BM_Anchor_Cat64MiB(benchmark::State& state)
{
    const QString file = vault().dir.path() + QStringLiteral("/big.bin");
    for (auto _ : state) {
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.start(QStringLiteral("cat"), {file});
        cat.waitForFinished(-1);
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t(64) << 20));
}
BENCHMARK(BM_Anchor_Cat64MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
