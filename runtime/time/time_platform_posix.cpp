// POSIX time services.
#include <sys/time.h>
#include <time.h>

#include "runtime/time/time_clock.h"
#include "runtime/time/time_date.h"

namespace SSystem {

namespace time_platform {

// The monotonic clock in nanoseconds serves as the counter.
bool CounterFrequency(i64* frequency) {
    *frequency = 1000000000;
    return true;
}

bool Counter(i64* count) {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    *count = static_cast<i64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return true;
}

void LocalTime(SDateTime* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    // localtime_r need not read TZ again: without tzset the fields could
    // follow an older zone than GetTimeZoneInfo's, which does.
    tzset();
    localtime_r(&seconds, &local);
    *out = {static_cast<u16>(local.tm_year + 1900), static_cast<u16>(local.tm_mon + 1),
            static_cast<u16>(local.tm_mday),        static_cast<u16>(local.tm_wday),
            static_cast<u16>(local.tm_hour),        static_cast<u16>(local.tm_min),
            static_cast<u16>(local.tm_sec),         static_cast<u16>(now.tv_nsec / 1000000)};
}

}  // namespace time_platform

i32 GetTimeZoneInfo(char16_t* name, u32 capacity) {
    if (name && capacity)
        name[0] = 0;
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    if (name && capacity && local.tm_zone) {
        // Zone abbreviations are ASCII.
        u32 i = 0;
        for (; i + 1 < capacity && local.tm_zone[i]; ++i)
            name[i] = static_cast<char16_t>(static_cast<unsigned char>(local.tm_zone[i]));
        name[i] = 0;
    }
    return static_cast<i32>(-local.tm_gmtoff);
}

}  // namespace SSystem
