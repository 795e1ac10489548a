// A saved page of 5 MB with 200 images, loaded to its end by the page viewer (locked page, the "vesk-vault"
// server, the navigation policy) beside the same page from a file address in a plain web view with a default
// off-the-record profile, in the same run. Each run makes a fresh viewer or view, as the pane does; the web
// engine itself is started once, before the timing.

#include "Model/Documents/TaskClock.h"
#include "Web/LockedWebView.h"
#include "Web/PageViewer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

namespace {

// The page and its images in a folder of their own: 200 distinct 64-by-48 PNG pictures in "page_files", and
// paragraphs enough to make the page itself 5 MB.
QTemporaryDir& fixture()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (made)
        return dir;
    made = true;
    QDir().mkpath(dir.filePath(QStringLiteral("page_files")));
    QByteArray html = "<!doctype html><html><head><meta charset='utf-8'><title>Saved</title>"
                      "<style>img{width:64px;height:48px} p{font:13px sans-serif}</style></head><body>";
    for (int i = 0; i < 200; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 360 / 200, 200, 220));
        QPainter(&image).drawText(4, 30, QString::number(i));
        image.save(dir.filePath(QStringLiteral("page_files/image%1.png").arg(i)));
        html += "<img src='page_files/image" + QByteArray::number(i) + ".png'>";
    }
    const QByteArray paragraph = "<p>Saved text of a long page: lorem ipsum dolor sit amet, consectetur adipiscing "
                                 "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>\n";
    while (html.size() < 5 * 1024 * 1024)
        html += paragraph;
    html += "</body></html>";
    QFile file(dir.filePath(QStringLiteral("page.html")));
    if (file.open(QIODevice::WriteOnly))
        file.write(html);
    return dir;
}

void BM_PageViewer_SavedPageLoaded(benchmark::State& state)
{
    const QString root = fixture().path();
    for (auto _ : state) {
        vesk::PageViewer viewer(vesk::VaultPageAddress(root, false), QStringLiteral("page.html"), {}, nullptr,
                                vesk::TaskClock::system());
        viewer.view()->resize(1000, 800);
        viewer.view()->show();
        QEventLoop loop;
        QObject::connect(&viewer, &vesk::PageViewer::revealedChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
BENCHMARK(BM_PageViewer_SavedPageLoaded)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_Anchor_PlainViewFileURL(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile(fixture().filePath(QStringLiteral("page.html")));
    for (auto _ : state) {
        QWebEngineProfile profile;
        QWebEngineView view;
        auto* page = new QWebEnginePage(&profile, &view);
        view.setPage(page);
        view.resize(1000, 800);
        view.show();
        QEventLoop loop;
        QObject::connect(page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        page->load(url);
        loop.exec();
    }
}
BENCHMARK(BM_Anchor_PlainViewFileURL)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Started as the application starts: the scheme, Chromium's switches and the shared OpenGL context left unmade
    // until the first web view needs it.
    vesk::LockedWebView::prepareApplication();
    QApplication app(argc, argv);
    fixture();
    {
        // Start the web engine before timing anything. A plain view does not make the shared OpenGL context
        // itself, as Vesk's first web view does: it is made here, for the anchor's views as for Vesk's.
        vesk::LockedWebView::prepareGraphics();
        QWebEngineView warm;
        QEventLoop loop;
        QObject::connect(warm.page(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        warm.setHtml(QStringLiteral("<p>warm</p>"));
        loop.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
