// System members that meet the host: a child program's exit code.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

TEST(ScriptSystemHost, ChildExitCodeWithExeSync) {
    ScriptMachine machine(1);
    const auto outcome = machine.Run(
        "var r = new System.ShellResult();\n"
        "var ok = System.shellOpenFile(\"/c exit 3\", \"cmd.exe\", null, System.shellExeSync, r);\n"
        "var flags = r.nFlags; var code = r.nExitCode;\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("ok"), "true");
    EXPECT_EQ(machine.Global("flags"), "3");  // started, exit code valid
    EXPECT_EQ(machine.Global("code"), "3");
}

}  // namespace
