// A script button in a real window: the window's own thread turns clicks
// into pushes and status changes of the engine button, which reach the
// script listener while that thread holds the graphics lock.
#include <gtest/gtest.h>

#include <string>

#include "graphics/window/core/window_win32.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/tests/button_pushes.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using script_test::ScriptMachine;

class ButtonInAWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }

    void SetUp() override {
        // A 60 x 40 button at (40, 30) whose listener counts what it hears.
        ASSERT_TRUE(
            machine
                .Run("var pushes = 0; var statuses = 0; var same = true;\n"
                     "class Counting extends ButtonSprite.Listener {\n"
                     "  boolean onButtonPushed(ButtonSprite b, boolean fRepeat) {\n"
                     "    pushes++; same = same && b == button && !fRepeat;"
                     "    return true; }\n"
                     "  boolean onChangedButtonStatus(ButtonSprite b) {\n"
                     "    statuses++; return false; } }\n"
                     "var colours = new int[8]; colours[0] = 0xFF0000FF;\n"
                     "var button = new ButtonSprite();\n"
                     "button.createSimpleRectButton(new Size(60, 40), colours,"
                     " ButtonSprite.flagAllStatus);\n"
                     "button.setPosition(40, 30);\n"
                     "var listener = new Counting(); button.attachButtonListener(listener);\n")
                .exception.empty());
        button = button_test::EngineButton(machine, u"button");
        ASSERT_NE(button, nullptr);
        window.AddChild(button);
        ASSERT_EQ(window.CreateDisplay(u"script button", 0, 320, 240, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
        // The real pointer rests on the button, where the posted clicks are:
        // the window asks to hear of the pointer's leaving on each move, and
        // with the real pointer elsewhere the system queues a leave at once,
        // which puts the button back to its normal status right after the
        // click; a busy test thread polling that status then never sees it.
        movedPointer = GetCursorPos(&pointerBefore) != FALSE;
        POINT onButton{50, 45};
        if (movedPointer && ClientToScreen(hwnd, &onButton))
            SetCursorPos(onButton.x, onButton.y);
    }
    void TearDown() override {
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
        if (movedPointer)
            SetCursorPos(pointerBefore.x, pointerBefore.y);
    }
    // A script global read while the window thread cannot run scripts.
    std::string Global(const char* name) {
        ZerovaGL::SpriteLock lock;
        return machine.Global(name);
    }

    ScriptMachine machine{0x5F};
    ZerovaGL::ZGLWindowSprite window;
    ZerovaGL::ZGLSpriteButton* button = nullptr;
    HWND hwnd = nullptr;
    POINT pointerBefore{};
    bool movedPointer = false;
};

TEST_F(ButtonInAWindow, ClicksPushTheButtonThroughTheListener) {
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 50, 45));
    ASSERT_TRUE(nbx_test::Eventually([&] { return Global("pushes") == "1"; })) << Global("pushes");
    EXPECT_EQ(Global("same"), "true");
    EXPECT_NE(Global("statuses"), "0");
    // Outside the button nothing is pushed.
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 200, 200));
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 41, 31));
    ASSERT_TRUE(nbx_test::Eventually([&] { return Global("pushes") == "2"; })) << Global("pushes");
}

TEST_F(ButtonInAWindow, ADroppedListenerHearsNothing) {
    ASSERT_TRUE(machine.Run("listener = null;").exception.empty());
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_EQ(button->GetButtonListener(), nullptr);
    }
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 50, 45));
    // The click went through the window (the button shows it was pressed).
    ASSERT_TRUE(nbx_test::Eventually([&] {
        ZerovaGL::SpriteLock lock;
        return button->GetButtonStatus() != ZerovaGL::ZGLSpriteButton::statusNormal;
    }));
    EXPECT_EQ(Global("pushes"), "0");
}

}  // namespace
