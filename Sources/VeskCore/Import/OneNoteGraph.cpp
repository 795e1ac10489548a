/*
 * Supplies the fixed strings for reading OneNote through Graph and a sign-in test that looks in
 * the keyring. The plan step consults neither and goes straight to its error, whose text the user
 * can act on.
 */
#include "Import/OneNoteGraph.h"

#include "Brain/Keychain.h"
#include "Import/ImportModel.h"

namespace vesk::OneNoteGraph {

namespace {
// Has no trailing slash, because each endpoint path appended to it starts with one.
const QString graphService = QStringLiteral("https://graph.microsoft.com");
}

QString keychainAccount()
{
    return QStringLiteral("onenote.graph.token");
}

QString notebooksEndpoint()
{
    return graphService + QStringLiteral("/v1.0/me/onenote/notebooks");
}

QString sectionsEndpoint()
{
    return graphService + QStringLiteral("/v1.0/me/onenote/sections");
}

QString pagesEndpoint()
{
    return graphService + QStringLiteral("/v1.0/me/onenote/pages");
}

QStringList requiredScopes()
{
    return {QStringLiteral("Notes.Read"), QStringLiteral("Notes.Read.All"), QStringLiteral("offline_access")};
}

bool isSignedIn()
{
    // Tests only that an entry exists; the token's age and scopes are not looked at.
    return Keychain::get(keychainAccount()).has_value();
}

void plan()
{
    throw ImportError::automationDenied(
        QStringLiteral("Reading OneNote straight from your Microsoft account needs a sign-in that Vesk doesn't have "
                       "yet.\n\nFor now: in OneNote choose File \u2192 Export, set \"Export Current\" to Section or "
                       "Notebook, pick Word Document, and import the folder you save them into. Everything except "
                       "images comes across."));
}

} // namespace vesk::OneNoteGraph
