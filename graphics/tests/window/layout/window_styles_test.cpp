/*
 * Checks the calculations behind window styles and layout with plain numbers, so no window is
 * created. Style words are worked out from a starting word plus flags: bits the flags govern are
 * set or cleared, and foreign bits pass through. The fitting and layout checks work on rectangles,
 * turning wanted client sizes into outer ones by keeping the frame's thickness. Parent() gives
 * every layout case the same geometry, leaving the flags and the base size as the variables.
 */
#include "graphics/window/layout/window_styles.h"

#include <gtest/gtest.h>

namespace window_styles_test {
namespace {

using namespace ZerovaGL;
using C = ZGLWindowConstants;
using namespace ZerovaGL::window_style;

// Expected in every visible case. The invisible child spells out the two clip bits because
// kVisible must be missing there.
constexpr u32 kBase = kClipSiblings | kClipChildren | kVisible;

// The start field is the style word the window already has, and expected is the complete result,
// so a stale bit left behind fails the case as surely as a missing one.
struct StyleCase {
    const char* name;
    u64 flags;
    bool fullScreen;
    u32 start;
    u32 expected;
};

TEST(WindowStyleWord, FollowsTheFlags) {
    // The system menu comes with any of the minimise, maximise and close flags. The maximise box
    // also needs a resizable window, so C::flagAllowMaximize alone yields kSysMenu without the
    // box. Full screen removes caption, thick frame and maximise box but leaves the system menu.
    const StyleCase cases[] = {
        {"popup alone", C::flagPopupWindow, false, 0, kPopup | kBase},
        {"plain window", 0, false, 0, kCaption | kBase},
        {"minimise box without close", C::flagAllowMinimize, false, 0,
         kCaption | kBase | kSysMenu | kMinimizeBox},
        {"close only", C::flagAllowClose, false, 0, kCaption | kBase | kSysMenu},
        {"resizable", C::flagVariableWindowSize, false, 0, kCaption | kBase | kThickFrame},
        {"resizable with maximise", C::flagVariableWindowSize | C::flagAllowMaximize, false, 0,
         kCaption | kBase | kThickFrame | kSysMenu | kMaximizeBox},
        {"maximise needs resizable", C::flagAllowMaximize, false, 0, kCaption | kBase | kSysMenu},
        {"full screen drops the frame",
         C::flagVariableWindowSize | C::flagAllowMaximize | C::flagAllowClose, true, 0,
         kBase | kSysMenu},
        {"child, invisible", C::flagChildWindow | C::flagInvisibleWindow, false, kVisible,
         kChild | kCaption | kClipSiblings | kClipChildren},
        {"stale bits cleared", 0, false, kChild | kPopup | kThickFrame | kMaximizeBox | kSysMenu,
         kCaption | kBase},
    };
    for (const StyleCase& c : cases)
        EXPECT_EQ(WindowStyleFromFlags(c.start, c.flags, c.fullScreen), c.expected) << c.name;
}

TEST(WindowStyleWord, ExtendedAndClassStyles) {
    // Mode 7 in full screen: topmost, never layered.
    EXPECT_EQ(zglExStyleFromFlags(kExLayered, true, C::modeExclusive, true), kExTopmost);
    // In the other full-screen mode it is the reverse: a leftover topmost bit goes and the
    // requested layering is granted.
    EXPECT_EQ(zglExStyleFromFlags(kExTopmost, true, C::modeFullScreen, true), kExLayered);
    // Outside full screen even the exclusive mode is not topmost, and the unrelated bit 0x100
    // survives.
    EXPECT_EQ(zglExStyleFromFlags(kExTopmost | 0x100, false, C::modeExclusive, false), 0x100u);
    // Class bits for input method and double clicks are dropped when their flags are absent. In
    // the next check the missing C::flagAllowClose adds kClassNoClose, while 0x3 is kept.
    EXPECT_EQ(zglClassStyleFromFlags(kClassIme | kClassDblClks, C::flagAllowClose), 0u);
    EXPECT_EQ(zglClassStyleFromFlags(0x3, C::flagUseDblClick), 0x3 | kClassDblClks | kClassNoClose);
}

TEST(WindowStyleWord, OneShotFlagsActOnce) {
    // When both are requested, minimise wins over maximise.
    EXPECT_EQ(zglOneShotAction(C::flagDoMinimize | C::flagDoMaximize, false),
              ZGLOneShotAction::minimize);
    EXPECT_EQ(zglOneShotAction(C::flagDoMaximize | C::flagVariableWindowSize, false),
              ZGLOneShotAction::maximize);
    // Maximise is ignored for a window that is not resizable. A true second argument suppresses
    // both maximise and normalise.
    EXPECT_EQ(zglOneShotAction(C::flagDoMaximize, false), ZGLOneShotAction::none);
    EXPECT_EQ(zglOneShotAction(C::flagDoMaximize | C::flagVariableWindowSize, true),
              ZGLOneShotAction::none);
    EXPECT_EQ(zglOneShotAction(C::flagDoNormalize, false), ZGLOneShotAction::normalize);
    EXPECT_EQ(zglOneShotAction(C::flagDoNormalize, true), ZGLOneShotAction::none);
}

TEST(WindowFitting, GrowsByTheDifference) {
    // The window is 400 by 350 outside and 380 by 320 inside. Reaching 640 by 480 takes 260 more
    // across and 160 more down, giving 660 by 510 with the left edge in place.
    ZGLEdges window{100, 50, 500, 400};
    EXPECT_TRUE(zglFitWindowToLogical(window, 380, 320, 640, 480));
    EXPECT_EQ(window.left, 100);
    EXPECT_EQ(window.Width(), 400 + 260);
    EXPECT_EQ(window.Height(), 350 + 160);
    // A client that already has the logical size reports false.
    EXPECT_FALSE(zglFitWindowToLogical(window, 640, 480, 640, 480));
}

// A parent window at (100, 100)-(500, 400) whose client area is inset by
// 4 on the sides, 24 at the top; the child has insets 3 / 20 / 3 / 3.
ZGLLayoutInput Parent(u32 flags, i32 baseWidth, i32 baseHeight) {
    // The child's frame adds 206 - 200 = 6 to the width and 123 - 100 = 23 to the height; these
    // sums reappear in the expected sizes.
    ZGLLayoutInput in;
    in.flags = flags;
    in.parentWindow = {100, 100, 500, 400};
    in.parentClient = {104, 124, 496, 396};
    in.ownWindow = {0, 0, 206, 123};
    in.ownClient = {3, 20, 203, 120};
    in.baseWidth = baseWidth;
    in.baseHeight = baseHeight;
    in.clientWidth = 200;
    in.clientHeight = 100;
    in.offsetX = 5;
    in.offsetY = 7;
    return in;
}

struct LayoutCase {
    const char* name;
    u32 flags;
    i32 baseWidth;
    i32 baseHeight;
    ZGLLayoutResult expected;
};

TEST(WindowLayout, DockingAndAlignment) {
    const i32 ph = 396 - 124;  // parent client height
    const i32 pw = 496 - 104;
    // Docking uses the parent's outer edge, while alignment uses its client area less the child's
    // own inset: right and top give x = 500 and y = 124 + 7 - 20 = 111. According to a parent
    // client 272 high, the child's client becomes 544 by 272 and its window 550 by 295. The window
    // type measures the parent's outer height of 300 instead and subtracts no inset, so y is 107.
    // Upper puts the child at the parent's bottom edge, 400, and under puts it above, at 100 - 123
    // = -23.
    const LayoutCase cases[] = {
        {"offset client", C::layoutOffsetClient, 10, 10, {104 + 5, 124 + 7, 206, 123}},
        {"right, top", C::layoutDockingRight, 200, 100, {500, 124 + 7 - 20, 206, 123}},
        {"left, top", C::layoutDockingLeft, 200, 100, {100 - 206, 124 + 7 - 20, 206, 123}},
        {"right, bottom",
         C::layoutDockingRight | C::layoutAlignBottom,
         200,
         100,
         {500, 124 + 7 + ph - 100 - 20, 206, 123}},
        {"right, centre",
         C::layoutDockingRight | C::layoutAlignCenter,
         200,
         100,
         {500, 124 + 7 + (ph - 100) / 2 - 20, 206, 123}},
        {"right, according",
         C::layoutDockingRight | C::layoutAlignAccording,
         200,
         100,
         {500, 124 + 7 - 20, 200 * ph / 100 + 6, ph + 23}},
        {"right, according, window type",
         C::layoutDockingRight | C::layoutAlignAccording | C::layoutTypeWindow,
         200,
         100,
         {500, 100 + 7, 200 * 300 / 100 + 6, 300 + 23}},
        {"upper, according",
         C::layoutDockingUpper | C::layoutAlignAccording,
         200,
         100,
         {104 + 5 - 3, 400, pw + 6, pw * 100 / 200 + 23}},
        {"under, left", C::layoutDockingUnder, 200, 100, {104 + 5 - 3, 100 - 123, 206, 123}},
        {"upper, right",
         C::layoutDockingUpper | C::layoutAlignRight,
         200,
         100,
         {104 + 5 + pw - 200 - 3, 400, 206, 123}},
        // A zero base size has no proportion: the size stays.
        {"right, according, no base height",
         C::layoutDockingRight | C::layoutAlignAccording,
         200,
         0,
         {500, 124 + 7 - 20, 206, 23}},
        {"upper, according, no base width",
         C::layoutDockingUpper | C::layoutAlignAccording,
         0,
         100,
         {104 + 5 - 3, 400, 6, 123}},
    };
    for (const LayoutCase& c : cases) {
        ZGLLayoutResult out;
        // Stops at a refused layout, so the fields of out are not compared without a result.
        ASSERT_TRUE(zglComputeLayout(Parent(c.flags, c.baseWidth, c.baseHeight), out)) << c.name;
        EXPECT_EQ(out.x, c.expected.x) << c.name;
        EXPECT_EQ(out.y, c.expected.y) << c.name;
        EXPECT_EQ(out.width, c.expected.width) << c.name;
        EXPECT_EQ(out.height, c.expected.height) << c.name;
    }
    ZGLLayoutResult out;
    // Flags that yield no layout make the call return false.
    EXPECT_FALSE(zglComputeLayout(Parent(C::layoutNothing, 1, 1), out));
    EXPECT_FALSE(zglComputeLayout(Parent(9, 1, 1), out));
}

}  // namespace
}  // namespace window_styles_test
