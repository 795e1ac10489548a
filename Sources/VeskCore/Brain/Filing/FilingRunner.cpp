/*
 * Runs a filing pass and carries it on a worker thread. `execute` reads the notes in scope once,
 * sets junk and user-placed notes aside, gathers hints and remembered decisions, then lets a
 * planner choose each step until it is done. It emits the preflight first, progress after each
 * question and the outcome last. `FilingRun` puts those events in a queue shared with the
 * consumer, who takes them with `next` or `tryNext`, while a process-wide registry keeps the
 * threads until they are joined.
 */
#include "Brain/Filing/FilingRunner.h"

#include "Brain/Filing/FilingText.h"
#include "Brain/Filing/JunkDetector.h"
#include "Index/NoteIndex.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultTree.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vesk {

namespace FilingRunner {

namespace {

void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw FilingCancelled();
}

double steadySeconds()
{
    // Only differences between two readings mean anything; a steady clock keeps them right when
    // the wall clock is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The in-scope paths in the order of the bench options.
QStringList runnerScopePaths(const FilingTaxonomy& taxonomy, const std::vector<Note>& notes,
                             const QHash<QString, const Note*>& byPath, const BenchOptions& bench)
{
    QStringList paths = taxonomy.candidatePaths;
    // Judging filed notes widens the scope beyond the taxonomy's candidates to notes in ordinary
    // folders. Notes with no folder, or in a protected or staging one, are not added here.
    if (bench.judgeFiledNotes) {
        for (const Note& note : notes) {
            const QString folder = filingtext::normaliseFolder(filingtext::folderOf(note.relativePath));
            if (!folder.isEmpty() && !taxonomy.rules.isProtected(folder) && !taxonomy.rules.isStaging(folder))
                paths.append(note.relativePath);
        }
        // Newest first; notes modified at the same moment are ordered by path, which keeps the
        // order the same from run to run.
        std::stable_sort(paths.begin(), paths.end(), [&](const QString& a, const QString& b) {
            const Note* x = byPath.value(a);
            const Note* y = byPath.value(b);
            if (x && y && x->modified != y->modified)
                return x->modified > y->modified;
            return filingtext::codePointLess(a, b);
        });
    }
    // This runs last, so path order replaces the newest-first order when both options are set.
    if (bench.orderByPath)
        std::stable_sort(paths.begin(), paths.end(), filingtext::codePointLess);
    return paths;
}

} // namespace

// Waits for the given time but wakes at once on a stop request, which then surfaces as
// `FilingCancelled`. A negative time counts as 0.
void Configuration::defaultSleep(double seconds, std::stop_token stop)
{
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock guard(lock);
    const auto duration = std::chrono::duration<double>(std::max(0.0, seconds));
    // The predicate stays false, so a spurious wake-up does not cut the wait short; only the
    // timeout or the stop token ends it.
    woken.wait_for(guard, stop, duration, [] { return false; });
    throwIfCancelled(stop);
}

QString systemVersion()
{
    // "6.1.0-18-amd64" gives 6.1.0; missing parts count as 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
    QStringList parts;
    // A version of "6.1" gives 6.1.0, and one that does not start with a digit gives 0.0.0.
    for (int group = 1; group <= 3; ++group)
        parts.append(match.hasMatch() && !match.captured(group).isEmpty() ? match.captured(group) : QStringLiteral("0"));
    return parts.join(u'.');
}

QString modelKey(BrainProviderID provider, const QString& model, const QString& version)
{
    // The key has the form provider/model#p1, where 1 is the prompt version. It becomes part of
    // each ledger key, so raising the prompt version gives every note a new key and decisions made
    // under the old wording are not looked up.
    QString key = brainprovider::rawValue(provider) + u'/' + model + QStringLiteral("#p")
        + QString::number(FilingPrompt::version);
    // For this provider the system version is part of the key as well, so a system update also
    // changes the ledger keys.
    if (provider == BrainProviderID::apple)
        key += QStringLiteral("#os") + version;
    return key;
}

QString modelKey(BrainProviderID provider, const QString& model)
{
    return modelKey(provider, model, provider == BrainProviderID::apple ? systemVersion() : QString());
}

// Runs the whole pass on the calling thread. A cancelled pass leaves by `FilingCancelled` and
// emits no outcome; a pass the user stopped, or that the planner gave up on, still returns
// normally with one.
void execute(const Inputs& inputs, const std::function<void(FilingEvent)>& emit, std::stop_token stop)
{
    const std::function<double()> clock = inputs.clock ? inputs.clock : std::function<double()>(steadySeconds);
    const double started = clock();

    // 1-2. The vault, its settings and its taxonomy; a refusal ends the pass before anything is read.
    const Vault::NotesAndDocuments listing = inputs.vault.enumerateNotesAndDocuments();
    const OrganiseSettings settings = inputs.settings ? *inputs.settings : OrganiseSettings::load(inputs.vault);
    const VaultTree tree(listing.notes, inputs.vault.emptyFolderPaths(), inputs.vault.enumerateAttachments(),
                         listing.documents);
    const FilingTaxonomy taxonomy = FilingTaxonomy::detect(tree.noteDestinations(), listing.notes, settings);
    if (const auto refusal = taxonomy.refusal())
        throw *refusal;

    // 3. The notes in scope.
    QHash<QString, const Note*> byPath;
    // The map points into `listing.notes`, which must stay unchanged for the rest of the pass. If
    // a path occurs twice, the first note wins.
    for (const Note& note : listing.notes) {
        if (!byPath.contains(note.relativePath))
            byPath.insert(note.relativePath, &note);
    }
    const QStringList scopePaths = runnerScopePaths(taxonomy, listing.notes, byPath, inputs.bench);
    const QSet<QString> scopeSet(scopePaths.begin(), scopePaths.end());

    // 4. Read each note once. Only a note that cannot be read is undelivered; an empty file is an empty note.
    std::vector<FilingCandidate> candidates;
    QStringList undelivered;
    for (const QString& path : scopePaths) {
        const Note* note = byPath.value(path);
        if (!note)
            continue;
        std::optional<QString> text;
        // A failure to read one note is contained here: the note is counted as undelivered and the
        // pass goes on with the others.
        try {
            text = CoordinatedIO::read(inputs.vault.url(path));
        } catch (const std::exception&) {
            text.reset();
        }
        if (!text) {
            undelivered.append(path);
            continue;
        }
        candidates.push_back(FilingCandidate::fromText(path, note->title, *text, note->modified));
    }
    // 5.
    throwIfCancelled(stop);

    // 6. Filed notes, from the index.
    std::vector<FilingSubject> filed;
    // Without an index there are no filed notes, so the junk check has no filed hashes and the
    // hint pool stays empty.
    if (inputs.index) {
        const QSet<QString> waiting(taxonomy.candidatePaths.begin(), taxonomy.candidatePaths.end());
        filed = inputs.index->filedSubjects(waiting);
    }
    QHash<QString, QString> filedHashes;
    for (const FilingSubject& subject : filed) {
        const QString folder = filingtext::normaliseFolder(filingtext::folderOf(subject.path));
        // A note in scope must not be listed as filed too: when filed notes are being judged, its
        // own index entry would carry its own hash and look like a second copy of it.
        if ((!folder.isEmpty() && taxonomy.rules.isProtected(folder)) || scopeSet.contains(subject.path))
            continue;
        filedHashes.insert(subject.path, subject.contentHash);
    }

    // 7-9. Junk, the model key and the notes the user placed.
    const QHash<QString, JunkVerdict> junk = JunkDetector::classify(candidates, filedHashes);
    const QString key = modelKey(inputs.provider->id(), inputs.model);
    // The ledger key ties a decision to the note's path, its content, the set of targets and the
    // model key. Editing the note or changing the folders therefore gives a different key, and the
    // note is treated as undecided.
    const auto keyOf = [&](const FilingCandidate& candidate) {
        return FilingLedgerKey{candidate.path, candidate.contentHash, taxonomy.targetsHash, key};
    };
    std::vector<FilingLedgerKey> unjunkedKeys;
    // Junk is taken out before the ledger is asked, so a note counts as junk or as placed by the
    // user, but not both.
    for (const FilingCandidate& candidate : candidates) {
        if (!junk.contains(candidate.path))
            unjunkedKeys.push_back(keyOf(candidate));
    }
    const QSet<QString> userPlaced = inputs.ledger->userPlaced(unjunkedKeys);
    // These point into `candidates`, so nothing may be added to or removed from that vector from
    // here on.
    std::vector<const FilingCandidate*> askable;
    for (const FilingCandidate& candidate : candidates) {
        if (!junk.contains(candidate.path) && !userPlaced.contains(candidate.path))
            askable.push_back(&candidate);
    }

    // 10-13. Vectors and hints.
    std::vector<const FilingSubject*> poolSubjects;
    QSet<QString> poolPaths;
    for (const FilingSubject& subject : filed) {
        if (taxonomy.scope(filingtext::folderOf(subject.path)) == FilingScope::filed) {
            poolSubjects.push_back(&subject);
            poolPaths.insert(subject.path);
        }
    }
    std::vector<FilingSubject> subjects;
    subjects.reserve(poolSubjects.size() + askable.size());
    for (const FilingSubject* subject : poolSubjects)
        subjects.push_back(*subject);
    // When filed notes are judged, an askable note can already be in the pool. Skipping it here
    // avoids handing the same path over twice.
    for (const FilingCandidate* candidate : askable) {
        if (!poolPaths.contains(candidate->path))
            subjects.push_back(filingSubject(*candidate));
    }
    QHash<QString, std::vector<float>> vectors;
    std::optional<QString> hintError;
    try {
        vectors = inputs.hintSource->vectors(subjects, stop);
    } catch (const FilingCancelled&) {
        // Cancellation must be let through before the general handler, which would otherwise take
        // it for a hint failure and carry on.
        throw;
    } catch (const std::exception& error) {
        // An error that arrives after a stop request is treated as its consequence, so the pass
        // ends as cancelled. Any other error only costs the hints: the vectors are dropped and the
        // message is kept for the preflight.
        if (stop.stop_requested())
            throw FilingCancelled();
        vectors.clear();
        hintError = describeError(error);
    }
    FilingReport report;
    report.embedded = int(vectors.size());
    std::vector<FilingPoolNote> poolNotes;
    for (const FilingSubject* subject : poolSubjects) {
        // A filed note without a vector cannot be compared, so it is left out of the pool.
        const auto vector = vectors.constFind(subject->path);
        if (vector != vectors.constEnd())
            poolNotes.push_back(FilingPoolNote{subject->path, subject->title, QString(), *vector});
    }
    const std::vector<FilingPoolNote> pool = FilingHints::pool(poolNotes, taxonomy);
    QStringList askablePaths;
    for (const FilingCandidate* candidate : askable)
        askablePaths.append(candidate->path);
    // `FilingHints::neighbours` of each askable note with a vector, all in one blocked scan of the pool: the
    // same lists as one call per note, without ranking and measuring the pool and reading it from memory again
    // for every note.
    const QHash<QString, std::vector<FilingHint>> hints =
        FilingHints::neighboursOfEach(vectors, askablePaths, pool, FilingHints::neighbourCount);
    // The first reason found is the one reported: the source's own, then the error caught above,
    // then a shortfall in the pool.
    std::optional<QString> hintsUnavailable = inputs.hintSource->unavailableReason();
    if (!hintsUnavailable)
        hintsUnavailable = hintError;
    if (!hintsUnavailable)
        hintsUnavailable = FilingHints::poolShortfall(pool);

    // 14. Remembered decisions.
    std::vector<FilingLedgerKey> askableKeys;
    for (const FilingCandidate* candidate : askable)
        askableKeys.push_back(keyOf(*candidate));
    QHash<QString, FilingDecision> cached;
    const auto found = inputs.ledger->lookup(askableKeys);
    // The path alone is enough from here on, because all keys of this pass share one targets hash
    // and one model key.
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        cached.insert(it.key().path, it.value());

    // 15-16. The planner, over the candidates the user has not placed (junk included: it sets them aside).
    const int batchSize = inputs.configuration.batchSize ? *inputs.configuration.batchSize
                                                         : inputs.provider->preferredChoiceBatchSize();
    // The candidates are copied, not moved, because `askable` still points at the originals.
    std::vector<FilingCandidate> planned;
    for (const FilingCandidate& candidate : candidates) {
        if (!userPlaced.contains(candidate.path))
            planned.push_back(candidate);
    }
    FilingPlanner planner(taxonomy, std::move(planned), junk, cached, hints, batchSize, key);

    // 17. The preflight.
    const int divisor = std::max(batchSize, 1);
    FilingPreflight preflight;
    preflight.taxonomy = taxonomy;
    preflight.inScope = int(scopePaths.size());
    preflight.askable = planner.askableCount();
    preflight.junk = planner.counts().junk;
    preflight.decidedEarlier = int(cached.size());
    preflight.userPlaced = int(userPlaced.size());
    preflight.undelivered = int(undelivered.size());
    // Rounds up, so that a partly filled batch counts as a call: 12 askable notes in batches of 5
    // give (12 + 4) / 5 = 3. At 4 seconds a call that makes 12 seconds.
    preflight.estimatedCalls = (planner.askableCount() + divisor - 1) / divisor;
    preflight.estimatedSeconds = inputs.configuration.perCallEstimate * preflight.estimatedCalls;
    preflight.hintsUnavailable = hintsUnavailable;
    preflight.ledgerNote = inputs.ledgerNote;
    // The preflight goes out before any question is asked, and a stop requested by then ends the
    // pass without one.
    emit(preflight);
    throwIfCancelled(stop);

    // 18. The loop.
    const Configuration::Sleep sleep = inputs.configuration.sleep ? inputs.configuration.sleep
                                                                  : Configuration::Sleep(Configuration::defaultSleep);
    for (;;) {
        // This is the gentle stop: the planner is told, and the loop still leaves through its
        // `done` step, so an outcome follows. The stop token, by contrast, ends the pass with an
        // exception.
        if (inputs.shouldStop && inputs.shouldStop())
            planner.stop();
        const FilingPlanner::Step step = planner.nextStep();
        if (step.kind == FilingPlanner::Step::Kind::done)
            break;
        if (step.kind == FilingPlanner::Step::Kind::wait) {
            sleep(step.seconds, stop);
            // A sleep supplied by the configuration may return early without throwing, so the
            // token is checked again here.
            throwIfCancelled(stop);
            continue;
        }
        // Only a question about a single note carries hints. A note without any gets an empty
        // list.
        const ChoiceQuestion question = step.batch.size() == 1
            ? FilingPrompt::question(step.batch.front(), taxonomy, hints.value(step.batch.front().path), step.attempt,
                                     inputs.configuration.instructionForm)
            : FilingPrompt::batchQuestion(step.batch, taxonomy, step.attempt, inputs.configuration.instructionForm);
        const double asked = clock();
        try {
            // Only an answered question adds a time to `callSeconds`, while failed ones still
            // count in `calls`; the two can therefore differ.
            const ChoiceAnswer answer = inputs.provider->choose(question, inputs.model, stop);
            ++report.calls;
            report.callSeconds.push_back(clock() - asked);
            planner.record(answer);
        } catch (const FilingCancelled&) {
            throw;
        } catch (const BrainError& error) {
            // Providers may report a stop as an ordinary error. Checking the token first keeps a
            // cancelled question from being recorded as a failure.
            if (stop.stop_requested())
                throw FilingCancelled();
            // A provider's own cancellation ends the pass even when no stop was requested here.
            if (error.kind() == BrainError::Kind::cancelled)
                throw;
            ++report.calls;
            report.errors.append(error.description());
            // The planner decides what a failure means for the next step, so the loop goes on
            // instead of throwing.
            planner.fail(error);
        } catch (const ChoiceError& error) {
            if (stop.stop_requested())
                throw FilingCancelled();
            // This kind of failure goes to the planner without being added to the report's error
            // list.
            ++report.calls;
            planner.fail(error);
        } catch (const std::exception& error) {
            if (stop.stop_requested())
                throw FilingCancelled();
            ++report.calls;
            report.errors.append(describeError(error));
            planner.fail(error);
        }
        // Decisions are written after every question and before the next cancellation check, so a
        // pass cut short keeps what it has already settled. A failed write is counted but does not
        // end the pass.
        const auto decisions = planner.drainNewDecisions();
        if (!decisions.empty()) {
            try {
                inputs.ledger->record(decisions);
            } catch (const std::exception&) {
                ++report.ledgerWriteFailures; // those decisions are not written again
            }
        }
        emit(planner.progress());
        throwIfCancelled(stop);
    }

    // 19. The outcome.
    const FilingPlanner::Counts counts = planner.counts();
    const FilingPlanner::Status status = planner.status();
    const bool stopped = status.kind == FilingPlanner::Status::Kind::stopped;
    // Giving up is reported in the outcome, not thrown, so the decisions made before it still
    // reach the consumer in the plan.
    const std::optional<QString> aborted =
        status.kind == FilingPlanner::Status::Kind::aborted ? std::optional<QString>(status.reason) : std::nullopt;
    FilingOutcome outcome;
    // The values are matched by position to the fields of `FilingCoverage`; most are plain ints,
    // so a swapped pair would still compile.
    outcome.coverage = FilingCoverage{preflight.inScope, counts.decidedNow, counts.fromCache, preflight.userPlaced,
                                      counts.declined, counts.junk, preflight.undelivered, counts.notLookedAt,
                                      stopped ? std::optional<int>(planner.progress().completed) : std::nullopt,
                                      planner.askableCount(), aborted};
    // Covers the whole pass, including listing the vault and reading the notes, not just the
    // questions. The report must be complete before it is moved into the outcome below.
    report.duration = clock() - started;
    report.declined = planner.declined();
    outcome.plan = planner.plan();
    outcome.taxonomy = taxonomy;
    outcome.report = std::move(report);
    outcome.modelKey = key;
    outcome.stopped = stopped;
    outcome.aborted = aborted;
    emit(std::move(outcome));
}

} // namespace FilingRunner

