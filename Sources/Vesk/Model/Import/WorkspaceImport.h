#pragma once

// The application's workspace as the import controller sees it. Holds the workspace weakly: once it is
// gone there is no vault, nothing opens and nothing reloads.

#include "Model/Import/ImportWorkspace.h"

#include <QPointer>

namespace vesk {

class Workspace;

class WorkspaceImport final : public ImportWorkspace {
public:
    explicit WorkspaceImport(Workspace* workspace);

    std::optional<Vault> vault() const override;
    bool open(const QString& folder) override;
    void rememberVault(const QString& folder) override;
    void reload() override;

private:
    QPointer<Workspace> m_workspace;
};

} // namespace vesk
