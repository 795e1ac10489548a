// The note pane over a real vault session (offscreen), each figure beside an anchor timed in the same run on
// the same text:
// - switching the pane to a 100,000-unit note until its text is styled on screen, beside a plain QTextEdit
//   taking the same text with setPlainText and painting it;
// - one save of a 50,000-unit note, from the editor's debounced save to the file written and the note
//   re-indexed (p50 and p95), beside a plain atomic write of the same text.
// The links pane is not built yet, so the save is timed without it.

#include "NoEmbedder.h"
#include "Brain/BrainProvider.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Generators/EditorGen.h"
#include "Vault/CoordinatedIO.h"
#include "Views/NotePane/NotePane.h"
#include "Model/Workspace/Workspace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vesk;

namespace {

using testsupport::NoEmbedder;

QString noteOf(qsizetype length)
{
    bench::EditorNoteShape shape;
    shape.length = length;
    shape.tables = int(length / 4000);
    shape.images = 0;
    return bench::editorNote(shape);
}

double percentile(std::vector<double> values, int p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// A vault with a 100,000-unit note, a 50,000-unit note and a small one, open in a workspace, with the pane on
// screen.
struct Fixture {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-pane-XXXXXX")};
    QString vault;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<QWidget> window;
    NotePane* pane = nullptr;
    QString big = noteOf(100000);
    QString medium = noteOf(50000);

    Fixture()
    {
        vault = dir.path() + QStringLiteral("/vault");
        QDir().mkpath(vault);
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        CoordinatedIO::write(big, vault + QStringLiteral("/Big.md"));
        CoordinatedIO::write(medium, vault + QStringLiteral("/Medium.md"));
        CoordinatedIO::write(QStringLiteral("Small note\n"), vault + QStringLiteral("/Small.md"));
        Workspace::Options options;
        options.settingsFile = dir.path() + QStringLiteral("/settings.ini");
        options.session.settingsFile = options.settingsFile;
        options.session.embedder = std::make_shared<NoEmbedder>();
        workspace = std::make_unique<Workspace>(options);
        workspace->open(vault);
        (void)QTest::qWaitFor([&] { return workspace->notes().size() == 3 && workspace->session()
                                     && !workspace->session()->indexing(); },
                        30000);
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        pane = new NotePane(workspace.get(), window.get());
        pane->resize(1000, 800);
        window->show();
        QApplication::processEvents();
    }
};

// Made on first use and destroyed at the end of main, while the application object still lives: its widgets
// and workspace must not outlive that object, as a function-static fixture would (destroyed at exit, after it).
std::unique_ptr<Fixture> theFixture;

Fixture& fixture()
{
    if (!theFixture)
        theFixture = std::make_unique<Fixture>();
    return *theFixture;
}

void SwitchTo100k(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<double> times;
    for (auto _ : state) {
        f.workspace->setSelection(QStringLiteral("Small.md"));
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        f.workspace->setSelection(QStringLiteral("Big.md"));
        f.pane->repaint();
        QApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (f.pane->editor()->textView()->string() != f.big)
            state.SkipWithError("the note was not shown");
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["p50_ms"] = percentile(times, 50);
}

void SwitchTo100kPlain(benchmark::State& state)
{
    Fixture& f = fixture();
    QWidget window;
    window.resize(1000, 800);
    auto* edit = new QTextEdit(&window);
    edit->setAcceptRichText(false);
    edit->resize(1000, 800);
    window.show();
    std::vector<double> times;
    for (auto _ : state) {
        edit->setPlainText(QStringLiteral("Small note\n"));
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        edit->setPlainText(f.big);
        edit->repaint();
        QApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["p50_ms"] = percentile(times, 50);
}

void Save50k(benchmark::State& state)
{
    Fixture& f = fixture();
    f.workspace->setSelection(QStringLiteral("Medium.md"));
    QApplication::processEvents();
    NotePaneModel& model = f.pane->model();
    QString text = model.text();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        text += (++round % 2) ? QStringLiteral("x") : QStringLiteral("\n");
        model.setText(text);
        QElapsedTimer clock;
        clock.start();
        model.editorSaved(text, QStringLiteral("Medium.md"));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
        QApplication::processEvents();
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p95_ms"] = percentile(times, 95);
}

void Save50kPlain(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString path = f.dir.path() + QStringLiteral("/plain.md");
    QString text = f.medium;
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        text += (++round % 2) ? QStringLiteral("x") : QStringLiteral("\n");
        QElapsedTimer clock;
        clock.start();
        CoordinatedIO::write(text, path);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p95_ms"] = percentile(times, 95);
}

} // namespace

BENCHMARK(SwitchTo100k)->Name("SwitchTo100k/Vesk")->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(SwitchTo100kPlain)->Name("SwitchTo100k/PlainQTextEdit")->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(Save50k)->Name("Save50k/Vesk")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(Save50kPlain)->Name("Save50k/PlainAtomicWrite")->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theFixture.reset();
    return 0;
}
