/*
 * Keeps one mean duration per provider in the settings: remember writes it after a pass, and
 * perCallEstimate reads it back through the same key.
 */
#include "Brain/Filing/FilingTiming.h"

#include "Brain/Filing/FilingReport.h"

#include <QSettings>

namespace vesk::FilingTiming {

QString key(BrainProviderID id)
{
    return QStringLiteral("vesk.organise.secondsPerCall.") + brainprovider::rawValue(id);
}

double perCallEstimate(BrainProviderID id, bool batching, const QSettings& settings)
{
    // A missing value reads as 0.0, which is not above 0, so it falls through to the defaults.
    const double remembered = settings.value(key(id), 0.0).toDouble();
    if (remembered > 0)
        return remembered;
    return batching ? cloudBatchEstimate : singleNoteEstimate;
}

void remember(const FilingReport& report, BrainProviderID id, QSettings& settings)
{
    if (report.callSeconds.size() < size_t(minimumTimedCalls))
        return;
    const double mean = *report.meanCallSeconds();
    if (mean > 0)
        settings.setValue(key(id), mean);
}

} // namespace vesk::FilingTiming
