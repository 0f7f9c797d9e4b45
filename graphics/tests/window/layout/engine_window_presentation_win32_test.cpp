// Styles, fitting, full screen and layout of real engine windows: the
// operations called from another thread, carried out on the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/file/environment.h"
#include "testing/scratch_folder.h"

namespace {

using namespace ZerovaGL;
using C = ZGLWindowConstants;
using window_testing::FakeViewProducer;
using window_win32::AsHwnd;

using window_testing::ClientSizeOf;
using window_testing::ExStyleOf;
using window_testing::StyleOf;
// The rectangle is of the whole window, frame and caption included, in screen coordinates. It
// starts zeroed, so a failed call does not give random numbers.
RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}
// Matches a whole entry, not a part of one, anywhere in the log; the order and the number of
// entries are not checked.
bool Has(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

class EngineWindowPresentation : public ::testing::Test {
protected:
    // Google Test runs this even after a failed ASSERT has ended the test body. The body's locals,
    // such as a child window, are gone by then, so the parent is closed last.
    void TearDown() override {
        NBX_IGNORE_STATUS(window.CloseDisplay(), "the destructor closes it otherwise");
    }
    // ASSERT_EQ returns without a value and so needs a void function; the handle therefore comes
    // back through the member hwnd, set only once the display exists.
    void Open(i32 width, i32 height) {
        ASSERT_EQ(window.CreateDisplay(u"presentation", 0, width, height, 0, 0), NBX_SUCCESS);
        hwnd = AsHwnd(window.GetWindowHandle());
    }

    // Members are initialised in the order of their declaration: producer must stay above window,
    // whose initialiser passes it on.
    FakeViewProducer* producer = new FakeViewProducer;
    ZGLGenericWindow window{producer};
    HWND hwnd = nullptr;
};

TEST_F(EngineWindowPresentation, ADisplayOpensCentredAndKeepsItsLogicalSize) {
    Open(640, 480);
    // The centred place is worked out for the whole window, so both frame edges and the caption
    // are added to the client size. On a screen 1920 wide with a frame of 3, left is (1920 - 640 -
    // 6) / 2 = 637.
    const int frameX = GetSystemMetrics(SM_CXFIXEDFRAME);
    const int frameY = GetSystemMetrics(SM_CYFIXEDFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const RECT r = WindowRect(hwnd);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 640 - 2 * frameX) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 480 - 2 * frameY - caption) / 2);
    EXPECT_EQ(ClientSizeOf(hwnd).cx, 640);
    EXPECT_EQ(ClientSizeOf(hwnd).cy, 480);

    // A new display size: the window is fitted around it, the producer told.
    ASSERT_EQ(window.ChangeDisplaySize(320, 200, 0, 0), NBX_SUCCESS);
    EXPECT_EQ(ClientSizeOf(hwnd).cx, 320);
    EXPECT_EQ(ClientSizeOf(hwnd).cy, 200);
    EXPECT_EQ(producer->viewWidth, 320);
    EXPECT_EQ(producer->viewHeight, 200);
    Size size;
    ASSERT_EQ(window.GetDisplaySize(&size), NBX_SUCCESS);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 200);
    // Resized by other means, a fixed-size window goes back to its size.
    window_testing::RunOnUIThread(
        window, [this] { SetWindowPos(hwnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER); });
    // The 500 x 400 above is of the whole window and goes past the engine's own methods. The old
    // client size must be back by the time RunOnUIThread returns, as nothing waits here.
    EXPECT_EQ(ClientSizeOf(hwnd).cx, 320);
    EXPECT_EQ(ClientSizeOf(hwnd).cy, 200);
}

