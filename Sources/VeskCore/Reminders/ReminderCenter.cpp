/*
 * Turns the reminders of the open vault into desktop notifications and passes the user's answers
 * on as signals. A sync is debounced and queued, planned against the pending requests, given note
 * summaries by a worker thread, and merged in finishApply(); a single timer then leads to
 * deliverDue() and show(). The pending and delivered lists are touched on the owning thread alone,
 * while the worker gets copies. Both lists are written to a JSON file after changes, so a restart
 * picks up missed reminders and notifications still on screen.
 */
#include "Reminders/ReminderCenter.h"

#include "Reminders/ReminderDescriptions.h"
#include "Support/JsonNumber.h"
#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/Vault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace vesk {

namespace {

// load() ignores a file with another version, so a change in the meaning of the stored fields
// needs a new number here; the stored requests are then dropped.
constexpr int storeVersion = 1;

// Absent fields are left out rather than written as 0, because an absent field means "matches
// anything" to the calendar search. Seconds are not stored: triggers fire at second 0. The names
// must equal those in componentsFromJSON().
QJsonObject componentsToJSON(const DateComponents& c)
{
    QJsonObject object;
    const auto put = [&](const char* name, const std::optional<int>& value) {
        if (value)
            object.insert(QLatin1String(name), *value);
    };
    put("year", c.year);
    put("month", c.month);
    put("day", c.day);
    put("hour", c.hour);
    put("minute", c.minute);
    put("weekday", c.weekday);
    return object;
}

DateComponents componentsFromJSON(const QJsonObject& object)
{
    DateComponents c;
    const auto get = [&](const char* name) -> std::optional<int> {
        // A missing name gives an undefined value, which is no number, so the field comes back
        // absent just as it was saved.
        const QJsonValue value = object.value(QLatin1String(name));
        return value.isDouble() ? std::optional<int>(value.toInt()) : std::nullopt;
    };
    c.year = get("year");
    c.month = get("month");
    c.day = get("day");
    c.hour = get("hour");
    c.minute = get("minute");
    c.weekday = get("weekday");
    return c;
}

} // namespace

QString ReminderCenter::defaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vesk/Reminders/pending.json");
}

ReminderCenter::ReminderCenter(NotificationDelivery* delivery, Options options, QObject* parent)
    : QObject(parent)
    , m_delivery(delivery)
    , m_options(std::move(options))
{
    qRegisterMetaType<vesk::ReminderAction>();
    // One thread makes the note reads run one after another.
    m_readers.setMaxThreadCount(1);
    // Decided once: a notification service that appears later does not wake this object, and the
    // public calls that schedule or cancel return early.
    m_active = m_delivery && m_delivery->isAvailable();
    if (!m_active)
        return;
    // The callbacks capture this object, and the destructor clears them through the same pointer,
    // so the delivery must outlive the center.
    m_delivery->actionInvoked = [this](quint32 id, const QString& key) { onAction(id, key); };
    m_delivery->closed = [this](quint32 id) { onClosed(id); };

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_options.debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (!m_lastSynced)
            return;
        // The job is a copy, so a later sync can replace m_lastSynced while this one waits. If an
        // apply is running, finishApply() picks the job up from the queue.
        m_applyQueue.push_back(ApplyJob{m_lastSynced->first, m_lastSynced->second});
        if (!m_applying)
            startNextApply();
    });
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &ReminderCenter::deliverDue);

    // Loading comes first so that the queued deliverDue() sees the stored requests. load() starts
    // no timer itself; deliverDue() does so at its end, even when nothing is due.
    load();
    // Whatever fell due while the process was not running is shown once, from the event loop.
    QTimer::singleShot(0, this, &ReminderCenter::deliverDue);
}

ReminderCenter::~ReminderCenter()
{
    // The worker posts its result to this object, so it has to finish before the object goes. The
    // posted call is queued and is discarded with the object instead of running here.
    m_readers.waitForDone();
    if (m_active) {
        m_delivery->actionInvoked = nullptr;
        m_delivery->closed = nullptr;
    }
}

void ReminderCenter::requestPermissionIfNeeded()
{
    if (!m_active || m_permissionAsked)
        return;
    // Desktop notification services ask for no permission: the status is always "allowed", so the flow
    // neither asks nor schedules again.
    m_permissionAsked = true;
}

