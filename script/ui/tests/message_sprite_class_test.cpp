// MessageSprite through scripts, laid out with the bitmap test font (ASCII
// 8 wide, cells 16 high): its view-action record and conversions, text and
// ruby styles, plain text against markup, pending letters, the rectangle
// around the message, the attached skin, and the setters waiting for the
// window thread's graphics lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "script/tests/script_run_helpers.h"
#include "script/ui/message_sprite_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "testing/letter_test_font.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSpriteMessage;

constexpr unsigned kUIFlags = 0x5F;

// A message sprite `m` laid out in a 200 x 200 box with the test font.
const char* const kStyledMessage =
    "var m = new MessageSprite(); var ts = new TextSprite.TextStyle();"
    "ts.font.strFace = \"LetterTest\"; ts.font.nSize = 16;"
    "ts.context.rectWritable.w = 200; ts.context.rectWritable.h = 200;"
    "m.setTextStyle(ts);";

class MessageSpriteClass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        Pellion::InstallUIClasses();
    }

    static ZGLSpriteMessage* Message(ScriptMachine& machine, const char16_t* global) {
        return SSystem::DynamicCast<ZGLSpriteMessage>(sprite_test::SpriteOf(machine, global));
    }
};

TEST_F(MessageSpriteClass, ClassAndViewActionStyle) {
    ScriptMachine machine(kUIFlags);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* message = ctx->FindClass(u"MessageSprite");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetSuperClass(), ctx->FindClass(u"Sprite"));
    ASSERT_NE(ctx->FindClass(u"MessageSprite.ViewActionStyle"), nullptr);
    EXPECT_TRUE(ctx->FindClass(u"MessageSprite.ViewActionStyle")->GetDeclarationFailure().IsNull());
    const ScriptCase cases[] = {
        // A new record: everything 0, the vectors new ones.
        {"var v = new MessageSprite.ViewActionStyle();",
         "v.msecPerChar + \",\" + v.msecFade + \",\" + v.zRotation", "0,0,0."},
        {"", "v.vMove.x + v.vMove.y + v.vZoom.x + v.vZoom.y", "0."},
        {"var v2 = new MessageSprite.ViewActionStyle(); v.vMove.x = 3;", "v2.vMove.x", "0."},
        // The sprite's own record: zoom 1 by default.
        {"var m = new MessageSprite(); var a = m.getViewActionStyle();",
         "a.msecPerChar + \",\" + a.vZoom.x + \",\" + a.vZoom.y + \",\" + a.vMove.x", "0,1.,1.,0."},
        // Round trip of every member.
        {"a.msecPerChar = 30; a.msecFade = 200; a.vMove.x = -4; a.vMove.y = 2.5;"
         "a.vZoom.x = 0.5; a.vZoom.y = 2; a.zRotation = 90; m.setViewActionStyle(a);"
         "var b = m.getViewActionStyle();",
         "b.msecPerChar + \",\" + b.msecFade + \",\" + b.vMove.x + \",\" + b.vMove.y",
         "30,200,-4.,2.5"},
        {"", "b.vZoom.x + \",\" + b.vZoom.y + \",\" + b.zRotation", "0.5,2.,90."},
        // Null changes nothing.
        {"m.setViewActionStyle(null); m.setRubyFontStyle(null); m.setTextStyle(null);",
         "m.getViewActionStyle().msecFade", "200"},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLSpriteMessage* sprite = Message(machine, u"m");
    ASSERT_NE(sprite, nullptr);
    const ZGLSpriteMessage::ViewActionStyle& held = sprite->GetMessageStyle().viewAction;
    EXPECT_EQ(held.msecPerChar, 30);
    EXPECT_EQ(held.msecFade, 200);
    EXPECT_FLOAT_EQ(held.vMove.x, -4.0f);
    EXPECT_FLOAT_EQ(held.vMove.y, 2.5f);
    EXPECT_FLOAT_EQ(held.vZoom.x, 0.5f);
    EXPECT_FLOAT_EQ(held.zRotation, 90.0f);
    EXPECT_EQ(sprite_test::CallOnWrongThis(machine, u"MessageSprite", u"flushMessage"),
              "this が MessageSprite ではありません");
    EXPECT_EQ(sprite_test::CallOnWrongThis(machine, u"MessageSprite", u"getViewActionStyle"),
              "this が MessageSprite ではありません");
}

