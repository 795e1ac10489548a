#pragma once

// The state behind the export window: what is exported (one note or the whole vault), in which format, with
// which switches, and the progress and outcome of one export. The window binds its controls to it, asks the
// user for a destination folder and calls start(); while the export runs it offers cancel(), afterwards
// reset() for another export. The controller shows nothing itself.
//
// Threads: every member is called on the GUI thread. An export runs on the thread pool with a self-contained
// ExportJob; its outcome and its progress reports come back to the GUI thread through a guarded pointer, so
// whatever arrives after the controller is gone is dropped. Progress passes an ExportProgressThrottle (one
// report every 0.05 s, the completing one always). Cancelling asks the exporter to stop at its next check
// between notes; it then ends as cancelled, which is a finished export without a result, not a failure.
//
// Destroying the controller does not cancel a running export: its owner (the window) cancels when it goes.

#include "Export/Exporter.h"
#include "Model/Export/ExportProgressThrottle.h"
#include "Vault/Note.h"
#include "Vault/Vault.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

enum class ExportScope { note, vault };

// What the controller asks of an exporter: Exporter's two exports. Called on a worker thread; both return the
// absolute path of what they wrote and throw on failure (ExportError::cancelled once `stop` is honoured).
class ExportEngine {
public:
    virtual ~ExportEngine() = default;
    virtual QString exportVault(ExportFormat format, const QString& destination,
                                const Exporter::ProgressCallback& progress, std::stop_token stop) = 0;
    virtual QString exportNote(const Note& note, ExportFormat format, const QString& destination,
                               std::stop_token stop) = 0;
};

// The record handed to the export's worker: everything it needs, nothing of the controller.
struct ExportJob {
    std::shared_ptr<ExportEngine> exporter;
    ExportFormat format = ExportFormat::markdown;
    ExportScope scope = ExportScope::vault;
    std::optional<Note> note;
    QString destination; // absolute path of the chosen folder
};

class ExportController final : public QObject {
    Q_OBJECT
public:
    enum class Phase { configure, running, finished, failed };
    // Makes the exporter of one export; the default is the core's Exporter with the process's PDF renderer.
    using EngineFactory = std::function<std::shared_ptr<ExportEngine>(const Vault&, const ExportOptions&)>;

    explicit ExportController(QObject* parent = nullptr);
    ~ExportController() override;

    // ---- Choices (the window writes them) ----
    ExportScope scope() const { return m_scope; }
    void setScope(ExportScope scope);
    ExportFormat format() const { return m_format; }
    void setFormat(ExportFormat format);
    bool resolveWikilinks() const { return m_resolveWikilinks; }
    void setResolveWikilinks(bool on);
    bool includeFrontmatter() const { return m_includeFrontmatter; }
    void setIncludeFrontmatter(bool on);
    bool includeAttachments() const { return m_includeAttachments; }
    void setIncludeAttachments(bool on);
    // Whether the window has made its one-time choice of the scope; not published.
    bool prepared() const { return m_prepared; }
    void setPrepared(bool prepared) { m_prepared = prepared; }

    // Markdown and TextBundle rewrite wikilinks on request; only a Markdown export of the vault copies
    // attachments. The window offers the switches by these; start() passes all three whatever they say.
    bool formatUsesWikilinkResolution() const;
    bool formatUsesAttachments() const;

    // ---- Progress and outcome ----
    Phase phase() const { return m_phase; }
    // The last report of a vault export that reached the GUI thread; a note export reports none.
    const std::optional<ExportProgress>& progress() const { return m_progress; }
    // What the finished export wrote (absolute path of a file or folder).
    const std::optional<QString>& result() const { return m_result; }
    // The sentence of the failed step.
    const std::optional<QString>& failure() const { return m_failure; }
    // The last export ended because it was cancelled.
    bool cancelled() const { return m_cancelled; }
    // Cancel was asked for while running and the export has not ended yet.
    bool stopping() const { return m_stopping; }

    // ---- Operations ----
    // Starts an export of the vault (or of `note` with scope note) into `destination`. A job already running
    // is replaced without being cancelled; its outcome still lands.
    void start(const Vault& vault, const std::optional<Note>& note, const QString& destination);
    // While running, marks the export as stopping; in any phase, asks the last started job to stop.
    void cancel();
    // Back to the choices: cancels the last job and forgets it, clears progress and outcome. Scope, format
    // and switches stay.
    void reset();
    // Shows `message` in the failed step (the window's own sentences, e.g. a note that went away).
    void reportFailure(const QString& message);

    // Whether an error ends an export as cancelled rather than failed.
    static bool isCancellation(const std::exception& error);

    // The renderer every exporter made by the default factory lays PDF pages out with; set once at start-up
    // by the program, which has a web engine (the core does not). Without one a PDF export fails.
    static void setPDFRenderer(Exporter::PDFRenderer renderer);

    // ---- Test seams ----
    void setEngineFactoryForTesting(EngineFactory factory) { m_engineFactory = std::move(factory); }
    // The clock of each export's progress throttle.
    void setThrottleClockForTesting(ExportProgressThrottle::Clock clock) { m_throttleClock = std::move(clock); }

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    struct Work;
    void finish(const std::optional<QString>& written, const std::exception_ptr& error);

    ExportScope m_scope = ExportScope::vault;
    ExportFormat m_format = ExportFormat::markdown;
    bool m_resolveWikilinks = false;
    bool m_includeFrontmatter = true;
    bool m_includeAttachments = true;
    Phase m_phase = Phase::configure;
    std::optional<ExportProgress> m_progress;
    std::optional<QString> m_result;
    std::optional<QString> m_failure;
    bool m_cancelled = false;
    bool m_stopping = false;
    std::shared_ptr<Work> m_work; // the job last started; kept after it ends until reset()
    bool m_prepared = false;
    EngineFactory m_engineFactory;
    ExportProgressThrottle::Clock m_throttleClock;
};

} // namespace vesk
