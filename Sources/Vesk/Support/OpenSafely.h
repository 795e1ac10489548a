#pragma once

// Opening files of the vault with the desktop's default application, without ever starting a program that a
// synced folder delivered. A vault is often a folder that another computer, a sync client or a shared drive
// fills: a file in it that is executable (any execute bit, or content or name of a program, script, AppImage
// or launcher) or a `.desktop` launcher is never handed to the desktop's opener, which could run it. Such a
// file is revealed in the file manager instead, where the user sees what it is.
//
// Revealing goes through the file manager's D-Bus service (org.freedesktop.FileManager1.ShowItems); when no
// file manager answers it opens the folder that holds the file. Main thread only; nothing here blocks on the
// bus (the call is asynchronous and its failure falls back).

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk::OpenSafely {

enum class Outcome {
    opened,   // handed to the desktop's default application
    revealed, // shown in the file manager (the file could run as a program)
    missing,  // no such file: nothing was done
};

// Whether the file at `path` (followed through symbolic links) could run as a program when opened: an execute
// bit on a regular file, a launcher by name or content, or the content or name of an executable or script.
bool couldRun(const QString& path);

// Opens the file or folder at `path` (absolute) with the desktop's default application, unless it could
// run: then it is revealed in the file manager.
Outcome open(const QString& path);

// Shows the files (absolute paths) selected in the file manager; without a file manager service, opens the
// folder of the first one.
void revealInFileManager(const QStringList& paths);

// Seams for tests: what the desktop is asked to do. The defaults are QDesktopServices::openUrl and an
// asynchronous ShowItems call on the session bus that reports whether the file manager took it.
struct Desktop {
    std::function<bool(const QString& url)> openUrl;
    std::function<void(const QStringList& uris, std::function<void(bool shown)> done)> showItems;
};
Desktop& desktop();

} // namespace vesk::OpenSafely
