/*
 * Passes both requests straight on to EditorBridge and keeps no state of its own.
 */
#include "App/EditorGuard.h"

#include "Editor/EditorBridge.h"

namespace vesk {

void EditorGuard::flushAllPendingSaves() { EditorBridge::flushAllPendingSaves(); }

bool EditorGuard::confirmLeavingUnsavedText(const QString& reason)
{
    // Any reason other than `quitting` asks the question for opening another vault.
    return EditorBridge::confirmLeavingUnsavedText(reason == quitting ? EditorBridge::Leaving::quit
                                                                     : EditorBridge::Leaving::openAnotherVault);
}

} // namespace vesk
