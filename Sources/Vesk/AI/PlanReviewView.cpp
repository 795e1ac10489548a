/*
 * Shows a proposed plan as a modal sheet with a header, a list of previews and a footer of
 * buttons, and sends the user's clicks to the review model. State flows one way: a click calls a
 * slot of m_review, whose signals then refresh the counts, the header, a row's measured height and
 * the open comparison. The widgets hold no ticks or choices of their own. One persistent index
 * remembers which row has its comparison open, and it is dropped before a refresh and worked out
 * again afterwards. The layout must exist before those signals are connected, since the handlers
 * use its widgets unchecked.
 */
#include "AI/PlanReviewView.h"

#include "AI/PlanReviewDelegate.h"
#include "Model/Assistant/PlanReviewSession.h"
#include "Views/SymbolIcon.h"

#include <QPointer>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The scale is relative to the application font: 0.85 turns a 10 point font into 8.5 points.
QFont planSheetFont(qreal scale)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

QFrame* planSheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// m_rows is constructed from m_review, so m_review must stay declared before it in the class.
PlanReviewView::PlanReviewView(PlanReviewSession& session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_review(session)
    , m_rows(m_review)
{
    setObjectName(QStringLiteral("planReviewSheet"));
    setWindowModality(Qt::WindowModal);
    // Has to come before the connects and appear(), because the handlers use m_list, m_delegate
    // and m_count without testing them for null.
    buildLayout();

    connect(&m_review, &PlanReviewModel::changed, this, &PlanReviewView::updateCounts);
    // Runs while the old rows still stand, so the editor can be closed through an index that still
    // points at its row. Clearing the index afterwards makes syncComparisonEditor() open a new
    // editor once the refreshed plan is in place.
    connect(&m_review, &PlanReviewModel::planAboutToRefresh, this, [this] {
        m_delegate->forgetHeights();
        if (m_openComparison.isValid())
            m_list->closePersistentEditor(m_openComparison);
        m_openComparison = QPersistentModelIndex();
    });
    connect(&m_review, &PlanReviewModel::planRefreshed, this, [this] {
        updateHeader();
        syncComparisonEditor();
    });
    connect(&m_review, &PlanReviewModel::previewChanged, this, [this](int id) {
        // A row's height may change with its comparison or its destination: measure it again.
        const int row = m_rows.rowOfPreview(id);
        // A preview without a row has neither a height to forget nor a place for an editor.
        if (row < 0)
            return;
        m_delegate->forgetHeight(row);
        // The old height is dropped first: the signal makes the view ask for the size hint again,
        // and a kept height would be returned unchanged.
        Q_EMIT m_delegate->sizeHintChanged(m_rows.index(row));
        syncComparisonEditor();
    });
    connect(&m_review, &PlanReviewModel::dismissRequested, this, &QDialog::accept);

    // The sheet appeared: its ticks start from the plan's defaults.
    m_review.appear();
    // Called directly so that the first texts, size and button state do not depend on which
    // signals appear() emits.
    updateHeader();
    updateCounts();
}

PlanReviewView::~PlanReviewView()
{
    // The list and its delegate read the review, which is destroyed before the widgets.
    m_list->setModel(nullptr);
}

void PlanReviewView::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    auto* wand = new QLabel(header);
    wand->setPixmap(SymbolIcon::icon(QStringLiteral("wand.and.stars")).pixmap(16, 16));
    titleRow->addWidget(wand);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("title"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("count"));
    m_count->setFont(planSheetFont(0.85));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(m_count);
    m_decideAgain = new QToolButton(header);
    m_decideAgain->setObjectName(QStringLiteral("decideAgainMenu"));
    m_decideAgain->setAutoRaise(true);
    m_decideAgain->setPopupMode(QToolButton::InstantPopup);
    const QIcon ellipsis = SymbolIcon::icon(QStringLiteral("ellipsis.circle"));
    // Without the symbol the button would be blank, so it falls back to an ellipsis character.
    if (ellipsis.isNull())
        m_decideAgain->setText(QStringLiteral("\u2026"));
    else
        m_decideAgain->setIcon(ellipsis);
    m_decideAgain->setToolTip(QStringLiteral("Forget what was decided about these notes and ask again"));
    auto* decideMenu = new QMenu(m_decideAgain);
    QAction* decide = decideMenu->addAction(QStringLiteral("Decide again"));
    decide->setObjectName(QStringLiteral("decideAgain"));
    connect(decide, &QAction::triggered, &m_review, &PlanReviewModel::decideAgain);
    m_decideAgain->setMenu(decideMenu);
    titleRow->addWidget(m_decideAgain);
    headerLayout->addLayout(titleRow);
    m_summaryLabel = new QLabel(header);
    m_summaryLabel->setObjectName(QStringLiteral("summary"));
    m_summaryLabel->setWordWrap(true);
    // Plain text keeps angle brackets in a summary visible instead of having them read as markup.
    m_summaryLabel->setTextFormat(Qt::PlainText);
    m_summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    m_summaryLabel->hide();
    headerLayout->addWidget(m_summaryLabel);
    auto* nothingYet = new QLabel(QStringLiteral("Nothing has been changed yet. Vesk applies only what you tick."), header);
    nothingYet->setFont(planSheetFont(0.85));
    nothingYet->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(nothingYet);
    root->addWidget(header);
    root->addWidget(planSheetDivider(this));

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("previews"));
    m_list->setFrameShape(QFrame::NoFrame);
    // A bar that is always shown keeps the viewport width steady. Rows wrap to that width and
    // their measured heights hold only for it, so a bar that came and went would force them to be
    // measured again.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Comparisons are opened and closed only through syncComparisonEditor(); no click or key in
    // the list may start an editor by itself.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are measured in batches when the event loop is idle, so a plan of thousands opens at once.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    m_list->setMouseTracking(true);
    // setItemDelegate() does not take ownership, so the list is made the parent. The delegate
    // therefore outlives m_review, which is why the destructor detaches the model first.
    m_delegate = new PlanReviewDelegate(*m_list, m_review, m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(&m_rows);
    connect(m_delegate, &PlanReviewDelegate::compareClicked, &m_review, &PlanReviewModel::toggleComparison);
    connect(m_delegate, &PlanReviewDelegate::destinationClicked, this, [this](int id, const QPoint& at) {
        if (QMenu* menu = destinationMenu(id, this)) {
            // popup() returns at once, so the menu cannot be deleted here. It deletes itself on
            // closing, or goes with the sheet as its child.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    });
    root->addWidget(m_list, 1);
    root->addWidget(planSheetDivider(this));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(14, 14, 14, 14);
    footerLayout->setSpacing(8);
    m_coverageBox = new QWidget(footer);
    m_coverageBox->setObjectName(QStringLiteral("coverage"));
    m_coverageLayout = new QVBoxLayout(m_coverageBox);
    m_coverageLayout->setContentsMargins(0, 0, 0, 0);
    m_coverageLayout->setSpacing(2);
    m_coverageBox->hide();
    footerLayout->addWidget(m_coverageBox);
    auto* buttons = new QHBoxLayout;
    m_selectAll = new QPushButton(QStringLiteral("Select All"), footer);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setFlat(true);
    // Push buttons in a dialog become the default while focused. Turning that off here and on the
    // next two buttons keeps Return bound to Apply.
    m_selectAll->setAutoDefault(false);
    connect(m_selectAll, &QPushButton::clicked, &m_review, &PlanReviewModel::selectAll);
    m_selectNone = new QPushButton(QStringLiteral("Select None"), footer);
    m_selectNone->setObjectName(QStringLiteral("selectNone"));
    m_selectNone->setFlat(true);
    m_selectNone->setAutoDefault(false);
    connect(m_selectNone, &QPushButton::clicked, &m_review, &PlanReviewModel::selectNone);
    m_discard = new QPushButton(QStringLiteral("Discard"), footer);
    m_discard->setObjectName(QStringLiteral("discard"));
    m_discard->setAutoDefault(false);
    connect(m_discard, &QPushButton::clicked, &m_review, &PlanReviewModel::discard);
    m_apply = new QPushButton(footer);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Asked again at the click, since the button's enabled state is only as fresh as the last
        // updateCounts().
        if (m_review.canApply())
            m_review.apply();
    });
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_selectNone);
    buttons->addStretch(1);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_apply);
    footerLayout->addLayout(buttons);
    root->addWidget(footer);
}

