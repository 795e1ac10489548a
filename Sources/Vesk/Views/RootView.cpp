/*
 * Builds the window's content and steers it from the workspace's signals: the stacked face, the
 * splitter's columns, the two sheets and the notification answers. chooseFace creates a face the
 * first time it is needed and keeps it, so the column pointers stay null until a vault first
 * opens. Column visibility lives in the workspace: followColumns applies it to the splitter, and a
 * drag writes it back, with m_applyingColumns marking the changes made by code. The sheets
 * likewise mirror workspace state, and their finished handlers clear that state. Answers wait in
 * their queue until the view is visible.
 */
#include "Views/RootView.h"

#include "Views/Sheets/TitleProposalSheet.h"

#include "Model/Notifications/NotificationAnswers.h"
#include "Reminders/ReminderCenter.h"
#include "Views/NotePane/EditorPane.h"
#include "Views/PaneFactory.h"
#include "Views/WelcomeView.h"
#include "Model/Workspace/Workspace.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QSplitter>
#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Snooze and Done go to the workspace's reminder action once the workspace has one; until then the answer
// is dropped with a debug line.
template <typename W>
void applyReminderAction(W& workspace, const NotificationAnswer& answer)
{
    // Every kind other than snooze becomes done, so open must be dealt with before this call, as
    // handle does.
    const auto kind =
        answer.kind == NotificationAnswer::Kind::snooze ? ReminderAction::Kind::snooze : ReminderAction::Kind::done;
    // The function is a template so that the call depends on W: if the workspace has no such
    // method, the branch is discarded instead of failing to compile.
    if constexpr (requires { workspace.applyReminderAction(answer.path, kind, answer.tappedAt, false); })
        workspace.applyReminderAction(answer.path, kind, answer.tappedAt, false);
    else
        qDebug("vesk: no reminder actions in this build; answer dropped");
}

} // namespace

RootView::RootView(Workspace* workspace, NotificationAnswerQueue* answers, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_answers(answers)
{
    setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QWidget* banner = PaneFactory::makeWarningBanner(workspace, this))
        layout->addWidget(banner);
    m_faces = new QStackedWidget(this);
    connect(m_faces, &QStackedWidget::currentChanged, this, &RootView::faceChanged);
    layout->addWidget(m_faces, 1);

    for (auto signal : {&Workspace::vaultChanged, &Workspace::needsOnboardingChanged})
        connect(workspace, signal, this, &RootView::chooseFace);
    for (auto signal : {&Workspace::sidebarVisibilityChanged, &Workspace::showInspectorChanged})
        connect(workspace, signal, this, &RootView::followColumns);
    connect(workspace, &Workspace::pendingTitleProposalChanged, this, &RootView::presentTitleProposal);
    connect(workspace, &Workspace::showExportChanged, this, &RootView::presentExport);
    if (answers) {
        // Queued: the answer is taken after the delegate has finished publishing it.
        connect(answers, &NotificationAnswerQueue::pendingAnswersChanged, this, &RootView::consumeNotificationRequests,
                Qt::QueuedConnection);
    }
    // The signals report later changes only, so the first face is chosen here. It comes last
    // because m_faces must exist.
    chooseFace();
}

QWidget* RootView::currentFace() const { return m_faces->currentWidget(); }

QWidget* RootView::detailColumn() const { return m_detail; }

