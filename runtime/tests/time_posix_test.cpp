// The time zone from the TZ variable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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

// The local fields and the zone's bias always come from the same zone, even
// when TZ changes between two readings with nothing calling tzset: local
// time plus the bias is the UTC time whatever the zone.
TEST(TimeZonePosix, LocalTimeFollowsAChangedZone) {
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    for (const char* zone : {"UTC0", "VET4", "JST-9", "UTC0"}) {
        setenv("TZ", zone, 1);
        SDateTime local{};
        local.SetToLocalTime();
        const i64 bias = GetTimeZoneInfo(nullptr, 0);
        const i64 days =
            static_cast<i64>(SDateTime::GetDayNumber(local.year, local.month, local.day)) -
            static_cast<i64>(SDateTime::GetDayNumber(1970, 1, 1));
        const i64 utc = days * 86400 + local.hour * 3600 + local.minute * 60 + local.second + bias;
        EXPECT_NEAR(static_cast<double>(utc), static_cast<double>(std::time(nullptr)), 2.0) << zone;
    }
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace
