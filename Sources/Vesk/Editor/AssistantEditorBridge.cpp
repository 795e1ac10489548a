/*
 * Answers the assistant's questions about the open editor by joining the view that `EditorBridge`
 * picks with the note the workspace has selected.
 */
#include "Editor/AssistantEditorBridge.h"

#include "Editor/EditorBridge.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Workspace/Workspace.h"

namespace vesk {

void AssistantEditorBridge::flushAllPendingSaves() { EditorBridge::flushAllPendingSaves(); }

std::optional<QString> AssistantEditorBridge::focusedText(const QString& noteURL)
{
    MarkdownTextView* view = EditorBridge::textView();
    if (!view || !m_workspace)
        return std::nullopt;
    const std::optional<Note> shown = m_workspace->selectedNote();
    // Without this check the caller would get one note's text under another note's URL.
    if (!shown || shown->url != noteURL)
        return std::nullopt;
    return view->string();
}

std::optional<AssistantSelection> AssistantEditorBridge::selectionSnapshot()
{
    const std::optional<EditorBridge::SelectionSnapshot> snapshot = EditorBridge::selectionSnapshot();
    if (!snapshot)
        return std::nullopt;
    return AssistantSelection{snapshot->text, snapshot->utf16Location, snapshot->fullText};
}

} // namespace vesk
