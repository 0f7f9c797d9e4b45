// SpriteKeyListener through scripts: key, character, composition and
// command events run the script methods of their names, and a
// StartComposition form comes back to the engine.
#include <gtest/gtest.h>

#include <string>

#include "graphics/window/core/window_listeners.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_key_listener_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLIMECompositionLayout;
using ZerovaGL::ZGLIMECompositionText;
using ZerovaGL::ZGLSprite;
using KeyListener = Pellion::PLSpriteKeyListener;

// Calls script-made key listeners from the engine side and checks what the scripts saw and
// answered. Most tests run kListeners on a fresh ScriptMachine, fetch the engine part of one
// global with BridgeOf and call its event methods while holding the SpriteLock. Script methods
// report by appending to the script global log; composition tests also compare the engine's form
// with the values SeededForm put there. The last test goes through a script Sprite instead, so
// attaching and detaching take part.
class SpriteKeyListenerScripts : public ::testing::Test {
protected:
    // Runs once, before the first ScriptMachine of the suite is built, so the machines find the UI
    // classes installed.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

// This is 0x1F plus the bit 0x40. ClassesAndRecordTemplates builds a second machine with 0x1F
// alone and finds no key listener classes there, so that bit decides whether they exist.
constexpr unsigned kSpriteKeyListenerClassUIFlags = 0x5F;

// Each class stands for one path through the bridge. Recorder overrides every event and returns
// the global answer for a form; CharsOnly leaves all but onChar to the defaults; Raising changes
// the form before it throws; Mismatch has a parameter too few; Dropper nulls two members. Tests
// compare the log literally, so a change to a separator here has to be made in their expected
// strings too.
const char kListeners[] =
    "var log = \"\"; var answer = true;\n"
    "class Recorder extends SpriteKeyListener {\n"
    "  boolean onKeyDown(Sprite s, long k, long f) { log += \"down\" + k + \",\" + f + \";\"; "
    "return true; }\n"
    "  boolean onKeyUp(Sprite s, long k, long f) { log += \"up\" + k + \",\" + f + \";\"; "
    "return true; }\n"
    "  boolean onChar(Sprite s, char c) { log += \"char\" + (int) c + \";\"; return true; }\n"
    "  boolean onEndComposition(Sprite s) { log += \"end\" + s.getID() + \";\"; return true; }\n"
    "  boolean onCompositionString(Sprite s, SpriteKeyListener.CompositionString c) {\n"
    "    log += \"text\" + c.nFlags + \",\" + c.strComposition + \",\" + c.nStart + \",\" +"
    " c.nCount + \";\"; return true; }\n"
    "  boolean onCommand(Sprite s, String cmd, long p, long c, int prio, boolean over) {\n"
    "    log += \"cmd\" + cmd + \",\" + p + \",\" + c + \",\" + (prio == Sprite.commandHigh) +"
    " \",\" + over + \";\"; return true; }\n"
    "  boolean onStartComposition(Sprite s, SpriteKeyListener.StartComposition form) {\n"
    "    form.nFlags = 7; form.ptStart.x = 10; form.ptStart.y = 20;\n"
    "    form.rctArea.x = 1; form.rctArea.y = 2; form.rctArea.w = 30; form.rctArea.h = 40;\n"
    "    form.fsFontStyle.strFace = \"Gothic\"; form.fsFontStyle.nSize = 24;\n"
    "    form.fsFontStyle.nStyles = FontStyle.styleBold;\n"
    "    return answer; } }\n"
    "class CharsOnly extends SpriteKeyListener {\n"
    "  boolean onChar(Sprite s, char c) { log += \"only\" + (int) c + \";\"; return true; } }\n"
    "class Raising extends SpriteKeyListener {\n"
    "  boolean onStartComposition(Sprite s, SpriteKeyListener.StartComposition form) {\n"
    "    form.ptStart.x = 99; throw new Exception(\"no\"); } }\n"
    "class Mismatch extends SpriteKeyListener {\n"
    "  boolean onStartComposition(Sprite s) { log += \"never;\"; return true; } }\n"
    "class Dropper extends SpriteKeyListener {\n"
    "  boolean onStartComposition(Sprite s, SpriteKeyListener.StartComposition form) {\n"
    "    form.ptStart = null; form.fsFontStyle = null; form.nFlags = 1; return true; } }\n"
    "var recorder = new Recorder(); var chars = new CharsOnly(); var raising = new Raising();\n"
    "var mismatch = new Mismatch(); var dropper = new Dropper();\n";

// A form as the window hands it over, with values a listener may keep.
ZGLIMECompositionLayout SeededForm() {
    // Fields not set below start at zero. The seeds are non-zero and differ from what Recorder
    // writes (-5 against 10, 3 against 1, 11 against 24), so a test can tell a kept value from one
    // read back.
    ZGLIMECompositionLayout form = {};
    form.positionX = -5;
    form.positionY = -6;
    form.areaX = 3;
    form.fontHeight = 11;
    // A literal has static storage, so the pointer stays good in the copy that is returned.
    form.fontFace = u"Keep";
    return form;
}

TEST_F(SpriteKeyListenerScripts, ClassesAndRecordTemplates) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    // Lacks the bit 0x40, so the lookups below must find nothing in it.
    ScriptMachine without(0x1F);
    for (const char16_t* name : {u"SpriteKeyListener", u"SpriteKeyListener.StartComposition",
                                 u"SpriteKeyListener.CompositionString"}) {
        ASSERT_NE(machine.Context()->FindClass(name), nullptr);
        EXPECT_TRUE(machine.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
    }
    // Writing to a and reading b proves that every new record gets its own nested objects:
    // a.ptStart.x shows 4 while b.ptStart.x and b.rctArea.h stay 0. With shared members b would
    // show 4 and 5.
    const ScriptCase cases[] = {
        {"var a = new SpriteKeyListener.StartComposition();"
         "var b = new SpriteKeyListener.StartComposition(); a.ptStart.x = 4; a.rctArea.h = 5;",
         "a.nFlags + \",\" + a.ptStart.x + \",\" + b.ptStart.x + \",\" + b.rctArea.h + \",\" + "
         "b.fsFontStyle.nSize + \"[\" + b.fsFontStyle.strFace + \"]\"",
         "0,4,0,0,0[]"},
        {"var c = new SpriteKeyListener.CompositionString();",
         "c.nFlags + \",[\" + c.strComposition + \"],\" + c.nStart + \",\" + c.nCount", "0,[],0,0"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Each event reaches its method with its arguments and the answer goes back.
TEST_F(SpriteKeyListenerScripts, EveryEventReachesItsMethod) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    KeyListener* recorder = sprite_test::BridgeOf<KeyListener>(machine, u"recorder");
    ASSERT_NE(recorder, nullptr);
    // No script made this sprite. The script still gets a Sprite for it, and "endS" in the log
    // shows that its getID reads the ID set here.
    ZGLSprite sprite;
    sprite.SetID(u"S");
    const char16_t composing[] = u"かなXY";
    // The length 3 is shorter than the four characters of the buffer, so the script must get "かなX"
    // without the Y: the text is cut by its count, not by the terminator.
    const ZGLIMECompositionText text = {1, composing, 3};
    // Held across the calls, as it is when a window's thread delivers events. The Sprite native
    // getID runs inside it on the same thread.
    ZerovaGL::SpriteLock lock;
    EXPECT_TRUE(recorder->OnKeyDown(&sprite, 0x41, 0x100000));
    EXPECT_TRUE(recorder->OnKeyUp(&sprite, 0x1B, 0));
    EXPECT_TRUE(recorder->OnChar(&sprite, 0x3042));
    EXPECT_TRUE(recorder->OnEndComposition(&sprite));
    EXPECT_TRUE(recorder->OnCompositionString(&sprite, &text));
    // A negative value and one above 32 bits show that both numbers arrive as full signed 64-bit
    // values: 1 shifted by 40 is 1099511627776. The priority 5 has to equal Sprite.commandHigh,
    // which the script logs as true.
    EXPECT_TRUE(recorder->OnCommand(&sprite, u"ID_APP_EXIT", -3, 1LL << 40, 5, true));
    EXPECT_EQ(machine.Global("log"),
              "down65,1048576;up27,0;char12354;endS;text1,かなX,0,3;"
              "cmdID_APP_EXIT,-3,1099511627776,true,true;");
}

// Only onChar overridden: key events answer false, and the character
// arrives as a code below 65536.
TEST_F(SpriteKeyListenerScripts, DefaultsAnswerFalse) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    KeyListener* chars = sprite_test::BridgeOf<KeyListener>(machine, u"chars");
    ASSERT_NE(chars, nullptr);
    ZGLSprite sprite;
    ZGLIMECompositionLayout form = SeededForm();
    const ZGLIMECompositionText text = {0, u"a", 1};
    ZerovaGL::SpriteLock lock;
    EXPECT_FALSE(chars->OnKeyDown(&sprite, 0x41, 0));
    EXPECT_FALSE(chars->OnKeyUp(&sprite, 0x41, 0));
    EXPECT_FALSE(chars->OnEndComposition(&sprite));
    EXPECT_FALSE(chars->OnCompositionString(&sprite, &text));
    EXPECT_FALSE(chars->OnCommand(&sprite, u"X", 0, 0, 0, false));
    // Only the low 16 bits reach the script's char: 0x10041 becomes 0x41, logged as 65.
    EXPECT_TRUE(chars->OnChar(&sprite, 0x10041));
    // The default handler returns a value (false): the form is read back
    // from an untouched record, so the template's zeros arrive.
    EXPECT_FALSE(chars->OnStartComposition(&sprite, &form));
    EXPECT_EQ(form.positionX, 0);
    // A single entry, so none of the defaults called above ran a logging method.
    EXPECT_EQ(machine.Global("log"), "only65;");
}

// The form comes back whenever the method returned a value; the answer
// decides whether the window applies it.
TEST_F(SpriteKeyListenerScripts, StartCompositionFormIsReadBack) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    KeyListener* recorder = sprite_test::BridgeOf<KeyListener>(machine, u"recorder");
    ASSERT_NE(recorder, nullptr);
    ZGLSprite sprite;
    // Two passes with the same script values but opposite answers. The form is seeded afresh each
    // time, so the second pass can't succeed on values left from the first.
    for (bool answer : {true, false}) {
        ASSERT_TRUE(machine.Run(answer ? "answer = true;" : "answer = false;").parsed);
        ZGLIMECompositionLayout form = SeededForm();
        {
            // Covers only the engine call; it is released before the next pass runs a script on
            // this thread.
            ZerovaGL::SpriteLock lock;
            EXPECT_EQ(recorder->OnStartComposition(&sprite, &form), answer);
        }
        EXPECT_EQ(form.flags, 7u);
        EXPECT_EQ(form.positionX, 10);
        EXPECT_EQ(form.positionY, 20);
        EXPECT_EQ(form.areaX, 1);
        EXPECT_EQ(form.areaY, 2);
        EXPECT_EQ(form.areaWidth, 30);
        EXPECT_EQ(form.areaHeight, 40);
        // FontStyle.styleBold, stored by the script, arrives as 2 in the engine's field.
        EXPECT_EQ(form.fontStyle, 2u);
        EXPECT_EQ(form.fontHeight, 24);
        // Building a std::u16string from a null pointer is undefined, so the test stops here if
        // there is no name.
        ASSERT_NE(form.fontFace, nullptr);
        // Compares characters, not addresses. The name is read after the call has returned, so its
        // storage must outlive the script call and the record it came from.
        EXPECT_EQ(std::u16string(form.fontFace), u"Gothic");
    }
}

// A raising method leaves the form as the engine passed it; a method of
// another argument list is never run (the inherited default answers);
// members the script emptied keep the form's values.
TEST_F(SpriteKeyListenerScripts, FailedCallsLeaveTheForm) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    ASSERT_TRUE(machine.Run(kListeners).parsed);
    ZGLSprite sprite;
    KeyListener* raising = sprite_test::BridgeOf<KeyListener>(machine, u"raising");
    KeyListener* mismatch = sprite_test::BridgeOf<KeyListener>(machine, u"mismatch");
    ASSERT_NE(raising, nullptr);
    ASSERT_NE(mismatch, nullptr);
    ZGLIMECompositionLayout kept = SeededForm();
    ZGLIMECompositionLayout other = SeededForm();
    {
        ZerovaGL::SpriteLock lock;
        // The script sets ptStart.x to 99 and then throws. No value comes back, so the engine sees
        // false and the 99 is dropped: positionX is still -5 below.
        EXPECT_FALSE(raising->OnStartComposition(&sprite, &kept));
        // Mismatch takes only a Sprite, while the event passes a Sprite and a form. If its method
        // ran anyway, "never;" would appear in the log.
        EXPECT_FALSE(mismatch->OnStartComposition(&sprite, &other));
    }
    EXPECT_EQ(kept.positionX, -5);
    EXPECT_EQ(kept.areaX, 3);
    EXPECT_EQ(std::u16string(kept.fontFace), u"Keep");
    KeyListener* dropper = sprite_test::BridgeOf<KeyListener>(machine, u"dropper");
    ASSERT_NE(dropper, nullptr);
    ZGLIMECompositionLayout form = SeededForm();
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_TRUE(dropper->OnStartComposition(&sprite, &form));
    }
    EXPECT_EQ(form.flags, 1u);
    EXPECT_EQ(form.positionX, -5);
    // Unlike ptStart, rctArea was not nulled, so its template zero replaces the seeded 3. Keeping
    // the old value is decided member by member, while flags proves that the form was read back.
    EXPECT_EQ(form.areaX, 0);
    EXPECT_EQ(form.fontHeight, 11);
    EXPECT_EQ(std::u16string(form.fontFace), u"Keep");
    EXPECT_EQ(machine.Global("log"), "");
    // The exception from Raising ends inside the bridge call. None may stay on the context, where
    // later script calls would meet it.
    EXPECT_FALSE(machine.Context()->HasPendingException());
}

