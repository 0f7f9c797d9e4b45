// What an engine window with a view producer hands to its listeners:
// view coordinates, keys with their shift state, focus, input-method
// composition (through stand-in input-method calls: wine has none), menu
// commands, the cursor, timer ticks and paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/platform/wide_cast.h"
#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/menu_command_table.h"

namespace {

using namespace ZerovaGL;
using window_testing::FakeViewProducer;
using window_win32::AsHwnd;

// One object plays all six listener roles and turns most calls into text such as "down 10,21
// 65536" (kind, x, y, word), so a test compares whole event lists. Composed text, command names
// and the paint context are kept in fields of their own.
struct Listener : ZGLMouseInterface,
                  ZGLKeyInterface,
                  ZGLCharInputInterface,
                  ZGLCommandInterface,
                  ZGLTimerInterface,
                  ZGLPaintInterface {
    bool OnMouseMove(ZGLAbstractWindow*, i32 x, i32 y, u64 word, void*) override {
        return Note("move", x, y, word);
    }
    void OnMouseLeave(ZGLAbstractWindow*, u64 word, void*) override { Note("leave", 0, 0, word); }
    bool OnButtonDown(ZGLAbstractWindow*, i32 x, i32 y, u64 word, void*) override {
        return Note("down", x, y, word);
    }
    // The key code takes the x slot and the shift state the word slot, so F5 with Alt reads
    // "keydown 116,0 " plus the shift value. The other u64 argument is not recorded.
    bool OnKeyDown(ZGLAbstractWindow*, u32 key, u64, u64 shift) override {
        return Note("keydown", static_cast<i32>(key), 0, shift);
    }
    bool OnKeyUp(ZGLAbstractWindow*, u32 key, u64, u64 shift) override {
        return Note("keyup", static_cast<i32>(key), 0, shift);
    }
    void OnSetFocus(ZGLAbstractWindow*) override { Note("focus", 0, 0, 0); }
    void OnKillFocus(ZGLAbstractWindow*) override { Note("unfocus", 0, 0, 0); }
    // The UTF-16 unit is written as a decimal number in the x slot: 0x3042 becomes "char 12354,0
    // 0".
    bool OnChar(ZGLAbstractWindow*, char16_t c) override { return Note("char", c, 0, 0); }
    bool OnIMEStartComposition(ZGLAbstractWindow*, ZGLIMECompositionLayout* out) override {
        Note("ime-start", 0, 0, 0);
        // Looked at before the layout is written below, because afterwards the window's own
        // initial values are gone. Only the flags and the font face are checked.
        zeroedOnEntry = out->flags == 0 && out->fontFace == nullptr;
        // With placeWindows off the layout stays untouched and the answer is false, which is how a
        // listener declines to place the input method's windows.
        if (!placeWindows)
            return false;
        *out = layout;
        return true;
    }
    void OnIMEEndComposition(ZGLAbstractWindow*) override { Note("ime-end", 0, 0, 0); }
    // The text is copied by its length, not up to a terminator, so a length of 0 gives an empty
    // string. The flags tell a final result (1) from a composition still in progress (0).
    bool OnIMEComposition(ZGLAbstractWindow*, ZGLIMECompositionText* text) override {
        composed.push_back(
            {text->flags, std::u16string(text->text, static_cast<size_t>(text->length))});
        return answer;
    }
    bool OnCommand(ZGLAbstractWindow*, const char16_t* name, i64, i64, i64, i64) override {
        // Stored as a string object, so the later comparison looks at the characters and not at
        // the pointer.
        commands.push_back(name);
        return true;
    }
    void OnTimer(ZGLAbstractWindow*, u64 id, u64) override { Note("timer", 0, 0, id); }
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* context) override {
        // Stored before the throw, so the context is known even for a frame that fails.
        paintedWith = context;
        if (throwWhilePainting)
            throw std::runtime_error("a frame that fails");
    }

