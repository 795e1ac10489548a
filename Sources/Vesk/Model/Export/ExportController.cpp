/*
 * Runs one export on the thread pool and turns its end into a phase the window can show. start()
 * freezes the choices into a job, the worker calls the engine and catches whatever it throws, and
 * finish() sorts the outcome into finished, cancelled or failed on the GUI thread. The worker
 * shares only a stop token and a guarded pointer with the controller, and that pointer is tested
 * on the GUI thread alone. State changes are announced through the single signal changed(), sent
 * after the fields are set.
 */
#include "Model/Export/ExportController.h"

#include "Export/ExportTypes.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

// Queued even when the caller is already on the main thread. Calls from one thread run in the
// order they were posted, so progress posted by the worker is delivered before the outcome it
// posts last.
void exportOnMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Has no lock: it is written by setPDFRenderer() and read when start() builds an engine, both on
// the GUI thread.
Exporter::PDFRenderer& processPDFRenderer()
{
    static Exporter::PDFRenderer renderer;
    return renderer;
}

// The core's exporter behind the controller's interface.
class CoreExportEngine final : public ExportEngine {
public:
    CoreExportEngine(const Vault& vault, const ExportOptions& options) : m_exporter(vault, options)
    {
        if (processPDFRenderer())
            m_exporter.setPDFRenderer(processPDFRenderer());
    }
    QString exportVault(ExportFormat format, const QString& destination, const Exporter::ProgressCallback& progress,
                        std::stop_token stop) override
    {
        return m_exporter.exportVault(format, destination, progress, std::move(stop));
    }
    QString exportNote(const Note& note, ExportFormat format, const QString& destination, std::stop_token stop) override
    {
        return m_exporter.exportNote(note, format, destination, std::move(stop));
    }

private:
    Exporter m_exporter;
};

} // namespace

// The handle of one started export: how to ask it to stop.
struct ExportController::Work {
    std::stop_source stop;
};

ExportController::ExportController(QObject* parent) : QObject(parent)
{
    m_engineFactory = [](const Vault& vault, const ExportOptions& options) -> std::shared_ptr<ExportEngine> {
        return std::make_shared<CoreExportEngine>(vault, options);
    };
}

ExportController::~ExportController() = default;

void ExportController::setPDFRenderer(Exporter::PDFRenderer renderer) { processPDFRenderer() = std::move(renderer); }

void ExportController::setScope(ExportScope scope)
{
    // An unchanged value is not announced, so a control that writes back what it has just been
    // told does not set off another round. The other setters do the same.
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT changed();
}

void ExportController::setFormat(ExportFormat format)
{
    if (m_format == format)
        return;
    m_format = format;
    Q_EMIT changed();
}

void ExportController::setResolveWikilinks(bool on)
{
    if (m_resolveWikilinks == on)
        return;
    m_resolveWikilinks = on;
    Q_EMIT changed();
}

void ExportController::setIncludeFrontmatter(bool on)
{
    if (m_includeFrontmatter == on)
        return;
    m_includeFrontmatter = on;
    Q_EMIT changed();
}

void ExportController::setIncludeAttachments(bool on)
{
    if (m_includeAttachments == on)
        return;
    m_includeAttachments = on;
    Q_EMIT changed();
}

bool ExportController::formatUsesWikilinkResolution() const
{
    return m_format == ExportFormat::markdown || m_format == ExportFormat::textBundle;
}

bool ExportController::formatUsesAttachments() const
{
    return m_format == ExportFormat::markdown && m_scope == ExportScope::vault;
}

bool ExportController::isCancellation(const std::exception& error)
{
    // The pointer form of the cast gives null for other error types instead of throwing, so those
    // count as failures.
    const auto* exportError = dynamic_cast<const ExportError*>(&error);
    return exportError && exportError->kind() == ExportError::Kind::cancelled;
}

