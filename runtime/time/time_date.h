// Local date and time, day numbers over the proleptic Gregorian calendar,
// and the time zone.
#pragma once

#include "base/types.h"

namespace SSystem {

// The layout of the system's local-time record.
struct SDateTime {
    u16 year;
    u16 month;      // 1-12
    u16 day;        // 1-31
    u16 dayOfWeek;  // 0 Sunday .. 6 Saturday
    u16 hour;
    u16 minute;
    u16 second;
    u16 milliseconds;

    void SetToLocalTime();
    // Negative, 0 or positive as this is before, equal to or after `other`
    // (the first differing field of year, month, day, hour, minute, second,
    // milliseconds decides; the day of week is ignored).
    int Compare(const SDateTime& other) const;

    // Days since 1 January of year 1 (day 0). Meant for years from 1, months
    // 1-12 (months above 12 add nothing) and days from 1.
    static u64 GetDayNumber(u32 year, u32 month, u32 day);
    // Sets year, month, day and the day of week.
    void SetDayNumber(u64 dayNumber);
};

// Seconds that added to local time give UTC (daylight saving included while
// in force). The zone's name goes to `name` (cut to capacity - 1 units and
// terminated; nothing when capacity is 0). 0 and an empty name when the
// zone cannot be read.
i32 GetTimeZoneInfo(char16_t* name, u32 capacity);

namespace time_platform {
void LocalTime(SDateTime* out);
}  // namespace time_platform

}  // namespace SSystem
