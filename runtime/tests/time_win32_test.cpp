// The time zone of the system's settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/time/time_date.h"

namespace {

using namespace SSystem;

// The bias counts in seconds, up to 14 hours either way. A capacity of 1 holds just the
// terminator, so small[1] must keep its x.
TEST(TimeZoneWin32, TheBiasIsPlausibleAndTheNameIsTerminated) {
    char16_t name[64];
    const i32 bias = GetTimeZoneInfo(name, 64);
    EXPECT_LE(std::abs(bias), 14 * 3600);
    char16_t small[2] = {u'x', u'x'};
    GetTimeZoneInfo(small, 1);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], u'x');
}

}  // namespace
