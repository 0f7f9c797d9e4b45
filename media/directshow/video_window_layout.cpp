/*
 * Turns a view rectangle in display coordinates into client-area coordinates.
 */
#include "media/directshow/video_window_layout.h"

namespace ZerovaGL::directshow {

Rect PlaceVideoWindow(const Rect& view, bool displayKnown, i32 displayWidth, i32 displayHeight,
                      const Rect& area) {
    if (!displayKnown || displayWidth <= 0 || displayHeight <= 0)
        return view;
    if (area.x == 0 && area.y == 0 && area.w == displayWidth && area.h == displayHeight)
        return view;
    Rect placed;
    placed.x = view.x + area.x;
    placed.y = view.y + area.y;
    // Multiplying in 64 bits before dividing avoids overflow: a view 101 wide, in a 320 area for a
    // 640 display, becomes 50.
    placed.w = static_cast<i32>(static_cast<i64>(view.w) * area.w / displayWidth);
    placed.h = static_cast<i32>(static_cast<i64>(view.h) * area.h / displayHeight);
    return placed;
}

}  // namespace ZerovaGL::directshow
