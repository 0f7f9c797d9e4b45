// Reals rounded to integers the way the processor's conversion does: in the
// current rounding mode, with NaN and values outside the range giving the
// smallest integer (range-checked first, so the conversion is always defined).
#pragma once

#include <cmath>
#include <limits>

#include "base/types.h"

namespace Pellion {

inline i64 RoundToInt64(double value) {
    const double rounded = std::nearbyint(value);
    // 2^63 itself is out of range; -2^63 is in range.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return std::numeric_limits<i64>::min();
    return static_cast<i64>(rounded);
}

inline i32 RoundToInt32(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return std::numeric_limits<i32>::min();
    return static_cast<i32>(rounded);
}

}  // namespace Pellion
