// Sizing with the aspect kept.
#include "graphics/window/input/window_input.h"

namespace ZerovaGL {

// Derives the client size the drag proposes, corrects one dimension by cross-multiplication, and
// moves the sides of the rectangle by the difference. At most one of the two corrections is
// non-zero.
bool KeepAspectWhileSizing(i32 edge, i32 aspectWidth, i32 aspectHeight, i32 clientWidth,
                           i32 clientHeight, const ZGLRect& window, ZGLRect* dragged) {
    if (edge < static_cast<i32>(SizingEdge::Left) ||
        edge > static_cast<i32>(SizingEdge::BottomRight))
        return false;
    // A producer may report a zero aspect: there is nothing to keep then.
    if (aspectWidth == 0 || aspectHeight == 0)
        return false;
    // 64-bit products: a huge drag must not overflow the cross-multiplication.
    const i64 W = aspectWidth;
    const i64 H = aspectHeight;
    // The window frame cancels out: the client size changes by as much as the window rectangle
    // does.
    const i64 cw = i64{clientWidth} + (i64{dragged->right} - dragged->left) -
                   (i64{window.right} - window.left);
    const i64 ch = i64{clientHeight} + (i64{dragged->bottom} - dragged->top) -
                   (i64{window.bottom} - window.top);
    i64 width = cw;
    i64 height = ch;
    switch (static_cast<SizingEdge>(edge)) {
        case SizingEdge::Left:
        case SizingEdge::Right:
            // With aspect 4:3 and a client of 400 x 300 dragged 40 wider, cw is 440 and the height
            // becomes 3 * 440 / 4 = 330.
            height = H * cw / W;
            break;
        case SizingEdge::Top:
        case SizingEdge::Bottom:
            width = W * ch / H;
            break;
        default:
            // At a corner the smaller dimension grows: 440 x 310 at 4:3 gives 1320 >= 1240, so the
            // height rises to 330.
            if (H * cw >= W * ch)
                height = H * cw / W;
            else
                width = W * ch / H;
            break;
    }
    const i32 dw = static_cast<i32>(width - cw);
    const i32 dh = static_cast<i32>(height - ch);
    // The corner opposite the moved sides stays fixed; a Left drag therefore moves the top, while
    // a Right drag moves the bottom.
    switch (static_cast<SizingEdge>(edge)) {
        case SizingEdge::Left:
        case SizingEdge::Top:
        case SizingEdge::TopLeft:
            dragged->left -= dw;
            dragged->top -= dh;
            break;
        case SizingEdge::TopRight:
            dragged->right += dw;
            dragged->top -= dh;
            break;
        case SizingEdge::BottomLeft:
            dragged->left -= dw;
            dragged->bottom += dh;
            break;
        default:
            dragged->right += dw;
            dragged->bottom += dh;
            break;
    }
    return true;
}

}  // namespace ZerovaGL
