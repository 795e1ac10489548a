/*
 * Turns the collected sync counters and logs into titled sections of label and value rows, and
 * those sections into a plain text report. Asks::add() accumulates the results of folder asks as
 * batches finish; the other figures are only read here. sections() builds everything anew from the
 * current values on each call, and reportText() puts a header in front and flattens the same
 * sections, so both present the same rows. Times are converted to the one zone the caller passes,
 * and a value that is absent is spelled out in words rather than left blank.
 */
#include "Watch/SyncDiagnostics.h"

#include "Watch/SyncSchedule.h"

#include <cmath>
#include <limits>

namespace vesk {

namespace {

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
QString onOff(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }
QString integer(qint64 value) { return QString::number(value); }

// Integer division drops the remainder: 5000000 bytes gives "4 MB", and anything under 1048576
// gives "0 MB".
QString megabytes(qint64 bytes) { return QString::number(bytes / 1048576) + QStringLiteral(" MB"); }

// Whole seconds, halves away from zero.
QString latency(double seconds)
{
    const double rounded = std::round(seconds);
    // Converting a double outside the range of qint64 is undefined, so such values are caught
    // first. The upper test uses >= because the largest qint64 rounds up to 2^63 as a double,
    // which no longer fits; the smallest is exact, so < is enough. Infinities and NaN fail the
    // finite test.
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<qint64>::min())
        || rounded >= double(std::numeric_limits<qint64>::max()))
        return QStringLiteral("unknown");
    return QString::number(qint64(rounded));
}

// The offset from UTC as "+hh:mm" ("+hh:mm:ss" when it has seconds), or "Z" when there is none.
QString utcOffset(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return QStringLiteral("Z");
    // The sign is taken once and the parts come from the magnitude, since dividing a negative
    // number would put a minus on each part. An offset of -12600 gives 3 hours and 210 % 60 = 30
    // minutes, so "-03:30"; 20700 gives "+05:45".
    const QChar sign = offsetSeconds < 0 ? u'-' : u'+';
    const int magnitude = std::abs(offsetSeconds);
    const auto twoDigits = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    QString text = sign + twoDigits(magnitude / 3600) + u':' + twoDigits(magnitude / 60 % 60);
    if (magnitude % 60 != 0)
        text += u':' + twoDigits(magnitude % 60);
    return text;
}

// Holds the report's zone so that the rows format their times alike. The overload for an optional
// date writes "never" when there is none.
class ZoneClock {
public:
    explicit ZoneClock(const QTimeZone& zone) : m_zone(zone) {}
    QString timeOfDay(const QDateTime& date) const
    {
        return date.toTimeZone(m_zone).toString(QStringLiteral("HH:mm:ss"));
    }
    QString timeOfDay(const std::optional<QDateTime>& date) const
    {
        return date ? timeOfDay(*date) : QStringLiteral("never");
    }

private:
    QTimeZone m_zone;
};

} // namespace

void SyncDiagnostics::Asks::add(const std::vector<FolderAsk>& batch, const QDateTime& at)
{
    // Counts every ask, whatever its outcome. Only the three unsuccessful kinds have counters, so
    // the number done is the count less those three.
    count += qint64(batch.size());
    for (const FolderAsk& ask : batch) {
        // Asks that timed out or failed are included, so the longest wait may belong to one that
        // listed nothing.
        longestWait = std::max(longestWait, ask.waited);
        switch (ask.outcome.kind) {
        case FolderAsk::Outcome::Kind::timedOut: ++timedOut; break;
        case FolderAsk::Outcome::Kind::cancelled: ++cancelled; break;
        case FolderAsk::Outcome::Kind::failed: ++failed; break;
        case FolderAsk::Outcome::Kind::done: break;
        }
        revealed += ask.revealed.size();
        // Folders that revealed nothing leave the last name and its time alone; among those that
        // did, the latest in the batch wins. The root folder is the empty string, so its names get
        // no slash: folder "Work" with "A.md" and "B.md" gives "Work/B.md", while the root gives
        // "B.md".
        if (!ask.revealed.isEmpty()) {
            lastRevealed = ask.folder.isEmpty() ? ask.revealed.last() : ask.folder + u'/' + ask.revealed.last();
            lastRevealedAt = at;
        }
    }
}

