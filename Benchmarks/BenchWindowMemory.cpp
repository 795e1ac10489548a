// Memory of the real window: the release `vesk` program, started on an X server (Xvfb, which this program
// starts itself unless DISPLAY names one), over generated vaults of 10,000 and 38,000 notes of about 4 KB
// (the note-scan generator's real-shaped notes: frontmatter, headings, links, tasks, code). Each start is left
// until it is idle, then its peak (VmHWM) and its settled resident size (VmRSS) are read from /proc. The first
// start finds no index (it builds the index and the embeddings); the warm start opens that index again. The
// anchor is the same program started the same way on an empty vault. Goals: peak and settled ≤ 150 MB at
// 10,000 notes and ≤ 200 MB at 38,000, first start and warm.
//
//   WindowMemory/0         the empty vault (the anchor)
//   WindowMemory/10000     10,000 notes
//   WindowMemory/38000     38,000 notes
//
// Idle: the index has logged the end of its pass at start, and the process's CPU time (all its threads) grew
// by less than 2 % of one core over the last two seconds.
// Every start runs with a home and XDG folders of its own (the program's settings there say the first-run
// introduction was seen), without desktop services (no session bus), so nothing of the user's is read or
// written. Run with --benchmark_repetitions=3 for the spread. VESK_BENCH_PROGRAM names another `vesk`.

#include "Generators/NoteGen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdio>

#include <map>
#include <memory>
#include <optional>

namespace {

QString program()
{
    const QString given = qEnvironmentVariable("VESK_BENCH_PROGRAM");
    return given.isEmpty() ? QStringLiteral(VESK_PROGRAM) : given;
}

// ---- The X server ----

class XServer {
public:
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }

    // The display to start the program on: DISPLAY when set, else an Xvfb of our own, which picks a free display
    // number and writes it to its standard output once it accepts connections.
    std::optional<QString> display()
    {
        if (!m_display.isEmpty())
            return m_display;
        if (const QString given = qEnvironmentVariable("DISPLAY"); !given.isEmpty())
            return m_display = given;
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return std::nullopt;
        return m_display = u':' + QString::fromLatin1(number.trimmed());
    }

private:
    QProcess m_process;
    QString m_display;
};

// Made in main(), so that it ends (and ends its Xvfb) while the application object still exists.
XServer* theXServer = nullptr;

// ---- The vaults ----

// Notes of about 4 KB in 100 folders, written a thousand at a time so that the texts never all sit in memory.
// Kept for the whole run (each size once) under /var/tmp and removed at its end.
std::optional<QString> vault(int notes)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[notes];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-window-XXXXXX"));
        if (!dir->isValid())
            return std::nullopt;
        for (int first = 0; first < notes; first += 1000) {
            const QStringList texts = vesk::bench::scanNotes(std::min(1000, notes - first), 4096,
                                                             std::uint64_t(7 + first));
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const int n = first + int(i);
                const QString path = dir->path()
                    + QStringLiteral("/f%1/n%2.md").arg(n % 100, 2, 10, QLatin1Char('0')).arg(n);
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(texts[i].toUtf8()) < 0)
                    return std::nullopt;
            }
        }
    }
    return dir->path();
}

// ---- The program's own home ----

// A home with its XDG folders; the settings say the introduction was seen, so the vault opens at once.
struct Home {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-home-XXXXXX")};

    bool prepare() const
    {
        if (!dir.isValid())
            return false;
        for (const char* folder : {"config/Vesk", "data", "cache", "state", "runtime"})
            QDir().mkpath(dir.path() + u'/' + QLatin1String(folder));
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile settings(dir.path() + QStringLiteral("/config/Vesk/Vesk.conf"));
        return settings.open(QIODevice::WriteOnly) && settings.write("[General]\nvesk.onboarded=true\n") > 0;
    }

    // Forgets the index (and every other per-device file) for a first start.
    void forgetData() const
    {
        QDir(dir.path() + QStringLiteral("/data")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
    }

    QProcessEnvironment environment(const QString& display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "VESK_SCREENSHOT_PATH",
                                 "VESK_STALL_WATCHDOG", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/runtime"));
        return env;
    }
};

// ---- One start ----

struct Figures {
    double peakMB = 0;
    double settledMB = 0;
    double secondsToIdle = 0;
};

// The process's CPU time so far (user + system of all its threads), in clock ticks; -1 once it is gone.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields are counted from after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

double statusMB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return double(line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLongLong()) / 1024;
    return -1;
}

