// The editor widget on the offscreen platform, each figure beside a plain QTextEdit holding the same text
// and doing the same work in the same run (the anchor):
// - one keystroke in a note of about 198,000 units (200 KB, just under the length above which notes show no
//   thumbnails or grids) with 50 tables and 100 image embeds, from the key event to idle
//   (restyle, thumbnails, tables and the paint of what changed), median and 99th percentile;
// - a keystroke that opens a fence in a 1,000,000-unit note;
// - opening a 1,000,000-unit note to the first styled screen;
// - moving a block in that 200 KB note.

#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/ImageEmbeds.h"
#include "Generators/EditorGen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vesk;

namespace {

// Just under the length above which notes show no thumbnails or table grids, with room for the keys the
// benchmarks type, so the 200 KB figures include that work.
const QString& note200k()
{
    static const QString text = [] {
        bench::EditorNoteShape shape;
        constexpr qsizetype thumbnailLimit = 200000; // MarkdownTextView's limit for thumbnails and grids
        shape.length = thumbnailLimit - 2000;
        QString made = bench::editorNote(shape);
        if (made.size() + 1000 >= thumbnailLimit)
            qFatal("the 200 KB note leaves no room for typing under the thumbnail limit");
        return made;
    }();
    return text;
}

const QString& note1m()
{
    static const QString text = [] {
        bench::EditorNoteShape shape;
        shape.length = 1000000;
        shape.tables = 250;
        shape.images = 500;
        return bench::editorNote(shape);
    }();
    return text;
}

// Image files for every embed of the 200,000-unit note, so thumbnails are real work.
const QString& imageFolder()
{
    static QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-images-XXXXXX"));
    static const bool made = [] {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (const ImageEmbed& embed : MarkdownSpans::imageEmbeds(note200k())) {
            const QString path = dir.path() + u'/' + embed.target;
            QDir().mkpath(QFileInfo(path).absolutePath());
            image.save(path, "PNG");
        }
        return true;
    }();
    Q_UNUSED(made);
    static const QString path = dir.path();
    return path;
}

struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

std::unique_ptr<EditorView> makeEditor(QWidget* window, const QString& text, bool images)
{
    EditorInputs inputs;
    inputs.text = text;
    inputs.notePath = QStringLiteral("Bench.md");
    if (images)
        inputs.attachmentBase = imageFolder();
    inputs.onSave = [](const QString&) {};
    auto editor = std::make_unique<EditorView>(inputs, window);
    editor->resize(1000, 800);
    window->resize(1000, 800);
    window->show();
    editor->textView()->setFocus();
    QApplication::processEvents();
    return editor;
}

std::unique_ptr<QTextEdit> makePlain(QWidget* window, const QString& text)
{
    auto edit = std::make_unique<QTextEdit>(window);
    edit->setAcceptRichText(false);
    edit->setPlainText(text);
    edit->resize(1000, 800);
    window->resize(1000, 800);
    window->show();
    edit->setFocus();
    QApplication::processEvents();
    return edit;
}

double percentile(std::vector<double> values, int p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// One key at `position`, then idle: milliseconds. The key event and everything it starts (restyle, layout,
// the owner's callbacks) run inside the click; the paint of what the key changed on screen runs in the update
// request the widget posted, handled by the event processing that follows, as it is on a real screen. (A
// forced repaint of the whole viewport would time a paint of 800 pixels of text that no keystroke causes.)
template <typename Edit>
double keystroke(Edit* edit, QWidget* viewport, int position, Qt::Key key, const QString& text)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    QApplication::processEvents();
    viewport->repaint();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(edit, key, Qt::NoModifier);
    Q_UNUSED(text);
    QApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

std::vector<int> positions(const QString& text, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(int((qsizetype(i) * 7919 * 101) % text.size()));
    return out;
}

template <bool Plain> void Keystroke200k(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    if constexpr (Plain)
        plain = makePlain(w.window.get(), note200k());
    else
        editor = makeEditor(w.window.get(), note200k(), true);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    std::vector<double> times;
    const std::vector<int> where = positions(note200k(), 200);
    size_t i = 0;
    // Typing in an open note: both editors first finish what opening the note left for idle time (lazy layout,
    // styling below the first screen), so the figures are of keystrokes, not of the open.
    QTest::qWait(3000);
    // VESK_BENCH_SLOW_KEYS=1 lists every key slower than 2.5 ms with its position and its line (as it was
    // before the key), to tell keys that are slow every run from the noise of a loaded machine.
    const bool listSlowKeys = qEnvironmentVariableIntValue("VESK_BENCH_SLOW_KEYS") != 0;
    for (auto _ : state) {
        const size_t index = i++;
        const int position = where[index % where.size()];
        const QTextBlock block = listSlowKeys ? edit->document()->findBlock(position) : QTextBlock();
        const QString line = block.isValid() ? block.text() : QString();
        const int column = block.isValid() ? position - block.position() : 0;
        const double ms = keystroke(edit, edit->viewport(), position, Qt::Key_X, QStringLiteral("x"));
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (listSlowKeys && ms > 2.5)
            fprintf(stderr, "slow key %s #%zu at %d (column %d): %.2f ms  %s\n", Plain ? "plain" : "vesk", index, position,
                    column, ms, qPrintable(line.left(70)));
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p99_ms"] = percentile(times, 99);
}

template <bool Plain> void FenceKeystroke1m(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    QString text = note1m();
    // A line "``" at 40% of the note: one more backtick opens a fence.
    const qsizetype at = text.indexOf(u'\n', text.size() * 4 / 10) + 1;
    text.insert(at, QStringLiteral("``\n"));
    if constexpr (Plain)
        plain = makePlain(w.window.get(), text);
    else
        editor = makeEditor(w.window.get(), text, false);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = keystroke(edit, edit->viewport(), int(at + 2), Qt::Key_QuoteLeft, QStringLiteral("`"));
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        edit->undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(times, 50);
}

template <bool Plain> void Open1m(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        Window w;
        w.window->resize(1000, 800);
        w.window->show();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<EditorView> editor;
        std::unique_ptr<QTextEdit> plain;
        QWidget* viewport = nullptr;
        if constexpr (Plain) {
            plain = std::make_unique<QTextEdit>(w.window.get());
            plain->setAcceptRichText(false);
            plain->setPlainText(note1m());
            plain->resize(1000, 800);
            plain->show();
            viewport = plain->viewport();
        } else {
            EditorInputs inputs;
            inputs.text = note1m();
            inputs.notePath = QStringLiteral("Bench.md");
            editor = std::make_unique<EditorView>(inputs, w.window.get());
            editor->resize(1000, 800);
            editor->show();
            viewport = editor->textView()->viewport();
        }
        viewport->repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 50);
}

template <bool Plain> void MoveBlock200k(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    if constexpr (Plain)
        plain = makePlain(w.window.get(), note200k());
    else
        editor = makeEditor(w.window.get(), note200k(), true);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    const std::vector<int> where = positions(note200k(), 50);
    std::vector<double> times;
    size_t i = 0;
    for (auto _ : state) {
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(where[i++ % where.size()]);
        edit->setTextCursor(cursor);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        if constexpr (Plain) {
            // The same edit by hand: the caret's line swapped with the next one.
            QTextCursor line = edit->textCursor();
            line.beginEditBlock();
            line.movePosition(QTextCursor::StartOfBlock);
            line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            const QString moved = line.selectedText();
            line.removeSelectedText();
            line.movePosition(QTextCursor::NextBlock);
            line.insertText(moved.isEmpty() ? QString() : moved.left(moved.size() - 1) + u'\n');
            line.endEditBlock();
        } else {
            editor->textView()->moveCurrentBlock(false);
        }
        edit->viewport()->repaint();
        QApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        edit->undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p99_ms"] = percentile(times, 99);
}

} // namespace

BENCHMARK(Keystroke200k<false>)->Name("Keystroke200k/Vesk")->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke200k<true>)->Name("Keystroke200k/PlainQTextEdit")->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(FenceKeystroke1m<false>)->Name("FenceKeystroke1M/Vesk")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(FenceKeystroke1m<true>)->Name("FenceKeystroke1M/PlainQTextEdit")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Open1m<false>)->Name("Open1M/Vesk")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Open1m<true>)->Name("Open1M/PlainQTextEdit")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveBlock200k<false>)->Name("MoveBlock200k/Vesk")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveBlock200k<true>)->Name("MoveBlock200k/PlainQTextEdit")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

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
