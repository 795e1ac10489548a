/*
 * Drives an import from the choice of a source through a plan and a run to the optional removal of
 * what it wrote. Scans and runs work on a pool thread from their own copies and references, then
 * queue their outcome back to the GUI thread, where the controller's fields are written. A scan
 * must have published its plan before a run can start, and the run uses the same importer that
 * made the plan. A copying run records its folder and vault root, and the clean-up acts on nothing
 * else.
 */
#include "Model/Import/ImportController.h"

#include "Model/Import/ImportJobs.h"
#include "Model/Import/ImportWorkspace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

// Runs `work` on the GUI thread at its next turn; the work checks that what it touches still exists.
void onMainThread(std::function<void()> work)
{
    // The receiver is the application object rather than a controller, so queued work still runs
    // when the controller is gone; the workspace reload at the end of a run depends on that.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// A path made absolute with "." and ".." resolved and no trailing "/", as vault roots are kept.
QString standardised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Compares text only, so both paths must already be cleaned. The added slash keeps "/notes2" from
// counting as inside "/notes", and the size test rejects a bare "/notes/".
bool strictlyInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + u'/') && path.size() > folder.size() + 1;
}

// An empty result means success; otherwise the text is a reason that moveImportToTrash puts into
// its sentence.
std::optional<QString> trashWithQt(const QString& path)
{
    QFile file(path);
    if (file.moveToTrash())
        return std::nullopt;
    return file.errorString().isEmpty() ? QStringLiteral("the trash refused it") : file.errorString();
}

} // namespace

ImportController::ImportController(QObject* parent) : ImportController(Options(), parent) {}

ImportController::ImportController(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // Only functions the caller left empty are filled in, so scan() and moveImportToTrash() can
    // call them unchecked. pickSource gets no default, which is why chooseSource() tests it.
    if (!m_options.makeImporter)
        m_options.makeImporter = [](ImportSourceKind kind, ObsidianImporter::Mode mode) {
            // The date is read at each call, so every scan gets the time it started rather than
            // the time the controller was made.
            return importsource::makeImporter(kind, mode, QDateTime::currentDateTime());
        };
    if (!m_options.moveToTrash)
        m_options.moveToTrash = trashWithQt;
    if (m_options.homeFolder.isEmpty())
        m_options.homeFolder = QDir::homePath();
}

// Work under way keeps its own references (importer, plan, workspace) and finds this object gone.
ImportController::~ImportController() = default;

void ImportController::setKind(ImportSourceKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT changed();
}

void ImportController::setPhase(Phase phase)
{
    // Emits even when the phase stays the same. Callers store the plan, report or failure first,
    // so that a listener reading the controller during the signal finds it complete.
    m_phase = phase;
    Q_EMIT changed();
}

void ImportController::requestStop()
{
    if (m_phase != Phase::running || m_stopRequested)
        return;
    m_stopRequested = true;
    Q_EMIT changed();
}

void ImportController::setConfirmingCleanup(bool confirming)
{
    if (confirming == m_confirmingCleanup)
        return;
    m_confirmingCleanup = confirming;
    Q_EMIT changed();
}

QString ImportController::cleanupPrompt() const
{
    // The fallback name keeps the sentence whole when no import folder is recorded.
    return QStringLiteral("\"") + m_quarantineFolder.value_or(QStringLiteral("The import folder"))
        + QStringLiteral("\" and everything in it goes to the Trash, where you can still get it back. Nothing "
                         "else in your vault is touched.");
}

void ImportController::forgetImporter()
{
    // A Notion importer removes its scratch folder when it goes. When a plan is still being made with it,
    // the work holds the last reference and the importer goes (scratch and all) once the plan returns: it is
    // never touched from here while another thread uses it.
    m_importer.reset();
}