void ExportController::start(const Vault& vault, const std::optional<Note>& note, const QString& destination)
{
    ExportOptions options;
    options.resolveWikilinks = m_resolveWikilinks;
    options.includeFrontmatter = m_includeFrontmatter;
    options.includeAttachments = m_includeAttachments;
    options.pageSize = QSizeF(595, 842);
    // The engine is built here on the GUI thread, before the state below changes: if the factory
    // throws, the previous phase and outcome stay as they were. Later changes to the switches do
    // not reach this job.
    ExportJob job{m_engineFactory(vault, options), m_format, m_scope, note, destination};

    m_phase = Phase::running;
    m_progress.reset();
    m_result.reset();
    m_failure.reset();
    m_cancelled = false;
    m_stopping = false;

    auto throttle = std::make_shared<ExportProgressThrottle>(m_throttleClock);
    // A job still held is replaced, not cancelled: its outcome lands when it ends.
    auto work = std::make_shared<Work>();
    // From here on cancel() reaches only the new job.
    m_work = work;
    Q_EMIT changed();

    QPointer<ExportController> self(this);
    // The token keeps the stop state alive by itself, so a stop request still reaches the worker
    // after m_work has been dropped or replaced.
    QThreadPool::globalInstance()->start([self, job = std::move(job), throttle, stop = work->stop.get_token()] {
        // Reports pass the throttle here, on the exporter's thread; each one let through is its own delivery.
        const Exporter::ProgressCallback progress = [self, throttle](const ExportProgress& report) {
            // The test for a total above zero keeps a report of 0 of 0 from counting as the
            // completing one; 5 of 5 does count and skips the interval.
            if (!throttle->allows(report.total > 0 && report.completed >= report.total))
                return;
            // The report is captured by value, because the exporter's reference may be gone when
            // the GUI thread gets to it.
            exportOnMainThread([self, report] {
                if (!self)
                    return;
                self->m_progress = report;
                Q_EMIT self->changed();
            });
        };
        std::optional<QString> written;
        std::exception_ptr error;
        try {
            if (job.scope == ExportScope::vault)
                written = job.exporter->exportVault(job.format, job.destination, progress, stop);
            else if (job.note)
                written = job.exporter->exportNote(*job.note, job.format, job.destination, stop);
            else
                throw ExportError::nothingToExport();
        } catch (...) {
            // Keeps the exception with its type for the GUI thread, where finish() needs the type
            // to tell a cancellation from a failure.
            error = std::current_exception();
        }
        exportOnMainThread([self, written = std::move(written), error] {
            if (self)
                self->finish(written, error);
        });
    });
}

void ExportController::finish(const std::optional<QString>& written, const std::exception_ptr& error)
{
    m_stopping = false;
    if (!error) {
        // An exporter that answers no path leaves nothing to point at: the window says it lost track.
        if (written && !written->isEmpty())
            m_result = *written;
        else
            m_result.reset();
        m_phase = Phase::finished;
        Q_EMIT changed();
        return;
    }
    try {
        // Rethrowing is the way to get at the type of a stored exception; the handlers below then
        // sort it.
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        if (isCancellation(failure)) {
            // No result is set here; start() cleared the old one, so a cancelled export has
            // nothing to point at.
            m_cancelled = true;
            m_phase = Phase::finished;
        } else {
            m_failure = describeError(failure);
            m_phase = Phase::failed;
        }
    } catch (...) {
        m_failure = QStringLiteral("The export stopped with an error Vesk doesn't know.");
        m_phase = Phase::failed;
    }
    Q_EMIT changed();
}

void ExportController::cancel()
{
    // Remembered so that only a real change is announced: a second cancel() repeats the stop
    // request, which has no further effect, and emits nothing.
    const bool wasStopping = m_stopping;
    if (m_phase == Phase::running)
        m_stopping = true;
    if (m_work)
        m_work->stop.request_stop();
    if (m_stopping != wasStopping)
        Q_EMIT changed();
}

void ExportController::reset()
{
    // Requested before the handle is let go, since afterwards the controller has no means of
    // stopping that job.
    if (m_work)
        m_work->stop.request_stop();
    m_work.reset();
    m_phase = Phase::configure;
    m_progress.reset();
    m_result.reset();
    m_failure.reset();
    m_cancelled = false;
    m_stopping = false;
    Q_EMIT changed();
}

void ExportController::reportFailure(const QString& message)
{
    if (m_work)
        m_work->stop.request_stop();
    m_work.reset();
    m_progress.reset();
    m_result.reset();
    m_cancelled = false;
    m_stopping = false;
    // Set together with the failed phase before the signal, so a listener finds the sentence
    // already there.
    m_failure = message;
    m_phase = Phase::failed;
    Q_EMIT changed();
}

} // namespace vesk
