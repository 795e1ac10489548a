#pragma once

// The panel in which the user gives the open note a reminder, changes it or removes it: the current
// reminder in words (with a warning when the note reads as a kept copy whose reminder is not scheduled),
// preset rows, a phrase field, a date-and-time picker and, for a note with a reminder, "Remove reminder".
//
// It holds no reference to the vault, the note or the index and writes nothing: it reports a chosen moment
// through `onSet` and the wish to remove the reminder through `onRemove`, and the presenter rewrites the
// note and closes the panel (the panel never closes itself). `now` is taken once, when the panel is made:
// the presets and every description use it; a submitted phrase is read against the time of submission.
// Main thread only.

#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderCalendar.h"
#include "Reminders/ReminderPhrases.h"

#include <QColor>
#include <QDateTime>
#include <QFrame>
#include <QLocale>

#include <functional>
#include <optional>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vesk {

// Where the popover takes the time, the calendar and the locale from (tests fix them).
struct ReminderPopoverEnvironment {
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<ReminderCalendar()> calendar = [] { return ReminderCalendar::current(); };
    QLocale locale = QLocale::system();
};

class ReminderPopover final : public QFrame {
    Q_OBJECT
public:
    using Environment = ReminderPopoverEnvironment;

    static constexpr int fixedWidth = 280;
    inline static const QColor overdueColour = QColor(255, 149, 0);
    inline static const QColor destructiveColour = QColor(255, 59, 48);

    ReminderPopover(std::optional<QDateTime> current, std::optional<NoteReminder::Repeat> rule,
                    std::optional<QString> silencedCopyOf, std::function<void(const QDateTime&)> onSet,
                    std::function<void()> onRemove, Environment environment = {}, QWidget* parent = nullptr);

    const QDateTime& now() const { return m_now; }
    const std::optional<NoteReminder::PhraseIntent>& intent() const { return m_intent; }
    QDateTime picked() const;

private:
    void parsePhrase();
    void showFeedback();
    QLabel* secondaryLabel(const QString& text, bool caption);
    QPushButton* smallButton(const QString& text, bool destructive);

    std::optional<QDateTime> m_current;
    std::optional<NoteReminder::Repeat> m_rule;
    std::optional<QString> m_silencedCopyOf;
    std::function<void(const QDateTime&)> m_onSet;
    std::function<void()> m_onRemove;
    Environment m_environment;
    ReminderCalendar m_calendar;
    QDateTime m_now;

    std::optional<NoteReminder::PhraseIntent> m_intent;
    QLineEdit* m_phrase = nullptr;
    QWidget* m_feedback = nullptr;
    QHBoxLayout* m_feedbackLayout = nullptr;
    QDateTimeEdit* m_picker = nullptr;
};

} // namespace vesk