void ImportController::chooseSource(int choice)
{
    if (m_kind == ImportSourceKind::appleNotes) {
        scan(m_options.homeFolder);
        return;
    }
    const std::vector<importsource::SourceChoice> ways = importsource::choices(m_kind);
    // The sign is tested before the cast to size_t, which would turn a negative choice into a huge
    // index.
    if (choice < 0 || choice >= int(ways.size()) || !m_options.pickSource)
        return;
    if (const std::optional<QString> source = m_options.pickSource(m_kind, ways[size_t(choice)]))
        scan(*source);
}

void ImportController::scan(const QString& source)
{
    forgetImporter();
    // When setObsidianMode() scans again, `source` refers to m_lastSource itself, so that field
    // must not be reset before the job has taken its copy.
    m_lastSource = source;
    m_plan.reset();
    m_report.reset();
    m_failure.reset();
    m_progress.reset();
    m_stopRequested = false;
    m_didBeginWriting = false;
    // Without a recorded folder moveImportToTrash() does nothing, so the old value of
    // m_importVaultRoot can stay until the next start() replaces it.
    m_quarantineFolder.reset();
    m_cleanupDone = false;
    m_resultFolder.reset();
    m_cleanupResult.reset();
    // The phase is set directly rather than through setPhase(), so that listeners hear one signal,
    // after the importer and the task number are in place.
    m_phase = Phase::scanning;
    m_importer = m_options.makeImporter(m_kind, m_obsidianMode);
    ImportJob job{m_importer, source};
    const QString kindName = importsource::name(m_kind);
    // Numbers start at 1, which leaves 0 free to mean that no scan is awaited. If scan 2 starts
    // while scan 1 is still planning, m_scanTask is 2 and the outcome of 1 no longer matches.
    const quint64 task = ++m_tasksStarted;
    m_scanTask = task;
    Q_EMIT changed();

    // The pointer is copied into the work but tested and followed only on the GUI thread, where
    // the controller lives.
    QPointer<ImportController> self(this);
    QThreadPool::globalInstance()->start([self, task, kindName, job = std::move(job)]() mutable {
        std::shared_ptr<const ImportPlan> plan;
        std::optional<ImportFailureState> failure;
        // No exception may leave a pool thread, so each one becomes a failure state here.
        // Afterwards either the plan or the failure is set.
        try {
            plan = std::make_shared<const ImportPlan>(job.importer->plan(job.source));
        } catch (const std::exception& error) {
            failure = ImportFailureState::make(error, kindName);
        } catch (...) {
            failure = ImportFailureState::unknown(kindName);
        }
        // The importer is let go here, on this thread: a Notion importer no longer wanted removes its scratch
        // folder now rather than on the GUI thread.
        job.importer.reset();
        onMainThread([self, task, plan = std::move(plan), failure = std::move(failure)]() mutable {
            if (self)
                self->publishScan(task, std::move(plan), std::move(failure));
        });
    });
}

void ImportController::publishScan(quint64 task, std::shared_ptr<const ImportPlan> plan,
                                   std::optional<ImportFailureState> failure)
{
    // Dropped when discarded (task 0), replaced by a later scan, or the phase moved on.
    if (task != m_scanTask || m_phase != Phase::scanning)
        return;
    // The outcome is claimed before listeners are told, so a scan started from within the signal
    // keeps its own number.
    m_scanTask = 0;
    if (plan) {
        m_plan = std::move(plan);
        setPhase(Phase::review);
    } else {
        m_failure = std::move(failure);
        setPhase(Phase::failed);
    }
}

void ImportController::setObsidianMode(ObsidianImporter::Mode mode)
{
    if (mode == m_obsidianMode)
        return;
    m_obsidianMode = mode;
    if (m_lastSource)
        scan(*m_lastSource);
    else
        discardPlan();
}

void ImportController::discardPlan()
{
    // No scan carries the number 0, so an outcome still on its way is dropped by publishScan().
    m_scanTask = 0;
    forgetImporter();
    m_plan.reset();
    m_report.reset();
    m_failure.reset();
    m_progress.reset();
    m_stopRequested = false;
    setPhase(Phase::choose);
}