    // Returns `answer` whether or not the event was recorded, so the filter changes what the test
    // sees but never what the window is told.
    bool Note(const std::string& kind, i32 x, i32 y, u64 word) {
        // The real pointer, timer and focus may add these at any time: they
        // are noted only while a test step runs on the UI thread.
        const bool anyTime = kind == "move" || kind == "timer" || kind == "leave" ||
                             kind == "focus" || kind == "unfocus";
        if (!anyTime || noteAll)
            events.push_back(kind + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                             std::to_string(word));
        return answer;
    }

    // Returned by the mouse, key, character and composition handlers as "handled". OnCommand
    // ignores it and returns true, and OnIMEStartComposition follows placeWindows instead.
    bool answer = true;
    // Tests switch this on and off inside a UI-thread step. Left on outside one, stray pointer or
    // timer events would get into `events` and break the exact comparisons.
    bool noteAll = false;
    bool placeWindows = true;
    bool zeroedOnEntry = false;
    bool throwWhilePainting = false;
    ZGLIMECompositionLayout layout{};
    struct Composed {
        u64 flags;
        std::u16string text;
    };
    std::vector<Composed> composed;
    std::vector<std::string> events;
    std::vector<std::u16string> commands;
    ZGLPaintContextInterface* paintedWith = nullptr;
};

// Opens a real window over a fake producer and registers one Listener for all but the direct mouse
// role. Messages are then sent straight to the window handle, and the tests compare what the
// listener or the producer recorded.
class EngineWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(window.CreateDisplay(u"input", 0, 320, 240, 0, 0), NBX_SUCCESS);
        // The handle exists only once CreateDisplay has succeeded. The ASSERT above leaves SetUp
        // on failure, so the test body does not run with a null handle.
        hwnd = AsHwnd(window.GetWindowHandle());
        window.SetMouseInterface(&listener);
        window.SetKeyInterface(&listener);
        window.SetCharInputInterface(&listener);
        window.SetCommandInterface(&listener);
        window.SetTimerInterface(&listener);
        window.SetPaintInterface(&listener);
        // Drops what opening the window put in the producer's log.
        producer->TakeLog();
    }
    void TearDown() override {
        // The listener is declared after the window and so is destroyed before it. The pointers
        // have to be cleared here, or the window would be left with listeners that no longer
        // exist.
        window.SetMouseInterface(nullptr);
        window.SetDirectMouseInterface(nullptr);
        window.SetKeyInterface(nullptr);
        window.SetCharInputInterface(nullptr);
        window.SetCommandInterface(nullptr);
        window.SetTimerInterface(nullptr);
        window.SetPaintInterface(nullptr);
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    // Runs `step` on the window's UI thread.
    template <typename Step>
    void OnUIThread(Step step) {
        // Callers read the locals their step filled as soon as this returns, so it relies on the
        // step having finished by then.
        window_testing::RunOnUIThread(window, step);
    }

    // Must stay declared before `window`, whose initialiser uses it: members are initialised in
    // order of declaration. The fixture hands the producer over and does not delete it.
    FakeViewProducer* producer = new FakeViewProducer;
    ZGLGenericWindow window{producer};
    HWND hwnd = nullptr;
    Listener listener;
};

