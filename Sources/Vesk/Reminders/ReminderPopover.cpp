/*
 * Builds a small form for one note's reminder, offering three ways to a date: a quick pick, a
 * typed phrase and a date picker. Each ends in the onSet callback, and removal ends in onRemove;
 * nothing here stores or schedules a reminder, or updates the current one after a callback. The
 * constructor lays out the sections from top to bottom according to whether a reminder exists.
 * Afterwards only the feedback row is rebuilt: Return in the phrase field runs parsePhrase(),
 * which sets m_intent, and showFeedback() turns that into a text or a button.
 */
#include "Reminders/ReminderPopover.h"

#include "Reminders/ReminderDescriptions.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace vesk {

namespace {

// One point smaller than the base and medium in weight, so 10 becomes 9. A font sized in pixels
// reports a point size of -1 and keeps its size, since subtracting would give an invalid one.
QFont calloutFont(const QFont& base)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() - 1);
    font.setWeight(QFont::Medium);
    return font;
}

// Two points smaller, so 10 becomes 8, with the weight unchanged and the same exception for pixel
// sizes.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() - 2);
    return font;
}

// Widgets draw their text with different palette roles: labels use WindowText, buttons ButtonText
// and input fields Text. Setting all three lets one helper serve any of them. It starts from the
// widget's own palette, so the other colours stay.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A filled bell, drawn so that it needs no icon theme.
QPixmap bellPixmap(const QColor& colour, int size)
{
    // A new pixmap's content is undefined, so it is cleared before painting; whatever the bell
    // does not cover stays see-through.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // All coordinates are fractions of the size. At 20 pixels the top is at (10, 2), the rim runs
    // from 2.4 to 17.6 at height 15, and the clapper is a circle of radius 2 around (10, 16.8),
    // just touching into the rim.
    const qreal s = size;
    QPainterPath bell;
    bell.moveTo(0.5 * s, 0.1 * s);
    bell.cubicTo(0.25 * s, 0.1 * s, 0.22 * s, 0.35 * s, 0.22 * s, 0.55 * s);
    bell.lineTo(0.12 * s, 0.75 * s);
    bell.lineTo(0.88 * s, 0.75 * s);
    bell.lineTo(0.78 * s, 0.55 * s);
    bell.cubicTo(0.78 * s, 0.35 * s, 0.75 * s, 0.1 * s, 0.5 * s, 0.1 * s);
    painter.drawPath(bell);
    painter.drawEllipse(QPointF(0.5 * s, 0.84 * s), 0.1 * s, 0.1 * s);
    return pixmap;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The calendar and the time are read from m_environment, because the parameter has been moved from
// by then; m_environment must therefore be declared before both members. m_now is taken once, so
// the header, the overdue test and the quick picks all refer to the same instant.
ReminderPopover::ReminderPopover(std::optional<QDateTime> current, std::optional<NoteReminder::Repeat> rule,
                                 std::optional<QString> silencedCopyOf, std::function<void(const QDateTime&)> onSet,
                                 std::function<void()> onRemove, Environment environment, QWidget* parent)
    : QFrame(parent)
    , m_current(std::move(current))
    , m_rule(rule)
    , m_silencedCopyOf(std::move(silencedCopyOf))
    , m_onSet(std::move(onSet))
    , m_onRemove(std::move(onRemove))
    , m_environment(std::move(environment))
    , m_calendar(m_environment.calendar())
    , m_now(m_environment.clock())
{
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(14, 14, 14, 14);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeading);

    const std::vector<NoteReminder::QuickPick> picks = NoteReminder::quickPicks(m_now, m_calendar);

    // 1. Header.
    if (m_current) {
        auto* header = new QWidget(this);
        header->setObjectName(QStringLiteral("header"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // Only a reminder without a repeat rule can be overdue; a repeating one may well have a
        // start in the past. A reminder due exactly at m_now does not count yet.
        const bool overdue = !m_rule && *m_current < m_now;
        auto* text = new QLabel(NoteReminder::describe(*m_current, m_rule, m_now, m_calendar, m_environment.locale),
                                header);
        text->setObjectName(QStringLiteral("headerText"));
        text->setFont(calloutFont(font()));
        if (overdue)
            setTextColour(text, overdueColour);
        auto* bell = new QLabel(header);
        bell->setObjectName(QStringLiteral("bell"));
        // The bell takes its height from the text's font and its colour from the text's palette,
        // so it has to be drawn after the overdue colour is set.
        const int size = QFontMetrics(text->font()).height();
        bell->setPixmap(bellPixmap(text->palette().color(QPalette::WindowText), size));
        row->addWidget(bell);
        row->addWidget(text, 1);
        column->addWidget(header);
        // Shown only along with a current reminder; without one, the name of the copied note is
        // ignored.
        if (m_silencedCopyOf) {
            auto* warning = new QLabel(tr("Not scheduled: this reads as a copy of \u201C") + *m_silencedCopyOf
                                           + QStringLiteral("\u201D"),
                                       this);
            warning->setObjectName(QStringLiteral("silencedWarning"));
            warning->setWordWrap(true);
            warning->setFont(captionFont(font()));
            setTextColour(warning, overdueColour);
            warning->setToolTip(QStringLiteral(
                "Vesk leaves out a copy's reminder while its note is beside it. Rename this note to have it ring."));
            column->addWidget(warning);
        }
    } else {
        auto* title = new QLabel(tr("Remind me"), this);
        title->setObjectName(QStringLiteral("headerText"));
        title->setFont(calloutFont(font()));
        column->addWidget(title);
    }

    // 2. Quick picks.
    auto* pickList = new QWidget(this);
    pickList->setObjectName(QStringLiteral("quickPicks"));
    auto* pickColumn = new QVBoxLayout(pickList);
    pickColumn->setContentsMargins(0, 0, 0, 0);
    pickColumn->setSpacing(2);
    for (const NoteReminder::QuickPick& pick : picks) {
        auto* button = new QPushButton(pickList);
        button->setObjectName(QStringLiteral("quickPick"));
        // The button has no text of its own, only labels laid over it, so it needs a name for
        // screen readers.
        button->setAccessibleName(pick.label);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 3, 0, 3);
        auto* label = new QLabel(pick.label, button);
        label->setObjectName(QStringLiteral("label"));
        auto* when = secondaryLabel(NoteReminder::describe(pick.date, m_now, m_calendar, m_environment.locale), false);
        // secondaryLabel() creates its label under the popover; this one belongs to its button.
        when->setParent(button);
        when->setObjectName(QStringLiteral("description"));
        // The labels cover the button, so clicks must pass through them to reach it.
        for (QLabel* l : {label, when})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(when);
        // A push button sizes itself by its own text, which is empty here, and not by its layout.
        // The row's hint includes the margins of 3 above and below, so labels 17 high give 23.
        button->setMinimumHeight(row->sizeHint().height());
        // The handler needs its own copy, as pick refers into a list that is gone once the
        // constructor returns.
        const QDateTime date = pick.date;
        connect(button, &QPushButton::clicked, this, [this, date] { m_onSet(date); });
        pickColumn->addWidget(button);
    }
    column->addWidget(pickList);

    // 3-4. Phrase.
    column->addWidget(divider(this));
    auto* phraseSection = new QWidget(this);
    auto* phraseColumn = new QVBoxLayout(phraseSection);
    phraseColumn->setContentsMargins(0, 0, 0, 0);
    phraseColumn->setSpacing(4);
    m_phrase = new QLineEdit(phraseSection);
    m_phrase->setObjectName(QStringLiteral("phrase"));
    m_phrase->setPlaceholderText(tr("Or type: tomorrow 3pm, in 2 hours"));
    // The phrase is read on Return, not while typing, so the feedback stays as it was until then.
    connect(m_phrase, &QLineEdit::returnPressed, this, &ReminderPopover::parsePhrase);
    phraseColumn->addWidget(m_phrase);
    m_feedback = new QWidget(phraseSection);
    m_feedback->setObjectName(QStringLiteral("feedback"));
    m_feedbackLayout = new QHBoxLayout(m_feedback);
    m_feedbackLayout->setContentsMargins(0, 0, 0, 0);
    m_feedback->hide();
    phraseColumn->addWidget(m_feedback);
    column->addWidget(phraseSection);

    // 5-6. Picker.
    column->addWidget(divider(this));
    auto* pickerRow = new QHBoxLayout;
    m_picker = new QDateTimeEdit(this);
    m_picker->setObjectName(QStringLiteral("picker"));
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(m_environment.locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    // The range comes before the value, because setDateTime() keeps to the range in force. The
    // widget's default range begins in 1752, which would not admit earlier dates.
    m_picker->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    m_picker->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    // Starts from the current reminder, otherwise from the first quick pick, and from the present
    // time if there are no picks.
    const QDateTime initial = m_current ? *m_current : (picks.empty() ? m_now : picks.front().date);
    m_picker->setDateTime(initial.toLocalTime());
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    auto* setPicked = smallButton(tr("Set"), false);
    setPicked->setObjectName(QStringLiteral("setPicked"));
    // The picker is read at the click, so later edits count, unlike the dates fixed in the quick
    // picks.
    connect(setPicked, &QPushButton::clicked, this, [this] { m_onSet(picked()); });
    pickerRow->addWidget(setPicked);
    column->addLayout(pickerRow);

    // 7. Removal.
    if (m_current) {
        column->addWidget(divider(this));
        auto* remove = new QPushButton(tr("Remove reminder"), this);
        remove->setObjectName(QStringLiteral("removeReminder"));
        remove->setFlat(true);
        setTextColour(remove, destructiveColour);
        connect(remove, &QPushButton::clicked, this, [this] { m_onRemove(); });
        column->addWidget(remove, 0, Qt::AlignLeading);
    }
}

// The picker works in local time and callers get UTC: 15:00 picked in a zone two hours ahead
// becomes 13:00.
QDateTime ReminderPopover::picked() const
{
    return m_picker->dateTime().toUTC();
}

// Reads the phrase and shows what it was taken to mean; nothing is set until the button in the
// feedback row is clicked.
void ReminderPopover::parsePhrase()
{
    const QString text = m_phrase->text();
    // Spaces and tabs only: the field holds one line.
    qsizetype start = 0, end = text.size();
    // The indices close in from both ends only to find out whether anything is left. For " 3pm "
    // they stop at 1 and 4; for two spaces both are 2, which means empty. The parser still
    // receives the text as typed.
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    // An empty phrase clears the intent, which hides the row; that differs from Kind::unknown,
    // which shows a message. The clock is asked again here, so "in 2 hours" counts from Return and
    // not from when the popover was built.
    if (start == end)
        m_intent.reset();
    else
        m_intent = NoteReminder::parseIntent(text, m_environment.clock(), m_calendar);
    showFeedback();
}

void ReminderPopover::showFeedback()
{
    while (QLayoutItem* item = m_feedbackLayout->takeAt(0)) {
        // Rebuilt only from the phrase field's Return, never from a button of the row itself.
        delete item->widget();
        // A stretch is an item without a widget; deleting its null widget pointer above does
        // nothing, but the item itself must still be freed.
        delete item;
    }
    if (!m_intent) {
        m_feedback->hide();
        return;
    }
    using Kind = NoteReminder::PhraseIntent::Kind;
    switch (m_intent->kind) {
    case Kind::set: {
        // Copied into the handler, so the button sets the date shown beside it and does not depend
        // on m_intent at the time of the click.
        const QDateTime date = m_intent->date;
        auto* when = secondaryLabel(NoteReminder::describe(date, m_now, m_calendar, m_environment.locale), true);
        when->setObjectName(QStringLiteral("feedbackText"));
        auto* set = smallButton(tr("Set"), false);
        set->setObjectName(QStringLiteral("setPhrase"));
        connect(set, &QPushButton::clicked, this, [this, date] { m_onSet(date); });
        m_feedbackLayout->addWidget(when);
        m_feedbackLayout->addStretch(1);
        m_feedbackLayout->addWidget(set);
        break;
    }
    case Kind::remove:
        // Asking for removal offers a button only if there is a reminder, matching the removal
        // section at the bottom; otherwise a text says so.
        if (m_current) {
            auto* remove = smallButton(tr("Remove reminder"), true);
            remove->setObjectName(QStringLiteral("removePhrase"));
            connect(remove, &QPushButton::clicked, this, [this] { m_onRemove(); });
            m_feedbackLayout->addWidget(remove);
            m_feedbackLayout->addStretch(1);
        } else {
            auto* text = secondaryLabel(tr("This note has no reminder to remove"), true);
            text->setObjectName(QStringLiteral("feedbackText"));
            m_feedbackLayout->addWidget(text);
        }
        break;
    case Kind::unknown: {
        auto* text = secondaryLabel(tr("Vesk didn't understand that"), true);
        text->setObjectName(QStringLiteral("feedbackText"));
        m_feedbackLayout->addWidget(text);
        break;
    }
    }
    m_feedback->show();
}

// The muted colour is the popover's placeholder colour. The label starts as the popover's child,
// and adding it to a nested widget's layout moves it there.
QLabel* ReminderPopover::secondaryLabel(const QString& text, bool caption)
{
    auto* label = new QLabel(text, this);
    if (caption)
        label->setFont(captionFont(font()));
    setTextColour(label, palette().color(QPalette::PlaceholderText));
    return label;
}

QPushButton* ReminderPopover::smallButton(const QString& text, bool destructive)
{
    auto* button = new QPushButton(text, this);
    button->setFont(captionFont(font()));
    if (destructive)
        setTextColour(button, destructiveColour);
    return button;
}

} // namespace vesk
