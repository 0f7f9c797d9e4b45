// WindowSprite with real windows: a display made and refused a second
// time, structure arguments read and written in place (and refused when
// too short), invalidated areas, procedures posted to the window's
// threads, and the window operations as the native window shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/frame_pacing.h"
#include "script/builtins/class_conventions.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_class.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/window/window_sprite.h"
#include "testing/eventually.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;

// Drives real native windows from scripts and checks the outcome in script results, in the engine
// sprite and through Win32 calls. The WindowSpriteWindows fixture opens a 320x240 display as the
// script global w, keeps borrowed pointers to its engine window and native handle, and closes the
// display after each test. Procedures posted to the window's threads finish at their own time, so
// those tests poll the caption until it changes. RecordingWindowSprite goes another way: it opens
// no window and overrides the engine operations to note the arguments that script calls deliver.
std::u16string CaptionOf(HWND hwnd) {
    wchar_t text[256] = {};
    // The result counts characters without the terminator and is 0 for an empty caption or a
    // failure. Captions beyond 255 characters are cut to fit the buffer.
    const int length = GetWindowTextW(hwnd, text, 256);
    // wchar_t is 16 bits wide on Windows, so the units can be read as char16_t; the guard turns a
    // result of 0 into an empty string.
    return std::u16string(reinterpret_cast<const char16_t*>(text), length > 0 ? length : 0);
}

// Each test gets a fresh fixture, and with it a machine and a window of its own.
class WindowSpriteWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }

    // A failed assertion leaves this method at once and the test body is skipped, but TearDown
    // still runs. hwnd is therefore set last, and stays null when the display could not be made.
    void SetUp() override {
        ASSERT_TRUE(machine
                        .Run("var w = new WindowSprite();\n"
                             "var first = w.createDisplay(\"window sprite\","
                             " WindowSprite.modeWindow, 320, 240);\n")
                        .parsed);
        ASSERT_EQ(machine.Global("first"), "true");
        ZerovaGL::ZGLSprite* sprite = EngineSprite(u"w");
        ASSERT_NE(sprite, nullptr);
        // The engine's class record leads from the sprite to its window side. A null answer stops
        // the setup before a handle is asked for.
        window = static_cast<ZerovaGL::ZGLAbstractWindow*>(
            sprite->DynamicCast(&ZerovaGL::ZGLAbstractWindow::classInfo));
        ASSERT_NE(window, nullptr);
        hwnd = static_cast<HWND>(window->GetWindowHandle());
        ASSERT_NE(hwnd, nullptr);
    }
    // A non-null hwnd means that SetUp got as far as an open display; without one there is nothing
    // to close.
    void TearDown() override {
        if (hwnd) {
            EXPECT_EQ(machine.Eval("w.closeDisplay()"), "true");
        }
    }

    // The engine sprite behind a script global (borrowed).
    ZerovaGL::ZGLSprite* EngineSprite(const char16_t* name) {
        Pellion::PLContext* ctx = machine.Context();
        Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
        ZerovaGL::ZGLSprite* sprite = Pellion::PLSpriteClass::GetSprite(value);
        // FindMember's result has to be released here. The sprite pointer returned stays usable
        // only while the script global still keeps its object, so callers must not hold it past
        // that.
        ctx->ReleaseObject(value);
        return sprite;
    }

    // Owns the script global w, from which window and hwnd below are borrowed. 0x7F selects every
    // class group.
    ScriptMachine machine{0x7F};
    // Null until SetUp has found the window side of w.
    ZerovaGL::ZGLAbstractWindow* window = nullptr;
    HWND hwnd = nullptr;
};

