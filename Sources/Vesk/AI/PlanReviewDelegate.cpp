/*
 * Draws and operates the rows of a plan review list: section headings, blocked rows and applicable
 * rows with a checkbox, a compare link and a destination. One function, layout(), computes the
 * rectangles that measuring, painting, hit testing and editor placement use, so a change there
 * moves them together. Row heights are cached by row number for one width, and the cache has to be
 * dropped by hand when a row's content changes. Mouse clicks come in through an event filter on
 * the viewport and keys through editorEvent(). An open comparison is an editor widget laid over
 * space the row reserves for it.
 */
#include "AI/PlanReviewDelegate.h"

#include "Model/Assistant/PlanReviewListModel.h"
#include "Model/Assistant/PlanReviewModel.h"
#include "Views/SymbolIcon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace vesk {

namespace {

using RowKind = PlanReviewListModel::RowKind;

constexpr int reviewListPadding = 14; // around the list's rows
constexpr int reviewRowGap = 3;       // half the space between rows
constexpr int reviewRowPadding = 9;   // inside a row's background
constexpr int reviewTextSpacing = 2;

// Scales the application font anew on each call, so a changed font is picked up at the next
// layout: 10 pt at 0.85 gives 8.5 pt. The application font has to be sized in points, because
// pointSizeF() is -1 for a font sized in pixels.
QFont reviewFont(qreal scale, bool semibold = false)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QColor reviewOrange() { return QColor(0xE6, 0x7E, 0x00); }

QColor reviewSecondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

QString reviewCompareTitle(bool expanded) { return expanded ? QStringLiteral("Hide") : QStringLiteral("Compare"); }

// Height of the text when wrapped to the width. Empty text takes no space instead of one line's
// height. The wrap flag has to stay the same as the one paint() draws with, or rows come out too
// tall or cut off.
int reviewTextHeight(const QFont& font, int width, const QString& text)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(width, 1), INT_MAX), Qt::TextWordWrap, text).height();
}

} // namespace

// ---- PlanComparisonWidget ----

PlanComparisonWidget::PlanComparisonWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comparison"));
    // The widget lies over the painted row, so it fills its own background to keep the row from
    // showing through.
    setAutoFillBackground(true);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(10);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    for (int i = 0; i < 2; ++i) {
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        m_titles[i] = new QLabel(this);
        m_titles[i]->setFont(reviewFont(0.8, true));
        m_titles[i]->setForegroundRole(QPalette::PlaceholderText);
        m_texts[i] = new QPlainTextEdit(this);
        m_texts[i]->setReadOnly(true);
        // This has to come after setReadOnly(), which replaces the interaction flags with its own
        // choice.
        m_texts[i]->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_texts[i]->setFont(mono);
        // A bar that is present from the start keeps the wrap width the same for short and long
        // texts.
        m_texts[i]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        column->addWidget(m_titles[i]);
        column->addWidget(m_texts[i], 1);
        columns->addLayout(column, 1);
    }
}

void PlanComparisonWidget::setColumns(const QString& leftTitle, const QString& leftText, const QString& rightTitle,
                                      const QString& rightText)
{
    m_titles[0]->setText(leftTitle);
    m_titles[1]->setText(rightTitle);
    m_texts[0]->setPlainText(leftText);
    m_texts[1]->setPlainText(rightText);
}

// The mask keeps the index within the two columns: 0 and 2 read the left one, 1 and 3 the right
// one.
QString PlanComparisonWidget::columnTitle(int column) const { return m_titles[column & 1]->text(); }
QString PlanComparisonWidget::columnText(int column) const { return m_texts[column & 1]->toPlainText(); }

// ---- PlanReviewDelegate ----

struct PlanReviewDelegate::Layout {
    // One piece of text to paint. With `wraps` false it stays on a single line and paint() elides
    // it to the width of `rect`.
    struct Line {
        QRect rect;
        QString text;
        QFont font;
        QColor colour;
        bool wraps = true;
    };
    RowKind kind = RowKind::section;
    QRect background;   // applicable rows
    QRect checkbox;     // applicable rows
    QRect compare;      // empty without a comparison
    QRect destination;  // the destination line of a filing row
    QRect comparison;   // the open comparison; empty when closed
    QRect icon;         // blocked rows
    std::vector<Line> lines;
    int height = 0;
};

