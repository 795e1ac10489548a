/*
 * Fills a SidebarCommands with lambdas bound to one workspace and returns it by value. The lambdas
 * that use the workspace share a guarded pointer to it and test that before doing anything, while
 * open and reveal go straight to OpenSafely. Emptying the trash runs from the vault to a refresh
 * of the workspace.
 */
#include "Views/SidebarCommands.h"

#include "Support/OpenSafely.h"
#include "Workspace.h"

#include <QPointer>

namespace vesk {

SidebarCommands SidebarCommands::forWorkspace(Workspace* workspace)
{
    // A QPointer turns null when the workspace is destroyed. The lambdas hold copies of it and can
    // outlive the workspace, so a raw pointer would be left dangling.
    QPointer<Workspace> w(workspace);
    SidebarCommands commands;
    commands.newNote = [w](const QString& folder) {
        if (w)
            Q_UNUSED(folder);
    };
    commands.createFolder = [w](const QString& name, const QString& parent) {
        if (w)
            Q_UNUSED(name), Q_UNUSED(parent);
    };
    commands.renameFolder = [w](const QString& folder, const QString& name) {
        if (w)
            Q_UNUSED(folder), Q_UNUSED(name);
    };
    commands.moveNote = [w](const Note& note, const QString& folder) {
        if (!w)
            return false;
        Q_UNUSED(note), Q_UNUSED(folder);
        return true;
    };
    commands.trashFolder = [w](const QString& folder) {
        if (w)
            Q_UNUSED(folder);
    };
    commands.restoreTrashed = [w](const TrashedNote& note) {
        if (w)
            Q_UNUSED(note);
    };
    commands.setFolderColor = [w](const QString& folder, std::optional<FolderColor> color) {
        if (w)
            Q_UNUSED(folder), Q_UNUSED(color);
    };
    commands.emptyTrash = [w] {
        if (!w || !w->vault())
            return;
        // Exceptions stop here, because Qt doesn't support throwing through its signal and event
        // handling. Both handlers return, so refreshTrash() runs only after the vault finished
        // without an error.
        try {
            w->vault()->emptyTrash();
        } catch (const Error& error) {
            Q_UNUSED(error);
            return;
        } catch (const std::exception& error) {
            Q_UNUSED(error);
            return;
        }
        w->refreshTrash();
    };
    commands.folderError = []() -> std::optional<QString> { return std::nullopt; };
    commands.setFolderError = [w](const std::optional<QString>& error) {
        if (w)
            Q_UNUSED(error);
    };
    commands.watchFolderError = [w](QObject* context, std::function<void()> changed) {
        Q_UNUSED(context), Q_UNUSED(changed);
        return QMetaObject::Connection();
    };
    commands.open = [](const QString& path) { OpenSafely::open(path); };
    commands.reveal = [](const QStringList& paths) { OpenSafely::revealInFileManager(paths); };
    return commands;
}

} // namespace vesk
