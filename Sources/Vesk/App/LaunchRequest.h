#pragma once

// What a start of `vesk` (or a later launch handed to the running one) asks for: a folder to open as the
// vault, a note to show (named by a "vesk-vault://vault/" address, which the desktop hands over through the
// x-scheme-handler of the .desktop file, or by the path of a Markdown file inside a remembered vault), and
// whether desktop services (notifications) are wanted.
//
// One reading serves both the first launch and a hand-over: readLaunchArguments() parses the arguments and
// then checks them against the file system and the remembered vaults. Paths are made absolute against the
// launching process's working folder by joining strings, never through QDir, so an argument such as ":" or
// ":/" is a file name in that folder and never one of Qt's resource paths. Nothing is created or opened
// here; what cannot be followed becomes a problem the window shows. Any thread.

#include <QString>
#include <QStringList>

#include <optional>

class QUrl;

namespace vesk {

class VaultBookmarks;

struct LaunchRequest {
    // Why (part of) the arguments cannot be followed, in words for the window's banner.
    struct Problem {
        QString title;  // "Vesk couldn't open “Notes”"
        QString detail; // a finished sentence
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // The vault to open: absolute and cleaned. After the checks, an existing folder (for a note given by its
    // file, the remembered vault that holds it).
    std::optional<QString> folder;
    // The note to show, vault-relative: in `folder` when that is set, else in the open vault.
    std::optional<QString> notePath;
    bool desktopServices = true; // false with --no-desktop-services
    std::optional<Problem> problem;

    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

inline const QString vaultUrlScheme = QStringLiteral("vesk-vault");

// The arguments (without the program name) as written: options, addresses, and the last path, made
// absolute against `workingFolder` (itself absolute) and cleaned, in `folder`, unchecked. No file access.
LaunchRequest parseLaunchArguments(const QStringList& arguments, const QString& workingFolder);

// Checks a parsed request against the file system: a folder must exist (it is never created); a Markdown
// file opens the innermost remembered vault that holds it, at that note; anything else becomes a problem
// and names no folder. A request that already has a problem keeps it and loses its path.
LaunchRequest checkLaunchRequest(LaunchRequest request, const VaultBookmarks& remembered);

// parseLaunchArguments() followed by checkLaunchRequest(): what both the first launch and a hand-over use.
LaunchRequest readLaunchArguments(const QStringList& arguments, const QString& workingFolder,
                                  const VaultBookmarks& remembered);

// The vault-relative path a "vesk-vault://vault/<percent-encoded path>" address names, or nothing when the
// address is of another form or its path could leave the vault (absolute, "..", empty components, NUL).
std::optional<QString> vaultRelativePath(const QUrl& url);

// Run before the application object exists, on the raw command line (program name first). With
// --no-desktop-services among the options and no session bus named in the environment, names one that
// cannot be reached ("disabled:"), so that nothing, Qt's accessibility bridge included, has libdbus start
// a private bus through dbus-launch: such a bus outlives Vesk, and the next start can hang connecting to
// it. A session bus already named is kept. Returns whether the environment was changed. GUI thread, before
// any other thread starts.
bool keepOffAutolaunchedSessionBus(int argc, const char* const* argv);

} // namespace vesk
