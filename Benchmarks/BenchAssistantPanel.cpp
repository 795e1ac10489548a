// The assistant panel, each figure beside an anchor timed in the same run:
//   Stream5000/AnswerView   5,000 text events of a streaming answer drawn into the panel's answer view (the
//   text
//                           so far handed over, the view laid out at 300 px, events processed); counters: GUI
//                           time per event and the longest single event     anchor Stream5000/PlainQTextEdit:
//                           the same pieces appended to a plain QTextEdit at its end, laid out the same way
//                           goal: per event ≤ 2× the anchor; the longest event < 16 ms (one frame)
//   Render50KB/Cache        a 50 KB answer (emphasis, code, links, lists and headings as literals) rendered
//   through
//                           a cold MarkdownCache: the inline parse       anchor Render50KB/CmarkGfm:
//                           cmark-gfm parsing the same text into its tree         goal: ≤ 2× the anchor
//   Render50KB/CacheHit     the same answer asked for again: no parse    goal: < 1 µs

#include "AI/AnswerView.h"
#include "Model/Assistant/MarkdownCache.h"

#include <benchmark/benchmark.h>

#include <cmark-gfm.h>

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>

#include <algorithm>
#include <chrono>

using namespace vesk;

namespace {

using PanelBenchClock = std::chrono::steady_clock;

QString panelBenchAnswer(qsizetype bytes)
{
    const QString paragraph = QStringLiteral("Tomatoes want **six hours** of sun, and `water` in the "
                                             "*morning*; see [the guide](https://example.com/t).\n"
                                             "# Not a heading\n- a list line with _emphasis_ and ~~old~~ "
                                             "words\n    indented   spaces stay as typed\n\n");
    QString text;
    while (text.size() < bytes)
        text += paragraph;
    return text.left(bytes);
}

QStringList panelBenchPieces()
{
    const QString text = panelBenchAnswer(5000 * 6);
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += 6)
        pieces.append(text.mid(at, 6));
    return pieces;
}

void reportStream(benchmark::State& state, double totalNs, double longestNs, qsizetype events)
{
    state.counters["per_event_us"] = totalNs / double(events) / 1000.0;
    state.counters["longest_ms"] = longestNs / 1e6;
}

void Stream5000(benchmark::State& state)
{
    const QStringList pieces = panelBenchPieces();
    for (auto _ : state) {
        AnswerView view;
        view.resize(300, 200);
        view.show();
        QString soFar;
        double total = 0;
        double longest = 0;
        for (const QString& piece : pieces) {
            soFar += piece;
            const auto start = PanelBenchClock::now();
            view.setStreamingText(soFar);
            benchmark::DoNotOptimize(view.heightForWidth(300));
            QCoreApplication::processEvents();
            const double ns
                = std::chrono::duration<double, std::nano>(PanelBenchClock::now() - start).count();
            total += ns;
            longest = std::max(longest, ns);
        }
        state.SetIterationTime(total / 1e9);
        reportStream(state, total, longest, pieces.size());
    }
}

void Stream5000Plain(benchmark::State& state)
{
    const QStringList pieces = panelBenchPieces();
    for (auto _ : state) {
        QTextEdit edit;
        edit.resize(300, 200);
        edit.show();
        double total = 0;
        double longest = 0;
        for (const QString& piece : pieces) {
            const auto start = PanelBenchClock::now();
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(piece);
            // Laid out at the width the edit gives it, as the answer view is.
            benchmark::DoNotOptimize(edit.document()->size().height());
            QCoreApplication::processEvents();
            const double ns
                = std::chrono::duration<double, std::nano>(PanelBenchClock::now() - start).count();
            total += ns;
            longest = std::max(longest, ns);
        }
        state.SetIterationTime(total / 1e9);
        reportStream(state, total, longest, pieces.size());
    }
}

void Render50KB(benchmark::State& state)
{
    const QString text = panelBenchAnswer(50 * 1024);
    for (auto _ : state) {
        MarkdownCache cache;
        benchmark::DoNotOptimize(cache.rendered(text, QUuid::createUuid()).spans.size());
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

void Render50KBHit(benchmark::State& state)
{
    const QString text = panelBenchAnswer(50 * 1024);
    MarkdownCache cache;
    const QUuid turn = QUuid::createUuid();
    cache.rendered(text, turn);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.rendered(text, turn).spans.size());
}

void Render50KBCmark(benchmark::State& state)
{
    const QByteArray utf8 = panelBenchAnswer(50 * 1024).toUtf8();
    for (auto _ : state) {
        cmark_node* doc = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(doc);
        cmark_node_free(doc);
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

} // namespace

BENCHMARK(Stream5000)
    ->Name("Stream5000/AnswerView")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Stream5000Plain)
    ->Name("Stream5000/PlainQTextEdit")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Render50KB)->Name("Render50KB/Cache")->Unit(benchmark::kMicrosecond);
BENCHMARK(Render50KBCmark)->Name("Render50KB/CmarkGfm")->Unit(benchmark::kMicrosecond);
BENCHMARK(Render50KBHit)->Name("Render50KB/CacheHit")->Unit(benchmark::kNanosecond);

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