// On the UI thread, so that no input of the real window system comes in
// between.
TEST_F(EngineWindowInput, TheDirectListenerSeesClientPixelsAndTheOtherViewCoordinates) {
    Listener direct;
    // Answering "not handled" is what lets the same click go on to the ordinary listener.
    direct.answer = false;
    window.SetDirectMouseInterface(&direct);
    // Filled on the UI thread and checked after the step, so that the expectations run on the
    // test's own thread.
    struct Seen {
        std::vector<std::string> direct, other, otherWhenHandled, directLeave, otherLeave;
        bool trackingPending;
    } seen{};
    OnUIThread([&] {
        // Needed for the "leave" events further down, which are otherwise filtered out.
        direct.noteAll = listener.noteAll = true;
        // client = view * 2 + 10
        SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 51));
        SendMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(12, 14));
        // Snapshots taken before `answer` changes: from here on the direct listener consumes the
        // clicks.
        seen.direct = direct.events;
        seen.other = listener.events;
        // Handled by the direct listener: the other hears nothing.
        direct.answer = true;
        listener.events.clear();
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 50));
        seen.otherWhenHandled = listener.events;
        // Leaving reaches both.
        direct.events.clear();
        // Cleared first, so that finding it true afterwards shows that the WM_MOUSELEAVE handling
        // set it.
        window.mouseLeaveTrackingPending = false;
        SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        seen.directLeave = direct.events;
        seen.otherLeave = listener.events;
        seen.trackingPending = window.mouseLeaveTrackingPending;
        direct.noteAll = listener.noteAll = false;
    });
    // `direct` is a local of this test, so the window must let go of it before it goes out of
    // scope.
    window.SetDirectMouseInterface(nullptr);
    // The direct listener gets the pixels as sent. The words are 0x10000 for the right button and
    // 0x20000 for the middle one, not the MK_ values passed in the message.
    EXPECT_EQ(seen.direct, (std::vector<std::string>{"down 30,51 65536", "down 12,14 131072"}));
    // The view transform is undone: (30 - 10) / 2 = 10 and (51 - 10) / 2 = 20.5, which arrives as
    // 21. The second click gives (12 - 10) / 2 = 1 and (14 - 10) / 2 = 2.
    EXPECT_EQ(seen.other, (std::vector<std::string>{"down 10,21 65536", "down 1,2 131072"}));
    EXPECT_TRUE(seen.otherWhenHandled.empty());
    EXPECT_EQ(seen.directLeave, (std::vector<std::string>{"leave 0,0 0"}));
    EXPECT_EQ(seen.otherLeave, (std::vector<std::string>{"leave 0,0 0"}));
    EXPECT_TRUE(seen.trackingPending);
}

// On the UI thread, so that no focus change of the real window system
// comes in between.
TEST_F(EngineWindowInput, KeysCarryTheShiftStateAndFocusChangesReachTheKeyListener) {
    // `handled` starts at -1, so the 0 expected later can only come from the message itself.
    struct Result {
        HWND hwnd;
        LRESULT handled;
        std::vector<std::string> keys;
        std::vector<std::string> focus;
    } r{hwnd, -1, {}, {}};
    Listener& l = listener;
    OnUIThread([&r, &l] {
        // The keyboard state belongs to the calling thread, so it has to be set on the UI thread
        // that handles the keys. The real state is saved here and put back before the step ends.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        BYTE pressed[256] = {};
        // In this table 0x80 means the key is held down and 0x01 means it is toggled on. Caps Lock
        // is therefore on without being pressed, and must still be reported.
        pressed[VK_SHIFT] = 0x80;
        pressed[VK_CONTROL] = 0x80;
        pressed[VK_CAPITAL] = 0x01;
        SetKeyboardState(pressed);
        l.noteAll = true;
        l.events.clear();
        r.handled = SendMessageW(r.hwnd, WM_KEYDOWN, VK_F5, 0);
        // The first three keys are released before Alt is pressed, so the key-up event must carry
        // Alt alone.
        pressed[VK_SHIFT] = pressed[VK_CONTROL] = pressed[VK_CAPITAL] = 0;
        pressed[VK_MENU] = 0x80;
        SetKeyboardState(pressed);
        // The key-up goes through the "not handled" path; the listener has to hear of it all the
        // same.
        l.answer = false;
        SendMessageW(r.hwnd, WM_KEYUP, VK_F5, 0);
        l.answer = true;
        SetKeyboardState(keys);
        r.keys = l.events;
        l.events.clear();
        SendMessageW(r.hwnd, WM_SETFOCUS, 0, 0);
        SendMessageW(r.hwnd, WM_KILLFOCUS, 0, 0);
        r.focus = l.events;
        l.noteAll = false;
    });
    EXPECT_EQ(r.handled, 0);
    const u64 capsShiftControl = kShiftStateCapsLock | kShiftStateShift | kShiftStateControl;
    EXPECT_EQ(r.keys, (std::vector<std::string>{"keydown 116,0 " + std::to_string(capsShiftControl),
                                                "keyup 116,0 " + std::to_string(kShiftStateAlt)}));
    EXPECT_EQ(r.focus, (std::vector<std::string>{"focus 0,0 0", "unfocus 0,0 0"}));
}

