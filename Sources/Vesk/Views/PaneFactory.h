#pragma once

// Builds the views that fill the main window's columns and faces. Where a view is not part of this build
// yet, a plain stand-in takes its place (or, for the onboarding, the face is left out). Main thread only;
// the widgets belong to `parent`.

class QWidget;

namespace vesk {

class Workspace;

namespace PaneFactory {

QWidget* makeSidebar(Workspace* workspace, QWidget* parent);
QWidget* makeNotePane(Workspace* workspace, QWidget* parent);
QWidget* makeInspector(Workspace* workspace, QWidget* parent);
// The first-run onboarding.
QWidget* makeOnboarding(Workspace* workspace, QWidget* parent);
bool hasOnboarding();
// The banner of vault warnings laid over every face; null when this build has none.
QWidget* makeWarningBanner(Workspace* workspace, QWidget* parent);

} // namespace PaneFactory
} // namespace vesk