PlanReviewDelegate::PlanReviewDelegate(QAbstractItemView& view, const PlanReviewModel& review, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_view(view)
    , m_review(review)
{
    m_viewport = m_view.viewport();
    // The filter installed last runs first, so the delegate sees a click before the view's own
    // handling does.
    m_viewport->installEventFilter(this);
}

// The floor of 200 keeps the text columns usable while the viewport is still tiny or has no size
// yet.
int PlanReviewDelegate::wrapWidth() const { return qMax(m_view.viewport()->width(), 200); }

// Computes the geometry and texts of a row from the model's roles and the row's rectangle. The
// height of `rowRect` is ignored and only its corner and width count, which lets sizeHint() pass a
// rectangle of height 0 and read the result from `height`. QRect::right() and bottom() name the
// last pixel inside, hence the +1 and -1 terms throughout.
PlanReviewDelegate::Layout PlanReviewDelegate::layout(const QModelIndex& index, const QRect& rowRect) const
{
    Layout out;
    out.kind = RowKind(index.data(PlanReviewListModel::RowKindRole).toInt());
    const QPalette palette = m_view.palette();
    const int left = rowRect.left() + reviewListPadding;
    const int right = rowRect.right() - reviewListPadding;

    if (out.kind == RowKind::section) {
        const QFont font = reviewFont(0.85, true);
        const int top = rowRect.top() + 10;
        const int height = QFontMetrics(font).height();
        out.lines.push_back({QRect(left, top, right - left + 1, height), index.data(Qt::DisplayRole).toString(), font,
                             reviewSecondary(palette), false});
        out.height = 10 + height + reviewRowGap;
        return out;
    }

    if (out.kind == RowKind::blocked) {
        const QFont caption = reviewFont(0.85);
        const int top = rowRect.top() + reviewRowGap + 3;
        const int iconSize = QFontMetrics(caption).height();
        out.icon = QRect(left, top + 1, iconSize, iconSize);
        const int textLeft = out.icon.right() + 1 + 8;
        const int width = right - textLeft + 1;
        const QFont callout = QApplication::font();
        const QString description = index.data(PlanReviewListModel::DescriptionRole).toString();
        const QString message = index.data(PlanReviewListModel::IssueMessageRole).toString();
        const int descriptionHeight = reviewTextHeight(callout, width, description);
        const int messageHeight = reviewTextHeight(caption, width, message);
        out.lines.push_back({QRect(textLeft, top, width, descriptionHeight), description, callout,
                             palette.color(QPalette::Text), true});
        out.lines.push_back({QRect(textLeft, top + descriptionHeight + 1, width, messageHeight), message, caption,
                             reviewSecondary(palette), true});
        // The taller of icon and text decides. With an icon of 14 and texts of 17 and 14 this is 3
        // + 3 + max(14, 32) + 3 + 3 = 44.
        out.height = reviewRowGap + 3 + qMax(iconSize, descriptionHeight + 1 + messageHeight) + 3 + reviewRowGap;
        return out;
    }

    // An applicable row.
    const QStyle* style = m_view.style();
    const int indicatorWidth = style->pixelMetric(QStyle::PM_IndicatorWidth);
    const int indicatorHeight = style->pixelMetric(QStyle::PM_IndicatorHeight);
    // Only the top edge is final here; the bottom is set once the content has been measured.
    out.background = QRect(QPoint(left, rowRect.top() + reviewRowGap), QPoint(right, rowRect.top() + reviewRowGap));
    const int innerLeft = left + reviewRowPadding;
    const int innerRight = right - reviewRowPadding;
    const int top = rowRect.top() + reviewRowGap + reviewRowPadding;
    out.checkbox = QRect(innerLeft, top, indicatorWidth, indicatorHeight);

    int textRight = innerRight - 8;
    int compareHeight = 0;
    const bool expanded = index.data(PlanReviewListModel::ExpandedRole).toBool();
    if (index.data(PlanReviewListModel::HasComparisonRole).toBool()) {
        const QFontMetrics metrics(reviewFont(0.85));
        // The link is as wide as the longer of its two titles, so opening or closing the
        // comparison does not change the text width and rewrap the row.
        const int width = qMax(metrics.horizontalAdvance(reviewCompareTitle(false)),
                               metrics.horizontalAdvance(reviewCompareTitle(true))) + 6;
        compareHeight = metrics.height();
        out.compare = QRect(innerRight - width + 1, top, width, compareHeight);
        // The text ends 8 free pixels before the link: with the link starting at 300, textRight is
        // 291 and pixels 292 to 299 stay empty.
        textRight = out.compare.left() - 8 - 1;
    }
    const int textLeft = out.checkbox.right() + 1 + 9;
    // In a very narrow row the text keeps 40 pixels even if it then runs under the link.
    const int width = qMax(textRight - textLeft + 1, 40);
    int y = top;
    // Stacks a line below the previous ones and returns its rectangle. The gap is added only once
    // something above has taken height, so the first line starts level with the checkbox.
    auto addLine = [&](const QString& text, const QFont& font, const QColor& colour, bool wraps) -> QRect {
        if (y > top)
            y += reviewTextSpacing;
        const int height = wraps ? reviewTextHeight(font, width, text) : QFontMetrics(font).height();
        const QRect rect(textLeft, y, width, height);
        out.lines.push_back({rect, text, font, colour, wraps});
        y += height;
        return rect;
    };

    const QFont callout = QApplication::font();
    const QString noteName = index.data(PlanReviewListModel::NoteNameRole).toString();
    if (!noteName.isEmpty()) {
        addLine(noteName, callout, palette.color(QPalette::Text), true);
        const QString destination = index.data(PlanReviewListModel::DestinationRole).toString();
        if (!destination.isEmpty()) {
            const bool menu = index.data(PlanReviewListModel::OffersDestinationsRole).toBool();
            QRect rect = addLine(destination + (menu ? QStringLiteral(" \u2195") : QString()), callout,
                                 reviewSecondary(palette), false);
            // The clickable area shrinks to the text plus 4 pixels, so the blank rest of the line
            // does not react. The painted line keeps the full width, since addLine() stored its
            // own copy of the rectangle.
            rect.setWidth(qMin(rect.width(), QFontMetrics(callout).horizontalAdvance(out.lines.back().text) + 4));
            out.destination = rect;
        }
        const QString reason = index.data(PlanReviewListModel::ReasonRole).toString();
        if (!reason.isEmpty())
            addLine(reason, reviewFont(0.8), reviewSecondary(palette), true);
    } else {
        addLine(index.data(PlanReviewListModel::DescriptionRole).toString(), callout, palette.color(QPalette::Text), true);
        const QString caution = index.data(PlanReviewListModel::CautionRole).toString();
        if (!caution.isEmpty())
            addLine(caution, reviewFont(0.8), reviewOrange(), true);
    }
    // The checkbox or the link can be taller than a short text, so the lowest of the three ends
    // the content.
    int bottom = std::max({y, top + indicatorHeight, top + compareHeight});
    if (expanded) {
        out.comparison = QRect(innerLeft, bottom + 5, innerRight - innerLeft + 1, comparisonHeight);
        bottom = out.comparison.bottom() + 1;
    }
    // Example for a row at 0 with content 40 high: top is 3 + 9 = 12, bottom is 52, the background
    // ends at pixel 60 and the height is 64. An open comparison adds 5 + comparisonHeight.
    out.background.setBottom(bottom + reviewRowPadding - 1);
    out.height = out.background.bottom() + 1 + reviewRowGap - rowRect.top();
    return out;
}

// Heights are kept by row number, so this is needed whenever rows are inserted, removed or moved.
// It only empties the cache and does not make the view lay itself out again.
void PlanReviewDelegate::forgetHeights() { m_heights.clear(); }

void PlanReviewDelegate::forgetHeight(int row)
{
    // A row beyond the cache has not been measured yet, so there is nothing to forget. Zero stands
    // for "not measured".
    if (row >= 0 && std::size_t(row) < m_heights.size())
        m_heights[std::size_t(row)] = 0;
}

// Returns the cached height, measuring the row on first use. A new wrap width empties the whole
// cache, because wrapping may change any row. Other changes, such as opening a comparison or a
// longer text, go unnoticed here until forgetHeight() or forgetHeights() is called.
QSize PlanReviewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = wrapWidth();
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const auto row = std::size_t(index.row());
    // Grows to the full row count at once instead of row by row; the fallback of row + 1 keeps the
    // access below in bounds if the model reports fewer rows.
    if (row >= m_heights.size())
        m_heights.resize(std::size_t(index.model()->rowCount()) > row ? std::size_t(index.model()->rowCount()) : row + 1, 0);
    if (m_heights[row] == 0)
        m_heights[row] = layout(index, QRect(0, 0, width, 0)).height;
    return QSize(width, m_heights[row]);
}