// Starts the program on `vaultPath`, waits until it is idle, reads its memory and ends it.
std::optional<Figures> measure(const QString& vaultPath, const Home& home, const QString& display)
{
    QProcess vesk;
    vesk.setProcessEnvironment(home.environment(display));
    vesk.setWorkingDirectory(home.dir.path());
    vesk.setStandardOutputFile(QProcess::nullDevice());
    vesk.start(program(), {vaultPath, QStringLiteral("--no-desktop-services")});
    if (!vesk.waitForStarted(10000))
        return std::nullopt;
    const qint64 pid = vesk.processId();

    constexpr int pollMs = 250;
    constexpr int quietWindowMs = 2000;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    const auto quietTicks = qint64(0.02 * ticksPerSecond * quietWindowMs / 1000);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> samples; // one every poll
    bool idle = false;
    // The index's own word that its pass at start has ended (its log on the terminal, passed on here): a start
    // that stalls on a cold disk before the pass is otherwise as quiet as one that has finished.
    bool passEnded = false;
    QByteArray log;
    while (!idle && clock.elapsed() < 60LL * 60 * 1000) {
        QThread::msleep(pollMs);
        vesk.waitForReadyRead(0);
        const QByteArray more = vesk.readAllStandardError();
        std::fwrite(more.constData(), 1, std::size_t(more.size()), stderr);
        log += more;
        passEnded = passEnded || log.contains("Full reindex:");
        const qint64 ticks = cpuTicks(pid);
        if (ticks < 0 || vesk.state() != QProcess::Running)
            return std::nullopt;
        samples.push_back(ticks);
        const std::size_t window = quietWindowMs / pollMs;
        // Not before three seconds: the window must first have come up and started its work.
        idle = passEnded && clock.elapsed() >= 3000 && samples.size() > window
            && samples.back() - samples[samples.size() - 1 - window] <= quietTicks;
    }
    Figures figures;
    figures.secondsToIdle = double(clock.elapsed() - quietWindowMs) / 1000;
    figures.peakMB = statusMB(pid, "VmHWM:");
    figures.settledMB = statusMB(pid, "VmRSS:");
    vesk.terminate();
    if (!vesk.waitForFinished(10000)) {
        vesk.kill();
        vesk.waitForFinished(5000);
    }
    if (!idle || figures.peakMB < 0)
        return std::nullopt;
    return figures;
}

void windowMemory(benchmark::State& state)
{
    const int notes = int(state.range(0));
    if (!QFileInfo(program()).isExecutable()) {
        state.SkipWithError("no vesk program (build the target vesk)");
        return;
    }
    const std::optional<QString> display = theXServer->display();
    if (!display) {
        state.SkipWithError("could not start Xvfb");
        return;
    }
    QTemporaryDir empty(QStringLiteral("/var/tmp/vesk-bench-window-empty-XXXXXX"));
    const std::optional<QString> root = notes > 0 ? vault(notes) : std::optional<QString>(empty.path());
    Home home;
    if (!root || !empty.isValid() || !home.prepare()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    for (auto _ : state) {
        home.forgetData();
        const std::optional<Figures> first = measure(*root, home, *display);
        const std::optional<Figures> warm = first ? measure(*root, home, *display) : std::nullopt;
        if (!first || !warm) {
            state.SkipWithError("vesk ended early or never became idle");
            return;
        }
        state.counters["first_peak_MB"] = first->peakMB;
        state.counters["first_settled_MB"] = first->settledMB;
        state.counters["first_s_to_idle"] = first->secondsToIdle;
        state.counters["warm_peak_MB"] = warm->peakMB;
        state.counters["warm_settled_MB"] = warm->settledMB;
        state.counters["warm_s_to_idle"] = warm->secondsToIdle;
    }
    state.counters["notes"] = notes;
}
BENCHMARK(windowMemory)->Name("WindowMemory")->Arg(0)->Arg(10000)->Arg(38000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    XServer server;
    theXServer = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
