/*
 * Turns reminders into calendar-triggered notification requests and works out how the pending ones
 * must change. schedulePlan() drives this: it asks requests() for each reminder's batch, orders
 * the batches by next firing, takes those that fit the budget and compares the result with the
 * pending requests by identifier. Recurrence rests on patterns(), which reduces an anchor and a
 * rule to calendar fields, and nextOccurrence(), which searches the calendar for them. No state is
 * kept between calls, and `now` is an argument, so a whole plan is computed for one instant.
 */
#include "Reminders/ReminderSchedule.h"

#include <QHash>

#include <algorithm>

namespace vesk {

QDateTime NoteIndexReminder::effective(const QDateTime& now, const ReminderCalendar& calendar) const
{
    return NoteReminder::effectiveDate(*this, now, calendar);
}

namespace NoteReminder {

namespace {

// Weekday searches are capped: a week holds five matches, so eight searches always find one unless the
// calendar has no matches at all.
constexpr int maxWeekdaySearches = 8;

DateComponents yearToMinute(const QDateTime& date, const ReminderCalendar& calendar)
{
    return components(date, calendar);
}

} // namespace

QString identifier(const QString& path)
{
    return identifierPrefix + path;
}

QString snoozeIdentifier(const QString& path)
{
    return snoozeIdentifierPrefix + path;
}

// `fires` takes no part: a repeating request whose next instant has merely moved on still matches,
// so schedulePlan() leaves it pending instead of adding it again.
bool PendingRequest::matches(const Scheduled& wanted) const
{
    const DateComponents& a = components;
    const DateComponents& b = wanted.components;
    return repeats == wanted.repeats && title == wanted.title && a.year == b.year && a.month == b.month
        && a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.weekday == b.weekday;
}

std::vector<DateComponents> patterns(const QDateTime& anchor, Repeat rule, const ReminderCalendar& calendar)
{
    const DateComponents a = calendar.components(anchor);
    DateComponents base;
    base.hour = a.hour.value_or(0);
    base.minute = a.minute.value_or(0);
    switch (rule) {
    case Repeat::daily:
        return {base};
    case Repeat::weekdays: {
        std::vector<DateComponents> five;
        for (int weekday = 2; weekday <= 6; ++weekday) {
            DateComponents p = base;
            p.weekday = weekday;
            five.push_back(p);
        }
        return five;
    }
    case Repeat::weekly: {
        DateComponents p = base;
        p.weekday = a.weekday;
        return {p};
    }
    case Repeat::monthly: {
        DateComponents p = base;
        // Day 28 exists in every month, so the series skips none: an anchor on the 31st at 09:30
        // gives day 28 at 09:30.
        p.day = std::min(a.day.value_or(1), 28);
        return {p};
    }
    case Repeat::yearly: {
        DateComponents p = base;
        p.month = a.month;
        // Only February's length varies between years, so 29 February becomes the 28th while 31
        // March stays as it is.
        p.day = a.month == 2 ? std::min(a.day.value_or(1), 28) : a.day.value_or(1);
        return {p};
    }
    }
    return {base};
}

QDateTime nextOccurrence(const QDateTime& anchor, Repeat rule, const QDateTime& after,
                         const ReminderCalendar& calendar)
{
    const std::vector<DateComponents> all = patterns(anchor, rule, calendar);
    if (rule == Repeat::weekdays) {
        DateComponents timeOnly;
        timeOnly.hour = all.front().hour;
        timeOnly.minute = all.front().minute;
        // The weekdays rule is searched by time of day alone, stepping over matches outside 2 to
        // 6. With a 09:00 anchor and `after` on Friday at 10:00, Saturday (7) and Sunday (1) are
        // passed over and the third search returns Monday (2).
        QDateTime from = after;
        for (int search = 0; search < maxWeekdaySearches; ++search) {
            const auto match = calendar.nextMatch(from, timeOnly);
            if (!match)
                return anchor;
            // A missing weekday counts as 1, which is outside 2 to 6, so such a match is passed
            // over.
            const int weekday = calendar.components(*match).weekday.value_or(1);
            if (weekday >= 2 && weekday <= 6)
                return *match;
            from = *match;
        }
        return anchor;
    }
    // The remaining rules give exactly one pattern, so the first is the whole rule.
    return calendar.nextMatch(after, all.front()).value_or(anchor);
}

QDateTime effectiveDate(const NoteIndexReminder& reminder, const QDateTime& now, const ReminderCalendar& calendar)
{
    if (!reminder.repeatRule)
        return reminder.date;
    return nextOccurrence(reminder.date, *reminder.repeatRule, now, calendar);
}

std::vector<Scheduled> requests(const NoteIndexReminder& reminder, const QDateTime& now,
                                const ReminderCalendar& calendar)
{
    const QString base = identifier(reminder.path);
    const auto oneShot = [&]() {
        return Scheduled{reminder.path, reminder.title, base, yearToMinute(reminder.date, calendar), false,
                         reminder.flagged, reminder.date};
    };
    if (!reminder.repeatRule) {
        if (reminder.date > now)
            return {oneShot()};
        return {};
    }
    // This may lie before the reminder's own date, because the anchor is no lower bound. For a
    // daily 09:00 reminder that starts in three days, `next` is at most a day away and differs
    // from the date, so the one-shot branch below applies until the start has passed.
    const QDateTime next = nextOccurrence(reminder.date, *reminder.repeatRule, now, calendar);
    // A series that starts in the future off its rule's grid rings its first occurrence once; the repeating
    // requests follow once that has passed.
    if (reminder.date > now && calendar.startOfMinute(reminder.date) != calendar.startOfMinute(next))
        return {oneShot()};

    const std::vector<DateComponents> all = patterns(reminder.date, *reminder.repeatRule, calendar);
    std::vector<Scheduled> batch;
    for (const DateComponents& pattern : all) {
        QString id = base;
        // Only the weekdays rule has several patterns, and its identifiers must differ: "#2" to
        // "#6" are appended to the common base.
        if (all.size() > 1)
            id += u'#' + QString::number(pattern.weekday.value_or(0));
        // Each request of a batch carries the series' next instant, not that of its own weekday,
        // so schedulePlan() can order the batch by its first element.
        batch.push_back(Scheduled{reminder.path, reminder.title, id, pattern, true, reminder.flagged, next});
    }
    return batch;
}

std::optional<QString> owner(const QString& suffix, const QSet<QString>& paths)
{
    // The whole suffix is tried first, so a note whose own path ends in "#3" is found as itself.
    // Otherwise "a.md#3" is cut at the last "#" to "a.md", while "a#b.md" yields nothing because
    // "b.md" is not all digits.
    if (paths.contains(suffix))
        return suffix;
    const qsizetype hash = suffix.lastIndexOf(u'#');
    if (hash < 0 || hash == suffix.size() - 1)
        return std::nullopt;
    for (qsizetype i = hash + 1; i < suffix.size(); ++i) {
        if (suffix[i] < u'0' || suffix[i] > u'9')
            return std::nullopt;
    }
    const QString path = suffix.left(hash);
    if (paths.contains(path))
        return path;
    return std::nullopt;
}

SchedulePlan schedulePlan(const std::vector<NoteIndexReminder>& desired, const std::vector<PendingRequest>& pending,
                          const QDateTime& now, int cap, const ReminderCalendar& calendar)
{
    // 1. The budget left by snoozes and requests that are not reminders.
    int others = 0;
    int snoozes = 0;
    for (const PendingRequest& request : pending) {
        if (request.identifier.startsWith(snoozeIdentifierPrefix))
            ++snoozes;
        else if (!request.identifier.startsWith(identifierPrefix))
            ++others;
    }
    // With a cap of 20, three other requests and two snoozes, 15 places remain. When the others
    // already exceed the cap the budget is 0 and no reminder is chosen.
    const qsizetype budget = std::max(0, cap - others - snoozes);

    // 2-3. Each live reminder's batch of requests.
    struct Pair {
        // Points into `desired`, which outlives the pairs.
        const NoteIndexReminder* reminder;
        std::vector<Scheduled> batch;
    };
    std::vector<Pair> pairs;
    for (const NoteIndexReminder& reminder : desired) {
        if (!reminder.repeatRule && !(reminder.date > now))
            continue;
        std::vector<Scheduled> batch = requests(reminder, now, calendar);
        // The sort below reads batch.front(), so an empty batch must not get in.
        if (!batch.empty())
            pairs.push_back(Pair{&reminder, std::move(batch)});
    }

    // 4. Soonest first, ties by path.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        const QDateTime& x = a.batch.front().fires;
        const QDateTime& y = b.batch.front().fires;
        if (x != y)
            return x < y;
        return a.reminder->path < b.reminder->path;
    });

