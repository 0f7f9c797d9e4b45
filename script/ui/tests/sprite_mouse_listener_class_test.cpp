// SpriteMouseListener through scripts: the engine's pointer events run the
// script methods of the same name, and the natives read the pointer state
// the engine part keeps.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/object_cast.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_mouse_listener_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteMouseListener;
using MouseListener = Pellion::PLSpriteMouseListener;

// Feeds pointer events to script-made mouse listeners and checks the calls, the answers and the
// pointer state. RecorderScript builds its classes from kButtonEvents, and the tests walk the same
// table to fire the events and to build the expected log, so script and expectation stay in step.
// Engine calls are made on the listener's engine part under the SpriteLock, and script methods
// report through the script global log. The state test reads the listener back through its script
// natives.
class SpriteMouseListenerScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

constexpr unsigned kUIFlags = 0x5F;

// Pointer flags: the pointer ID and the button index.
constexpr u64 Flags(u32 pointer, u32 button) {
    // The ID takes the low 16 bits and the button starts at bit 16, so an ID of 65536 or more
    // would run into the button. Flags(4, 2) is 4 + 131072 = 131076. The cast comes before the
    // shift so that it is done in 64 bits.
    return pointer | (static_cast<u64>(button) << 16);
}

using ButtonEvent = bool (ZGLSpriteMouseListener::*)(ZGLSprite*, double, double, u64, u64);

// Every boolean pointer event as the engine splits it, with the script
// method it must reach.
struct EventRow {
    // Points to a member of the engine's base class but is called on the script bridge, so the
    // call takes the same virtual route as one from the engine.
    ButtonEvent operation;
    u32 button;
    // Used both as the method name in the generated class and as the label expected in the log, so
    // it must be the exact script spelling.
    const char* method;
};
// Two phases, three buttons and three kinds of event give 18 rows. A new row gets its Recorder
// override and its expected log entry from the loops below; OnlyLeft and Mismatch are then
// expected to answer false to it.
const EventRow kButtonEvents[] = {
    {&ZGLSpriteMouseListener::OnButtonDown, 0, "onLButtonDown"},
    {&ZGLSpriteMouseListener::OnButtonUp, 0, "onLButtonUp"},
    {&ZGLSpriteMouseListener::OnButtonDblClk, 0, "onLButtonDblClk"},
    {&ZGLSpriteMouseListener::OnButtonDown, 1, "onRButtonDown"},
    {&ZGLSpriteMouseListener::OnButtonUp, 1, "onRButtonUp"},
    {&ZGLSpriteMouseListener::OnButtonDblClk, 1, "onRButtonDblClk"},
    {&ZGLSpriteMouseListener::OnButtonDown, 2, "onMButtonDown"},
    {&ZGLSpriteMouseListener::OnButtonUp, 2, "onMButtonUp"},
    {&ZGLSpriteMouseListener::OnButtonDblClk, 2, "onMButtonDblClk"},
    {&ZGLSpriteMouseListener::AfterButtonDown, 0, "afterLButtonDown"},
    {&ZGLSpriteMouseListener::AfterButtonUp, 0, "afterLButtonUp"},
    {&ZGLSpriteMouseListener::AfterButtonDblClk, 0, "afterLButtonDblClk"},
    {&ZGLSpriteMouseListener::AfterButtonDown, 1, "afterRButtonDown"},
    {&ZGLSpriteMouseListener::AfterButtonUp, 1, "afterRButtonUp"},
    {&ZGLSpriteMouseListener::AfterButtonDblClk, 1, "afterRButtonDblClk"},
    {&ZGLSpriteMouseListener::AfterButtonDown, 2, "afterMButtonDown"},
    {&ZGLSpriteMouseListener::AfterButtonUp, 2, "afterMButtonUp"},
    {&ZGLSpriteMouseListener::AfterButtonDblClk, 2, "afterMButtonDblClk"},
};

