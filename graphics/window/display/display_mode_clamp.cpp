// Keeping a window rectangle on its monitor.
#include "graphics/window/display/display_mode.h"

namespace ZerovaGL {

// Brings a window rectangle into an area by moving it first and cutting its size only when moving
// was not enough.
void ClampRectToArea(Point* position, Size* size, const Rect& area, bool keepSize) {
    const i64 right = i64{area.x} + area.w;
    const i64 bottom = i64{area.y} + area.h;
    if (i64{position->x} + size->width > right)
        position->x = static_cast<i32>(right - size->width);
    // The near edge is tested after the far one, so a rectangle wider than the area ends up
    // aligned left.
    if (position->x < area.x)
        position->x = area.x;
    if (i64{position->y} + size->height > bottom)
        position->y = static_cast<i32>(bottom - size->height);
    if (position->y < area.y)
        position->y = area.y;
    if (keepSize)
        return;
    if (i64{position->x} + size->width > right)
        size->width = static_cast<i32>(right - position->x);
    if (i64{position->y} + size->height > bottom)
        size->height = static_cast<i32>(bottom - position->y);
}

}  // namespace ZerovaGL
