/*
 * Finds where one side of a polygon ends and blends its edge colours; FindEnd must run before rows
 * advance, since the walk stops at end.
 */
#include <cmath>

#include "raster/scan/pixel_pair.h"
#include "raster/scan/scan_convert.h"

namespace ZerovaGL {

u32 ZGLPaintEdgeWalker::FindEnd(int direction) {
    u32 index = current;
    u32 lowest = current;
    float lowestY = vertices[2 * size_t{current} + 1];
    for (u32 step = 1; step < count; ++step) {
        index = direction > 0 ? (index + 1 == count ? 0 : index + 1)
                              : (index == 0 ? count - 1 : index - 1);
        const float y = vertices[2 * size_t{index} + 1];
        // Equal heights neither move the end nor stop the walk, so a flat bottom ends at its first
        // vertex reached.
        if (y > lowestY) {
            lowest = index;
            lowestY = y;
        } else if (y < lowestY) {
            break;
        }
    }
    end = lowest;
    return lowest;
}

void ZGLPaintEdgeWalker::ColourAt(u32* out) const {
    const double scaled = std::nearbyint(fraction * 256.0);
    const u32 w = scaled <= 0 ? 0u : scaled >= 256 ? 256u : static_cast<u32>(scaled);
    u32 second[2];
    // The weights sum to 256: fraction 0.25 gives 192 for previous and 64 for current.
    zglScalePixelPairTo(colours + 2 * size_t{previous}, out, 256 - w);
    zglScalePixelPairTo(colours + 2 * size_t{current}, second, w);
    zglAddColorSaturated(out[0], second[0]);
    zglAddColorSaturated(out[1], second[1]);
}

}  // namespace ZerovaGL