void ImportController::start(const std::shared_ptr<ImportWorkspace>& workspace)
{
    if (!m_plan || !m_importer || !workspace)
        return;
    // This reference keeps the plan alive through the workspace calls below, even if m_plan is
    // reset meanwhile.
    const std::shared_ptr<const ImportPlan> plan = m_plan;
    if (!plan->copiesFiles) {
        // An Obsidian folder opened in place: it becomes the vault unless it already is.
        const std::optional<Vault> open = workspace->vault();
        // Both sides are cleaned, so "/n/a/" and "/n/./a" count as the same folder and the vault
        // is not opened again. Links are not followed here.
        if (!open || standardised(open->root()) != standardised(plan->source)) {
            // A refused switch leaves the phase and the plan as they were, so the user can try
            // again.
            if (!workspace->open(plan->source))
                return;
            workspace->rememberVault(plan->source);
        }
    }
    // Asked again because the branch above may just have switched the vault.
    const std::optional<Vault> vault = workspace->vault();
    if (!vault) {
        m_failure = ImportFailureState::make(
            ImportError::unreadableSource(QStringLiteral("Vesk has no vault open, so there is nowhere to put these "
                                                         "notes. Choose a vault folder and try again.")),
            plan->importerName);
        setPhase(Phase::failed);
        return;
    }

    m_stopRequested = false;
    m_didBeginWriting = false;
    m_cleanupDone = false;
    m_cleanupResult.reset();
    // An import opened in place records neither folder nor root, so the clean-up can never reach
    // the user's own Obsidian folder.
    m_quarantineFolder = plan->copiesFiles ? std::optional<QString>(plan->destinationFolder) : std::nullopt;
    m_importVaultRoot = plan->copiesFiles ? std::optional<QString>(vault->root()) : std::nullopt;
    // Gives the sheet a total to show before the first report; m_didBeginWriting stays false until
    // one arrives.
    m_progress = ImportProgress{0, int(plan->items.size()), QString(), QStringLiteral("Starting")};
    m_phase = Phase::running;

    QPointer<ImportController> self(this);
    // Shared, because the callback is a std::function and its copies must all consult the same
    // throttle.
    auto throttle = std::make_shared<ImportProgressThrottle>(m_options.clock);
    ImportRunJob job{m_importer, plan, *vault, [self, throttle](const ImportProgress& progress) {
                         // Decided on the reporting thread, so a report that is held back costs no
                         // queued call. The throttle is told which report is the final one.
                         if (!throttle->allows(ImportProgressThrottle::isFinal(progress.completed, progress.total)))
                             return;
                         onMainThread([self, progress] {
                             if (self)
                                 self->publishProgress(progress);
                         });
                     }};
    // Both signals are needed, since changed() does not cover the progress that was just set.
    Q_EMIT changed();
    Q_EMIT progressChanged();

    const QString importerName = plan->importerName;
    QThreadPool::globalInstance()->start([self, workspace, importerName, job = std::move(job)]() mutable {
        std::shared_ptr<const ImportReport> report;
        std::optional<ImportFailureState> failure;
        try {
            report = std::make_shared<const ImportReport>(job.importer->run(*job.plan, job.vault, job.progress));
        } catch (const std::exception& error) {
            failure = ImportFailureState::make(error, importerName);
        } catch (...) {
            failure = ImportFailureState::unknown(importerName);
        }
        // The vault and the plan travel with the outcome instead of being read from the
        // controller, whose fields may have changed during the run. Calls queued to one receiver
        // from one thread keep their order, so progress reported on this thread arrives before the
        // outcome.
        onMainThread([self, workspace, vault = job.vault, plan = job.plan, report = std::move(report),
                      failure = std::move(failure)]() mutable {
            // Whatever the importer wrote is listed, whether or not anyone still waits for the outcome.
            workspace->reload();
            if (!self)
                return;
            if (report) {
                self->m_report = std::move(report);
                // A copying plan names its destination relative to the vault: root "/n" and folder
                // "Imported" give "/n/Imported". An in-place plan's destination is made absolute
                // by itself.
                self->m_resultFolder = plan->copiesFiles ? vault.root() + u'/' + plan->destinationFolder
                                                         : standardised(plan->destinationFolder);
                self->setPhase(Phase::finished);
            } else {
                self->m_failure = std::move(failure);
                self->setPhase(Phase::failed);
            }
        });
    });
}

