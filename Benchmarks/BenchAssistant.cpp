// The assistant's session, each figure beside an anchor timed in the same run:
//   FirstText/Session   from the moment a provider yields its first text event to the session's turnsChanged
//                       signal carrying it on the GUI thread             anchor FirstText/Provider: from the
//                       same yield to a plain consumer thread reading the event off the provider's stream
//                       goal: within 5 ms of the anchor (median)
//   ApplyStall/Session  the longest gap between two turns of the GUI thread's event loop while a plan of 500
//                       note moves is applied (the moves run on a worker) and the vault session takes it in
//                       (past the watcher's window, until the index is rebuilt)   anchor ApplyStall/BareRenames:
//                       500 bare renames of the same kind of files, all together
//                       goal: the longest stall no longer than the anchor
//                       Beside the wall-clock figures, busy_ms is the GUI thread's own CPU time in its longest
//                       stretch between two turns (and the renames' CPU time for the anchor): on a loaded
//                       machine a thread waiting for a core stalls without working, and busy_ms tells the two
//                       apart. Run with --benchmark_repetitions for the spread.
//   ApplyCreates/Session from applying a plan of 2,000 new notes (50 folders of 40) through the session to its
//                       report, with the vault session watching and the turn showing progress
//                       anchor ApplyCreates/BareAtomicWrites: the same 2,000 files written with Vesk's atomic
//                       write (temporary file, fsync, rename, folder fsync), nothing else
//                       goal: within 3 times the anchor
// Vaults are created under /var/tmp and removed afterwards.

#include "Brain/BrainProvider.h"
#include "Generators/BenchData.h"
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <time.h>

using namespace vesk;