void ReminderCenter::registerCategory()
{
    if (!m_active)
        return;
    m_categoryRegistered = true;
}

void ReminderCenter::setOpenVault(const QString& root)
{
    // Answers to notifications are compared with this root as plain text, and snoozes are filed
    // under it, so it must be spelled as in Vault::root().
    m_openVault = root;
}

void ReminderCenter::sync(std::vector<NoteIndexReminder> reminders, const Vault& vault)
{
    if (!m_active)
        return;
    m_openVault = vault.root();
    m_lastSynced = std::make_pair(std::move(reminders), vault.root());
    // Starting again restarts the wait. With an interval of 100 ms, calls at 0 and 60 ms lead to
    // one plan at 160 ms, made from the second list.
    m_debounce.start();
}

// Runs one job at a time. m_applying stays true from here until the queue is found empty, across
// the wait for the worker, so a plan is made only after the additions of the one before are in
// m_pending.
void ReminderCenter::startNextApply()
{
    if (m_applyQueue.empty()) {
        m_applying = false;
        return;
    }
    m_applying = true;
    ApplyJob job = std::move(m_applyQueue.front());
    m_applyQueue.pop_front();

    // Requests of another vault go first: a relative path means another note there, and an answer to one
    // of them would be refused anyway.
    const auto otherVault = [&](const auto& item) { return item.vault != job.vaultRoot; };
    closeDelivered([&](const Delivered& d) { return otherVault(d); });
    // Changed in memory only; finishApply(), which ends both paths below, saves it. Snoozes of the
    // other vault go as well.
    std::erase_if(m_pending, otherVault);

    // 1. The pending requests as the plan reads them.
    std::vector<NoteReminder::PendingRequest> pendingList;
    pendingList.reserve(m_pending.size());
    for (const Request& request : m_pending)
        pendingList.push_back(NoteReminder::PendingRequest{request.identifier, request.components, request.repeats,
                                                           request.title});
    // 2. The plan.
    const ReminderCalendar calendar = m_options.calendar();
    // Works on a snapshot of the pending requests; its removals are carried out at once, its
    // additions after the notes are read.
    const NoteReminder::SchedulePlan plan =
        NoteReminder::schedulePlan(job.reminders, pendingList, m_options.clock(), cap, calendar);
    // 3-4. Removals, and notifications of notes whose reminder is gone.
    if (!plan.remove.isEmpty()) {
        const QSet<QString> removed(plan.remove.begin(), plan.remove.end());
        std::erase_if(m_pending, [&](const Request& r) { return removed.contains(r.identifier); });
    }
    if (!plan.clearDelivered.isEmpty()) {
        const QSet<QString> cleared(plan.clearDelivered.begin(), plan.clearDelivered.end());
        closeDelivered([&](const Delivered& d) { return cleared.contains(d.identifier); });
    }
    // 5. Nothing to add: no note is read.
    if (plan.add.empty()) {
        // Still needed without additions: it saves the removals, sets the timer anew, emits
        // applied() and starts the next job.
        finishApply(job, {}, {});
        return;
    }
    // 6. The bodies, read off the main thread; each note once.
    QStringList paths;
    // Two scheduled entries may share a path; the summaries are keyed by path, so one read serves
    // both.
    for (const auto& scheduled : plan.add) {
        if (!paths.contains(scheduled.path))
            paths.append(scheduled.path);
    }
    const QString root = job.vaultRoot;
    QPointer<ReminderCenter> self(this);
    // Runs on the pool thread and must not touch the lists or options of the center, hence the
    // copies and a Vault of its own.
    m_readers.start([self, root, paths, job, add = plan.add]() mutable {
        const Vault vault(root);
        QHash<QString, QString> summaries;
        for (const QString& path : paths) {
            const QString file = vault.url(path);
            const UbiquityStatus status = ubiquity::of(file);
            // The content is not on disk yet. The path gets no summary, and the notification falls
            // back to the fixed body text.
            if (status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading)
                continue;
            if (status == UbiquityStatus::stale) {
                try {
                    // Only asks for the newer content without waiting for it; a failure costs no
                    // more than the summary, so it is dropped.
                    ubiquity::startDownload(file);
                } catch (...) {
                }
                continue;
            }
            try {
                // An unreadable note must not stop the others, and an exception leaving the pool
                // thread would end the process. Its reminder is still scheduled, with the fallback
                // body.
                if (const auto text = CoordinatedIO::read(file)) {
                    if (const auto summary = NoteReminder::summary(*text, 120))
                        summaries.insert(path, *summary);
                }
            } catch (...) {
            }
        }
        // The destructor waits for this worker, so the center is alive while the result is posted.
        QMetaObject::invokeMethod(
            self.data(),
            [self, job = std::move(job), add = std::move(add), summaries = std::move(summaries)]() mutable {
                if (self)
                    self->finishApply(job, std::move(add), std::move(summaries));
            },
            Qt::QueuedConnection);
    });
}