// Through the sprite's own dispatch: the attached listener places the
// composition, and a detached or released one no longer does.
TEST_F(SpriteKeyListenerScripts, SpriteDispatchesToTheAttachedListener) {
    ScriptMachine machine(kSpriteKeyListenerClassUIFlags);
    // chars was not attached, so detaching it must leave recorder in place; otherwise both
    // dispatches below would answer false.
    ASSERT_TRUE(machine
                    .Run(std::string(kListeners) +
                         "var sp = new Sprite(); sp.attachKeyListener(recorder);"
                         "sp.detachKeyListener(chars);")
                    .parsed);
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(sprite, nullptr);
    ZGLIMECompositionLayout form = {};
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_TRUE(sprite->OnStartComposition(&form));
        EXPECT_TRUE(sprite->OnChar(u'x'));
    }
    EXPECT_EQ(form.positionX, 10);
    // Recorder's onStartComposition writes no log entry, so only the character shows: 'x' is 120.
    EXPECT_EQ(machine.Global("log"), "char120;");
    // Drops the last script reference. Being attached doesn't keep the listener alive; its release
    // takes it off the sprite, which then answers false to characters.
    ASSERT_TRUE(machine.Run("recorder = null;").parsed);
    ZerovaGL::SpriteLock lock;
    EXPECT_EQ(sprite->GetKeyListener(), nullptr);
    EXPECT_FALSE(sprite->OnChar(u'y'));
}

}  // namespace
