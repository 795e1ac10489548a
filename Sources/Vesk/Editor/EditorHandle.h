#pragma once

// The note pane's handle on its editor, and the process-wide registry of handles whose pane holds text it
// could not write. Quitting and switching vaults go through the registry: retry every held save, list what
// is still unwritten, or forget it all (which also deletes this run's held-text files). Main thread only.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vesk {

class EditorCoordinator;

class EditorHandle : public std::enable_shared_from_this<EditorHandle> {
public:
    // The coordinator of the editor this handle belongs to; set by the editor view.
    QPointer<EditorCoordinator> coordinator;
    // Tries again to write every note this pane holds; answers the vault-relative paths still unwritten.
    std::function<QStringList()> retryHeld;
    // The text the pane still holds, by vault-relative path.
    std::function<QHash<QString, QString>()> heldText;

    // Registers the handle (again) with these callbacks.
    void hold(std::function<QStringList()> retry, std::function<QHash<QString, QString>()> held);

    // Retries every registered handle in registration order; a handle left with nothing unwritten leaves the
    // registry. The answer may name a path twice (two panes holding it).
    static QStringList saveEverythingHeld();
    // Every distinct (path, text) pair still held.
    static QList<std::pair<QString, QString>> everythingHeld();
    // Drops every handle's held text and deletes the held-text files this run wrote.
    static void forgetEverythingHeld();
    static qsizetype registeredCount();
    // What forgetting calls to delete this run's held-text files; the vault session installs it.
    static std::function<void()>& discardKeptThisRun();
};

} // namespace vesk
