#pragma once

// The rule by which an open editor takes over a text that changed on disk.

#include <QString>

#include <optional>

namespace vesk::EditorRefresh {

// True only when the disk text is present and not possibly stale, the buffer is clean and the editor idle,
// both baselines are present and equal (the disk text was read against the baseline the editor still
// has), the buffer equals that baseline, and the disk text differs from it. Texts compare as whole strings.
bool shouldAdopt(const std::optional<QString>& disk, bool possiblyStale, const std::optional<QString>& baselineAtRead,
                 const std::optional<QString>& baseline, const QString& buffer, bool dirty, bool busy);

} // namespace vesk::EditorRefresh
