/*
 * Keeps a per-path table of reminders and paints note rows from it. A session's list flows through
 * follow() and setReminders() into the table, and its changed() signal makes the delegate drop its
 * cached calendar. For each row, look() settles texts, icon and colours without drawing, and
 * paint() puts them on screen. paint() and sizeHint() share the same margins, icon width and line
 * heights, so a change to one must be made in the other.
 */
#include "Views/Sidebar/NoteRow.h"

#include "Model/NotePane/NotePaneTexts.h"
#include "Views/RowPassage.h"
#include "Views/SymbolIcon.h"
#include "Model/Session/VaultSession.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {
const QColor orange(255, 149, 0);
}

NoteRowReminders::NoteRowReminders(QObject* parent) : QObject(parent) {}

// Drops the old connection first, so a previous session can no longer overwrite the table. The new
// list is loaded at once rather than at the next signal, and a null session empties the table.
void NoteRowReminders::follow(VaultSession* session)
{
    if (m_connection)
        disconnect(m_connection);
    m_session = session;
    if (session) {
        // Goes through the guarded m_session instead of the raw parameter, so a vanished session
        // reads as an empty list.
        m_connection = connect(session, &VaultSession::remindersChanged, this,
                               [this] { setReminders(m_session ? m_session->reminders() : std::vector<NoteIndexReminder>{}); });
        setReminders(session->reminders());
    } else {
        setReminders({});
    }
}

void NoteRowReminders::setReminders(const std::vector<NoteIndexReminder>& reminders)
{
    // The first entry of a path wins: with reminders for a.md at 9:00 and then a.md at 12:00 in
    // the list, the row shows 9:00.
    QHash<QString, NoteIndexReminder> byPath;
    for (const NoteIndexReminder& reminder : reminders)
        if (!byPath.contains(reminder.path))
            byPath.insert(reminder.path, reminder);
    // An equal table emits nothing, which spares listeners a refresh and keeps the delegate's
    // calendar.
    if (byPath == m_byPath)
        return;
    m_byPath = std::move(byPath);
    Q_EMIT changed();
}

std::optional<NoteIndexReminder> NoteRowReminders::reminder(const QString& path) const
{
    const auto it = m_byPath.constFind(path);
    return it == m_byPath.constEnd() ? std::nullopt : std::optional<NoteIndexReminder>(*it);
}

// The delegate stores a reference to `reminders`, which must therefore outlive it.
NoteRowDelegate::NoteRowDelegate(const NoteRowReminders& reminders, Options options, QObject* parent)
    : ListRowDelegate(parent), m_reminders(reminders), m_options(options)
{
    // A new reminder list is a new moment to look at the time zone (the user may have moved).
    connect(&m_reminders, &NoteRowReminders::changed, this, [this] { m_calendar.reset(); });
}

void NoteRowDelegate::setEnvironment(Environment environment)
{
    m_environment = std::move(environment);
    // The cached calendar came from the previous environment's factory; the next caption makes one
    // from the new factory.
    m_calendar.reset();
}

const ReminderCalendar& NoteRowDelegate::calendar() const
{
    if (!m_calendar)
        m_calendar = m_environment.calendar();
    return *m_calendar;
}

