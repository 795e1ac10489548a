#pragma once

// The deterministic heart of a filing pass: a pure state machine that decides, one step at a time, which
// notes to put to the model next and in which question form, when to wait, when to retry, split or give up,
// and when the pass is over. It never calls the model, sleeps or touches the disk: the runner asks it for the
// next step, performs it, and reports the answer or the error back. At the end it turns what was decided into
// a reviewable plan of moves with one annotation per move, and it hands out every new decision for the ledger.
//
// A plain value owned by the one thread that runs a pass; no locks.
//
// Retry budget of one question: one transient retry, one retry after an answer without a usable folder, one
// retry in title-only form after a refusal, the too-long ladder (split a batch, then the rungs of
// FilingAttempt for one note) and up to three busy waits in a row (0.5, 2 and 5 seconds) before a busy answer
// counts as a transient failure. Three transient failures in a row abort the pass.

#include "Brain/Choice.h"
#include "Brain/Filing/FilingCandidate.h"
#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingPrompt.h"
#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/Filing/JunkDetector.h"
#include "Brain/VaultPlan.h"
#include "Index/FilingLedger.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <array>
#include <deque>
#include <exception>
#include <optional>
#include <vector>

namespace vesk {

struct FilingProgress {
    int completed = 0;
    int total = 0;
    int moves = 0;
    std::optional<QString> currentTitle;

    friend bool operator==(const FilingProgress&, const FilingProgress&) = default;

    // 1 when there is nothing to do.
    double fraction() const;
    // "Filing 3 of 20 · 2 moves so far · "Title"" while running, "Filed 20 of 20 · 5 moves" after.
    QString line() const;
};

class FilingPlanner {
public:
    // One question still to be asked: one note or a batch.
    struct Pending {
        std::vector<FilingCandidate> notes;
        FilingAttempt attempt;
        int transientRetries = 0;
        int unparseableRetries = 0;
        bool declinedRetried = false;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    // A note that will be filed into a folder.
    struct Row {
        QString folder;
        FilingTier tier = FilingTier::unsure;
        std::optional<QString> vote; // the folder the hints vote for
        bool hadHints = false;
        bool fromCache = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Status {
        enum class Kind { running, finished, stopped, aborted };
        Kind kind = Kind::running;
        QString reason; // for aborted: the sentence shown to the user
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Step {
        enum class Kind { ask, wait, done };
        Kind kind = Kind::done;
        std::vector<FilingCandidate> batch; // ask
        FilingAttempt attempt;              // ask
        double seconds = 0;                 // wait
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct Counts {
        int decidedNow = 0;
        int fromCache = 0;
        int declined = 0;
        int junk = 0;
        int notLookedAt = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    static constexpr std::array<double, 3> busyBackoff{0.5, 2, 5};
    static constexpr int abortAfterConsecutiveFailures = 3;
    static QString tooLongReason() { return QStringLiteral("too long"); }
    static QString unparseableReason() { return QStringLiteral("The model's answer didn't name a folder"); }
    static QString confidentReason() { return QStringLiteral("Similar notes are filed here"); }

    // `cached` maps a note path to the decision the ledger holds for the note's current key. Junk notes are set
    // aside, remembered decisions taken as they are (a filed one only while its folder is still a target), and
    // the rest queued in batches of `batchSize` (at least 1).
    FilingPlanner(FilingTaxonomy taxonomy, std::vector<FilingCandidate> candidates, QHash<QString, JunkVerdict> junk,
                  const QHash<QString, FilingDecision>& cached, QHash<QString, std::vector<FilingHint>> hints,
                  int batchSize, QString modelKey);

    Step nextStep();
    // The model answered the question of the last `ask` step.
    void record(const ChoiceAnswer& answer);
    // Asking the question of the last `ask` step failed.
    void fail(const std::exception& error);
    // The user asked to stop: a running planner stops and forgets a pending wait.
    void stop();
    // The decisions made since the last call.
    std::vector<std::pair<FilingLedgerKey, FilingDecision>> drainNewDecisions();
    // The reviewable plan of what has been decided so far.
    VaultPlan plan() const;
    // "5 notes to file — 3 where similar notes agree, 2 best guesses · 1 possibly junk"
    static QString summary(int confident, int unsure, int junk);

    const FilingTaxonomy& taxonomy() const { return m_taxonomy; }
    const QString& modelKey() const { return m_modelKey; }
    int batchSize() const { return m_batchSize; }
    const Status& status() const { return m_status; }
    int askableCount() const { return m_askableCount; }
    int fromCacheCount() const { return m_fromCacheCount; }
    int cachedDeclinedCount() const { return m_cachedDeclinedCount; }
    const QMap<QString, QString>& declined() const { return m_declinedReasons; }
    const QHash<QString, Row>& rows() const { return m_rows; }
    const std::deque<Pending>& queue() const { return m_queue; }
    FilingProgress progress() const;
    Counts counts() const;

private:
    bool isRunningWithWork() const { return m_status.kind == Status::Kind::running && !m_queue.empty(); }
    FilingLedgerKey keyOf(const FilingCandidate& candidate) const;
    std::vector<FilingHint> hintsOf(const QString& path) const;
    void settle(const FilingCandidate& candidate, const QString& folder);
    void decline(const FilingCandidate& candidate, const QString& reason);
    void requeueSingly(const std::vector<FilingCandidate>& notes, const FilingAttempt& attempt, int unparseableRetries);
    void transientFailure(const QString& description);
    // The folder a pick stands for, or absent when it is no target.
    std::optional<QString> pickedFolder(const FilingCandidate& candidate, const QString& pick) const;
    // Whether a row would leave the note where it already is.
    bool staysInPlace(const FilingCandidate& candidate, const Row& row) const;

    FilingTaxonomy m_taxonomy;
    QString m_modelKey;
    int m_batchSize = 1;
    std::vector<FilingCandidate> m_candidates;
    QHash<QString, JunkVerdict> m_junk;
    QHash<QString, std::vector<FilingHint>> m_hints;
    std::deque<Pending> m_queue;
    QHash<QString, Row> m_rows;
    QMap<QString, QString> m_declinedReasons;
    std::vector<std::pair<FilingLedgerKey, FilingDecision>> m_newDecisions;
    Status m_status;
    std::optional<double> m_pendingWait;
    int m_busyStreak = 0;
    int m_consecutiveFailures = 0;
    int m_askableCount = 0;
    int m_settledCount = 0;
    int m_filedNow = 0;
    int m_declinedNow = 0;
    int m_fromCacheCount = 0;
    int m_cachedDeclinedCount = 0;
};

} // namespace vesk
