#pragma once

// The one-line row of a note in every sidebar list: icon, title, a bell when the note has a reminder, and a
// caption with the reminder's time or how long ago the note changed (with its folder where the list asks),
// and, in the search results, up to two lines of the hit's snippet with the matched parts highlighted
// (RowPassage).
//
// A list model gives each row the note (NoteRow::noteRole, a QVariant of NoteRowData); the delegate draws it.
// Reminders come from one look-up per list, `NoteRowReminders`, rebuilt when the session publishes a new
// reminder list (first reminder of each path), instead of one subscription per row; the captions' calendar
// is made once for each such list. Main thread only.

#include "Index/SearchHit.h"
#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderSchedule.h"
#include "Vault/Note.h"
#include "Views/ListRowDelegate.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vesk {

class VaultSession;
class Workspace;

struct NoteRowData {
    Note note;
    QString icon; // the note's icon symbol, empty for none
    // Set where the list decides per row (the sidebar's sections); otherwise the delegate's options hold.
    std::optional<bool> showFolder;
    std::optional<bool> emphasiseOverdue;
    // A search result's snippet and the parts of it the search matched (the hit's ranges); empty elsewhere.
    QString passage;
    std::vector<HighlightRange> highlights;
};

// The reminders of the open vault by note path.
class NoteRowReminders final : public QObject {
    Q_OBJECT
public:
    explicit NoteRowReminders(QObject* parent = nullptr);
    // Follows this session's published list (none: no reminders).
    void follow(VaultSession* session);
    // Replaces the list directly (what the session publishes).
    void setReminders(const std::vector<NoteIndexReminder>& reminders);
    std::optional<NoteIndexReminder> reminder(const QString& path) const;

Q_SIGNALS:
    void changed();

private:
    QPointer<VaultSession> m_session;
    QMetaObject::Connection m_connection;
    QHash<QString, NoteIndexReminder> m_byPath;
};

class NoteRowDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int noteRole = Qt::UserRole + 40;

    struct Options {
        bool showFolder = false;
        bool emphasiseOverdue = false;
    };
    // The clock, calendar and locale of the captions (tests fix them).
    struct Environment {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::function<ReminderCalendar()> calendar = [] { return ReminderCalendar::current(); };
        QLocale locale = QLocale::system();
    };

    NoteRowDelegate(const NoteRowReminders& reminders, Options options, QObject* parent = nullptr);
    void setEnvironment(Environment environment);

    // What a row shows, without drawing it.
    struct Look {
        QString title;
        QString caption;
        bool bell = false;
        bool bellOrange = false;
        bool captionOrange = false;
        QString icon;
        QString passage; // empty: no passage lines
    };
    Look look(const NoteRowData& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The calendar of the reminder captions, made once per reminder list (and environment) rather than once
    // per row painted: making one loads the time zone's rules.
    const ReminderCalendar& calendar() const;

    const NoteRowReminders& m_reminders;
    Options m_options;
    Environment m_environment;
    mutable std::optional<ReminderCalendar> m_calendar;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::NoteRowData)
