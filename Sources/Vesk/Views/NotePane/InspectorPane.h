#pragma once

// The inspector column: the links pane or the assistant panel, as the workspace's inspector tab says, and the
// one road by which an approved assistant edit reaches its note (`applyAIEdit`), with the alert "Couldn't apply
// that edit" that says why nothing was written. Until the links pane and the assistant panel are built, each
// tab shows a placeholder; `setLinksPane` and `setAIPanel` put the real ones in. Main thread only.

#include "Model/NotePane/NoteEdit.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace vesk {

class Workspace;
class WorkspaceNotePaneHost;

class InspectorPane final : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPane(Workspace* workspace, QWidget* parent = nullptr);

    void setLinksPane(QWidget* pane);
    void setAIPanel(QWidget* panel);
    QWidget* currentPane() const;

    // Writes an approved edit into its note, or shows why it could not.
    void applyAIEdit(const NoteEdit& edit);
    const std::optional<QString>& editProblem() const { return m_editProblem; }
    void clearEditProblem() { m_editProblem.reset(); }
    // How the alert is shown (tests record it instead).
    std::function<void(const QString& sentence)> alert;
    // The read for saving (tests replace it).
    std::function<std::optional<QString>(const QString& url)> readForSave;

private:
    void refresh();

    Workspace& m_workspace;
    WorkspaceNotePaneHost& m_host;
    QStackedWidget* m_stack;
    QPointer<QWidget> m_links;
    QPointer<QWidget> m_ai;
    std::optional<QString> m_editProblem;
};

} // namespace vesk