NoteRowDelegate::Look NoteRowDelegate::look(const NoteRowData& row) const
{
    // The time is read once, so the overdue colour and the caption's wording agree even at the
    // minute a reminder falls due.
    const QDateTime now = m_environment.now();
    const std::optional<NoteIndexReminder> reminder = m_reminders.reminder(row.note.relativePath);
    const bool overdue = NoteRowText::overdue(reminder, now);
    Look look;
    look.title = row.note.title;
    look.caption =
        NoteRowText::caption(row.note, row.showFolder.value_or(m_options.showFolder), reminder, now, calendar(), m_environment.locale);
    look.bell = reminder.has_value();
    look.bellOrange = overdue;
    // An overdue reminder turns the bell orange in every list, but the caption only where the row,
    // or failing that the delegate's options, asks for emphasis.
    look.captionOrange = overdue && row.emphasiseOverdue.value_or(m_options.emphasiseOverdue);
    // An icon that cannot be drawn becomes empty here, so paint() leaves no indent for it.
    look.icon = SymbolIcon::available(row.icon) ? row.icon : QString();
    look.passage = row.passage;
    return look;
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const NoteRowData row = index.data(noteRole).value<NoteRowData>();
    const Look look = this->look(row);
    const auto [primary, secondary] = paintBackground(painter, option, index);

    painter->save();
    // Takes 6 pixels off each side and 2 off top and bottom: a row 200 wide leaves 188 for its
    // content, the same 12 that sizeHint() subtracts.
    QRect area = option.rect.adjusted(6, 2, -6, -2);
    if (!look.icon.isEmpty()) {
        SymbolIcon::icon(look.icon).paint(painter, QRect(area.left(), area.center().y() - 8, 16, 16));
        area.setLeft(area.left() + 16 + 6);
    }
    const QFont titleFont = option.font;
    const QFont captionFont = ListRowDelegate::captionFont(option.font);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int titleHeight = titleMetrics.height();
    QRect titleRect(area.left(), area.top(), area.width(), titleHeight);
    int bellWidth = 0;
    const QString bell = QStringLiteral("🔔");
    const bool bellInFont = captionMetrics.inFontUcs4(0x1F514);
    // Room for the bell plus a gap of 4, reserved before the title is shortened. If the font lacks
    // the glyph, the caption's height stands in for its width.
    if (look.bell)
        bellWidth = (bellInFont ? captionMetrics.horizontalAdvance(bell) : captionMetrics.height()) + 4;
    painter->setFont(titleFont);
    painter->setPen(primary);
    // The bell follows the shortened text, not the row's edge. With 188 pixels and a bellWidth of
    // 20, the title gets at most 168; the bell starts 4 further on and its 16 pixels end exactly
    // at 188.
    const QString title = titleMetrics.elidedText(look.title, Qt::ElideMiddle, titleRect.width() - bellWidth);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (look.bell) {
        const QRect bellRect(titleRect.left() + titleMetrics.horizontalAdvance(title) + 4, titleRect.top(), bellWidth,
                             titleHeight);
        const QColor bellColour = look.bellOrange ? orange : secondary;
        if (bellInFont) {
            painter->setFont(captionFont);
            painter->setPen(bellColour);
            painter->drawText(bellRect, Qt::AlignLeft | Qt::AlignVCenter, bell);
        } else {
            // Without a font that has the bell, a small drawn one: dome, rim and clapper.
            const qreal size = qMin<qreal>(bellRect.height() * 0.7, bellWidth - 4);
            const QRectF box(bellRect.left(), bellRect.center().y() - size / 2, size, size);
            QPainterPath shape;
            // The outline is given in fractions of `size`, so the bell scales with the row's font.
            // The two curves mirror each other about the centre, and closing the path draws the
            // rim.
            shape.moveTo(box.left() + size * 0.15, box.top() + size * 0.78);
            shape.cubicTo(box.left() + size * 0.25, box.top() + size * 0.6, box.left() + size * 0.15, box.top(),
                          box.center().x(), box.top());
            shape.cubicTo(box.right() - size * 0.15, box.top(), box.right() - size * 0.25, box.top() + size * 0.6,
                          box.right() - size * 0.15, box.top() + size * 0.78);
            shape.closeSubpath();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(bellColour);
            painter->drawPath(shape);
            painter->drawEllipse(QPointF(box.center().x(), box.top() + size * 0.9), size * 0.1, size * 0.1);
        }
    }
    painter->setFont(captionFont);
    painter->setPen(look.captionOrange ? orange : secondary);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to start just below the
    // title.
    const QRect captionRect(area.left(), titleRect.bottom() + 1, area.width(), captionMetrics.height());
    painter->drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(look.caption, Qt::ElideRight, captionRect.width()));
    // A search result's passage, fainter than the caption, with what the search matched highlighted.
    QColor tertiary = secondary;
    // Scales the existing opacity instead of setting a fixed one: a secondary colour at 0.6 gives
    // 0.42.
    tertiary.setAlphaF(secondary.alphaF() * 0.7f);
    const QColor marked = RowPassage::highlightBackground(option.palette, option.state & QStyle::State_Selected);
    int top = captionRect.bottom() + 1;
    for (const RowPassage::Line& line : RowPassage::lines(look.passage, row.highlights, captionFont, area.width())) {
        RowPassage::paint(painter, QRect(area.left(), top + 1, area.width(), captionMetrics.height()), line, captionFont,
                          tertiary, primary, marked);
        // Advances by the line height plus the 1 pixel gap, matching the `caption` step in
        // sizeHint().
        top += captionMetrics.height() + 1;
    }
    // Undoes the font, pen, brush and antialiasing set above, so the next row starts with the
    // painter as it was handed over.
    painter->restore();
}

// Height is the title, one caption line, the passage lines and 4 for the margins. With a title of
// 17 and a caption of 14 + 1, two passage lines give 17 + 15 * 3 + 4 = 66.
QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFont small = captionFont(option.font);
    const int caption = QFontMetrics(small).height() + 1;
    // A search result's passage: as many lines as it takes at the row's width, two before the width is known.
    const NoteRowData row = index.data(noteRole).value<NoteRowData>();
    const QString& passage = row.passage;
    // The text width paint() will have: a row 200 wide with a drawable icon leaves 200 - 12 - 22 =
    // 166. A different width here could wrap the passage into another number of lines than is
    // painted.
    const int width = option.rect.width() - 12 - (SymbolIcon::available(row.icon) ? 16 + 6 : 0);
    const qsizetype passageLines = passage.isEmpty() ? 0
        : width > 0                                  ? qsizetype(RowPassage::lines(passage, {}, small, width).size())
                                                     : 2;
    return QSize(200, QFontMetrics(option.font).height() + caption * int(1 + passageLines) + 4);
}

} // namespace vesk
