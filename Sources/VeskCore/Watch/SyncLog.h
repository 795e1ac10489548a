#pragma once

// The sync log: a small, bounded diary of the sync machinery. It keeps the most recent events (at most
// 50), the most recent notes that a refresh pass saw in the vault listing for the first time ("arrivals",
// at most 20, each with its pass's trigger and how long after the file's modification date it was seen),
// and the last showing and dismissal of the folder picker. A log can be merged with a saved copy of
// itself and stored as JSON.
//
// A plain value without locks: its owner serialises access.

#include "Support/Error.h"
#include "Vault/Note.h"
#include "Watch/FolderAsk.h"
#include "Watch/SyncSchedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

struct SyncEvent {
    QDateTime at;
    QString kind;   // "picker", "pass", ...
    QString detail;

    friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

// A note seen in the listing for the first time.
struct SyncArrival {
    QString name;     // vault-relative path
    QString trigger;  // name of the trigger of the pass that saw it
    QDateTime seenAt; // time of that pass
    double latency = 0; // seconds from the file's modification date to seenAt; negative when after it
    bool afterPicker = false; // the folder picker's window covered seenAt

    friend bool operator==(const SyncArrival&, const SyncArrival&) = default;
};

// The folder picker's last showing and dismissal.
struct PickerTimes {
    std::optional<QDateTime> shown;
    std::optional<QDateTime> dismissed;
    std::optional<QString> outcome; // "opened" or "cancelled"; cleared by a new showing

    // How long after a dismissal, and after a showing that was never dismissed, the window still covers.
    static constexpr double afterWindow = 30; // seconds
    static constexpr double openLimit = 600;  // seconds

    // Whether the picker's window covers the moment (all bounds inclusive).
    bool covers(const QDateTime& date) const;

    friend bool operator==(const PickerTimes&, const PickerTimes&) = default;
};

// SyncLog::encoded() failed: a value that JSON cannot hold.
class SyncLogEncodingError : public Error {
public:
    explicit SyncLogEncodingError(const QString& description) : Error(description) {}
};

struct SyncLog {
    static constexpr int eventLimit = 50;
    static constexpr int arrivalLimit = 20;

    std::vector<SyncEvent> events;     // oldest first
    std::vector<SyncArrival> arrivals; // oldest first
    PickerTimes picker;

    void note(const QString& kind, const QString& detail, const QDateTime& at);
    void pickerShown(const QDateTime& at);
    // `opened`: true when the picker opened a folder, false when cancelled, absent when unknown.
    void pickerDismissed(std::optional<bool> opened, const QDateTime& at);
    // Records one refresh pass: its arrivals, and an event unless it was an applied, quiet poll or push
    // pass. `changed` is absent when unknown.
    void recordPass(SyncTrigger trigger, const std::vector<Note>& arrived, const std::vector<FolderAsk>& asks,
                    qint64 notes, std::optional<qint64> changed, double duration, bool applied,
                    const QDateTime& at);
    // Puts a saved log's history in front of this one's (within the limits); takes the saved picker when
    // this log's picker was never shown nor dismissed.
    void restore(const SyncLog& saved);

    // Pretty-printed JSON with sorted keys, dates in whole seconds UTC ("2026-03-01T09:30:00Z"). Throws
    // SyncLogEncodingError for a latency that is not a finite number; the log is unchanged.
    QByteArray encoded() const;
    // The log held in the data, or absent for anything that is not its stored form. Lists are not trimmed.
    static std::optional<SyncLog> decoded(const QByteArray& data);

    // The notes whose paths are not in `seen`, in order; none when `seen` is absent.
    static std::vector<Note> newlyListed(const std::vector<Note>& notes, const std::optional<QSet<QString>>& seen);

    friend bool operator==(const SyncLog&, const SyncLog&) = default;
};

namespace SyncDates {
// "yyyy-MM-ddTHH:mm:ssZ" in UTC, fractions of a second dropped.
QString iso8601(const QDateTime& date);
// The internet date-time form without fractions: "Z" or a "+hh:mm"/"-hh:mm" offset; absent otherwise.
std::optional<QDateTime> parseIso8601(const QString& text);
} // namespace SyncDates

} // namespace vesk
