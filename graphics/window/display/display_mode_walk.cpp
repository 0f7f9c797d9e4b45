// Mode choice of the display-mode object.
#include "graphics/window/display/display_mode_walk.h"

namespace ZerovaGL {

// Passes once over a device's modes, raising a match level that never falls and noting the index
// of the mode that earned it. Until the exact size turns up, the larger mode with the smallest sum
// of width and height is kept.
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
        if (mode.width == width && mode.height == height) {
            if (level < 2) {
                take = true;
                level = 2;
            }
            // Asked for 800x600, 32 bits, 60 Hz, a list of 1024x768x32, 800x600x16, 800x600x32 at
            // 75 Hz and the same at 60 Hz passes through levels 1, 2, 3 and 4.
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

}  // namespace ZerovaGL
