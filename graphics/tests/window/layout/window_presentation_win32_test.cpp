/*
 * Drives real windows through the presentation and layout calls and compares what Windows then
 * reports with the state that was asked for. A ZGLWindowPresentation carries the flags, the
 * logical size and the full-screen status, and the calls write back into it: used one-shot flags
 * are cleared and the logical size may follow the client. State carries over between the steps of
 * a test, so their order matters. The full-screen tests cover the window taking the screen itself
 * and a producer taking it instead, and the last test docks one window beside another.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/tests/support/test_window.h"
#include "graphics/window/display/display_mode.h"
#include "graphics/window/layout/window_presentation.h"

namespace {

using namespace ZerovaGL;
using C = ZGLWindowConstants;
using window_testing::TestWindow;

using window_testing::ClientSizeOf;
using window_testing::ExStyleOf;
using window_testing::StyleOf;

TEST(WindowPresentation, StylesFitAndOneShotFlags) {
    TestWindow window(100, 100, 300, 200, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(window.Handle(), nullptr);
    ZGLDisplayMode displayMode;
    ZGLWindowPresentation state;
    state.displayMode = &displayMode;
    state.displayWindow = true;
    state.logicalWidth = 240;
    state.logicalHeight = 160;
    // Minimising is allowed but closing is not. The minimise box needs the system menu, so
    // WS_SYSMENU is expected all the same, and closing is ruled out by CS_NOCLOSE, a style of the
    // window class and not of the single window.
    state.flags = C::flagAllowMinimize | C::flagOpenIME | C::flagDoNormalize;
    zglApplyStyles(window.Handle(), state, false);
    window.Pump();
    const LONG_PTR style = StyleOf(window.Handle());
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    // Without C::flagVariableWindowSize the frame is fixed, and the window's initial
    // WS_OVERLAPPEDWINDOW bits for sizing and maximising must be taken away.
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(GetClassLongPtrW(window.Handle(), GCL_STYLE) & CS_NOCLOSE);
    // Fixed size: the client area takes the logical size.
    EXPECT_EQ(ClientSizeOf(window.Handle()).cx, 240);
    EXPECT_EQ(ClientSizeOf(window.Handle()).cy, 160);
    // The one-shot flags read back cleared (the input method without
    // C::flagEnableIME stays detached and its flag goes too only when used).
    EXPECT_EQ(state.flags & (C::flagDoMinimize | C::flagDoMaximize | C::flagDoNormalize), 0u);

    // The flag is added to what the first call left in the state, so the minimise is the one new
    // request.
    state.flags |= C::flagDoMinimize;
    zglApplyStyles(window.Handle(), state, false);
    window.Pump();
    EXPECT_TRUE(IsIconic(window.Handle()));
    EXPECT_EQ(state.flags & C::flagDoMinimize, 0u);
    // The window has to be up again before the next apply, or a second minimise could not be told
    // from the first.
    ShowWindow(window.Handle(), SW_RESTORE);
    window.Pump();
    EXPECT_FALSE(IsIconic(window.Handle()));
    // Applying again does not minimise a second time.
    zglApplyStyles(window.Handle(), state, false);
    window.Pump();
    EXPECT_FALSE(IsIconic(window.Handle()));

    // The flags are replaced as a whole, which turns the fixed window into a resizable one and
    // reverses who decides the size.
    state.flags = C::flagEnableIME | C::flagOpenIME | C::flagVariableWindowSize |
                  C::flagAllowMaximize | C::flagBlackBack;
    state.displayWindow = false;
    zglApplyStyles(window.Handle(), state, false);
    // With C::flagEnableIME beside it the open request is used up and cleared.
    EXPECT_EQ(state.flags & C::flagOpenIME, 0u);
    EXPECT_TRUE(StyleOf(window.Handle()) & WS_THICKFRAME);
    EXPECT_TRUE(StyleOf(window.Handle()) & WS_MAXIMIZEBOX);
    // Stock objects keep one handle, so comparing handles is enough to show that the class brush
    // is the black one.
    EXPECT_EQ(GetClassLongPtrW(window.Handle(), GCLP_HBRBACKGROUND),
              reinterpret_cast<LONG_PTR>(GetStockObject(BLACK_BRUSH)));
    // Resizable: the logical size follows the client.
    EXPECT_EQ(state.logicalWidth, ClientSizeOf(window.Handle()).cx);
}

TEST(WindowPresentation, FullScreenAndBack) {
    TestWindow window(120, 90, 320, 240, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(window.Handle(), nullptr);
    RECT before{};
    GetWindowRect(window.Handle(), &before);
    ZGLDisplayMode displayMode;
    ZGLWindowPresentation state;
    state.displayMode = &displayMode;
    state.mode = C::modeExclusive;
    // Layering is asked for but has to give way while exclusive full screen lasts. The request
    // stays in the state, which is how WS_EX_LAYERED can return after leaving.
    state.layered = true;
    state.flags = C::flagAllowClose | C::flagVariableWindowSize;
    int leaves = 0;
    // The producer pointer is handed back to the callback untouched, so it can carry the test's
    // counter; the lambda casts it back to int.
    state.producer = &leaves;
    state.producerLeaveFullScreen = [](void* producer) { ++*static_cast<int*>(producer); };
    zglEnterFullScreen(window.Handle(), state);
    window.Pump();
    EXPECT_TRUE(state.fullScreen);
    RECT full{};
    GetWindowRect(window.Handle(), &full);
    // The primary display has its origin at (0, 0), and SM_CXSCREEN and SM_CYSCREEN give its size,
    // so the outer rectangle must match it exactly, with no frame left over.
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_EQ(full.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(full.bottom, GetSystemMetrics(SM_CYSCREEN));
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for false demands that
    // both are gone; after leaving, the comparison with the whole mask demands that both are back.
    EXPECT_FALSE(StyleOf(window.Handle()) & WS_CAPTION);
    EXPECT_FALSE(StyleOf(window.Handle()) & WS_THICKFRAME);
    EXPECT_TRUE(ExStyleOf(window.Handle()) & WS_EX_TOPMOST);
    EXPECT_FALSE(ExStyleOf(window.Handle()) & WS_EX_LAYERED);

    zglLeaveFullScreen(window.Handle(), state, false);
    window.Pump();
    EXPECT_FALSE(state.fullScreen);
    EXPECT_EQ(leaves, 1);
    RECT after{};
    GetWindowRect(window.Handle(), &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ((StyleOf(window.Handle()) & WS_CAPTION), WS_CAPTION);
    EXPECT_TRUE(ExStyleOf(window.Handle()) & WS_EX_LAYERED);
    EXPECT_FALSE(ExStyleOf(window.Handle()) & WS_EX_TOPMOST);
}

TEST(WindowPresentation, ProducerTakingFullScreenKeepsTheWindow) {
    TestWindow window(60, 70, 200, 100, WS_OVERLAPPEDWINDOW);
    RECT before{};
    GetWindowRect(window.Handle(), &before);
    ZGLWindowPresentation state;
    // Returning true means that the producer has taken the screen. The state then counts as full
    // screen, yet the window is neither moved nor resized.
    state.producerEnterFullScreen = [](void*, u32, u32, bool, const char16_t*) { return true; };
    zglEnterFullScreen(window.Handle(), state);
    EXPECT_TRUE(state.fullScreen);
    EXPECT_TRUE(state.producerFullScreen);
    RECT after{};
    GetWindowRect(window.Handle(), &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
}

TEST(WindowPresentation, DockedBesideTheParentAccordingToItsHeight) {
    TestWindow parent(100, 100, 400, 300, WS_OVERLAPPEDWINDOW);
    TestWindow child(0, 0, 150, 120, WS_OVERLAPPEDWINDOW);
    ASSERT_NE(parent.Handle(), nullptr);
    ASSERT_NE(child.Handle(), nullptr);
    ZGLDisplayMode displayMode;
    // The base size 200 by 100 sets a proportion. The child's client takes the parent's client
    // height and a width scaled to match: a parent client 260 high would give 200 * 260 / 100 =
    // 520.
    ASSERT_TRUE(zglApplyWindowLayout(child.Handle(), parent.Handle(),
                                     C::layoutDockingRight | C::layoutAlignAccording, 0, 0, 200,
                                     100, &displayMode));
    child.Pump();
    RECT parentRect{}, childRect{};
    GetWindowRect(parent.Handle(), &parentRect);
    GetWindowRect(child.Handle(), &childRect);
    const SIZE parentClient = ClientSizeOf(parent.Handle());
    const SIZE childClient = ClientSizeOf(child.Handle());
    // Docking joins the outer rectangles, frames included, whereas the sizes above are compared by
    // client area.
    EXPECT_EQ(childRect.left, parentRect.right);
    EXPECT_EQ(childClient.cy, parentClient.cy);
    EXPECT_EQ(childClient.cx, 200 * parentClient.cy / 100);
    // The client areas' tops line up.
    POINT parentOrigin{0, 0}, childOrigin{0, 0};
    // Going through screen coordinates makes the check independent of how tall the two captions
    // are.
    ClientToScreen(parent.Handle(), &parentOrigin);
    ClientToScreen(child.Handle(), &childOrigin);
    EXPECT_EQ(childOrigin.y, parentOrigin.y);
    // With no layout asked for, the call reports false.
    EXPECT_FALSE(zglApplyWindowLayout(child.Handle(), parent.Handle(), C::layoutNothing, 0, 0, 1, 1,
                                      &displayMode));
}

}  // namespace
