// Date.getTimezoneOffset under set zones (the C library reads TZ).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

TEST(ScriptDateZone, OffsetInMinutesWestOfGreenwich) {
    struct Case {
        const char* zone;
        const char* offset;
    };
    const Case cases[] = {{"UTC", "0"}, {"Asia/Tokyo", "-540"}, {"America/Caracas", "240"}};
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        script_test::ScriptMachine machine(1);
        EXPECT_EQ(machine.Eval("new Date().getTimezoneOffset()"), c.offset) << c.zone;
        // The local fields follow the zone; the count is of local time.
        const long long local = std::stoll(machine.Eval("new Date().getTime()"));
        const long long utc = std::stoll(machine.Eval("System.currentTimeMillis()"));
        EXPECT_NEAR(static_cast<double>(local - utc), -60000.0 * std::stoll(c.offset), 5000.0)
            << c.zone;
    }
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace
