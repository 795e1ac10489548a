/*
 * Forwards the workspace's two questions to EditorBridge; a reason containing lowercase "quit"
 * selects Leaving::quit, and any other wording selects Leaving::openAnotherVault.
 */
#include "Views/EditorUnsavedTextGuard.h"

#include "Editor/EditorBridge.h"

namespace vesk {

void EditorUnsavedTextGuard::flushAllPendingSaves() { EditorBridge::flushAllPendingSaves(); }

bool EditorUnsavedTextGuard::confirmLeavingUnsavedText(const QString& reason)
{
    const EditorBridge::Leaving leaving =
        reason.contains(QLatin1String("quit")) ? EditorBridge::Leaving::quit : EditorBridge::Leaving::openAnotherVault;
    return EditorBridge::confirmLeavingUnsavedText(leaving);
}

} // namespace vesk
