#pragma once

// Plans and a recording session for the tests of the plan review.

#include "Model/Assistant/PlanReviewSession.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <mutex>

namespace vesk::planreviewfixtures {

using Preview = VaultPlanExecutor::Preview;

// A session that holds a plan and records, in order, what the review asked of it.
class RecordingReviewSession final : public QObject, public PlanReviewSession {
public:
    const std::vector<Preview>& pendingPlan() const override { return plan; }
    const std::optional<OrganiseResult>& organiseResult() const override { return result; }
    // Keeps copies, so what was handed over can still be checked after a discard has emptied the
    // plan. The plan itself is left in place here.
    void applyPendingPlan(const std::vector<Preview>& previews, const std::map<int, VaultOperation>& destinations) override
    {
        log(u"apply"_qs);
        applied = previews;
        appliedDestinations = destinations;
    }
    void discardPendingPlan() override
    {
        log(u"discard"_qs);
        plan.clear();
        result.reset();
    }
    void organiseVault() override { log(u"organise"_qs); }
    // The session is its own lifetime object, so work tied to it ends with the session.
    QObject* lifetime() override { return this; }

    void log(const QString& event)
    {
        const std::lock_guard guard(*eventsLock);
        events->append(event);
    }
    // Returns a copy taken under the lock, because another thread may be appending while a test
    // compares the list.
    QStringList recorded() const
    {
        const std::lock_guard guard(*eventsLock);
        return *events;
    }

    std::vector<Preview> plan;
    std::optional<OrganiseResult> result;
    std::vector<Preview> applied;
    std::map<int, VaultOperation> appliedDestinations;
    // Shared with a ledger that logs into the same list from another thread.
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    // Guards only the event list. The other members have no lock and belong to the test's own
    // thread.
    std::shared_ptr<std::mutex> eventsLock = std::make_shared<std::mutex>();
};

inline PlanIssue reviewIssue(PlanIssue::Severity severity)
{
    return PlanIssue{severity, 0, severity == PlanIssue::Severity::blocking ? u"A note is already there."_qs
                                                                           : u"This replaces the note's text."_qs};
}

inline Preview reviewPreview(int id, VaultOperation operation, std::optional<PlanIssue> issue = std::nullopt,
    std::optional<PlanAnnotation> annotation = std::nullopt)
{
    Preview preview;
    preview.id = id;
    preview.operation = std::move(operation);
    // Read from the stored operation, since the parameter has been moved from by now.
    preview.description = preview.operation.describedForReview();
    preview.issue = std::move(issue);
    preview.annotation = std::move(annotation);
    return preview;
}

// Keeps the file name and swaps the folder: Inbox/Trip.md into Travel gives Travel/Trip.md. An
// empty folder stands for the vault root and gives Trip.md, without a leading slash.
inline VaultOperation moveInto(const QString& note, const QString& folder)
{
    return VaultOperation::renameNote(note, folder.isEmpty() ? note.section(u'/', -1) : folder + u'/' + note.section(u'/', -1));
}

// A filing move of `note` into the first folder, with the other folders as alternatives.
inline PlanAnnotation filingMove(const QString& note, const QStringList& folders, std::optional<FilingTier> tier,
    bool tickedByDefault, PlanAnnotation::Group group = PlanAnnotation::Group::move)
{
    PlanAnnotation annotation;
    annotation.group = group;
    annotation.tier = tier;
    annotation.tickedByDefault = tickedByDefault;
    annotation.reason = u"It reads like the other notes there."_qs;
    for (const QString& folder : folders)
        annotation.alternatives.push_back({folder, moveInto(note, folder), std::nullopt});
    return annotation;
}

// The list of folders must not be empty, as its first entry becomes the proposed destination.
inline Preview filingPreview(int id, const QString& note, const QStringList& folders, FilingTier tier = FilingTier::confident,
    bool tickedByDefault = true)
{
    return reviewPreview(id, moveInto(note, folders.front()), std::nullopt,
        filingMove(note, folders, tier, tickedByDefault));
}

} // namespace vesk::planreviewfixtures
