#pragma once

// The application's link to the desktop's notification service. Desktop notifications cannot be scheduled,
// so the center keeps the pending requests itself: a list that follows the schedule plan of the open
// vault's reminders, stored as JSON in the per-device data folder so that it survives restarts, and a timer
// that shows each request when it falls due (a request that fell due while the computer slept or the
// process was not running is shown once, when the process notices). Notifications carry the actions
// "Snooze 1 hour" and "Done"; the user's answer comes back as a ReminderAction.
//
// Every request and every shown notification carries the identity of its vault (the vault's root): an
// answer to a notification of a vault that is not open is refused, so it can never rewrite a note of
// another vault with the same relative path.
//
// Without a notification service (no session bus: tests, headless runs) every operation is a no-op and
// nothing is read or written. Main thread only; the notes read for notification bodies are read on a
// worker thread that the destructor waits for.

#include "Reminders/NotificationDelivery.h"
#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderSchedule.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class Vault;

// The user's answer to a reminder notification.
struct ReminderAction {
    enum class Kind { snooze, done };
    QString path; // vault-relative path of the note
    Kind kind = Kind::snooze;
    QString vault; // root of the vault the notification belongs to
    friend bool operator==(const ReminderAction&, const ReminderAction&) = default;
};

class ReminderCenter final : public QObject {
    Q_OBJECT
public:
    inline static const QString appName = QStringLiteral("Vesk");
    inline static const QString category = QStringLiteral("vesk.reminder");
    inline static const QString thread = QStringLiteral("vesk.reminders");
    inline static const QString snoozeAction = QStringLiteral("vesk.snooze");
    inline static const QString doneAction = QStringLiteral("vesk.done");
    inline static const QString defaultAction = QStringLiteral("default");
    inline static const QString fallbackBody = QStringLiteral("Open the note");
    static constexpr int cap = 60;

    // One request the center holds until it falls due.
    struct Request {
        QString identifier;
        QString vault;
        QString path;
        QString title;
        QString body;
        DateComponents components; // what the trigger matches
        bool repeats = false;
        QDateTime fires; // when it is shown next
        friend bool operator==(const Request&, const Request&) = default;
    };
    // A notification shown and not yet gone.
    struct Delivered {
        quint32 id = 0;
        QString identifier;
        QString vault;
        QString path;
        friend bool operator==(const Delivered&, const Delivered&) = default;
    };

    struct Options {
        QString storePath = defaultStorePath();
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
        std::function<ReminderCalendar()> calendar = [] { return ReminderCalendar::current(); };
        int debounceMs = 300;
        // The longest the due check sleeps: a clock jump or a suspend is noticed within this time.
        int maxWaitMs = 60 * 1000;
    };

    // "Vesk/Reminders/pending.json" in the per-device data folder.
    static QString defaultStorePath();

    // The delivery is not owned and must outlive the center. Loads the stored requests when it is available.
    ReminderCenter(NotificationDelivery* delivery, Options options, QObject* parent = nullptr);
    ~ReminderCenter() override;

    // Whether a notification service was found; false makes every operation a no-op.
    bool isActive() const { return m_active; }

    // Desktop notifications need no permission; the flag only records that the flow ran.
    void requestPermissionIfNeeded();
    bool permissionAsked() const { return m_permissionAsked; }
    // The actions travel with every notification; the flag records the registration.
    void registerCategory();

    // Hands over the open vault's reminder list; after the debounce it is reconciled with the pending
    // requests, one reconciliation at a time, in the order of the calls.
    void sync(std::vector<NoteIndexReminder> reminders, const Vault& vault);
    // The vault now open (empty: none); answers for other vaults are refused.
    void setOpenVault(const QString& root);
    // A one-off notification for a note of the open vault at `until` ("snooze:" + path), replacing an
    // earlier snooze of the note.
    void snooze(const QString& path, const QDateTime& until, const QString& title, const QString& body);
    // Removes the note's pending snooze; a snooze already shown stays.
    void cancelSnooze(const QString& path);

    // Shows every request due at the clock's time, once, and moves repeating ones on. Runs from the timer.
    void deliverDue();

    const std::vector<Request>& pending() const { return m_pending; }
    const std::vector<Delivered>& delivered() const { return m_delivered; }
    std::optional<std::pair<std::vector<NoteIndexReminder>, QString>> lastSynced() const { return m_lastSynced; }

Q_SIGNALS:
    void reminderActionRequested(const vesk::ReminderAction& action);
    // The notification itself was clicked: open the note.
    void openNoteRequested(const QString& vaultRoot, const QString& path);
    // A reconciliation ended (tests wait for it).
    void applied();

private:
    struct ApplyJob {
        std::vector<NoteIndexReminder> reminders;
        QString vaultRoot;
    };

    void startNextApply();
    void finishApply(const ApplyJob& job, std::vector<NoteReminder::Scheduled> add, QHash<QString, QString> summaries);
    void show(const Request& request);
    void closeDelivered(const std::function<bool(const Delivered&)>& which);
    void onAction(quint32 id, const QString& key);
    void onClosed(quint32 id);
    void scheduleTimer();
    void load();
    void save() const;
    QDateTime firstFire(const DateComponents& components, bool repeats, const QDateTime& now,
                        const ReminderCalendar& calendar) const;

    NotificationDelivery* m_delivery;
    Options m_options;
    bool m_active = false;
    bool m_permissionAsked = false;
    bool m_categoryRegistered = false;
    QString m_openVault;
    std::optional<std::pair<std::vector<NoteIndexReminder>, QString>> m_lastSynced;
    std::vector<Request> m_pending;
    std::vector<Delivered> m_delivered;
    QTimer m_debounce;
    QTimer m_due;
    std::deque<ApplyJob> m_applyQueue;
    bool m_applying = false;
    QThreadPool m_readers;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::ReminderAction)