// ---- FilingRun ----

// What the worker and the handle share. The worker keeps it alive for as long as it runs.
struct FilingRun::Shared {
    std::stop_source stop;

    std::mutex lock;
    std::condition_variable changed;
    // The queue has no limit, so the pass does not wait for a slow consumer.
    std::deque<FilingEvent> events; // under lock
    bool ended = false;             // under lock: the pass ended, or the run was cancelled
    bool cancelled = false;         // under lock: the consumer wants nothing more
    std::exception_ptr error;       // under lock

    // Held while `ready` runs, so that once `cancel` has cleared it no call is still under way. Recursive, so
    // that a consumer may cancel from inside `ready`.
    std::recursive_mutex readyLock;
    std::function<void()> ready; // under readyLock

    // Set by the worker as its last step, after it let go of the inputs and the pass.
    std::atomic<bool> workerDone{false};

    // Called by the pass for each event. Once the run is cancelled, events are dropped silently.
    void push(FilingEvent event)
    {
        {
            const std::lock_guard guard(lock);
            if (cancelled)
                return;
            events.push_back(std::move(event));
        }
        // `lock` is released before this point because `ready` may call `tryNext` or `cancel`,
        // which take it again; holding a plain mutex here would deadlock.
        changed.notify_all();
        tell();
    }

