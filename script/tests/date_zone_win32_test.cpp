// Date.getTimezoneOffset against the system's own zone record: Bias, plus
// DaylightBias while daylight time is in force, in minutes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

TEST(ScriptDateZone, OffsetIsTheSystemBias) {
    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    long expected = 0;
    if (kind == TIME_ZONE_ID_UNKNOWN || kind == TIME_ZONE_ID_STANDARD)
        expected = zone.Bias;
    else if (kind == TIME_ZONE_ID_DAYLIGHT)
        expected = zone.Bias + zone.DaylightBias;
    script_test::ScriptMachine machine(1);
    EXPECT_EQ(machine.Eval("new Date().getTimezoneOffset()"), std::to_string(expected));
    // The count is of local time: it differs from universal time by the bias.
    const long long local = std::stoll(machine.Eval("new Date().getTime()"));
    const long long utc = std::stoll(machine.Eval("System.currentTimeMillis()"));
    EXPECT_NEAR(static_cast<double>(local - utc), -60000.0 * expected, 5000.0);
    // Under TZ=Asia/Tokyo given to wine the zone is Tokyo's.
    char name[64] = {};
    if (GetEnvironmentVariableA("NBX_EXPECT_TZ_MINUTES", name, sizeof name) > 0) {
        EXPECT_EQ(std::to_string(expected), name);
    }
}

}  // namespace
