// SpriteTimer through scripts: the engine's update pass runs "onTimer" of
// a script subclass until it answers true.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/object_cast.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_timer_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteTimer;

class SpriteTimerScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

constexpr unsigned kSpriteTimerClassUIFlags = 0x5F;

// One update pass of the sprite as the window's frame timer runs it.
void Tick(ZGLSprite& sprite, u32 elapsed) {
    ZerovaGL::SpriteLock lock;
    sprite.OnTimer(elapsed);
}

const char kTimers[] =
    "var calls = 0; var last = -1; var seen = \"\";\n"
    "class Third extends SpriteTimer {\n"
    "  boolean onTimer(Sprite s, int ms) { calls++; last = ms; return calls == 3; } }\n"
    "class Lister extends SpriteTimer {\n"
    "  boolean onTimer(Sprite s, int ms) { seen += s.getID(); return false; } }\n"
    "class OneArgument extends SpriteTimer {\n"
    "  boolean onTimer(Sprite s) { calls += 100; return true; } }\n"
    "class Raising extends SpriteTimer {\n"
    "  boolean onTimer(Sprite s, int ms) { calls += 1000; throw new Exception(\"x\"); } }\n"
    "class Bare extends SpriteTimer { }\n"
    "var third = new Third(); var lister = new Lister(); var one = new OneArgument();\n"
    "var raising = new Raising(); var bare = new Bare();\n";

TEST_F(SpriteTimerScripts, ClassIsRegisteredWithTheSpriteGroup) {
    ScriptMachine with(kSpriteTimerClassUIFlags);
    ScriptMachine without(0x1F);
    ASSERT_NE(with.Context()->FindClass(u"SpriteTimer"), nullptr);
    EXPECT_TRUE(with.Context()->FindClass(u"SpriteTimer")->GetDeclarationFailure().IsNull());
    EXPECT_EQ(without.Context()->FindClass(u"SpriteTimer"), nullptr);
}

// The one object passes the script's and the engine's casts.
TEST_F(SpriteTimerScripts, BridgeAnswersScriptAndEngineCasts) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(machine.Run(kTimers).parsed);
    auto* timer = sprite_test::BridgeOf<Pellion::PLSpriteTimer>(machine, u"third");
    ASSERT_NE(timer, nullptr);
    SSystem::SObject* engineSide = static_cast<ZGLSpriteTimer*>(timer);
    SSystem::SObject* scriptSide = static_cast<Pellion::PLObject*>(timer);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteTimer>(engineSide), timer);
    EXPECT_EQ(SSystem::DynamicCast<ZGLSpriteTimer>(scriptSide), timer);
    EXPECT_EQ(SSystem::DynamicCast<ZerovaGL::ZGLObject>(scriptSide),
              static_cast<ZerovaGL::ZGLObject*>(timer));
    EXPECT_EQ(engineSide->DynamicCast(&Pellion::PLObject::classInfo),
              static_cast<void*>(static_cast<Pellion::PLObject*>(timer)));
    EXPECT_TRUE(engineSide->IsKindOf(&Pellion::PLGenericObject::classInfo));
    EXPECT_EQ(engineSide->DynamicCast(&ZGLSprite::classInfo), nullptr);
    EXPECT_EQ(std::string(timer->GetClassName()), "Pellion::PLSpriteTimer");
}

// True on the third call detaches: exactly three calls; attached twice it
// runs once per pass.
TEST_F(SpriteTimerScripts, TrueDetachesAfterTheThirdCall) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(machine
                    .Run(std::string(kTimers) +
                         "var sp = new Sprite(); sp.addTimer(third); sp.addTimer(third);")
                    .parsed);
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetTimerCount(), 1u);
    for (u32 pass = 1; pass <= 6; ++pass)
        Tick(*sprite, 10 * pass);
    EXPECT_EQ(machine.Global("calls"), "3");
    EXPECT_EQ(machine.Global("last"), "30");
    EXPECT_EQ(sprite->GetTimerCount(), 0u);
    // removeTimer drops a timer that never answered true.
    ASSERT_TRUE(machine.Run("sp.addTimer(lister); sp.removeTimer(lister);").parsed);
    EXPECT_EQ(sprite->GetTimerCount(), 0u);
}

// A timer on two sprites receives each sprite in turn.
TEST_F(SpriteTimerScripts, EachSpriteIsHandedItself) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(machine.Run(kTimers).parsed);
    ZGLSprite first;
    ZGLSprite second;
    first.SetID(u"A");
    second.SetID(u"B");
    auto* timer = sprite_test::BridgeOf<Pellion::PLSpriteTimer>(machine, u"lister");
    ASSERT_NE(timer, nullptr);
    first.AddTimer(timer);
    second.AddTimer(timer);
    for (int pass = 0; pass < 2; ++pass) {
        Tick(first, 16);
        Tick(second, 16);
    }
    EXPECT_EQ(machine.Global("seen"), "ABAB");
    EXPECT_EQ(first.GetTimerCount(), 1u);
}

// Methods that do not match, raise or are missing answer false: the timer
// stays, and nothing reaches the script's context.
TEST_F(SpriteTimerScripts, FailingCallsAnswerFalseAndStay) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(machine.Run(kTimers).parsed);
    for (const char16_t* name : {u"one", u"raising", u"bare"}) {
        ZGLSprite sprite;
        auto* timer = sprite_test::BridgeOf<Pellion::PLSpriteTimer>(machine, name);
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->OnTimer(&sprite, 5));
        sprite.AddTimer(timer);
        Tick(sprite, 5);
        EXPECT_EQ(sprite.GetTimerCount(), 1u);
    }
    EXPECT_EQ(machine.Global("calls"), "2000");
    EXPECT_FALSE(machine.Context()->HasPendingException());
}

// A released timer is never called again: the sprite drops the entry.
TEST_F(SpriteTimerScripts, ReleasedTimerIsDropped) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(machine.Run(kTimers).parsed);
    ZGLSprite sprite;
    auto* timer = sprite_test::BridgeOf<Pellion::PLSpriteTimer>(machine, u"lister");
    ASSERT_NE(timer, nullptr);
    sprite.AddTimer(timer);
    ASSERT_TRUE(machine.Run("lister = null;").parsed);
    Tick(sprite, 16);
    EXPECT_EQ(sprite.GetTimerCount(), 0u);
    EXPECT_EQ(machine.Global("seen"), "");
}

// A method that drops the last reference to its own timer finishes its
// call, and the timer is gone afterwards.
TEST_F(SpriteTimerScripts, TimerMayReleaseItselfWhileRunning) {
    ScriptMachine machine(kSpriteTimerClassUIFlags);
    ASSERT_TRUE(
        machine
            .Run("var after = 0;\n"
                 "class Once extends SpriteTimer {\n"
                 "  int n = 7;\n"
                 "  boolean onTimer(Sprite s, int ms) { once = null; after = n; return false; } }\n"
                 "var once = new Once();\n")
            .parsed);
    ZGLSprite sprite;
    auto* timer = sprite_test::BridgeOf<Pellion::PLSpriteTimer>(machine, u"once");
    ASSERT_NE(timer, nullptr);
    sprite.AddTimer(timer);
    Tick(sprite, 16);
    Tick(sprite, 16);
    EXPECT_EQ(machine.Global("after"), "7");
    EXPECT_EQ(sprite.GetTimerCount(), 0u);
}

}  // namespace
