#pragma once

// The process's one reminder center, delivering through the session bus's notification service. Made at
// first use and never released. Inert when there is no session bus, or when desktop services were turned
// off (the --no-desktop-services start) before the first use. Main thread only.

#include "Reminders/ReminderCenter.h"

namespace vesk {

ReminderCenter& sharedReminderCenter();
// Must be called before the first sharedReminderCenter(); later calls change nothing.
void setReminderDesktopServicesEnabled(bool enabled);

} // namespace vesk
