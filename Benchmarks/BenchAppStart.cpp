// Start of the application to the first main window showing the note list of a 10,000-note vault (warm:
// the vault's files are cached and its index exists from an earlier start), on the offscreen platform. The
// figure runs from creating the application object (which makes the workspace reopen the remembered vault)
// through the window shown, the notes listed and published, to the first complete paint of the window.
// The anchor, timed in the same run on the same vault: a plain walk of the vault's Markdown files into a
// QListWidget of their names in a window, shown and painted. Goal: under 1 s.
//
// Not counted: loading the program and making the QApplication (done once, before the first start).

#include "NoEmbedder.h"
#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Brain/BrainProvider.h"
#include "Generators/VaultGen.h"
#include "Model/Workspace/VaultBookmarks.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;

namespace {

using testsupport::NoEmbedder;

struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    QString settings;
    bool ok = false;
};

const Setup& setup()
{
    static Setup s;
    if (s.dir)
        return s;
    s.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-start-XXXXXX"));
    if (!s.dir->isValid())
        return s;
    s.vault = s.dir->path() + QStringLiteral("/Vault");
    s.settings = s.dir->path() + QStringLiteral("/settings.ini");
    QDir().mkpath(s.vault);
    QDir().mkpath(s.dir->path() + QStringLiteral("/data"));
    qputenv("XDG_DATA_HOME", (s.dir->path() + QStringLiteral("/data")).toUtf8());
    s.ok = bench::generateVault(s.vault);
    VaultBookmarks(QStringLiteral("vesk.vault.bookmarks"), s.settings).store(s.vault);
    return s;
}

VeskApp::Options options()
{
    VeskApp::Options o;
    o.workspace.settingsFile = setup().settings;
    o.workspace.session.settingsFile = setup().settings;
    o.workspace.session.embedder = std::make_shared<NoEmbedder>();
    o.delegate.trayAvailable = false;
    return o;
}

// One start; answers the seconds from the application object to the painted list.
double startOnce(std::size_t& listed)
{
    QElapsedTimer clock;
    clock.start();
    auto app = std::make_unique<VeskApp>(options());
    MainWindow* window = app->start();
    if (!QTest::qWaitForWindowExposed(window, 10000))
        return -1;
    if (!QTest::qWaitFor([&] { return app->workspace().notes().size() >= 10000; }, 30000))
        return -1;
    window->repaint();
    const double seconds = clock.nsecsElapsed() / 1e9;
    listed = app->workspace().notes().size();
    // Let the session's first work settle before the next start, outside the figure.
    (void)QTest::qWaitFor([&] { return !app->workspace().session() || !app->workspace().session()->indexing(); }, 120000);
    app.reset();
    return seconds;
}

void appStartToListedWindow(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    std::size_t listed = 0;
    startOnce(listed); // builds the index: the later starts are warm
    for (auto _ : state) {
        const double seconds = startOnce(listed);
        if (seconds < 0) {
            state.SkipWithError("the window never showed the notes");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["notes"] = double(listed);
}
BENCHMARK(appStartToListedWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void anchorWalkIntoListWidget(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QListWidget list;
        QDirIterator walk(setup().vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList names;
        while (walk.hasNext())
            names << walk.nextFileInfo().completeBaseName();
        list.addItems(names);
        list.resize(1200, 760);
        list.show();
        (void)QTest::qWaitForWindowExposed(&list, 10000);
        list.repaint();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        rows = list.count();
    }
    state.counters["notes"] = rows;
}
BENCHMARK(anchorWalkIntoListWidget)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
