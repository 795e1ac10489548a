/*
 * Sends a followed link's path to the document pane, the note selection or the desktop, according
 * to the kind the vault's index rules give it, with the file manager as the fallback.
 */
#include "Model/Documents/DocumentLinks.h"

#include "Markdown/UnicodeText.h"
#include "Model/Workspace/Workspace.h"

#include <QFileInfo>

#include <algorithm>

namespace vesk::DocumentLinks {

namespace {

// The listed note a path names, comparing canonically equivalent spellings as equal.
std::optional<QString> listedNote(const Workspace& workspace, const QString& path)
{
    const QString wanted = unicode::nfc(path);
    for (const Note& note : workspace.notes()) {
        // The list's own spelling is returned, not the link's, so the later selection names the
        // entry exactly as the list holds it.
        if (unicode::nfc(note.relativePath) == wanted)
            return note.relativePath;
    }
    return std::nullopt;
}

} // namespace

void open(const QString& path, Workspace& workspace, const Desktop& desktop)
{
    if (Vault::leavesVault(path) || !workspace.vault())
        return;
    const QString url = workspace.vault()->url(path);
    const std::optional<Vault::IndexedKind> kind = Vault::indexedKind(path);
    if (kind == Vault::IndexedKind::page || kind == Vault::IndexedKind::stylesheet) {
        if (!workspace.openDocument(path))
            desktop.reveal(url);
        return;
    }
    if (kind == Vault::IndexedKind::note) {
        // A note the list lacks gets one reload before a second lookup, which alone decides
        // between selecting and revealing.
        if (!listedNote(workspace, path))
            workspace.reload({path});
        if (const std::optional<QString> note = listedNote(workspace, path))
            workspace.setSelection(*note);
        else
            desktop.reveal(url);
        return;
    }
    const QString extension = QFileInfo(path).suffix().toLower();
    if (Vault::attachmentExtensions().contains(extension))
        desktop.open(url);
    else
        desktop.reveal(url);
}

} // namespace vesk::DocumentLinks
