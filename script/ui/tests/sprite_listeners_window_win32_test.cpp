// Script listeners and timers on a window sprite with a real window: the
// window's own thread delivers clicks, keys and frame ticks to the script
// methods while it holds the graphics lock.
#include <gtest/gtest.h>

#include <string>

#include "graphics/window/core/window_win32.h"
#include "script/builtins/class_conventions.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using script_test::ScriptMachine;

// Sends real window input to script listeners. SetUp gives the window and its button child to the
// script as win and button, runs the script that attaches the listeners, and only then opens the
// window. The tests post input or add a timer from their own thread; the window's thread runs the
// script methods, and Eventually polls for the outcome under the SpriteLock, since both threads
// use the same machine.
class SpriteListenersInAWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }

    void SetUp() override {
        // A 60 x 40 button-like rectangle at (40, 30).
        button->SetID(u"button");
        button->SetRectStyle({60, 40, 0xFFFF0000});
        button->SetPosition(40, 30);
        // The window takes over the button, which is why the fixture has no delete for it.
        window.AddOwnedChild(button);
        Pellion::PLContext* ctx = machine.Context();
        for (auto [name, sprite] :
             {std::pair<const char16_t*, ZerovaGL::ZGLSprite*>{u"win", &window},
              {u"button", button}}) {
            // The wrappers only borrow: window is a member of the fixture and button belongs to
            // window, so releasing a wrapper must not delete either.
            Pellion::PLObject* wrapper = Pellion::NewBorrowingWrapper(ctx, u"Sprite", sprite);
            ASSERT_NE(wrapper, nullptr);
            ctx->ReleaseObject(machine.Machine().DefineMember(ctx, name, wrapper));
        }
        ASSERT_TRUE(
            machine
                .Run("var log = \"\"; var ticks = 0;\n"
                     "class Clicks extends SpriteMouseListener {\n"
                     "  boolean onLButtonDown(Sprite s, double x, double y, long f) {\n"
                     "    log += \"down \" + s.getID() + \" \" + Math.round(x) + \",\" +"
                     " Math.round(y) + \";\"; return true; } }\n"
                     "class Keys extends SpriteKeyListener {\n"
                     "  boolean onKeyDown(Sprite s, long k, long f) { log += \"key \" + k + \";\";"
                     " return true; } }\n"
                     "class Ticks extends SpriteTimer {\n"
                     "  boolean onTimer(Sprite s, int ms) { ticks++; return ticks == 3; } }\n"
                     "var clicks = new Clicks(); var keys = new Keys(); var timer = new Ticks();\n"
                     "button.attachMouseListener(clicks); win.attachKeyListener(keys);\n")
                .parsed);
        // Comes after the script, so the listeners are attached before the window can deliver its
        // first event.
        ASSERT_EQ(window.CreateDisplay(u"script listeners", 0, 320, 240, 0, 0), NBX_SUCCESS);
        hwnd = static_cast<HWND>(window.GetWindowHandle());
        ASSERT_NE(nullptr, hwnd);
    }
    void TearDown() override {
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    // A script global read while the window thread cannot run scripts.
    std::string Global(const char* name) {
        ZerovaGL::SpriteLock lock;
        return machine.Global(name);
    }

    // Declared before window, because members are destroyed in reverse order: the window goes
    // first, while the machine its listeners run on still exists.
    ScriptMachine machine{0x5F};
    ZerovaGL::ZGLWindowSprite window;
    ZerovaGL::ZGLSpriteRectangle* button = new ZerovaGL::ZGLSpriteRectangle;
    HWND hwnd = nullptr;
};

TEST_F(SpriteListenersInAWindow, ClicksAndKeysReachTheScript) {
    ASSERT_TRUE(nbx_test::PostClick(hwnd, 50, 45));
    // The listener gets coordinates relative to the button: 50 - 40 is 10 and 45 - 30 is 15.
    ASSERT_TRUE(nbx_test::Eventually([&] { return Global("log") == "down button 10,15;"; }))
        << Global("log");
    ASSERT_TRUE(nbx_test::PressKey(hwnd, 'Q'));
    // The log keeps growing, so the click stays in front; 'Q' is key code 81.
    EXPECT_TRUE(nbx_test::Eventually([&] { return Global("log") == "down button 10,15;key 81;"; }))
        << Global("log");
}

TEST_F(SpriteListenersInAWindow, FrameTicksRunTheTimerUntilItAnswersTrue) {
    ASSERT_TRUE(machine.Run("button.addTimer(timer);").parsed);
    // Waits for the detached timer, not for ticks to reach 3. Once the count is 0 no further tick
    // can change the number, so the read below is stable.
    ASSERT_TRUE(nbx_test::Eventually([&] {
        ZerovaGL::SpriteLock lock;
        return button->GetTimerCount() == 0;
    }));
    EXPECT_EQ(Global("ticks"), "3");
}

}  // namespace
