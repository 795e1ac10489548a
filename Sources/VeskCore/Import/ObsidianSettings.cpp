/*
 * Tests a settings record for emptiness; an optional holding empty text still counts as present.
 */
#include "Import/ObsidianSettings.h"

namespace vesk {

bool ObsidianSettings::isEmpty() const
{
    return !attachmentFolderPath && !newLinkFormat && !theme && corePlugins.isEmpty() && communityPlugins.isEmpty();
}

} // namespace vesk