TEST_F(EngineWindowPresentation, OptionalFlagsChangeTheStylesAndOneShotsActOnce) {
    Open(300, 200);
    // A one-shot flag acts and is then dropped from the stored flags, hence the 0 read back below.
    window.SetOptionalFlags(C::flagDoMinimize);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(window.GetOptionalFlags(), 0u);
    window_testing::RunOnUIThread(window, [this] { ShowWindow(hwnd, SW_RESTORE); });
    // Writing back what was read must not minimise again, which it would do if the one-shot had
    // stayed in the stored flags.
    window.SetOptionalFlags(window.GetOptionalFlags());
    EXPECT_FALSE(IsIconic(hwnd));

    // The minimise flag is left out on purpose: the missing minimise box below shows that the
    // boxes follow their own flags one by one.
    const u64 resizable = C::flagVariableWindowSize | C::flagAllowMaximize | C::flagUseDblClick |
                          C::flagAllowClose | C::flagBlackBack;
    window.SetOptionalFlags(resizable);
    EXPECT_TRUE(StyleOf(hwnd) & WS_THICKFRAME);
    EXPECT_TRUE(StyleOf(hwnd) & WS_MAXIMIZEBOX);
    EXPECT_TRUE(StyleOf(hwnd) & WS_SYSMENU);
    EXPECT_FALSE(StyleOf(hwnd) & WS_MINIMIZEBOX);
    // Double clicks, the close ban and the background brush belong to the window class, not to the
    // window's style word, so they are read from there.
    const ULONG_PTR classStyle = GetClassLongPtrW(hwnd, GCL_STYLE);
    EXPECT_TRUE(classStyle & CS_DBLCLKS);
    EXPECT_FALSE(classStyle & CS_NOCLOSE);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND),
              reinterpret_cast<ULONG_PTR>(GetStockObject(BLACK_BRUSH)));
    // A one-shot given together with lasting flags: only the lasting ones may remain in the stored
    // value.
    window.SetOptionalFlags(resizable | C::flagDoMaximize);
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(window.GetOptionalFlags(), resizable);
    // Ends the maximised state, so that the client size checked after the next change is that of a
    // normal window.
    window_testing::RunOnUIThread(window, [this] { ShowWindow(hwnd, SW_RESTORE); });

    // A pop-up: no caption, no system menu; the client keeps the logical
    // size.
    window.SetOptionalFlags(C::flagPopupWindow);
    EXPECT_TRUE(StyleOf(hwnd) & WS_POPUP);
    // WS_CAPTION is made of two bits, and this demands that both are off.
    EXPECT_FALSE(StyleOf(hwnd) & WS_CAPTION);
    EXPECT_FALSE(StyleOf(hwnd) & WS_SYSMENU);
    // The new flags replace the old ones as a whole: without the close and black background flags,
    // the ban on closing returns and the brush goes.
    EXPECT_TRUE(GetClassLongPtrW(hwnd, GCL_STYLE) & CS_NOCLOSE);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), 0u);
    EXPECT_EQ(ClientSizeOf(hwnd).cx, 300);
    EXPECT_EQ(ClientSizeOf(hwnd).cy, 200);
}

// What one full-screen round trip shows.
struct FullScreenTrip {
    // Filled on the UI thread and checked by the test's own thread after RunOnUIThread has
    // returned.
    RECT before{}, full{}, after{};
    LONG_PTR fullStyle = 0, fullExStyle = 0, afterStyle = 0, afterExStyle = 0;
    // The flags here and below start as the opposite of what the test expects, so a step that did
    // not run shows as a failure.
    bool wasFull = false, fullAfterSameLevel = false, isFullAfter = true;
    std::vector<std::string> enterLog, sameLevelLog, leaveLog;
    Point normalPosition;
    Size normalSize;
    bool iconicWhenInactive = false, fullWhenInactive = true, iconicAgain = true, fullAgain = false;
};