    // A null `failure` means the pass returned normally. After a cancel this does nothing, so the
    // consumer keeps seeing `FilingCancelled` whatever the pass ended with.
    void end(std::exception_ptr failure)
    {
        {
            const std::lock_guard guard(lock);
            if (cancelled)
                return;
            ended = true;
            error = std::move(failure);
        }
        changed.notify_all();
        tell();
    }

    void tell()
    {
        const std::lock_guard guard(readyLock);
        if (ready)
            ready();
    }

    // Asks the pass to stop but does not wait for it. Unread events are discarded, even the
    // outcome of a pass that had already finished, and later reads throw `FilingCancelled`.
    // Calling it again changes nothing.
    void cancel()
    {
        stop.request_stop();
        {
            const std::lock_guard guard(lock);
            if (!cancelled) {
                cancelled = true;
                events.clear();
                ended = true;
                error = std::make_exception_ptr(FilingCancelled());
            }
        }
        changed.notify_all();
        // Waits for a `ready` call running on another thread, so the caller must not hold a lock
        // that `ready` needs.
        const std::lock_guard guard(readyLock);
        ready = nullptr;
    }
};

namespace {

// Every worker started in this process and not yet joined. Joined by `FilingRun::endAll`, by a later start
// once they are done, and at the latest when this registry goes as the process exits.
class FilingWorkers {
public:
    struct Worker {
        std::thread thread;
        std::shared_ptr<void> owner; // keeps `done` valid
        std::stop_source stop;
        // Points into the object that `owner` holds, so the two must be kept together.
        const std::atomic<bool>* done = nullptr;
    };

