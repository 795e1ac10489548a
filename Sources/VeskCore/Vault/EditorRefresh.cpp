/*
 * A pure decision, without state or disk access, on whether an open editor takes over text read
 * from disk.
 */
#include "Vault/EditorRefresh.h"

namespace vesk::EditorRefresh {

bool shouldAdopt(const std::optional<QString>& disk, bool possiblyStale, const std::optional<QString>& baselineAtRead,
                 const std::optional<QString>& baseline, const QString& buffer, bool dirty, bool busy)
{
    // The presence tests stand before the dereferences they protect.
    return disk && !possiblyStale && !dirty && !busy && baseline && baselineAtRead && *baselineAtRead == *baseline
        && buffer == *baseline && *disk != *baseline;
}

} // namespace vesk::EditorRefresh
