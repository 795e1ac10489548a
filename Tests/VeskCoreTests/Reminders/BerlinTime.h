#pragma once

#include "Reminders/ReminderCalendar.h"

#include <QDateTime>

// The reminder tests give their moments as wall time in Berlin (or in the calendar passed).
inline const vesk::ReminderCalendar berlin(QByteArrayLiteral("Europe/Berlin"));

inline QDateTime at(int y, int mo, int d, int h, int mi, int s = 0, const vesk::ReminderCalendar& calendar = berlin)
{
    return *calendar.date(y, mo, d, h, mi, s);
}
