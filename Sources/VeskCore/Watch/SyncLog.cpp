/*
 * Collects picker showings and refresh passes into two bounded lists and carries them to and from
 * JSON. Events enter through note(), which pickerShown(), pickerDismissed() and recordPass() call
 * and which trims the list. The picker calls also set the times that PickerTimes::covers() reads,
 * so a showing or dismissal has to be recorded before the pass whose arrivals it should mark.
 * encoded() and decoded() mirror each other key by key, with dates in the SyncDates text form, so
 * a key renamed in one must be renamed in the other.
 */
#include "Watch/SyncLog.h"

#include "Markdown/CountText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vesk {

namespace {

// The lists run oldest first, so the surplus is cut from the front: 52 events with a limit of 50
// lose the first two. The size test has to come before the subtraction, which is unsigned and
// would wrap for a shorter list.
template <class T>
void keepNewest(std::vector<T>& list, size_t limit)
{
    if (list.size() > limit)
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - limit));
}

QString twoDecimals(double seconds)
{
    return QString::number(seconds, 'f', 2);
}

} // namespace

// ---- Picker window ----

bool PickerTimes::covers(const QDateTime& date) const
{
    constexpr qint64 afterWindowMs = qint64(afterWindow * 1000);
    constexpr qint64 openLimitMs = qint64(openLimit * 1000);
    // A dismissal not earlier than the showing belongs to it, and the window then ends 30 seconds
    // after the dismissal: shown 10:00:00, dismissed 10:01:00, covered to 10:01:30. An older
    // dismissal is left from an earlier round, since pickerShown() doesn't clear it; the picker
    // then counts as still open, to 10:10:00 at most.
    if (shown && date >= *shown) {
        if (dismissed && *dismissed >= *shown) {
            if (date <= dismissed->addMSecs(afterWindowMs))
                return true;
        } else if (date <= shown->addMSecs(openLimitMs)) {
            return true;
        }
    }
    // The last dismissal also counts by itself. Its 30 seconds hold when no showing is recorded,
    // and for a date that lies before a newer showing.
    return dismissed && date >= *dismissed && date <= dismissed->addMSecs(afterWindowMs);
}

// ---- Recording ----

void SyncLog::note(const QString& kind, const QString& detail, const QDateTime& at)
{
    // Events stand in the order of the calls; `at` is not used for sorting.
    events.push_back({at, kind, detail});
    keepNewest(events, eventLimit);
}

void SyncLog::pickerShown(const QDateTime& at)
{
    picker.shown = at;
    picker.outcome.reset();
    note(QStringLiteral("picker"), QStringLiteral("shown"), at);
}

void SyncLog::pickerDismissed(std::optional<bool> opened, const QDateTime& at)
{
    picker.dismissed = at;
    // An unknown result clears any outcome left from before, and the event then reads just
    // "dismissed".
    if (opened)
        picker.outcome = *opened ? QStringLiteral("opened") : QStringLiteral("cancelled");
    else
        picker.outcome.reset();
    QString detail = QStringLiteral("dismissed");
    if (picker.outcome)
        detail += QStringLiteral(", ") + *picker.outcome;
    note(QStringLiteral("picker"), detail, at);
}

