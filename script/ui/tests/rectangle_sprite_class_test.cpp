// RectangleSprite through scripts: its RectStyle structure, the size and
// colour setters, short structures, the this-check, and the graphics lock
// around the drawer that the window thread paints with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/rectangle_sprite_class.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"

namespace {

using Pellion::PLContext;
using Pellion::PLObject;
using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSpriteRectangle;

constexpr unsigned kRectangleSpriteClassUIFlags = 0x5F;

class RectangleSpriteClass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallUIClasses();
    }

    // Returns the native rectangle behind a script global, as a borrowed pointer: a test must not
    // drop the variable while it uses the sprite.
    static ZGLSpriteRectangle* Sprite(ScriptMachine& machine, const char16_t* name) {
        PLContext* ctx = machine.Context();
        PLObject* value = machine.Machine().FindMember(ctx, name);
        auto* sprite = Pellion::PLNativeObject::NativeAs<ZGLSpriteRectangle>(value);
        ctx->ReleaseObject(value);  // the script's variable keeps it
        return sprite;
    }
};

TEST_F(RectangleSpriteClass, StyleSizeAndColour) {
    ScriptMachine machine(kRectangleSpriteClassUIFlags);
    ASSERT_NE(machine.Context()->FindClass(u"RectangleSprite.RectStyle"), nullptr);
    EXPECT_TRUE(machine.Context()->FindClass(u"RectangleSprite")->GetDeclarationFailure().IsNull());
    EXPECT_EQ(machine.Context()->FindClass(u"RectangleSprite")->GetSuperClass(),
              machine.Context()->FindClass(u"Sprite"));
    // The rows build on each other through r. 0x7F00FF00 reads back as 2130771712, a positive
    // number, and setting the size alone must keep it. The style 7, 8, 9 is folded into one
    // number, 7 * 100 + 8 * 10 + 9 = 789, so a change in any member shows. raw[0] = 1 gives the
    // short structure content that differs from that style, so applying part of it would be
    // noticed.
    const ScriptCase cases[] = {
        {"var r = new RectangleSprite(); var s = r.getRectStyle();",
         "s.size.w + \",\" + s.size.h + \",\" + s.color", "0,0,0"},
        {"r.setRectangleColor(0x7F00FF00); r.setRectangleSize(30, 20); s = r.getRectStyle();",
         "s.size.w + \",\" + s.size.h + \",\" + s.color", "30,20,2130771712"},
        {"r.setRectangleSize(5, 6);", "r.getRectStyle().color", "2130771712"},
        {"var n = new RectangleSprite.RectStyle(); n.size.w = 7; n.size.h = 8; n.color = 9;"
         "r.setRectStyle(n);",
         "r.getRectStyle().size.w * 100 + r.getRectStyle().size.h * 10 + r.getRectStyle().color",
         "789"},
        // Fewer than 12 bytes, or none at all, change nothing.
        {"var raw = new Uint8Pointer(8); raw[0] = 1; var shortStyle = new "
         "RectangleSprite.RectStyle(raw); r.setRectStyle(shortStyle); r.setRectStyle(null);",
         "r.getRectStyle().size.w * 100 + r.getRectStyle().size.h * 10 + r.getRectStyle().color",
         "789"},
        // The Sprite methods serve a rectangle sprite.
        {"r.setPosition(3, 4);", "r.getPosition().x * 10 + r.getPosition().y", "34."},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLSpriteRectangle* sprite = Sprite(machine, u"r");
    ASSERT_NE(sprite, nullptr);
    // Reads the same style from the native side, to show that the script's structure and the
    // sprite agree on which member is which.
    EXPECT_EQ(sprite->GetRectStyle().width, 7);
    EXPECT_EQ(sprite->GetRectStyle().height, 8);
    EXPECT_EQ(sprite->GetRectStyle().argb, 9u);
    // The drawer paints what the sprite holds.
    auto* drawer = SSystem::DynamicCast<ZGLSpriteRectangle::ZGLRectDrawer>(sprite->GetDrawer());
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->width, 7);
    EXPECT_EQ(drawer->argb, 9u);
}