// On the UI thread, so that no activation of the real window system comes
// in between (full screen is left when the window loses activation).
TEST_F(EngineWindowPresentation, CooperationLevelsSwitchFullScreenAndBack) {
    Open(320, 240);
    FullScreenTrip t;
    window_testing::RunOnUIThread(window, [this, &t] {
        // Sent straight to the window procedure, so the window takes itself for active whatever
        // the desktop's real foreground window is.
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        t.before = WindowRect(hwnd);
        // Taking the log also empties it. Entries from opening and activation are thrown away
        // here, so that enterLog holds only what the switch causes.
        producer->TakeLog();
        NBX_IGNORE_STATUS(window.ChangeCooperationLevel(C::modeExclusive), "checked below");
        t.wasFull = window.IsFullScreen();
        t.enterLog = producer->TakeLog();
        t.full = WindowRect(hwnd);
        t.fullStyle = StyleOf(hwnd);
        t.fullExStyle = ExStyleOf(hwnd);
        // Asked while the window fills the screen, so the answer has to come from the remembered
        // placement and not from the present rectangle.
        NBX_IGNORE_STATUS(window.GetNormalWindowPosition(&t.normalPosition, &t.normalSize),
                          "checked below");
        // The same level again changes nothing.
        NBX_IGNORE_STATUS(window.ChangeCooperationLevel(C::modeExclusive), "always 0");
        t.fullAfterSameLevel = window.IsFullScreen();
        t.sameLevelLog = producer->TakeLog();
        // Losing activation to another program minimises; coming back
        // restores full screen.
        SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        t.iconicWhenInactive = IsIconic(hwnd);
        t.fullWhenInactive = window.IsFullScreen();
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        t.iconicAgain = IsIconic(hwnd);
        t.fullAgain = window.IsFullScreen();
        // Drops what minimising and coming back have logged; otherwise leaveLog could show a leave
        // that belongs to the lost activation.
        producer->TakeLog();
        NBX_IGNORE_STATUS(window.ChangeCooperationLevel(C::modeNormal), "checked below");
        t.isFullAfter = window.IsFullScreen();
        t.leaveLog = producer->TakeLog();
        t.after = WindowRect(hwnd);
        t.afterStyle = StyleOf(hwnd);
        t.afterExStyle = ExStyleOf(hwnd);
    });
    EXPECT_TRUE(t.wasFull);
    EXPECT_TRUE(Has(t.enterLog, "enter-full-screen"));
    EXPECT_EQ(t.full.left, 0);
    EXPECT_EQ(t.full.top, 0);
    // The right and bottom edges of a RECT lie just outside it, so with an origin of 0, 0 they
    // equal the screen's width and height.
    EXPECT_EQ(t.full.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(t.full.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_FALSE(t.fullStyle & WS_CAPTION);
    EXPECT_FALSE(t.fullStyle & WS_THICKFRAME);
    EXPECT_TRUE(t.fullExStyle & WS_EX_TOPMOST);
    // The windowed placement is what the normal position reports.
    EXPECT_EQ(t.normalPosition.x, t.before.left);
    EXPECT_EQ(t.normalPosition.y, t.before.top);
    EXPECT_EQ(t.normalSize.width, t.before.right - t.before.left);
    EXPECT_TRUE(t.fullAfterSameLevel);
    EXPECT_TRUE(t.sameLevelLog.empty());
    EXPECT_TRUE(t.iconicWhenInactive);
    // Losing activation ends full screen but not the exclusive level, which is why activation
    // alone brings it back below.
    EXPECT_FALSE(t.fullWhenInactive);
    EXPECT_FALSE(t.iconicAgain);
    EXPECT_TRUE(t.fullAgain);
    EXPECT_FALSE(t.isFullAfter);
    EXPECT_TRUE(Has(t.leaveLog, "leave-full-screen"));
    EXPECT_TRUE(EqualRect(&t.after, &t.before));
    // Compared with the whole mask, since a single one of its two bits would already make the
    // value non-zero.
    EXPECT_EQ(t.afterStyle & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(t.afterExStyle & WS_EX_TOPMOST);
}

// A window that left full screen by losing activation, and whose program
// went windowed meanwhile, comes back windowed.
TEST_F(EngineWindowPresentation, AWindowThatWentWindowedWhileAwayComesBackWindowed) {
    Open(320, 240);
    struct Seen {
        RECT before{}, after{};
        bool full = true, iconic = true;
    } seen;
    window_testing::RunOnUIThread(window, [this, &seen] {
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        seen.before = WindowRect(hwnd);
        NBX_IGNORE_STATUS(window.ChangeCooperationLevel(C::modeFullScreen), "checked below");
        SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        // The level changes while the window is minimised and already out of full screen. The
        // activation that follows must go by this new level, not by the one in force when the
        // window was left.
        NBX_IGNORE_STATUS(window.ChangeCooperationLevel(C::modeNormal), "checked below");
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        seen.full = window.IsFullScreen();
        seen.iconic = IsIconic(hwnd);
        seen.after = WindowRect(hwnd);
    });
    EXPECT_FALSE(seen.full);
    EXPECT_FALSE(seen.iconic);
    EXPECT_TRUE(EqualRect(&seen.after, &seen.before));
}

TEST_F(EngineWindowPresentation, AChildDockedBesideItsParentFollowsIt) {
    ASSERT_EQ(window.InitWindowPosition(100, 100, nullptr), NBX_SUCCESS);
    Open(200, 150);
    ZGLGenericWindow child(nullptr);
    ASSERT_EQ(child.CreateWindow(u"child", 150, 100, 0, &window), NBX_SUCCESS);
    HWND childHwnd = AsHwnd(child.GetWindowHandle());
    // The child lives on its parent's UI thread.
    EXPECT_EQ(GetWindowThreadProcessId(childHwnd, nullptr), window.GetUIThreadId());

    ASSERT_EQ(child.SetWindowLayout(C::layoutDockingRight | C::layoutAlignAccording, 0, 0),
              NBX_SUCCESS);
    // Measures against the parent's present place, so the same check serves before and after the
    // move.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(WindowRect(childHwnd).left, WindowRect(hwnd).right);
        // As high as the parent's client area, as wide as 150 * 150 / 100.
        EXPECT_EQ(ClientSizeOf(childHwnd).cy, 150);
        EXPECT_EQ(ClientSizeOf(childHwnd).cx, 225);
        // Client origins are compared, not window tops: the alignment is to the client area, and
        // the two windows may have frames of different height.
        POINT parentOrigin{0, 0}, childOrigin{0, 0};
        ClientToScreen(hwnd, &parentOrigin);
        ClientToScreen(childHwnd, &childOrigin);
        EXPECT_EQ(childOrigin.y, parentOrigin.y);
    };
    check("after SetWindowLayout");
    // Moving the parent moves the child along.
    window_testing::RunOnUIThread(
        window, [this] { SetWindowPos(hwnd, nullptr, 160, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER); });
    // Confirms that the parent stayed where it was put, so the check after it follows a real move.
    EXPECT_EQ(WindowRect(hwnd).left, 160);
    check("after the parent moved");

    ASSERT_EQ(child.CloseWindow(), NBX_SUCCESS);
    EXPECT_FALSE(IsWindow(childHwnd));
    // The list of children is shared with the UI thread, so it is read under the process lock. The
    // guard is declared last and so released first, before the child's destructor and TearDown
    // run.
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    EXPECT_EQ(window.children.GetLength(), 0u);
}

TEST(EngineWindowMenuBar, AMenuOutlivingItsWindowIsLeftUnattached) {
    const ZGLMenuItemDescriptor items[] = {
        {0, u"Item", u"EngineWindowMenuBar.Item", nullptr, 0, 0}};
    ZGLWindowMenu menu;
    // The count is given because this array has no closing entry of nulls.
    menu.AddMenuItems(nullptr, items, 1);
    ASSERT_NE(menu.BuildMenu(nullptr, false), nullptr);
    {
        // The inner block ends the window's life with the menu still attached and without a call
        // to CloseDisplay, so the destructor has to do the detaching.
        ZGLGenericWindow window(nullptr);
        ASSERT_EQ(window.CreateDisplay(u"menu", 0, 200, 100, 0, 0), NBX_SUCCESS);
        ASSERT_EQ(window.AttachMenu(&menu), NBX_SUCCESS);
        EXPECT_EQ(GetMenu(AsHwnd(window.GetWindowHandle())), menu.GetMenuHandle());
    }
    // The window went first: the menu no longer reaches it, and its menu
    // is still its own.
    EXPECT_EQ(menu.GetAttachedWindow(), nullptr);
    // Win32 destroys a menu bar along with its window. The handle is valid here only if the bar
    // was taken off the window first.
    EXPECT_TRUE(IsMenu(static_cast<HMENU>(menu.GetMenuHandle())));
    EXPECT_EQ(menu.SetMenuItemText(u"EngineWindowMenuBar.Item", u"Other"), 0);
    menu.DeleteMenu();
}

// Settings as the environment gives them; nothing else of it is used.
class Settings : public SSystem::SEnvironmentInterface {
public:
    explicit Settings(std::map<std::u16string, std::u16string> values)
        : values(std::move(values)) {}
    // No file can be opened through this object, so the icon tests below pass only if the icon is
    // read by its path in some other way.
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return nullptr; }
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }
    // The key is turned into a string for the search, so it must not be null, and it must match
    // exactly, upper and lower case included. For an unknown key, out is left untouched.
    bool GetSetting(SSystem::SString& out, const char16_t* key) override {
        const auto found = values.find(key);
        if (found == values.end())
            return false;
        out = found->second.c_str();
        return true;
    }

private:
    std::map<std::u16string, std::u16string> values;
};

