#pragma once

// What a start of `vesk` (or a later launch handed to the running one) asks for: a folder to open as the
// vault, a note named by a "vesk-vault://vault/" address (the desktop hands such addresses to Vesk through
// the x-scheme-handler of its .desktop file), and whether desktop services (notifications) are wanted.
// Pure parsing: nothing is opened here; any thread.

#include <QString>
#include <QStringList>

#include <optional>

class QUrl;

namespace vesk {

struct LaunchRequest {
    std::optional<QString> folder;   // absolute, cleaned
    std::optional<QString> notePath; // vault-relative
    bool desktopServices = true;     // false with --no-desktop-services
    QString problem;                 // a finished sentence when the arguments cannot be followed

    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

inline const QString vaultUrlScheme = QStringLiteral("vesk-vault");

// `arguments` without the program name; relative folders are taken from `workingFolder`.
LaunchRequest parseLaunchArguments(const QStringList& arguments, const QString& workingFolder);

// The vault-relative path a "vesk-vault://vault/<percent-encoded path>" address names, or nothing when the
// address is of another form or its path could leave the vault (absolute, "..", empty components, NUL).
std::optional<QString> vaultRelativePath(const QUrl& url);

} // namespace vesk