TEST_F(RectangleSpriteClass, ThisCheck) {
    ScriptMachine machine(kRectangleSpriteClassUIFlags);
    PLContext* ctx = machine.Context();
    ASSERT_EQ(machine.Run("var t = new TextSprite();").exception, "");
    PLObject* other = machine.Machine().FindMember(ctx, u"t");
    // One argument list serves all the calls; each takes as many from its front as its count says.
    PLObject* numbers[] = {ctx->NewInteger(1, 7), ctx->NewInteger(2, 7)};
    const struct {
        const char16_t* method;
        u32 count;
    } calls[] = {{u"getRectStyle", 0}, {u"setRectangleSize", 2}, {u"setRectangleColor", 1}};
    for (const auto& call : calls) {
        // Calls the method of RectangleSprite with a TextSprite as this. The native has to refuse
        // it with no result and a pending exception.
        PLObject* result = ctx->CallClassMethod(other, ctx->FindClass(u"RectangleSprite"),
                                                call.method, numbers, call.count, false, nullptr);
        EXPECT_EQ(result, nullptr);
        ASSERT_NE(ctx->GetPendingException(), nullptr);
        SSystem::SString message;
        ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
        EXPECT_EQ(script_test::Utf8(message), "this が RectangleSprite ではありません");
        // Cleared on each round, so the next method is judged by its own exception and not by one
        // left over.
        ctx->ClearException();
    }
    for (PLObject* number : numbers)
        ctx->ReleaseObject(number);
    ctx->ReleaseObject(other);
}

// The setters replace a drawer of another kind, which the window thread
// may be painting with: while another thread holds the graphics lock (as
// the window does while it paints), none of them may touch the drawer or
// the values it paints.
TEST_F(RectangleSpriteClass, SettersWaitForThePainter) {
    ScriptMachine machine(kRectangleSpriteClassUIFlags);
    ASSERT_EQ(machine
                  .Run("var r = new RectangleSprite(); var n = new RectangleSprite.RectStyle();"
                       "n.size.w = 4; n.size.h = 4; n.color = -1;")
                  .exception,
              "");
    ZGLSpriteRectangle* sprite = Sprite(machine, u"r");
    ASSERT_NE(sprite, nullptr);
    // Each setter gets a fresh start: known values, a plain drawer, and a thread of its own.
    for (const char* call :
         {"r.setRectStyle(n)", "r.setRectangleSize(3, 4)", "r.setRectangleColor(5)"}) {
        // The style goes first and the drawer second, because setting a style could put a
        // ZGLRectDrawer in place of the plain one.
        sprite->SetRectStyle({1, 1, 1});
        sprite->SetDrawer(new ZerovaGL::ZGLSpriteDrawer);
        ZerovaGL::ZGLSpriteDrawer* painted = sprite->GetDrawer();
        std::atomic<bool> started{false};
        // Declared outside the locked block, so that it can be joined after the lock is gone.
        std::thread caller;
        {
            // This thread plays the painter and holds the graphics lock until the block ends.
            ZerovaGL::SpriteLock painter;
            // The lambda captures by reference; the join below keeps it from outliving what it
            // uses. Until then the machine belongs to that thread, and this one looks only at the
            // sprite.
            caller = std::thread([&] {
                started = true;
                EXPECT_EQ(machine.Eval(call), "null") << call;
            });
            // Waits until the thread is really running, so that the pause below is not used up by
            // its start.
            while (!started)
                std::this_thread::yield();
            // Ample time for the call to run if nothing held it back.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // These checks are not fatal on purpose: a fatal one would return with the thread
            // still joinable, and destroying such a std::thread ends the program.
            EXPECT_EQ(sprite->GetDrawer(), painted) << call;
            const ZGLSpriteRectangle::RectStyle& held = sprite->GetRectStyle();
            EXPECT_TRUE(held.width == 1 && held.height == 1 && held.argb == 1) << call;
        }
        // Must come after the block: joining with the lock held would deadlock, since the setter
        // is waiting for that lock.
        caller.join();
        // The plain drawer is now a ZGLRectDrawer, which proves that the setter was only held back
        // and did its work once the lock was free.
        EXPECT_NE(SSystem::DynamicCast<ZGLSpriteRectangle::ZGLRectDrawer>(sprite->GetDrawer()),
                  nullptr)
            << call;
    }
}

}  // namespace