void ReminderCenter::finishApply(const ApplyJob& job, std::vector<NoteReminder::Scheduled> add,
                                 QHash<QString, QString> summaries)
{
    // 7. Each addition replaces a pending request with the same identifier.
    const QDateTime now = m_options.clock();
    const ReminderCalendar calendar = m_options.calendar();
    for (const NoteReminder::Scheduled& scheduled : add) {
        Request request;
        request.identifier = scheduled.identifier;
        request.vault = job.vaultRoot;
        request.path = scheduled.path;
        request.title = scheduled.title;
        request.body = summaries.value(scheduled.path, fallbackBody);
        request.components = scheduled.components;
        request.repeats = scheduled.repeats;
        request.fires = firstFire(scheduled.components, scheduled.repeats, now, calendar);
        // Checked before the old request is erased, so an addition that can never fire leaves the
        // existing one in place.
        if (!request.fires.isValid())
            continue;
        std::erase_if(m_pending, [&](const Request& r) { return r.identifier == request.identifier; });
        m_pending.push_back(std::move(request));
    }
    save();
    scheduleTimer();
    Q_EMIT applied();
    // Comes last because it may begin the next job at once, which must find this one merged and
    // saved.
    startNextApply();
}

QDateTime ReminderCenter::firstFire(const DateComponents& c, bool repeats, const QDateTime& now,
                                    const ReminderCalendar& calendar) const
{
    // A trigger with a whole date fires at that moment; a repeating one at its next match.
    if (!repeats && c.year && c.month && c.day && c.hour && c.minute)
        return calendar.date(*c.year, *c.month, *c.day, *c.hour, *c.minute, 0).value_or(QDateTime());
    // The match is strictly after now: for weekday 6 at 09:00 and now Friday 7 March 2025,
    // 09:00:00, the result is 14 March. The branch above may return a past moment, which
    // deliverDue() then shows without delay. An invalid date means the request never fires.
    return calendar.nextMatch(now, c).value_or(QDateTime());
}

void ReminderCenter::snooze(const QString& path, const QDateTime& until, const QString& title, const QString& body)
{
    if (!m_active)
        return;
    const ReminderCalendar calendar = m_options.calendar();
    Request request;
    request.identifier = NoteReminder::snoozeIdentifier(path);
    request.vault = m_openVault;
    request.path = path;
    request.title = title;
    request.body = body;
    // Seconds are dropped, so a snooze until 15:30:40 fires at 15:30:00. All five date fields are
    // set, which makes firstFire() take the exact moment.
    request.components = NoteReminder::components(until, calendar);
    request.repeats = false;
    request.fires = firstFire(request.components, false, m_options.clock(), calendar);
    // A note has at most one snooze: a second one replaces the first. The old one goes even when
    // the new moment is invalid.
    std::erase_if(m_pending, [&](const Request& r) { return r.identifier == request.identifier; });
    if (request.fires.isValid())
        m_pending.push_back(std::move(request));
    save();
    scheduleTimer();
}

void ReminderCenter::cancelSnooze(const QString& path)
{
    if (!m_active)
        return;
    const QString id = NoteReminder::snoozeIdentifier(path);
    const auto before = m_pending.size();
    // Removes the waiting request only; a snooze notification already on screen stays.
    std::erase_if(m_pending, [&](const Request& r) { return r.identifier == id && r.vault == m_openVault; });
    if (m_pending.size() != before) {
        save();
        scheduleTimer();
    }
}

