// Day numbers, date comparison, the millisecond clock and the stopwatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/time/time_clock.h"
#include "runtime/time/time_date.h"

namespace time_test {
namespace {

using namespace SSystem;

// An independent reference: days since 1970-01-01 of a proleptic
// Gregorian date (the era-based civil calendar algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February go to the year before and a leap day
    // falls at the very end of its year, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is first lowered by 399 to round down: y
    // = -1 gives era -1 and yoe 399, which keeps yoe in 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Five months from March on hold 31+30+31+30+31 = 153 days; the integer formula yields each
    // month's start within the year, 0 for March and 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
    // For 2000-03-01, era is 5 and doe 0: 730485 - 719468 = 11017.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of DaysFromCivil: it splits the day count into era, year of era, day of year and month,
// still in years that begin in March.
Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 1460 of an era is a 29 February: (1460 -
    // 1) / 365 gives year 3, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February return to the calendar year that follows their March-based one.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Day 0 of the engine's numbering, 1 January of year 1, in the reference's.
const std::int64_t kEpochOffset = DaysFromCivil(1, 1, 1);

TEST(DayNumber, ReferenceSelfCheck) {
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
    // January of year 1 counts as year 0 from March, day 306: 306 - 719468 = -719162.
    EXPECT_EQ(kEpochOffset, -719162);
    const Civil c = CivilFromDays(11017);
    EXPECT_EQ(c.year, 2000);
    EXPECT_EQ(c.month, 3u);
    EXPECT_EQ(c.day, 1u);
}

// Checks both directions for each day number from 0 to 3652058: SetDayNumber against the
// reference, then GetDayNumber back to the same n.
TEST(DayNumber, EveryDayOfYears1To9999MatchesTheReference) {
    const std::int64_t last = DaysFromCivil(9999, 12, 31) - kEpochOffset;
    for (std::int64_t n = 0; n <= last; ++n) {
        const Civil expected = CivilFromDays(n + kEpochOffset);
        SDateTime date{};
        date.SetDayNumber(static_cast<u64>(n));
        if (date.year != expected.year || date.month != expected.month ||
            date.day != expected.day) {
            FAIL() << "day " << n << ": " << date.year << "-" << date.month << "-" << date.day
                   << ", expected " << expected.year << "-" << expected.month << "-"
                   << expected.day;
        }
        // 1970-01-01 was a Thursday (4).
        const std::int64_t z = n + kEpochOffset;
        // The remainder is negative for days before 1970, hence the added 7. Day 0 has z =
        // -719162, remainder -3, and (-3 + 7 + 4) % 7 = 1, a Monday.
        const unsigned weekday = static_cast<unsigned>(((z % 7) + 7 + 4) % 7);
        if (date.dayOfWeek != weekday)
            FAIL() << "day of week of day " << n;
        if (SDateTime::GetDayNumber(date.year, date.month, date.day) != static_cast<u64>(n))
            FAIL() << "day number of day " << n;
    }
}

TEST(DayNumber, EdgeCases) {
    EXPECT_EQ(SDateTime::GetDayNumber(1, 1, 1), 0u);
    // The reference's 11017 plus the 719162 days from year 1 to 1970.
    EXPECT_EQ(SDateTime::GetDayNumber(2000, 3, 1), 730179u);
    EXPECT_EQ(SDateTime::GetDayNumber(2000, 12, 31), 730484u);
    EXPECT_EQ(SDateTime::GetDayNumber(2004, 12, 31), 731945u);
    // Months above 12 add nothing beyond the twelve.
    EXPECT_EQ(SDateTime::GetDayNumber(2001, 13, 1), SDateTime::GetDayNumber(2002, 1, 1));
    EXPECT_EQ(SDateTime::GetDayNumber(2001, 40, 1), SDateTime::GetDayNumber(2002, 1, 1));

    struct Case {
        u64 n;
        u16 year, month, day, dayOfWeek;
    };
    const Case cases[] = {
        {730179, 2000, 3, 1, 3},    // a Wednesday
        {730484, 2000, 12, 31, 0},  // last day of a 400-year cycle
        {731945, 2004, 12, 31, 5},  // last day of a leap year
        {0, 1, 1, 1, 1},            // a Monday
        {730118, 1999, 12, 31, 5}, {730178, 2000, 2, 29, 2},
    };
    for (const Case& c : cases) {
        SDateTime date{};
        date.SetDayNumber(c.n);
        EXPECT_EQ(date.year, c.year) << c.n;
        EXPECT_EQ(date.month, c.month) << c.n;
        EXPECT_EQ(date.day, c.day) << c.n;
        EXPECT_EQ(date.dayOfWeek, c.dayOfWeek) << c.n;
    }
}

TEST(DateTime, CompareOrdersByFieldsAndIgnoresTheDayOfWeek) {
    const SDateTime base{2005, 6, 15, 3, 12, 30, 45, 500};
    SDateTime other = base;
    other.dayOfWeek = 6;
    EXPECT_EQ(base.Compare(other), 0);

    // Indexes count the u16 fields from year on. Index 3, the day of the week, is left out because
    // Compare ignores it.
    const struct {
        int field;
        int delta;
    } changes[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
    for (const auto& change : changes) {
        SDateTime later = base;
        u16* fields = &later.year;
        fields[change.field] = static_cast<u16>(fields[change.field] + change.delta);
        EXPECT_GT(later.Compare(base), 0) << "field " << change.field;
        EXPECT_LT(base.Compare(later), 0) << "field " << change.field;
    }
    // A later year wins over every smaller field.
    SDateTime lateYearEarlyMonth{2006, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_GT(lateYearEarlyMonth.Compare(base), 0);
}

TEST(DateTime, LocalTimeIsAConsistentDate) {
    SDateTime now{};
    now.SetToLocalTime();
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.milliseconds, 999);
    SDateTime check{};
    // Recomputes the weekday from the date alone, so a weekday that disagrees with year, month and
    // day shows up.
    check.SetDayNumber(SDateTime::GetDayNumber(now.year, now.month, now.day));
    EXPECT_EQ(check.dayOfWeek, now.dayOfWeek);
}

// ---- the millisecond clock ----

TEST(MillisecondClock, CountsPastThe32BitWrap) {
    SMillisecondClock clock;
    EXPECT_EQ(clock.Advance(0xFFFFFF00u), 0xFFFFFF00u);  // the first reading itself
    EXPECT_EQ(clock.Advance(0xFFFFFFF0u), 0xFFFFFFF0u);
    // A reading below the previous one means the 32-bit timer wrapped, so 2^32 is added; an equal
    // reading, as in the next step, adds nothing.
    EXPECT_EQ(clock.Advance(0x00000010u), 0x100000010u);
    EXPECT_EQ(clock.Advance(0x00000010u), 0x100000010u);
    EXPECT_EQ(clock.Advance(0x7FFFFFFFu), 0x17FFFFFFFu);
    EXPECT_EQ(clock.Advance(0xFFFFFFFFu), 0x1FFFFFFFFu);
    EXPECT_EQ(clock.Advance(0x00000000u), 0x200000000u);
}

u32 fakeTimerValue = 0;
u32 FakeTimer() {
    return fakeTimerValue;
}

// The process clock adds up timer differences modulo 2^32, so swapping the timer must not make it
// jump back. Expected values are offsets from atSwitch: 0x20 - 0xFFFFFFF0 wraps to 0x30.
TEST(MillisecondClock, ProcessClockUsesAnInjectedTimer) {
    const u64 real = GetMillisecondTime();
    // Set before the switch, so that the fake timer's first reading is already close to the wrap.
    fakeTimerValue = 0xFFFFFFF0u;
    const MillisecondTimerFunction before = SetMillisecondTimer(FakeTimer);
    const u64 atSwitch = GetMillisecondTime();
    EXPECT_GE(atSwitch, real);
    fakeTimerValue = 0x00000020u;  // the timer wrapped
    EXPECT_EQ(GetMillisecondTime(), atSwitch + 0x30);
    fakeTimerValue = 0x00000020u;
    EXPECT_EQ(GetMillisecondTime(), atSwitch + 0x30);
    fakeTimerValue = 0x80000020u;
    EXPECT_EQ(GetMillisecondTime(), atSwitch + 0x80000030u);
    fakeTimerValue = 0x00000021u;  // wrapped again
    EXPECT_EQ(GetMillisecondTime(), atSwitch + 0x100000031u);
    // The clock is shared by the process; without this, later readings would stay frozen at the
    // fake value.
    SetMillisecondTimer(before);
    EXPECT_GE(GetMillisecondTime(), atSwitch + 0x100000031u);  // never decreases
}

// ---- the stopwatch ----

TEST(Stopwatch, CountsUpAndHoldsWhilePaused) {
    SStopwatch watch;
    EXPECT_TRUE(watch.HasCounter());
    EXPECT_GE(watch.GetElapsedMilliseconds(), 0);
    const double first = watch.GetElapsedMillisecondsReal();
    double second = first;
    // Two readings in a row may be equal, so this loops until the counter has visibly moved.
    while (second <= first)
        second = watch.GetElapsedMillisecondsReal();
    EXPECT_GT(second, first);

    watch.Pause();
    EXPECT_TRUE(watch.IsPaused());
    const double held = watch.GetElapsedMillisecondsReal();
    EXPECT_GE(held, second);
    // Exact equality of doubles holds because a paused watch keeps returning the same elapsed
    // time.
    EXPECT_EQ(watch.GetElapsedMillisecondsReal(), held);
    // The integer reading is rounded to the nearest millisecond, not cut off: 2.6 gives 3.
    EXPECT_EQ(watch.GetElapsedMilliseconds(), static_cast<i64>(std::llrint(held)));
    watch.Resume();
    EXPECT_FALSE(watch.IsPaused());
    EXPECT_GE(watch.GetElapsedMillisecondsReal(), held - 1.0);

    watch.Restart();
    EXPECT_LT(watch.GetElapsedMillisecondsReal(), held + 1000.0);
    EXPECT_GE(watch.GetElapsedMilliseconds(), 0);
}

}  // namespace
}  // namespace time_test
