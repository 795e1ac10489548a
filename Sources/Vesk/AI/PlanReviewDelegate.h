#pragma once

// Paints the rows of the plan review list (PlanReviewListModel): section titles, the rows of applicable
// previews (checkbox, description and caution or the filing lines, the Compare button) and blocked rows, and
// turns clicks on a row's parts into the review's actions. Only painted rows cost anything: a row's height is
// measured when the view first asks for it and kept until the plan, the width or that row changes.
//
// The open comparison of a row is a persistent editor (PlanComparisonWidget) placed in the lower part of
// that row; the sheet opens and closes it. GUI thread only.

#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;
class QLabel;
class QPlainTextEdit;

namespace vesk {

class PlanReviewModel;

// The open comparison of a row: two columns ("Now" and "After", or "Notes in this folder" and "After" for a
// folder going to the trash), each a title above the text, selectable.
class PlanComparisonWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlanComparisonWidget(QWidget* parent = nullptr);
    void setColumns(const QString& leftTitle, const QString& leftText, const QString& rightTitle, const QString& rightText);
    QString columnTitle(int column) const;
    QString columnText(int column) const;

private:
    QLabel* m_titles[2] = {};
    QPlainTextEdit* m_texts[2] = {};
};

class PlanReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The view whose viewport width the rows wrap to, and the review whose previews give the comparison
    // texts; both must outlive the delegate.
    PlanReviewDelegate(QAbstractItemView& view, const PlanReviewModel& review, QObject* parent = nullptr);

    static constexpr int comparisonHeight = 190;

    // Where a row's parts are, in viewport coordinates, for a row drawn in `rowRect`.
    enum class Part { none, checkbox, compare, destination };
    Part partAt(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const;
    QRect partRect(const QModelIndex& index, const QRect& rowRect, Part part) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Forget measured heights: of every row (a new plan) or of one row (its content or comparison changed).
    void forgetHeights();
    void forgetHeight(int row);

Q_SIGNALS:
    void compareClicked(int previewId);
    void destinationClicked(int previewId, const QPoint& globalPosition);

private:
    struct Layout;
    Layout layout(const QModelIndex& index, const QRect& rowRect) const;
    int wrapWidth() const;

    QAbstractItemView& m_view;
    const PlanReviewModel& m_review;
    QObject* m_viewport = nullptr; // compared only: the view may be half destroyed when it sends events
    mutable std::vector<int> m_heights; // by row; 0 = not measured
    mutable int m_heightsWidth = -1;
};

} // namespace vesk
