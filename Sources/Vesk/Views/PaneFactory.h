#pragma once

// Builds the views that fill the main window's columns and faces, wired to the application's services
// (settings window, reminders, dictation, the assistant). Main thread only; the widgets belong to `parent`.

class QWidget;

namespace vesk {

class EditorPane;
class Workspace;

namespace PaneFactory {

QWidget* makeSidebar(Workspace* workspace, QWidget* parent);
// The detail column: the note pane with a session, the "No vault open" placeholder without one.
EditorPane* makeEditorPane(Workspace* workspace, QWidget* parent);
QWidget* makeInspector(Workspace* workspace, QWidget* parent);
// The first-run onboarding.
QWidget* makeOnboarding(Workspace* workspace, QWidget* parent);
// The banner of vault warnings laid over every face; null without a workspace.
QWidget* makeWarningBanner(Workspace* workspace, QWidget* parent);

} // namespace PaneFactory
} // namespace vesk
