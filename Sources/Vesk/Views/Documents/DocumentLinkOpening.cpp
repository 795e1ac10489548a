/*
 * Passes a link's path and the workspace to DocumentLinks, with a desktop whose two functions go
 * through OpenSafely; reveal wraps its one path in a list.
 */
#include "Views/Documents/DocumentLinkOpening.h"

#include "Model/Documents/DocumentLinks.h"
#include "Support/OpenSafely.h"

namespace vesk::DocumentLinkOpening {

void open(const QString& path, Workspace& workspace)
{
    DocumentLinks::Desktop desktop;
    desktop.open = [](const QString& file) { OpenSafely::open(file); };
    desktop.reveal = [](const QString& file) { OpenSafely::revealInFileManager({file}); };
    DocumentLinks::open(path, workspace, desktop);
}

} // namespace vesk::DocumentLinkOpening
