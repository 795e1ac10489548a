#include "Views/NotePane/EditorPane.h"

#include "Views/NotePane/NotePane.h"
#include "Views/SymbolIcon.h"
#include "Model/Workspace/Workspace.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

EditorPane::EditorPane(Workspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(*workspace)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_placeholder = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_placeholder);
    column->addStretch(1);
    auto* symbol = new QLabel(m_placeholder);
    const QIcon folder = SymbolIcon::icon(QStringLiteral("folder"));
    if (!folder.isNull())
        symbol->setPixmap(folder.pixmap(32, 32));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("No vault open"), m_placeholder);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = new QLabel(tr("Open a vault to start writing."), m_placeholder);
    description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description, 0, Qt::AlignHCenter);
    m_toggle = new QToolButton(m_placeholder);
    m_toggle->setCheckable(true);
    const QIcon sidebar = SymbolIcon::icon(QStringLiteral("sidebar.right"));
    if (sidebar.isNull())
        m_toggle->setText(tr("Panel"));
    else
        m_toggle->setIcon(sidebar);
    column->addWidget(m_toggle, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stack->addWidget(m_placeholder);

    connect(m_toggle, &QToolButton::toggled, this, [this](bool on) { m_workspace.setProperty("showInspector", on); });
    connect(&m_workspace, &Workspace::showInspectorChanged, this, &EditorPane::refresh);
    connect(&m_workspace, &Workspace::vaultChanged, this, &EditorPane::refresh);
    connect(&m_workspace, &Workspace::sessionChanged, this, &EditorPane::refresh);
    refresh();
}

bool EditorPane::showsPlaceholder() const { return m_stack->currentWidget() == m_placeholder; }

void EditorPane::refresh()
{
    const bool shown = m_workspace.property("showInspector").toBool();
    {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(shown);
    }
    m_toggle->setToolTip(shown ? tr("Hide panel") : tr("Show panel"));
    if (!m_workspace.vault()) {
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    if (!m_notePane) {
        m_notePane = new NotePane(&m_workspace, m_stack);
        m_stack->addWidget(m_notePane);
    }
    m_stack->setCurrentWidget(m_notePane);
}

} // namespace vesk
