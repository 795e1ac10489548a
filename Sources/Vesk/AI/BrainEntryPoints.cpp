/*
 * Supplies the wording, symbol and quick action of each note refinement, and a default way to
 * bring the assistant's inspector tab into view.
 */
#include "AI/BrainEntryPoints.h"

#include "Workspace.h"

namespace vesk {

NoteRefinementInfo describe(NoteRefinement refinement)
{
    switch (refinement) {
    case NoteRefinement::clarify:
        return {QStringLiteral("Rewrite Clearly"), QStringLiteral("text.badge.checkmark"),
                QStringLiteral("Same meaning, clearer words. You approve the result before it is saved."),
                QuickAction::clarify};
    case NoteRefinement::deepen:
        return {QStringLiteral("Add Depth"), QStringLiteral("text.badge.plus"),
                QStringLiteral("Context, detail and examples added around what you wrote. You approve first."),
                QuickAction::deepen};
    }
    // Reached only by a value outside the enumerators; the strings are then empty and the action
    // is zero, which is QuickAction::summarise.
    return {};
}

void BrainEntryPoints::askVesk(Workspace& workspace)
{
    workspace.setInspectorTab(Workspace::InspectorTab::ai);
    workspace.setProperty("showInspector", true);
}

} // namespace vesk
