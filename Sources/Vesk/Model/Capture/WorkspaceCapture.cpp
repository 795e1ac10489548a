/*
 * Passes capture's requests on to the workspace after checking that it still exists. Once it has
 * been destroyed, the pointer reads as null: queries then answer with an absent value, null or
 * false, and setSelection() and reload() do nothing.
 */
#include "Model/Capture/WorkspaceCapture.h"

#include "Model/Workspace/Workspace.h"

#include <algorithm>

namespace vesk {

WorkspaceCapture::WorkspaceCapture(Workspace* workspace)
    : m_workspace(workspace)
{
}

std::optional<Vault> WorkspaceCapture::vault() const
{
    return m_workspace ? m_workspace->vault() : std::nullopt;
}

VaultSession* WorkspaceCapture::session() const
{
    return m_workspace ? m_workspace->session() : nullptr;
}

bool WorkspaceCapture::listsNote(const QString& relativePath) const
{
    if (!m_workspace)
        return false;
    // Canonically equivalent spellings are the same note.
    const QString wanted = relativePath.normalized(QString::NormalizationForm_C);
    const std::vector<Note>& notes = m_workspace->notes();
    // The plain comparison comes first and spares normalising the note's path when the spellings
    // are identical. Otherwise "é" as one character and "e" with a combining accent match, since
    // both have the same composed form.
    return std::any_of(notes.begin(), notes.end(), [&](const Note& note) {
        return note.relativePath == relativePath
            || note.relativePath.normalized(QString::NormalizationForm_C) == wanted;
    });
}

std::optional<QString> WorkspaceCapture::selection() const
{
    return m_workspace ? m_workspace->selection() : std::nullopt;
}

void WorkspaceCapture::setSelection(const QString& relativePath)
{
    if (m_workspace)
        m_workspace->setSelection(relativePath);
}

void WorkspaceCapture::reload(const QStringList& changed)
{
    if (m_workspace)
        m_workspace->reload(changed);
}

} // namespace vesk
