#pragma once

// Reading a note whose content may still be arriving from iCloud: ask for the download, poll the
// item's state every 200 ms, and end with the current text, the local copy marked possibly stale once
// the shorter stale patience has run out, or VaultWriteError::notMaterialised at the overall limit.
//
// On Linux no file is an iCloud item, so readFresh returns at the first pass with the plain read;
// every other path is driven by a test's fake UbiquityService.
//
// readFresh blocks the calling thread between polls: run it off the GUI thread. It is cancelled through
// the stop token of its options and then throws notMaterialised within one poll interval.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

enum class UbiquityStatus;

// The outcome of a waiting read.
struct FreshRead {
    // LF breaks, no leading byte-order mark; absent when the file vanished or its bytes decode neither as
    // UTF-8 nor as ISO Latin-1.
    std::optional<QString> text;
    // True when the text is a local copy read while a newer version may be on its way.
    bool possiblyStale = false;

    friend bool operator==(const FreshRead&, const FreshRead&) = default;
};

namespace AtomicWrite {

enum class WaitStep {
    read,          // current (or not an iCloud item): read it normally
    wait,          // poll again later
    readLocalCopy, // stop waiting and read the local copy, marked possibly stale
    giveUp,        // stop waiting and fail with notMaterialised
};

// A stale wait of 10 seconds; nothing reads it at present.
inline constexpr double staleWait = 10.0;

// The poll interval of readFresh.
inline constexpr std::chrono::milliseconds pollInterval{200};

// The decision of one pass. "Before" means strictly less than; the shorter limit is the smaller of
// `limit` and `staleLimit`.
WaitStep waitStep(UbiquityStatus status, bool sawLocalCopy, double elapsed, double limit, double staleLimit);

// How a waiting read tells time, sleeps and learns that it was cancelled. The defaults use a monotonic
// clock and a sleep that the stop token interrupts; tests pass a clock that the sleep advances.
struct WaitOptions {
    std::stop_token stop;
    // Seconds since an arbitrary fixed point, never going backwards.
    std::function<double()> now;
    // Sleeps for the interval or until `stop` is requested, whichever comes first.
    std::function<void(std::chrono::milliseconds, std::stop_token)> sleep;
};

// Waits for the file as above. Throws VaultWriteError::notMaterialised when it gives up or is cancelled;
// the errors of the reads it performs pass through.
FreshRead readFresh(const QString& path, double limit, double staleLimit, const WaitOptions& options = {});

// readFresh with the stale limit equal to the limit, refusing a possibly stale result with
// notMaterialised: a stale copy is never accepted.
std::optional<QString> readWaiting(const QString& path, double limit, const WaitOptions& options = {});

// The text of a waiting read; throws VaultWriteError::notMaterialised when it is possibly stale.
std::optional<QString> currentText(const FreshRead& read, const QString& path);

} // namespace AtomicWrite
} // namespace vesk
