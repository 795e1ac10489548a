/*
 * Forwards the import controller's requests to the real Workspace. QPointer turns null when that
 * object is destroyed, so each method tests it on every call rather than relying on the
 * constructor's argument.
 */
#include "Model/Import/WorkspaceImport.h"

#include "Model/Workspace/Workspace.h"

namespace vesk {

WorkspaceImport::WorkspaceImport(Workspace* workspace) : m_workspace(workspace) {}

std::optional<Vault> WorkspaceImport::vault() const
{
    return m_workspace ? m_workspace->vault() : std::nullopt;
}

bool WorkspaceImport::open(const QString& folder) { return m_workspace && m_workspace->open(folder); }

void WorkspaceImport::rememberVault(const QString& folder)
{
    if (m_workspace)
        m_workspace->bookmarks().store(folder);
}

void WorkspaceImport::reload()
{
    if (m_workspace)
        m_workspace->reload();
}

} // namespace vesk
