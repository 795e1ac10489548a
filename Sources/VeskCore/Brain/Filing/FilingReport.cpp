/*
 * Turns the counts of a filing pass into the sentences the user reads. The preflight lines say
 * what is waiting and roughly how long it may take, and the coverage lines say what became of the
 * notes once the pass ends. Both join their parts with the same dot and share the wording for
 * junk. The methods only read their values, so they can be called repeatedly.
 */
#include "Brain/Filing/FilingReport.h"

#include "Brain/Filing/FilingText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesk {

namespace {

const QString filingDot = QStringLiteral(" \u00B7 ");

// "1 looks like junk", "0 look like junk", "2 look like junk".
QString filingJunkPart(int junk)
{
    return QString::number(junk) + (junk == 1 ? QStringLiteral(" looks like junk") : QStringLiteral(" look like junk"));
}

} // namespace

// Up to 90 seconds the value is rounded to the nearest 5, so 12 gives "about 10 seconds" and 13
// gives "about 15 seconds". From 90 on it is rounded to whole minutes: 90 is 1.5 minutes, which
// rounds up to "about 2 minutes".
QString FilingRunner::describe(double seconds)
{
    if (seconds < 10)
        return QStringLiteral("a few seconds");
    if (seconds < 90)
        return QStringLiteral("about ") + QString::number(std::max<qint64>(10, 5 * qint64(std::round(seconds / 5))))
            + QStringLiteral(" seconds");
    return QStringLiteral("about ") + QString::number(std::max<qint64>(2, qint64(std::round(seconds / 60))))
        + QStringLiteral(" minutes");
}

QString FilingPreflight::headline() const
{
    QStringList parts;
    parts.append(filingtext::counted(askable, QStringLiteral("note")) + QStringLiteral(" waiting to be filed into ")
                 + filingtext::counted(taxonomy.targets.size(), QStringLiteral("folder")));
    // Junk and earlier decisions are shown even at 0; the next two parts appear only from 1 up.
    parts.append(filingJunkPart(junk));
    parts.append(QString::number(decidedEarlier) + QStringLiteral(" decided earlier"));
    if (userPlaced >= 1)
        parts.append(QString::number(userPlaced) + QStringLiteral(" placed by you"));
    // On this system a note that cannot be delivered is one that cannot be read: nothing downloads on demand.
    if (undelivered >= 1)
        parts.append(QString::number(undelivered) + QStringLiteral(" couldn't be read"));
    parts.append(FilingRunner::describe(estimatedSeconds));
    QString line = parts.join(filingDot);
    if (hintsUnavailable)
        line += QStringLiteral(" \u2014 without similar-note hints, so nothing will be ticked for you (")
            + *hintsUnavailable + u')';
    return line;
}

QStringList FilingPreflight::lines() const
{
    QStringList result{headline(), taxonomy.treatedAsInboxLine()};
    if (ledgerNote)
        result.append(*ledgerNote);
    return result;
}

bool FilingCoverage::identityHolds() const
{
    // The seven counts must not overlap: one note counted twice, or left out, makes the sum differ
    // from `inScope`.
    return inScope == decidedNow + fromCache + userPlaced + declined + junk + undelivered + notLookedAt;
}

QStringList FilingCoverage::lines(const QString& providerName) const
{
    QStringList parts;
    parts.append(QStringLiteral("Checked ") + filingtext::counted(inScope, QStringLiteral("note"))
                 + QStringLiteral(" in your inbox"));
    parts.append(QString::number(decidedNow) + QStringLiteral(" decided now"));
    parts.append(QString::number(fromCache) + QStringLiteral(" from last time"));
    if (userPlaced >= 1)
        parts.append(QString::number(userPlaced) + QStringLiteral(" placed by you"));
    parts.append(QString::number(declined) + QStringLiteral(" declined by ") + providerName);
    parts.append(filingJunkPart(junk));
    parts.append(QString::number(undelivered) + QStringLiteral(" couldn't be read"));
    parts.append(QString::number(notLookedAt) + QStringLiteral(" not looked at"));
    QStringList result{parts.join(filingDot)};
    // A stop by the user takes precedence over a failure, so at most one extra line is added.
    if (stoppedAfter)
        result.append(QStringLiteral("Stopped after ") + QString::number(*stoppedAfter) + QStringLiteral(" of ")
                      + QString::number(askable) + QStringLiteral(" \u2014 run again to finish; decisions so far are kept"));
    else if (aborted)
        result.append(QStringLiteral("Stopped early \u2014 ") + *aborted
                      + QStringLiteral(". Run again to finish; decisions so far are kept"));
    return result;
}

std::optional<double> FilingReport::meanCallSeconds() const
{
    // An empty list would otherwise divide 0 by 0. Failed questions add no entry, so they do not
    // affect the mean.
    if (callSeconds.empty())
        return std::nullopt;
    return std::accumulate(callSeconds.begin(), callSeconds.end(), 0.0) / double(callSeconds.size());
}

} // namespace vesk