namespace {

using BenchClock = std::chrono::steady_clock;

// A provider that yields one text event at once and notes when it did.
class YieldingProvider final : public BrainProvider {
public:
    BrainProviderID id() const override { return BrainProviderID::anthropic; }
    QString displayName() const override { return QStringLiteral("Bench"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override
    {
        return {BrainModel{QStringLiteral("bench"), QStringLiteral("Bench"), 100000, 4000, {}, {}, {}}};
    }
    BrainEventStream stream(const BrainRequest&, const QString&) const override
    {
        return BrainEventStream::start([this](BrainEventSink& sink) {
            yieldedAt.store(BenchClock::now().time_since_epoch().count());
            sink.yield(BrainEvent::makeText(QStringLiteral("First words.")));
            sink.yield(BrainEvent::makeDone(QStringLiteral("stop")));
        });
    }
    mutable std::atomic<BenchClock::rep> yieldedAt{0};
};

// Runs the event loop until `done` holds; a benchmark that waited in vain says so and stops.
template <typename Done>
void benchWait(Done done, int ms)
{
    if (!QTest::qWaitFor(done, ms)) {
        std::fprintf(stderr, "BenchAssistant: a wait timed out\n");
        std::exit(1);
    }
}

// Runs a plain event loop until the session reports an applied plan. QTest::qWaitFor would sleep 10 ms between
// its looks, and a loop asleep is a stall of its own: the measured gaps would be the wait's, not the session's.
void benchAwaitReport(BrainSession& session, int ms)
{
    QEventLoop loop;
    const QMetaObject::Connection reported =
        QObject::connect(&session, &BrainSession::planReportChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!session.lastPlanReport())
        loop.exec();
    QObject::disconnect(reported);
    if (!session.lastPlanReport()) {
        std::fprintf(stderr, "BenchAssistant: a wait timed out\n");
        std::exit(1);
    }
}

// Runs a plain event loop while the vault session takes in what a plan changed: past the watcher's window
// (0.3 s: events of the plan's files would arrive then) and until the index rebuild after the plan is over.
void benchSettle(VaultSession& vault, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    const QMetaObject::Connection settled =
        QObject::connect(&vault, &VaultSession::indexingChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (vault.indexing())
        loop.exec();
    QObject::disconnect(settled);
    if (vault.indexing()) {
        std::fprintf(stderr, "BenchAssistant: a wait timed out\n");
        std::exit(1);
    }
}

// CPU time the calling thread has used so far, in milliseconds.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double benchMilliseconds(BenchClock::rep from, BenchClock::rep to)
{
    return std::chrono::duration<double, std::milli>(BenchClock::duration(to - from)).count();
}

std::unique_ptr<BrainSession> benchSession(const QString& folder, std::shared_ptr<BrainProvider> provider)
{
    const QString settings = folder + QStringLiteral("/assistant.ini");
    QSettings(settings, QSettings::IniFormat).setValue(BrainSession::providerSettingsKey(), QStringLiteral("anthropic"));
    BrainSession::Options options;
    options.settingsFile = settings;
    options.probeAtStart = false;
    options.lmStudioURL = QUrl(QStringLiteral("http://127.0.0.1:9/v1"));
    options.ollamaURL = QUrl(QStringLiteral("http://127.0.0.1:9/v1"));
    options.makeProvider = [provider](BrainProviderID id) -> std::shared_ptr<BrainProvider> {
        return id == BrainProviderID::anthropic ? provider : nullptr;
    };
    return std::make_unique<BrainSession>(options);
}

void firstTextSession(benchmark::State& state)
{
    QTemporaryDir folder(QStringLiteral("/var/tmp/vesk-bench-assistant-XXXXXX"));
    auto provider = std::make_shared<YieldingProvider>();
    auto session = benchSession(folder.path(), provider);
    BenchClock::rep signalled = 0;
    QObject::connect(session.get(), &BrainSession::turnsChanged, [&] {
        if (!signalled && !session->turns().empty() && session->turns().back().role == ChatTurn::Role::assistant
            && !session->turns().back().text.isEmpty())
            signalled = BenchClock::now().time_since_epoch().count();
    });
    std::vector<double> samples;
    for (auto _ : state) {
        signalled = 0;
        // A plain event loop, woken by the posted events themselves (no polling that would add its own delay).
        QEventLoop loop;
        const QMetaObject::Connection ended = QObject::connect(session.get(), &BrainSession::streamingChanged, &loop, [&] {
            if (!session->isStreaming())
                loop.quit();
        });
        session->ask(QStringLiteral("Hello"), std::nullopt, std::nullopt, std::nullopt, true);
        if (session->isStreaming())
            loop.exec();
        QObject::disconnect(ended);
        const double ms = benchMilliseconds(provider->yieldedAt.load(), signalled);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        session->clear();
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
}
BENCHMARK(firstTextSession)->Name("FirstText/Session")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void firstTextProvider(benchmark::State& state)
{
    auto provider = std::make_shared<YieldingProvider>();
    std::vector<double> samples;
    for (auto _ : state) {
        BenchClock::rep read = 0;
        std::thread consumer([&] {
            BrainEventStream events = provider->stream({}, QStringLiteral("bench"));
            if (events.next())
                read = BenchClock::now().time_since_epoch().count();
            while (events.next()) {
            }
        });
        consumer.join();
        const double ms = benchMilliseconds(provider->yieldedAt.load(), read);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
}
BENCHMARK(firstTextProvider)->Name("FirstText/Provider")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

constexpr int benchMoves = 500;

void writeMoveNotes(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/Inbox"));
    QDir().mkpath(root + QStringLiteral("/Filed"));
    for (int i = 0; i < benchMoves; ++i) {
        QFile file(root + QStringLiteral("/Inbox/Note %1.md").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("A note waiting to be filed, number ") + QByteArray::number(i) + "\n");
    }
}

void applyStallSession(benchmark::State& state)
{
    // The counters hold the worst of the run's iterations; the time is their mean.
    double runLongest = 0;
    double runBusiest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QStringLiteral("/var/tmp/vesk-bench-assistant-XXXXXX"));
        const QString root = folder.path() + QStringLiteral("/Vault");
        writeMoveNotes(root);
        VaultSession::Options sessionOptions;
        sessionOptions.settingsFile = folder.path() + QStringLiteral("/session.ini");
        VaultSession vault(Vault(root), sessionOptions);
        vault.start();
        benchWait([&] { return !vault.indexing(); }, 60000);
        auto session = benchSession(folder.path(), std::make_shared<YieldingProvider>());
        session->attach(&vault);
        QJsonArray operations;
        for (int i = 0; i < benchMoves; ++i) {
            operations.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("move_note")},
                                          {QStringLiteral("from"), QStringLiteral("Inbox/Note %1.md").arg(i)},
                                          {QStringLiteral("to"), QStringLiteral("Filed/Note %1.md").arg(i)}});
        }
        const QString plan = QStringLiteral("```json\n")
                             + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), QStringLiteral("File")},
                                                                           {QStringLiteral("operations"), operations}})
                                                     .toJson(QJsonDocument::Compact))
                             + QStringLiteral("\n```");
        session->extractPlan(plan, std::nullopt);
        benchWait([&] { return session->pendingPlan().size() == size_t(benchMoves); }, 60000);
        state.ResumeTiming();

        // A zero-interval timer marks every turn of the event loop; the longest gap is the longest stall, and
        // the longest CPU time the GUI thread spent between two turns is its longest busy stretch.
        BenchClock::time_point last = BenchClock::now();
        double lastCpu = threadCpuMilliseconds();
        double longest = 0;
        double busiest = 0;
        const auto turn = [&] {
            const BenchClock::time_point now = BenchClock::now();
            const double cpu = threadCpuMilliseconds();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            busiest = std::max(busiest, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        };
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, turn);
        ticker.start();
        last = BenchClock::now();
        lastCpu = threadCpuMilliseconds();
        session->applyPendingPlan(session->pendingPlan(), {});
        benchAwaitReport(*session, 120000);
        benchSettle(vault, 60000);
        turn();
        ticker.stop();
        state.SetIterationTime(longest / 1000.0);
        runLongest = std::max(runLongest, longest);
        runBusiest = std::max(runBusiest, busiest);
        state.counters["longest_stall_ms"] = runLongest;
        state.counters["busy_ms"] = runBusiest;
        state.counters["moved"] = QFile::exists(root + QStringLiteral("/Filed/Note 0.md")) ? 1 : 0;
        state.PauseTiming();
        vault.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(applyStallSession)->Name("ApplyStall/Session")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void applyStallBareRenames(benchmark::State& state)
{
    // The counters hold the worst of the run's iterations; the time is their mean.
    double runLongest = 0;
    double runBusy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QStringLiteral("/var/tmp/vesk-bench-assistant-XXXXXX"));
        const QString root = folder.path() + QStringLiteral("/Vault");
        writeMoveNotes(root);
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        const double startCpu = threadCpuMilliseconds();
        for (int i = 0; i < benchMoves; ++i) {
            const QByteArray from = (root + QStringLiteral("/Inbox/Note %1.md").arg(i)).toUtf8();
            const QByteArray to = (root + QStringLiteral("/Filed/Note %1.md").arg(i)).toUtf8();
            ::rename(from.constData(), to.constData());
        }
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        runBusy = std::max(runBusy, threadCpuMilliseconds() - startCpu);
        state.counters["longest_ms"] = runLongest = std::max(runLongest, ms);
        state.counters["busy_ms"] = runBusy;
    }
}
BENCHMARK(applyStallBareRenames)->Name("ApplyStall/BareRenames")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int benchCreates = 2000;

