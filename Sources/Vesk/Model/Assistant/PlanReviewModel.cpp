/*
 * Holds the state of one review: a copy of the session's plan, the groups sorted from it, and the
 * user's ticks, switched destinations and open comparison. Groups store positions into the plan,
 * so they are rebuilt with it in refresh(), while user state is stored by preview id and so can
 * outlive a re-read. Changes are announced through a fine signal followed by changed(). At the
 * end, apply(), discard() and decideAgain() call the session and then ask for dismissal.
 */
#include "Model/Assistant/PlanReviewModel.h"

#include "Brain/Filing/FilingTaxonomy.h"
#include "Index/FilingLedger.h"
#include "Model/Assistant/PlanReviewSession.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

PlanReviewModel::PlanReviewModel(PlanReviewSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    // This fills the groups but ticks nothing; the default ticks come from appear().
    refresh();
}

void PlanReviewModel::refresh()
{
    // Sent while the old plan is still in place, so that listeners can prepare before positions
    // change meaning.
    Q_EMIT planAboutToRefresh();
    // The session returns a reference, and assigning it makes a copy that stays readable after the
    // session drops its own plan.
    m_plan = m_session.pendingPlan();
    m_applicable.clear();
    m_blocked.clear();
    m_unannotated.clear();
    m_agreed.clear();
    m_guesses.clear();
    m_junk.clear();
    m_positions.clear();
    for (int position = 0; position < int(m_plan.size()); ++position) {
        const Preview& preview = m_plan[std::size_t(position)];
        m_positions.insert(preview.id, position);
        // The tests run in order and the first match wins: blocked, then unannotated, then junk,
        // then tier. For a plan of a blocked, an unannotated and a confident junk preview, blocked
        // is [0], applicable [1, 2], unannotated [1] and junk [2]; the junk one does not also land
        // in agreed.
        if (!preview.isApplicable()) {
            m_blocked.push_back(position);
            continue;
        }
        m_applicable.push_back(position);
        if (!preview.annotation) {
            m_unannotated.push_back(position);
        } else if (preview.annotation->group == PlanAnnotation::Group::junk) {
            m_junk.push_back(position);
        } else if (preview.annotation->tier == FilingTier::confident) {
            m_agreed.push_back(position);
        } else if (preview.annotation->tier == FilingTier::unsure) {
            m_guesses.push_back(position);
        }
    }
    m_junkDestination.reset();
    if (!m_junk.empty()) {
        // The first junk preview stands for the whole group, since the group's title has room for
        // one folder.
        const VaultOperation& first = m_plan[std::size_t(m_junk.front())].operation;
        if (first.kind == VaultOperation::Kind::renameNote)
            m_junkDestination = FilingTaxonomy::folderOf(first.to);
    }

    // Ticks and choices of previews that left the plan, or can no longer be applied, go.
    for (auto it = m_approved.begin(); it != m_approved.end();) {
        // The loop header has no increment because erase() already returns the next element;
        // advancing again would skip one.
        const std::optional<int> position = positionOf(*it);
        if (position && m_plan[std::size_t(*position)].isApplicable())
            ++it;
        else
            it = m_approved.erase(it);
    }
    for (auto it = m_switched.begin(); it != m_switched.end();) {
        if (m_positions.contains(it.key()))
            ++it;
        else
            it = m_switched.erase(it);
    }
    if (m_expanded && !m_positions.contains(*m_expanded))
        m_expanded.reset();
    Q_EMIT planRefreshed();
    Q_EMIT changed();
}

// Works on the groups of the last refresh() and does not read the session again. It still sends
// the refresh pair, because ticks, choices and comparison all change together and a full reset
// covers them.
void PlanReviewModel::appear()
{
    Q_EMIT planAboutToRefresh();
    QSet<int> ticked;
    for (int position : m_applicable) {
        const Preview& preview = m_plan[std::size_t(position)];
        if (!preview.annotation || preview.annotation->tickedByDefault)
            ticked.insert(preview.id);
    }
    m_approved = std::move(ticked);
    m_switched.clear();
    m_expanded.reset();
    Q_EMIT planRefreshed();
    Q_EMIT changed();
}

std::optional<int> PlanReviewModel::positionOf(int id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.constEnd())
        return std::nullopt;
    return *found;
}

void PlanReviewModel::setTicked(int id, bool ticked)
{
    // Calls that change nothing return without a signal. Unticking needs no check of the plan,
    // since remove() reports false for an id that wasn't ticked.
    if (ticked) {
        const std::optional<int> position = positionOf(id);
        if (!position || !m_plan[std::size_t(*position)].isApplicable() || m_approved.contains(id))
            return;
        m_approved.insert(id);
    } else if (!m_approved.remove(id)) {
        return;
    }
    Q_EMIT previewChanged(id);
    Q_EMIT changed();
}

void PlanReviewModel::selectAll()
{
    // Built from the applicable group, so blocked previews stay out. One ticksChanged stands in
    // for a notice per preview.
    QSet<int> all;
    for (int position : m_applicable)
        all.insert(m_plan[std::size_t(position)].id);
    m_approved = std::move(all);
    Q_EMIT ticksChanged();
    Q_EMIT changed();
}

void PlanReviewModel::selectNone()
{
    m_approved.clear();
    Q_EMIT ticksChanged();
    Q_EMIT changed();
}

bool PlanReviewModel::offersDestinations(int id) const
{
    const std::optional<int> position = positionOf(id);
    if (!position)
        return false;
    const std::optional<PlanAnnotation>& annotation = m_plan[std::size_t(*position)].annotation;
    // A single alternative would leave nothing to choose, so a menu needs two.
    return annotation && annotation->alternatives.size() >= 2;
}

