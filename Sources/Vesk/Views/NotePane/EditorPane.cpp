/*
 * Switches one stack between a placeholder and a note pane, by whether the workspace holds a
 * session. The first session makes the note pane; later changes only choose the page, so the pane
 * stays alive while no vault is open. One toolbar strip holds the items of both pages, and
 * refresh() shows one set and hides the other. Services set before the note pane exists are kept
 * and handed over when it is made. The toggle writes the workspace's property and refreshToggle()
 * reads it back, so the property stays the one source.
 */
#include "Views/NotePane/EditorPane.h"

#include "Views/NotePane/NotePane.h"
#include "Views/PaneServices.h"
#include "Views/SymbolIcon.h"
#include "Model/Workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

EditorPane::EditorPane(Workspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(*workspace)
{
    setObjectName(QStringLiteral("editorPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The content-unavailable view: the folder symbol, the title and the description, centred.
    m_placeholder = new QWidget(m_stack);
    m_placeholder->setObjectName(QStringLiteral("noVaultPlaceholder"));
    auto* column = new QVBoxLayout(m_placeholder);
    column->setSpacing(8);
    column->addStretch(1);
    auto* symbol = new QLabel(m_placeholder);
    const QIcon folder = SymbolIcon::icon(QStringLiteral("folder"));
    if (!folder.isNull())
        symbol->setPixmap(folder.pixmap(40, 40));
    symbol->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("No vault open"), m_placeholder);
    QFont bold = title->font();
    bold.setBold(true);
    // A font sized in pixels reports a point size of -1, which must not be scaled. A 10 pt title
    // becomes 13.5 pt.
    if (bold.pointSizeF() > 0)
        bold.setPointSizeF(bold.pointSizeF() * 1.35);
    title->setFont(bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = new QLabel(tr("Open a vault to start writing."), m_placeholder);
    description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stack->addWidget(m_placeholder);

    // The toolbar items: the placeholder's toggle now, the note pane's beside it once there is a note pane.
    m_toolbarItems = new QWidget(this);
    m_toolbarItems->hide(); // the window reparents it into its toolbar
    auto* items = new QHBoxLayout(m_toolbarItems);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    m_toggle = new QToolButton(m_toolbarItems);
    m_toggle->setObjectName(QStringLiteral("placeholderInspectorToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setCheckable(true);
    const QIcon sidebar = SymbolIcon::icon(QStringLiteral("sidebar.right"));
    if (sidebar.isNull())
        m_toggle->setText(tr("Panel"));
    else
        m_toggle->setIcon(sidebar);
    items->addWidget(m_toggle);

    // Toggling shows or hides the inspector column; its tab stays as it was.
    connect(m_toggle, &QToolButton::toggled, this, [this](bool on) { m_workspace.setProperty("showInspector", on); });
    connect(&m_workspace, &Workspace::showInspectorChanged, this, &EditorPane::refreshToggle);
    connect(&m_workspace, &Workspace::sessionChanged, this, &EditorPane::refresh);
    // The connections above report only later changes, so the present state is read once here.
    refreshToggle();
    refresh();
}

void EditorPane::setReminderCenter(ReminderCenter* center)
{
    m_reminders = center;
    if (m_notePane)
        m_notePane->setReminderCenter(center);
}

void EditorPane::setDictation(DictationService* dictation)
{
    m_dictation = dictation;
    if (m_notePane)
        m_notePane->setDictation(dictation);
}

NotePane* EditorPane::notePane() const { return m_notePane; }

bool EditorPane::showsPlaceholder() const { return m_stack->currentWidget() == m_placeholder; }

void EditorPane::refreshToggle()
{
    const bool shown = m_workspace.property("showInspector").toBool();
    {
        // setChecked emits toggled, which would write the value just read back into the workspace.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(shown);
    }
    m_toggle->setToolTip(shown ? tr("Hide panel") : tr("Show panel"));
}

void EditorPane::refresh()
{
    const bool session = m_workspace.session() != nullptr;
    if (session && !m_notePane) {
        m_notePane = new NotePane(&m_workspace, m_stack);
        // Either service may have been set long before the first session, or not at all; the
        // setters above cover the ones that come later.
        m_notePane->setReminderCenter(m_reminders);
        m_notePane->setDictation(m_dictation);
        m_stack->addWidget(m_notePane);
        if (QWidget* items = m_notePane->toolbarItems()) {
            // The layout reparents the note pane's items into this strip, so the window needs to
            // place only one widget, whichever page shows. The items arrive hidden from
            // NotePane::buildToolbar.
            m_toolbarItems->layout()->addWidget(items);
            items->show();
        }
        connect(m_notePane, &QWidget::windowTitleChanged, this, &EditorPane::followTitle);
    }
    // The cast gives both branches one pointer type. A session implies a note pane here, because
    // the block above has just made it if it was missing.
    m_stack->setCurrentWidget(session ? static_cast<QWidget*>(m_notePane) : m_placeholder);
    m_toggle->setVisible(!session);
    if (m_notePane && m_notePane->toolbarItems())
        m_notePane->toolbarItems()->setVisible(session);
    // Last, because followTitle() asks the stack which page is current.
    followTitle();
}

void EditorPane::followTitle()
{
    // The placeholder names nothing.
    setWindowTitle(m_notePane && !showsPlaceholder() ? m_notePane->windowTitle() : QString());
}

} // namespace vesk