// Stand-ins for the input method: one context, and what the window set.
struct FakeIme {
    // Compared with `released`, which shows that a context taken from the input method is given
    // back.
    int contexts = 0;
    int released = 0;
    bool windowSet = false;
    bool fontSet = false;
    COMPOSITIONFORM form{};
    LOGFONTW font{};
    std::u16string resultText;
    std::u16string compositionText;
};
FakeIme ime;
const HIMC kContext = reinterpret_cast<HIMC>(0x5A5A);

HIMC WINAPI FakeGetContext(HWND) {
    ++ime.contexts;
    return kContext;
}
BOOL WINAPI FakeReleaseContext(HWND, HIMC context) {
    // Counts only the handle that FakeGetContext gave out, so releasing some other handle shows up
    // as a missing release.
    ime.released += context == kContext;
    return TRUE;
}
BOOL WINAPI FakeSetCompositionWindow(HIMC, LPCOMPOSITIONFORM form) {
    ime.windowSet = true;
    // Copied by value, since the structure belongs to the caller and may be gone once the call
    // returns.
    ime.form = *form;
    return TRUE;
}
BOOL WINAPI FakeSetCompositionFont(HIMC, LPLOGFONTW font) {
    ime.fontSet = true;
    ime.font = *font;
    return TRUE;
}
LONG WINAPI FakeGetCompositionString(HIMC, DWORD kind, LPVOID buffer, DWORD bytes) {
    // Any kind other than GCS_RESULTSTR gets the composition text.
    const std::u16string& text = kind == GCS_RESULTSTR ? ime.resultText : ime.compositionText;
    // The size is in bytes and leaves out a terminator, as with the system call: four UTF-16 units
    // give 8.
    const DWORD size = static_cast<DWORD>(text.size() * 2);
    // A null buffer asks for the size alone; a buffer that is too small is an error and nothing is
    // written to it.
    if (buffer) {
        if (bytes < size)
            return IMM_ERROR_GENERAL;
        std::memcpy(buffer, text.data(), size);
    }
    return static_cast<LONG>(size);
}

class EngineWindowIME : public EngineWindowInput {
protected:
    void SetUp() override {
        EngineWindowInput::SetUp();
        // A copy of the table, while `calls` below is a reference to the live one. Making this a
        // reference too would lose the real functions.
        saved = window_win32::WindowImeCalls();
        window_win32::ImeCalls& calls = window_win32::WindowImeCalls();
        calls.getContext = FakeGetContext;
        calls.releaseContext = FakeReleaseContext;
        calls.setCompositionWindow = FakeSetCompositionWindow;
        calls.setCompositionFont = FakeSetCompositionFont;
        calls.getCompositionString = FakeGetCompositionString;
        ime = FakeIme{};
    }
    void TearDown() override {
        // The table outlives the fixture, so the real calls go back before the window closes and
        // before another test uses them.
        window_win32::WindowImeCalls() = saved;
        EngineWindowInput::TearDown();
    }
    window_win32::ImeCalls saved;
};

