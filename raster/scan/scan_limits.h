// What the polygon and line converters share: the part of a clip rectangle
// that 16.16 positions can address, with room for the positions held just
// outside it.
#pragma once

#include <cmath>

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL::scan_detail {

// Clip edges stay within these, so that an edge position two pixels
// outside the clip still fits a signed 16.16 word.
inline constexpr i32 kLowestClipCoordinate = -32766;
inline constexpr i32 kHighestClipCoordinate = 32765;

// The clip rectangle cut to the addressable range; false when empty.
inline bool AddressableClip(const ZGLRect& clip, ZGLRect* out) {
    *out = clip;
    return out->Intersect({kLowestClipCoordinate, kLowestClipCoordinate, kHighestClipCoordinate,
                           kHighestClipCoordinate});
}

inline bool AllFinite(const float* values, u64 count) {
    for (u64 i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

}  // namespace ZerovaGL::scan_detail
