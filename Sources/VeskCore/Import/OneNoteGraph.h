#pragma once

// Constants for reading OneNote from a Microsoft account through the Graph service, and a plan step that
// always refuses: Vesk has no sign-in for it yet, so nothing calls these apart from their tests.

#include <QString>
#include <QStringList>

namespace vesk::OneNoteGraph {

QString keychainAccount();   // "onenote.graph.token"
QString notebooksEndpoint(); // ".../v1.0/me/onenote/notebooks"
QString sectionsEndpoint();
QString pagesEndpoint();
QStringList requiredScopes(); // "Notes.Read", "Notes.Read.All", "offline_access"

// Whether the keyring holds a token under keychainAccount().
bool isSignedIn();

// Always throws ImportError::automationDenied, pointing at the export folder route.
[[noreturn]] void plan();

} // namespace vesk::OneNoteGraph
