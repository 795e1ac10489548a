#pragma once

// The vault-relative path of today's daily note, which the end-of-day review reads. The file need not
// exist: it is where today's note is or would be. Main thread (the capture settings live there).

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

class CaptureSettings;
class Vault;
class Workspace;

// None without an open vault, or when the daily-notes folder and date pattern of the capture settings make
// an unusable path. Reads the shared capture settings and the current time.
std::optional<QString> todaysDailyPath(const Workspace& workspace);
// The same for a given vault, settings and moment.
std::optional<QString> todaysDailyPath(
    const std::optional<Vault>& vault, const CaptureSettings& settings, const QDateTime& now);

} // namespace vesk