// offersDecideAgain() is what tells an organise plan from other plans; updateHeader() uses the
// same test for the menu button and the height.
QString PlanReviewView::titleText() const
{
    return m_review.offersDecideAgain() ? QStringLiteral("Organise my notes") : QStringLiteral("Proposed changes");
}

// With 3 ticked out of 7 that can be ticked this reads "3 of 7 selected"; the total counts
// selectable previews, not the whole plan.
QString PlanReviewView::countText() const
{
    return QString::number(m_review.tickedCount()) + QStringLiteral(" of ") + QString::number(m_review.selectableCount())
        + QStringLiteral(" selected");
}

QString PlanReviewView::applyTitle() const { return QStringLiteral("Apply ") + QString::number(m_review.tickedCount()); }

void PlanReviewView::updateHeader()
{
    const bool organising = m_review.offersDecideAgain();
    m_title->setText(titleText());
    m_decideAgain->setVisible(organising);
    // The sheet is 640 wide and 580 high for an organise plan, otherwise 520. As the size is
    // fixed, it has to be set again whenever a refresh may have changed the kind of plan.
    setFixedSize(sheetWidth, organising ? organiseSheetHeight : sheetHeight);
}

void PlanReviewView::updateCounts()
{
    m_count->setText(countText());
    m_apply->setText(applyTitle());
    m_apply->setEnabled(m_review.canApply());
}

