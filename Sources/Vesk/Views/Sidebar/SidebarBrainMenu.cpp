/*
 * Fills the sidebar's assistant menu from three inputs: whether there is an assistant that can be
 * asked, whether it is streaming an answer, and whether a note is selected. Change signals from
 * the assistant and the workspace, and the menu's own aboutToShow, lead to rebuild(), which drops
 * the old entries and makes new ones with their enabled state fixed at that moment. Each job entry
 * then calls the assistant with the workspace, checking both guarded pointers again at the click
 * because either object may have gone since the build.
 */
#include "Views/Sidebar/SidebarBrainMenu.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Views/Sidebar/SidebarDelegate.h"
#include "Model/Workspace/Workspace.h"

#include "Brain/NoteRefinement.h"

#include <QMenu>

namespace vesk {

namespace {

// The quick action of the same name as the refinement.
QuickAction quickActionOf(NoteRefinement refinement)
{
    // A value that matches neither case leaves the switch and gets clarify, so the caller has a
    // runnable action for whatever it passes.
    switch (refinement) {
    case NoteRefinement::clarify: return QuickAction::clarify;
    case NoteRefinement::deepen: return QuickAction::deepen;
    }
    return QuickAction::clarify;
}

} // namespace

SidebarBrainMenu::SidebarBrainMenu(Workspace* workspace, AssistantCommands* brain, QWidget* parent)
    : QToolButton(parent), m_workspace(workspace), m_brain(brain)
{
    setObjectName(QStringLiteral("sidebarBrainMenu"));
    setIcon(sidebarIcon(QStringLiteral("sparkles")));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(QStringLiteral("AI: rewrite or file this note, organise the vault, or ask Vesk"));
    setAccessibleName(QStringLiteral("AI"));
    // The button's setMenu() does not take ownership, so the menu is given the button as parent
    // and goes with it. rebuild() relies on this menu being there, so it must be set before the
    // first call.
    setMenu(new QMenu(this));
    // The signal comes just before the menu is shown, so the entries reflect the state at the
    // moment of opening even if no change signal announced it.
    connect(menu(), &QMenu::aboutToShow, this, &SidebarBrainMenu::rebuild);
    if (m_brain)
        m_brainChanged = connect(m_brain, &AssistantCommands::changed, this, &SidebarBrainMenu::rebuild);
    if (m_workspace) {
        connect(m_workspace, &Workspace::selectionChanged, this, &SidebarBrainMenu::rebuild);
        connect(m_workspace, &Workspace::notesChanged, this, &SidebarBrainMenu::rebuild);
    }
    rebuild();
}

// Swaps the assistant and may be given null. Dropping the stored connection first keeps the old
// assistant from triggering rebuilds and, when the same one is set again, keeps its signal from
// being connected twice. The workspace connections are separate and stay.
void SidebarBrainMenu::setBrain(AssistantCommands* brain)
{
    disconnect(m_brainChanged);
    m_brain = brain;
    if (m_brain)
        m_brainChanged = connect(m_brain, &AssistantCommands::changed, this, &SidebarBrainMenu::rebuild);
    rebuild();
}

// Having no usable assistant is tested first, so the setup hint wins over the streaming text.
QString SidebarBrainMenu::statusLine() const
{
    if (!m_brain || !m_brain->canAsk())
        return QStringLiteral("Set up a provider in AI Settings\u2026 to enable these");
    if (m_brain->isStreaming())
        return QStringLiteral("Vesk is still answering");
    return {};
}

// With no assistant, for example, ready and streaming are both false, the setup hint heads the
// menu and all note and vault jobs are grey, while "Ask Vesk" and "AI Settings" stay usable. With
// an idle, usable assistant but no selected note, just the note jobs are grey and there is no
// status line.
void SidebarBrainMenu::rebuild()
{
    QMenu* menu = this->menu();
    // Old entries go later: a rebuild can come from inside one of their own triggered signals.
    for (QAction* old : menu->actions()) {
        menu->removeAction(old);
        // Actions made by the menu's addAction() and addSection() have the menu as parent and are
        // deleted here; one owned elsewhere would merely be taken out.
        if (old->parent() == menu)
            old->deleteLater();
    }
    const bool ready = m_brain && m_brain->canAsk();
    const bool streaming = m_brain && m_brain->isStreaming();
    const bool noteJobsDisabled = !m_workspace || !m_workspace->selectedNote() || !ready || streaming;
    const bool vaultJobsDisabled = !ready || streaming;

    const QString status = statusLine();
    if (!status.isEmpty())
        menu->addAction(status)->setEnabled(false);

    // The connection belongs to the action as sender, so it ends when a later rebuild deletes that
    // action and handlers do not pile up.
    const auto entry = [&](const QString& title, const QString& symbol, bool disabled,
                           std::function<void()> job) -> QAction* {
        QAction* action = menu->addAction(sidebarIcon(symbol), title);
        action->setEnabled(!disabled);
        connect(action, &QAction::triggered, this, [job = std::move(job)] { job(); });
        return action;
    };

    menu->addSection(QStringLiteral("This note"));
    for (const NoteRefinement refinement : noterefinement::allCases()) {
        QAction* action = entry(noterefinement::title(refinement), noterefinement::symbol(refinement),
                                noteJobsDisabled, [this, quick = quickActionOf(refinement)] {
                                    if (m_brain && m_workspace)
                                        m_brain->run(quick, *m_workspace);
                                });
        action->setToolTip(noterefinement::summary(refinement));
    }
    entry(QStringLiteral("File This Note"), QStringLiteral("folder.badge.gearshape"), noteJobsDisabled, [this] {
        if (m_brain && m_workspace)
            m_brain->fileNote(*m_workspace);
    });

    menu->addSection(QStringLiteral("Vault"));
    entry(QStringLiteral("Organise My Notes"), QStringLiteral("square.grid.3x1.folder.badge.plus"), vaultJobsDisabled,
          [this] {
              if (!m_brain || !m_workspace)
                  return;
              // The assistant comes into view, then files the whole vault into a plan for review.
              m_brain->organiseVault(*m_workspace);
          });
    entry(QStringLiteral("Review My Day"), QStringLiteral("moon.stars"), vaultJobsDisabled, [this] {
        if (!m_brain || !m_workspace)
            return;
        // The assistant comes into view, then reviews the day with today's daily note when there is one.
        m_brain->reviewDay(*m_workspace);
    });

    menu->addSeparator();
    entry(QStringLiteral("Ask Vesk\u2026"), QStringLiteral("sparkles"), false, [this] {
        if (m_brain && m_workspace)
            m_brain->askVesk(*m_workspace);
    });
    entry(QStringLiteral("AI Settings\u2026"), QStringLiteral("gearshape"), false, [this] { Q_EMIT settingsRequested(); });
    // A QMenu does not show its actions' tooltips by default; without this the refinement
    // summaries set above would stay hidden.
    menu->setToolTipsVisible(true);
}

} // namespace vesk