QString createdPath(int i) { return QStringLiteral("Topic %1/Note %2.md").arg(i / 40).arg(i); }
QString createdText(int i)
{
    return QStringLiteral("# Note %1\n\nA note the plan writes, with a line or two of text in it, number %1.\n").arg(i);
}

void applyCreatesSession(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QStringLiteral("/var/tmp/vesk-bench-assistant-XXXXXX"));
        const QString root = folder.path() + QStringLiteral("/Vault");
        QDir().mkpath(root);
        QFile seed(root + QStringLiteral("/Welcome.md"));
        if (seed.open(QIODevice::WriteOnly))
            seed.write("Welcome\n");
        seed.close();
        VaultSession::Options sessionOptions;
        sessionOptions.settingsFile = folder.path() + QStringLiteral("/session.ini");
        VaultSession vault(Vault(root), sessionOptions);
        vault.start();
        benchWait([&] { return !vault.indexing(); }, 60000);
        auto session = benchSession(folder.path(), std::make_shared<YieldingProvider>());
        session->attach(&vault);
        QJsonArray operations;
        for (int i = 0; i < benchCreates; ++i) {
            operations.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("create_note")},
                                          {QStringLiteral("path"), createdPath(i)},
                                          {QStringLiteral("content"), createdText(i)}});
        }
        const QString plan = QStringLiteral("```json\n")
                             + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), QStringLiteral("Create")},
                                                                           {QStringLiteral("operations"), operations}})
                                                     .toJson(QJsonDocument::Compact))
                             + QStringLiteral("\n```");
        session->extractPlan(plan, std::nullopt);
        benchWait([&] { return session->pendingPlan().size() == size_t(benchCreates); }, 120000);
        state.ResumeTiming();

        const BenchClock::time_point start = BenchClock::now();
        session->applyPendingPlan(session->pendingPlan(), {});
        benchAwaitReport(*session, 600000);
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        state.counters["created"] = QFile::exists(root + u'/' + createdPath(benchCreates - 1)) ? 1 : 0;
        state.counters["per_second"] = benchCreates / (ms / 1000.0);
        state.PauseTiming();
        benchWait([&] { return !vault.indexing(); }, 120000);
        vault.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(applyCreatesSession)->Name("ApplyCreates/Session")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void applyCreatesBareAtomicWrites(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QStringLiteral("/var/tmp/vesk-bench-assistant-XXXXXX"));
        const QString root = folder.path() + QStringLiteral("/Vault");
        QDir().mkpath(root);
        state.ResumeTiming();
        const BenchClock::time_point start = BenchClock::now();
        for (int i = 0; i < benchCreates; ++i) {
            const QString path = root + u'/' + createdPath(i);
            if (i % 40 == 0)
                QDir().mkpath(path.left(path.lastIndexOf(u'/')));
            AtomicWrite::write(createdText(i), path);
        }
        const double ms = std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        state.counters["per_second"] = benchCreates / (ms / 1000.0);
    }
}
BENCHMARK(applyCreatesBareAtomicWrites)->Name("ApplyCreates/BareAtomicWrites")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir data(QStringLiteral("/var/tmp/vesk-bench-data-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
