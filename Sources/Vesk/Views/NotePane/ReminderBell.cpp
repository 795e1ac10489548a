/*
 * Shows the open note's reminder on a toolbar button and opens the popover that edits it. Clicks
 * and popover choices go to the model, and the model's signals lead back here: one opens or closes
 * the popover, the others recompute icon, text and colour from the note's text. The bell therefore
 * keeps no copy of the reminder, and the model's flag decides whether the popover should be open.
 */
#include "Views/NotePane/ReminderBell.h"

#include "Reminders/ReminderPopover.h"

#include <QApplication>
#include "Views/SymbolIcon.h"

#include "Reminders/NoteReminder.h"
#include "Reminders/ReminderDescriptions.h"

namespace vesk {

ReminderBell::ReminderBell(NotePaneModel& model, QWidget* parent) : QToolButton(parent), m_model(model)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    // A click only flips the model's flag; the popover follows from showReminderChanged, so a
    // change of the flag made elsewhere takes the same path.
    connect(this, &QToolButton::clicked, this, [this] { m_model.setShowReminder(!m_model.showReminder()); });
    connect(&model, &NotePaneModel::showReminderChanged, this, [this] { showPopover(m_model.showReminder()); });
    for (auto signal : {&NotePaneModel::textReplaced, &NotePaneModel::stateChanged})
        connect(&model, signal, this, &ReminderBell::refresh);
    refresh();
}

ReminderBell::Look ReminderBell::look() const
{
    Look look;
    const ReminderCalendar calendar = ReminderCalendar::current();
    const std::optional<QDateTime> reminder =
        m_model.state().isLoaded() ? NoteReminder::reminder(m_model.text(), calendar) : std::nullopt;
    if (!reminder) {
        look.accessibleName = tr("Add reminder");
        look.help = tr("Remind me about this note");
        return look;
    }
    const std::optional<NoteReminder::Repeat> rule = NoteReminder::repeatRule(m_model.text());
    const QDateTime now = this->now();
    look.hasReminder = true;
    // A repeating reminder is never overdue. A single one due at 09:00 is overdue at 09:01 but not
    // at 09:00 exactly.
    look.overdue = !rule && *reminder < now;
    look.summary = NoteReminder::describe(*reminder, rule, now, calendar, QLocale::system());
    look.accessibleName = tr("Reminder, ") + look.summary;
    look.help = tr("Change or remove the reminder");
    return look;
}

void ReminderBell::refresh()
{
    const Look look = this->look();
    setIcon(SymbolIcon::icon(look.hasReminder ? QStringLiteral("bell.fill") : QStringLiteral("bell")));
    // The icon has to be set first, because the emoji stands in only when no icon could be loaded.
    setText(look.hasReminder ? look.summary : (icon().isNull() ? QStringLiteral("🔔") : QString()));
    QPalette palette = this->palette();
    // The button's own palette may still hold the orange of an earlier refresh, so the normal
    // colour is taken from the application.
    palette.setColor(QPalette::ButtonText, look.overdue ? QColor(255, 149, 0) : QApplication::palette().color(QPalette::ButtonText));
    setPalette(palette);
    setAccessibleName(look.accessibleName);
    setToolTip(look.help);
    setEnabled(m_model.state().isLoaded());
}

void ReminderBell::showPopover(bool shown)
{
    if (!shown) {
        if (m_popover) {
            m_popover->close();
            m_popover->deleteLater();
        }
        return;
    }
    if (m_popover)
        return;
    const ReminderCalendar calendar = ReminderCalendar::current();
    const bool loaded = m_model.state().isLoaded();
    const std::optional<QDateTime> current = loaded ? NoteReminder::reminder(m_model.text(), calendar) : std::nullopt;
    const std::optional<NoteReminder::Repeat> rule = current ? NoteReminder::repeatRule(m_model.text()) : std::nullopt;
    std::optional<QString> silenced;
    NoteStore* store = m_model.host().store();
    // The store is asked only when it is not indexing and the note has both a reminder and a path;
    // otherwise the popover gets no silenced copy.
    if (current && store && !store->indexing() && m_model.loadedPath())
        silenced = store->silencedCopy(*m_model.loadedPath());
    NotePaneModel* model = &m_model;
    m_popover = new ReminderPopover(
        current, rule, silenced, [model](const QDateTime& date) { model->setReminder(date); },
        [model] { model->setReminder(std::nullopt); }, {}, this);
    m_popover->setWindowFlags(Qt::Popup);
    // A popup also closes on a click outside it, without the bell being pressed. Deletion on close
    // then clears the model's flag, so the next click opens the popover again instead of only
    // resetting the flag.
    connect(m_popover, &QObject::destroyed, this, [this] { m_model.setShowReminder(false); });
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // As a popup it is a top-level window despite its parent, so it needs screen coordinates: here
    // the bell's lower left corner.
    m_popover->move(mapToGlobal(QPoint(0, height())));
    m_popover->show();
}

} // namespace vesk
