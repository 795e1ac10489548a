#pragma once

// The review rules of a proposed plan of file operations, without widgets: which previews can be applied,
// how they are grouped, which are ticked when the review opens, how ticks and destination choices change, and
// exactly what Apply, Discard and Decide again hand to the session. The review sheet shows this state and
// forwards the user's actions; nothing here reads or writes files.
//
// The groups are computed once per plan (refresh()), not each time the sheet paints. Ticks and choices are
// keyed by preview id. Main thread only; nothing blocks: forgetting remembered decisions that must wait for a
// busy index runs on the thread pool.

#include "Brain/VaultPlanExecutor.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <map>
#include <optional>
#include <vector>

namespace vesk {

class PlanReviewSession;

class PlanReviewModel : public QObject {
    Q_OBJECT
public:
    using Preview = VaultPlanExecutor::Preview;

    // One destination of a preview's destination menu.
    struct Destination {
        QString folder;
        bool enabled = false; // false when the alternative carries an issue
        friend bool operator==(const Destination&, const Destination&) = default;
    };

    // Reads the session's pending plan at once (as refresh()). The session must outlive the model.
    explicit PlanReviewModel(PlanReviewSession& session, QObject* parent = nullptr);

    // Re-reads the session's pending plan and sorts it into the groups. Ticks and choices of ids that are
    // still in the plan are kept; call appear() to start over.
    void refresh();
    // The sheet appeared: the applicable previews without an annotation, or whose annotation is ticked by
    // default, become the ticked set (replacing it); no comparison is open and no destination switched.
    void appear();

    // ---- The plan and its groups, each in plan order (positions index plan()) ----
    const std::vector<Preview>& plan() const { return m_plan; }
    // Previews without an issue or with a warning.
    const std::vector<int>& applicable() const { return m_applicable; }
    // Previews with a blocking issue: shown, never ticked or applied.
    const std::vector<int>& blocked() const { return m_blocked; }
    // Applicable previews without an annotation.
    const std::vector<int>& unannotated() const { return m_unannotated; }
    // Applicable moves the filing planner is confident of.
    const std::vector<int>& agreed() const { return m_agreed; }
    // Applicable moves the filing planner is unsure of.
    const std::vector<int>& guesses() const { return m_guesses; }
    // Applicable previews the filing planner took for junk.
    const std::vector<int>& junk() const { return m_junk; }
    // The folder the first junk preview moves its note into ("" for the vault root); none when that preview
    // is not a note rename or there is no junk.
    const std::optional<QString>& junkDestination() const { return m_junkDestination; }
    // The position of the preview with this id in plan(); none when no preview has it.
    std::optional<int> positionOf(int id) const;

    // ---- Ticks ----
    bool isTicked(int id) const { return m_approved.contains(id); }
    // Ticking a preview that is not applicable does nothing.
    void setTicked(int id, bool ticked);
    void selectAll();
    void selectNone();
    const QSet<int>& approved() const { return m_approved; }
    qsizetype tickedCount() const { return m_approved.size(); }
    qsizetype selectableCount() const { return qsizetype(m_applicable.size()); }
    bool canApply() const { return !m_approved.isEmpty(); }

    // ---- Destinations (offered for an annotated preview with at least two alternatives) ----
    bool offersDestinations(int id) const;
    // The alternatives of the preview's annotation, the first being its own destination; empty when none.
    std::vector<Destination> destinations(int id) const;
    // The index of the chosen alternative, 0 for the preview's own.
    int currentChoice(int id) const { return m_switched.value(id, 0); }
    // Chooses alternative `index`; an alternative that carries an issue or does not exist cannot be chosen.
    // Choosing 0 forgets the switch. Kept while the review is open, also for an unticked preview.
    void choose(int id, int index);
    const QHash<int, int>& switched() const { return m_switched; }
    // The operation the preview carries when applied: the chosen alternative's, or its own.
    VaultOperation operationFor(const Preview& preview) const;

    // ---- Comparison ----
    const std::optional<int>& expanded() const { return m_expanded; }
    // Opens the row's comparison, closing any other; closes it when it is the open one.
    void toggleComparison(int id);

    // ---- Hand-over ----
    // The ticked applicable previews in plan order, and the switched destinations of those of them that have
    // one; what apply() hands to the session.
    std::vector<Preview> chosen() const;
    std::map<int, VaultOperation> chosenDestinations() const;
    // Hands the ticked previews to the session, then asks to be dismissed.
    void apply();
    // Drops the plan, then asks to be dismissed.
    void discard();
    // For a plan of an organise pass: forgets the pass's decisions, drops the plan and organises again, so
    // that the model is asked afresh; then asks to be dismissed. When the ledger is busy the forgetting waits
    // for it on the thread pool and the new pass starts only after it, so it never answers from the
    // decisions the user asked to forget. Without an organise result it only asks to be dismissed.
    void decideAgain();
    bool offersDecideAgain() const;

Q_SIGNALS:
    // Anything shown may have changed (plan, groups, ticks, choices, comparison).
    void changed();
    // Finer notices, each followed by changed(): the plan and its groups are about to be read again and
    // were read again (refresh(), appear()); the ticks of many previews changed (Select All, Select None);
    // the tick, the destination or the comparison of one preview changed.
    void planAboutToRefresh();
    void planRefreshed();
    void ticksChanged();
    void previewChanged(int id);
    // The review is done: the sheet closes (and whoever presented it drops the pending plan).
    void dismissRequested();

private:
    PlanReviewSession& m_session;
    std::vector<Preview> m_plan;
    std::vector<int> m_applicable, m_blocked, m_unannotated, m_agreed, m_guesses, m_junk;
    std::optional<QString> m_junkDestination;
    QHash<int, int> m_positions; // id -> position in m_plan

    QSet<int> m_approved;
    std::optional<int> m_expanded;
    QHash<int, int> m_switched; // id -> alternative index, never 0
};

} // namespace vesk
