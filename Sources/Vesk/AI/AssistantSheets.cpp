/*
 * Joins the approval sheet and the plan sheet to the session's pending state. The session holds
 * the state: each function returns null when nothing is pending, otherwise it opens a sheet and
 * follows the session's change signal to refresh or close it. Answers go back through guarded
 * pointers and look at the session again, because what was pending at opening may have changed or
 * gone.
 */
#include "AI/AssistantSheets.h"

#include "AI/DiffApprovalView.h"
#include "AI/PlanReviewView.h"
#include "Model/Assistant/BrainSession.h"
#include "Model/Session/VaultSession.h"
#include "Support/KeyboardReturn.h"

#include <QPointer>
#include <QTimer>

namespace vesk {

QString approvalUnavailableReason()
{
    return QStringLiteral("Vesk can't write this into the note from here yet. Copy it and paste it where you want it.");
}

DiffApprovalView* presentPendingEdit(QWidget* parent, BrainSession& brain, std::function<void(const NoteEdit&)> applyEdit)
{
    if (!brain.pendingEdit())
        return nullptr;
    QPointer<BrainSession> session(&brain);
    const NoteEdit shown = *brain.pendingEdit();
    // Read before applyEdit is moved into the lambda below; after the move its emptiness would say
    // nothing reliable.
    const bool canApply = bool(applyEdit);

    auto onApprove = [session, applyEdit = std::move(applyEdit)](const QString& replacement) {
        // The edit may have been dropped while the sheet was open; approval then writes nothing.
        if (!session || !session->pendingEdit())
            return;
        // The copy has to come before the pending edit is cleared, since the delayed write still
        // needs its fields.
        NoteEdit approved = *session->pendingEdit();
        approved.id = QUuid::createUuid();
        approved.replacement = replacement;
        session->setPendingEdit(std::nullopt);
        // The sheet is still closing: the note is written on the next turn of the event loop.
        if (applyEdit)
            QTimer::singleShot(0, session.data(), [applyEdit, approved] { applyEdit(approved); });
    };
    auto onReject = [session] {
        if (session && session->pendingEdit())
            session->setPendingEdit(std::nullopt);
    };
    DiffApprovalView* sheet = openApprovalSheet(parent, shown, std::move(onApprove), std::move(onReject),
                                                canApply ? std::nullopt : std::optional<QString>(approvalUnavailableReason()));
    QPointer<DiffApprovalView> guard(sheet);
    QObject::connect(&brain, &BrainSession::pendingEditChanged, sheet, [guard, session] {
        if (!guard || !session)
            return;
        // With no edit left the sheet has nothing to show. The visibility test leaves alone a
        // sheet that is already hidden.
        if (!session->pendingEdit()) {
            if (guard->isVisible())
                guard->close();
            return;
        }
        guard->setEdit(*session->pendingEdit());
    });
    return sheet;
}

PlanReviewView* presentPendingPlan(QWidget* parent, BrainSession& brain)
{
    if (brain.pendingPlan().empty())
        return nullptr;
    auto* sheet = new PlanReviewView(brain, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setSummary(brain.pendingPlanSummary());
    sheet->setCoverage(brain.pendingPlanCoverage());
    QPointer<BrainSession> session(&brain);
    QPointer<PlanReviewView> guard(sheet);
    QObject::connect(&brain, &BrainSession::pendingPlanChanged, sheet, [guard, session] {
        if (!guard || !session)
            return;
        // The plan is already empty when this closes the sheet, so the finished handler below
        // finds nothing to discard.
        if (session->pendingPlan().empty()) {
            if (guard->isVisible())
                guard->close();
            return;
        }
        guard->setSummary(session->pendingPlanSummary());
        guard->setCoverage(session->pendingPlanCoverage());
        guard->planChanged();
    });
    KeyboardReturn::onFinished(sheet);
    // Every way the sheet closes drops the plan (a plan already dropped stays so).
    QObject::connect(sheet, &QDialog::finished, &brain, [session] {
        if (session && !session->pendingPlan().empty())
            session->discardPendingPlan();
    });
    sheet->open();
    return sheet;
}

} // namespace vesk