// Reading takes the record's values as defaults: a record without vZoom
// keeps zoom (1, 1); writing skips what the object lacks.
TEST_F(MessageSpriteClass, ViewActionConversions) {
    ScriptMachine machine(kUIFlags);
    Pellion::PLContext* ctx = machine.Context();
    ASSERT_EQ(machine
                  .Run("class Partial { long msecPerChar = 7; double zRotation = 45; }"
                       "var p = new Partial();")
                  .exception,
              "");
    Pellion::PLObject* partial = machine.Machine().FindMember(ctx, u"p");
    ASSERT_NE(partial, nullptr);
    ZGLSpriteMessage::ViewActionStyle record;
    record.msecFade = 3;
    Pellion::PLMessageSpriteClass::ReadViewActionStyle(ctx, &record, partial);
    EXPECT_EQ(record.msecPerChar, 7);
    EXPECT_EQ(record.msecFade, 3);
    EXPECT_FLOAT_EQ(record.vZoom.x, 1.0f);
    EXPECT_FLOAT_EQ(record.vZoom.y, 1.0f);
    EXPECT_FLOAT_EQ(record.zRotation, 45.0f);
    record.msecPerChar = -1;
    record.zRotation = 1.5f;
    Pellion::PLMessageSpriteClass::WriteViewActionStyle(ctx, partial, record);
    EXPECT_FALSE(ctx->HasPendingException());
    ctx->ReleaseObject(partial);
    // Times are stored zero-extended.
    EXPECT_EQ(machine.Eval("p.msecPerChar + \",\" + p.zRotation"), "4294967295,1.5");
}