TEST_F(WindowSpriteWindows, DisplayOnceAndStructuresOfTheirSize) {
    // A structure built on another object shares its memory, so the size written through new
    // Size(p) shows up as p.x = 320 and p.y = 240. Size takes 8 bytes: one Int32 gives 4, so the
    // call is refused and the 9 stays. Rect takes 16 bytes and three Int32 give 12, which is
    // refused too. getInternalDisplayPosition wants both rectangles.
    const ScriptCase cases[] = {
        {"", "w.createDisplay(\"again\", WindowSprite.modeWindow, 320, 240)", "false"},
        {"var s = new Size();", "w.getDisplaySize(s) + \" \" + s.w + \"x\" + s.h", "true 320x240"},
        // Any eight bytes will do, written in place; fewer are refused.
        {"var p = new Point();", "w.getDisplaySize(new Size(p)) + \" \" + p.x + \",\" + p.y",
         "true 320,240"},
        {"var four = new Int32Pointer(1); four[0] = 9;",
         "w.getDisplaySize(new Size(four)) + \" \" + four[0]", "false 9"},
        {"", "w.getDisplaySize(null)", "false"},
        {"var rc = new Rect();", "w.getWindowClientRect(rc) + \" \" + rc.w + \"x\" + rc.h",
         "true 320x240"},
        {"", "w.getWindowClientRect(new Rect(new Int32Pointer(3)))", "false"},
        {"var ra = new Rect(); var rb = new Rect();",
         "w.getInternalDisplayPosition(ra, null) + \" \" + w.getInternalDisplayPosition(ra, rb)",
         "false true"},
        {"", "w.getCursorPosition(null) + \" \" + w.getCursorPosition(new Point())", "false true"},
        // The 64-bit flags keep their high word.
        {"w.setOptionalFlags(0x100000000 | WindowSprite.flagAllowClose);",
         "w.getOptionalFlags() == (0x100000000 | WindowSprite.flagAllowClose)", "true"},
        {"", "w.setStereoDisplayMode(WindowSprite.Stereo3D.MonoView)", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Client and screen positions convert through the native window's origin,
// in the script's 32-bit floats, and come back.
TEST_F(WindowSpriteWindows, PositionsConvertInPlace) {
    // The same client point as in the script, converted by Win32 itself, gives the expected screen
    // position wherever the window was placed.
    POINT origin = {5, 7};
    ASSERT_TRUE(ClientToScreen(hwnd, &origin));
    // The first result is null here because the screen position is known only at run time; it is
    // filled in on a copy below. The second case shows that the method returns the very vector it
    // was given. A Vector2D is two 32-bit floats, so a single Int32 is too short and gives null.
    const ScriptCase cases[] = {
        {"var v = new Vector2D(); v.x = 5; v.y = 7; var same = w.screenPositionFromClient(v);",
         "Math.round(v.x) + \",\" + Math.round(v.y)", nullptr},
        {"", "same == v", "true"},
        {"w.clientPositionFromScreen(v);", "Math.round(v.x) + \",\" + Math.round(v.y)", "5,7"},
        {"", "w.screenPositionFromClient(new Vector2D(new Int32Pointer(1))) == null", "true"},
    };
    // first.result points into this string, so it has to live until the first case has been
    // checked.
    const std::string screen = std::to_string(origin.x) + "," + std::to_string(origin.y);
    ScriptCase first = cases[0];
    first.result = screen.c_str();
    // Runs before the others, which use the v and same that its setup declares.
    script_test::ExpectScriptCases(machine, &first, 1);
    script_test::ExpectScriptCases(machine, cases + 1, std::size(cases) - 1);
}

TEST_F(WindowSpriteWindows, CaptionAndCursor) {
    // showCursor answers true for hiding as well as for showing, so the state itself is read back
    // with isShowCursor.
    const ScriptCase cases[] = {
        {"", "w.setWindowCaption(\"ウインドウ\")", "true"},
        {"", "w.showCursor(false) + \" \" + w.isShowCursor()", "true false"},
        {"", "w.showCursor(true) + \" \" + w.isShowCursor()", "true true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Read from the native window rather than the script, so the Japanese text has to arrive there
    // unchanged.
    EXPECT_EQ(CaptionOf(hwnd), u"ウインドウ");
}

// {x, y, w, h} invalidates the inclusive area from (x, y) to
// (x + w - 1, y + h - 1); no Rect invalidates the whole sprite. A window
// sprite without a window keeps the area for its first frame.
TEST_F(WindowSpriteWindows, PostUpdateInvalidatesTheRectsArea) {
    // quiet has no display, so no frame is drawn that could clear the area before it is examined.
    ASSERT_TRUE(machine
                    .Run("var quiet = new WindowSprite();\n"
                         "var r = new Rect(); r.x = 10; r.y = 20; r.w = 5; r.h = 5;\n"
                         "quiet.postUpdate(r);\n")
                    .parsed);
    ZerovaGL::ZGLSprite* quiet = EngineSprite(u"quiet");
    ASSERT_NE(quiet, nullptr);
    {
        // Held across both reads, so the state and the rectangle belong to the same moment.
        ZerovaGL::SpriteLock lock;
        EXPECT_EQ(quiet->GetDirtyState(), ZerovaGL::ZGLSprite::kDirtyRectangle);
        const ::ZGLRect area = quiet->GetDirtyRect();
        EXPECT_EQ(area.left, 10);
        EXPECT_EQ(area.top, 20);
        // Inclusive edges: 10 + 5 - 1 = 14 on the right and 20 + 5 - 1 = 24 at the bottom.
        EXPECT_EQ(area.right, 14);
        EXPECT_EQ(area.bottom, 24);
    }
    // The lock's block has ended by now, so the script does not run under this thread's hold. The
    // call without a Rect widens the earlier rectangle to the whole sprite.
    ASSERT_TRUE(machine.Run("quiet.postUpdate();").parsed);
    {
        ZerovaGL::SpriteLock lock;
        EXPECT_EQ(quiet->GetDirtyState(), ZerovaGL::ZGLSprite::kDirtyAll);
    }
}

// A posted procedure calls run() of the script object on the window's
// thread; a window that is not there refuses it.
TEST_F(WindowSpriteWindows, PostedProceduresRunOnTheWindowsThreads) {
    // none has no window and refuses both kinds of post, while w refuses a null procedure. Only
    // the last call queues work, so "ui" is the one caption that can arrive from this script.
    ASSERT_TRUE(machine
                    .Run("class Caption implements Runnable {\n"
                         "  var text; Caption(String t) { text = t; }\n"
                         "  void run() { w.setWindowCaption(text); } }\n"
                         "var none = new WindowSprite();\n"
                         "var refused = none.postUIThread(new Caption(\"x\")) + \" \" +"
                         " none.postRenderingThread(new Caption(\"x\"));\n"
                         "var noProc = w.postUIThread(null);\n"
                         "var ui = w.postUIThread(new Caption(\"ui\"));\n")
                    .parsed);
    EXPECT_EQ(machine.Global("refused"), "false false");
    EXPECT_EQ(machine.Global("noProc"), "false");
    EXPECT_EQ(machine.Global("ui"), "true");
    // The post may return before run() has been called, so the caption is polled. It began as
    // "window sprite", so reading "ui" proves that the procedure ran.
    EXPECT_TRUE(nbx_test::Eventually([&] { return CaptionOf(hwnd) == u"ui"; }));
    // Posted only after "ui" has been seen; otherwise the two procedures could set the caption in
    // either order.
    ASSERT_TRUE(
        machine.Run("var rendering = w.postRenderingThread(new Caption(\"render\"));").parsed);
    EXPECT_EQ(machine.Global("rendering"), "true");
    EXPECT_TRUE(nbx_test::Eventually([&] { return CaptionOf(hwnd) == u"render"; }));
}

// A child window sprite's native window is a child of its parent sprite's.
TEST_F(WindowSpriteWindows, ChildWindowOfAParentSprite) {
    // The child flag is set before createWindow, so it is in place when the native window is made;
    // w is passed as the parent.
    ASSERT_TRUE(machine
                    .Run("var child = new WindowSprite();\n"
                         "child.setOptionalFlags(WindowSprite.flagChildWindow);\n"
                         "var made = child.createWindow(\"child\", 100, 50, 0, w);\n")
                    .parsed);
    ASSERT_EQ(machine.Global("made"), "true");
    ZerovaGL::ZGLSprite* child = EngineSprite(u"child");
    ASSERT_NE(child, nullptr);
    auto* childWindow = static_cast<ZerovaGL::ZGLAbstractWindow*>(
        child->DynamicCast(&ZerovaGL::ZGLAbstractWindow::classInfo));
    ASSERT_NE(childWindow, nullptr);
    HWND childHwnd = static_cast<HWND>(childWindow->GetWindowHandle());
    ASSERT_NE(childHwnd, nullptr);
    // GA_PARENT gives the true parent and not an owner, so a window merely owned by w would fail
    // here.
    EXPECT_EQ(GetAncestor(childHwnd, GA_PARENT), hwnd);
    // The child is closed while its parent still exists; TearDown closes w afterwards.
    EXPECT_EQ(machine.Eval("child.closeWindow()"), "true");
}

// A window sprite that notes what its window operations were handed, for
// the arguments each method passes on: defaults, words and structures.
class RecordingWindowSprite : public ZerovaGL::ZGLWindowSprite {
public:
    // Like the other overrides, it returns the success code from Note, which the script sees as
    // true.
    NBXError ChangeDisplaySize(i32 width, i32 height, i32 bits, i32 rate) override {
        return Note("size %d %d %d %d", width, height, bits, rate);
    }
    // The converted id is a temporary that lives until the whole call ends, by which time Note has
    // formatted it.
    NBXError SetStereoDisplayMode(const char16_t* id, i64 parameter) override {
        return Note("stereo %s %lld",
                    script_test::Utf8(id, std::char_traits<char16_t>::length(id)).c_str(),
                    static_cast<long long>(parameter));
    }
    // A missing size is noted as "none", which keeps it apart from a size of zero.
    NBXError InitWindowPosition(i32 x, i32 y, const ZerovaGL::Size* size) override {
        if (!size)
            return Note("position %d %d none", x, y);
        return Note("position %d %d %dx%d", x, y, size->width, size->height);
    }
    NBXError SetWindowLayout(u32 flags, i32 x, i32 y) override {
        return Note("layout %u %d %d", flags, x, y);
    }
    NBXError ProcessUserInput(u64 timeout) override {
        return Note("input %llu", static_cast<unsigned long long>(timeout));
    }
    NBXError UpdateWindow(ZerovaGL::UpdateParameter* pacing) override {
        if (!pacing)
            return Note("update none");
        // The engine's answer goes back into the script's record.
        pacing->framesPast = 4;
        pacing->msecFrameError = -2;
        // Notes only fields that were not overwritten above, so the text shows what the script
        // supplied.
        return Note("update %llu %u", static_cast<unsigned long long>(pacing->flagsUpdate),
                    pacing->framesPerSec);
    }
    NBXError MoveCursorPosition(i32 x, i32 y, i32 mouse) override {
        return Note("cursor %d %d %d", x, y, mouse);
    }
    NBXError SetExteriorBackgroundFrame(u32 flags, u32 rgb, ZerovaGL::ZGLImageObject* tile,
                                        ZerovaGL::ZGLImageObject* left,
                                        ZerovaGL::ZGLImageObject* right,
                                        ZerovaGL::ZGLImageObject* upper,
                                        ZerovaGL::ZGLImageObject* under) override {
        // Images are noted by presence alone, one digit each in the order tile, left, right,
        // upper, under.
        return Note("exterior %u %06x %d%d%d%d%d", flags, rgb, tile != nullptr, left != nullptr,
                    right != nullptr, upper != nullptr, under != nullptr);
    }

    // What the last operation was handed.
    std::string last;

private:
    // The values go on to snprintf as variable arguments, so their types must match the format.
    // This is why the 64-bit values are cast to long long types by the callers.
    template <class... Values>
    NBXError Note(const char* format, Values... values) {
        char text[160];
        std::snprintf(text, sizeof text, format, values...);
        // Copied into the string, because the buffer ends with this call.
        last = text;
        return NBX_SUCCESS;
    }
};

TEST(WindowSpriteArguments, MethodsHandTheWindowTheirArguments) {
    Pellion::InstallUIClasses();
    // Borrowed by the wrapper, so it is declared before the machine in order to outlive it.
    RecordingWindowSprite recorder;
    ScriptMachine machine(0x7F);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* wrapper = Pellion::NewBorrowingWrapper(
        ctx, u"WindowSprite", static_cast<ZerovaGL::ZGLSprite*>(&recorder));
    ASSERT_NE(wrapper, nullptr);
    ctx->ReleaseObject(machine.Machine().DefineMember(ctx, u"r", wrapper));
    ASSERT_TRUE(machine
                    .Run("var sz = new Size(); sz.w = 30; sz.h = 20;\n"
                         "var img = new Image();\n"
                         "var u = new WindowSprite.UpdateParameter();\n"
                         "u.flagsUpdate = WindowSprite.updateWaitFrames; u.framesPerSec = 30;\n")
                    .parsed);
    // Left-out arguments show their defaults: bits and rate 0, timeout 1, mouse 0. The stereo
    // parameter 0x200000001 is 2 * 4294967296 + 1 = 8589934593, which shows that all 64 bits pass.
    // layoutDockingLeft with layoutAlignCenter is 2 + 16 = 18.
    const struct {
        const char* call;
        const char* handed;
    } cases[] = {
        {"r.changeDisplaySize(640, 480)", "size 640 480 0 0"},
        {"r.changeDisplaySize(640, 480, 32, 60)", "size 640 480 32 60"},
        {"r.setStereoDisplayMode(WindowSprite.Stereo3D.MonoView)", "stereo  0"},
        {"r.setStereoDisplayMode(WindowSprite.Stereo3D.AnaglyphView, 0x200000001)",
         "stereo AnaglyphView 8589934593"},
        {"r.initWindowPosition(5, 6)", "position 5 6 none"},
        {"r.initWindowPosition(5, 6, sz)", "position 5 6 30x20"},
        {"r.setWindowLayout(WindowSprite.layoutDockingLeft | WindowSprite.layoutAlignCenter)",
         "layout 18 0 0"},
        {"r.setWindowLayout(WindowSprite.layoutOffsetClient, -3, 4)", "layout 1 -3 4"},
        {"r.processUserInput()", "input 1"},
        {"r.processUserInput(250)", "input 250"},
        {"r.updateWindow()", "update none"},
        {"r.updateWindow(u)", "update 2 30"},
        {"r.moveCursorPosition(7, 8)", "cursor 7 8 0"},
        {"r.moveCursorPosition(7, 8, 2)", "cursor 7 8 2"},
        {"r.setExteriorBackgroundFrame(WindowSprite.exteriorFillColor, 0x102030, null)",
         "exterior 1 102030 00000"},
        {"r.setExteriorBackgroundFrame(WindowSprite.exteriorStretch, 0, img, null, img, null, img)",
         "exterior 2 000000 10101"},
    };
    for (const auto& c : cases) {
        // Without this, a call that did not reach the recorder could match the text left by the
        // case before it.
        recorder.last.clear();
        EXPECT_EQ(machine.Eval(c.call), "true") << c.call;
        EXPECT_EQ(recorder.last, c.handed) << c.call;
    }
    // The pacing record came back with the engine's answer.
    EXPECT_EQ(machine.Eval("u.framesPast + \",\" + u.msecFrameError"), "4,-2");
}

}  // namespace
