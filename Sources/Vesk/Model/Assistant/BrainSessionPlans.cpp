// Plans in answers and organise passes: reading an answer's plan into validated previews, and applying the
// previews the user ticked.

#include "Model/Assistant/BrainSession.h"

#include "Model/Assistant/BrainSessionJobs.h"
#include "Model/Assistant/TurnModel.h"
#include "Model/Session/VaultSession.h"

#include "Brain/VaultOrganiser.h"
#include "Brain/VaultPlanner.h"
#include "Index/FilingLedger.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vesk {

namespace {

struct PlanApplication {
    VaultPlanExecutor::Report report;
    QStringList written; // files written since the last progress the GUI thread heard of
    // What the GUI thread shows of the report, worked out on the worker.
    QString summary;
    PlanReportText text;
    QHash<QString, QString> renamed;
    QStringList removed;
};

} // namespace

std::shared_ptr<const std::vector<VaultPlanExecutor::Preview>> BrainSession::noPlan()
{
    static const auto none = std::make_shared<const std::vector<VaultPlanExecutor::Preview>>();
    return none;
}

void BrainSession::setPendingPlan(std::vector<VaultPlanExecutor::Preview> previews, QString summary,
                                  QStringList coverage)
{
    m_pendingPlanSummary = std::move(summary);
    m_pendingPlanCoverage = std::move(coverage);
    m_pendingPlan = std::make_shared<const std::vector<VaultPlanExecutor::Preview>>(std::move(previews));
    m_pendingPlanRoot = m_attachedRoot;
    ++m_planSerial;
    Q_EMIT pendingPlanChanged();
}

void BrainSession::discardPendingPlan()
{
    m_pendingPlan = noPlan();
    m_pendingPlanSummary.clear();
    m_pendingPlanCoverage.clear();
    m_organiseResult.reset();
    m_pendingPlanRoot.reset();
    ++m_planSerial;
    Q_EMIT pendingPlanChanged();
}

void BrainSession::extractPlan(const QString& text, const std::optional<QString>& limitToNote, PlanOutcome done)
{
    extractPlan(text, limitToNote, m_planFilter, std::move(done));
}

void BrainSession::extractPlan(const QString& text, const std::optional<QString>& limitToNote,
                               const std::optional<PlanFilter>& filter, PlanOutcome done)
{
    if (!done)
        done = [](int, int, bool) {};
    m_lastPlanDropped = 0;
    VaultSession* session = m_vaultSession.data();
    if (!session) {
        done(0, 0, false);
        return;
    }
    VaultPlan plan;
    try {
        plan = VaultPlanner::parse(text);
    } catch (...) {
        done(0, 0, false);
        return;
    }
    int dropped = 0;
    if (filter) {
        VaultOrganiser::FilingPlan filing = VaultOrganiser::filingOnly(plan);
        plan = std::move(filing.plan);
        dropped = filing.dropped;
    }
    m_lastPlanDropped = dropped;
    const Vault vault = session->vault();
    const QString root = vault.root();
    const QString summary = plan.summary;
    offThread<std::vector<VaultPlanExecutor::Preview>>(
        [plan, vault, limitToNote](std::stop_token) { return VaultPlanExecutor().validate(plan, vault, limitToNote); },
        [this, root, summary, dropped, done](std::vector<VaultPlanExecutor::Preview> previews) {
            if (m_attachedRoot != root) {
                done(0, dropped, true);
                return;
            }
            const int count = int(previews.size());
            if (!previews.empty()) {
                QString line = summary;
                if (dropped >= 1)
                    line += QStringLiteral(" (%1 non-filing change%2 left out)")
                                .arg(dropped)
                                .arg(dropped == 1 ? QString() : QStringLiteral("s"));
                setPendingPlan(std::move(previews), line, {});
            }
            done(count, dropped, true);
        });
}

void BrainSession::applyPendingPlan(const std::vector<VaultPlanExecutor::Preview>& previews,
                                    const std::map<int, VaultOperation>& destinations)
{
    // Previews held by a sheet after the plan was dropped (another vault was attached) apply nowhere.
    if (!m_pendingPlanRoot)
        return;
    applyPendingPlan(previews, destinations, m_organiseResult, *m_pendingPlanRoot);
}

