#pragma once

// The decision layer of a refresh pass over a vault in a synchronised folder. Something happens (a
// `SyncTrigger`), a `SyncRequest` describes it, `SyncSchedule::decide` says whether a pass runs now,
// later, not at all or joins the running one, `AskPlan::forTrigger` says which folders the pass asks the
// provider to list and within what time, `listingChanges` compares the listings before and after the pass
// without the application's own writes, and `SyncPlan::refresh` says what is refreshed afterwards.
//
// Everything here is a pure function of its arguments: no clock is read, nothing is stored, no file is
// touched. The caller keeps the schedule state, the pending request, the poll counter, the folder
// rotation and the map of its own writes.

#include "Vault/Vault.h"
#include "Vault/VaultListing.h"
#include "Watch/AskCancellation.h"
#include "Watch/FolderAsk.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace vesk {

// What started a refresh pass. `presenter` and `metadata` are the push triggers.
enum class SyncTrigger { foreground, adopt, pull, poll, presenter, metadata };

const std::array<SyncTrigger, 6>& allSyncTriggers();
// The case name.
QString rawValue(SyncTrigger trigger);
std::optional<SyncTrigger> syncTriggerFromRawValue(QStringView raw);

namespace SyncTriggers {
// Which trigger wins when two requests merge (higher wins).
int strength(SyncTrigger trigger);
bool isPush(SyncTrigger trigger);
// Whether the trigger may start a pass while the application is not in front.
bool runsOutOfFront(SyncTrigger trigger);
// The class of the pass's cancellation token.
AskCancellation::TriggerClass askClass(SyncTrigger trigger);
// What the pass's walk asks iCloud to download, for notes and for pages and stylesheets.
DownloadAsk downloads(SyncTrigger trigger);
DownloadAsk documentDownloads(SyncTrigger trigger);
} // namespace SyncTriggers

struct SyncRequest {
    SyncTrigger trigger = SyncTrigger::poll;
    bool touchesOpenNote = false;
    QSet<QString> notes; // vault-relative paths the change concerns (push triggers)
    QDateTime lastArrival;

    // The stronger trigger (a tie keeps this one's), either's open-note flag, both note sets, the later
    // arrival.
    SyncRequest merged(const SyncRequest& other) const;

    friend bool operator==(const SyncRequest&, const SyncRequest&) = default;
};

namespace SyncSchedule {

// Seconds.
inline constexpr double pushDebounce = 2.0;  // a push request waits this long after its latest arrival
inline constexpr double pushFloor = 10.0;    // ... and this long after the previous push pass
inline constexpr double pollGap = 5.0;       // a poll this soon after the last pass ended is skipped
inline constexpr double foregroundGap = 30.0; // a foreground pass this soon after the last one asks no folders

struct State {
    bool inFront = false;
    bool passRunning = false;
    std::optional<QDateTime> lastPassEnded;
    std::optional<QDateTime> lastForegroundPass;
    std::optional<QDateTime> lastPushPass;
    bool askedThisForeground = false;

    friend bool operator==(const State&, const State&) = default;
};

struct Decision {
    enum class Kind {
        run,      // run a pass now; `asks` says whether it asks folders
        wait,     // decide again after `seconds` (> 0)
        coalesce, // a pass is running; no second one
        skip,     // no pass for this request
    };
    Kind kind = Kind::skip;
    bool asks = false;
    double seconds = 0;

    static Decision run(bool asks) { return {Kind::run, asks, 0}; }
    static Decision wait(double seconds) { return {Kind::wait, false, seconds}; }
    static Decision coalesce() { return {Kind::coalesce, false, 0}; }
    static Decision skip() { return {Kind::skip, false, 0}; }

    friend bool operator==(const Decision&, const Decision&) = default;
};

Decision decide(const SyncRequest& request, const State& state, const QDateTime& now);
// Whether a pass of this class is cancelled as the application leaves the front: always when it goes to
// the background, and always for automatic passes.
bool leavingCancels(AskCancellation::TriggerClass triggerClass, bool background);

} // namespace SyncSchedule

// The arguments of one ask pass.
struct AskPlan {
    AskScope scope;
    double perFolder = 0; // seconds
    double budget = 0;    // seconds

    static AskPlan forTrigger(SyncTrigger trigger, qint64 pollTick, qint64 rotation, const QSet<QString>& notes);

    friend bool operator==(const AskPlan&, const AskPlan&) = default;
};

// One of the application's own recent writes.
struct OwnWrite {
    std::optional<Vault::NoteStamp> stamp; // what the write left; absent when it removed the file
    QDateTime at;

    friend bool operator==(const OwnWrite&, const OwnWrite&) = default;
};

struct ListingChanges {
    QSet<QString> notes;
    QSet<QString> documents;
    bool foldersChanged = false;

    bool isEmpty() const { return notes.isEmpty() && documents.isEmpty() && !foldersChanged; }
    friend bool operator==(const ListingChanges&, const ListingChanges&) = default;
};

// The listing with the own writes made at or after it was taken put back into its note stamps.
VaultListing puttingBack(const VaultListing& listing, const QHash<QString, OwnWrite>& ownWrites);

// What changed between two listings, the application's own writes left out; absent without an old
// listing.
std::optional<ListingChanges> listingChanges(const std::optional<VaultListing>& old, const VaultListing& current,
                                             const QHash<QString, OwnWrite>& ownWrites);

// What the application refreshes after a pass.
struct SyncPlan {
    bool publishTree = false;
    bool reindex = false;
    bool conflicts = false;
    bool nudgeOpenNote = false;

    // `changes` absent: there was no earlier listing to compare with. `openNote`: vault-relative path.
    static SyncPlan refresh(SyncTrigger trigger, const std::optional<ListingChanges>& changes,
                            const std::optional<QString>& openNote, qint64 pollTick, qint64 pendingFromICloud);

    friend bool operator==(const SyncPlan&, const SyncPlan&) = default;
};

} // namespace vesk
