/*
 * Turns a moment into the vault-relative path of that day's note, with the short overload feeding
 * the open vault, shared settings and current time to the one that does the work.
 */
#include "Model/Assistant/TodaysDailyPath.h"

#include "Capture/DailyNotes.h"
#include "Model/Capture/CaptureSettings.h"
#include "Model/Workspace/Workspace.h"
#include "Vault/Vault.h"

namespace vesk {

std::optional<QString> todaysDailyPath(const Workspace& workspace)
{
    return todaysDailyPath(workspace.vault(), CaptureSettings::shared(), QDateTime::currentDateTime());
}

std::optional<QString> todaysDailyPath(
    const std::optional<Vault>& vault, const CaptureSettings& settings, const QDateTime& now)
{
    if (!vault)
        return std::nullopt;
    const DailyNotes::PathResult result = settings.dailyNotes(*vault).path(now);
    // Otherwise the text is no path.
    if (!result.isPath())
        return std::nullopt;
    return result.text;
}

} // namespace vesk
