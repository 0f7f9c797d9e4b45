// SpriteAction through scripts: the target methods' control points, the
// curve methods' point counts and masks, and their failures.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "script/builtins/class_conventions.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_action_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteAction;

class SpriteActionScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

constexpr unsigned kSpriteActionClassUIFlags = 0x5F;

// The engine action of a script global (the wrapper keeps it).
ZGLSpriteAction* EngineAction(ScriptMachine& machine, const char16_t* global) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, global);
    auto* action = Pellion::PLNativeObject::NativeAs<ZGLSpriteAction>(value);
    ctx->ReleaseObject(value);
    return action;
}

template <size_t N>
std::string Points(const std::vector<std::array<double, N>>& curve) {
    std::string text;
    for (const auto& point : curve) {
        text += "(";
        for (size_t k = 0; k < N; ++k)
            text += (k ? "," : "") + std::to_string(point[k]).substr(0, 6);
        text += ")";
    }
    return text;
}

// A machine with an engine sprite as the global "sprite" and a new action
// as "act".
class ActionFixture {
public:
    ActionFixture() : machine(kSpriteActionClassUIFlags) {
        Pellion::PLContext* ctx = machine.Context();
        Pellion::PLObject* wrapper = Pellion::NewBorrowingWrapper(ctx, u"Sprite", &sprite);
        EXPECT_NE(wrapper, nullptr);
        ctx->ReleaseObject(machine.Machine().DefineMember(ctx, u"sprite", wrapper));
        EXPECT_TRUE(machine.Run("var act = new SpriteAction();").parsed);
    }
    ZGLSpriteAction* Action() { return EngineAction(machine, u"act"); }
    bool Run(const std::string& text) { return machine.Run(text).exception.empty(); }

    ZGLSprite sprite;
    ScriptMachine machine;
};

TEST_F(SpriteActionScripts, ClassIsRegisteredWithTheSpriteGroup) {
    ScriptMachine with(kSpriteActionClassUIFlags);
    ScriptMachine without(0x1F);
    ASSERT_NE(with.Context()->FindClass(u"SpriteAction"), nullptr);
    EXPECT_TRUE(with.Context()->FindClass(u"SpriteAction")->GetDeclarationFailure().IsNull());
    EXPECT_EQ(without.Context()->FindClass(u"SpriteAction"), nullptr);
}

// The position curve eases from the sprite's destination (z kept) with the
// factors a0 and a1.
TEST_F(SpriteActionScripts, MoveToBuildsEasedControlPoints) {
    ActionFixture f;
    f.sprite.SetParameter([] {
        ZGLSprite::Parameter p;
        p.vDst.z = 7;
        return p;
    }());
    ZGLSpriteAction* action = f.Action();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(f.Run("act.setMoveTo(sprite, 30, 60);"));
    EXPECT_EQ(Points(action->bezierCurve),
              "(0.0000,0.0000,7.0000)(0.0000,0.0000,7.0000)"
              "(30.000,60.000,7.0000)(30.000,60.000,7.0000)");
    EXPECT_EQ(action->absoluteFlags, 0x7u);
    EXPECT_EQ(action->offsetFlags, 0u);
    ASSERT_TRUE(f.Run("act.setMoveTo(sprite, 30, 60, 1.0, 1.0);"));
    EXPECT_EQ(Points(action->bezierCurve),
              "(0.0000,0.0000,7.0000)(10.000,20.000,7.0000)"
              "(20.000,40.000,7.0000)(30.000,60.000,7.0000)");
    // a0 alone: the first inner point moves, the second stays on the target.
    ASSERT_TRUE(f.Run("act.setMoveTo(sprite, 30, 60, 0.5);"));
    EXPECT_EQ(Points(action->bezierCurve),
              "(0.0000,0.0000,7.0000)(5.0000,10.000,7.0000)"
              "(30.000,60.000,7.0000)(30.000,60.000,7.0000)");
}

