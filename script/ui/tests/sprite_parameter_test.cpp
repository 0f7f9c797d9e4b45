// Sprite.Parameter: the record's template, and both conversions between
// record and parameter block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;

// Compares the engine's parameter block of a sprite with the script record that mirrors it, in
// both directions. A script machine runs a few lines, the native sprite behind a script variable
// is fetched, and values set on one side are read on the other. One test calls the two converters
// directly, with an object that is no Sprite.Parameter. Script results are compared as text, so a
// double prints with a trailing point ("2.") and an integer without one.
constexpr unsigned kSpriteParameterUIFlags = 0x5F;

class SpriteParameterScripts : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the classes are installed before a machine
    // looks them up.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

// Takes the graphics lock for the read and returns the block by value. pVertices in that block is
// still a pointer, so the vertices behind it are read after the lock has ended and need the sprite
// alive and unchanged.
ZGLSprite::Parameter BlockOf(ZGLSprite* sprite) {
    ZerovaGL::SpriteLock lock;
    return sprite->GetParameter();
}

TEST_F(SpriteParameterScripts, TemplateHoldsTheBlockDefaults) {
    ScriptMachine machine(kSpriteParameterUIFlags);
    // The cases share one machine and run in order: the first declares p, and those with an empty
    // script reuse it.
    const ScriptCase cases[] = {
        {"var p = new Sprite.Parameter();", "p.nFlags", "16"},
        {"", "p.vZoom.x + p.vZoom.y", "2."},
        {"", "p.xyCross", "90."},
        {"", "p.zAngle + p.vDst.z + p.vCenter.x + p.nTransparency", "0."},
        {"", "p.pVertices == null", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Every field survives both conversions: a record read back unchanged
// leaves the sprite as it was.
TEST_F(SpriteParameterScripts, UnchangedRoundTripKeepsTheSprite) {
    ScriptMachine machine(kSpriteParameterUIFlags);
    ASSERT_EQ(machine.Run("var s = new Sprite();").exception, "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    ZGLSprite::Parameter block;
    // The top bit is set so that a signed conversion would show: the script must read 2147483648 +
    // 17 = 2147483665, not a negative number.
    block.nFlags = 0x80000011;
    block.nSpriteFlags = 1;
    block.vDst = {12.5, -3.25, 64};
    block.vCenter = {4, 5};
    block.vZoom = {0.5, 2};
    block.zAngle = 33.5;
    block.xyCross = 80;
    block.nTransparency = 200;
    block.paramFilter = -9;
    block.paramFilter2 = 7;
    block.rgbColorParam = 0xFF102030;
    float vertices[] = {1, 2, 3.5f, -4};
    // The count is in vertices, not floats: two x, y pairs make the four floats above.
    block.nVertices = 2;
    block.pVertices = vertices;
    sprite->SetParameter(block);
    ASSERT_EQ(machine.Run("var p = s.getParameter(); s.setParameter(p);").exception, "");
    ZGLSprite::Parameter after = BlockOf(sprite);
    ASSERT_EQ(after.nVertices, 2u);
    ASSERT_NE(after.pVertices, nullptr);
    EXPECT_EQ(std::memcmp(after.pVertices, vertices, sizeof vertices), 0);
    // The contents were compared above. Sharing one pointer lets the comparison below judge the
    // remaining fields, not where the two arrays lie.
    after.pVertices = block.pVertices;
    EXPECT_TRUE(after == block);
    // -9 * 1000 is -9000, and 0xFF102030 is 4279246896 unsigned, which leaves 896: together -8104.
    // A colour read as signed would give a different remainder.
    EXPECT_EQ(machine.Eval("p.paramFilter * 1000 + p.rgbColorParam % 1000"), "-8104");
    EXPECT_EQ(machine.Eval("p.nFlags"), "2147483665");
}

// A record that lacks members: the angles read 0.0, a missing vector keeps
// the block's value, and writing fills only what the record has.
TEST_F(SpriteParameterScripts, RecordOfAnotherShape) {
    ScriptMachine machine(kSpriteParameterUIFlags);
    ASSERT_EQ(machine
                  .Run("class Bare { var nFlags = 3; var vDst = new Vector3D(); }"
                       "var b = new Bare(); b.vDst.x = 5;")
                  .exception,
              "");
    Pellion::PLContext* ctx = machine.Context();
    // FindMember hands over a reference, which is given back by ReleaseObject once the conversions
    // are done.
    Pellion::PLObject* bare = machine.Machine().FindMember(ctx, u"b");
    ASSERT_NE(bare, nullptr);
    ZGLSprite::Parameter block;
    // A value other than the default, so that the read below visibly replaces it.
    block.vDst.y = 7;
    std::vector<float> vertices;
    Pellion::PLSpriteClass::ParameterClass::ReadParameter(block, ctx, vertices, bare);
    EXPECT_EQ(block.nFlags, 3u);
    // The template's default is 90, so this 0.0 comes from the missing member and not from the
    // block.
    EXPECT_EQ(block.xyCross, 0.0);
    EXPECT_EQ(block.zAngle, 0.0);
    EXPECT_EQ(block.vZoom.x, 1.0);
    EXPECT_EQ(block.vZoom.y, 1.0);
    EXPECT_EQ(block.vDst.x, 5.0);
    // Vector3D holds three members: y is read from it.
    EXPECT_EQ(block.vDst.y, 0.0);
    EXPECT_EQ(block.nVertices, 0u);
    block.nFlags = 40;
    block.vDst.z = 2;
    // Bare has no zoom, angle or vertex members; writing must skip them without raising an
    // exception.
    Pellion::PLSpriteClass::ParameterClass::WriteParameter(bare, ctx, block);
    EXPECT_FALSE(ctx->HasPendingException());
    ctx->ReleaseObject(bare);
    // 40 * 10 + 2 shows that the plain member and the one inside the vector were both written.
    EXPECT_EQ(machine.Eval("b.nFlags * 10 + b.vDst.z"), "402.");
}

// Three vertices are handed over as 24 bytes; the sprite keeps its own
// copy.
TEST_F(SpriteParameterScripts, VerticesAreCopied) {
    ScriptMachine machine(kSpriteParameterUIFlags);
    // v[2].x becomes 9 after setParameter, so a sprite that still referred to the script's array
    // would fail the checks for 5.5 below.
    ASSERT_EQ(machine
                  .Run("var s = new Sprite(); var p = s.getParameter();"
                       "var v = new Vector2D(3);"
                       "v[0].x = 1; v[1].y = 2; v[2].x = 5.5; p.pVertices = v;"
                       "s.setParameter(p); v[2].x = 9;")
                  .exception,
              "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    const ZGLSprite::Parameter block = BlockOf(sprite);
    ASSERT_EQ(block.nVertices, 3u);
    // Components the script never set are 0, and the vertices lie as consecutive x, y pairs.
    const float expected[] = {1, 0, 0, 2, 5.5f, 0};
    EXPECT_EQ(std::memcmp(block.pVertices, expected, sizeof expected), 0);
    EXPECT_EQ(machine.Eval("s.getParameter().pVertices[2].x"), "5.5");
    // A sprite without vertices gives null, not an empty array.
    EXPECT_EQ(machine.Eval("new Sprite().getParameter().pVertices == null"), "true");
}

}  // namespace
