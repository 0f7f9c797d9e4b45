// System members that meet the host: the time in two zones and a child
// program's exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// Sets the zone for the test's duration.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied because setenv may change or free what getenv pointed to.
        if (had_)
            old_ = old;
        // The 1 replaces a value already there, and tzset makes the C library take up the new
        // zone.
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, so that the destructor removes a variable that was not
    // there before.
    bool had_ = false;
    std::string old_;
};

TEST(ScriptSystemHost, CurrentTimeMillisIsUtcInEveryZone) {
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
        const ZoneScope scope(zone);
        ScriptMachine machine(1);
        const std::time_t before = std::time(nullptr);
        const long long millis = std::stoll(machine.Eval("System.currentTimeMillis()"));
        const std::time_t after = std::time(nullptr);
        // A second of slack each way allows for rounding and separate clock reads. Local time
        // taken for UTC would miss by far more: nine hours, or 32400 seconds, in Tokyo.
        EXPECT_GE(millis / 1000, static_cast<long long>(before) - 1) << zone;
        EXPECT_LE(millis / 1000, static_cast<long long>(after) + 1) << zone;
    }
}

TEST(ScriptSystemHost, ChildExitCodeWithExeSync) {
    ScriptMachine machine(1);
    // The quotes around exit 3 keep it one argument after -c, so the shell ends with code 3.
    const auto outcome = machine.Run(
        "var r = new System.ShellResult();\n"
        "var ok = System.shellOpenFile(\"-c \\\"exit 3\\\"\", \"/bin/sh\", null, "
        "System.shellExeSync, r);\n"
        "var flags = r.nFlags; var code = r.nExitCode;\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("ok"), "true");
    EXPECT_EQ(machine.Global("flags"), "3");  // started, exit code valid
    EXPECT_EQ(machine.Global("code"), "3");
}

}  // namespace
