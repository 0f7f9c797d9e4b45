// Rounding shared by the sprite's filters and actions.
#pragma once

#include <cmath>
#include <limits>

#include "base/types.h"

namespace ZerovaGL {

// The nearest integer, ties to even, held to the range of i32 (a NaN gives
// the lowest value).
inline i32 zglSpriteRoundToEven(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<i32>::min()))
        return std::numeric_limits<i32>::min();
    if (rounded > std::numeric_limits<i32>::max())
        return std::numeric_limits<i32>::max();
    return static_cast<i32>(rounded);
}

}  // namespace ZerovaGL
