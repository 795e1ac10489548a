/*
 * Shows one of two pages in a stack, following the workspace's inspector tab, and applies approved
 * assistant edits to the vault store. The pages start as placeholders and can be swapped for real
 * widgets at any time; each swap ends in refresh(), which picks the current page anew. A failed
 * edit is kept as a sentence and passed to the replaceable alert.
 */
#include "Views/NotePane/InspectorPane.h"

#include "Editor/EditorBridge.h"
#include "Model/Workspace/Workspace.h"
#include "Model/Workspace/WorkspaceNotePaneHost.h"
#include "Support/KeyboardReturn.h"

#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

QWidget* placeholder(const QString& title, const QString& detail, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* heading = new QLabel(title, page);
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(detail, page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

} // namespace

InspectorPane::InspectorPane(Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_workspace(*workspace), m_host(WorkspaceNotePaneHost::of(*workspace))
{
    setMinimumWidth(260);
    setMaximumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_links = placeholder(tr("Links"), tr("Backlinks, outgoing links and unlinked mentions of the open note appear here."),
                          m_stack);
    m_ai = placeholder(tr("Assistant"), tr("The assistant isn't available yet."), m_stack);
    m_stack->addWidget(m_links);
    m_stack->addWidget(m_ai);
    alert = [this](const QString& sentence) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Couldn't apply that edit"), sentence, QMessageBox::Ok, this);
        // open() returns at once, so the box must delete itself when it closes. Its finish also
        // clears the stored problem.
        box->setAttribute(Qt::WA_DeleteOnClose);
        KeyboardReturn::onFinished(box);
        connect(box, &QMessageBox::finished, this, [this] { clearEditProblem(); });
        box->open();
    };
    connect(&m_workspace, &Workspace::inspectorTabChanged, this, &InspectorPane::refresh);
    refresh();
}

// Takes a new widget, not the one already set, which is deleted first. removeWidget only takes the
// old page out of the stack, hence the explicit delete.
void InspectorPane::setLinksPane(QWidget* pane)
{
    m_stack->removeWidget(m_links);
    delete m_links.data();
    m_links = pane;
    m_stack->insertWidget(0, pane);
    // Taking out the current page makes the stack choose another, so the tab's page must be
    // selected again.
    refresh();
}

void InspectorPane::setAIPanel(QWidget* panel)
{
    m_stack->removeWidget(m_ai);
    delete m_ai.data();
    m_ai = panel;
    m_stack->addWidget(panel);
    refresh();
}

QWidget* InspectorPane::currentPane() const { return m_stack->currentWidget(); }

void InspectorPane::refresh()
{
    // Both panes are tracked by QPointer, and data() gives the two branches one plain pointer
    // type. Every tab other than ai shows the links.
    m_stack->setCurrentWidget(m_workspace.inspectorTab() == Workspace::InspectorTab::ai ? m_ai.data() : m_links.data());
}

void InspectorPane::applyAIEdit(const NoteEdit& edit)
{
    // Without an index the vault store is still the note's save road, so an approved edit is written there
    // too; only a workspace with no vault at all says "No vault is open.".
    const std::optional<QString> problem =
        AIEdits::apply(edit, m_host.store(), [] { EditorBridge::flushAllPendingSaves(); }, readForSave);
    if (!problem)
        return;
    // Stored before the alert runs, because finishing the alert clears it; set afterwards, it
    // could outlast an alert that finishes at once.
    m_editProblem = problem;
    if (alert)
        alert(*problem);
}

} // namespace vesk
