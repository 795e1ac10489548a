/*
 * Binds the sidebar's replaceable functions to one workspace. Each workspace function holds its
 * own guarded pointer, so the set can be copied and can outlive the workspace: calls then do
 * nothing or return an empty result. Opening and revealing files go to OpenSafely and need no
 * workspace.
 */
#include "Views/Sidebar/SidebarCommands.h"

#include "Support/OpenSafely.h"
#include "Model/Workspace/Workspace.h"

#include <QPointer>

namespace vesk {

// A null workspace is allowed and gives the same inert functions as one destroyed later, so
// callers can call any member without testing it for emptiness.
SidebarCommands SidebarCommands::forWorkspace(Workspace* workspace)
{
    QPointer<Workspace> w(workspace);
    SidebarCommands commands;
    commands.newNote = [w](const QString& folder) {
        if (w)
            w->newNote(folder);
    };
    commands.createFolder = [w](const QString& name, const QString& parent) {
        if (w)
            w->createFolder(name, parent);
    };
    commands.renameFolder = [w](const QString& folder, const QString& name) {
        if (w)
            w->renameFolder(folder, name);
    };
    commands.moveNote = [w](const Note& note, const QString& folder) {
        // False here means the workspace is gone and nothing was started; it says nothing about
        // how a move went.
        if (!w)
            return false;
        w->move(note, folder);
        return true;
    };
    commands.trashFolder = [w](const QString& folder) {
        if (w)
            w->trashFolder(folder);
    };
    commands.restoreTrashed = [w](const TrashedNote& note) {
        if (w)
            w->restoreTrashed(note);
    };
    commands.setFolderColor = [w](const QString& folder, std::optional<FolderColor> color) {
        if (w)
            w->setFolderColor(folder, color);
    };
    commands.emptyTrash = [w] {
        if (!w || !w->vault())
            return;
        // Exceptions of these two kinds are turned into the folder error here, so they do not
        // travel on into the sidebar code that called the function.
        try {
            w->vault()->emptyTrash();
        } catch (const Error& error) {
            w->setFolderError(error.description());
            return;
        } catch (const std::exception& error) {
            w->setFolderError(QString::fromUtf8(error.what()));
            return;
        }
        // Reached only when emptying threw nothing, since both handlers return first.
        w->refreshTrash();
    };
    commands.folderError = [w]() -> std::optional<QString> { return w ? w->folderError() : std::nullopt; };
    commands.setFolderError = [w](const std::optional<QString>& error) {
        if (w)
            w->setFolderError(error);
    };
    // The connection ends with either the workspace or the context object, so the callback may use
    // the context freely. Without a workspace the result is an empty connection, which tests as
    // false.
    commands.watchFolderError = [w](QObject* context, std::function<void()> changed) {
        // Queued, and the sidebar reads the error again when it comes: a sheet that shows a failure itself
        // clears the error first, and the failure is then reported once.
        return w ? QObject::connect(w, &Workspace::folderErrorChanged, context, std::move(changed),
                                    Qt::QueuedConnection)
                 : QMetaObject::Connection();
    };
    commands.open = [](const QString& path) { OpenSafely::open(path); };
    commands.reveal = [](const QStringList& paths) { OpenSafely::revealInFileManager(paths); };
    return commands;
}

} // namespace vesk
