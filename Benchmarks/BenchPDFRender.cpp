// A single note's PDF through the page renderer (locked page, measurement, forced breaks, one print, the check
// of the result) beside a plain printToPdf of the same HTML on a default page, in the same run. Each run starts
// a fresh page as the export does; the web engine itself is started once, before the timing.

#include "Export/Exporter.h"
#include "Web/LockedWebView.h"
#include "Web/PDFPageRenderer.h"

#include <QApplication>
#include <QEventLoop>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

namespace {

QString noteHTML()
{
    QString html = QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><style>"
                                  "body{font:11px sans-serif;margin:48px}h2{margin-top:24px}</style></head><body>"
                                  "<h1>A note</h1>");
    for (int i = 0; i < 40; ++i) {
        if (i % 8 == 0)
            html += QStringLiteral("<h2>Section %1</h2>").arg(i / 8);
        html += QStringLiteral("<p>Paragraph %1: lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                               "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam.</p>")
                    .arg(i);
    }
    return html + QStringLiteral("<ul><li>one</li><li>two</li></ul></body></html>");
}

void BM_PageRenderer_NotePDF(benchmark::State& state)
{
    const QString html = noteHTML();
    for (auto _ : state)
        benchmark::DoNotOptimize(vesk::PDFPageRenderer::pdf(html, {595, 842}));
}
BENCHMARK(BM_PageRenderer_NotePDF)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Anchor_PlainPrintToPdf(benchmark::State& state)
{
    const QString html = noteHTML();
    for (auto _ : state) {
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool) {
            page.printToPdf([&](const QByteArray& pdf) {
                benchmark::DoNotOptimize(pdf.size());
                loop.quit();
            }, QPageLayout(QPageSize(QSizeF(595, 842), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        });
        page.setHtml(html);
        loop.exec();
    }
}
BENCHMARK(BM_Anchor_PlainPrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Started as the application starts: the scheme, Chromium's switches and the shared OpenGL context left unmade
    // until the first web view needs it.
    vesk::LockedWebView::prepareApplication();
    QApplication app(argc, argv);
    // Start the web engine before timing anything.
    vesk::PDFPageRenderer::pdf(QStringLiteral("<p>warm</p>"), {595, 842});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
