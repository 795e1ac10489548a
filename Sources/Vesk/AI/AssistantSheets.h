#pragma once

// The two ways the assistant's session asks the user before it writes: the approval sheet of a pending
// rewrite (presented by the assistant panel) and the review sheet of a pending plan (presented by the main
// window). Each function opens its sheet window-modal over `parent`, keeps it in step with the session while
// it is open, and closes it when the session drops what it shows. The sheet deletes itself when closed.
// GUI thread only; the session must outlive the sheet.

#include "Brain/NoteEdit.h"

#include <QString>

#include <functional>

class QWidget;

namespace vesk {

class BrainSession;
class DiffApprovalView;
class PlanReviewView;

// The sentence the approval sheet shows when the place that opened it cannot write the edit.
QString approvalUnavailableReason();

// Opens the approval sheet for the session's pending edit; null when there is none. Approve clears the
// pending edit and, on the next turn of the event loop, hands `applyEdit` a copy of the edit with a fresh id
// and the approved text. Without `applyEdit` the sheet offers Copy and Close only. Reject, Close and every
// other dismissal clear the pending edit. A new pending edit replaces the shown one; a cleared one closes
// the sheet.
DiffApprovalView* presentPendingEdit(QWidget* parent, BrainSession& brain,
                                     std::function<void(const NoteEdit&)> applyEdit);

// Opens the review sheet for the session's pending plan; null when there is none. The sheet follows the
// plan, its summary and its coverage, and closes when the plan is cleared; every dismissal (Apply, Discard,
// Decide again or closing the window) discards the session's plan afterwards.
PlanReviewView* presentPendingPlan(QWidget* parent, BrainSession& brain);

} // namespace vesk
