// Day-number arithmetic and comparison of SDateTime.
#include "runtime/time/time_date.h"

namespace SSystem {

namespace {

bool IsLeapYear(u64 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

u32 MonthLength(u64 year, u32 month) {
    static constexpr u8 kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table directly.
    return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

}  // namespace

void SDateTime::SetToLocalTime() {
    time_platform::LocalTime(this);
}

int SDateTime::Compare(const SDateTime& other) const {
    const u16 mine[] = {year, month, day, hour, minute, second, milliseconds};
    const u16 theirs[] = {other.year,   other.month,  other.day,         other.hour,
                          other.minute, other.second, other.milliseconds};
    for (int i = 0; i < 7; ++i) {
        // Signed: an earlier date must compare below a later one.
        if (mine[i] != theirs[i])
            return static_cast<int>(mine[i]) - static_cast<int>(theirs[i]);
    }
    return 0;
}

u64 SDateTime::GetDayNumber(u32 year, u32 month, u32 day) {
    const i64 y = static_cast<i64>(year) - 1;
    // Days in the full years before this one, with a leap day for each 4th year except centuries
    // not divisible by 400. For 2001, y is 2000: 730000 + 500 - 20 + 5 = 730485.
    i64 n = y * 365 + y / 4 - y / 100 + y / 400;
    for (u32 m = 1; m < month && m <= 12; ++m)
        n += MonthLength(year, m);
    return static_cast<u64>(n + static_cast<i64>(day) - 1);
}

void SDateTime::SetDayNumber(u64 dayNumber) {
    // Peels off blocks of 400, 100, 4 and 1 years, of 146097, 36524, 1461 and 365 days. The
    // remainder ends as the zero-based day within the year.
    const u64 q400 = dayNumber / 146097;
    u64 r = dayNumber % 146097;
    u64 q100 = r / 36524;
    // The last day of a 400-year block would count as a fifth century: 146096 / 36524 is 4. Held
    // at 3, it goes on to 24 four-year blocks and a year count also held at 3, which gives 31
    // December of year 400 and not a day in year 401.
    if (q100 > 3)
        q100 = 3;
    r -= q100 * 36524;
    const u64 q4 = r / 1461;
    r -= q4 * 1461;
    u64 q1 = r / 365;
    // Same limit for the last day of a leap year, where 1460 / 365 is 4.
    if (q1 > 3)
        q1 = 3;
    r -= q1 * 365;
    const u64 fullYear = 400 * q400 + 100 * q100 + 4 * q4 + q1 + 1;

    u32 m = 1;
    while (m < 12 && r >= MonthLength(fullYear, m)) {
        r -= MonthLength(fullYear, m);
        ++m;
    }
    year = static_cast<u16>(fullYear);
    month = static_cast<u16>(m);
    day = static_cast<u16>(r + 1);
    // Day 0, 1 January of year 1, was a Monday.
    dayOfWeek = static_cast<u16>((dayNumber + 1) % 7);
}

}  // namespace SSystem