void ReminderCenter::deliverDue()
{
    if (!m_active)
        return;
    const QDateTime now = m_options.clock();
    const ReminderCalendar calendar = m_options.calendar();
    // Due requests are collected first and shown after the list has moved on, because show() can
    // save through closeDelivered() and must not store a request that is still due.
    std::vector<Request> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->fires > now) {
            ++it;
            continue;
        }
        due.push_back(*it);
        // Shown once however many occurrences were missed; a repeating request moves to its next match.
        if (it->repeats) {
            // For a daily 09:00 request missed from Monday on and seen on Thursday at 10:00, one
            // notification is shown and the next is set for Friday 09:00.
            it->fires = calendar.nextMatch(now, it->components).value_or(QDateTime());
            if (it->fires.isValid()) {
                ++it;
                continue;
            }
        }
        // Reached by one-time requests and by repeating ones without a further match.
        it = m_pending.erase(it);
    }
    for (const Request& request : due)
        show(request);
    if (!due.empty())
        save();
    // Needed even when nothing was due, since the timer also wakes at the maximum wait.
    scheduleTimer();
}

void ReminderCenter::show(const Request& request)
{
    // A new notification for the same request replaces the one still shown.
    closeDelivered([&](const Delivered& d) { return d.identifier == request.identifier && d.vault == request.vault; });
    ShownNotification notification;
    notification.appName = appName;
    notification.title = request.title;
    notification.body = request.body;
    notification.actions = {defaultAction, QStringLiteral("Open"), snoozeAction, QStringLiteral("Snooze 1 hour"),
                            doneAction, QStringLiteral("Done")};
    notification.category = category;
    notification.soundName = QStringLiteral("message-new-instant");
    QPointer<ReminderCenter> self(this);
    // The id is unknown until the service answers. Until then the notification is in neither list,
    // and if showing fails with id 0 it is not tried again.
    Delivered entry{0, request.identifier, request.vault, request.path};
    m_delivery->show(notification, [self, entry](quint32 id) mutable {
        if (!self || id == 0)
            return;
        entry.id = id;
        self->m_delivered.push_back(entry);
        self->save();
    });
}

