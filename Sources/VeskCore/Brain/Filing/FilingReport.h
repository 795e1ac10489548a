#pragma once

// What a filing pass reports, with its user-facing wording: the preflight before its first question, and at
// the end the outcome holding the plan, the coverage that accounts for every note in scope, and the report of
// the pass's costs and errors. Plain values, safe to hand from the pass's thread to the GUI thread.

#include "Brain/Filing/FilingTaxonomy.h"
#include "Brain/VaultPlan.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesk {

struct FilingPreflight {
    FilingTaxonomy taxonomy;
    int inScope = 0;        // note paths the pass looks at
    int askable = 0;        // notes that need the model
    int junk = 0;
    int decidedEarlier = 0; // notes with a remembered decision
    int userPlaced = 0;
    int undelivered = 0;    // notes whose text could not be read
    int estimatedCalls = 0;
    double estimatedSeconds = 0;
    std::optional<QString> hintsUnavailable;
    std::optional<QString> ledgerNote;

    // "12 notes waiting to be filed into 5 folders · 1 looks like junk · 3 decided earlier · about 40 seconds"
    QString headline() const;
    // The headline, the taxonomy's "Treated as inbox" line, then the ledger note when there is one.
    QStringList lines() const;
};

struct FilingCoverage {
    int inScope = 0;
    int decidedNow = 0;
    int fromCache = 0;
    int userPlaced = 0;
    int declined = 0;
    int junk = 0;
    int undelivered = 0;
    int notLookedAt = 0;
    std::optional<int> stoppedAfter; // askable notes settled when the user stopped the pass
    int askable = 0;
    std::optional<QString> aborted; // why the pass gave up after repeated failures

    friend bool operator==(const FilingCoverage&, const FilingCoverage&) = default;

    // Every note in scope is accounted for exactly once.
    bool identityHolds() const;
    // One line, and a second when the pass was stopped or gave up; `providerName` names who declined notes.
    QStringList lines(const QString& providerName) const;
};

struct FilingReport {
    int calls = 0;
    std::vector<double> callSeconds; // one per answered question
    double duration = 0;
    int embedded = 0;
    int ledgerWriteFailures = 0;
    QStringList errors;
    QMap<QString, QString> declined; // note path → reason

    friend bool operator==(const FilingReport&, const FilingReport&) = default;

    // The mean of `callSeconds`; absent without calls.
    std::optional<double> meanCallSeconds() const;
};

struct FilingOutcome {
    VaultPlan plan;
    FilingTaxonomy taxonomy;
    FilingCoverage coverage;
    FilingReport report;
    QString modelKey;
    bool stopped = false;
    std::optional<QString> aborted;
};

namespace FilingRunner {
// A rough duration in words: "a few seconds", "about 15 seconds", "about 3 minutes".
QString describe(double seconds);
} // namespace FilingRunner

} // namespace vesk
