// The global hot key as the user meets it, on an X server (run under xvfb-run; skipped elsewhere): from an
// XTest press of Ctrl+Alt+Super+N (xdotool) until the capture panel is on screen, beside an XTest press of a
// plain key (xdotool) until it reaches a focused plain Qt window, timed in the same run ("vs_key"; goal ≤ 2).
// Both include starting xdotool, as both presses come from outside the application.

#include "Capture/CapturePanel.h"
#include "Capture/GlobalHotKey.h"
#include "Model/Capture/CaptureController.h"
#include "Views/PaneServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace vesk;

class IdleDictation final : public DictationService {
public:
    bool isDictating() const override { return false; }
    void start(MarkdownTextView*) override { }
    void stop(MarkdownTextView*) override { }
};

class KeyWindow final : public QWidget {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

void press(const QString& keys)
{
    QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Runs the event loop until the condition holds; false after ten seconds.
template <typename Condition>
bool spinUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (timer.elapsed() > 10000)
            return false;
    }
    return true;
}

void BM_HotKeyUntilPanelShown(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    QTemporaryDir settingsDir;
    CaptureSettings settings(settingsDir.path() + QStringLiteral("/settings.ini"));
    CaptureController controller(&settings);
    IdleDictation dictation;
    auto made = std::make_unique<CapturePanel>(&controller, &dictation);
    CapturePanel* panel = made.get();
    controller.setPanel(std::move(made));
    controller.setHotKeyRegistrar(std::make_unique<DesktopHotKeys>());
    controller.registerHotKey();
    if (controller.hotKeyProblem()) {
        state.SkipWithError(controller.hotKeyProblem()->toUtf8().constData());
        return;
    }
    const auto shown = [panel] { return panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed(); };
    double panelSeconds = 0;
    int panelRounds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        press(QStringLiteral("ctrl+alt+super+n"));
        if (!spinUntil(shown)) {
            state.SkipWithError("the hot key showed no panel");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        panelSeconds += seconds;
        ++panelRounds;
        state.PauseTiming();
        controller.hide(true);
        spinUntil([panel] { return !panel->isVisible(); });
        state.ResumeTiming();
    }

    // The anchor: the same kind of press reaching a plain focused window.
    KeyWindow window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    spinUntil([&window] { return window.windowHandle()->isExposed() && window.isActiveWindow(); });
    double keySeconds = 0;
    const int keyRounds = 20;
    for (int round = 0; round < keyRounds; ++round) {
        const int before = window.presses;
        const auto start = std::chrono::steady_clock::now();
        press(QStringLiteral("a"));
        if (!spinUntil([&] { return window.presses > before; })) {
            state.SkipWithError("the key press reached no window");
            return;
        }
        keySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double vesk = panelSeconds / std::max(panelRounds, 1);
    const double key = keySeconds / keyRounds;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["key_ms"] = key * 1e3;
    state.counters["vs_key"] = vesk / key;
}
BENCHMARK(BM_HotKeyUntilPanelShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
