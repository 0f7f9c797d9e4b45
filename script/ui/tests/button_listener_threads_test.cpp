// A button's listener bridge under two threads: the window thread keeps
// pushing while a script makes, attaches and drops listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "script/tests/script_run_helpers.h"
#include "script/ui/tests/button_pushes.h"
#include "script/ui/ui_classes.h"

namespace {

using button_test::EngineButton;
using button_test::PushedButton;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSpriteButton;

// The window thread keeps pushing while the script makes, attaches and
// drops listeners: a listener leaves the button before it is freed, never
// while a call-back is running in it.
TEST(ButtonListenerThreads, ListenerDroppedWhileTheWindowThreadPushes) {
    Pellion::InstallUIClasses();
    ScriptMachine machine(0x5F);
    ASSERT_TRUE(machine
                    .Run("class Quiet extends ButtonSprite.Listener {\n"
                         "  function onButtonPushed(ButtonSprite b, boolean fRepeat) {\n"
                         "    return true; } }\n"
                         "var button = new ButtonSprite(); var l = null;\n"
                         "function churn(int n) { for (int i = 0; i < n; i++) {\n"
                         "  l = new Quiet(); button.attachButtonListener(l); l = null; } }\n")
                    .parsed);
    ZGLSpriteButton* button = EngineButton(machine, u"button");
    ASSERT_NE(button, nullptr);
    PushedButton pushed(button);
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load())
            pushed.Click();
    });
    const std::string raised = machine.Run("churn(300);").exception;
    stop.store(true);
    window.join();
    EXPECT_EQ(raised, "");
    EXPECT_EQ(button->GetButtonListener(), nullptr);
}

}  // namespace
