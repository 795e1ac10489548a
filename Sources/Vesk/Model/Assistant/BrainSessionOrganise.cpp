// Organising the whole vault: an automatic filing pass narrated in one turn, ending in a plan for review.

#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"
#include "Model/Session/VaultSession.h"

#include "Brain/Filing/FilingHintSource.h"
#include "Brain/Filing/FilingRunner.h"
#include "Brain/Filing/FilingTiming.h"
#include "Brain/Filing/InMemoryFilingLedger.h"
#include "Brain/VaultOrganiser.h"
#include "Index/NoteIndex.h"
#include "Vault/Vault.h"

#include <QSettings>

#include <exception>
#include <memory>
#include <optional>

namespace vesk {

namespace {

// Runs one filing pass over the open vault and turns its result into a plan for the user to
// review. organiseVault shows a chat turn, starts a job and then a filing run, whose callback
// posts takeOrganiseEvents to the GUI thread to drain the queued events. An outcome is validated
// on another thread before endOrganising closes the turn, so the run can end while the pass is
// still open; m_organiseOutcomeSeen tells that case from a run that gave nothing. The state of the
// pass lives in the session's m_organise fields, reset before each run.
struct OrganiseValidation {
    std::vector<VaultPlanExecutor::Preview> previews;
    QString summary;
};

// The filing steps of a pass's plan, validated: first every alternative destination beyond the first of an
// annotation (so that the review can show each alternative's own finding), then the plan itself.
OrganiseValidation organiseValidate(VaultPlan plan, const Vault& vault, const QStringList& forbidden)
{
    const VaultPlanExecutor executor;
    VaultPlan alternatives;
    for (const VaultOperation& operation : plan.operations) {
        const auto annotation = plan.annotations.constFind(operation.targetPath());
        if (annotation == plan.annotations.cend() || annotation->alternatives.size() < 2)
            continue;
        // Starts at 1, so an annotation with three alternatives adds the operations at 1 and 2.
        for (size_t i = 1; i < annotation->alternatives.size(); ++i)
            alternatives.operations.push_back(annotation->alternatives[i].operation);
    }
    if (!alternatives.operations.empty()) {
        for (const VaultPlanExecutor::Preview& preview : executor.validate(alternatives, vault, std::nullopt, forbidden)) {
            // The previews come back as one list for the whole plan, so the target path leads back
            // to the annotation and equality of operations to the alternative. The issue is
            // written into this function's own copy of the plan.
            auto annotation = plan.annotations.find(preview.operation.targetPath());
            if (annotation == plan.annotations.end())
                continue;
            for (PlanAnnotation::Alternative& alternative : annotation->alternatives) {
                if (alternative.operation == preview.operation) {
                    alternative.issue = preview.issue;
                    break;
                }
            }
        }
    }
    // Comes after the issues are written, so that the plan given to the executor already carries
    // them.
    return {executor.validate(plan, vault, std::nullopt, forbidden), plan.summary};
}

} // namespace

// Swaps the whole text of the last assistant turn, so each event's text takes the place of the one
// before. Without such a turn nothing is emitted.
void BrainSession::replaceText(const QString& text)
{
    if (ChatTurn* last = lastAssistantTurn()) {
        last->text = text;
        Q_EMIT turnsChanged();
    }
}

void BrainSession::organiseVault()
{
    VaultSession* session = openVaultOperation(QStringLiteral("Organise my notes"), AIScope::vault);
    if (!session)
        return;
    const ProviderOption& option = *activeOption();
    const Vault vault = session->vault();
    const std::shared_ptr<NoteIndex> index = session->index();
    const bool busy = session->indexing() || !index;

    std::shared_ptr<FilingLedger> ledger;
    std::shared_ptr<FilingHintSource> hints;
    std::optional<QString> ledgerNote;
    // Without a finished index the pass gets a ledger held in memory and no index at all, and the
    // note tells the user so. Otherwise the index is itself the ledger, and the pass's decisions
    // are kept there.
    if (busy) {
        ledger = std::make_shared<InMemoryFilingLedger>();
        hints = std::make_shared<NoHintSource>(NoHintSource::indexBusy());
        ledgerNote = QStringLiteral("Decisions won't be remembered this pass \u2014 the index is still being built");
    } else {
        ledger = index;
        hints = std::make_shared<FreshHintSource>(index.get(), std::nullopt);
    }
    // Each pass needs its own flag: one raised by stopOrganising in an earlier pass would stop
    // this one too. A left-over m_organiseOutcomeSeen would likewise hide a run that ends without
    // a result.
    m_organiseStopFlag = std::make_shared<OrganiseStopFlag>();
    m_organiseLedgerIsTemporary = busy;
    m_organiseStopRequested = false;
    m_organiseOutcomeSeen = false;
    m_organisePreflight.reset();
    m_organiseProgressLine.clear();

    FilingRunner::Inputs inputs(vault, option.provider, m_activeModelID);
    inputs.ledger = ledger;
    inputs.index = busy ? nullptr : index;
    inputs.hintSource = hints;
    inputs.configuration.perCallEstimate = FilingTiming::perCallEstimate(
        option.providerID, option.provider->preferredChoiceBatchSize() > 1, settings());
    inputs.ledgerNote = ledgerNote;
    inputs.shouldStop = OrganiseStopFlag::stopTest(m_organiseStopFlag);

    // The turn must be in place and marked as streaming before the run starts, because replaceText
    // writes to the last assistant turn and endOrganising closes only one that is still streaming.
    ChatTurn report;
    report.role = ChatTurn::Role::assistant;
    report.text = QStringLiteral("Reading your notes\u2026");
    report.streaming = true;
    report.providerLabel = activeSummary();
    report.isOrganiserReport = true;
    report.scope = AIScope::vault;
    appendTurn(std::move(report));
    setStreaming(true);
    m_isOrganising = true;
    Q_EMIT organisingChanged();

    // The job gives the pass its generation; the run is cancelled with the job (cancel()). The run reads
    // its events here, on the GUI thread, when its worker says some are queued.
    startJob();
    // Copied on the GUI thread after startJob, because `ready` is called from the worker, which
    // must not read the session's fields. Events posted under this number are ignored once the
    // session has moved on to another.
    const quint64 generation = m_generation;
    auto ready = [box = m_postBox, generation] {
        box->post(generation, [](BrainSession& session) { session.takeOrganiseEvents(); });
    };
    // The record is made first because the started run is stored in it. A worker that signals
    // before `run` is set does no harm: the post is only queued, and takeOrganiseEvents runs when
    // control is back in the event loop.
    m_organiseRun.reset(new OrganiseRun{nullptr, ledger, option.providerID, vault});
    m_organiseRun->run = FilingRun::start(std::move(inputs), std::move(ready), m_options0.runFiling);
}

// Takes every event that is ready, not one for each signal. When tryNext gives no event, `ended`
// tells a finished run from one that is merely quiet; a quiet run is left in place until the
// worker signals again.
void BrainSession::takeOrganiseEvents()
{
    // Each event may publish, and publishing may start or cancel work: the run is looked up again each time.
    while (m_organiseRun) {
        // These are copies because handling an event can reset m_organiseRun while organiseEvent
        // is still using them.
        const std::shared_ptr<FilingLedger> ledger = m_organiseRun->ledger;
        const BrainProviderID providerID = m_organiseRun->providerID;
        const Vault vault = m_organiseRun->vault;
        bool ended = false;
        std::optional<FilingEvent> event;
        try {
            event = m_organiseRun->run->tryNext(&ended);
        } catch (...) {
            // The run is dropped before its end is handled, so a call that comes back here from a
            // signal finds no run and returns.
            m_organiseRun.reset();
            organiseEnded(std::current_exception());
            return;
        }
        if (event) {
            organiseEvent(*event, ledger, providerID, vault);
            continue;
        }
        if (ended) {
            m_organiseRun.reset();
            organiseEnded(nullptr);
        }
        return;
    }
}

void BrainSession::organiseEvent(const FilingEvent& event, const std::shared_ptr<FilingLedger>& ledger,
                                 BrainProviderID providerID, const Vault& vault)
{
    if (const auto* preflight = std::get_if<FilingPreflight>(&event)) {
        m_organisePreflight = *preflight;
        setCoverage(preflight->headline());
        replaceText(preflight->lines().join(u'\n'));
    } else if (const auto* progress = std::get_if<FilingProgress>(&event)) {
        m_organiseProgressLine = progress->line();
        replaceText(m_organiseProgressLine);
    } else if (const auto* outcome = std::get_if<FilingOutcome>(&event)) {
        // Set before the validation starts. The end of the run can be read while the validation is
        // still going and m_isOrganising is still true, and organiseEnded would then report a pass
        // without a result.
        m_organiseOutcomeSeen = true;
        finishOrganising(*outcome, ledger, providerID, vault);
    }
}

// A null error means that the run ended by itself, which needs a message only if the pass is open
// and no outcome came. In that case the last progress line stays as the turn's text; a failure
// empties the text and shows only its sentence.
void BrainSession::organiseEnded(std::exception_ptr error)
{
    if (!error) {
        if (m_isOrganising && !m_organiseOutcomeSeen)
            endOrganising(m_organiseProgressLine,
                          QStringLiteral("The organiser stopped without a result. Nothing was changed."), std::nullopt);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const FilingRefusal& refusal) {
        // A refusal is not always a failure: one that counts as success becomes the turn's
        // ordinary text.
        setCoverage(refusal.message());
        if (refusal.isSuccess())
            endOrganising(refusal.message(), std::nullopt, std::nullopt);
        else
            endOrganising(QString(), refusal.message(), std::nullopt);
    } catch (...) {
        if (ChatPrompts::isCancellation(error))
            endOrganising(QString(), QStringLiteral("Stopped."), std::nullopt);
        else
            endOrganising(QString(), brainsession::errorSentence(error), std::nullopt);
    }
}

// Everything the validation and its follow-up need is copied here first. The work still belongs to
// the pass's job, since offThread takes the stop token from m_work and the current generation;
// after a stop or a change of generation the follow-up does not run.
void BrainSession::finishOrganising(const FilingOutcome& outcome, const std::shared_ptr<FilingLedger>& ledger,
                                    BrainProviderID providerID, const Vault& vault)
{
    // Stored under the provider that ran the pass, which need not be the active one any more.
    FilingTiming::remember(outcome.report, providerID, settings());
    VaultOrganiser::FilingPlan filing = VaultOrganiser::filingOnly(outcome.plan);
    const QStringList forbidden = outcome.taxonomy.forbiddenFolders();
    const QStringList coverage = outcome.coverage.lines(brainprovider::shortDisplayName(providerID));
    const QStringList preflightLines = m_organisePreflight ? m_organisePreflight->lines() : QStringList();
    const OrganiseResult result{ledger, outcome.modelKey, forbidden, outcome.taxonomy.candidatePaths};
    const QString root = vault.root();
    offThread<OrganiseValidation>(
        [plan = std::move(filing.plan), vault, forbidden](std::stop_token) {
            return organiseValidate(plan, vault, forbidden);
        },
        [this, coverage, preflightLines, result, root](OrganiseValidation validated) {
            setCoverage(coverage.isEmpty() ? std::nullopt : std::optional<QString>(coverage.front()));
            QStringList lines = preflightLines;
            lines << QString() << validated.summary;
            lines += coverage;
            const int count = int(validated.previews.size());
            // With no previews planOperations stays empty, so applyPendingPlan, which looks for
            // the latest assistant turn that has it, does not take this turn for one with a plan.
            endOrganising(lines.join(u'\n'), std::nullopt, count > 0 ? std::optional<int>(count) : std::nullopt);
            // If another vault was attached during the validation, the turn is still closed but no
            // plan is offered. m_organiseResult is set first because setPendingPlan emits
            // pendingPlanChanged, and applying the plan needs the ledger and forbidden folders
            // from it.
            if (count > 0 && m_attachedRoot == root) {
                m_organiseResult = result;
                setPendingPlan(std::move(validated.previews), validated.summary, coverage);
            }
        });
}

// Clears the pass's state before the signals go out, so that listeners see a session that is no
// longer organising. A last turn that has stopped streaming keeps its text and failure as they
// are.
void BrainSession::endOrganising(const QString& text, const std::optional<QString>& failure,
                                 const std::optional<int>& planOperations)
{
    setStreaming(false);
    m_isOrganising = false;
    m_organiseStopRequested = false;
    m_organiseStopFlag.reset();
    m_work.reset();
    Q_EMIT organisingChanged();
    if (ChatTurn* last = lastAssistantTurn(); last && last->streaming) {
        last->streaming = false;
        last->text = text;
        last->failure = failure;
        last->planOperations = planOperations;
        Q_EMIT turnsChanged();
    }
}

// Raises the flag that the run tests through shouldStop and leaves the job's stop source alone.
// The pass can therefore still deliver an outcome for the notes done so far, which cancelling the
// job would throw away. A second request does nothing.
void BrainSession::stopOrganising()
{
    if (!m_isOrganising || !m_organiseStopFlag || m_organiseStopRequested)
        return;
    m_organiseStopFlag->raise();
    m_organiseStopRequested = true;
    Q_EMIT organisingChanged();
    if (ChatTurn* last = lastAssistantTurn(); last && last->streaming) {
        last->text += QStringLiteral("\nStopping after this note \u2014 the review will show what's done so far");
        Q_EMIT turnsChanged();
    }
}

} // namespace vesk
