// The editor widget on the offscreen platform, each figure beside a plain QTextEdit holding the same text
// and doing the same work in the same run (the anchor):
// - one keystroke in a note of about 198,000 units (200 KB, just under the length above which notes show no
//   thumbnails or grids) with 50 tables and 100 image embeds, from the key event to idle
//   (restyle, thumbnails, tables and the paint of what changed), median and 99th percentile, with the CPU time
//   the process spent on each key (all threads);
// - a keystroke that opens a fence in a 1,000,000-unit note;
// - opening a 1,000,000-unit note to the first styled screen;
// - opening a note in an editor already shown (as the note pane hands each note to its one editor) to the
//   first drawn text, for a 1,000,000-unit note of ordinary Markdown and a 200,000-unit note of paragraphs of
//   about 12,000 units with Chinese, Japanese and emoji among the words, with the longest stall of the event
//   loop in the seconds after (the lazy layout and styling of the rest);
// - moving a block in that 200 KB note;
// - Return, Tab and Shift-Tab on a list in the middle of that 200 KB note;
// - a keystroke and a dictation partial (the words said so far replaced by the recogniser's revision) in the
//   middle of a 12,000-unit paragraph of the 200,000-unit note of long paragraphs, median and 99th percentile.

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
#include <ctime>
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