// A class that overrides every event: each appends its name and arguments
// to `log` and answers true.
std::string RecorderScript() {
    std::string text =
        "var log = \"\";\n"
        "class Recorder extends SpriteMouseListener {\n"
        "  boolean onMouseMove(Sprite s, double x, double y, long f) {"
        " log += \"onMouseMove \" + s.getID() + x + \",\" + y + \",\" + f + \";\"; return true; }\n"
        "  void onMouseLeave(Sprite s, long f) { log += \"onMouseLeave \" + f + \";\"; }\n"
        "  boolean onMouseWheel(Sprite s, int d, double x, double y, long f) {"
        " log += \"onMouseWheel \" + d + \",\" + x + \",\" + y + \",\" + f + \";\"; return true; "
        "}\n";
    // Adds one override per row. There is no separator between the sprite's ID and x, so an entry
    // starts like "onLButtonDown S1.5,-2.,4;".
    for (const EventRow& row : kButtonEvents) {
        text += std::string("  boolean ") + row.method +
                "(Sprite s, double x, double y, long f) { log += \"" + row.method +
                " \" + s.getID() + x + \",\" + y + \",\" + f + \";\"; return true; }\n";
    }
    // OnlyLeft logs the pointer ID and the button taken apart from the flags, the reverse of
    // Flags. Mismatch uses real event names with wrong parameters, to show that a matching name
    // alone isn't enough.
    text +=
        "}\n"
        "class OnlyLeft extends SpriteMouseListener {\n"
        "  boolean onLButtonDown(Sprite s, double x, double y, long f) {"
        " log += \"left \" + SpriteMouseListener.getMouseID(f) + \"/\" + ((f >> 16) & 255) + \";\";"
        " return true; } }\n"
        "class Mismatch extends SpriteMouseListener {\n"
        "  boolean onLButtonDown(Sprite s) { log += \"never;\"; return true; }\n"
        "  void onMouseLeave(int a, int b, int c) { log += \"never;\"; } }\n"
        "var recorder = new Recorder(); var left = new OnlyLeft(); var mismatch = new "
        "Mismatch();\n";
    return text;
}

TEST_F(SpriteMouseListenerScripts, ClassIsRegisteredWithTheSpriteGroup) {
    ScriptMachine with(kUIFlags);
    // 0x1F is kUIFlags without the bit 0x40, which is enough to leave the class out.
    ScriptMachine without(0x1F);
    ASSERT_NE(with.Context()->FindClass(u"SpriteMouseListener"), nullptr);
    EXPECT_TRUE(
        with.Context()->FindClass(u"SpriteMouseListener")->GetDeclarationFailure().IsNull());
    EXPECT_EQ(without.Context()->FindClass(u"SpriteMouseListener"), nullptr);
}

// Each engine event reaches the script method of its name with its
// arguments, and the script's answer goes back to the engine.
TEST_F(SpriteMouseListenerScripts, EveryEventReachesItsMethod) {
    ScriptMachine machine(kUIFlags);
    ASSERT_TRUE(machine.Run(RecorderScript()).parsed);
    MouseListener* recorder = sprite_test::BridgeOf<MouseListener>(machine, u"recorder");
    ASSERT_NE(recorder, nullptr);
    ZGLSprite sprite;
    sprite.SetID(u"S");
    ZerovaGL::SpriteLock lock;
    std::string expected;
    for (const EventRow& row : kButtonEvents) {
        // The flags reach the script whole, with the button bits still in them, although the
        // button already chose the method. The last argument, 0 here, is not among the script's
        // parameters.
        EXPECT_TRUE((recorder->*row.operation)(&sprite, 1.5, -2, Flags(4, row.button), 0))
            << row.method;
        expected +=
            std::string(row.method) + " S1.5,-2.," + std::to_string(Flags(4, row.button)) + ";";
    }
    EXPECT_TRUE(recorder->OnMouseMove(&sprite, 3, 4, Flags(9, 0), 0));
    EXPECT_TRUE(recorder->OnMouseWheel(&sprite, -120, 5, 6, Flags(9, 0), 0));
    // Returns nothing to check, so only its log entry proves that the script ran.
    recorder->OnMouseLeave(&sprite, Flags(9, 0), 0);
    expected += "onMouseMove S3.,4.,9;onMouseWheel -120,5.,6.,9;onMouseLeave 9;";
    // One comparison of the whole log also catches a wrong order and extra calls, such as an "on"
    // event that would run the "after" method as well.
    EXPECT_EQ(machine.Global("log"), expected);
}

