// WindowSprite where the system has no engine windows: the class is there
// for the scripts that name it, but an instance has no window to work on.
#include <gtest/gtest.h>

#include "script/tests/script_run_helpers.h"
#include "script/ui/ui_classes.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;

TEST(WindowSpriteWithoutWindows, AnInstanceRefusesWindowMethods) {
    Pellion::InstallUIClasses();
    ScriptMachine machine(0x5F);
    const ScriptCase cases[] = {
        {"var w = new WindowSprite();", "w.createDisplay(\"x\", 0, 64, 48)",
         "!this が WindowSprite ではありません"},
        {"", "w.closeWindow()", "!this が WindowSprite ではありません"},
        {"", "WindowSprite.modeExclusive", "7"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
