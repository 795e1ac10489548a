// Dictation into a long note (offscreen), beside a plain QTextEdit doing the same replacement in the same run
// (the anchor): one partial result of a 2,000-word transcript whose last word the recogniser revised, written
// into the middle of a 200 KB note. Vesk's figure covers spoken formatting of the whole transcript, the one
// edit that replaces the segment and the editor's restyle and layout to idle; the anchor replaces the same
// range with the same text, then idles.

#include "Dictation/DictationController.h"
#include "Dictation/SpeechRecognition.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Generators/EditorGen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>

using namespace vesk;

namespace {

class ScriptedRecognition final : public SpeechRecognition {
public:
    void start() override { Q_EMIT ready(); }
    void endAudio() override {}
    void say(const QString& transcript) { Q_EMIT result(transcript, false); }
};

const QString& note200k()
{
    static const QString text = [] {
        bench::EditorNoteShape shape;
        shape.length = 198000;
        return bench::editorNote(shape);
    }();
    return text;
}

// 2,000 words; `variant` changes only the last one, as a recogniser revising its hypothesis does.
QString transcript(int variant)
{
    static const QStringList words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while seven curious otters watch from the river bank")
                                         .split(u' ');
    QStringList out;
    out.reserve(2000);
    for (int i = 0; i < 1999; ++i)
        out << words.at(i % words.size());
    out << (variant % 2 ? QStringLiteral("evening") : QStringLiteral("morning"));
    return out.join(u' ');
}

void Partial2000Words(benchmark::State& state)
{
    QWidget window;
    window.resize(1000, 800);
    EditorInputs inputs;
    inputs.text = note200k();
    inputs.notePath = QStringLiteral("Bench.md");
    inputs.onSave = [](const QString&) {};
    auto* editor = new EditorView(inputs, &window);
    editor->resize(1000, 800);
    window.show();
    MarkdownTextView* view = editor->textView();
    view->setFocus();
    view->setSelectedRange(TextRange{note200k().size() / 2, 0});
    QApplication::processEvents();

    ScriptedRecognition* recognition = nullptr;
    DictationController::Seams seams;
    seams.desktopServices = [] { return true; };
    seams.speechAllowed = [] { return true; };
    seams.makeRecognition = [&]() -> SpeechRecognition* { return recognition = new ScriptedRecognition; };
    seams.alert = [](const QString&, const QString&) {};
    DictationController dictation(seams);
    dictation.start(view);
    recognition->say(transcript(0));
    QApplication::processEvents();

    int variant = 1;
    for (auto _ : state) {
        const QString said = transcript(variant++);
        QElapsedTimer clock;
        clock.start();
        recognition->say(said);
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    dictation.stop(view);
}

void Partial2000WordsPlain(benchmark::State& state)
{
    QWidget window;
    window.resize(1000, 800);
    auto* edit = new QTextEdit(&window);
    edit->setAcceptRichText(false);
    edit->setPlainText(note200k());
    edit->resize(1000, 800);
    window.show();
    QApplication::processEvents();
    const int anchor = int(note200k().size() / 2);
    QString written = QLatin1Char(' ') + transcript(0) + QLatin1Char(' ');
    {
        QTextCursor cursor(edit->document());
        cursor.setPosition(anchor);
        cursor.insertText(written);
    }
    QApplication::processEvents();
    int variant = 1;
    for (auto _ : state) {
        const QString piece = QLatin1Char(' ') + transcript(variant++) + QLatin1Char(' ');
        QElapsedTimer clock;
        clock.start();
        QTextCursor cursor(edit->document());
        cursor.beginEditBlock();
        cursor.setPosition(anchor);
        cursor.setPosition(anchor + int(written.size()), QTextCursor::KeepAnchor);
        cursor.insertText(piece);
        cursor.endEditBlock();
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        written = piece;
    }
}

} // namespace

BENCHMARK(Partial2000Words)->Name("Partial2000Words/Vesk")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Partial2000WordsPlain)->Name("Partial2000Words/PlainQTextEdit")->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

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
