#pragma once

// What following a link inside a saved page does, given the vault-relative path the page viewer derived from
// it: a saved page or stylesheet opens in the document pane, a note is selected, an attachment opens in its
// default application, and anything else is shown in the file manager. Paths that leave the vault, and links
// followed while no vault is open, do nothing; nothing here shows a message.
//
// The desktop is injected: the application gives its safe-open rule, which shows a file that could run as a
// program in the file manager instead of opening it. Main thread only (the workspace's published state lives
// there; re-listing the notes for a note the list does not know yet reads the vault on this thread).

#include <QString>

#include <functional>

namespace vesk {

class Workspace;

namespace DocumentLinks {

struct Desktop {
    // Opens the file (absolute path) with its default application.
    std::function<void(const QString& path)> open;
    // Shows the file (absolute path, which need not exist) selected in the file manager.
    std::function<void(const QString& path)> reveal;
};

void open(const QString& path, Workspace& workspace, const Desktop& desktop);

} // namespace DocumentLinks
} // namespace vesk