void RootView::presentTitleProposal()
{
    if (!m_workspace)
        return;
    const std::shared_ptr<TitleProposal>& proposal = m_workspace->pendingTitleProposal();
    // The same proposal published again leaves its open sheet, and what was typed there,
    // untouched.
    if (m_titleSheet && m_titleSheet->proposal() == proposal)
        return;
    if (TitleProposalSheet* old = m_titleSheet) {
        // Replaced or withdrawn: close the old sheet without declining its note.
        m_titleSheet = nullptr;
        // done emits finished, whose handler below belongs to this object. Disconnecting first
        // keeps the old sheet's end from running it while the workspace may already hold the next
        // proposal.
        old->disconnect(this);
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    if (!proposal)
        return;
    auto* sheet = new TitleProposalSheet(proposal, m_workspace, this);
    sheet->setWindowModality(Qt::WindowModal);
    m_titleSheet = sheet;
    KeyboardReturn::onFinished(sheet);
    // Closing the sheet clears the pending proposal, which cancels a request still running.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that is no longer the current one must not clear the pointer to its successor.
        if (m_titleSheet != sheet)
            return;
        m_titleSheet = nullptr;
        sheet->deleteLater();
        // The proposal is cleared only if it is still this sheet's own; one published meanwhile
        // stays pending. Clearing it calls presentTitleProposal again, which finds neither sheet
        // nor proposal and returns.
        if (m_workspace && m_workspace->pendingTitleProposal() == sheet->proposal())
            m_workspace->setPendingTitleProposal(nullptr);
    });
    sheet->open();
}

void RootView::presentExport()
{
    if (!m_workspace)
        return;
    if (!m_workspace->property("showExport").toBool()) {
        // Closing runs the finished handler below, which forgets the sheet, deletes it and sets
        // the flag to false once more.
        if (ExportView* sheet = m_exportSheet)
            sheet->close();
        return;
    }
    if (m_exportSheet)
        return;
    // With several main windows on one workspace, the one the user works in presents the sheet.
    if (QWidget* active = QApplication::activeWindow(); active && active != window()) {
        // This view steps back only when the active window holds another RootView on the same
        // workspace. An active window without one does not stop it.
        for (const RootView* other : active->findChildren<RootView*>())
            if (other != this && other->m_workspace == m_workspace)
                return;
    }
    auto* sheet = new ExportView(m_workspace, this);
    sheet->setWindowModality(Qt::WindowModal);
    m_exportSheet = sheet;
    KeyboardReturn::onFinished(sheet);
    // Each presentation is a fresh sheet with a fresh controller; its dismissal clears the flag.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The pointer is cleared before the flag, so that the presentExport call which a flag
        // change brings about finds no sheet left to close.
        if (m_exportSheet == sheet)
            m_exportSheet = nullptr;
        sheet->deleteLater();
        if (m_workspace)
            m_workspace->setProperty("showExport", false);
    });
    sheet->open();
}

// Onboarding wins over an open vault, and the welcome view is what remains when neither applies.
// Faces are not destroyed on a switch, so a pane keeps its state while another face shows.
void RootView::chooseFace()
{
    if (!m_workspace)
        return;
    if (m_workspace->needsOnboarding()) {
        if (!m_onboardingFace) {
            m_onboardingFace = PaneFactory::makeOnboarding(m_workspace, m_faces);
            m_faces->addWidget(m_onboardingFace);
        }
        // m_face is set before the switch because setCurrentWidget emits currentChanged, and
        // through it faceChanged; a listener that calls face() then reads the new value.
        m_face = Face::onboarding;
        m_faces->setCurrentWidget(m_onboardingFace);
    } else if (m_workspace->vault()) {
        if (!m_workingFace) {
            m_workingFace = buildWorkingFace();
            m_faces->addWidget(m_workingFace);
        }
        m_face = Face::working;
        m_faces->setCurrentWidget(m_workingFace);
    } else {
        if (!m_welcomeFace) {
            m_welcomeFace = new WelcomeView(m_workspace, m_faces);
            m_faces->addWidget(m_welcomeFace);
        }
        m_face = Face::welcome;
        m_faces->setCurrentWidget(m_welcomeFace);
    }
}