// A subclass that overrides only onLButtonDown answers false elsewhere; a
// method with another argument list never matches.
TEST_F(SpriteMouseListenerScripts, DefaultsAndMismatchesAnswerFalse) {
    ScriptMachine machine(kUIFlags);
    ASSERT_TRUE(machine.Run(RecorderScript()).parsed);
    MouseListener* left = sprite_test::BridgeOf<MouseListener>(machine, u"left");
    MouseListener* mismatch = sprite_test::BridgeOf<MouseListener>(machine, u"mismatch");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(mismatch, nullptr);
    ZGLSprite sprite;
    ZerovaGL::SpriteLock lock;
    for (const EventRow& row : kButtonEvents) {
        // Of all the rows only this one may answer true for left; afterLButtonDown has to be false
        // although it is the same button.
        const bool leftDown = std::string(row.method) == "onLButtonDown";
        EXPECT_EQ((left->*row.operation)(&sprite, 0, 0, Flags(7, row.button), 0), leftDown)
            << row.method;
        EXPECT_FALSE((mismatch->*row.operation)(&sprite, 0, 0, Flags(7, row.button), 0))
            << row.method;
    }
    EXPECT_FALSE(left->OnMouseMove(&sprite, 0, 0, 7, 0));
    EXPECT_FALSE(left->OnMouseWheel(&sprite, 120, 0, 0, 7, 0));
    left->OnMouseLeave(&sprite, 7, 0);
    // The script method of this name takes three ints. The event has no answer, so a wrong match
    // would show only as "never;" in the log.
    mismatch->OnMouseLeave(&sprite, 7, 0);
    EXPECT_EQ(machine.Global("log"), "left 7/0;");
    EXPECT_FALSE(machine.Context()->HasPendingException());
}

