#pragma once

// What the sidebar asks of the workspace and the desktop, as replaceable functions: the defaults call the
// workspace's note and folder operations and open files through OpenSafely; tests put recorders in their
// place. GUI thread only.

#include "Vault/Note.h"
#include "Vault/TrashedNote.h"
#include "Vault/VaultStyle.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace vesk {

class Workspace;

struct SidebarCommands {
    std::function<void(const QString& folder)> newNote;
    std::function<void(const QString& name, const QString& parent)> createFolder;
    std::function<void(const QString& folder, const QString& name)> renameFolder;
    // Whether the note was handed to the move (its failure is the workspace's to report).
    std::function<bool(const Note& note, const QString& folder)> moveNote;
    std::function<void(const QString& folder)> trashFolder;
    std::function<void(const TrashedNote& note)> restoreTrashed;
    std::function<void(const QString& folder, std::optional<FolderColor> color)> setFolderColor;
    // Deletes everything in the vault trash and refreshes the trash lists; a failure becomes the workspace's
    // folder error. Nothing without an open vault.
    std::function<void()> emptyTrash;
    // The published folder error and its change signal.
    std::function<std::optional<QString>()> folderError;
    std::function<void(const std::optional<QString>& error)> setFolderError;
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> changed)> watchFolderError;
    // Files of the vault (absolute paths): opened without running programs, or shown in the file manager.
    std::function<void(const QString& path)> open;
    std::function<void(const QStringList& paths)> reveal;

    static SidebarCommands forWorkspace(Workspace* workspace);
};

} // namespace vesk
