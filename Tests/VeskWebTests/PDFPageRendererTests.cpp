/*
 * Prints HTML and exported notes to PDF, then reads the result back with Qt's PDF reader and,
 * where installed, with command-line tools. Notes go through the exporter on a worker thread while
 * the test thread runs events; the later tests call the renderer directly with HTML. Numbered
 * markers in the note's paragraphs show whether pagination lost or repeated text. The measuring
 * script is state shared by the whole process, so the fixture resets it after each of its tests.
 */
#include "Web/PDFPageRenderer.h"

#include "Export/ExportTestVault.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vesk {
namespace {

using exporttest::findTool;
using exporttest::runTool;

// Three padded digits and a closing "x" keep one marker from being part of another: 1 gives
// "Marker001x" and 10 gives "Marker010x", so counting the first never hits the second. This holds
// up to 999.
QString paragraphMarker(int i) { return QStringLiteral("Marker%1x").arg(i, 3, 10, QLatin1Char('0')); }

// A note of headings and paragraphs that fills about five A4 pages.
QByteArray longNote(int paragraphs)
{
    QByteArray text = "# Five pages\n\n";
    for (int i = 0; i < paragraphs; ++i) {
        // A heading precedes every tenth paragraph: 33 paragraphs get sections 0 to 3, before
        // paragraphs 0, 10, 20 and 30.
        if (i % 10 == 0)
            text += "## Section " + QByteArray::number(i / 10) + "\n\n";
        text += paragraphMarker(i).toUtf8()
                + " lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
                  "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.\n\n";
    }
    return text;
}

// Sizes are in points, one for each page in page order; the text of all pages is joined, with a
// line break after each.
struct PrintedPDF {
    int pages = 0;
    std::vector<QSizeF> sizes;
    QString text;
};

PrintedPDF read(const QByteArray& pdf)
{
    // The document reads from this buffer, so the buffer is declared first and destroyed last.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    PrintedPDF printed;
    // Data that cannot be loaded gives zero pages, which the callers' page checks turn into a
    // failure.
    printed.pages = document.pageCount();
    for (int p = 0; p < printed.pages; ++p) {
        printed.sizes.push_back(document.pagePointSize(p));
        printed.text += document.getAllText(p).text() + u'\n';
    }
    return printed;
}

class PDFPageRendererTest : public exporttest::ExportVaultTest {
protected:
    // A script left set here would also measure the pages of the tests that follow.
    void TearDown() override { PDFPageRenderer::setMeasuringScriptForTesting({}); }

    // Exports the note as the export window does: on a worker thread, while this (GUI) thread runs events.
    QByteArray exportPDF(const QString& relative)
    {
        Exporter exporter(vault(), ExportOptions{});
        exporter.setPDFRenderer(PDFPageRenderer::renderer());
        Note note;
        for (const Note& each : vault().enumerateNotes()) {
            if (each.relativePath == relative)
                note = each;
        }
        // The launch policy matters: a deferred task would start only at get(), and the poll below
        // would never see it ready. The lambda borrows the exporter and the note, which stay alive
        // because get() is called before this method returns.
        std::future<QString> done = std::async(std::launch::async, [&] {
            return exporter.exportNote(note, ExportFormat::pdf, out());
        });
        // Asks with a zero wait so that this thread keeps running events, which the web engine
        // needs to render; blocking here instead would leave the worker waiting for a page that
        // cannot progress.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                    120'000));
        // An exception thrown by the export on the worker is thrown again here and fails the test.
        const QString path = done.get();
        return testsupport::readFile(path);
    }