void SyncLog::recordPass(SyncTrigger trigger, const std::vector<Note>& arrived, const std::vector<FolderAsk>& asks,
                         qint64 notes, std::optional<qint64> changed, double duration, bool applied,
                         const QDateTime& at)
{
    const QString name = rawValue(trigger);
    for (const Note& note : arrived) {
        // A file modified at 09:00:00.000 and seen at 09:00:12.500 gives 12.5. The window is
        // tested at the time of the pass, so all arrivals of one pass get the same mark.
        const double latency = double(note.modified.msecsTo(at)) / 1000.0;
        arrivals.push_back({note.relativePath, name, at, latency, picker.covers(at)});
    }
    keepNewest(arrivals, arrivalLimit);

    qint64 revealed = 0;
    qint64 notDone = 0;
    for (const FolderAsk& ask : asks) {
        revealed += ask.revealed.size();
        if (ask.outcome.kind != FolderAsk::Outcome::Kind::done)
            ++notDone;
    }
    // An unknown `changed` counts as zero here. A pass that was not applied, or that had an ask
    // with an outcome other than done, is not quiet, so it is logged even for a poll.
    const bool quiet = applied && arrived.empty() && changed.value_or(0) == 0 && revealed == 0 && notDone == 0;
    // Leaving these out keeps routine passes from pushing older events out of the list. A
    // foreground, adopt or pull pass is logged even when quiet.
    if (quiet && (trigger == SyncTrigger::poll || SyncTriggers::isPush(trigger)))
        return;

    // After the note count the detail reads like "1 new, 2 changed, 3 asks, 1 revealed, 0 not
    // done, 0.42 s". The changed part is left out when the count is unknown, the asks when there
    // were none.
    QStringList parts;
    parts << counttext::counted(notes, u"note", u"notes");
    parts << QString::number(arrived.size()) + QStringLiteral(" new");
    if (changed)
        parts << QString::number(*changed) + QStringLiteral(" changed");
    if (!asks.empty()) {
        parts << QString::number(asks.size()) + QStringLiteral(" asks, ") + QString::number(revealed)
                     + QStringLiteral(" revealed, ") + QString::number(notDone) + QStringLiteral(" not done");
    }
    parts << twoDecimals(duration) + QStringLiteral(" s");
    if (!applied)
        parts << QStringLiteral("not applied");
    note(QStringLiteral("pass"), name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")), at);
}

void SyncLog::restore(const SyncLog& saved)
{
    // The trim cuts from the front, so saved history gives way first: 45 saved and 10 current
    // events make 55, and the five oldest saved ones go. Entries are not compared, so restoring
    // the same log twice stores its history twice.
    std::vector<SyncEvent> mergedEvents = saved.events;
    mergedEvents.insert(mergedEvents.end(), events.begin(), events.end());
    keepNewest(mergedEvents, eventLimit);
    events = std::move(mergedEvents);

    std::vector<SyncArrival> mergedArrivals = saved.arrivals;
    mergedArrivals.insert(mergedArrivals.end(), arrivals.begin(), arrivals.end());
    keepNewest(mergedArrivals, arrivalLimit);
    arrivals = std::move(mergedArrivals);

    // The picker is taken whole or not at all, so a showing from one log is not paired with a
    // dismissal from the other.
    if (!picker.shown && !picker.dismissed)
        picker = saved.picker;
}

std::vector<Note> SyncLog::newlyListed(const std::vector<Note>& notes, const std::optional<QSet<QString>>& seen)
{
    std::vector<Note> result;
    // Without an earlier listing nothing counts as new; otherwise a first pass would report the
    // whole vault as arrivals. An empty set is different: it makes every note new.
    if (!seen)
        return result;
    for (const Note& note : notes) {
        if (!seen->contains(note.relativePath))
            result.push_back(note);
    }
    return result;
}

// ---- Dates ----

namespace SyncDates {

QString iso8601(const QDateTime& date)
{
    // Whole seconds, dropping the fraction (toward the past, also before 1970).
    const qint64 ms = date.toMSecsSinceEpoch();
    // Integer division rounds toward zero, which before 1970 is the later second. Adding 999 first
    // corrects that: -1 ms and -1000 ms both give second -1, and -1001 ms gives -2.
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + u'Z';
}

std::optional<QDateTime> parseIso8601(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks just the number of digits; these tests refuse values such as month 13, 30
    // February or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(7)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    // The fields are read as if in UTC and the offset is then taken off: 09:30:00+02:00 has an
    // offset of 7200 and becomes 07:30:00Z.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset).toUTC();
}

} // namespace SyncDates

// ---- Stored form ----

namespace {

// Fractions of a second are lost here, so a log recorded with milliseconds doesn't compare equal
// to its decoded copy.
QJsonValue dateValue(const QDateTime& date)
{
    return SyncDates::iso8601(date);
}

// On failure `out` keeps its value. The signature matches readString() so that readOptional() can
// take either as its reader.
bool readDate(const QJsonObject& object, const QString& key, QDateTime& out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    const auto date = SyncDates::parseIso8601(value.toString());
    if (!date)
        return false;
    out = *date;
    return true;
}

bool readString(const QJsonObject& object, const QString& key, QString& out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// An optional key: missing or null is absent; any other type is a failure.
template <class T, class Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& out, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    T parsed;
    if (!read(object, key, parsed))
        return false;
    out = parsed;
    return true;
}

} // namespace

QByteArray SyncLog::encoded() const
{
    QJsonArray eventArray;
    for (const SyncEvent& event : events) {
        eventArray.append(QJsonObject{
            {QStringLiteral("at"), dateValue(event.at)},
            {QStringLiteral("kind"), event.kind},
            {QStringLiteral("detail"), event.detail},
        });
    }
    QJsonArray arrivalArray;
    for (const SyncArrival& arrival : arrivals) {
        // Qt writes a non-finite double as null, and decoded() refuses a latency that is not a
        // number, so one such arrival would make the whole stored log unreadable.
        if (!std::isfinite(arrival.latency)) {
            throw SyncLogEncodingError(QStringLiteral("The sync log couldn't be saved: the latency of \"%1\" is not a number.")
                                           .arg(arrival.name));
        }
        arrivalArray.append(QJsonObject{
            {QStringLiteral("name"), arrival.name},
            {QStringLiteral("trigger"), arrival.trigger},
            {QStringLiteral("seenAt"), dateValue(arrival.seenAt)},
            {QStringLiteral("latency"), arrival.latency},
            {QStringLiteral("afterPicker"), arrival.afterPicker},
        });
    }
    // Unset members are left out, which readOptional() reads back as absent. The object itself is
    // written even when empty, because decoded() requires it.
    QJsonObject pickerObject;
    if (picker.shown)
        pickerObject.insert(QStringLiteral("shown"), dateValue(*picker.shown));
    if (picker.dismissed)
        pickerObject.insert(QStringLiteral("dismissed"), dateValue(*picker.dismissed));
    if (picker.outcome)
        pickerObject.insert(QStringLiteral("outcome"), *picker.outcome);

    // QJsonObject keeps its keys sorted, so every object is written in key order.
    const QJsonObject root{
        {QStringLiteral("events"), eventArray},
        {QStringLiteral("arrivals"), arrivalArray},
        {QStringLiteral("picker"), pickerObject},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SyncLog> SyncLog::decoded(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue eventsValue = root.value(QStringLiteral("events"));
    const QJsonValue arrivalsValue = root.value(QStringLiteral("arrivals"));
    const QJsonValue pickerValue = root.value(QStringLiteral("picker"));
    if (!eventsValue.isArray() || !arrivalsValue.isArray() || !pickerValue.isObject())
        return std::nullopt;

    // From here on one malformed entry rejects the whole log; a partly read log is not returned.
    // Unknown keys are passed over.
    SyncLog log;
    for (const QJsonValue& value : eventsValue.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        SyncEvent event;
        if (!readDate(object, QStringLiteral("at"), event.at) || !readString(object, QStringLiteral("kind"), event.kind)
            || !readString(object, QStringLiteral("detail"), event.detail))
            return std::nullopt;
        log.events.push_back(event);
    }
    for (const QJsonValue& value : arrivalsValue.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        SyncArrival arrival;
        const QJsonValue latency = object.value(QStringLiteral("latency"));
        const QJsonValue afterPicker = object.value(QStringLiteral("afterPicker"));
        if (!readString(object, QStringLiteral("name"), arrival.name)
            || !readString(object, QStringLiteral("trigger"), arrival.trigger)
            || !readDate(object, QStringLiteral("seenAt"), arrival.seenAt) || !latency.isDouble() || !afterPicker.isBool())
            return std::nullopt;
        arrival.latency = latency.toDouble();
        arrival.afterPicker = afterPicker.toBool();
        log.arrivals.push_back(arrival);
    }
    // The outcome may be any string; it is not compared with "opened" and "cancelled".
    const QJsonObject pickerObject = pickerValue.toObject();
    if (!readOptional(pickerObject, QStringLiteral("shown"), log.picker.shown, readDate)
        || !readOptional(pickerObject, QStringLiteral("dismissed"), log.picker.dismissed, readDate)
        || !readOptional(pickerObject, QStringLiteral("outcome"), log.picker.outcome, readString))
        return std::nullopt;
    return log;
}

} // namespace vesk
