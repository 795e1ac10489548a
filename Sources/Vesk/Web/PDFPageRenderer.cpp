/*
 * Turns an HTML string into PDF bytes by loading it into a locked web page of its own and printing
 * that. A conversion is a chain of asynchronous steps on the GUI thread: load, set the paper
 * width, measure, force page breaks, print, check the result. pdf() makes a blocking call of it,
 * with a nested event loop on the GUI thread and a future on any other. Failures travel along the
 * chain as text and become an ExportError only in pdf().
 */
#include "Web/PDFPageRenderer.h"

#include "Viewer/PDFPageLayout.h"
#include "Web/LockedWebView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfDocument>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <future>
#include <memory>

namespace vesk::PDFPageRenderer {

namespace {

const QString pageAddress = QStringLiteral("vesk-vault://vault/export.html");
// Empty means the built-in script. It is read when a conversion measures, not when it is created.
QString measuringScriptOverride;

// Serves the one page being printed; every other address of the scheme is not found.
class PageHandler final : public QWebEngineUrlSchemeHandler {
public:
    PageHandler(QByteArray html, QObject* parent) : QWebEngineUrlSchemeHandler(parent), m_html(std::move(html)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        if (job->requestUrl() != QUrl(pageAddress)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job is the buffer's parent, so the buffer stays readable for the whole reply and
        // goes with the job.
        auto* body = new QBuffer(job);
        body->setData(m_html);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
    }

private:
    QByteArray m_html;
};

// Sets the page to the paper's width in points, one CSS pixel printed as one point (Chromium prints a CSS pixel
// as 0.75 pt, and the page zoom does not reach the printout: the document's own zoom does).
QString paperScript(double width)
{
    // The zoom of 4/3 cancels Chromium's 0.75: 4/3 × 0.75 = 1, so a width of 595 is set as 595px
    // and prints 595 pt wide.
    return QStringLiteral("(function(){var d=document.documentElement;d.style.zoom='%1';d.style.width='%2px';"
                          "return true;})()")
        .arg(QString::number(4.0 / 3.0, 'g', 10), QString::number(width, 'g', 10));
}

// The page's height and the bottom of every element below the body, depth first, in points.
const QString measuringScript = QStringLiteral(
    "(function(){var d=document.documentElement;"
    "var r=[];var all=document.body?document.body.getElementsByTagName('*'):[];"
    "for(var i=0;i<all.length;i++){r.push(Math.round(all[i].getBoundingClientRect().bottom+window.scrollY));}"
    "return JSON.stringify({height:Math.ceil(d.scrollHeight),boundaries:r});})()");

// Forces a page break after the first element (in the same order) that ends at each cut.
QString breakingScript(const std::vector<PDFPageSlice>& slices)
{
    // The last slice ends with the page and needs no break: slices ending at 800, 1600 and 2100
    // give the cuts 800 and 1600. The script compares for exact equality, hence 17 digits, enough
    // to carry a double unchanged.
    QStringList cuts;
    for (std::size_t i = 0; i + 1 < slices.size(); ++i)
        cuts << QString::number(slices[i].end, 'g', 17);
    // Elements come in document order, parents before children, so when a block and its last child
    // end at the same cut, the break goes on the outer one.
    return QStringLiteral(
               "(function(){var cuts=[%1];var all=document.body?document.body.getElementsByTagName('*'):[];"
               "var done={};for(var i=0;i<all.length;i++){var b=Math.round(all[i].getBoundingClientRect().bottom"
               "+window.scrollY);if(cuts.indexOf(b)>=0&&!done[b]){done[b]=true;all[i].style.breakAfter='page';}}"
               "return true;})()")
        .arg(cuts.join(u','));
}

ExportError failure(const QString& detail) { return ExportError::renderFailed(ExportFormat::pdf, detail); }

// One conversion on the GUI thread. Reports once through `done`, with the PDF or the failure.
class Conversion final : public QObject {
public:
    using Done = std::function<void(QByteArray pdf, std::optional<QString> failure)>;

    // Either side is at least 72 points, one inch: 50 × 800 becomes 72 × 800.
    Conversion(const QString& html, QSizeF pageSize, std::chrono::milliseconds timeout, Done done)
        : m_size(std::max(pageSize.width(), 72.0), std::max(pageSize.height(), 72.0)), m_done(std::move(done))
    {
        m_profile = LockedWebView::makeProfile(new PageHandler(html.toUtf8(), this), this);
        m_page = new QWebEnginePage(m_profile, this);
        LockedWebView::lock(m_page);
        // Only success and failure count here; a load that is merely stopped ends through the
        // watchdog.
        connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                settled();
            else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                end({}, info.errorString().isEmpty() ? QStringLiteral("the page could not be loaded.")
                                                     : info.errorString());
        });
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, this, [this] { end({}, QStringLiteral("the page took too long to render.")); });
        m_watchdog.start(timeout);
        m_page->load(QUrl(pageAddress));
    }

