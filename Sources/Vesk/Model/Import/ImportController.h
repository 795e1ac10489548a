#pragma once

// The state machine behind the import sheet. It holds the source kind and the Obsidian mode the user picked,
// asks the importer of that kind for a plan of what an import would write, and, once the user approves it,
// either makes an Obsidian vault folder the open vault (and runs the importer there) or runs the importer
// into one new folder of the open vault. It reports the outcome and moves the folder of an import to the
// trash on request.
//
// Phases: choose → scanning → review → running → finished, with failed reachable from scanning, review
// (no vault) and running; discardPlan() goes back to choose from anywhere.
//
// Threading: the controller lives on the GUI thread and every member is called there; `changed()` and
// `progressChanged()` are emitted there. Plans and runs are made on the thread pool from self-contained job
// records (ImportJobs.h); their outcomes come back queued and find the controller through a QPointer, so an
// outcome that arrives after the controller is gone is dropped. A run still reloads the workspace when it
// ends, even then. The importers never look at cancellation: a plan that is no longer wanted is computed to
// its end and dropped, and a run cannot be interrupted at all (Stop only records the request).
//
// Clean-up is bound to the vault the import was made in: the controller keeps that vault's root and never
// moves anything in another vault, nor the vault's root or anything outside it.

#include "Model/Import/ImportFailureState.h"
#include "Model/Import/ImportProgressThrottle.h"
#include "Model/Import/ImportSourceKind.h"

#include "Import/ImportModel.h"
#include "Import/ObsidianImporter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ImportWorkspace;

class ImportController final : public QObject {
    Q_OBJECT
public:
    enum class Phase { choose, scanning, review, running, finished, failed };

    struct Options {
        // Makes the importer of a scan; default: importsource::makeImporter with the current date.
        std::function<std::shared_ptr<NoteImporter>(ImportSourceKind, ObsidianImporter::Mode)> makeImporter;
        // Asks the user for a source location with one of the kind's choices (importsource::choices); none
        // when the user cancelled. Default: nothing is chosen (the sheet installs its file dialogs).
        std::function<std::optional<QString>(ImportSourceKind, const importsource::SourceChoice&)> pickSource;
        // The clock of the progress throttle; default: the steady clock.
        ImportProgressThrottle::Clock clock;
        // Moves a file or folder to the trash; answers the reason when it could not. Default: QFile::moveToTrash.
        std::function<std::optional<QString>(const QString& path)> moveToTrash;
        // Apple Notes' scan source; default: the home folder.
        QString homeFolder;
    };

    explicit ImportController(QObject* parent = nullptr);
    explicit ImportController(Options options, QObject* parent = nullptr);
    ~ImportController() override;

    // ---- Published state ----
    ImportSourceKind kind() const { return m_kind; }
    // The sheet's source list writes it directly; nothing else happens.
    void setKind(ImportSourceKind kind);
    ObsidianImporter::Mode obsidianMode() const { return m_obsidianMode; }
    Phase phase() const { return m_phase; }
    // The plan of the last successful scan; shared so that views over its items need no copy.
    const std::shared_ptr<const ImportPlan>& plan() const { return m_plan; }
    const std::optional<ImportProgress>& progress() const { return m_progress; }
    const std::shared_ptr<const ImportReport>& report() const { return m_report; }
    const std::optional<ImportFailureState>& failure() const { return m_failure; }
    bool stopRequested() const { return m_stopRequested; }
    // Stop: while running, records the request and does nothing else (the import runs to its end).
    void requestStop();
    const std::optional<QString>& cleanupResult() const { return m_cleanupResult; }
    bool confirmingCleanup() const { return m_confirmingCleanup; }
    void setConfirmingCleanup(bool confirming);
    // The vault-relative folder the running or last import writes into; none for an import opened in place.
    const std::optional<QString>& quarantineFolder() const { return m_quarantineFolder; }
    // The folder the sheet shows in the file manager after an import finished (absolute path).
    const std::optional<QString>& resultFolder() const { return m_resultFolder; }
    // At least one progress report of the current run has reached the controller.
    bool didBeginWriting() const { return m_didBeginWriting; }
    // The import folder is gone (moved to the trash, or never created).
    bool cleanupDone() const { return m_cleanupDone; }
    const std::optional<QString>& lastSource() const { return m_lastSource; }
    // The root of the vault the current or last copying import writes into.
    const std::optional<QString>& importVaultRoot() const { return m_importVaultRoot; }

    // "“{folder}” and everything in it goes to the Trash, …".
    QString cleanupPrompt() const;

    // ---- Operations ----
    // Apple Notes: scans the home folder at once. Other kinds: asks `pickSource` with the kind's choice
    // `choice` (0: the default one) and scans what was chosen; a cancelled choice changes nothing.
    void chooseSource(int choice = 0);
    // Forgets the previous plan and outcome and starts planning the source.
    void scan(const QString& source);
    // Stores a different mode and plans the last source again with an importer in that mode (back to
    // choose without one). The same mode does nothing.
    void setObsidianMode(ObsidianImporter::Mode mode);
    // Stops waiting for any scan and returns to choose. The folder of an earlier import (quarantineFolder,
    // cleanupDone) and the last source are kept.
    void discardPlan();
    // Carries out the reviewed plan. Nothing without a plan; nothing when the switch to an Obsidian folder is
    // refused; failed without a vault; otherwise running. The workspace is held until the run has ended.
    void start(const std::shared_ptr<ImportWorkspace>& workspace);
    // Moves the import's folder to the trash when `vault` is the vault it was made in; the outcome is
    // `cleanupResult`, and `cleanupDone` when the folder is gone.
    void moveImportToTrash(const std::optional<Vault>& vault);

Q_SIGNALS:
    // Any published state but the progress changed.
    void changed();
    // A progress report arrived (published in any phase).
    void progressChanged();

private:
    void setPhase(Phase phase);
    void forgetImporter();
    void publishScan(quint64 task, std::shared_ptr<const ImportPlan> plan, std::optional<ImportFailureState> failure);
    void publishProgress(const ImportProgress& progress);

    Options m_options;
    ImportSourceKind m_kind = ImportSourceKind::obsidian;
    ObsidianImporter::Mode m_obsidianMode = ObsidianImporter::Mode::openInPlace;
    Phase m_phase = Phase::choose;
    std::shared_ptr<const ImportPlan> m_plan;
    std::optional<ImportProgress> m_progress;
    std::shared_ptr<const ImportReport> m_report;
    std::optional<ImportFailureState> m_failure;
    bool m_stopRequested = false;
    std::optional<QString> m_cleanupResult;
    bool m_confirmingCleanup = false;
    std::optional<QString> m_quarantineFolder;
    std::optional<QString> m_resultFolder;
    bool m_didBeginWriting = false;
    bool m_cleanupDone = false;
    std::shared_ptr<NoteImporter> m_importer;
    // The scan whose outcome is awaited: 0 when none (never started, or discarded). Each scan gets a new
    // number, so the outcome of a scan that a later one replaced is dropped with it.
    quint64 m_scanTask = 0;
    quint64 m_tasksStarted = 0;
    std::optional<QString> m_lastSource;
    std::optional<QString> m_importVaultRoot;
};

} // namespace vesk
