#pragma once

// The application's workspace as quick capture sees it.

#include "Model/Capture/CaptureController.h"

#include <QPointer>

namespace vesk {

class Workspace;

class WorkspaceCapture final : public CaptureWorkspace {
public:
    // Holds the workspace weakly: once it is gone, capture sees no vault.
    explicit WorkspaceCapture(Workspace* workspace);

    std::optional<Vault> vault() const override;
    VaultSession* session() const override;
    bool listsNote(const QString& relativePath) const override;
    std::optional<QString> selection() const override;
    void setSelection(const QString& relativePath) override;
    void reload(const QStringList& changed) override;

private:
    QPointer<Workspace> m_workspace;
};

} // namespace vesk
