// Win32 time services.
#include <windows.h>

#include "runtime/time/time_clock.h"
#include "runtime/time/time_date.h"

namespace SSystem {

namespace time_platform {

bool CounterFrequency(i64* frequency) {
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value))
        return false;
    *frequency = value.QuadPart;
    return true;
}

bool Counter(i64* count) {
    LARGE_INTEGER value;
    if (!QueryPerformanceCounter(&value))
        return false;
    *count = value.QuadPart;
    return true;
}

void LocalTime(SDateTime* out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    *out = {now.wYear, now.wMonth,  now.wDay,    now.wDayOfWeek,
            now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace time_platform

namespace {

void CopyName(const WCHAR* source, char16_t* name, u32 capacity) {
    if (!name || capacity == 0)
        return;
    u32 i = 0;
    // Stops at the terminator, at the 32 units the system's name fields hold, or one unit short of
    // the capacity, whichever comes first. With capacity 4, "ABCDE" becomes "ABC" and the
    // terminator.
    for (; i + 1 < capacity && i < 32 && source[i]; ++i)
        name[i] = static_cast<char16_t>(source[i]);
    name[i] = 0;
}

}  // namespace

i32 GetTimeZoneInfo(char16_t* name, u32 capacity) {
    TIME_ZONE_INFORMATION zone;
    switch (GetTimeZoneInformation(&zone)) {
        // Unknown means that the zone has no daylight saving dates, so its standard name and plain
        // bias apply.
        case TIME_ZONE_ID_UNKNOWN:
        case TIME_ZONE_ID_STANDARD:
            CopyName(zone.StandardName, name, capacity);
            // The system gives the bias in minutes with UTC = local time + bias, so the sign
            // already fits: 300 becomes 18000 seconds.
            return static_cast<i32>(zone.Bias) * 60;
        case TIME_ZONE_ID_DAYLIGHT:
            CopyName(zone.DaylightName, name, capacity);
            // The daylight bias comes on top of the base one: -60 and -60 minutes give -7200
            // seconds.
            return static_cast<i32>(zone.Bias + zone.DaylightBias) * 60;
        default:
            if (name && capacity)
                name[0] = 0;
            return 0;
    }
}

}  // namespace SSystem
