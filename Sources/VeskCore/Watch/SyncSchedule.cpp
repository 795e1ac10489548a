/*
 * Holds the rules of refresh passes: when one runs, which folders it asks about, what counts as
 * changed and what work follows. merged() joins two requests, and decide() answers run, wait,
 * coalesce or skip from a request, a State and the time handed in. AskPlan::forTrigger() picks the
 * scope of the folder asks. listingChanges() compares two listings while setting aside the
 * application's own writes, and SyncPlan::refresh() turns such a result into steps. Nothing here
 * reads the clock or keeps changing state, so equal arguments give equal answers.
 */
#include "Watch/SyncSchedule.h"

#include <algorithm>

namespace vesk {

// syncTriggerFromRawValue() finds just the triggers listed here, so a new one must be added by
// hand, along with the array size.
const std::array<SyncTrigger, 6>& allSyncTriggers()
{
    static const std::array<SyncTrigger, 6> triggers{SyncTrigger::foreground, SyncTrigger::adopt,
                                                      SyncTrigger::pull,       SyncTrigger::poll,
                                                      SyncTrigger::presenter,  SyncTrigger::metadata};
    return triggers;
}

QString rawValue(SyncTrigger trigger)
{
    switch (trigger) {
    case SyncTrigger::foreground: return QStringLiteral("foreground");
    case SyncTrigger::adopt: return QStringLiteral("adopt");
    case SyncTrigger::pull: return QStringLiteral("pull");
    case SyncTrigger::poll: return QStringLiteral("poll");
    case SyncTrigger::presenter: return QStringLiteral("presenter");
    case SyncTrigger::metadata: return QStringLiteral("metadata");
    }
    return {};
}

std::optional<SyncTrigger> syncTriggerFromRawValue(QStringView raw)
{
    for (SyncTrigger trigger : allSyncTriggers()) {
        if (raw == rawValue(trigger))
            return trigger;
    }
    return std::nullopt;
}

namespace SyncTriggers {

// merged() uses just the order of these numbers. The two push triggers share 2, so neither
// displaces the other.
int strength(SyncTrigger trigger)
{
    switch (trigger) {
    case SyncTrigger::foreground: return 4;
    case SyncTrigger::adopt: return 3;
    case SyncTrigger::pull: return 5;
    case SyncTrigger::poll: return 1;
    case SyncTrigger::presenter:
    case SyncTrigger::metadata: return 2;
    }
    return 0;
}

bool isPush(SyncTrigger trigger)
{
    return trigger == SyncTrigger::presenter || trigger == SyncTrigger::metadata;
}

// decide() spells out the same pair itself, so a change here has to be made there too.
bool runsOutOfFront(SyncTrigger trigger)
{
    return trigger == SyncTrigger::adopt || trigger == SyncTrigger::pull;
}

AskCancellation::TriggerClass askClass(SyncTrigger trigger)
{
    return trigger == SyncTrigger::pull ? AskCancellation::TriggerClass::user
                                        : AskCancellation::TriggerClass::automatic;
}

DownloadAsk downloads(SyncTrigger trigger)
{
    switch (trigger) {
    case SyncTrigger::foreground:
    case SyncTrigger::adopt:
    case SyncTrigger::pull: return DownloadAsk::everythingOwed;
    case SyncTrigger::poll:
    case SyncTrigger::presenter:
    case SyncTrigger::metadata: return DownloadAsk::staleOnly;
    }
    return DownloadAsk::staleOnly;
}

// Narrower than downloads(): foreground and adopt get everythingOwed there but staleOnly here.
DownloadAsk documentDownloads(SyncTrigger trigger)
{
    return trigger == SyncTrigger::pull ? DownloadAsk::everythingOwed : DownloadAsk::staleOnly;
}

} // namespace SyncTriggers

SyncRequest SyncRequest::merged(const SyncRequest& other) const
{
    SyncRequest result;
    // On a tie this request's trigger stays. The weaker request still hands on its notes, so a
    // pull merged with a presenter request carries them.
    result.trigger = SyncTriggers::strength(other.trigger) > SyncTriggers::strength(trigger) ? other.trigger : trigger;
    result.touchesOpenNote = touchesOpenNote || other.touchesOpenNote;
    result.notes = notes;
    result.notes.unite(other.notes);
    // Keeping the later arrival makes a newly merged push restart the debounce in decide().
    result.lastArrival = std::max(lastArrival, other.lastArrival);
    return result;
}

namespace SyncSchedule {

namespace {

// Seconds from `earlier` to `later`, with millisecond precision (the precision of QDateTime).
double secondsBetween(const QDateTime& earlier, const QDateTime& later)
{
    return double(earlier.msecsTo(later)) / 1000.0;
}

} // namespace

Decision decide(const SyncRequest& request, const State& state, const QDateTime& now)
{
    // This test comes first, so even a pull doesn't start a second pass beside a running one.
    if (state.passRunning)
        return Decision::coalesce();
    const SyncTrigger trigger = request.trigger;
    if (!state.inFront && trigger != SyncTrigger::adopt && trigger != SyncTrigger::pull)
        return Decision::skip();
    switch (trigger) {
    case SyncTrigger::adopt:
    case SyncTrigger::pull:
        return Decision::run(true);
    case SyncTrigger::foreground:
        // A foreground request that gets this far runs in each case; these tests settle just the
        // flag given to run().
        if (state.askedThisForeground)
            return Decision::run(false);
        if (!state.lastForegroundPass)
            return Decision::run(true);
        if (secondsBetween(*state.lastForegroundPass, now) < foregroundGap)
            return Decision::run(false);
        return Decision::run(true);
    case SyncTrigger::presenter:
    case SyncTrigger::metadata: {
        if (request.touchesOpenNote)
            return Decision::run(true);
        // The longer of two waits wins: what is left of pushDebounce since the last arrival, and
        // of pushFloor since the last push pass. Were they 2 and 10 seconds, with the arrival 0.5
        // and the push pass 4 seconds ago, max(1.5, 6) would give 6.
        double wait = pushDebounce - secondsBetween(request.lastArrival, now);
        if (state.lastPushPass)
            wait = std::max(wait, pushFloor - secondsBetween(*state.lastPushPass, now));
        return wait > 0 ? Decision::wait(wait) : Decision::run(true);
    }
    case SyncTrigger::poll:
        if (state.lastPassEnded && secondsBetween(*state.lastPassEnded, now) < pollGap)
            return Decision::skip();
        return Decision::run(true);
    }
    return Decision::skip();
}

// askClass() puts just the pull in the user class, so a pull's asks outlast a leaving unless
// `background` is set.
bool leavingCancels(AskCancellation::TriggerClass triggerClass, bool background)
{
    return background || triggerClass == AskCancellation::TriggerClass::automatic;
}

} // namespace SyncSchedule

AskPlan AskPlan::forTrigger(SyncTrigger trigger, qint64 pollTick, qint64 rotation, const QSet<QString>& notes)
{
    constexpr double perFolder = 4.0;
    switch (trigger) {
    case SyncTrigger::foreground:
    case SyncTrigger::adopt: return {AskScope::all(rotation), perFolder, 8.0};
    case SyncTrigger::pull: return {AskScope::all(rotation), perFolder, 15.0};
    case SyncTrigger::poll: {
        // Every folder is asked on ticks 0, 1, 4, 8, 12 and so on; ticks 2, 3, 5, 6 and 7 ask the
        // root alone.
        const bool everyFolder = pollTick < 2 || (pollTick & 3) == 0;
        return {everyFolder ? AskScope::all(rotation) : AskScope::rootOnly(), perFolder, 6.0};
    }
    case SyncTrigger::presenter:
    case SyncTrigger::metadata: return {AskScope::containing(notes), perFolder, 6.0};
    }
    return {AskScope::rootOnly(), perFolder, 6.0};
}

VaultListing puttingBack(const VaultListing& listing, const QHash<QString, OwnWrite>& ownWrites)
{
    VaultListing copy = listing;
    for (auto it = ownWrites.begin(); it != ownWrites.end(); ++it) {
        // A write made at or after takenAt may be missing from the listing, so its stamp replaces
        // the listed one. A write without a stamp takes the path out.
        if (it->at < listing.takenAt)
            continue;
        if (it->stamp)
            copy.stamps.insert(it.key(), *it->stamp);
        else
            copy.stamps.remove(it.key());
    }
    return copy;
}

std::optional<ListingChanges> listingChanges(const std::optional<VaultListing>& old, const VaultListing& current,
                                             const QHash<QString, OwnWrite>& ownWrites)
{
    if (!old)
        return std::nullopt;
    const VaultListing restored = puttingBack(current, ownWrites);
    ListingChanges changes;
    changes.notes = Vault::changedPaths(old->stamps, restored.stamps);
    // Drops changes that are the application's own. If `old` has stamp A and the write left B, a
    // listing with B drops the path, while one with C keeps it, as something changed it again. Two
    // absent stamps also match, which covers a removal.
    for (auto it = ownWrites.begin(); it != ownWrites.end(); ++it) {
        if (!changes.notes.contains(it.key()))
            continue;
        const auto found = restored.stamps.constFind(it.key());
        const std::optional<Vault::NoteStamp> now =
            found == restored.stamps.constEnd() ? std::nullopt : std::optional<Vault::NoteStamp>(*found);
        if (now == it->stamp)
            changes.notes.remove(it.key());
    }
    changes.documents = Vault::changedPaths(old->documentStamps, current.documentStamps);
    // Compared as sets, so a different folder order is no change.
    changes.foldersChanged = QSet<QString>(old->folders.begin(), old->folders.end())
                             != QSet<QString>(current.folders.begin(), current.folders.end());
    return changes;
}

SyncPlan SyncPlan::refresh(SyncTrigger trigger, const std::optional<ListingChanges>& changes,
                           const std::optional<QString>& openNote, qint64 pollTick, qint64 pendingFromICloud)
{
    const bool notesChanged = !changes || !changes->notes.isEmpty();
    const bool documentsChanged = !changes || !changes->documents.isEmpty();
    const bool anyChanged = !changes || notesChanged || documentsChanged || changes->foldersChanged;
    // Tick 0 also divides by four, so the lower bound keeps it out.
    const bool fourthPoll = trigger == SyncTrigger::poll && pollTick >= 1 && pollTick % 4 == 0;
    const bool userOrAdopt = trigger == SyncTrigger::adopt || trigger == SyncTrigger::pull;

    SyncPlan plan;
    plan.publishTree = userOrAdopt || anyChanged || fourthPoll;
    plan.reindex = userOrAdopt || trigger == SyncTrigger::foreground || notesChanged || documentsChanged
                   || pendingFromICloud > 0;
    // Unlike the tree and the index, conflicts are not checked merely because the changes are
    // unknown. A poll on tick 8 with nothing changed sets publishTree and conflicts, but reindex
    // only if something is pending from iCloud.
    plan.conflicts = trigger == SyncTrigger::pull || (changes && anyChanged) || fourthPoll;
    plan.nudgeOpenNote = openNote.has_value()
                         && (trigger == SyncTrigger::pull || !changes || changes->notes.contains(*openNote));
    return plan;
}

} // namespace vesk
