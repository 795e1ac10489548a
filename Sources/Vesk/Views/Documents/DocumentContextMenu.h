#pragma once

// The context menu of a document row: "Reveal in File Manager" always, and "Open in Default Browser" for a
// saved web page. The actions go straight to the desktop through the functions given and report nothing.
// Main thread only.

#include "Vault/VaultDocument.h"

#include <functional>

class QMenu;
class QWidget;

namespace vesk::DocumentContextMenu {

struct Actions {
    std::function<void(const QString& path)> reveal; // shows the file selected in the file manager
    std::function<void(const QString& path)> open;   // opens the file with its default application
};

// A new menu for the document (owned by `parent`).
QMenu* build(const VaultDocument& document, const Actions& actions, QWidget* parent);

} // namespace vesk::DocumentContextMenu
