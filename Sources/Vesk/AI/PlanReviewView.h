#pragma once

// The sheet on which the user reviews a proposed plan of file operations before anything is written: the
// previews in their groups, ticks, a filed note's other destination, the text before and after a step, and
// Apply, Discard and, for a plan of an organise pass, Decide again. The rules live in PlanReviewModel; the
// rows are PlanReviewListModel shown by a QListView and PlanReviewDelegate, so a plan of thousands of
// previews costs only the rows on screen.
//
// Each sheet is one presentation: its ticks, choices and open comparison start fresh when it is made. It
// writes nothing itself; Apply, Discard and Decide again call the session and then close the sheet. GUI
// thread only; the session must outlive the sheet.

#include "Model/Assistant/PlanReviewListModel.h"
#include "Model/Assistant/PlanReviewModel.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QStringList>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vesk {

class PlanReviewDelegate;
class PlanReviewSession;

class PlanReviewView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 520;
    static constexpr int organiseSheetHeight = 580;

    explicit PlanReviewView(PlanReviewSession& session, QWidget* parent = nullptr);
    ~PlanReviewView() override;

    // The plan's one-line summary (none shown when empty) and the lines about what it covered.
    void setSummary(const QString& summary);
    void setCoverage(const QStringList& lines);
    // The session's pending plan changed: the groups, counts, titles and height follow it. Ticks and
    // choices of previews still in the plan are kept.
    void planChanged();

    PlanReviewModel& review() { return m_review; }
    PlanReviewListModel& rows() { return m_rows; }
    QListView* list() const { return m_list; }

    // The destination menu of a preview that offers one: an item per alternative, checked while current,
    // disabled when it carries an issue; choosing an item chooses that destination. Null for a preview that
    // offers no choice. The caller owns the menu.
    QMenu* destinationMenu(int previewId, QWidget* parent = nullptr);

    // Texts the sheet shows, from the review's state.
    QString titleText() const;
    QString countText() const;
    QString applyTitle() const;

private:
    void buildLayout();
    void updateHeader();
    void updateCounts();
    void syncComparisonEditor();

    PlanReviewSession& m_session;
    PlanReviewModel m_review;
    PlanReviewListModel m_rows;
    QString m_summary;
    QStringList m_coverage;

    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_decideAgain = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QListView* m_list = nullptr;
    PlanReviewDelegate* m_delegate = nullptr;
    QWidget* m_coverageBox = nullptr;
    QVBoxLayout* m_coverageLayout = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_selectNone = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_apply = nullptr;
    QPersistentModelIndex m_openComparison;
};

} // namespace vesk