std::vector<PlanReviewModel::Destination> PlanReviewModel::destinations(int id) const
{
    std::vector<Destination> result;
    const std::optional<int> position = positionOf(id);
    if (!position || !m_plan[std::size_t(*position)].annotation)
        return result;
    // Alternatives with an issue are kept but disabled. Dropping them would shift the indices that
    // choose() and operationFor() use on the same list.
    for (const PlanAnnotation::Alternative& alternative : m_plan[std::size_t(*position)].annotation->alternatives)
        result.push_back(Destination{alternative.folder, !alternative.issue.has_value()});
    return result;
}

void PlanReviewModel::choose(int id, int index)
{
    if (!offersDestinations(id) || index == currentChoice(id))
        return;
    const std::vector<Destination> offered = destinations(id);
    // The range is checked before the subscript. With three alternatives of which number 1 has an
    // issue, choosing 1 or 3 is ignored and choosing 2 is stored.
    if (index < 0 || index >= int(offered.size()) || !offered[std::size_t(index)].enabled)
        return;
    // Index 0 is stored as absence, which keeps m_switched free of zeros and lets lookups default
    // to 0.
    if (index == 0)
        m_switched.remove(id);
    else
        m_switched.insert(id, index);
    Q_EMIT previewChanged(id);
    Q_EMIT changed();
}

VaultOperation PlanReviewModel::operationFor(const Preview& preview) const
{
    const int choice = m_switched.value(preview.id, 0);
    // A stored choice may date from an earlier plan with more alternatives: choice 2 against a
    // list of two falls back to the preview's own operation.
    if (choice >= 1 && preview.annotation && choice < int(preview.annotation->alternatives.size()))
        return preview.annotation->alternatives[std::size_t(choice)].operation;
    return preview.operation;
}

void PlanReviewModel::toggleComparison(int id)
{
    // Remembered so that the row being closed is repainted too. With 4 open, toggling 9 announces
    // 4 and then 9; toggling 9 again closes it and announces only 9.
    const std::optional<int> previous = m_expanded;
    if (m_expanded == id)
        m_expanded.reset();
    else
        m_expanded = id;
    if (previous && *previous != id)
        Q_EMIT previewChanged(*previous);
    Q_EMIT previewChanged(id);
    Q_EMIT changed();
}

std::vector<PlanReviewModel::Preview> PlanReviewModel::chosen() const
{
    std::vector<Preview> result;
    // Walks the group instead of the ticked set, because a QSet has no defined order and the
    // previews must come out in plan order.
    for (int position : m_applicable) {
        if (m_approved.contains(m_plan[std::size_t(position)].id))
            result.push_back(m_plan[std::size_t(position)]);
    }
    return result;
}

std::map<int, VaultOperation> PlanReviewModel::chosenDestinations() const
{
    std::map<int, VaultOperation> result;
    for (const Preview& preview : chosen()) {
        // Previews left at their own destination get no entry, so the map holds replacements only.
        if (m_switched.value(preview.id, 0) >= 1)
            result.emplace(preview.id, operationFor(preview));
    }
    return result;
}

void PlanReviewModel::apply()
{
    // Both values are copies made before the hand-over: the dismissal that follows drops the session's plan.
    const std::vector<Preview> previews = chosen();
    const std::map<int, VaultOperation> overrides = chosenDestinations();
    m_session.applyPendingPlan(previews, overrides);
    Q_EMIT dismissRequested();
}

void PlanReviewModel::discard()
{
    m_session.discardPendingPlan();
    Q_EMIT dismissRequested();
}

bool PlanReviewModel::offersDecideAgain() const { return m_session.organiseResult().has_value(); }

void PlanReviewModel::decideAgain()
{
    if (const std::optional<OrganiseResult>& result = m_session.organiseResult()) {
        // Copied first: dropping the plan drops the session's result.
        const std::shared_ptr<FilingLedger> ledger = result->ledger;
        const QStringList paths = result->paths;
        const QString modelKey = result->modelKey;
        // Starts as true so that a pass without a ledger, or a forget that throws, goes straight
        // to the new pass. Only a false result from the ledger leads to the waiting branch.
        bool forgotten = true;
        if (ledger) {
            try {
                forgotten = ledger->tryForgetDecisions(paths, modelKey);
            } catch (...) {
                // A failed forget is not the user's concern; the new pass asks the model all the same.
            }
        }
        // Must come before the new pass starts, so that the old plan is dropped first and not the
        // new one.
        m_session.discardPendingPlan();
        if (forgotten) {
            m_session.organiseVault();
        } else {
            // The index is busy: wait for it off the main thread, and only then start the new pass, which
            // would otherwise answer from the very decisions the user asked to forget.
            PlanReviewSession* session = &m_session;
            Q_ASSERT(session->lifetime());
            // The continuation holds the session and this guard, not the review model, which may
            // be gone once the sheet closes. The guard is tested before the session pointer is
            // used.
            QPointer<QObject> alive = session->lifetime();
            // The captures are copies, and the shared pointer keeps the ledger alive while the
            // worker waits for it.
            QtConcurrent::run([ledger, paths, modelKey] {
                try {
                    ledger->forgetDecisions(paths, modelKey);
                } catch (...) {
                    // As above: the pass starts all the same.
                }
            }).then(session->lifetime(), [session, alive] {
                if (alive)
                    session->organiseVault();
            });
        }
    }
    // Sent on every path, without waiting for the worker, so the sheet can close while the
    // forgetting is still under way.
    Q_EMIT dismissRequested();
}

} // namespace vesk
