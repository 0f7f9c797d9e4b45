// WindowSprite without a window: its place among the classes, constants
// that are the window's own, the pacing record's layout, the stereo names,
// and the graphics lock as scripts hold it.
#include <gtest/gtest.h>

#include <string>

#include "graphics/window/core/generic_window.h"
#include "graphics/window/display/display_method.h"
#include "graphics/window/input/frame_pacing.h"
#include "runtime/thread/process_locks.h"
#include "script/builtins/class_conventions.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLWindowConstants;

// Checks the script class WindowSprite without opening a native window, by comparing what scripts
// read with the engine's own values. The suite installs the UI classes once. Each test then builds
// its own ScriptMachine from a mask of class groups and looks classes up in its context, evaluates
// a table of cases, or runs a script and reads its globals. Machines are not shared, but the
// graphics lock belongs to the whole process, so a test that takes it has to leave it released.
class WindowSpriteScripts : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, so the classes are installed before a
    // machine is built.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

TEST_F(WindowSpriteScripts, DerivesFromSpriteAndImplementsWindow) {
    // The argument selects class groups by bit. 0x5F has bit 0x40, which WindowSprite needs, and
    // lacks bit 0x20, which the 0x7F machine below adds.
    ScriptMachine machine(0x5F);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* cls = ctx->FindClass(u"WindowSprite");
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->GetSuperClass(), nullptr);
    EXPECT_EQ(script_test::Utf8(cls->GetSuperClass()->GetName()), "Sprite");
    // The superclass is Sprite, so the Window side is asked for by name instead of through
    // GetSuperClass.
    EXPECT_TRUE(cls->IsKindOfClassName(u"Window"));
    // Nested classes are found under their full dotted name. The lookup is asserted before the
    // failure text is read, because that read goes through the returned pointer.
    for (const char16_t* name :
         {u"WindowSprite", u"WindowSprite.UpdateParameter", u"WindowSprite.Stereo3D"}) {
        ASSERT_NE(ctx->FindClass(name), nullptr);
        EXPECT_TRUE(ctx->FindClass(name)->GetDeclarationFailure().IsNull())
            << script_test::Utf8(ctx->FindClass(name)->GetDeclarationFailure());
    }
    // VirtualInput names WindowSprite in its prototypes: with every group
    // (its joystick methods also name the model group's Vector3D4) it
    // declares every method as written.
    ScriptMachine every(0x7F);
    Pellion::PLClass* input = every.Context()->FindClass(u"VirtualInput");
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->GetDeclarationFailure().IsNull())
        << script_test::Utf8(input->GetDeclarationFailure());
    // Without the sprite group there is no window sprite.
    ScriptMachine without(0x1F);
    // 0x1F differs from 0x5F in bit 0x40 alone, so the null result here comes from that one group.
    EXPECT_EQ(without.Context()->FindClass(u"WindowSprite"), nullptr);
}