TEST_F(EngineWindowIME, ThePlacementInViewCoordinatesReachesTheInputMethodInClientPixels) {
    // A face longer than the font record holds: cut to 31 units and ended.
    const std::u16string face = u"游ゴシック ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    listener.layout.flags = ZGLIMECompositionLayout::kPositionSet |
                            ZGLIMECompositionLayout::kAreaSet | ZGLIMECompositionLayout::kFontSet;
    // With client = view * 2 + 10, the position (5, 6) becomes (20, 22) and the area corner (1, 2)
    // becomes (12, 14). The size 30 by 40 doubles to 60 by 80, which puts the right edge at 72 and
    // the bottom at 94.
    listener.layout.positionX = 5;
    listener.layout.positionY = 6;
    listener.layout.areaX = 1;
    listener.layout.areaY = 2;
    listener.layout.areaWidth = 30;
    listener.layout.areaHeight = 40;
    listener.layout.fontStyle =
        ZGLIMECompositionLayout::kFontBold | ZGLIMECompositionLayout::kFontItalic;
    listener.layout.fontHeight = 12;
    listener.layout.fontFace = face.c_str();
    SendMessageW(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_TRUE(listener.zeroedOnEntry);
    ASSERT_TRUE(ime.windowSet);
    EXPECT_EQ(ime.form.dwStyle, static_cast<DWORD>(CFS_POINT | CFS_RECT));
    EXPECT_EQ(ime.form.ptCurrentPos.x, 20);
    EXPECT_EQ(ime.form.ptCurrentPos.y, 22);
    EXPECT_EQ(ime.form.rcArea.left, 12);
    EXPECT_EQ(ime.form.rcArea.top, 14);
    EXPECT_EQ(ime.form.rcArea.right, 72);
    EXPECT_EQ(ime.form.rcArea.bottom, 94);
    ASSERT_TRUE(ime.fontSet);
    // A height is a length, so only the factor applies: 12 * 2 = 24, without the offset of 10.
    EXPECT_EQ(ime.font.lfHeight, 24);  // scaled by the view transform
    EXPECT_EQ(ime.font.lfWeight, 700);
    EXPECT_TRUE(ime.font.lfItalic);
    EXPECT_EQ(ime.font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(std::u16string(nbx::platform::AsUnits(ime.font.lfFaceName)),
              face.substr(0, LF_FACESIZE - 1));
    // Placing the window and setting the font share one context, taken once and released once.
    EXPECT_EQ(ime.contexts, 1);
    EXPECT_EQ(ime.released, 1);

    // Only the position: no font, the point style alone.
    ime = FakeIme{};
    // The area and font values from above are still in the layout; the flags alone decide what is
    // used.
    listener.layout.flags = ZGLIMECompositionLayout::kPositionSet;
    SendMessageW(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(ime.form.dwStyle, static_cast<DWORD>(CFS_POINT));
    EXPECT_FALSE(ime.fontSet);
    EXPECT_EQ(ime.released, 1);

    // A listener that does not place the windows: the input method is not
    // asked at all.
    ime = FakeIme{};
    listener.placeWindows = false;
    SendMessageW(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(ime.contexts, 0);
    EXPECT_FALSE(ime.windowSet);

    SendMessageW(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_EQ(listener.events.back(), "ime-end 0,0 0");
}

TEST_F(EngineWindowIME, ACompositionResultTakenByTheListenerIsConsumed) {
    ime.resultText = u"変換結果";
    ime.compositionText = u"へんかん";
    // Both strings are on offer, but the listener gets a single call with the result, and the
    // message returns 0. The count of 2 after the next message confirms that the composition text
    // was not delivered here as well.
    EXPECT_EQ(SendMessageW(hwnd, WM_IME_COMPOSITION, 0, GCS_RESULTSTR | GCS_COMPSTR), 0);
    SendMessageW(hwnd, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ASSERT_EQ(listener.composed.size(), 2u);
    EXPECT_EQ(listener.composed[0].flags, 1u);
    EXPECT_EQ(listener.composed[0].text, u"変換結果");
    EXPECT_EQ(listener.composed[1].flags, 0u);
    EXPECT_EQ(listener.composed[1].text, u"へんかん");
    // One release for each of the two messages.
    EXPECT_EQ(ime.released, 2);
    // An empty string still reaches the listener, with length 0.
    ime.resultText.clear();
    SendMessageW(hwnd, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    ASSERT_EQ(listener.composed.size(), 3u);
    EXPECT_EQ(listener.composed[2].text, u"");
    // Characters the input method sends come as UTF-16.
    SendMessageW(hwnd, WM_IME_CHAR, 0x3042, 1);
    EXPECT_EQ(listener.events.back(), "char 12354,0 0");
}

TEST_F(EngineWindowInput, MenuCommandsTimerTicksAndTheMinimumTrackingSize) {
    // Registering the name yields the id that WM_COMMAND carries in its low word; the window turns
    // it back into the name for the listener.
    const u32 id = RegisterMenuCommandName(u"EngineWindowInput.Open");
    EXPECT_EQ(SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0), 0);
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(100, 0), 0);  // no name: nothing
    EXPECT_EQ(listener.commands, (std::vector<std::u16string>{u"EngineWindowInput.Open"}));

    // A listener of its own, because the shared one leaves out "timer" events unless noteAll is
    // on.
    struct Ticks : ZGLTimerInterface {
        void OnTimer(ZGLAbstractWindow*, u64 id, u64) override { ids.push_back(id); }
        std::vector<u64> ids;
    } ticks;
    window.SetTimerInterface(&ticks);
    // Sent with id 7 on purpose: the listener must still see 1.
    EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, 7, 0), 0);
    // Switched back on the UI thread: a 16 ms tick may be running there, and
    // the ids are read only once none can still be added.
    ZGLGenericWindow& w = window;
    OnUIThread([&w, this] { w.SetTimerInterface(&listener); });
    // The window always passes timer id 1 (its own 16 ms ticks come too).
    ASSERT_FALSE(ticks.ids.empty());
    // How many ticks arrive depends on timing, so the check is that the ids equal to 1 are as many
    // as all ids.
    EXPECT_EQ(std::count(ticks.ids.begin(), ticks.ids.end(), 1u),
              static_cast<std::ptrdiff_t>(ticks.ids.size()));
    EXPECT_NE(window.lastTimerTime, 0u);

    MINMAXINFO info{};
    EXPECT_EQ(SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 160);
    EXPECT_EQ(info.ptMinTrackSize.y, 120);
}

TEST_F(EngineWindowInput, TheCursorShowsOnlyWhenVisible) {
    EXPECT_EQ(window.SetCursor(u"IDC_CROSS"), NBX_SUCCESS);
    // `hidden` starts non-null and `shown` starts null, the opposite of what is expected, so
    // neither check can pass on an untouched value.
    struct Seen {
        HWND hwnd;
        HCURSOR hidden;
        HCURSOR shown;
    } seen{hwnd, reinterpret_cast<HCURSOR>(1), nullptr};
    ZGLGenericWindow& w = window;
    OnUIThread([&seen, &w] {
        NBX_IGNORE_STATUS(w.ShowCursor(false), "always 0");
        // Changing the visibility is followed by a WM_SETCURSOR for the client area, the message
        // in which a window chooses its cursor. GetCursor is read on the same thread straight
        // after it.
        SendMessageW(seen.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(seen.hwnd),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        seen.hidden = GetCursor();
        NBX_IGNORE_STATUS(w.ShowCursor(true), "always 0");
        SendMessageW(seen.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(seen.hwnd),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        seen.shown = GetCursor();
    });
    EXPECT_EQ(seen.hidden, nullptr);
    // Handles can be compared directly, as LoadCursorW returns the same shared handle for a system
    // cursor each time.
    EXPECT_EQ(seen.shown, LoadCursorW(nullptr, IDC_CROSS));
    EXPECT_TRUE(window.IsShowCursor());
    // An unknown id falls back to the arrow.
    EXPECT_EQ(window.SetCursor(u"IDC_NO_SUCH"), NBX_SUCCESS);
    EXPECT_EQ(window.cursor, LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(EngineWindowInput, APaintRendersThroughTheProducerAndSurvivesAFailingFrame) {
    // On the UI thread, so that no paint of the loop comes in between.
    const auto paint = [this] {
        std::vector<std::string> log;
        OnUIThread([this, &log] {
            // Empties the log of earlier paints, so that the list returned holds this one paint
            // only.
            producer->TakeLog();
            InvalidateRect(hwnd, nullptr, FALSE);
            SendMessageW(hwnd, WM_PAINT, 0, 0);
            log = producer->TakeLog();
        });
        return log;
    };
    // The full order of a frame: rendering begins, the listener draws, the result is presented,
    // rendering ends.
    EXPECT_EQ(paint(), (std::vector<std::string>{"begin", "present:0:1", "end"}));
    EXPECT_EQ(listener.paintedWith, producer->Context());
    // A frame that throws is dropped; the rendering still ends.
    listener.throwWhilePainting = true;
    // No "present" appears because the exception came before it, while "end" still pairs with
    // "begin".
    EXPECT_EQ(paint(), (std::vector<std::string>{"begin", "end"}));
    // The flag must be cleared after an exception too, not only after a frame that finished.
    EXPECT_FALSE(window.painting);
    listener.throwWhilePainting = false;
    // A producer that cannot render now: nothing is presented.
    producer->beginResult = 1;
    // When beginning fails there is no "end" either: only a rendering that has begun is ended.
    EXPECT_EQ(paint(), (std::vector<std::string>{"begin"}));
}

TEST_F(EngineWindowInput, SizingKeepsTheProducersAspectAndAZeroAspectLeavesTheRectangle) {
    producer->aspectWidth = 16;
    producer->aspectHeight = 9;
    RECT r{};
    GetWindowRect(hwnd, &r);
    RECT dragged = r;
    dragged.left -= 80;  // client width 320 -> 400: height 400 * 9 / 16 = 225
    // The left edge is the one dragged, so the new width is kept and the height follows from it.
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&dragged)), TRUE);
    EXPECT_EQ(dragged.right - dragged.left, r.right - r.left + 80);
    // The client height goes from 240 to 225, which is 15 less. Comparing differences of the outer
    // rectangle cancels out the border and caption sizes.
    EXPECT_EQ(dragged.bottom - dragged.top, r.bottom - r.top - 15);

    // The height stays 9: one zero side is enough to switch the aspect rule off.
    producer->aspectWidth = 0;
    dragged = r;
    dragged.left -= 80;
    const RECT asked = dragged;
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&dragged)), TRUE);
    EXPECT_TRUE(EqualRect(&dragged, &asked));
}

// (The pointer itself is shared by every test on the display, so only the
// conversions are checked.)
TEST_F(EngineWindowInput, ScreenPositionsConvertThroughTheView) {
    // view (20, 30) is client (50, 70)
    POINT expected{50, 70};
    // The system's own conversion of the client point supplies the expected value, so the test
    // holds wherever the window stands on the screen.
    ClientToScreen(hwnd, &expected);
    Vector2D v{20, 30};
    // The vector is converted in place and the same pointer is returned.
    EXPECT_EQ(window.ScreenPositionFromClient(&v), &v);
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    // Converting the result back must give the starting view position, so the two directions undo
    // each other.
    EXPECT_EQ(window.ClientPositionFromScreen(&v), &v);
    EXPECT_EQ(v.x, 20);
    EXPECT_EQ(v.y, 30);
    // Without a window the position stays as it is.
    ZGLGenericWindow closed(nullptr);
    Vector2D unchanged{3.5, 4.5};
    closed.ScreenPositionFromClient(&unchanged);
    EXPECT_EQ(unchanged.x, 3.5);
    EXPECT_EQ(unchanged.y, 4.5);
}

// System commands pass to the system only as the flags and the mode allow;
// minimising and maximising show whether they did.
TEST_F(EngineWindowInput, SystemCommandsFollowTheFlagsAndTheMode) {
    using C = ZGLWindowConstants;
    // One row per combination. The two maximise rows with the same flags differ only in the mode,
    // which shows that full screen alone blocks the command.
    struct Case {
        u64 flags;
        i32 mode;
        WPARAM command;
        bool minimised;
        bool maximised;
    };
    const Case cases[] = {
        {0, C::modeWindow, SC_MINIMIZE, false, false},
        {C::flagAllowMinimize, C::modeWindow, SC_MINIMIZE, true, false},
        {C::flagVariableWindowSize, C::modeWindow, SC_MAXIMIZE, false, false},
        {C::flagVariableWindowSize | C::flagAllowMaximize, C::modeWindow, SC_MAXIMIZE, false, true},
        {C::flagVariableWindowSize | C::flagAllowMaximize, C::modeFullScreen, SC_MAXIMIZE, false,
         false},
        {C::flagAllowMinimize, C::modeWindow, SC_MOUSEMENU, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " command " << c.command);
        struct Seen {
            bool minimised, maximised;
            LRESULT result;
        } seen{};
        OnUIThread([&] {
            // Each row starts from a restored window, so a minimised or maximised state can only
            // come from its own command.
            ShowWindow(hwnd, SW_RESTORE);
            window.optionalFlags = c.flags;
            window.mode = c.mode;  // the mode alone: no full-screen switch
            seen.result = SendMessageW(hwnd, WM_SYSCOMMAND, c.command, 0);
            // Read before the restore below, which would wipe out both states.
            seen.minimised = IsIconic(hwnd);
            seen.maximised = IsZoomed(hwnd);
            ShowWindow(hwnd, SW_RESTORE);
            // Flags and mode go back to plain values within the same step, so neither the next row
            // nor TearDown meets a pretended full-screen mode.
            window.optionalFlags = 0;
            window.mode = C::modeWindow;
        });
        EXPECT_EQ(seen.minimised, c.minimised);
        EXPECT_EQ(seen.maximised, c.maximised);
    }
}

TEST(EngineWindowTypes, CastsAnswerForTheWindowClassesThenTheProducers) {
    auto* producer = new FakeViewProducer;
    ZGLWindow window(producer);
    EXPECT_EQ(window.DynamicCast(&ZGLWindow::classInfo), static_cast<void*>(&window));
    // The cast must return the address of the base part of the object, which need not be the
    // window's own address; hence the static_cast before the comparison.
    EXPECT_EQ(window.DynamicCast(&ZGLGenericWindowVKS3View::classInfo),
              static_cast<void*>(static_cast<ZGLGenericWindowVKS3View*>(&window)));
    EXPECT_EQ(window.DynamicCast(&ZGLGenericWindow::classInfo),
              static_cast<void*>(static_cast<ZGLGenericWindow*>(&window)));
    EXPECT_TRUE(window.IsKindOf(&ZGLAbstractWindow::classInfo));
    // A cast to the producer's class gives the producer.
    EXPECT_TRUE(window.IsKindOf(&FakeViewProducer::classInfo));
    // The window's own classes do not match, so the question passes to the producer and the
    // pointer returned is the producer, not the window.
    EXPECT_EQ(window.DynamicCast(&FakeViewProducer::classInfo), static_cast<void*>(producer));
    // A base window without a producer: casts to a more derived window class or to a producer
    // class must give null, with nothing behind the window to ask.
    ZGLGenericWindow plain(nullptr);
    EXPECT_EQ(plain.DynamicCast(&ZGLWindow::classInfo), nullptr);
    EXPECT_EQ(plain.DynamicCast(&FakeViewProducer::classInfo), nullptr);
    EXPECT_FALSE(plain.IsKindOf(&ZGLGenericWindowVKS3View::classInfo));
}

}  // namespace