// Zoom and rotation: the same rule from the current values, factors in
// their own argument places.
TEST_F(SpriteActionScripts, ZoomAndRotationTargets) {
    ActionFixture f;
    f.sprite.SetZoom(1, 2);
    f.sprite.SetRotation(90);
    ZGLSpriteAction* action = f.Action();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(f.Run("act.setZoomTo(sprite, 4, 8, 1.0, 0.5); act.setRotationTo(sprite, 0, 1.0);"));
    EXPECT_EQ(Points(action->zoomCurve),
              "(1.0000,2.0000)(2.0000,4.0000)(3.5000,7.0000)(4.0000,8.0000)");
    EXPECT_EQ(Points(action->angleCurve), "(90.000)(60.000)(0.0000)(0.0000)");
    EXPECT_EQ(action->absoluteFlags, 0x1300u);
}

// Transparency and filters change evenly; the target is unsigned, the
// current transparency unsigned and the filters signed.
TEST_F(SpriteActionScripts, TransparencyAndFilterTargetsAreEven) {
    ActionFixture f;
    ZGLSpriteAction* action = f.Action();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(f.Run("act.setTransparencyTo(sprite, 255);"));
    EXPECT_EQ(Points(action->transparencyCurve), "(0.0000)(85.000)(170.00)(255.00)");
    f.sprite.SetTransparency(-1);
    f.sprite.SetFilterParameter(-30);
    f.sprite.SetFilterParameter2(-3);
    ASSERT_TRUE(
        f.Run("act.setTransparencyTo(sprite, 0); act.setFilterTo(sprite, 30);"
              "act.setFilter2To(sprite, -1);"));
    ASSERT_EQ(action->transparencyCurve.size(), 4u);
    EXPECT_EQ(action->transparencyCurve[0][0], 4294967295.0);
    EXPECT_EQ(Points(action->filterParamCurve), "(-30.00)(-10.00)(10.000)(30.000)");
    ASSERT_EQ(action->filter2ParamCurve.size(), 4u);
    EXPECT_EQ(action->filter2ParamCurve[0][0], -3.0);
    EXPECT_EQ(action->filter2ParamCurve[3][0], 4294967295.0);
    EXPECT_EQ(action->absoluteFlags, 0xE000u);
}

// Curves take byte length / 8 points (Vector2D) or / 4 values (floats);
// fOffset picks the mask, and bits are never cleared.
TEST_F(SpriteActionScripts, CurvesTakeWholePointsAndPickTheirMask) {
    ActionFixture f;
    ZGLSpriteAction* action = f.Action();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(
        f.Run("var raw = new Float32Pointer(5); raw[0] = 1; raw[1] = 2; raw[2] = 3;"
              "raw[3] = 4.5; raw[4] = 9;"
              "act.setBezierCurve(new Vector2D(new Uint8Pointer(raw)));"
              "act.setCenterCurve(new Vector2D(3), true);"
              "act.setAngleCurve(raw, true);"
              "act.setTransparencyCurve(raw + 3);"
              "act.setFilterParamCurve(null); act.setFilter2ParamCurve(raw, false);"));
    EXPECT_EQ(Points(action->bezierCurve), "(1.0000,2.0000,0.0000)(3.0000,4.5000,0.0000)");
    EXPECT_EQ(action->centerCurve.size(), 3u);
    EXPECT_EQ(Points(action->angleCurve), "(1.0000)(2.0000)(3.0000)(4.5000)(9.0000)");
    EXPECT_EQ(Points(action->transparencyCurve), "(4.5000)(9.0000)");
    EXPECT_TRUE(action->filterParamCurve.empty());
    EXPECT_EQ(action->filter2ParamCurve.size(), 5u);
    EXPECT_EQ(action->absoluteFlags, 0x7u | 0x2000u | 0x4000u | 0x8000u);
    EXPECT_EQ(action->offsetFlags, 0x30u | 0x1000u);
    ASSERT_TRUE(f.Run("act.setZoomCurve(new Vector2D(1), true); act.setZoomCurve(null);"));
    EXPECT_TRUE(action->zoomCurve.empty());
    EXPECT_EQ(action->offsetFlags, 0x1330u);
    EXPECT_EQ(action->absoluteFlags, 0xE307u);
}