// The pointer state: a left button-down of pointer 3, a move of pointer 5,
// then pointer 3 leaves.
TEST_F(SpriteMouseListenerScripts, PointerStateFollowsTheEvents) {
    ScriptMachine machine(kUIFlags);
    ASSERT_TRUE(machine.Run(RecorderScript()).parsed);
    MouseListener* left = sprite_test::BridgeOf<MouseListener>(machine, u"left");
    ASSERT_NE(left, nullptr);
    ZGLSprite sprite;
    // With no pointer known, the list of pressed points is an object of length 0, not null, while
    // asking for a point at an index does give null.
    const ScriptCase empty[] = {
        {"", "left.getPointerCount()", "0"},
        {"var none = left.enumerateLDownPoints();",
         "(none != null) + \",\" + new Uint8Pointer(none).length()", "true,0"},
        {"", "left.getMousePointAt(0)", "null"},
    };
    script_test::ExpectScriptCases(machine, empty);
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_TRUE(left->OnButtonDown(&sprite, 10.5, 20, Flags(3, 0), 0));
        // OnlyLeft has no onMouseMove, so the answer is false, yet the pointer is recorded: the
        // state doesn't depend on the script handling the event.
        EXPECT_FALSE(left->OnMouseMove(&sprite, 30, 40.25, Flags(5, 0), 0));
    }
    // Indexes follow the order of arrival: pointer 3 has 0 and pointer 5 has 1, so 1 * 10 + 0
    // gives 10. The ID is cut to 32 bits, since 4294967301 is 2^32 + 5 and finds pointer 5.
    // Indexes outside the list give false or null. The pressed points take 8 bytes, the x and y of
    // pointer 3 alone.
    const ScriptCase two[] = {
        {"", "left.getPointerCount()", "2"},
        {"", "left.findMouseIndexById(5) * 10 + left.findMouseIndexById(3)", "10"},
        {"", "left.findMouseIndexById(4294967301)", "1"},
        {"", "left.findMouseIndexById(6)", "-1"},
        {"", "left.isLButtonDownAt(0) + \",\" + left.isLButtonDownAt(1)", "true,false"},
        {"", "left.isRButtonDownAt(0) + \",\" + left.isLButtonDownAt(-1)", "false,false"},
        {"var p = left.getMousePointAt(1);", "p.x + \",\" + p.y", "30.,40.25"},
        {"", "left.getMousePointAt(2)", "null"},
        {"", "left.getMousePointAt(-1)", "null"},
        {"var down = left.enumerateLDownPoints();",
         "new Uint8Pointer(down).length() + \":\" + down.x + \",\" + down.y", "8:10.5,20."},
    };
    script_test::ExpectScriptCases(machine, two);
    {
        ZerovaGL::SpriteLock lock;
        left->OnMouseLeave(&sprite, Flags(3, 0), 0);
    }
    // Pointer 5 has moved down to index 0, so -1 * 10 + 0 gives -10, and index 0 no longer reports
    // a pressed button. An index therefore holds only until a pointer leaves; the ID is what stays
    // the same.
    const ScriptCase one[] = {
        {"", "left.getPointerCount()", "1"},
        {"", "left.findMouseIndexById(3) * 10 + left.findMouseIndexById(5)", "-10"},
        {"", "left.isLButtonDownAt(0)", "false"},
    };
    script_test::ExpectScriptCases(machine, one);
}

TEST_F(SpriteMouseListenerScripts, MouseIdAndThisChecks) {
    ScriptMachine machine(kUIFlags);
    ASSERT_TRUE(machine.Run(RecorderScript()).parsed);
    // Only the low 16 bits count: 65543 is 65536 + 7 and gives 7, while -1 has all bits set and
    // gives 65535.
    const ScriptCase cases[] = {
        {"", "SpriteMouseListener.getMouseID(65543)", "7"},
        {"", "SpriteMouseListener.getMouseID(-1)", "65535"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Calling the native on a foreign object must give this error text, not a count. The text is
    // compared literally, including the class name in it, which differs from the script's name for
    // the class.
    EXPECT_EQ(sprite_test::CallOnWrongThis(machine, u"SpriteMouseListener", u"getPointerCount"),
              "this が SpriteMouseStateListener ではありません");
}

// The sprite natives attach the listener through the engine's casts; a
// released listener is detached from the sprite.
TEST_F(SpriteMouseListenerScripts, SpriteHoldsTheListenerUntilItIsReleased) {
    ScriptMachine machine(kUIFlags);
    // recorder was not attached, so detaching it must leave left on the sprite.
    ASSERT_TRUE(machine
                    .Run(RecorderScript() + "var sp = new Sprite(); sp.attachMouseListener(left);"
                                            "sp.detachMouseListener(recorder);")
                    .parsed);
    MouseListener* left = sprite_test::BridgeOf<MouseListener>(machine, u"left");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"sp");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(sprite, nullptr);
    // The cast goes from the bridge to its engine base, the type the sprite stores, so both sides
    // are compared as the same kind of pointer.
    EXPECT_EQ(sprite->GetMouseListener(), static_cast<ZGLSpriteMouseListener*>(left));
    // Releases the script object, and its engine part goes with it. The C++ pointer left must not
    // be used after this line; only the sprite is asked.
    ASSERT_TRUE(machine.Run("left = null;").parsed);
    EXPECT_EQ(sprite->GetMouseListener(), nullptr);
}

}  // namespace
