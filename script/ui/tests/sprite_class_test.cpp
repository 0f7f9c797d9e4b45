// Sprite through scripts: constants, flags, placement, the tree, the
// parameter record, content and ID paths.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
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

constexpr unsigned kSpriteClassUIFlags = 0x5F;

class SpriteScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

TEST_F(SpriteScripts, ClassExistsOnlyWithTheSpriteGroup) {
    ScriptMachine with(kSpriteClassUIFlags);
    ScriptMachine withoutSprites(0x1F);
    for (const char16_t* name : {u"Sprite", u"Sprite.Parameter"}) {
        Pellion::PLClass* cls = with.Context()->FindClass(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(withoutSprites.Context()->FindClass(name), nullptr);
    }
    Pellion::PLClass* sprite = with.Context()->FindClass(u"Sprite");
    for (const char16_t* method : {u"getChildAt", u"invokeCommands", u"checkSpriteButton",
                                   u"createBuffer", u"beginAnimation", u"hasKeyFocus"}) {
        Pellion::PLFunctionObject* function = sprite->FindFunction(method);
        EXPECT_NE(function, nullptr)
            << script_test::Utf8(method, std::char_traits<char16_t>::length(method));
        if (function)
            function->Release();
    }
    // Every prototype declares: the timer, listener and action classes it
    // names are registered beside Sprite.
    EXPECT_EQ(script_test::Utf8(sprite->GetDeclarationFailure()), "");
}

TEST_F(SpriteScripts, ConstantsAndFlags) {
    ScriptMachine machine(kSpriteClassUIFlags);
    const ScriptCase cases[] = {
        {"", "Sprite.regRight + Sprite.regBottom + Sprite.regTop", "50"},
        {"", "Sprite.commandLow * 10 + Sprite.commandBelow", "-51"},
        {"", "Sprite.commandHigh + Sprite.scrollVert + Sprite.flagZScale", "8"},
        {"var s = new Sprite();", "s.getUIFlag()", "0"},
        // Removal applies after addition.
        {"", "s.modifyUIFlag(3, 1)", "2"},
        {"", "s.modifyUIFlag(0x8000000000000000)", "-9223372036854775806"},
        {"", "s.modifyUIFlag(0, -1)", "0"},
        {"", "s.hasKeyFocus()", "false"},
        {"", "s.getClickableRect().w", "0"},
        {"s.setClickableRect(new Rect(-3, 4, 50, 60)); var r = s.getClickableRect();",
         "r.x * 1000 + r.y * 100 + r.w + r.h", "-2490"},
        // Anything but a Rect structure of 16 bytes changes nothing.
        {"s.setClickableRect(null); s.setClickableRect(new Rect(new Uint8Pointer(15)));",
         "s.getClickableRect().h", "60"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(SpriteScripts, Placement) {
    ScriptMachine machine(kSpriteClassUIFlags);
    const ScriptCase cases[] = {
        {"var s = new Sprite();", "s.getZoom().x + s.getZoom().y", "2."},
        {"s.setPosition(12.5, -4); s.setCenterPosition(3, 4); s.setZoom(2, 0.5);",
         "s.getPosition().x + s.getPosition().y * 100", "-387.5"},
        {"", "s.getCenterPosition().y", "4."},
        {"", "s.getZoom().y", "0.5"},
        {"s.setRotation(30.25);", "s.getRotation()", "30.25"},
        {"s.setTransparency(-1);", "s.getTransparency()", "4294967295"},
        {"s.setFilterParameter(-7); s.setFilter2Parameter(9);",
         "s.getFilterParameter() * 10 + s.getFilter2Parameter()", "-61"},
        {"", "s.isVisible()", "true"},
        {"s.setVisible(false);", "s.isVisible()", "false"},
        {"s.setID(\"name\");", "s.getID()", "name"},
        {"s.changePriority(-4);", "s.getPriority()", "-4"},
        // Neither image nor children: no extent.
        {"", "s.getRectangle()", "null"},
        {"var b = new Sprite(); b.createBuffer(10, 20); b.setPosition(100, 100);",
         "b.regulateCenter(Sprite.regRight | Sprite.regBottom, 1, 0)", "true"},
        // The centre moves to the offset corner and the position with it.
        {"", "b.getCenterPosition().x * 100 + b.getCenterPosition().y", "1019."},
        {"", "b.getPosition().x * 1000 + b.getPosition().y", "110119."},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// A setter called with the stored value leaves the sprite clean; a change
// marks it (and its parent) for repaint.
TEST_F(SpriteScripts, SettersWithTheStoredValueRepaintNothing) {
    ScriptMachine machine(kSpriteClassUIFlags);
    ASSERT_EQ(machine
                  .Run("var p = new Sprite(); var s = new Sprite(); p.addChild(s);"
                       "p.createBuffer(8, 8);")
                  .exception,
              "");
    ZGLSprite* parent = sprite_test::SpriteOf(machine, u"p");
    ASSERT_NE(parent, nullptr);
    const char* const same[] = {"s.setVisible(true)", "s.setTransparency(0)",
                                "s.setRotation(0)",   "s.setPosition(0, 0)",
                                "s.setZoom(1, 1)",    "s.setFilterParameter(0)"};
    for (const char* call : same) {
        {
            ZerovaGL::SpriteLock lock;
            parent->UpdateBuffer(0);
        }
        ASSERT_EQ(parent->GetDirtyState(), ZGLSprite::kDirtyClean) << call;
        EXPECT_EQ(machine.Eval(call), "null") << call;
        EXPECT_EQ(parent->GetDirtyState(), ZGLSprite::kDirtyClean) << call;
    }
    EXPECT_EQ(machine.Eval("s.setVisible(false)"), "null");
    EXPECT_NE(parent->GetDirtyState(), ZGLSprite::kDirtyClean);
}

TEST_F(SpriteScripts, Tree) {
    ScriptMachine machine(kSpriteClassUIFlags);
    const ScriptCase cases[] = {
        {"var p = new Sprite(); var a = new Sprite(); var b = new Sprite();"
         "a.setID(\"a\"); b.setID(\"b\"); b.changePriority(-1); p.addChild(a); p.addChild(b);",
         "p.getChildCount()", "2"},
        // Ordered by priority.
        {"", "p.getChildAt(0).getID() + p.getChildAt(1).getID()", "ba"},
        {"", "p.getChildAt(-1)", "null"},
        {"", "p.getChildAt(2)", "null"},
        {"", "a.getParent().getChildCount()", "2"},
        {"", "p.getParent()", "null"},
        {"", "p.getItemAs(\"a\").getID()", "a"},
        {"", "p.getItemAs(\"c\")", "null"},
        {"p.detachChild(b);", "p.getChildCount() * 10 + (b.getParent() == null ? 1 : 0)", "11"},
        {"", "p.addChild(null)", "!Sprite.addChild の引数が null です"},
        {"", "p.detachChild(null)", "!Sprite.detachChild の引数が null です"},
        // A sprite cannot become its own descendant.
        {"a.addChild(p);", "a.getChildCount()", "0"},
        {"p.detachAllChildren();", "p.getChildCount()", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The parent holds no ownership: the last script variable of a child takes
// it out of the tree. A borrowed parent wrapper never destroys the parent
// and empties when it dies.
TEST_F(SpriteScripts, WrappersOwnOrBorrow) {
    ScriptMachine machine(kSpriteClassUIFlags);
    const ScriptCase cases[] = {
        {"var p = new Sprite(); var c = new Sprite(); p.addChild(c); var q = c.getParent();",
         "p.getChildCount()", "1"},
        {"c = null;", "p.getChildCount()", "0"},
        {"var d = new Sprite(); p.addChild(d); q = d.getParent(); q = null;", "p.getChildCount()",
         "1"},
        {"q = d.getParent(); p = null;", "q.getChildCount()", "!this が Sprite ではありません"},
        // An emptied wrapper is no sprite argument.
        {"", "d.addChild(q)", "!Sprite.addChild の引数が null です"},
        // Derived sprites pass the this-check; borrowed wrappers of the tree
        // are plain sprites whatever the engine sprite is.
        {"var t = new TextSprite(); var holder = new Sprite(); holder.addChild(t);"
         "t.setPosition(3, 4);",
         "t.getPosition().x", "3."},
        {"", "t.getParent().getClass().getName()", "Sprite"},
        {"", "holder.getChildAt(0).getClass().getName()", "Sprite"},
        {"var inner = new TextSprite(); t.addChild(inner);",
         "inner.getParent().getParent().getClass().getName()", "Sprite"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(SpriteScripts, ThisChecks) {
    ScriptMachine machine(kSpriteClassUIFlags);
    const ScriptCase cases[] = {
        // A const method through a constant reference works; another does
        // not run.
        {"var s = new Sprite(); s.setPosition(5, 6); const Sprite k = s;", "k.getPosition().y",
         "6."},
        {"", "k.setPosition(1, 2)", "!const ポインタから非 const な関数を呼び出しています"},
        {"", "s.getPosition().x", "5."},
    };
    script_test::ExpectScriptCases(machine, cases);
    // A Sprite method on something that is no sprite raises the this-check;
    // a second failing call keeps the first exception.
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a sprite");
    Pellion::PLClass* sprite = ctx->FindClass(u"Sprite");
    EXPECT_EQ(ctx->CallClassMethod(text, sprite, u"getUIFlag", nullptr, 0, false, nullptr),
              nullptr);
    Pellion::PLObject* first = ctx->GetPendingException();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ctx->CallClassMethod(text, sprite, u"getID", nullptr, 0, false, nullptr), nullptr);
    EXPECT_EQ(ctx->GetPendingException(), first);
    SSystem::SString message;
    ASSERT_TRUE(first->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が Sprite ではありません");
    ctx->ClearException();
    // The constructor on something that is no wrapper.
    EXPECT_EQ(ctx->CallClassMethod(text, sprite, u"<init>", nullptr, 0, false, nullptr), nullptr);
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "Sprite.<init> の this が Sprite ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

}  // namespace

namespace {

// setID and modifyUIFlag change what the window thread reads while it holds
// the graphics lock: while another thread holds it they wait.
TEST_F(SpriteScripts, IdAndFlagsChangeUnderTheGraphicsLock) {
    ScriptMachine machine(kSpriteClassUIFlags);
    ASSERT_EQ(machine.Run("var s = new Sprite(); s.setID(\"old\");").exception, "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    const char* const calls[] = {"1 + 1", "s.setID(\"new\")", "s.modifyUIFlag(4)"};
    for (const char* call : calls) {
        std::future<std::string> result;
        const std::string idBefore = script_test::Utf8(sprite->GetID());
        const u64 flagsBefore = sprite->GetUIFlags();
        {
            ZerovaGL::SpriteLock lock;
            result = std::async(std::launch::async, [&] { return machine.Eval(call); });
            if (std::string(call) == "1 + 1") {
                // Scripts that touch no sprite do not wait for the lock.
                ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
                EXPECT_EQ(result.get(), "2");
                continue;
            }
            EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
                << call;
            EXPECT_EQ(script_test::Utf8(sprite->GetID()), idBefore) << call;
            EXPECT_EQ(sprite->GetUIFlags(), flagsBefore) << call;
        }
        result.get();
    }
    EXPECT_EQ(script_test::Utf8(sprite->GetID()), "new");
    EXPECT_EQ(sprite->GetUIFlags(), 4u);
}

}  // namespace
