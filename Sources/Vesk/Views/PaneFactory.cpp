#include "Views/PaneFactory.h"

#include "Views/Placeholders.h"
#include "Workspace.h"

#if __has_include("Views/SidebarView.h")
#include "Views/SidebarView.h"
#define VESK_HAS_SIDEBAR_VIEW 1
#endif
#if __has_include("Views/NotePane.h")
#include "Views/NotePane.h"
#define VESK_HAS_NOTE_PANE 1
#endif

namespace vesk::PaneFactory {

QWidget* makeSidebar(Workspace* workspace, QWidget* parent)
{
#ifdef VESK_HAS_SIDEBAR_VIEW
    return new SidebarView(workspace, parent);
#else
    return new NoteListPlaceholder(workspace, parent);
#endif
}

QWidget* makeNotePane(Workspace* workspace, QWidget* parent)
{
#ifdef VESK_HAS_NOTE_PANE
    return new NotePane(workspace, parent);
#else
    return new NotePanePlaceholder(workspace, parent);
#endif
}

QWidget* makeInspector(Workspace*, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("inspector"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* makeOnboarding(Workspace*, QWidget*) { return nullptr; }

bool hasOnboarding() { return false; }

QWidget* makeWarningBanner(Workspace*, QWidget*) { return nullptr; }

} // namespace vesk::PaneFactory