// Closes and forgets the delivered notifications that the predicate picks, and saves once at the
// end instead of once per entry.
void ReminderCenter::closeDelivered(const std::function<bool(const Delivered&)>& which)
{
    bool changed = false;
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (which(*it)) {
            m_delivery->close(it->id);
            it = m_delivered.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        save();
}

void ReminderCenter::onAction(quint32 id, const QString& key)
{
    const auto it = std::find_if(m_delivered.begin(), m_delivered.end(), [&](const Delivered& d) { return d.id == id; });
    if (it == m_delivered.end())
        return;
    // Copied because erasing the entry would leave the iterator dangling. The entry goes before
    // the vault check, so an answer that is refused also uses it up, and a later onClosed() for
    // the same id finds nothing to do.
    const Delivered entry = *it;
    m_delivered.erase(it);
    save();
    // An answer for a vault that is not open would rewrite a note of the open vault with the same path.
    if (entry.vault.isEmpty() || entry.vault != m_openVault)
        return;
    // The center does not edit the note; it emits the request and leaves the work to the receiver.
    // The keys are those show() attached to the buttons.
    if (key == snoozeAction)
        Q_EMIT reminderActionRequested(ReminderAction{entry.path, ReminderAction::Kind::snooze, entry.vault});
    else if (key == doneAction)
        Q_EMIT reminderActionRequested(ReminderAction{entry.path, ReminderAction::Kind::done, entry.vault});
    else if (key == defaultAction)
        Q_EMIT openNoteRequested(entry.vault, entry.path);
}

void ReminderCenter::onClosed(quint32 id)
{
    const auto before = m_delivered.size();
    std::erase_if(m_delivered, [&](const Delivered& d) { return d.id == id; });
    if (m_delivered.size() != before)
        save();
}

void ReminderCenter::scheduleTimer()
{
    if (m_pending.empty()) {
        // A timer left over from a removed request would otherwise still run.
        m_due.stop();
        return;
    }
    QDateTime next = m_pending.front().fires;
    for (const Request& request : m_pending)
        next = std::min(next, request.fires);
    // A moment already past gives a negative distance and is raised to 0, so it fires on the next
    // pass of the event loop. With a maximum of 60000 ms and a request 3 hours away, the timer
    // wakes each minute, finds nothing due and starts again.
    const qint64 wait = std::clamp<qint64>(m_options.clock().msecsTo(next), 0, m_options.maxWaitMs);
    // The timer runs on the monotonic clock, which stops during a suspend: the cap makes sure a wall-clock
    // moment that passed meanwhile is seen soon after waking.
    m_due.start(int(wait));
}

void ReminderCenter::load()
{
    QFile file(m_options.storePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();
    // Text that does not parse gives an empty object, whose version reads as 0, so a damaged file
    // is skipped here and the lists stay empty.
    if (root.value(QStringLiteral("version")).toInt() != storeVersion)
        return;
    for (const QJsonValue& value : root.value(QStringLiteral("pending")).toArray()) {
        const QJsonObject o = value.toObject();
        Request r;
        r.identifier = o.value(QStringLiteral("identifier")).toString();
        r.vault = o.value(QStringLiteral("vault")).toString();
        r.path = o.value(QStringLiteral("path")).toString();
        r.title = o.value(QStringLiteral("title")).toString();
        r.body = o.value(QStringLiteral("body")).toString();
        r.components = componentsFromJSON(o.value(QStringLiteral("components")).toObject());
        r.repeats = o.value(QStringLiteral("repeats")).toBool();
        // A moment that is no whole number of milliseconds within range makes the entry unreadable.
        const std::optional<qint64> fires = jsonInteger<qint64>(o.value(QStringLiteral("fires")));
        if (!fires)
            continue;
        r.fires = QDateTime::fromMSecsSinceEpoch(*fires, Qt::UTC);
        // Past moments are kept on purpose: deliverDue() shows them after the start. An entry
        // without an identifier could not be replaced or cancelled and is dropped.
        if (!r.identifier.isEmpty() && r.fires.isValid())
            m_pending.push_back(std::move(r));
    }
    for (const QJsonValue& value : root.value(QStringLiteral("delivered")).toArray()) {
        const QJsonObject o = value.toObject();
        Delivered d;
        d.id = jsonInteger<quint32>(o.value(QStringLiteral("id"))).value_or(0); // 0: unreadable, dropped below
        d.identifier = o.value(QStringLiteral("identifier")).toString();
        d.vault = o.value(QStringLiteral("vault")).toString();
        d.path = o.value(QStringLiteral("path")).toString();
        // Restored so that a notification shown by an earlier run can still be closed, or
        // answered, by its id.
        if (d.id != 0)
            m_delivered.push_back(std::move(d));
    }
}

void ReminderCenter::save() const
{
    QJsonArray pendingArray;
    // The key names must match those in load(). Milliseconds go out as a double, the number type
    // of JSON, which holds whole numbers exactly up to 2^53.
    for (const Request& r : m_pending) {
        pendingArray.append(QJsonObject{
            {QStringLiteral("identifier"), r.identifier},
            {QStringLiteral("vault"), r.vault},
            {QStringLiteral("path"), r.path},
            {QStringLiteral("title"), r.title},
            {QStringLiteral("body"), r.body},
            {QStringLiteral("components"), componentsToJSON(r.components)},
            {QStringLiteral("repeats"), r.repeats},
            {QStringLiteral("fires"), double(r.fires.toMSecsSinceEpoch())},
        });
    }
    QJsonArray deliveredArray;
    for (const Delivered& d : m_delivered) {
        deliveredArray.append(QJsonObject{
            {QStringLiteral("id"), double(d.id)},
            {QStringLiteral("identifier"), d.identifier},
            {QStringLiteral("vault"), d.vault},
            {QStringLiteral("path"), d.path},
        });
    }
    const QJsonObject root{{QStringLiteral("version"), storeVersion},
                           {QStringLiteral("pending"), pendingArray},
                           {QStringLiteral("delivered"), deliveredArray}};
    try {
        // A few kilobytes at most (60 requests): written in place on the main thread.
        AtomicWrite::write(QJsonDocument(root).toJson(QJsonDocument::Indented), m_options.storePath);
    } catch (...) {
        // The list stays in memory; the next change tries again.
    }
}

} // namespace vesk
