#pragma once

// The assistant's view of the editors, over the editor bridge: pending saves, the focused editor's text and
// its selection. The note pane shows the workspace's selected note, so the focused editor counts as showing
// a note exactly when that note is the selected one. Main thread only.

#include "Model/Assistant/BrainSession.h"

#include <QPointer>

namespace vesk {

class Workspace;

class AssistantEditorBridge final : public AssistantEditor {
public:
    explicit AssistantEditorBridge(Workspace* workspace) : m_workspace(workspace) {}

    void flushAllPendingSaves() override;
    std::optional<QString> focusedText(const QString& noteURL) override;
    std::optional<AssistantSelection> selectionSnapshot() override;

private:
    QPointer<Workspace> m_workspace;
};

} // namespace vesk