    // Deleted by hand because QObject would delete the children in order of creation, the handler
    // and profile before the page. The handler, also a child, goes after both.
    ~Conversion() override
    {
        // A profile must outlive its pages.
        delete m_page;
        delete m_profile;
    }

private:
    void settled()
    {
        // A second success signal would otherwise start a second chain on the same page.
        if (m_loaded)
            return;
        m_loaded = true;
        // The timeout covers loading alone; the steps from here on run without it.
        m_watchdog.stop();
        const QPointer<Conversion> self(this);
        // lock() turns script off for the page's own world only, so these scripts must run in
        // ApplicationWorld. The answer may arrive after the conversion is gone, hence the
        // QPointer.
        m_page->runJavaScript(paperScript(m_size.width()), QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
            if (self)
                self->measure();
        });
    }

    // Runs only once the paper script has answered, since width and zoom move every element's
    // bottom.
    void measure()
    {
        const QPointer<Conversion> self(this);
        const QString script = measuringScriptOverride.isEmpty() ? measuringScript : measuringScriptOverride;
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& answer) {
            if (self)
                self->measured(answer);
        });
    }

    void measured(const QVariant& answer)
    {
        std::optional<PDFPageLayout> layout;
        // The script answers with JSON text; any other type, such as the invalid value of a script
        // that threw, counts as no measurement.
        if (answer.typeId() == QMetaType::QString)
            layout = PDFPageLayout::decode(answer.toString().toUtf8());
        if (!layout) {
            // Without a measurement Chromium paginates the whole page itself: nothing is left out.
            print();
            return;
        }
        const auto slices = pageBreaks(*layout, m_size.height());
        // A single slice has no inner cut, so there is no break to force.
        if (slices.size() < 2) {
            print();
            return;
        }
        const QPointer<Conversion> self(this);
        m_page->runJavaScript(breakingScript(slices), QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
            if (self)
                self->print();
        });
    }

    void print()
    {
        // The same size as used for measuring, without margins: a margin would shorten the printed
        // page and the cuts would no longer fit it.
        const QPageLayout layout(QPageSize(m_size, QPageSize::Point), QPageLayout::Portrait, QMarginsF(),
                                 QPageLayout::Point);
        const QPointer<Conversion> self(this);
        m_page->printToPdf(
            [self](const QByteArray& pdf) {
                if (self)
                    self->printed(pdf);
            },
            layout);
    }

    void printed(const QByteArray& pdf)
    {
        // The bytes are opened again as a PDF, so that empty or unreadable output is reported as a
        // failure. The buffer is declared first because the document reads from it and must be
        // destroyed before it.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (pdf.isEmpty() || document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
            end({}, QStringLiteral("the page renderer produced no printable pages."));
            return;
        }
        end(pdf, std::nullopt);
    }

    // Every outcome comes through here, and the first one wins. m_done doubles as the "not yet
    // reported" flag and is cleared before the call, so a later result or timeout does nothing.
    void end(QByteArray pdf, std::optional<QString> failure)
    {
        if (!m_done)
            return;
        m_watchdog.stop();
        auto done = std::move(m_done);
        m_done = nullptr;
        done(std::move(pdf), std::move(failure));
    }

    QSizeF m_size;
    Done m_done;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QTimer m_watchdog;
    bool m_loaded = false;
};

// Without a failure, `pdf` holds the checked document.
struct Outcome {
    QByteArray pdf;
    std::optional<QString> failure;
};

} // namespace

QByteArray pdf(const QString& html, QSizeF pageSize, std::chrono::milliseconds timeout)
{
    auto* application = QCoreApplication::instance();
    if (!application)
        throw failure(QStringLiteral("the page renderer needs the application to run."));

    Outcome outcome;
    // Waiting on a future here would block the very event loop the web engine needs, so a nested
    // loop keeps it running.
    if (QThread::currentThread() == application->thread()) {
        QEventLoop loop;
        bool finished = false;
        auto* conversion = new Conversion(html, pageSize, timeout, [&](QByteArray bytes, std::optional<QString> why) {
            outcome = {std::move(bytes), std::move(why)};
            finished = true;
            loop.quit();
        });
        // If the conversion ended inside its constructor, quit() came before exec() and had no
        // effect; entering the loop then would wait forever.
        if (!finished)
            loop.exec();
        delete conversion; // its callbacks have returned: the loop ends only after them
    } else {
        // Shared because std::function needs a copyable callback and a promise can only be moved.
        // The calling thread blocks until the GUI thread has run the conversion, so the GUI thread
        // must not be waiting for this one.
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> future = promise->get_future();
        QMetaObject::invokeMethod(application, [html, pageSize, timeout, promise] {
            // Gives the callback a way to the conversion, whose address is known only after the
            // callback has been passed in.
            auto holder = std::make_shared<Conversion*>(nullptr);
            *holder = new Conversion(html, pageSize, timeout, [promise, holder](QByteArray bytes, std::optional<QString> why) {
                promise->set_value({std::move(bytes), std::move(why)});
                // The callback runs inside the conversion's own end(), so deletion waits for the
                // event loop.
                if (*holder)
                    (*holder)->deleteLater();
            });
        }, Qt::QueuedConnection);
        outcome = future.get();
    }
    if (outcome.failure)
        throw failure(*outcome.failure);
    return outcome.pdf;
}

// Stays in force for later conversions until an empty string is set.
void setMeasuringScriptForTesting(const QString& script) { measuringScriptOverride = script; }

// The returned function holds only the timeout, so it can be called repeatedly; it blocks and
// throws as pdf() does.
Exporter::PDFRenderer renderer(std::chrono::milliseconds timeout)
{
    return [timeout](const QString& html, const QSizeF& pageSize) { return pdf(html, pageSize, timeout); };
}

} // namespace vesk::PDFPageRenderer
