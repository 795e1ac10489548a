#pragma once

// The seconds one filing question takes, per provider: remembered from the last pass that timed enough
// questions, in the user settings under "vesk.organise.secondsPerCall." plus the provider's identifier, and
// used for the preflight's time estimate. The settings object is passed in (the application's own, or a
// test's file).

#include "Brain/BrainTypes.h"

#include <QString>

class QSettings;

namespace vesk {

struct FilingReport;

namespace FilingTiming {

inline constexpr int minimumTimedCalls = 5;
inline constexpr double cloudBatchEstimate = 1.5; // seconds per batched question when nothing is remembered
inline constexpr double singleNoteEstimate = 0.5; // seconds per one-note question when nothing is remembered

QString key(BrainProviderID id);
// The remembered seconds when above 0; otherwise 1.5 for a batching provider and 0.5 for one note per question.
double perCallEstimate(BrainProviderID id, bool batching, const QSettings& settings);
// Stores the mean seconds of the report's questions when it timed at least five and the mean is above 0.
void remember(const FilingReport& report, BrainProviderID id, QSettings& settings);

} // namespace FilingTiming
} // namespace vesk