QString SyncDiagnostics::seconds(double seconds)
{
    // Two decimals with a point in any locale: 1.234 becomes "1.23 s".
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

std::vector<SyncDiagnostics::Section> SyncDiagnostics::sections(const QTimeZone& timeZone) const
{
    const ZoneClock clock(timeZone);
    std::vector<Section> result;

    result.push_back({QStringLiteral("vault"), QStringLiteral("Vault"),
                      {
                          {QStringLiteral("Path"), vaultPath.value_or(QStringLiteral("none open"))},
                          {QStringLiteral("Provider"), provider},
                          {QStringLiteral("Asks, presenter and watcher run"), yesNo(reachesICloud)},
                      }});

    result.push_back({QStringLiteral("switches"), QStringLiteral("Switches"),
                      {
                          {QStringLiteral("Folder asks"), rawValue(switches.asks)},
                          {QStringLiteral("Presenter"), onOff(switches.presenter)},
                          {QStringLiteral("Watcher"), onOff(switches.watcher)},
                      }});

    Section presenterSection{QStringLiteral("presenter"), QStringLiteral("Presenter"),
                             {
                                 {QStringLiteral("Registered"), yesNo(presenterRegistered)},
                                 {QStringLiteral("Registers"), integer(presenterCounts.registered)},
                                 {QStringLiteral("Unregisters"), integer(presenterCounts.unregistered)},
                                 {QStringLiteral("Register timeouts"), integer(presenterCounts.registerTimeouts)},
                             }};
    // The rows follow the fixed list of kinds, so a kind that has not been called back still
    // shows, with 0.
    for (const QString& kind : PresenterEvent::kinds())
        presenterSection.rows.push_back({QStringLiteral("Callback ") + kind, integer(presenter.callbacks.value(kind, 0))});
    presenterSection.rows.push_back({QStringLiteral("Echoes of Vesk's saves"), integer(presenter.echoes)});
    presenterSection.rows.push_back({QStringLiteral("Unchanged"), integer(presenter.unchanged)});
    presenterSection.rows.push_back({QStringLiteral("Ignored"), integer(presenter.ignored)});
    result.push_back(std::move(presenterSection));

    // add() sets the name and its time together, so a name shown here has a time beside it.
    const QString lastRevealed = asks.lastRevealed
                                     ? *asks.lastRevealed + QStringLiteral(" at ") + clock.timeOfDay(asks.lastRevealedAt)
                                     : QStringLiteral("none");
    result.push_back({QStringLiteral("asks"), QStringLiteral("Folder Asks"),
                      {
                          {QStringLiteral("Asks"), integer(asks.count)},
                          {QStringLiteral("Timed out"), integer(asks.timedOut)},
                          {QStringLiteral("Cancelled"), integer(asks.cancelled)},
                          {QStringLiteral("Failed"), integer(asks.failed)},
                          {QStringLiteral("Longest wait"), seconds(asks.longestWait)},
                          {QStringLiteral("Names revealed"), integer(asks.revealed)},
                          {QStringLiteral("Last revealed"), lastRevealed},
                      }});

    // Three states: no value when the start was not attempted, otherwise the true or false
    // recorded for it.
    const QString started = watcher.started ? (*watcher.started ? QStringLiteral("true") : QStringLiteral("false"))
                                            : QStringLiteral("not started");
    // A recorded time wins. Without one, "never" covers a start that was recorded, even as false,
    // and "not started" the rest.
    const QString gathering = watcher.secondsToGathering ? seconds(*watcher.secondsToGathering)
                              : watcher.started          ? QStringLiteral("never")
                                                         : QStringLiteral("not started");
    // The label for files that are known but not on disk depends on reachesICloud; the value is
    // the same counter either way.
    result.push_back({QStringLiteral("watcher"), QStringLiteral("Metadata Watcher"),
                      {
                          {QStringLiteral("start()"), started},
                          {QStringLiteral("To gathering"), gathering},
                          {QStringLiteral("Results"), integer(watcher.resultCount)},
                          {QStringLiteral("Updates"), integer(watcher.updates)},
                          {QStringLiteral("Added, changed, removed"),
                           integer(watcher.added) + QStringLiteral(", ") + integer(watcher.changed)
                               + QStringLiteral(", ") + integer(watcher.removed)},
                          {reachesICloud ? QStringLiteral("Known to iCloud, not on disk")
                                         : QStringLiteral("Known to the sync service, not on disk"),
                           integer(watcher.notListed)},
                          {QStringLiteral("Download requests, errors"),
                           integer(watcher.downloadRequests) + QStringLiteral(", ") + integer(watcher.downloadErrors)},
                      }});

    Section passSection{QStringLiteral("passes"), QStringLiteral("Passes Since Launch"), {}};
    // Passes are keyed by the trigger's raw value, and a trigger with no entry shows 0, so the
    // rows stay the same from one report to the next.
    for (SyncTrigger trigger : allSyncTriggers())
        passSection.rows.push_back({rawValue(trigger), integer(passes.value(rawValue(trigger), 0))});
    qint64 total = 0;
    // Sums the whole map rather than the rows above, so a count stored under any other key would
    // still be in the total.
    for (qint64 count : passes)
        total += count;
    passSection.rows.push_back({QStringLiteral("Total"), integer(total)});
    result.push_back(std::move(passSection));

    Section walkSection{QStringLiteral("walk"), QStringLiteral("Last Walk"), {}};
    if (!lastWalk) {
        walkSection.rows.push_back({QStringLiteral("Time"), QStringLiteral("never")});
    } else {
        // A free space of 0 prints as "0 MB"; "unknown" is kept for a figure that was not
        // obtained.
        const auto free = [](const std::optional<qint64>& bytes) {
            return bytes ? megabytes(*bytes) : QStringLiteral("unknown");
        };
        walkSection.rows = {
            {QStringLiteral("Time"), clock.timeOfDay(lastWalk->at)},
            {QStringLiteral("Trigger"), lastWalk->trigger},
            {QStringLiteral("Walk"), seconds(lastWalk->walk)},
            {QStringLiteral("Pass"), seconds(lastWalk->pass)},
            {QStringLiteral("Notes"), integer(lastWalk->notes) + QStringLiteral(", ") + integer(lastWalk->stubs)
                                          + QStringLiteral(" as stubs")},
            {QStringLiteral("Free before"), free(lastWalk->freeBefore)},
            {QStringLiteral("Free after"), free(lastWalk->freeAfter)},
        };
    }
    result.push_back(std::move(walkSection));

    // Starts as a time or "never"; the outcome, when there is one, follows after a comma.
    QString dismissed = clock.timeOfDay(log.picker.dismissed);
    if (log.picker.outcome)
        dismissed += QStringLiteral(", ") + *log.picker.outcome;
    result.push_back({QStringLiteral("picker"), QStringLiteral("Folder Picker"),
                      {
                          {QStringLiteral("Last shown"), clock.timeOfDay(log.picker.shown)},
                          {QStringLiteral("Last dismissed"), dismissed},
                      }});

    Section arrivalSection{QStringLiteral("arrivals"), QStringLiteral("Arrivals"), {}};
    // Walked from the back, so the entry added last comes first. The events below are listed the
    // same way.
    for (auto it = log.arrivals.rbegin(); it != log.arrivals.rend(); ++it) {
        QStringList parts{clock.timeOfDay(it->seenAt), QStringLiteral("via ") + it->trigger};
        if (it->afterPicker)
            parts << QStringLiteral("after picker");
        // A latency of 3.5 seconds reads "4 s after modified", as latency() rounds to whole
        // seconds.
        parts << latency(it->latency) + QStringLiteral(" s after modified");
        arrivalSection.rows.push_back({it->name, parts.join(QStringLiteral(", "))});
    }
    if (arrivalSection.rows.empty())
        arrivalSection.rows.push_back({QStringLiteral("None"), QStringLiteral("no note first seen since launch")});
    result.push_back(std::move(arrivalSection));

    Section eventSection{QStringLiteral("events"), QStringLiteral("Events"), {}};
    for (auto it = log.events.rbegin(); it != log.events.rend(); ++it)
        eventSection.rows.push_back({clock.timeOfDay(it->at), it->kind + QStringLiteral(": ") + it->detail});
    if (eventSection.rows.empty())
        eventSection.rows.push_back({QStringLiteral("None"), QStringLiteral("nothing logged")});
    result.push_back(std::move(eventSection));

    return result;
}

QString SyncDiagnostics::reportText(const QTimeZone& timeZone) const
{
    const QDateTime local = generatedAt.toTimeZone(timeZone);
    // The offset is looked up for the moment of generation, not for the zone in general, so it
    // matches the printed time on either side of a daylight saving change.
    QStringList lines{
        QStringLiteral("Vesk sync report"),
        QStringLiteral("Generated: ") + local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' '
            + utcOffset(timeZone.offsetFromUtc(generatedAt)),
        QStringLiteral("Build: ") + build,
        QStringLiteral("System: ") + system,
    };
    for (const Section& section : sections(timeZone)) {
        // An empty entry becomes the blank line that parts each section from what precedes it.
        lines << QString();
        // Titles are put in capitals only here; sections() returns them in mixed case.
        lines << section.title.toUpper();
        for (const Row& row : section.rows)
            lines << row.label + QStringLiteral(": ") + row.value;
    }
    // join() puts breaks only between lines, so the last one gets its own.
    return lines.join(u'\n') + u'\n';
}

} // namespace vesk
