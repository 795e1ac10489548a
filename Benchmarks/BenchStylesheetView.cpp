// The stylesheet pane (offscreen) on a 2 MiB minified stylesheet of one line: from the pane appearing until its
// text is painted (the file checked and read off the GUI thread, decoded, reformatted one rule per line and set
// in the text view), beside a plain QPlainTextEdit taking the prepared text with setPlainText and painting it.
// The first is the pane's whole road; the anchor is the text view's share of it.

#include "Model/Documents/TaskClock.h"
#include "Viewer/PreparedStylesheet.h"
#include "Views/Documents/ReadOnlyTextView.h"
#include "Views/Documents/StylesheetView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <memory>

using namespace vesk;

namespace {

// 2 MiB of rules without a line break, like a minified framework.
QByteArray oneLineSheet()
{
    QByteArray sheet;
    sheet.reserve(PreparedStylesheet::shownLimit);
    for (int rule = 0; sheet.size() < PreparedStylesheet::shownLimit; ++rule) {
        sheet += ".c" + QByteArray::number(rule) + ":hover>a{color:#" + QByteArray::number(0x100000 + rule % 0xEFFFFF, 16)
            + ";margin:0 auto;padding:1px 2px;border:1px solid rgba(0,0,0,.125)}";
    }
    sheet.truncate(PreparedStylesheet::shownLimit);
    return sheet;
}

struct Fixture {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-sheet-XXXXXX")};
    VaultDocument document;
    QString prepared;

    Fixture()
    {
        document.relativePath = QStringLiteral("site.css");
        document.url = dir.path() + QStringLiteral("/site.css");
        document.kind = VaultIndexedKind::stylesheet;
        QFile file(document.url);
        if (!file.open(QIODevice::WriteOnly) || file.write(oneLineSheet()) != PreparedStylesheet::shownLimit)
            qFatal("cannot write the stylesheet");
        file.close();
        prepared = PreparedStylesheet::read(document.url).shown()->text;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_PaneToFirstPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        StylesheetView view(f.document, {}, TaskClock::system());
        view.resize(900, 700);
        view.show();
        waitUntil([&] { return view.current() == view.shownPage(); });
        view.textView()->viewport()->repaint();
        state.PauseTiming();
        if (view.textView()->text().size() != f.prepared.size())
            state.SkipWithError("the pane shows another text");
        view.hide();
        state.ResumeTiming();
    }
}

void BM_PlainSetPlainTextAndPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.resize(900, 700);
        edit.show();
        edit.setPlainText(f.prepared);
        edit.viewport()->repaint();
    }
}

// The pane's preparation alone (read, decode, one rule per line), as it runs off the GUI thread.
void BM_PrepareOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(PreparedStylesheet::read(f.document.url));
}

BENCHMARK(BM_PaneToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSetPlainTextAndPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PrepareOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