// A 16 x 16 icon file of 32-bit pixels.
std::string IconFile() {
    std::string bytes;
    // Writes the lowest byte first, as icon files need: put(40, 4) gives 28 00 00 00. A size above
    // 4 would shift by more bits than the value has.
    const auto put = [&bytes](u32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    // Header, pixels and mask: 40 + 1024 + 64 = 1128 bytes. A change to what is written below must
    // be matched here.
    const u32 imageSize = 40 + 16 * 16 * 4 + 16 * 4;
    put(0, 2), put(1, 2), put(1, 2);               // icon file, one image
    put(16, 1), put(16, 1), put(0, 1), put(0, 1);  // 16 x 16, no palette
    // The image starts at byte 22, after the 6 bytes of the file header and the 16 of this single
    // entry.
    put(1, 2), put(32, 2), put(imageSize, 4), put(22, 4);
    // The height is given as 32 because an icon's header counts the 16 colour rows and the 16 mask
    // rows together.
    put(40, 4), put(16, 4), put(32, 4), put(1, 2), put(32, 2);  // colour and mask rows
    put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    // In the file the bytes are CC 66 33 FF: blue, green, red, then an opaque alpha.
    for (int i = 0; i < 16 * 16; ++i)
        put(0xFF3366CCu, 4);
    // One bit for a pixel makes 2 bytes a row, padded to 4, over 16 rows.
    bytes.append(16 * 4, '\0');  // the mask: every pixel shows
    return bytes;
}

TEST(EngineWindowIcon, TheIconFileOfTheSettingsAndTheirOrder) {
    nbx_test::ScratchFolder folder(u"icon");
    // Only app.ico is written; missing.ico stays a path without a file.
    nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"app.ico"), IconFile());
    const std::u16string good = folder / u"app.ico";
    const std::u16string missing = folder / u"missing.ico";
    struct Case {
        std::map<std::u16string, std::u16string> settings;
        bool icon;
    };
    const Case cases[] = {
        {{{u"vantrel\\icon\\src", good}}, true},
        {{{u"script\\icon\\src", good}, {u"vantrel\\icon\\src", missing}}, true},
        // The script's key wins even when its file is missing.
        {{{u"script\\icon\\src", missing}, {u"vantrel\\icon\\src", good}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        Settings settings(c.settings);
        // A new window for each case, so an icon from an earlier case cannot be mistaken for this
        // one's. It is declared after settings and so destroyed before the object it points to.
        ZGLGenericWindow window(nullptr);
        // Set before CreateDisplay, because the icon is expected as soon as the display is open.
        window.settingsSource = &settings;
        ASSERT_EQ(window.CreateDisplay(u"icon", 0, 100, 80, 0, 0), NBX_SUCCESS);
        HWND hwnd = AsHwnd(window.GetWindowHandle());
        // WM_GETICON answers 0 when the window has no icon of its own. The one 16 x 16 image has
        // to serve for both the big and the small icon.
        EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0, c.icon);
        EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0, c.icon);
        EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
    }
}

}  // namespace