    void expectEveryParagraphOnce(const QString& text, int paragraphs)
    {
        // Exactly one occurrence catches both a paragraph lost at a page break and one printed on
        // two pages.
        for (int i = 0; i < paragraphs; ++i)
            EXPECT_EQ(text.count(paragraphMarker(i)), 1) << paragraphMarker(i).toStdString();
    }
};

// The number of paragraphs that fills five pages, not a number of pages; a change to the text or
// the layout can call for another value.
constexpr int fivePages = 33;

TEST_F(PDFPageRendererTest, FivePageNote)
{
    put(QStringLiteral("Long.md"), longNote(fivePages));
    const QByteArray pdf = exportPDF(QStringLiteral("Long.md"));
    const PrintedPDF printed = read(pdf);
    EXPECT_EQ(printed.pages, 5);
    for (const QSizeF& size : printed.sizes) {
        EXPECT_NEAR(size.width(), 595, 0.5);
        EXPECT_NEAR(size.height(), 842, 0.5);
    }
    expectEveryParagraphOnce(printed.text, fivePages);

    // Outside readers, where installed.
    const QString file = out() + QStringLiteral("/Long.pdf");
    // Each tool is optional: its block is skipped when the tool is not found.
    if (const auto pdfinfo = findTool(QStringLiteral("pdfinfo"))) {
        const auto info = runTool(*pdfinfo, {file});
        EXPECT_TRUE(info.out.contains("Pages:           5")) << info.out.toStdString();
        // Chromium writes the A4 media box in its own units: 594.96 x 841.92.
        const QRegularExpression size(QStringLiteral("Page size: *([0-9.]+) x ([0-9.]+) pts"));
        const auto match = size.match(QString::fromUtf8(info.out));
        ASSERT_TRUE(match.hasMatch()) << info.out.toStdString();
        EXPECT_NEAR(match.captured(1).toDouble(), 595, 0.5);
        EXPECT_NEAR(match.captured(2).toDouble(), 842, 0.5);
    }
    if (const auto pdftotext = findTool(QStringLiteral("pdftotext")))
        expectEveryParagraphOnce(QString::fromUtf8(runTool(*pdftotext, {file, QStringLiteral("-")}).out), fivePages);
    if (const auto qpdf = findTool(QStringLiteral("qpdf"))) {
        // qpdf exits with 3 for mere warnings, so zero asks for a file without errors or warnings.
        const auto check = runTool(*qpdf, {QStringLiteral("--check"), file});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    }
    if (const auto pdffonts = findTool(QStringLiteral("pdffonts"))) {
        const QList<QByteArray> lines = runTool(*pdffonts, {file}).out.split('\n');
        int fonts = 0;
        // The first two lines are the column titles and the rule beneath them.
        for (const QByteArray& line : lines.mid(2)) {
            if (line.trimmed().isEmpty())
                continue;
            ++fonts;
            // Columns: name type encoding emb sub uni object ID; "emb" is the fourth from the end.
            const QList<QByteArray> columns = line.simplified().split(' ');
            // Counted from the end because a font type can contain spaces. The object ID is two
            // numbers, so "emb" is the fifth word from the end: of the nine words in "F CID
            // TrueType Identity-H yes yes yes 12 0", index 4. value() gives an empty result for a
            // line that is too short.
            EXPECT_EQ(columns.value(columns.size() - 5), "yes") << line.toStdString();
        }
        // Without this, a listing with no fonts would pass the loop unchecked.
        EXPECT_GT(fonts, 0);
    }
}

// A measurement that fails must not shorten the document: the whole page is paginated by the engine.
TEST_F(PDFPageRendererTest, FailedMeasurementLeavesNothingOut)
{
    put(QStringLiteral("Long.md"), longNote(fivePages));
    // The script yields a string where a layout is expected; it must be set before the export
    // starts.
    PDFPageRenderer::setMeasuringScriptForTesting(QStringLiteral("'not a layout'"));
    const PrintedPDF printed = read(exportPDF(QStringLiteral("Long.md")));
    EXPECT_GE(printed.pages, 4); // the engine's own breaks may fit more on a page than the element cuts
    expectEveryParagraphOnce(printed.text, fivePages);
}

TEST(PDFPageRendererPages, LargeInlinedImagesPrint)
{
    // About 20 MB of inlined images: beyond what setHtml takes.
    QImage noise(1200, 1200, QImage::Format_RGB32);
    // Random pixels hardly compress: 1200 x 1200 at three bytes is about 4.3 MB, or 5.8 million
    // characters in base64, so the loop below stops after four copies.
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random->generate();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    QString html = QStringLiteral("<html><body><p>Images</p>");
    const QString image = QStringLiteral("<img style='width:500px' src='data:image/png;base64,")
                          + QString::fromLatin1(png.toBase64()) + QStringLiteral("'>");
    while (html.size() < 20'000'000)
        html += image;
    html += QStringLiteral("<p>Images end</p></body></html>");
    const PrintedPDF printed = read(PDFPageRenderer::pdf(html, {595, 842}));
    // Four images 500 px (375 pt) high, one below the other, need about 1500 pt, more than one 842
    // pt page.
    EXPECT_GE(printed.pages, 2);
    // This text follows the last image, so finding it shows that the document was not cut short.
    EXPECT_TRUE(printed.text.contains(QStringLiteral("Images end")));
}

TEST(PDFPageRendererPages, FailuresNameThePageRenderer)
{
    try {
        // One millisecond is too short to load and print, so the call is expected to throw;
        // returning normally is the failure.
        PDFPageRenderer::pdf(QStringLiteral("<p>x</p>"), {595, 842}, std::chrono::milliseconds(1));
        ADD_FAILURE() << "no time-out";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::renderFailed);
        EXPECT_EQ(error.payload(), QStringLiteral("the page took too long to render."));
    }
}

TEST(PDFPageRendererPages, SmallPageSizesAreRaised)
{
    const PrintedPDF printed = read(PDFPageRenderer::pdf(QStringLiteral("<p>tiny</p>"), {10, 10}));
    // Stops here when there is no page, since sizes[0] is read next.
    ASSERT_GE(printed.pages, 1);
    EXPECT_NEAR(printed.sizes[0].width(), 72, 0.5);
    EXPECT_NEAR(printed.sizes[0].height(), 72, 0.5);
}

} // namespace
} // namespace vesk