    // 5. Whole batches while they fit; a batch that does not fit is skipped and the walk goes on.
    std::vector<Scheduled> chosen;
    for (const Pair& pair : pairs) {
        // With a budget of 5 and batches of 1, 5 and 1, the first is taken, the second would make
        // 6 and is skipped, and the third still fits.
        if (qsizetype(chosen.size() + pair.batch.size()) > budget)
            continue;
        chosen.insert(chosen.end(), pair.batch.begin(), pair.batch.end());
    }

    // 6. Pending by identifier; the first of duplicates wins.
    QHash<QString, const PendingRequest*> pendingByID;
    pendingByID.reserve(qsizetype(pending.size()));
    for (const PendingRequest& request : pending) {
        if (!pendingByID.contains(request.identifier))
            pendingByID.insert(request.identifier, &request);
    }

    SchedulePlan plan;
    // 7. What is not pending as wanted.
    QSet<QString> chosenIDs;
    for (const Scheduled& request : chosen) {
        // Recorded even when the request is already pending as wanted; otherwise step 8 would
        // remove it.
        chosenIDs.insert(request.identifier);
        const PendingRequest* existing = pendingByID.value(request.identifier);
        if (!existing || !existing->matches(request))
            plan.add.push_back(request);
    }

    // 8. Reminder requests no longer chosen, and snoozes of notes without a reminder.
    QSet<QString> paths;
    // Built from all of `desired`, not from the chosen requests, so a snooze survives when its
    // note's reminder has passed or did not fit the budget.
    for (const NoteIndexReminder& reminder : desired)
        paths.insert(reminder.path);
    for (const PendingRequest& request : pending) {
        const QString& id = request.identifier;
        if (id.startsWith(identifierPrefix)) {
            if (!chosenIDs.contains(id))
                plan.remove.append(id);
        } else if (id.startsWith(snoozeIdentifierPrefix)) {
            if (!paths.contains(id.mid(snoozeIdentifierPrefix.size())))
                plan.remove.append(id);
        }
    }
    std::sort(plan.remove.begin(), plan.remove.end());

    // 9. Delivered notifications to clear: those of notes whose reminder is gone, and dropped snoozes.
    for (const QString& id : plan.remove) {
        // When "remind:a.md" is replaced by weekday requests, its path still has an owner and what
        // was delivered stays. Removed snoozes fail the prefix test and are all cleared.
        if (!id.startsWith(identifierPrefix) || !owner(id.mid(identifierPrefix.size()), paths))
            plan.clearDelivered.append(id);
    }
    return plan;
}

} // namespace NoteReminder

} // namespace vesk