void ImportController::publishProgress(const ImportProgress& progress)
{
    // The first report also changes m_didBeginWriting, which is published state, so it alone emits
    // changed() as well.
    const bool first = !m_didBeginWriting;
    m_didBeginWriting = true;
    m_progress = progress;
    if (first)
        Q_EMIT changed();
    Q_EMIT progressChanged();
}

// Goes through its checks in order: a vault is open, it is the one imported into, the target lies
// inside it, and something is there. Each check that fails ends with a sentence for the user, and
// only a target that passes them all reaches moveToTrash.
void ImportController::moveImportToTrash(const std::optional<Vault>& vault)
{
    if (!m_quarantineFolder)
        return;
    const QString folder = *m_quarantineFolder;
    const auto say = [this](QString sentence, bool done) {
        m_cleanupResult = std::move(sentence);
        // Once true it stays true, so a later attempt that is refused does not bring back a folder
        // already gone.
        m_cleanupDone = m_cleanupDone || done;
        Q_EMIT changed();
    };
    const QString quoted = QStringLiteral("\"") + folder + QStringLiteral("\"");
    if (!vault) {
        say(QStringLiteral("There's no vault open any more, so Vesk couldn't find ") + quoted
                + QStringLiteral(" to move it. Open that vault again and use this button, or drag the folder to the "
                                 "Trash in your file manager."),
            false);
        return;
    }
    // Only ever inside the vault the import wrote into: the same folder name in another vault is someone
    // else's notes.
    const QString root = standardised(vault->root());
    if (!m_importVaultRoot || standardised(*m_importVaultRoot) != root) {
        const QString importVault = m_importVaultRoot ? QFileInfo(*m_importVaultRoot).fileName() : QString();
        say(quoted + QStringLiteral(" was imported into ")
                + (importVault.isEmpty() ? QStringLiteral("another vault")
                                         : QStringLiteral("\"") + importVault + QStringLiteral("\""))
                + QStringLiteral(", not the one open now, so Vesk left it alone. Open that vault again and use this "
                                 "button."),
            false);
        return;
    }
    // The folder must lie below the root, as written and once links are followed: never the root itself,
    // never a place outside the vault.
    const QString target = QDir::cleanPath(root + u'/' + folder);
    const QFileInfo info(target);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // With root "/v", the folder "../x" cleans to "/x" and "." to "/v", and both fail the first
    // test. The second catches a link in the vault that leads out of it; it needs an existing
    // target, because the canonical path of a missing one is empty.
    const bool outside = !strictlyInside(target, root)
        || (info.exists() && !canonicalRoot.isEmpty() && !strictlyInside(info.canonicalFilePath(), canonicalRoot));
    if (outside) {
        say(QStringLiteral("Vesk won't move ") + quoted
                + QStringLiteral(" to the Trash: it isn't a folder inside your vault. Nothing was moved."),
            false);
        return;
    }
    // exists() follows links and is false for a link whose target is missing. The link itself is
    // still there, so it goes on to the trash instead of being reported as never created.
    if (!info.exists() && !info.isSymLink()) {
        say(quoted + QStringLiteral(" isn't there \u2014 the import didn't get as far as creating it. Your vault is "
                                    "unchanged."),
            true);
        return;
    }
    if (const std::optional<QString> reason = m_options.moveToTrash(target)) {
        say(QStringLiteral("Couldn't move ") + quoted + QStringLiteral(" to the Trash: ") + *reason
                + QStringLiteral(". It's still in your vault, and you can remove it in your file manager."),
            false);
        return;
    }
    // The folder is no longer at this path, so the sheet must not offer to show it.
    m_resultFolder.reset();
    say(QStringLiteral("Moved ") + quoted
            + QStringLiteral(" to the Trash. Nothing was deleted outright \u2014 it's still there if you want it "
                             "back."),
        true);
}

} // namespace vesk
