#pragma once

// The reminder bell of the note pane's toolbar: whether the open note has a reminder in its own frontmatter,
// when it is due, and the reminder popover through which it is set, changed or removed. The bell writes
// nothing itself: every choice goes to NotePaneModel::setReminder, which rewrites the note's text and saves
// it through the pane's save road. Main thread only.

#include "Model/NotePane/NotePaneModel.h"

#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderPopover.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace vesk {


class ReminderBell final : public QToolButton {
    Q_OBJECT
public:
    explicit ReminderBell(NotePaneModel& model, QWidget* parent = nullptr);

    struct Look {
        bool hasReminder = false;
        QString summary;
        bool overdue = false;
        QString accessibleName;
        QString help;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look() const;
    ReminderPopover* popover() const { return m_popover; }
    // The time the bell describes against (tests fix it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    void refresh();

private:
    void showPopover(bool shown);

    NotePaneModel& m_model;
    QPointer<ReminderPopover> m_popover;
};

} // namespace vesk
