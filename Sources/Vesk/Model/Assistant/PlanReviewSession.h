#pragma once

// What the plan review reads from and asks of the assistant's session. The session is a main-thread object:
// every member is called on the main thread.

#include "Brain/Organise.h"
#include "Brain/VaultPlanExecutor.h"

#include <map>
#include <optional>
#include <vector>

class QObject;

namespace vesk {

class PlanReviewSession {
public:
    virtual ~PlanReviewSession() = default;

    // The plan awaiting review, in plan order; empty when there is none.
    virtual const std::vector<VaultPlanExecutor::Preview>& pendingPlan() const = 0;
    // Present while the pending plan came from organising the whole vault.
    virtual const std::optional<OrganiseResult>& organiseResult() const = 0;

    // Applies the previews, in the order given; `destinations` maps a preview id to the operation that
    // replaces that preview's own (only honoured for a plan of an organise pass).
    virtual void applyPendingPlan(const std::vector<VaultPlanExecutor::Preview>& previews,
                                  const std::map<int, VaultOperation>& destinations) = 0;
    // Drops the pending plan and the remembered organise result.
    virtual void discardPendingPlan() = 0;
    // Starts a new organise pass over the whole vault, which asks the model again.
    virtual void organiseVault() = 0;

    // The object whose lifetime bounds work started on the session's behalf (its continuations run on this
    // object's thread and are dropped once it is gone). Never null.
    virtual QObject* lifetime() = 0;
};

} // namespace vesk
