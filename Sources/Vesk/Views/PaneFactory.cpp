#include "Views/PaneFactory.h"

#include "AI/AIPanel.h"
#include "AI/AssistantSheets.h"
#include "AI/PlanReviewView.h"
#include "Dictation/DictationController.h"
#include "Model/Assistant/BrainSession.h"
#include "Model/Workspace/Workspace.h"
#include "Onboarding/OnboardingView.h"
#include "Settings/SettingsWindow.h"
#include "Views/Links/LinksPane.h"
#include "Views/NotePane/Banners.h"
#include "Views/NotePane/EditorPane.h"
#include "Views/NotePane/InspectorPane.h"
#include "Views/Sidebar/SidebarView.h"

#include <QHBoxLayout>
#include <QPointer>

namespace vesk::PaneFactory {

QWidget* makeSidebar(Workspace* workspace, QWidget* parent)
{
    auto* sidebar = new SidebarView(workspace, parent);
    // Its settings button and the AI menu's settings entry both open the settings window.
    QObject::connect(sidebar, &SidebarView::settingsRequested, sidebar, [] { SettingsOpener::open(); });
    return sidebar;
}

EditorPane* makeEditorPane(Workspace* workspace, QWidget* parent)
{
    auto* pane = new EditorPane(workspace, parent);
    pane->setReminderCenter(workspace->reminderCenter());
    pane->setDictation(&DictationController::shared());
    return pane;
}

QWidget* makeInspector(Workspace* workspace, QWidget* parent)
{
    auto* inspector = new InspectorPane(workspace, parent);
    inspector->setObjectName(QStringLiteral("inspector"));
    if (workspace)
        inspector->setLinksPane(new LinksPane(workspace, inspector));
    // The assistant panel is made the first time the AI tab is chosen, over the application's session; the
    // inspector's own road writes the edits approved in it.
    if (workspace && BrainSession::shared()) {
        auto made = std::make_shared<bool>(false);
        const auto ensurePanel = [inspector, workspace, made] {
            BrainSession* brain = BrainSession::shared();
            if (*made || !brain || workspace->inspectorTab() != Workspace::InspectorTab::ai)
                return;
            *made = true;
            inspector->setAIPanel(new AIPanel(*brain, *workspace, [inspector](const NoteEdit& edit) {
                inspector->applyAIEdit(edit);
            }));
        };
        QObject::connect(workspace, &Workspace::inspectorTabChanged, inspector, ensurePanel);
        ensurePanel();
        // The window presents the review of a plan the session proposes; one sheet for the whole application,
        // over the window of the first inspector that hears of the plan.
        QObject::connect(BrainSession::shared(), &BrainSession::pendingPlanChanged, inspector, [inspector] {
            static QPointer<PlanReviewView> shown;
            BrainSession* brain = BrainSession::shared();
            if (!brain || brain->pendingPlan().empty() || shown)
                return;
            shown = presentPendingPlan(inspector->window(), *brain);
        });
    }
    return inspector;
}

QWidget* makeOnboarding(Workspace* workspace, QWidget* parent) { return new OnboardingView(workspace, parent); }

QWidget* makeWarningBanner(Workspace* workspace, QWidget* parent)
{
    if (!workspace)
        return nullptr;
    // The banner keeps a margin from the window's edges; the strip holding it shows only with the banner.
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("warningStrip"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 8, 10, 0);
    auto* banner = new WarningBanner(*workspace, strip);
    row->addWidget(banner);
    const auto follow = [strip, workspace] { strip->setVisible(WarningText::shown(workspace->warnings()).has_value()); };
    QObject::connect(workspace, &Workspace::warningsChanged, strip, follow);
    follow();
    return strip;
}

} // namespace vesk::PaneFactory
