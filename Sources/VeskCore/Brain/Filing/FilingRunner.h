#pragma once

// One whole filing pass over the open vault: list the vault, detect the taxonomy, read the notes waiting to
// be filed, set aside junk, consult the ledger, gather similar-note hints, then drive the planner, asking the
// provider one structured choice at a time (or waiting when the planner says so), and end with a reviewable
// plan and an account of every note in scope. The pass writes nothing into the vault; it stores only its new
// decisions (in the ledger, as soon as each question returns) and the vectors the hint source caches.
//
// `execute` runs a pass on the calling thread (never the GUI thread). `FilingRun::start` runs one on a worker
// thread of its own and hands its events to the consumer through an unbounded queue; it is how the organise
// command runs its passes. Events come in this
// order: at most one `prepared`, then one `progress` per question that returned, then at most one
// `finished`. Two ways to end early:
// - a graceful stop: `shouldStop` returns true; it is polled before every planner step, the question in
//   flight is awaited and recorded first, and the pass still ends with `finished` (stopped, with its plan);
// - cancellation: the stop token fires (the consumer cancels or goes away); the request in flight is
//   aborted, and the pass ends with FilingCancelled at the next check, without `finished`.
// Waits go through the configured `sleep`, durations through the injected clock.

#include "Brain/BrainProvider.h"
#include "Brain/Filing/FilingHintSource.h"
#include "Brain/Filing/FilingPlanner.h"
#include "Brain/Filing/FilingPrompt.h"
#include "Brain/Filing/FilingReport.h"
#include "Brain/Filing/OrganiseSettings.h"
#include "Index/FilingLedger.h"
#include "Vault/Vault.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace vesk {

class NoteIndex;

// prepared (FilingPreflight), progress (FilingProgress), finished (FilingOutcome).
using FilingEvent = std::variant<FilingPreflight, FilingProgress, FilingOutcome>;

namespace FilingRunner {

struct Configuration {
    static constexpr double defaultPerCallEstimate = 0.5;
    // Waits `seconds` (negative counts as 0); throws FilingCancelled when the token fires first.
    using Sleep = std::function<void(double seconds, std::stop_token stop)>;

    double perCallEstimate = defaultPerCallEstimate; // seconds per question, for the preflight's estimate
    FilingPrompt::InstructionForm instructionForm = FilingPrompt::InstructionForm::measured;
    std::optional<int> batchSize; // absent: the provider's preferred batch size
    Sleep sleep;                  // empty: a real wait that ends early on cancellation

    static void defaultSleep(double seconds, std::stop_token stop);
};

struct BenchOptions {
    bool judgeFiledNotes = false; // also put the notes already in targets to the model
    bool orderByPath = false;     // handle the notes in path order instead of newest first
    friend bool operator==(const BenchOptions&, const BenchOptions&) = default;
};

struct Inputs {
    // The other fields keep their defaults; a ledger and a hint source must be set before a pass.
    Inputs(Vault vault, std::shared_ptr<const BrainProvider> provider, QString model)
        : vault(std::move(vault)), provider(std::move(provider)), model(std::move(model))
    {
    }

    Vault vault;
    std::shared_ptr<const BrainProvider> provider;
    QString model;
    std::optional<OrganiseSettings> settings; // absent: read from the vault's settings file
    std::shared_ptr<FilingLedger> ledger;
    std::shared_ptr<NoteIndex> index; // may be null: no filed notes, so no duplicates and no hints
    std::shared_ptr<FilingHintSource> hintSource;
    Configuration configuration;
    std::optional<QString> ledgerNote;
    std::function<bool()> shouldStop; // callable from any thread; empty: never
    BenchOptions bench;
    std::function<double()> clock; // seconds on a monotonic clock; empty: the steady clock
};

// The whole pass on the calling thread. Throws FilingRefusal before anything is read or emitted when there is
// nothing to decide, FilingCancelled when `stop` fires, BrainError::cancelled when the provider reports its
// request cancelled, and the sleep's own error when a wait fails.
void execute(const Inputs& inputs, const std::function<void(FilingEvent)>& emit, std::stop_token stop = {});

// "openai/m1#p1"; the on-device provider adds "#os" and the system's version, so an update forgets decisions.
QString modelKey(BrainProviderID provider, const QString& model);
QString modelKey(BrainProviderID provider, const QString& model, const QString& systemVersion);
// The system version the on-device key carries: major.minor.patch of the running kernel.
QString systemVersion();

} // namespace FilingRunner

// A pass on its own worker thread, with its events in an unbounded queue.
//
// The worker holds what the pass uses by shared ownership (the inputs, the queue), never the handle, so the
// handle may go at any time: cancelling or destroying it returns at once, without waiting for the worker. The
// worker then ends on its own, at the pass's next cancellation check or when the request in flight returns
// (a provider aborts it when the stop token fires), and whatever it still produces is dropped: once
// `cancel` has returned no event is queued and `ready` is never called again.
//
// The workers belong to the process, not to their handles: `endAll` cancels every pass still running and
// waits for its worker. It runs at the latest when the process exits; the application calls it before that,
// while the thread pool and the index a pass may still use are there.
class FilingRun {
public:
    // The pass the worker performs; `FilingRunner::execute` unless another is given (tests script one).
    using Pass = std::function<void(const FilingRunner::Inputs&, const std::function<void(FilingEvent)>& emit,
                                    std::stop_token stop)>;

    // Starts at once. `ready`, when given, is called on the worker thread after each event is queued and once
    // when the pass ends, so a GUI consumer can schedule a read on its own thread; it must not wait for the
    // consumer's thread (a `cancel` made there waits for a call of `ready` already under way).
    static std::unique_ptr<FilingRun> start(FilingRunner::Inputs inputs, std::function<void()> ready = {},
                                            Pass pass = {});
    // Cancels the pass, as `cancel`.
    ~FilingRun();
    FilingRun(const FilingRun&) = delete;
    FilingRun& operator=(const FilingRun&) = delete;

    // The next event, waiting for it; absent once the pass ended normally; rethrows the pass's error at its
    // end, and FilingCancelled once the run was cancelled.
    std::optional<FilingEvent> next();
    // The same without waiting: absent when no event is queued (`ended` says whether the pass is over).
    std::optional<FilingEvent> tryNext(bool* ended = nullptr);
    // Cancels the pass and returns at once: the request in flight is aborted, no outcome comes, the events
    // still queued are dropped with those the worker makes later, and `ready` is not called again.
    void cancel();

    // Cancels every pass still running in this process and waits until each worker has ended and let go of
    // what it held (a handle still held then reads the pass's end as usual). The application calls it before
    // it exits; it runs once more when the process exits, for passes started after the last call.
    static void endAll();

private:
    struct Shared;
    explicit FilingRun(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace vesk
