// Mode choice and monitor clamping of the display-mode object.
#include "graphics/window/display_mode_walk.h"

namespace ZerovaGL {

// One pass over the source ranks modes by a level that only rises: 1 at least the size asked, 2
// that very size, 3 also enough bits, 4 also the frequency, which ends the walk. At level 0
// `taken` is left unwritten.
int zglWalkDisplayModes(ZGLModeSource source, void* context, u32 width, u32 height, u32 bits,
                        u32 frequency, u32* taken) {
    int level = 0;
    ZGLModeEntry best;
    ZGLModeEntry mode;
    for (u32 index = 0; source(context, index, &mode); ++index) {
        bool take = false;
        if (mode.width >= width && mode.height >= height) {
            if (level == 0) {
                take = true;
                level = 1;
            } else if (level == 1) {
                const u64 sum = u64{mode.width} + mode.height;
                const bool sameSize = mode.width == best.width && mode.height == best.height;
                take = sum < u64{best.width} + best.height || (sameSize && bits == mode.bits);
            }
        }
        // This is no else branch: an exact-size mode met first climbs through level 1 to 2 or
        // higher in the same turn.
        if (mode.width == width && mode.height == height) {
            if (level < 2) {
                take = true;
                level = 2;
            }
            if (mode.bits >= bits) {
                if (level < 3) {
                    take = true;
                    level = 3;
                }
                if (mode.frequency == frequency) {
                    best = mode;
                    *taken = index;
                    return 4;
                }
            }
        }
        if (take) {
            best = mode;
            *taken = index;
        }
    }
    return level;
}

// The far edge is tested before the near one, so an oversized rectangle ends at the area's left
// and top. In an area 0 to 1920, x 1800 with width 300 moves to 1620; width 2500 gives -580, then
// 0, and is cut to 1920 unless keepSize is set. Sums are 64-bit so they cannot overflow.
void zglClampToArea(i32 areaLeft, i32 areaTop, i32 areaWidth, i32 areaHeight, i32& x, i32& y,
                    i32& width, i32& height, bool keepSize) {
    const i64 right = i64{areaLeft} + areaWidth;
    const i64 bottom = i64{areaTop} + areaHeight;
    if (i64{x} + width > right)
        x = static_cast<i32>(right - width);
    if (x < areaLeft)
        x = areaLeft;
    if (i64{y} + height > bottom)
        y = static_cast<i32>(bottom - height);
    if (y < areaTop)
        y = areaTop;
    if (keepSize)
        return;
    if (i64{x} + width > right)
        width = static_cast<i32>(right - x);
    if (i64{y} + height > bottom)
        height = static_cast<i32>(bottom - y);
}

}  // namespace ZerovaGL