// A WindowSprite value whose engine object is a plain sprite: every window
// method refuses it; the static lock methods need no object.
TEST_F(WindowSpriteScripts, WindowMethodsRefuseASpriteWithoutAWindow) {
    // The wrapper borrows this sprite and does not own it. Declared before the machine, the sprite
    // is destroyed after it, so the wrapper does not point at a dead object while the machine
    // shuts down.
    ZerovaGL::ZGLSprite plain;
    ScriptMachine machine(0x5F);
    Pellion::PLContext* ctx = machine.Context();
    // The script class says WindowSprite while the engine object is a plain ZGLSprite, so a
    // refusal has to come from examining the engine object, not the script type.
    Pellion::PLObject* wrapper = Pellion::NewBorrowingWrapper(ctx, u"WindowSprite", &plain);
    ASSERT_NE(wrapper, nullptr);
    // The object DefineMember returns is released at once; the scripts below reach the wrapper by
    // the name fake.
    ctx->ReleaseObject(machine.Machine().DefineMember(ctx, u"fake", wrapper));
    const char* refused = "!this が WindowSprite ではありません";
    // The calls pass no argument, a structure, null or a sprite, and the same refusal is expected
    // for all of them. testLocked is static and answers 0 because this thread holds no lock.
    const ScriptCase cases[] = {
        {"", "fake.closeDisplay()", refused},
        {"", "fake.getOptionalFlags()", refused},
        {"", "fake.getDisplaySize(new Size())", refused},
        {"", "fake.postUpdate(new Rect())", refused},
        {"", "fake.postUIThread(null)", refused},
        {"", "fake.screenPositionFromClient(new Vector2D())", refused},
        {"", "fake.createWindow(\"x\", 10, 10, 0, fake)", refused},
        {"", "WindowSprite.testLocked()", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Each constant as scripts read it, against the window's own value and the
// number scripts were written for.
TEST_F(WindowSpriteScripts, ConstantsAreTheWindowsOwn) {
    // landed is the value compiled into the engine and expected is the number written out by hand.
    // Values may repeat: flagUseDblClick and flagLayeredWindow are both 1. The layout numbers
    // combine by bits, with docking under mask 15, alignment under mask 48 and the type at 64, so
    // docking left with centre alignment is 2 + 16 = 18.
    const struct {
        const char* name;
        i64 landed;
        i64 expected;
    } constants[] = {
        {"modeWindow", ZGLWindowConstants::modeWindow, 0},
        {"modeNormal", ZGLWindowConstants::modeNormal, 1},
        {"modeFullScreen", ZGLWindowConstants::modeFullScreen, 3},
        {"modeExclusive", ZGLWindowConstants::modeExclusive, 7},
        {"flagUseDblClick", ZGLWindowConstants::flagUseDblClick, 1},
        {"flagAllowClose", ZGLWindowConstants::flagAllowClose, 2},
        {"flagBlackBack", ZGLWindowConstants::flagBlackBack, 4},
        {"flagEnableIME", ZGLWindowConstants::flagEnableIME, 8},
        {"flagAllowMinimize", ZGLWindowConstants::flagAllowMinimize, 16},
        {"flagGrantScreenSave", ZGLWindowConstants::flagGrantScreenSave, 32},
        {"flagGrantMonitorSave", ZGLWindowConstants::flagGrantMonitorSave, 64},
        {"flagGrantPowerSuspend", ZGLWindowConstants::flagGrantPowerSuspend, 128},
        {"flagVariableWindowSize", ZGLWindowConstants::flagVariableWindowSize, 256},
        {"flagAllowMaximize", ZGLWindowConstants::flagAllowMaximize, 512},
        {"flagChildWindow", ZGLWindowConstants::flagChildWindow, 4096},
        {"flagPopupWindow", ZGLWindowConstants::flagPopupWindow, 8192},
        {"flagInvisibleWindow", ZGLWindowConstants::flagInvisibleWindow, 16384},
        {"flagOpenIME", ZGLWindowConstants::flagOpenIME, 65536},
        {"flagDoMinimize", ZGLWindowConstants::flagDoMinimize, 131072},
        {"flagDoMaximize", ZGLWindowConstants::flagDoMaximize, 262144},
        {"flagDoNormalize", ZGLWindowConstants::flagDoNormalize, 524288},
        {"flagLayeredWindow", ZGLWindowConstants::flagLayeredWindow, 1},
        {"layoutNothing", ZGLWindowConstants::layoutNothing, 0},
        {"layoutOffsetClient", ZGLWindowConstants::layoutOffsetClient, 1},
        {"layoutDockingLeft", ZGLWindowConstants::layoutDockingLeft, 2},
        {"layoutDockingRight", ZGLWindowConstants::layoutDockingRight, 3},
        {"layoutDockingUpper", ZGLWindowConstants::layoutDockingUpper, 4},
        {"layoutDockingUnder", ZGLWindowConstants::layoutDockingUnder, 5},
        {"layoutDockingMask", ZGLWindowConstants::layoutDockingMask, 15},
        {"layoutAlignLeft", ZGLWindowConstants::layoutAlignLeft, 0},
        {"layoutAlignTop", ZGLWindowConstants::layoutAlignTop, 0},
        {"layoutAlignCenter", ZGLWindowConstants::layoutAlignCenter, 16},
        {"layoutAlignRight", ZGLWindowConstants::layoutAlignRight, 32},
        {"layoutAlignBottom", ZGLWindowConstants::layoutAlignBottom, 32},
        {"layoutAlignAccording", ZGLWindowConstants::layoutAlignAccording, 48},
        {"layoutAlignMask", ZGLWindowConstants::layoutAlignMask, 48},
        {"layoutTypeClient", ZGLWindowConstants::layoutTypeClient, 0},
        {"layoutTypeWindow", ZGLWindowConstants::layoutTypeWindow, 64},
        {"exteriorFillColor", ZerovaGL::ZGLWindowViewFramework::exteriorFillColor, 1},
        {"exteriorStretch", ZerovaGL::ZGLWindowViewFramework::exteriorStretch, 2},
        {"updateVSync", ZerovaGL::UpdateParameter::updateVSync, 1},
        {"updateWaitFrames", ZerovaGL::UpdateParameter::updateWaitFrames, 2},
    };
    ScriptMachine machine(0x5F);
    for (const auto& constant : constants) {
        // This comparison fails when the engine's value moves away from the number scripts rely
        // on, even if the script constant follows it.
        EXPECT_EQ(constant.landed, constant.expected) << constant.name;
        // Eval answers with text, so the engine value is turned into decimal first: modeExclusive
        // has to read as "7".
        EXPECT_EQ(machine.Eval(std::string("WindowSprite.") + constant.name),
                  std::to_string(constant.landed))
            << constant.name;
    }
}

TEST_F(WindowSpriteScripts, StereoNamesAreTheDisplayMethodIds) {
    ScriptMachine machine(0x5F);
    const ScriptCase cases[] = {
        {"", "WindowSprite.Stereo3D.AnaglyphView", "AnaglyphView"},
        {"", "WindowSprite.Stereo3D.DDStereoscopic", "DDStereoscopic"},
        {"", "WindowSprite.Stereo3D.OpenGLQuadBuffer", "OpenGLQuadBuffer"},
        {"", "WindowSprite.Stereo3D.NVStereoBLT", "NVStereoBLT"},
        {"", "WindowSprite.Stereo3D.InterleavedView", "InterleavedView"},
        {"", "WindowSprite.Stereo3D.MonoView.length()", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // The names the display methods answer to.
    for (const char16_t* id :
         {ZerovaGL::kAnaglyphViewId, ZerovaGL::kInterleavedViewId, ZerovaGL::kNVStereoBltId}) {
        // The ids are zero-terminated UTF-16, so their length is measured before conversion. The
        // same text then serves as member name and expected value, which ties the script constant
        // to the engine's id.
        const std::string name = script_test::Utf8(id, std::char_traits<char16_t>::length(id));
        EXPECT_EQ(machine.Eval("WindowSprite.Stereo3D." + name), name);
    }
}

// Every field written through its name lands at the pacing record's offset.
TEST_F(WindowSpriteScripts, UpdateParameterIsThePacingRecord) {
    ScriptMachine machine(0x5F);
    // Int32Pointer views the record as 32-bit words, low word first. flagsUpdate 0x300000002 gives
    // w[0] = 2 and w[1] = 3, framesPerSec is w[2] at byte 8, msecLastUpdate fills w[4] and w[5]
    // from byte 16, and msecFrameError is w[7] at byte 28, which makes 32 bytes. The later cases
    // use the u and w set up by the first.
    const ScriptCase cases[] = {
        {"var u = new WindowSprite.UpdateParameter();"
         "u.flagsUpdate = 0x300000002; u.framesPerSec = 60; u.framesPast = 3;"
         "u.msecLastUpdate = 0x500000007; u.msecRendering = 11; u.msecFrameError = -4;"
         "var w = new Int32Pointer(u);",
         "Structure.sizeof(WindowSprite.UpdateParameter)", "32"},
        {"", "w[0] + \",\" + w[1]", "2,3"},
        {"", "w[2] + \",\" + w[3]", "60,3"},
        {"", "w[4] + \",\" + w[5]", "7,5"},
        {"", "w[6] + \",\" + w[7]", "11,-4"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The static lock is the graphics lock, counted per thread: a script
// thread that does not hold it can neither see nor release the main
// thread's hold.
TEST_F(WindowSpriteScripts, LockCountsPerThreadAndOnlyTheOwnerUnlocks) {
    ScriptMachine machine(0x5F);
    // The main thread locks twice, then waits in join until the other thread has tried two
    // unlocks, so other.seen is read only after run() has ended. The main thread then unlocks
    // three times in all, reading the count after the first and after the third.
    ASSERT_TRUE(machine
                    .Run("class Other implements Runnable {\n"
                         "  var seen = -1;\n"
                         "  void run() { WindowSprite.unlock(); WindowSprite.unlock();\n"
                         "               seen = WindowSprite.testLocked(); } }\n"
                         "var before = WindowSprite.testLocked();\n"
                         "WindowSprite.lock(); WindowSprite.lock();\n"
                         "var held = WindowSprite.testLocked();\n"
                         "var other = new Other(); var t = new Thread(other);\n"
                         "t.start(); t.join();\n"
                         "var afterOther = WindowSprite.testLocked();\n"
                         "var seen = other.seen;\n"
                         "WindowSprite.unlock();\n"
                         "var once = WindowSprite.testLocked();\n"
                         "WindowSprite.unlock(); WindowSprite.unlock();\n"
                         "var after = WindowSprite.testLocked();\n")
                    .parsed);
    EXPECT_EQ(machine.Global("before"), "0");
    EXPECT_EQ(machine.Global("held"), "2");
    // The other thread sees its own count, 0, and not the main thread's 2. The field starts at -1,
    // so a run() that did not get to the assignment would not pass.
    EXPECT_EQ(machine.Global("seen"), "0");
    EXPECT_EQ(machine.Global("afterOther"), "2");
    EXPECT_EQ(machine.Global("once"), "1");
    // One unlock more than locks releases nothing that is not there.
    EXPECT_EQ(machine.Global("after"), "0");
    // The lock is free again for everyone.
    ASSERT_EQ(SSystem::WaitProcessLock(0), NBX_SUCCESS);
    // Gives back the hold taken by WaitProcessLock above, so later tests start with the lock free.
    EXPECT_TRUE(SSystem::ProcessMutex.Unlock());
}

// A hold taken by engine code on the script's thread is the same lock.
TEST_F(WindowSpriteScripts, TestLockedSeesTheEnginesHold) {
    ScriptMachine machine(0x5F);
    // Declared after the machine, the scope ends first and the lock is released before the machine
    // is destroyed. This single hold is the 1 that the script reads.
    SSystem::ProcessLockScope hold;
    EXPECT_EQ(machine.Eval("WindowSprite.testLocked()"), "1");
}

}  // namespace