// Lays the row out again for the rectangle the view gives and draws the parts of its kind, then
// the text lines all kinds share. The height was measured at wrapWidth(), so text fits only while
// the view hands out rows of that width. The painter is shared with other rows, hence the save and
// restore.
void PlanReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout row = layout(index, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;

    if (row.kind == RowKind::applicable) {
        QColor fill = palette.color(QPalette::Mid);
        fill.setAlphaF(0.35f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.background), 8, 8);
        painter->fillPath(shape, fill);
        // The outline appears only while the list itself has the keyboard focus, not merely on its
        // current row.
        if (option.state & QStyle::State_HasFocus && m_view.hasFocus()) {
            painter->setPen(QPen(palette.color(QPalette::Highlight), 1));
            painter->drawPath(shape);
        }

        QStyleOptionButton box;
        box.rect = row.checkbox;
        box.state = QStyle::State_Enabled
            | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        box.palette = palette;
        m_view.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, &m_view);

        if (!row.compare.isEmpty()) {
            painter->setFont(reviewFont(0.85));
            painter->setPen(palette.color(QPalette::Link));
            painter->drawText(row.compare, Qt::AlignRight | Qt::AlignTop,
                              reviewCompareTitle(index.data(PlanReviewListModel::ExpandedRole).toBool()));
        }
    } else if (row.kind == RowKind::blocked) {
        const QIcon icon = SymbolIcon::icon(QStringLiteral("exclamationmark.triangle.fill"));
        // When no symbol is available, a warning character is drawn in the icon's place.
        if (!icon.isNull()) {
            icon.paint(painter, row.icon);
        } else {
            painter->setFont(reviewFont(0.85));
            painter->setPen(reviewOrange());
            painter->drawText(row.icon, Qt::AlignCenter, QStringLiteral("\u26A0"));
        }
    }

    for (const Layout::Line& line : row.lines) {
        painter->setFont(line.font);
        painter->setPen(line.colour);
        if (line.wraps) {
            painter->drawText(line.rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
        } else {
            const QString shown = QFontMetrics(line.font).elidedText(line.text, Qt::ElideRight, line.rect.width());
            painter->drawText(line.rect, Qt::AlignLeft | Qt::AlignTop, shown);
        }
    }
    painter->restore();
}

