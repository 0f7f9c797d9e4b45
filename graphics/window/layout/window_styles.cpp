// Style words, one-shot flags, fitting and the layout arithmetic of the
// generic window.
#include "graphics/window/layout/window_styles.h"

namespace ZerovaGL {

using namespace window_style;
using C = ZGLWindowConstants;

// Turns flags and rectangles into style words, a one-shot action, a fitted window rectangle or a
// child window's placement. The functions make no system calls and keep no state, so a result
// depends on the arguments alone. The style functions clear the bits they manage before setting
// them again, and the geometry functions return false with their output untouched when there is
// nothing to apply.
u32 zglExStyleFromFlags(u32 exStyle, bool fullScreen, int mode, bool layered) {
    exStyle &= ~(kExLayered | kExTopmost);
    // Mode 7 passes this test, while full screen in mode 3 falls through and can still be layered.
    // The two bits are never set together.
    if (fullScreen && mode > 6)
        exStyle |= kExTopmost;
    else if (layered)
        exStyle |= kExLayered;
    return exStyle;
}

u32 zglClassStyleFromFlags(u32 classStyle, u64 flags) {
    classStyle &= ~(kClassDblClks | kClassNoClose | kClassIme);
    if (flags & C::flagUseDblClick)
        classStyle |= kClassDblClks;
    // The bit disables closing, so it is set when the flag is absent.
    if (!(flags & C::flagAllowClose))
        classStyle |= kClassNoClose;
    return classStyle;
}

ZGLOneShotAction zglOneShotAction(u64 flags, bool fullScreen) {
    // The order is the priority when several flags are set. A maximize request that is refused
    // yields none and does not fall through to normalize.
    if (flags & C::flagDoMinimize)
        return ZGLOneShotAction::minimize;
    if (flags & C::flagDoMaximize)
        return (!fullScreen && (flags & C::flagVariableWindowSize)) ? ZGLOneShotAction::maximize
                                                                    : ZGLOneShotAction::none;
    if (flags & C::flagDoNormalize)
        return fullScreen ? ZGLOneShotAction::none : ZGLOneShotAction::normalize;
    return ZGLOneShotAction::none;
}

bool zglFitWindowToLogical(ZGLEdges& window, i32 clientWidth, i32 clientHeight, i32 logicalWidth,
                           i32 logicalHeight) {
    const i32 dx = logicalWidth - clientWidth;
    const i32 dy = logicalHeight - clientHeight;
    if (dx == 0 && dy == 0)
        return false;
    // Only the far edges move, so the top left corner stays put: a 640x480 client with a logical
    // size of 800x600 adds 160 to right and 120 to bottom.
    window.right += dx;
    window.bottom += dy;
    return true;
}

namespace {

// Position along the docked side for the alignment; "according" scales the
// content to the parent's extent, keeping the base proportions. A zero base
// extent has no proportion: the size stays as it is.
i32 AlignAlong(u32 align, i32 start, i32 offset, i32 parentExtent, i32 baseExtent) {
    switch (align) {
        case C::layoutAlignCenter:
            // A start of 100, no offset, a parent extent of 800 and a base of 600 give 200. A base
            // larger than the parent starts before it.
            return start + offset + (parentExtent - baseExtent) / 2;
        case C::layoutAlignRight:
            return start + offset + parentExtent - baseExtent;
        default:  // top / left, and according
            return start + offset;
    }
}

}  // namespace

bool zglComputeLayout(const ZGLLayoutInput& in, ZGLLayoutResult& out) {
    const u32 docking = in.flags & C::layoutDockingMask;
    const u32 align = in.flags & C::layoutAlignMask;
    const bool byWindow = (in.flags & C::layoutTypeWindow) != 0;
    // The mask lets values up to 15 through; 6 to 15 are rejected here.
    if (docking == C::layoutNothing || docking > C::layoutDockingUnder)
        return false;
    const ZGLEdges& parent = byWindow ? in.parentWindow : in.parentClient;
    // The docked side touches the parent's outer frame even when alignment follows its client
    // area.
    const ZGLEdges& w = in.parentWindow;
    const i32 pw = parent.Width();
    const i32 ph = parent.Height();
    const i32 insetLeft = in.ownClient.left - in.ownWindow.left;
    const i32 insetTop = in.ownClient.top - in.ownWindow.top;
    const i32 insetRight = in.ownWindow.right - in.ownClient.right;
    const i32 insetBottom = in.ownWindow.bottom - in.ownClient.bottom;

    i32 width = in.baseWidth;
    i32 height = in.baseHeight;
    i32 x = 0;
    i32 y = 0;
    if (docking == C::layoutOffsetClient) {
        x = parent.left + in.offsetX;
        y = parent.top + in.offsetY;
        width = in.clientWidth;
        height = in.clientHeight;
    } else if (docking == C::layoutDockingLeft || docking == C::layoutDockingRight) {
        y = AlignAlong(align, parent.top, in.offsetY, ph, in.baseHeight);
        if (align == C::layoutAlignAccording && in.baseHeight != 0) {
            height = ph;
            // Multiplying first, in 64 bits, keeps the fraction and avoids overflow in the
            // product: base 200x400 beside a parent 600 high gives width 300.
            width = static_cast<i32>(static_cast<i64>(in.baseWidth) * ph / in.baseHeight);
        }
        // Moves the window up by its own top inset, so that its client area, not its frame, lines
        // up with the parent's client area.
        if (!byWindow)
            y -= insetTop;
        // Both insets count because x is the outer edge: with w.left 500, width 300 and insets of
        // 8, x is 184 and the right edge lands on 500.
        x = docking == C::layoutDockingLeft ? w.left - width - insetRight - insetLeft : w.right;
    } else {
        x = AlignAlong(align, parent.left, in.offsetX, pw, in.baseWidth);
        if (align == C::layoutAlignAccording && in.baseWidth != 0) {
            width = pw;
            height = static_cast<i32>(static_cast<i64>(pw) * in.baseHeight / in.baseWidth);
        }
        if (!byWindow)
            x -= insetLeft;
        // Value 5 sits above the parent and value 4 below it.
        y = docking == C::layoutDockingUnder ? w.top - height - insetBottom - insetTop : w.bottom;
    }
    out.x = x;
    out.y = y;
    out.width = width + insetLeft + insetRight;
    out.height = height + insetTop + insetBottom;
    return true;
}

}  // namespace ZerovaGL
