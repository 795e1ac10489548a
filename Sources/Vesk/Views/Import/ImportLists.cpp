/*
 * Shows the import's planned items, failures and plain text lines in scrolling lists of fixed
 * height. ImportListView sets the common look and handles Copy; each subclass adds a model and a
 * delegate, both parented to the view because QListView owns neither. The delegates paint straight
 * from the model's roles, with fonts taken from the view at construction, and their sizeHint has
 * to agree with what paint draws.
 */
#include "Views/Import/ImportLists.h"

#include "Model/Import/ImportListModels.h"
#include "Views/Import/ImportBlocks.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>

namespace vesk {

namespace {

// The family depends on the flag, but the size always comes from the widget, so both kinds match:
// a 10 point widget font gives 8.5 points.
QFont captionFont(const QWidget* widget, bool fixed)
{
    QFont font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : widget->font();
    font.setPointSizeF(widget->font().pointSizeF() * 0.85);
    return font;
}

QColor secondary(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// symbol · path (cut in the middle) · size, on one line of the caption's height.
class ItemDelegate final : public QStyledItemDelegate {
public:
    explicit ItemDelegate(QWidget* view) : QStyledItemDelegate(view), m_view(view), m_path(captionFont(view, true)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The width can stay 0 because the view widens rows to its viewport, and paint works from
        // the rectangle it is given.
        return {0, QFontMetrics(m_path).height() + 5};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view paints its rows with one painter, so font and pen have to be restored before
        // the next row.
        painter->save();
        // The highlight is lightened because the path keeps the ordinary text colour when its row
        // is selected.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight).lighter(170));
        const QRect row = option.rect.adjusted(0, 0, 0, 0);
        const int symbolSize = 12;
        const QString symbol = index.data(ImportItemListModel::symbolRole).toString();
        // Each symbol is rendered on first use and then reused, since paint runs for every visible
        // row on each scroll. The key is the name alone, so the tint and pixel ratio of that first
        // rendering stay. The cache is mutable because paint is const.
        QPixmap& pixmap = m_symbols[symbol];
        if (pixmap.isNull())
            pixmap = importlook::symbol(symbol, symbolSize, secondary(m_view), m_view);
        painter->drawPixmap(QRect(row.left() + 2, row.center().y() - symbolSize / 2, symbolSize, symbolSize), pixmap);
        painter->setFont(m_path);
        const QFontMetrics metrics(m_path);
        const QString size = index.data(ImportItemListModel::sizeRole).toString();
        // The space is handed out from the right. In a row from 0 to 299 with a size text 40 wide,
        // the size starts at 259, the path may run up to 251, and with its left edge at 24 it gets
        // 227 pixels. Without a size the path keeps the full remainder.
        int right = row.right();
        if (!size.isEmpty()) {
            const int width = metrics.horizontalAdvance(size);
            painter->setPen(secondary(m_view).lighter(120));
            painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                              size);
            right -= width + 8;
        }
        const int left = row.left() + 16 + 8;
        painter->setPen(option.palette.color(QPalette::Text));
        // In a very narrow row the right edge can fall left of the path's start; clamping to 0
        // avoids a negative width.
        const QString path = metrics.elidedText(index.data().toString(), Qt::ElideMiddle, std::max(0, right - left));
        painter->drawText(QRect(left, row.top(), std::max(0, right - left), row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          path);
        painter->restore();
    }

private:
    QWidget* m_view;
    QFont m_path;
    mutable QHash<QString, QPixmap> m_symbols;
};

// The source path (two lines at most, cut in the middle) over the reason, which wraps.
class FailureDelegate final : public QStyledItemDelegate {
public:
    explicit FailureDelegate(QListView* view)
        : QStyledItemDelegate(view), m_view(view), m_path(captionFont(view, true)), m_reason(captionFont(view, false))
    {
        // Replaces the 0.85 scale from captionFont, so the path stands slightly larger than the
        // reason: 9.5 against 8.5 points in a 10 point view.
        m_path.setPointSizeF(view->font().pointSizeF() * 0.95);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The width comes from the viewport, because the hint is needed before the row has a
        // rectangle of its own.
        const int width = textWidth();
        const QRect path = QFontMetrics(m_path).boundingRect(QRect(0, 0, width, 10000), Qt::TextWrapAnywhere,
                                                             index.data().toString());
        const int pathHeight = std::min(path.height(), 2 * QFontMetrics(m_path).height());
        const QRect reason = QFontMetrics(m_reason).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                                 index.data(ImportFailureListModel::reasonRole).toString());
        return {width, pathHeight + 2 + reason.height() + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect row = option.rect;
        const QFontMetrics pathMetrics(m_path);
        QString path = index.data().toString();
        // Two lines at most: a longer path loses characters from its middle.
        const int twoLines = 2 * row.width() - pathMetrics.averageCharWidth() * 2;
        // The limit is two row widths less two average characters, because wrapping can leave a
        // gap at the end of a line. A row 400 wide with characters of 8 allows 784 pixels.
        if (pathMetrics.horizontalAdvance(path) > twoLines)
            path = pathMetrics.elidedText(path, Qt::ElideMiddle, twoLines);
        const QRect pathBox = pathMetrics.boundingRect(QRect(row.left(), row.top(), row.width(), 2 * pathMetrics.height()),
                                                       Qt::TextWrapAnywhere, path);
        painter->setFont(m_path);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(row.left(), row.top(), row.width(), std::min(pathBox.height(), 2 * pathMetrics.height())),
                          Qt::TextWrapAnywhere, path);
        painter->setFont(m_reason);
        painter->setPen(secondary(m_view));
        // The reason starts 2 pixels under the path's real height, so it moves up when the path
        // needs one line.
        const int top = row.top() + std::min(pathBox.height(), 2 * pathMetrics.height()) + 2;
        painter->drawText(QRect(row.left(), top, row.width(), row.bottom() - top), Qt::TextWordWrap,
                          index.data(ImportFailureListModel::reasonRole).toString());
        painter->restore();
    }

private:
    // Takes off the spacing on both sides and 2 pixels of slack: a viewport of 400 with spacing 4
    // gives 390. The floor of 40 keeps the wrap width usable while the view is still tiny or not
    // laid out.
    int textWidth() const { return std::max(40, m_view->viewport()->width() - 2 * m_view->spacing() - 2); }

    QListView* m_view;
    QFont m_path;
    QFont m_reason;
};

// One line of fixed-width text, cut in the middle to the row's width. It never wraps, so all rows
// share one height, which the list's uniform item sizes rely on.
class LineDelegate final : public QStyledItemDelegate {
public:
    explicit LineDelegate(QWidget* view) : QStyledItemDelegate(view), m_font(captionFont(view, true)) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {0, QFontMetrics(m_font).height() + 3};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setFont(m_font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString line = QFontMetrics(m_font).elidedText(index.data().toString(), Qt::ElideMiddle, option.rect.width());
        painter->drawText(option.rect, Qt::AlignVCenter | Qt::AlignLeft, line);
        painter->restore();
    }

private:
    QFont m_font;
};

} // namespace

ImportListView::ImportListView(int height, QWidget* parent) : QListView(parent)
{
    setFixedHeight(height);
    setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the viewport's width from changing as rows are added, which
    // would otherwise wrap the failure texts anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of several lines would make the list jump by a whole row at a time; scrolling by pixel
    // avoids that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list box: a rounded rectangle of the text colour at a low opacity, the rows inset 10 pixels.
    const QColor text = palette().color(QPalette::Text);
    // An alpha of 20 out of 255 is about 0.08. The colour is written into the style sheet once, so
    // a later palette change does not reach it.
    setStyleSheet(QStringLiteral("QListView { background-color: rgba(%1, %2, %3, 20); border: none; border-radius: 8px; "
                                 "padding: 10px; }")
                      .arg(text.red())
                      .arg(text.green())
                      .arg(text.blue()));
}

void ImportListView::keyPressEvent(QKeyEvent* event)
{
    // The selection model exists only once a model is set, hence the second test.
    if (event->matches(QKeySequence::Copy) && model()) {
        QModelIndexList rows = selectionModel()->selectedRows();
        // Selected rows come in no promised order; sorting the indexes puts the copied lines in
        // list order.
        std::sort(rows.begin(), rows.end());
        QStringList lines;
        for (const QModelIndex& row : rows)
            lines << row.data().toString();
        QApplication::clipboard()->setText(lines.join(u'\n'));
        // Returning here keeps the base class from handling Copy too, which would overwrite the
        // clipboard with the current item alone.
        return;
    }
    QListView::keyPressEvent(event);
}

ImportItemList::ImportItemList(std::shared_ptr<const ImportPlan> plan, QWidget* parent)
    : ImportListView(fixedHeight, parent)
{
    setObjectName(QStringLiteral("importItemList"));
    setModel(new ImportItemListModel(std::move(plan), this));
    setItemDelegate(new ItemDelegate(this));
    setSpacing(0);
    // Every row has the same height: the view lays out none it does not show.
    setUniformItemSizes(true);
    // Batched layout places the rows in portions between events, so a large import does not block
    // the window.
    setLayoutMode(QListView::Batched);
}

// Uniform item sizes are left off here, because each row's height depends on how its path and
// reason wrap.
ImportFailureList::ImportFailureList(std::shared_ptr<const ImportReport> report, QWidget* parent)
    : ImportListView(fixedHeight, parent)
{
    setObjectName(QStringLiteral("importFailureList"));
    setModel(new ImportFailureListModel(std::move(report), this));
    setItemDelegate(new FailureDelegate(this));
    setSpacing(4);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
}

void ImportFailureList::resizeEvent(QResizeEvent* event)
{
    // The rows' heights depend on the width their reasons wrap in.
    ImportListView::resizeEvent(event);
    // The delayed call merges several resizes into one layout, which asks the delegate for fresh
    // size hints.
    scheduleDelayedItemsLayout();
}

ImportTextList::ImportTextList(const QStringList& lines, QWidget* parent) : ImportListView(fixedHeight, parent)
{
    setObjectName(QStringLiteral("importTextList"));
    setModel(new QStringListModel(lines, this));
    setItemDelegate(new LineDelegate(this));
    setSpacing(0);
    // With uniform sizes, one measured row serves for the whole list.
    setUniformItemSizes(true);
}

} // namespace vesk