// Rectangle of a part that can be clicked, or an empty one when the row does not offer it. A
// destination without alternatives is still painted but gives an empty rectangle here, so clicks
// on it fall through to the view.
QRect PlanReviewDelegate::partRect(const QModelIndex& index, const QRect& rowRect, Part part) const
{
    if (RowKind(index.data(PlanReviewListModel::RowKindRole).toInt()) != RowKind::applicable)
        return QRect();
    const Layout row = layout(index, rowRect);
    switch (part) {
    case Part::checkbox:
        return row.checkbox;
    case Part::compare:
        return row.compare;
    case Part::destination:
        return index.data(PlanReviewListModel::OffersDestinationsRole).toBool() ? row.destination : QRect();
    case Part::none:
        break;
    }
    return QRect();
}

PlanReviewDelegate::Part PlanReviewDelegate::partAt(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const
{
    for (Part part : {Part::checkbox, Part::compare, Part::destination}) {
        // A little slack around the checkbox makes it easier to hit.
        const QRect rect = partRect(index, rowRect, part);
        // The emptiness test has to come before the widening: a default QRect runs from 0 to -1,
        // and widened by 3 it would run from -3 to 2 and catch points near the origin. Neighbours
        // lie at least 8 pixels apart sideways while the text has more than its minimum width, so
        // 3 pixels on each side do not overlap.
        if (!rect.isEmpty() && rect.adjusted(-3, -3, 3, 3).contains(point))
            return part;
    }
    return Part::none;
}

// Handles the keyboard only. Space and Select flip the tick of an applicable row and count as
// handled whether or not the model accepts the change. Other events are left to the view.
bool PlanReviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                                     const QModelIndex& index)
{
    if (RowKind(index.data(PlanReviewListModel::RowKindRole).toInt()) != RowKind::applicable)
        return false;
    auto toggle = [&] {
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) {
            toggle();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool PlanReviewDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Clicks on a row's parts are taken here rather than in editorEvent(): the view hands a click on a row
    // with an open comparison (a persistent editor) to that editor and never to the delegate.
    if (watched != m_viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint point = mouse->position().toPoint();
    const QModelIndex index = m_view.indexAt(point);
    if (!index.isValid())
        return false;
    const Part part = partAt(index, m_view.visualRect(index), point);
    // Clicks beside the parts go on to the view, which selects rows as usual.
    if (part == Part::none)
        return false;
    // A press or double-click on a part is swallowed, so the view does not change its selection,
    // and the action waits for the release. A quick double click brings two releases and therefore
    // acts twice.
    if (type != QEvent::MouseButtonRelease)
        return true;
    // The id is read out before anything is changed or emitted, because a slot that alters the
    // rows can leave the index stale.
    const int id = index.data(PlanReviewListModel::PreviewIdRole).toInt();
    switch (part) {
    case Part::checkbox: {
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        m_view.model()->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        break;
    }
    case Part::compare:
        Q_EMIT compareClicked(id);
        break;
    case Part::destination:
        Q_EMIT destinationClicked(id, mouse->globalPosition().toPoint());
        break;
    case Part::none:
        break;
    }
    return true;
}

bool PlanReviewDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // The hint belongs only to a destination that offers a choice, since partAt() does not report
    // the others.
    if (event && event->type() == QEvent::ToolTip
        && partAt(index, option.rect, event->pos()) == Part::destination) {
        QToolTip::showText(event->globalPos(),
                           QStringLiteral("Where this note goes. The other folder is where its nearest filed notes are."),
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QWidget* PlanReviewDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new PlanComparisonWidget(parent);
}

void PlanReviewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* comparison = qobject_cast<PlanComparisonWidget*>(editor);
    // The row may name a preview the review no longer holds; the widget then keeps the texts it
    // has.
    const std::optional<int> position = m_review.positionOf(index.data(PlanReviewListModel::PreviewIdRole).toInt());
    if (!comparison || !position)
        return;
    const VaultPlanExecutor::Preview& preview = m_review.plan()[std::size_t(*position)];
    const QString after = preview.after.value_or(QStringLiteral("(removed)"));
    // A missing side is spelled out: a preview without `before` shows "(does not exist)" on the
    // left, one without `after` shows "(removed)" on the right. For a trashed folder the left
    // column lists notes, so a missing text stays blank there.
    if (preview.operation.kind == VaultOperation::Kind::trashFolder)
        comparison->setColumns(QStringLiteral("Notes in this folder"), preview.before.value_or(QString()),
                               QStringLiteral("After"), after);
    else
        comparison->setColumns(QStringLiteral("Now"), preview.before.value_or(QStringLiteral("(does not exist)")),
                               QStringLiteral("After"), after);
}

void PlanReviewDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Uses the same layout as paint(), so the widget covers exactly the space the row reserved;
    // for a closed comparison the rectangle is empty.
    editor->setGeometry(layout(index, option.rect).comparison);
}

} // namespace vesk