void BrainSession::applyPendingPlan(const std::vector<VaultPlanExecutor::Preview>& previews,
                                    const std::map<int, VaultOperation>& destinations,
                                    const std::optional<OrganiseResult>& organise, const QString& vaultRoot)
{
    VaultSession* session = m_vaultSession.data();
    if (!session || m_attachedRoot != vaultRoot)
        return;
    if (m_options0.editor)
        m_options0.editor->flushAllPendingSaves();

    const Vault vault = session->vault();
    // The session's own pending plan goes to the worker as it is (it never changes); any other list is copied.
    const std::shared_ptr<const std::vector<VaultPlanExecutor::Preview>> chosen
        = &previews == m_pendingPlan.get() ? m_pendingPlan
                                           : std::make_shared<const std::vector<VaultPlanExecutor::Preview>>(previews);
    const QString summary = m_pendingPlanSummary;
    const quint64 serial = m_planSerial;
    QPointer<VaultSession> target = session;
    std::shared_ptr<PostBox> box = m_postBox;

    // The turn that proposed the plan shows its progress, then its report.
    std::optional<QUuid> turnID;
    for (auto it = m_turns.rbegin(); it != m_turns.rend(); ++it) {
        if (it->role == ChatTurn::Role::assistant && it->planOperations) {
            turnID = it->id;
            it->planApplying = std::pair<int, int>(0, int(previews.size()));
            it->planReport.reset();
            Q_EMIT turnsChanged();
            break;
        }
    }

    // Every step runs on the worker, which marks each file in the vault session's watcher before it changes it
    // (so the session's own changes never come back as another program's), with no turn of the GUI thread per
    // step. Files written are handed to the session with the progress, a few times a second; the end of the
    // run is taken as one change (one index rebuild, one list refresh). The GUI thread never waits for the
    // worker. A session gone meanwhile fails the remaining steps: nothing is written into a vault no longer open.
    const std::function<bool(const QString&)> marker = session->ownChangeMarker();
    VaultPlanExecutor::Changing changing = [marker](const QString& url) {
        if (!marker(url))
            throw Error(QStringLiteral("The vault was closed."));
    };
    auto written = std::make_shared<QStringList>(); // the worker's alone
    VaultPlanExecutor::Writer writer = [written](const QString& text, const QString& url) {
        CoordinatedIO::write(text, url);
        written->append(url);
    };

    // Progress reaches the turn a few times a second at most, however fast the steps go.
    auto lastShown = std::make_shared<std::chrono::steady_clock::time_point>();
    VaultPlanExecutor::Progress progress = [box, turnID, lastShown, written, target](int handled, int total) {
        const auto now = std::chrono::steady_clock::now();
        if (handled < total && now - *lastShown < std::chrono::milliseconds(100))
            return;
        *lastShown = now;
        QStringList urls = std::exchange(*written, {});
        box->postAlways([turnID, handled, total, urls, target](BrainSession& session) {
            if (target && !urls.isEmpty())
                target->notesWritten(urls);
            if (!turnID)
                return;
            for (ChatTurn& turn : session.m_turns) {
                if (turn.id == *turnID && turn.planApplying) {
                    turn.planApplying = std::pair<int, int>(handled, total);
                    Q_EMIT session.turnsChanged();
                    return;
                }
            }
        });
    };

    std::thread([box, vault, chosen, destinations, organise, summary, writer, progress, changing, written, serial,
                 target, turnID] {
        std::vector<VaultPlanExecutor::Preview> toApply = *chosen;
        if (organise) {
            VaultPlan plan;
            plan.summary = summary;
            for (const VaultPlanExecutor::Preview& preview : *chosen) {
                const auto switched = destinations.find(preview.id);
                plan.operations.push_back(switched != destinations.end() ? switched->second : preview.operation);
            }
            toApply = VaultPlanExecutor().validate(plan, vault, std::nullopt, organise->forbiddenFolders);
        }
        PlanApplication result;
        result.report = VaultPlanExecutor().apply(toApply, vault, writer, progress, changing);
        result.written = std::exchange(*written, {});
        if (organise && organise->ledger && !result.report.renamed.isEmpty()) {
            try {
                organise->ledger->tryMarkApplied(result.report.renamed, organise->modelKey);
            } catch (...) {
                // The notes have moved already; a ledger that cannot note it forgets nothing else.
            }
        }
        // What the GUI thread needs of the report is made here: a plan of hundreds of steps would otherwise
        // be turned into texts and tables in one turn of its event loop.
        for (auto it = result.report.renamed.cbegin(); it != result.report.renamed.cend(); ++it)
            result.renamed.insert(it.key(), it.value());
        result.removed = QStringList(result.report.removed.cbegin(), result.report.removed.cend());
        result.summary = result.report.summary();
        result.text = turnview::planReportText(result.report);
        auto finished = std::make_shared<PlanApplication>(std::move(result));
        box->postAlways([finished, serial, target, turnID](BrainSession& session) {
            const PlanApplication& result = *finished;
            const QHash<QString, QString>& renamed = result.renamed;
            // The owner's list follows the moves through onNotesMoved, or else hears from the session once.
            const bool follows = (!renamed.isEmpty() || !result.removed.isEmpty()) && session.onNotesMoved;
            if (target)
                target->runFinished(result.written, renamed, result.removed, follows);
            if (follows)
                session.onNotesMoved(renamed, result.report.removed);
            session.m_lastPlanReport = result.summary;
            for (ChatTurn& turn : session.m_turns) {
                if (turnID && turn.id == *turnID) {
                    turn.planApplying.reset();
                    turn.planReport = result.text;
                    Q_EMIT session.turnsChanged();
                    break;
                }
            }
            Q_EMIT session.planReportChanged();
            // A plan that arrived while this one was being applied stays for review.
            if (session.m_planSerial == serial)
                session.discardPendingPlan();
        });
    }).detach();
}

} // namespace vesk
