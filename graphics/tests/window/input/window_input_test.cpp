// The window procedure's arithmetic: wheel steps, sizing with the aspect
// kept, touch slots, the style word and keeping a window on its monitor.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/window/core/generic_window.h"
#include "graphics/window/display/display_mode.h"
#include "graphics/window/input/window_input.h"
#include "graphics/window/layout/window_style.h"

namespace window_input_test {
namespace {

using namespace ZerovaGL;

TEST(WindowWheel, A120StepIsOneNotchOf256) {
    const struct {
        i16 raw;
        i32 delta;
    } cases[] = {{120, 256},
                 {-120, -256},
                 {60, 128},
                 {240, 512},
                 {1, 2},
                 {-1, -2},
                 {0, 0},
                 // Divided toward zero: -59 * 256 / 120 = -125.86 -> -125.
                 {-59, -125}};
    for (const auto& c : cases)
        EXPECT_EQ(WheelDelta(c.raw), c.delta) << c.raw;
}

// A window rectangle whose client area is the given size, with frame insets
// of 3 and a caption of 20.
ZGLRect WindowAround(i32 x, i32 y, i32 cw, i32 ch) {
    return {x, y, x + cw + 6, y + ch + 26};
}

TEST(WindowAspectSizing, KeepsTheViewAspectByTheDraggedEdge) {
    const ZGLRect window = WindowAround(100, 100, 640, 480);
    const struct {
        SizingEdge edge;
        ZGLRect dragged;
        ZGLRect expected;
    } cases[] = {
        // Left edge dragged to a client width of 800: height 600, the top
        // edge moves up by the 120 added.
        {SizingEdge::Left, {-60, 100, 746, 606}, {-60, -20, 746, 606}},
        // Right edge, the same width: the bottom edge moves down.
        {SizingEdge::Right, {100, 100, 906, 606}, {100, 100, 906, 726}},
        // Bottom edge to a client height of 240: width 320, the right edge
        // moves in.
        {SizingEdge::Bottom, {100, 100, 746, 366}, {100, 100, 426, 366}},
        // Top edge likewise: the left edge moves.
        {SizingEdge::Top, {100, 340, 746, 606}, {420, 340, 746, 606}},
        // Corners: the larger proposal wins. 800 x 500 (wider): height 600.
        {SizingEdge::BottomRight, {100, 100, 906, 626}, {100, 100, 906, 726}},
        // 700 x 600 (taller): width 800.
        {SizingEdge::TopLeft, {40, -20, 746, 606}, {-60, -20, 746, 606}},
        {SizingEdge::TopRight, {100, -20, 806, 606}, {100, -20, 906, 606}},
        {SizingEdge::BottomLeft, {40, 100, 746, 726}, {-60, 100, 746, 726}},
    };
    for (const auto& c : cases) {
        ZGLRect dragged = c.dragged;
        ASSERT_TRUE(
            KeepAspectWhileSizing(static_cast<i32>(c.edge), 640, 480, 640, 480, window, &dragged))
            << static_cast<int>(c.edge);
        EXPECT_EQ(dragged.left, c.expected.left) << static_cast<int>(c.edge);
        EXPECT_EQ(dragged.top, c.expected.top) << static_cast<int>(c.edge);
        EXPECT_EQ(dragged.right, c.expected.right) << static_cast<int>(c.edge);
        EXPECT_EQ(dragged.bottom, c.expected.bottom) << static_cast<int>(c.edge);
    }
}

TEST(WindowAspectSizing, AZeroAspectOrAnUnknownEdgeLeavesTheRectangle) {
    const ZGLRect window = WindowAround(0, 0, 640, 480);
    const ZGLRect proposal = {-160, 0, 646, 506};
    for (const auto& aspect : {std::pair{0, 480}, std::pair{640, 0}}) {
        ZGLRect dragged = proposal;
        EXPECT_FALSE(
            KeepAspectWhileSizing(1, aspect.first, aspect.second, 640, 480, window, &dragged));
        EXPECT_EQ(dragged.left, proposal.left);
        EXPECT_EQ(dragged.bottom, proposal.bottom);
    }
    ZGLRect dragged = proposal;
    EXPECT_FALSE(KeepAspectWhileSizing(9, 640, 480, 640, 480, window, &dragged));
    EXPECT_FALSE(KeepAspectWhileSizing(0, 640, 480, 640, 480, window, &dragged));
}

TEST(WindowTouchSlots, TwoFingersTakeSlotsZeroAndOneAndEmptyAgain) {
    ZGLTouchSlots slots;
    constexpr u32 A = 501;
    constexpr u32 B = 502;
    // First finger down alone: slot 0; a table of one entry is emptied.
    slots.SetPrimary(A);
    EXPECT_EQ(slots.SlotFor(A, true), 0u);
    slots.EndMessage();
    EXPECT_EQ(slots.GetLength(), 0u);
    // Both fingers: the primary keeps 0, the second takes 1.
    slots.SetPrimary(A);
    EXPECT_EQ(slots.SlotFor(A, true), 0u);
    EXPECT_EQ(slots.SlotFor(B, false), 1u);
    slots.EndMessage();
    ASSERT_EQ(slots.GetLength(), 2u);
    // The second finger lifted: slot 1 takes slot 0's id and the table,
    // all entries equal, is emptied.
    slots.SetPrimary(A);
    EXPECT_EQ(slots.SlotFor(A, true), 0u);
    const u32 lifted = slots.SlotFor(B, false);
    EXPECT_EQ(lifted, 1u);
    slots.Release(lifted);
    EXPECT_EQ(slots.GetAt(1), A);
    slots.EndMessage();
    EXPECT_EQ(slots.GetLength(), 0u);
}

TEST(WindowTouchSlots, ASecondaryContactAloneStartsAtSlotOne) {
    ZGLTouchSlots slots;
    EXPECT_EQ(slots.SlotFor(77, false), 1u);
    EXPECT_EQ(slots.GetLength(), 2u);
    EXPECT_EQ(slots.SlotFor(78, false), 2u);
    EXPECT_EQ(slots.SlotFor(77, false), 1u);
}

TEST(WindowStyle, FlagsGiveTheStyleWord) {
    using namespace window_style;
    using F = ZGLWindowConstants;
    const u32 base = kClipSiblings | kClipChildren | kVisible;
    EXPECT_EQ(WindowStyleFromFlags(0, F::flagPopupWindow, false), base | kPopup);
    EXPECT_EQ(WindowStyleFromFlags(0, F::flagAllowMinimize, false),
              base | kCaption | kSysMenu | kMinimizeBox);
    EXPECT_EQ(WindowStyleFromFlags(0, F::flagAllowClose, false), base | kCaption | kSysMenu);
    const u64 resizable = F::flagVariableWindowSize | F::flagAllowMaximize;
    EXPECT_EQ(WindowStyleFromFlags(0, resizable, false),
              base | kCaption | kSysMenu | kThickFrame | kMaximizeBox);
    // Full screen drops the caption, the frame and the maximise box.
    EXPECT_EQ(WindowStyleFromFlags(kCaption | kThickFrame, resizable, true), base | kSysMenu);
    EXPECT_EQ(WindowStyleFromFlags(kVisible, F::flagInvisibleWindow | F::flagChildWindow, false),
              kClipSiblings | kClipChildren | kChild | kCaption);
}

TEST(WindowMonitorClamp, MovesIntoTheAreaAndCutsWhatDoesNotFit) {
    const Rect monitor = {0, 0, 1920, 1080};
    Point position{1800, 100};
    Size size{300, 200};
    ClampRectToArea(&position, &size, monitor, false);
    EXPECT_EQ(position.x, 1620);
    EXPECT_EQ(size.width, 300);

    position = {10, -50};
    size = {2000, 200};
    ClampRectToArea(&position, &size, monitor, false);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, 0);
    EXPECT_EQ(size.width, 1920);

    position = {10, 10};
    size = {2000, 1200};
    ClampRectToArea(&position, &size, monitor, true);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(size.width, 2000);
    EXPECT_EQ(size.height, 1200);

    // A second monitor left of the first.
    position = {-100, 0};
    size = {300, 300};
    ClampRectToArea(&position, &size, {-1280, 0, 1280, 1024}, false);
    EXPECT_EQ(position.x, -300);
}

}  // namespace
}  // namespace window_input_test