    static FilingWorkers& instance()
    {
        static FilingWorkers workers;
        return workers;
    }

    // Destroying a thread that is still joinable would terminate the process, so the workers are
    // joined first.
    ~FilingWorkers() { endAll(); }

    void add(Worker worker)
    {
        std::vector<Worker> finished;
        {
            const std::lock_guard guard(m_lock);
            // Finished workers are moved out under the lock and joined after it is released. This
            // keeps the list from growing with every run.
            for (auto it = m_workers.begin(); it != m_workers.end();) {
                if (it->done->load()) {
                    finished.push_back(std::move(*it));
                    it = m_workers.erase(it);
                } else {
                    ++it;
                }
            }
            m_workers.push_back(std::move(worker));
        }
        // Those are past their last step: joining them takes no time.
        for (Worker& old : finished)
            old.thread.join();
    }

    // All workers are asked to stop before the first is joined, so they wind down side by side. It
    // blocks until the last one ends, and must not be called from a worker's own thread, which
    // includes `ready`: a thread cannot join itself.
    void endAll()
    {
        std::vector<Worker> taken;
        {
            const std::lock_guard guard(m_lock);
            taken.swap(m_workers);
        }
        for (Worker& worker : taken)
            worker.stop.request_stop();
        for (Worker& worker : taken)
            worker.thread.join();
    }

private:
    std::mutex m_lock;
    std::vector<Worker> m_workers; // under m_lock
};

} // namespace

