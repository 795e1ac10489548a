/*
 * Brings up the assistant by selecting its inspector tab, then showing the inspector.
 */
#include "Model/Assistant/AssistantCommands.h"

#include "Model/Workspace/Workspace.h"

namespace vesk {

void AssistantCommands::askVesk(Workspace& workspace)
{
    workspace.setInspectorTab(Workspace::InspectorTab::ai);
    workspace.setProperty("showInspector", true);
}

} // namespace vesk
