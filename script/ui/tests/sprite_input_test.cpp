// Sprite actions, timers and listeners through scripts: who owns an
// action, the wrapper of an action that ended while it was added, and
// detaching only the listener that is attached.
#include <gtest/gtest.h>

#include <thread>

#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;

constexpr unsigned kSpriteInputUIFlags = 0x5F;

class SpriteInputScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

// The engine part of a script global (a listener or timer bridge).
template <class T>
T* EnginePart(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
    T* part = value ? static_cast<T*>(value->Dereference()->DynamicCast(&T::classInfo)) : nullptr;
    ctx->ReleaseObject(value);
    return part;
}

TEST_F(SpriteInputScripts, LinearActionsOfNoDurationEndAtOnce) {
    ScriptMachine machine(kSpriteInputUIFlags);
    const ScriptCase cases[] = {
        // The action ends while it is added: no wrapper of it is handed out.
        {"var s = new Sprite();",
         "s.setActionLinearTo(0, 100, new Vector2D(30, 60), new Vector2D(2, 0.5))", "null"},
        {"", "s.getTransparency()", "100"},
        {"", "s.getPosition().x * 100 + s.getPosition().y", "3060."},
        {"", "s.getZoom().x * 10 + s.getZoom().y", "20.5"},
        {"", "s.isAction()", "false"},
        {"s.setActionLinearTo(1000, 255);", "s.isAction()", "true"},
        {"s.pauseAllAction(); s.restartAllAction(); s.flushAction();", "s.isAction()", "false"},
        {"", "s.getTransparency()", "255"},
        // Neither position nor zoom moves without a target.
        {"", "s.getPosition().x * 100 + s.getPosition().y", "3060."},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// An action belongs to one sprite: handing over one that a sprite already
// owns changes nothing (a second owner would delete it twice).
TEST_F(SpriteInputScripts, AnActionHasOneOwner) {
    ScriptMachine machine(kSpriteInputUIFlags);
    const ScriptCase cases[] = {
        {"var s = new Sprite(); var t = new Sprite(); var act = s.setActionLinearTo(1000, 255);",
         "act == null", "false"},
        {"t.addAction(act);", "s.isAction() && t.isAction() == false", "true"},
        // A new action passes from its wrapper to the sprite once; it ends
        // at once (no duration), and the emptied wrapper adds nothing.
        {"var own = new SpriteAction(); own.setTransparencyTo(t, 90); t.addAction(own);",
         "t.getTransparency()", "90"},
        {"t.setTransparency(5); t.addAction(own);", "t.getTransparency()", "5"},
        {"s.addAction(null);", "s.isAction()", "true"},
        {"s.flushAction();", "s.isAction() || act.getClass().getName() != \"SpriteAction\"",
         "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(SpriteInputScripts, ListenersDetachOnlyThemselves) {
    ScriptMachine machine(kSpriteInputUIFlags);
    ASSERT_EQ(machine
                  .Run("class M extends SpriteMouseListener { }"
                       "class K extends SpriteKeyListener { }"
                       "class T extends SpriteTimer {"
                       "  boolean onTimer(Sprite s, int ms) { return false; } }"
                       "var s = new Sprite(); var m1 = new M(); var m2 = new M();"
                       "var k1 = new K(); var k2 = new K(); var tick = new T();"
                       "s.attachMouseListener(m1); s.attachKeyListener(k1);"
                       "s.addTimer(tick); s.addTimer(tick); s.addTimer(null);"
                       "s.detachMouseListener(m2); s.detachKeyListener(k2);"
                       "s.detachMouseListener(null); s.detachKeyListener(null);")
                  .exception,
              "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    auto* m1 = EnginePart<ZerovaGL::ZGLSpriteMouseListener>(machine, u"m1");
    auto* k1 = EnginePart<ZerovaGL::ZGLSpriteKeyListener>(machine, u"k1");
    ASSERT_NE(m1, nullptr);
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(sprite->GetMouseListener(), m1);
    EXPECT_EQ(sprite->GetKeyListener(), k1);
    // A timer is attached once; null is ignored.
    EXPECT_EQ(sprite->GetTimerCount(), 1u);
    ASSERT_EQ(machine.Run("s.detachMouseListener(m1); s.detachKeyListener(k1);").exception, "");
    EXPECT_EQ(sprite->GetMouseListener(), nullptr);
    EXPECT_EQ(sprite->GetKeyListener(), nullptr);
    ASSERT_EQ(machine
                  .Run("s.removeTimer(tick); s.removeTimer(null); s.attachMouseListener(m2);"
                       "s.attachKeyListener(k2);")
                  .exception,
              "");
    EXPECT_EQ(sprite->GetTimerCount(), 0u);
    EXPECT_EQ(sprite->GetMouseListener(),
              EnginePart<ZerovaGL::ZGLSpriteMouseListener>(machine, u"m2"));
    EXPECT_EQ(sprite->GetKeyListener(), EnginePart<ZerovaGL::ZGLSpriteKeyListener>(machine, u"k2"));
    // Dropping a listener's last script reference takes it off the sprite.
    ASSERT_EQ(machine.Run("m2 = null; k2 = null;").exception, "");
    EXPECT_EQ(sprite->GetMouseListener(), nullptr);
    EXPECT_EQ(sprite->GetKeyListener(), nullptr);
}

// Event methods run on the window's thread with the graphics lock held;
// the Sprite natives they call take it again.
TEST_F(SpriteInputScripts, NativesInsideACallBackOfTheWindowThread) {
    ScriptMachine machine(kSpriteInputUIFlags);
    ASSERT_EQ(machine
                  .Run("class Mover extends SpriteTimer {"
                       "  boolean onTimer(Sprite s, int ms) {"
                       "    s.setID(\"moved\"); s.modifyUIFlag(0x20); s.setPosition(ms, ms + 1);"
                       "    s.addChild(new Sprite()); return true; } }"
                       "var s = new Sprite(); var mover = new Mover(); s.addTimer(mover);")
                  .exception,
              "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    std::thread window([sprite] {
        ZerovaGL::SpriteLock lock;
        sprite->OnTimer(7);
    });
    window.join();
    EXPECT_EQ(machine.Eval("s.getID()"), "moved");
    EXPECT_EQ(machine.Eval("s.getUIFlag()"), "32");
    EXPECT_EQ(machine.Eval("s.getPosition().x * 10 + s.getPosition().y"), "78.");
    // The child had no script variable: it went with the call's context.
    EXPECT_EQ(machine.Eval("s.getChildCount()"), "0");
    // True detached the timer.
    EXPECT_EQ(sprite->GetTimerCount(), 0u);
}

}  // namespace