FilingRun::FilingRun(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

std::unique_ptr<FilingRun> FilingRun::start(FilingRunner::Inputs inputs, std::function<void()> ready, Pass pass)
{
    auto shared = std::make_shared<Shared>();
    // Set before the thread exists, so it needs no lock yet.
    shared->ready = std::move(ready);
    if (!pass)
        pass = [](const FilingRunner::Inputs& given, const std::function<void(FilingEvent)>& emit,
                  std::stop_token stop) { FilingRunner::execute(given, emit, std::move(stop)); };
    FilingWorkers::Worker worker;
    // A copied stop source shares its state with the original, so the registry and the handle can
    // both stop the same pass.
    worker.stop = shared->stop;
    worker.done = &shared->workerDone;
    worker.owner = shared;
    worker.thread = std::thread([shared, inputs = std::move(inputs), pass = std::move(pass)]() mutable {
        {
            // The pass and its inputs are let go of before the worker counts as done, so that joining a done
            // worker never waits for them.
            const FilingRunner::Inputs held = std::move(inputs);
            const Pass performed = std::move(pass);
            try {
                // Each event goes straight from the pass into the shared queue, and `ready` is
                // then called on the emitting thread.
                performed(held, [&shared](FilingEvent event) { shared->push(std::move(event)); },
                          shared->stop.get_token());
                shared->end(nullptr);
            } catch (...) {
                // An exception leaving the thread function would terminate the process; it is kept
                // instead and thrown to the consumer by `next` or `tryNext`.
                shared->end(std::current_exception());
            }
        }
        shared->workerDone = true;
    });
    FilingWorkers::instance().add(std::move(worker));
    return std::unique_ptr<FilingRun>(new FilingRun(std::move(shared)));
}

FilingRun::~FilingRun()
{
    // Does not join the thread. The worker may outlive the handle, which is why it holds its own
    // reference to the shared state.
    cancel();
}

void FilingRun::cancel()
{
    m_shared->cancel();
}

void FilingRun::endAll()
{
    FilingWorkers::instance().endAll();
}

// Blocks until there is an event or the run has ended. Queued events are handed out before the end
// is reported, so an error does not hide what came before it. A normal end gives an absent value.
std::optional<FilingEvent> FilingRun::next()
{
    Shared& shared = *m_shared;
    std::unique_lock guard(shared.lock);
    shared.changed.wait(guard, [&] { return !shared.events.empty() || shared.ended; });
    if (!shared.events.empty()) {
        FilingEvent event = std::move(shared.events.front());
        shared.events.pop_front();
        return event;
    }
    if (shared.error)
        std::rethrow_exception(shared.error);
    return std::nullopt;
}

// Does not wait for an event. An absent value with `ended` false means nothing has arrived yet.
// `ended` turns true only once the queue is empty, so the last event comes with false and the
// following call reports the end. It is set before an error is thrown, and may be null.
std::optional<FilingEvent> FilingRun::tryNext(bool* ended)
{
    Shared& shared = *m_shared;
    const std::lock_guard guard(shared.lock);
    if (ended)
        *ended = shared.ended && shared.events.empty();
    if (shared.events.empty()) {
        if (shared.ended && shared.error)
            std::rethrow_exception(shared.error);
        return std::nullopt;
    }
    FilingEvent event = std::move(shared.events.front());
    shared.events.pop_front();
    return event;
}

} // namespace vesk
