// Bridges released on a script thread while the window thread runs their
// sprite's update passes: a call never reaches a dying object, and the
// sprite is left without the released timers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "script/tests/script_run_helpers.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptMachine;

TEST(SpriteBridgeThreads, TimersReleasedWhileTheWindowTicks) {
    Pellion::InstallUIClasses();
    ScriptMachine machine(0x5F);
    ASSERT_TRUE(machine
                    .Run("var calls = 0;\n"
                         "class Counter extends SpriteTimer {\n"
                         "  int own = 1;\n"
                         "  boolean onTimer(Sprite s, int ms) { calls += own; return false; } }\n"
                         "var sp = new Sprite();\n")
                    .parsed);
    ZerovaGL::ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(sprite, nullptr);
    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done.load()) {
            ZerovaGL::SpriteLock lock;
            sprite->OnTimer(1);
        }
    });
    // Each round attaches fresh timers and drops them again.
    const auto outcome = machine.Run(
        "for (int round = 0; round < 200; round++) {\n"
        "  var a = new Counter(); var b = new Counter();\n"
        "  sp.addTimer(a); sp.addTimer(b);\n"
        "  a = null; b = null; }\n");
    done.store(true);
    window.join();
    EXPECT_TRUE(outcome.exception.empty()) << outcome.exception;
    {
        ZerovaGL::SpriteLock lock;
        sprite->OnTimer(1);
    }
    EXPECT_EQ(sprite->GetTimerCount(), 0u);
}

// Actions that the window thread finishes and deletes while the script
// still reshapes them through their wrappers: each call either changes a
// live action or raises the this-check text.
TEST(SpriteBridgeThreads, ActionsReshapedWhileTheWindowFinishesThem) {
    Pellion::InstallUIClasses();
    ScriptMachine machine(0x5F);
    ASSERT_TRUE(machine
                    .Run("var sp = new Sprite(); var curve = new Float32Pointer(4);"
                         "var gone = 0;")
                    .parsed);
    ZerovaGL::ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(sprite, nullptr);
    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done.load()) {
            ZerovaGL::SpriteLock lock;
            sprite->OnTimer(5);
        }
    });
    const auto outcome = machine.Run(
        "for (int i = 0; i < 300; i++) {\n"
        "  var a = sp.setActionLinearTo(10, i % 256, new Vector2D(i, i), null);\n"
        "  try { a.setAngleCurve(curve); a.setMoveTo(sp, i, -i); a.setZoomTo(sp, 2, 2); }\n"
        "  catch (e) { gone++; }\n"
        "  a = null; }\n");
    done.store(true);
    window.join();
    EXPECT_TRUE(outcome.exception.empty()) << outcome.exception;
    ZerovaGL::SpriteLock lock;
    sprite->FlushAction();
    EXPECT_FALSE(sprite->HasAction());
}

}  // namespace
