// The time zone from the TZ variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/time/time_date.h"

namespace {

using namespace SSystem;

TEST(TimeZonePosix, NameIsCutToTheBufferAndTerminated) {
    setenv("TZ", "JST-9", 1);
    char16_t name[16];
    EXPECT_EQ(GetTimeZoneInfo(name, 16), -9 * 3600);
    EXPECT_EQ(std::u16string(name), u"JST");
    char16_t small[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(GetTimeZoneInfo(small, 2), -9 * 3600);
    EXPECT_EQ(small[0], u'J');
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[2], u'x');
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(GetTimeZoneInfo(nullptr, 0), 0);
    unsetenv("TZ");
}

}  // namespace