// Target methods without a sprite raise their own message and change
// nothing; a wrong this raises the class's.
TEST_F(SpriteActionScripts, MissingSpriteRaisesPerMethod) {
    ActionFixture f;
    const ScriptCase cases[] = {
        {"", "act.setMoveTo(null, 1, 2)", "!SpriteAction.setMoveTo の引数が null です"},
        {"", "act.setZoomTo(null, 1, 2)", "!SpriteAction.setZoomTo の引数が null です"},
        {"", "act.setRotationTo(null, 1)", "!SpriteAction.setRotationTo の引数が null です"},
        {"", "act.setTransparencyTo(null, 1)",
         "!SpriteAction.setTransparencyTo の引数が null です"},
        {"", "act.setFilterTo(null, 1)", "!SpriteAction.setFilterTo の引数が null です"},
        {"", "act.setFilter2To(null, 1)", "!SpriteAction.setFilter2To の引数が null です"},
    };
    script_test::ExpectScriptCases(f.machine, cases);
    ZGLSpriteAction* action = f.Action();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->absoluteFlags, 0u);
    EXPECT_TRUE(action->bezierCurve.empty());
    EXPECT_EQ(sprite_test::CallOnWrongThis(f.machine, u"SpriteAction", u"setAngleCurve", 1),
              "this が SpriteAction ではありません");
    EXPECT_EQ(sprite_test::CallOnWrongThis(f.machine, u"SpriteAction", u"<init>"),
              "SpriteAction.<init> の this が SpriteAction ではありません");
}

// One update pass as the window's frame timer runs it.
void Tick(ZGLSprite& sprite, u32 elapsed) {
    ZerovaGL::SpriteLock lock;
    sprite.OnTimer(elapsed);
}

// An action of duration 0 ends inside addAction: the sprite takes its end
// values at once, and the wrapper is empty afterwards.
TEST_F(SpriteActionScripts, AddedActionWithoutDurationEndsAtOnce) {
    ScriptMachine machine(kSpriteActionClassUIFlags);
    const ScriptCase cases[] = {
        {"var sp = new Sprite(); var act = new SpriteAction(); act.setMoveTo(sp, 30, 60);"
         "sp.addAction(act);",
         "sp.getPosition().x + \",\" + sp.getPosition().y + \",\" + sp.isAction()",
         "30.,60.,false"},
        {"", "act.setMoveTo(sp, 1, 1)", "!this が SpriteAction ではありません"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The action of setActionLinearTo takes new curves through its wrapper: a
// seven-point position curve plays as two segments, and with the position
// bits in both masks the sprite moves by the curve from its start position
// (the absolute bits have no effect).
TEST_F(SpriteActionScripts, ReshapedLinearActionPlaysItsCurves) {
    ScriptMachine machine(kSpriteActionClassUIFlags);
    ASSERT_TRUE(machine
                    .Run("var sp = new Sprite(); sp.setPosition(100, 200);"
                         "var a = sp.setActionLinearTo(100, 0);"
                         "var pts = new Vector2D(7);"
                         "for (int i = 0; i < 7; i++) { pts[i].x = i * 10; pts[i].y = i; }"
                         "a.setBezierCurve(pts); a.setBezierCurve(pts, true);")
                    .parsed);
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(sprite, nullptr);
    Tick(*sprite, 50);
    // Halfway: the fourth point (30, 3), added to the start (100, 200).
    EXPECT_NEAR(sprite->GetParameter().vDst.x, 130, 1e-9);
    EXPECT_NEAR(sprite->GetParameter().vDst.y, 203, 1e-9);
    Tick(*sprite, 50);
    EXPECT_NEAR(sprite->GetParameter().vDst.x, 160, 1e-9);
    EXPECT_FALSE(sprite->HasAction());
    const ScriptCase after[] = {
        {"", "a.setAngleCurve(null)", "!this が SpriteAction ではありません"},
    };
    script_test::ExpectScriptCases(machine, after);
}

}  // namespace