void PlanReviewView::setSummary(const QString& summary)
{
    m_summary = summary;
    m_summaryLabel->setText(summary);
    // A hidden label takes no room in the layout, so an empty summary leaves no gap in the header.
    m_summaryLabel->setVisible(!summary.isEmpty());
}

void PlanReviewView::setCoverage(const QStringList& lines)
{
    // Equal lines leave the existing labels alone, which makes repeated calls with the same
    // coverage cheap.
    if (lines == m_coverage)
        return;
    m_coverage = lines;
    // takeAt() hands over the layout item but not its widget, so both are deleted. It returns null
    // once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_coverageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : lines) {
        auto* label = new QLabel(line, m_coverageBox);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(planSheetFont(0.85));
        label->setForegroundRole(QPalette::PlaceholderText);
        m_coverageLayout->addWidget(label);
    }
    m_coverageBox->setVisible(!lines.isEmpty());
}

// Nothing else is updated here, because the signals connected in the constructor bring the header
// and the comparison along.
void PlanReviewView::planChanged() { m_review.refresh(); }

// Brings the list in line with the review's expanded preview, with at most one editor open. If row
// 4 is open and the preview in row 9 becomes the expanded one, row 4 is closed and then row 9
// opened.
void PlanReviewView::syncComparisonEditor()
{
    const std::optional<int>& expanded = m_review.expanded();
    // Nothing expanded and an expanded preview without a row both end as an invalid index, meaning
    // that no editor is wanted.
    const int row = expanded ? m_rows.rowOfPreview(*expanded) : -1;
    const QModelIndex wanted = row >= 0 ? m_rows.index(row) : QModelIndex();
    // This runs on every previewChanged, so an editor already in the right row is kept instead of
    // being made anew. Two invalid indexes also compare equal and end here.
    if (m_openComparison == wanted)
        return;
    if (m_openComparison.isValid())
        m_list->closePersistentEditor(m_openComparison);
    m_openComparison = wanted;
    if (wanted.isValid())
        m_list->openPersistentEditor(wanted);
}

QMenu* PlanReviewView::destinationMenu(int previewId, QWidget* parent)
{
    if (!m_review.offersDestinations(previewId))
        return nullptr;
    const std::optional<int> position = m_review.positionOf(previewId);
    if (!position)
        return nullptr;
    // The position is an index into the plan, not a row of the list, which has section titles as
    // well.
    const VaultPlanExecutor::Preview& preview = m_review.plan()[std::size_t(*position)];
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    const int current = m_review.currentChoice(previewId);
    const std::vector<PlanAnnotation::Alternative>& alternatives = preview.annotation->alternatives;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const PlanAnnotation::Alternative& alternative = alternatives[i];
        // A folder "Projects" is listed as "Projects/", and with an issue as "Projects/", a dash
        // and the issue's message.
        QString title = alternative.folder + u'/';
        if (alternative.issue)
            title += QStringLiteral(" \u2014 ") + alternative.issue->message;
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(int(i) == current);
        action->setEnabled(!alternative.issue);
        const int index = int(i);
        // The connection's context is the menu, whose parent the caller chooses, so the menu may
        // outlive the sheet. The guard then turns a late choice into nothing. The id and index are
        // captured by value, since the plan may be refreshed while the menu is open.
        QPointer<PlanReviewView> guard(this);
        connect(action, &QAction::triggered, menu, [guard, previewId, index] {
            if (guard)
                guard->m_review.choose(previewId, index);
        });
    }
    return menu;
}

} // namespace vesk