QWidget* RootView::buildWorkingFace()
{
    m_splitter = new QSplitter(Qt::Horizontal, m_faces);
    m_splitter->setObjectName(QStringLiteral("working"));
    m_splitter->setChildrenCollapsible(true);

    m_sidebar = PaneFactory::makeSidebar(m_workspace, m_splitter);
    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
    m_detail = PaneFactory::makeEditorPane(m_workspace, m_splitter);
    m_inspector = PaneFactory::makeInspector(m_workspace, m_splitter);
    m_inspector->setMinimumWidth(inspectorMinimum);
    m_inspector->setMaximumWidth(inspectorMaximum);
    // The order of these calls fixes the indexes used below and in followColumns: 0 is the
    // sidebar, 1 the editor pane, 2 the inspector.
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->addWidget(m_inspector);
    // The editor pane cannot be dragged shut, unlike its neighbours, and with the only non-zero
    // stretch factor it takes up the change when the window is resized.
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // The first widths are set once the splitter has its own width (sizes given earlier are rescaled).
    m_splitter->installEventFilter(this);

    // A column dragged shut is hidden through the workspace, which the menus and other windows follow.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Widths that code is applying are not a user's drag and must not change the workspace.
        if (m_applyingColumns || !m_workspace)
            return;
        const QList<int> sizes = m_splitter->sizes();
        // A hidden column also reports width 0. The visibility test picks out the one just dragged
        // shut, which is still visible as a widget but has no width.
        if (sizes.value(0) == 0 && m_sidebar->isVisible())
            m_workspace->setProperty("sidebarVisibility", QVariant::fromValue(Workspace::SidebarVisibility::detailOnly));
        if (sizes.value(2) == 0 && m_inspector->isVisible())
            m_workspace->setProperty("showInspector", false);
    });
    // The workspace's visibility flags may have been set long before this face was built, so they
    // are applied once here.
    followColumns();
    return m_splitter;
}

void RootView::followColumns()
{
    // The signals can arrive before a vault has ever been opened, when there is no splitter yet.
    if (!m_splitter || !m_workspace)
        return;
    m_applyingColumns = true;
    const bool sidebar = m_workspace->sidebarVisibility() == Workspace::SidebarVisibility::all;
    const bool inspector = m_workspace->property("showInspector").toBool();
    // The widths are read before visibility changes, so 0 still marks a column that was hidden or
    // shut. With sizes 0, 700, 320 and the sidebar wanted again, the list becomes 260, 700, 320,
    // which the splitter then fits to its own width.
    QList<int> sizes = m_splitter->sizes();
    m_sidebar->setVisible(sidebar);
    m_inspector->setVisible(inspector);
    // A column shown again after being dragged shut comes back at its first width.
    if (sidebar && sizes.value(0) == 0)
        sizes[0] = sidebarIdeal;
    if (inspector && sizes.value(2) == 0)
        sizes[2] = inspectorIdeal;
    m_splitter->setSizes(sizes);
    m_applyingColumns = false;
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Resize && !m_columnsSized && m_splitter->width() > 0) {
        // Set once and never reset, so later resizes keep the widths the user has chosen.
        m_columnsSized = true;
        m_applyingColumns = true;
        // A splitter 1200 pixels wide gives the editor 1200 - 260 - 320 = 620. At 500 the
        // difference is -80, and the editor is given 0 rather than a negative size.
        const int detail = std::max(0, m_splitter->width() - sidebarIdeal - inspectorIdeal);
        m_splitter->setSizes({sidebarIdeal, detail, inspectorIdeal});
        m_applyingColumns = false;
    }
    // The event is not swallowed: the splitter still gets its resize and lays out its columns.
    return QWidget::eventFilter(watched, event);
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Answers that arrived while the view was hidden were left in the queue; they are taken now
    // that isVisible holds.
    consumeNotificationRequests();
}

void RootView::consumeNotificationRequests()
{
    if (!m_answers || !isVisible())
        return;
    for (const NotificationAnswer& answer : m_answers->take()) {
        // A handler that is set replaces the default completely; handle does not run as well.
        if (answerHandler)
            answerHandler(answer);
        else
            handle(answer);
    }
}

void RootView::handle(const NotificationAnswer& answer)
{
    if (!m_workspace)
        return;
    if (answer.kind == NotificationAnswer::Kind::open) {
        // The selection is set first, so the window comes forward with the note already chosen.
        m_workspace->setSelection(answer.path);
        if (QWidget* top = window()) {
            top->raise();
            top->activateWindow();
        }
        return;
    }
    applyReminderAction(*m_workspace, answer);
}

} // namespace vesk