const QString& noteLong200k()
{
    static const QString text = bench::longParagraphNote();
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

// CPU time of the whole process (every thread) so far, in milliseconds.
double processCpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One key at `position`, then idle: milliseconds. The key event and everything it starts (restyle, layout,
// the owner's callbacks) run inside the click; the paint of what the key changed on screen runs in the update
// request the widget posted, handled by the event processing that follows, as it is on a real screen. (A
// forced repaint of the whole viewport would time a paint of 800 pixels of text that no keystroke causes.)
// `cpuMs`, when given, receives the process's CPU time over the same span.
template <typename Edit>
double keystroke(Edit* edit, QWidget* viewport, int position, Qt::Key key, const QString& text, double* cpuMs = nullptr)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    QApplication::processEvents();
    viewport->repaint();
    QApplication::processEvents();
    const double cpuStart = processCpuMillis();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(edit, key, Qt::NoModifier);
    Q_UNUSED(text);
    QApplication::processEvents();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (cpuMs)
        *cpuMs = processCpuMillis() - cpuStart;
    return ms;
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
    std::vector<double> cpuTimes;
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
        double cpuMs = 0;
        const double ms = keystroke(edit, edit->viewport(), position, Qt::Key_X, QStringLiteral("x"), &cpuMs);
        times.push_back(ms);
        cpuTimes.push_back(cpuMs);
        state.SetIterationTime(ms / 1000);
        if (listSlowKeys && ms > 2.5)
            fprintf(stderr, "slow key %s #%zu at %d (column %d): %.2f ms  %s\n", Plain ? "plain" : "vesk", index, position,
                    column, ms, qPrintable(line.left(70)));
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p99_ms"] = percentile(times, 99);
    // The CPU each key costs (all threads), which a loaded machine's waits for a processor do not inflate.
    state.counters["p50_cpu_ms"] = percentile(cpuTimes, 50);
    state.counters["p99_cpu_ms"] = percentile(cpuTimes, 99);
    double cpuTotal = 0;
    for (const double cpu : cpuTimes)
        cpuTotal += cpu;
    state.counters["mean_cpu_ms"] = cpuTimes.empty() ? 0.0 : cpuTotal / double(cpuTimes.size());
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

// The longest single turn of the event loop (ms) over `seconds`: the idle work an open leaves behind runs in
// slices, each of which holds up a key pressed meanwhile.
double longestTurn(double seconds)
{
    QElapsedTimer total;
    total.start();
    double longest = 0;
    while (total.nsecsElapsed() < qint64(seconds * 1e9)) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

// A note put into an editor already shown with another, to the first paint of its text.
template <bool Plain, const QString& (*Note)()> void OpenShown(benchmark::State& state)
{
    std::vector<double> times;
    std::vector<double> stalls;
    for (auto _ : state) {
        Window w;
        std::unique_ptr<EditorView> editor;
        std::unique_ptr<QTextEdit> plain;
        if constexpr (Plain)
            plain = makePlain(w.window.get(), QStringLiteral("# Previous note\n\nA few words.\n"));
        else
            editor = makeEditor(w.window.get(), QStringLiteral("# Previous note\n\nA few words.\n"), false);
        QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
        edit->viewport()->repaint();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        if constexpr (Plain) {
            plain->setPlainText(Note());
        } else {
            EditorInputs inputs;
            inputs.text = Note();
            inputs.notePath = QStringLiteral("Other.md");
            inputs.onSave = [](const QString&) {};
            editor->setInputs(inputs);
        }
        edit->viewport()->repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        stalls.push_back(longestTurn(3));
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["stall_ms"] = percentile(stalls, 50);
}

// Places in the middle of the long paragraphs of `text`, spread over them.
std::vector<int> longParagraphPlaces(const QString& text, int count)
{
    std::vector<int> starts;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        end = end < 0 ? text.size() : end;
        if (end - start >= 10000)
            starts.push_back(int(start + (end - start) / 2));
        start = end + 1;
    }
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(starts[size_t(i) % starts.size()] + (i * 37) % 400);
    return out;
}

template <bool Plain> void KeystrokeLongParagraph(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    if constexpr (Plain)
        plain = makePlain(w.window.get(), noteLong200k());
    else
        editor = makeEditor(w.window.get(), noteLong200k(), false);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    QTest::qWait(3000);
    const std::vector<int> where = longParagraphPlaces(noteLong200k(), 100);
    std::vector<double> times;
    size_t i = 0;
    for (auto _ : state) {
        const double ms = keystroke(edit, edit->viewport(), where[i++ % where.size()], Qt::Key_X, QStringLiteral("x"));
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p99_ms"] = percentile(times, 99);
}

// A partial result replaces the words said so far (written at a place in the middle of a long paragraph) with
// the recogniser's new hypothesis: the same words and one more, the last one revised.
template <bool Plain> void DictationPartialLongParagraph(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    if constexpr (Plain)
        plain = makePlain(w.window.get(), noteLong200k());
    else
        editor = makeEditor(w.window.get(), noteLong200k(), false);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    QTest::qWait(3000);
    const std::vector<int> where = longParagraphPlaces(noteLong200k(), 10);
    static const QStringList words = QStringLiteral("the quick brown fox jumps over a lazy dog while seven otters watch").split(u' ');
    std::vector<double> times;
    int place = 0;
    int spoken = 0;
    int written = 0; // units of the current partial in the text
    for (auto _ : state) {
        if (spoken % 20 == 0) {
            // A new utterance at the next place.
            state.PauseTiming();
            place = where[size_t(spoken / 20) % where.size()];
            written = 0;
            QTextCursor caret = edit->textCursor();
            caret.setPosition(place);
            edit->setTextCursor(caret);
            edit->ensureCursorVisible();
            QApplication::processEvents();
            state.ResumeTiming();
        }
        QStringList said;
        for (int k = 0; k <= spoken % 20; ++k)
            said << words.at((k + spoken / 20) % words.size());
        said.last() += (spoken % 2) ? QStringLiteral("s") : QString();
        const QString partial = u' ' + said.join(u' ');
        QElapsedTimer clock;
        clock.start();
        QTextCursor cursor(edit->document());
        cursor.beginEditBlock();
        cursor.setPosition(place);
        cursor.setPosition(place + written, QTextCursor::KeepAnchor);
        cursor.insertText(partial);
        cursor.endEditBlock();
        QApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        written = int(partial.size());
        ++spoken;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 50);
    state.counters["p99_ms"] = percentile(times, 99);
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

// A list in the middle of the 200 KB note, and where each list key is pressed in it: Return at the end of the
// nested item, Tab on the second item (which holds the nested one), Shift-Tab on the nested item.
const QString listFragment = QStringLiteral("- alpha\n- beta\n  - gamma\n");

struct ListNote {
    QString text;
    int betaEnd = 0;
    int gammaEnd = 0;
};

const ListNote& listNote()
{
    static const ListNote note = [] {
        ListNote made;
        made.text = note200k();
        const qsizetype at = made.text.indexOf(QStringLiteral("\n\n"), made.text.size() / 2) + 2;
        made.text.insert(at, listFragment + u'\n');
        made.betaEnd = int(at + listFragment.indexOf(QStringLiteral("beta")) + 4);
        made.gammaEnd = int(at + listFragment.indexOf(QStringLiteral("gamma")) + 5);
        return made;
    }();
    return note;
}

// Return, Tab or Shift-Tab (the first argument: 0, 1, 2) on that list, from the key event to idle (the key's
// edits, restyle, thumbnails, tables and the paint of what changed), the key undone after each press; beside it
// the same key in a plain QTextEdit (a line break or a tab character).
template <bool Plain> void ListKey200k(benchmark::State& state)
{
    Window w;
    std::unique_ptr<EditorView> editor;
    std::unique_ptr<QTextEdit> plain;
    const ListNote& note = listNote();
    if constexpr (Plain)
        plain = makePlain(w.window.get(), note.text);
    else
        editor = makeEditor(w.window.get(), note.text, true);
    QTextEdit* edit = Plain ? plain.get() : static_cast<QTextEdit*>(editor->textView());
    QTest::qWait(3000);
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab};
    const Qt::Key key = keys[state.range(0)];
    const int position = key == Qt::Key_Tab ? note.betaEnd : note.gammaEnd;
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = keystroke(edit, edit->viewport(), position, key, QString());
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        edit->undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (edit->toPlainText() != note.text)
        state.SkipWithError("the key was not undone");
    state.SetLabel(key == Qt::Key_Return ? "Return" : key == Qt::Key_Tab ? "Tab" : "Shift-Tab");
    state.counters["p50_ms"] = percentile(times, 50);
}

} // namespace

BENCHMARK(ListKey200k<false>)->Name("ListKey200k/Vesk")->DenseRange(0, 2)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(ListKey200k<true>)->Name("ListKey200k/PlainQTextEdit")->DenseRange(0, 2)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke200k<false>)->Name("Keystroke200k/Vesk")->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke200k<true>)->Name("Keystroke200k/PlainQTextEdit")->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(FenceKeystroke1m<false>)->Name("FenceKeystroke1M/Vesk")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(FenceKeystroke1m<true>)->Name("FenceKeystroke1M/PlainQTextEdit")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Open1m<false>)->Name("Open1M/Vesk")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Open1m<true>)->Name("Open1M/PlainQTextEdit")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenShown<false, note1m>)->Name("OpenShown1M/Vesk")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenShown<true, note1m>)->Name("OpenShown1M/PlainQTextEdit")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenShown<false, noteLong200k>)->Name("OpenShownLong200k/Vesk")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenShown<true, noteLong200k>)->Name("OpenShownLong200k/PlainQTextEdit")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeLongParagraph<false>)->Name("KeystrokeLongParagraph/Vesk")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeLongParagraph<true>)->Name("KeystrokeLongParagraph/PlainQTextEdit")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(DictationPartialLongParagraph<false>)->Name("DictationPartialLongParagraph/Vesk")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(DictationPartialLongParagraph<true>)->Name("DictationPartialLongParagraph/PlainQTextEdit")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveBlock200k<false>)->Name("MoveBlock200k/Vesk")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveBlock200k<true>)->Name("MoveBlock200k/PlainQTextEdit")->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Fonts and their fallbacks (Chinese, Japanese, emoji) load once per process: loaded here, before any
        // figure, they count for neither side.
        QTextEdit warm;
        warm.setPlainText(noteLong200k().left(30000));
        warm.resize(1000, 800);
        warm.show();
        QApplication::processEvents();
        warm.viewport()->repaint();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