// The text style sets the ruby font at two fifths of the size; a ruby font
// of its own replaces style, size and face.
TEST_F(MessageSpriteClass, TextAndRubyStyles) {
    ScriptMachine machine(kUIFlags);
    const ScriptCase cases[] = {
        {"var m = new MessageSprite(); var ts = new TextSprite.TextStyle();"
         "ts.font.strFace = \"LetterTest\"; ts.font.nSize = 40; ts.font.nStyles = 2;"
         "m.setTextStyle(ts); var r = m.getRubyFontStyle();",
         "r.nSize + \",\" + r.nStyles + \",\" + r.strFace", "16,2,LetterTest"},
        {"var back = m.getTextStyle();", "back.font.nSize + back.font.strFace", "40LetterTest"},
        {"var f = new FontStyle(); f.nSize = 11; f.strFace = \"Ruby\"; m.setRubyFontStyle(f);"
         "r = m.getRubyFontStyle();",
         "r.nSize + \",\" + r.nStyles + \",\" + r.strFace", "11,0,Ruby"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Plain text is taken literally: markup characters are shown. The same
// text as markup breaks the line.
TEST_F(MessageSpriteClass, PlainTextAndMarkup) {
    ScriptMachine machine(kUIFlags);
    ASSERT_EQ(machine.Run(kStyledMessage).exception, "");
    const ScriptCase cases[] = {
        {"m.addMessageText(\"a<br/>b\");", "m.getMessageCharacterCount()", "7"},
        {"", "m.getNextMessagePoint().x + \",\" + m.getNextMessagePoint().y", "56,0"},
        {"m.clearMessage();", "m.getMessageCharacterCount()", "0"},
        {"m.addMessageXML(\"a<br/>b\");", "m.getMessageCharacterCount()", "2"},
        {"", "m.getNextMessagePoint().x + \",\" + m.getNextMessagePoint().y", "8,16"},
        // A damaged text adds what was read before the fault.
        {"m.clearMessage(); m.addMessageXML(\"xy<font\");", "m.getMessageCharacterCount()", "2"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(MessageSpriteClass, PendingUntilShownOrFlushed) {
    ScriptMachine machine(kUIFlags);
    ASSERT_EQ(machine.Run(kStyledMessage).exception, "");
    ZGLSpriteMessage* sprite = Message(machine, u"m");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(machine.Eval("m.isMessagePending()"), "false");
    ASSERT_EQ(machine
                  .Run("var v = m.getViewActionStyle(); v.msecPerChar = 100;"
                       "m.setViewActionStyle(v); m.addMessageText(\"abc\");")
                  .exception,
              "");
    EXPECT_EQ(machine.Eval("m.isMessagePending()"), "true");
    sprite->OnTimer(150);
    EXPECT_EQ(machine.Eval("m.isMessagePending()"), "true");
    sprite->OnTimer(1000);
    EXPECT_EQ(machine.Eval("m.isMessagePending()"), "false");
    const ScriptCase cases[] = {
        {"m.addMessageText(\"de\");", "m.isMessagePending()", "true"},
        {"m.flushMessage();", "m.isMessagePending()", "false"},
        // A speed ratio past 0xFFFF shows everything at the next tick.
        {"m.setMessageSpeedRatio(0x10000); m.addMessageText(\"fgh\");", "m.isMessagePending()",
         "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    sprite->OnTimer(1);
    EXPECT_EQ(machine.Eval("m.isMessagePending()"), "false");
}

TEST_F(MessageSpriteClass, CircumscribedRectangle) {
    ScriptMachine machine(kUIFlags);
    ASSERT_EQ(machine.Run(kStyledMessage).exception, "");
    const ScriptCase cases[] = {
        {"var r = new Rect(); r.x = 5; r.y = 6; r.w = 7; r.h = 8;", "m.getCircumscribedRect(r)",
         "false"},
        {"", "r.x + \",\" + r.y + \",\" + r.w + \",\" + r.h", "5,6,7,8"},
        {"", "m.getCircumscribedRect(null)", "false"},
        // The glyph blocks of "ab": 6 x 10 at (1, 3) of each 8-wide cell.
        {"m.addMessageText(\"ab\");", "m.getCircumscribedRect(r)", "true"},
        {"", "r.x + \",\" + r.y + \",\" + r.w + \",\" + r.h", "1,3,14,10"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(MessageSpriteClass, AttachedSkin) {
    ScriptMachine machine(kUIFlags);
    const ScriptCase cases[] = {
        {"var m = new MessageSprite();", "m.getAttachedSkin() == null", "true"},
        {"var s = new SkinManager(); m.attachSkin(s);", "m.getAttachedSkin() != null", "true"},
        {"", "m.getAttachedSkin() instanceof SkinManager", "true"},
        {"m.attachSkin(null);", "m.getAttachedSkin() == null", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The window thread lays ruby out and moves letters in with these records
// while it holds the graphics lock: a script may not replace them then.
TEST_F(MessageSpriteClass, SettersWaitForTheWindowThread) {
    ScriptMachine machine(kUIFlags);
    ASSERT_EQ(machine
                  .Run("var m = new MessageSprite(); var f = new FontStyle(); f.nSize = 12;"
                       "f.strFace = \"Ruby\"; var v = m.getViewActionStyle(); v.msecFade = 9;")
                  .exception,
              "");
    ZGLSpriteMessage* sprite = Message(machine, u"m");
    ASSERT_NE(sprite, nullptr);
    const struct {
        const char* call;
        int (*held)(const ZGLSpriteMessage::MessageStyle&);
    } setters[] = {
        {"m.setRubyFontStyle(f)",
         [](const ZGLSpriteMessage::MessageStyle& s) { return int{s.rubyFont.nSize}; }},
        {"m.setViewActionStyle(v)",
         [](const ZGLSpriteMessage::MessageStyle& s) { return int{s.viewAction.msecFade}; }},
    };
    for (const auto& setter : setters) {
        const char* call = setter.call;
        std::atomic<bool> started{false};
        std::thread caller;
        {
            ZerovaGL::SpriteLock windowThread;
            caller = std::thread([&] {
                started = true;
                EXPECT_EQ(machine.Eval(call), "null") << call;
            });
            while (!started)
                std::this_thread::yield();
            // Ample time for the call to run if nothing held it back.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(setter.held(sprite->GetMessageStyle()), 0) << call;
        }
        caller.join();
    }
    EXPECT_EQ(sprite->GetMessageStyle().rubyFont.nSize, 12);
    EXPECT_EQ(sprite->GetMessageStyle().rubyFont.strFace, SSystem::SString(u"Ruby"));
    EXPECT_EQ(sprite->GetMessageStyle().viewAction.msecFade, 9);
}

}  // namespace
